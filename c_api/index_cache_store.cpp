#include "c_api/index_cache_store.h"

#include <exception>
#include <memory>
#include <utility>

#include "platform/log.h"
#include "spreadsheet/services/cache/index_cache_manager.h"

namespace tablarium::capi {
namespace {

void store(IndexCacheManager& cache, const std::filesystem::path& file, const std::string& digest,
           const std::vector<std::uint8_t>& bytes, std::int64_t rows,
           std::int64_t columns) noexcept {
  try {
    cache.touch(file, digest, bytes, rows, columns);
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

void IndexCacheStore::storeLater(IndexCacheManager& cache, std::filesystem::path file,
                                 std::string digest, std::vector<std::uint8_t> bytes,
                                 std::int64_t rows, std::int64_t columns) {
  struct Entry {
    std::filesystem::path file;
    std::string digest;
    std::vector<std::uint8_t> bytes;
    std::int64_t rows, columns;
  };
  const auto entry = std::make_shared<Entry>(
      Entry{std::move(file), std::move(digest), std::move(bytes), rows, columns});
  enter();
  // The last store has left the cache, so its thread is ending.
  if (worker_.joinable()) worker_.join();
  const auto run = [this, &cache, entry] {
    store(cache, entry->file, entry->digest, entry->bytes, entry->rows, entry->columns);
    leave();
  };
  try {
    worker_ = std::thread(run);
  } catch (...) {
    run();
  }
}

}  // namespace tablarium::capi
