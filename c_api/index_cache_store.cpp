#include "c_api/index_cache_store.h"

#include <exception>
#include <memory>
#include <utility>

#include "c_api/rw_lock.h"
#include "platform/log.h"
#include "spreadsheet/services/cache/index_cache_manager.h"

namespace tablarium::capi {
namespace {

void finish(IndexCacheManager& cache, IndexCacheStore::Pending& entry) noexcept {
  try {
    const std::vector<std::uint8_t> bytes = entry.bytes.get();
    if (entry.lock != nullptr && entry.lock->writes() != entry.writes) {
      TBL_LOG("[Cache] ", "Cache entry skipped: the table changed while it was saved");
      return;
    }
    // The file stays as written: the handle's next write to a file waits for this store.
    const std::string digest = IndexCacheManager::fileHash(entry.file);
    cache.touch(entry.file, digest, bytes, entry.rows, entry.columns);
  } catch (const std::exception& e) {
    TBL_LOG("[Cache] ", "Warning: Failed to update cache after export: ", e.what());
  } catch (...) {
    TBL_LOG("[Cache] ", "Warning: Failed to update cache after export");
  }
}

}  // namespace

IndexCacheStore::~IndexCacheStore() {
  enter();
  if (worker_.joinable()) worker_.join();
  leave();
}

void IndexCacheStore::enter() {
  std::unique_lock<std::mutex> lock(mutex_);
  free_.wait(lock, [this] { return !busy_; });
  busy_ = true;
}

void IndexCacheStore::leave() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
  }
  free_.notify_all();
}

void IndexCacheStore::setBeforeSerialise(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  beforeSerialise_ = std::move(hook);
}

std::function<void()> IndexCacheStore::beforeSerialise() {
  std::lock_guard<std::mutex> lock(mutex_);
  return beforeSerialise_;
}

void IndexCacheStore::storeLater(IndexCacheManager& cache, Pending entry) {
  const auto pending = std::make_shared<Pending>(std::move(entry));
  enter();
  // The last store has left the cache, so its thread is ending.
  if (worker_.joinable()) worker_.join();
  const auto run = [this, &cache, pending] {
    finish(cache, *pending);
    leave();
  };
  try {
    worker_ = std::thread(run);
  } catch (...) {
    run();
  }
}

}  // namespace tablarium::capi
