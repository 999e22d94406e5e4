#include "c_api/index_cache_store.h"

#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <string>
#include <utility>

#include "c_api/rw_lock.h"
#include "platform/log.h"
#include "spreadsheet/services/cache/index_cache_manager.h"

namespace tablarium::capi {

struct IndexCacheStore::Shared {
  std::mutex mutex;
  std::condition_variable free;
  bool busy = false;
  // The running store's work no longer counts; cleared when a store starts.
  bool stop = false;
  // Abandoned: no store starts, and the data lock is not looked at any more.
  bool closed = false;
  std::function<void()> beforeSerialise;
  std::function<void(Step)> stepHook;

  void enter(bool supersede) {
    std::unique_lock<std::mutex> lock(mutex);
    while (busy) {
      if (supersede) stop = true;
      free.wait(lock);
    }
    busy = true;
  }

  void leave() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      busy = false;
    }
    free.notify_all();
  }

  // Whether the running store's work no longer counts, after the test's hook for the step.
  bool stopping(const Pending& entry, Step step) {
    std::function<void(Step)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex);
      hook = stepHook;
    }
    if (hook) hook(step);
    // Under the mutex, so that once abandon() returned the data lock is never read again.
    std::lock_guard<std::mutex> lock(mutex);
    if (stop || closed) return true;
    return entry.lock != nullptr && entry.lock->writes() != entry.writes;
  }

  void finish(IndexCacheManager& cache, Pending& entry) noexcept {
    const auto skip = [](const char* why) {
      TBL_LOG("[Cache] ", "Cache entry skipped: the table changed or closed ", why);
    };
    try {
      // Looked at before any work, as a table is often written right after its save, and then
      // between the steps.
      if (stopping(entry, Step::Column)) return skip("after its save");
      std::function<void()> before;
      {
        std::lock_guard<std::mutex> lock(mutex);
        before = beforeSerialise;
      }
      if (before) before();
      const std::optional<std::vector<std::uint8_t>> bytes =
          entry.serialise([&] { return stopping(entry, Step::Column); });
      if (!bytes) return skip("while its indexes were taken");
      const std::optional<std::string> digest =
          IndexCacheManager::fileHash(entry.file, [&] { return stopping(entry, Step::Digest); });
      if (!digest) return skip("while the file was digested");
      if (stopping(entry, Step::Entry)) return skip("before the entry was written");
      cache.touch(entry.file, *digest, *bytes, entry.rows, entry.columns);
    } catch (const std::exception& e) {
      TBL_LOG("[Cache] ", "Warning: Failed to update cache after export: ", e.what());
    } catch (...) {
      TBL_LOG("[Cache] ", "Warning: Failed to update cache after export");
    }
  }
};

IndexCacheStore::IndexCacheStore() : shared_(std::make_shared<Shared>()) {}

IndexCacheStore::~IndexCacheStore() {
  abandon();
  // The thread keeps what it uses and ends at its next step.
  if (worker_.joinable()) worker_.detach();
}

void IndexCacheStore::enter(bool supersede) {
  shared_->enter(supersede);
}

void IndexCacheStore::leave() {
  shared_->leave();
}

void IndexCacheStore::abandon() noexcept {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->closed = true;
  shared_->stop = true;
}

void IndexCacheStore::setBeforeSerialise(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->beforeSerialise = std::move(hook);
}

void IndexCacheStore::setStepHook(std::function<void(Step)> hook) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->stepHook = std::move(hook);
}

void IndexCacheStore::storeLater(std::shared_ptr<IndexCacheManager> cache, Pending entry) {
  auto pending = std::make_shared<Pending>(std::move(entry));
  enter(true);
  // The last store has left the cache, so its thread is ending.
  if (worker_.joinable()) worker_.join();
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->closed) shared_->stop = false;
  }
  const auto run = [shared = shared_, cache = std::move(cache), pending] {
    shared->finish(*cache, *pending);
    shared->leave();
  };
  // The store begins once worker_ is set: the next holder, which its end lets in, joins it.
  auto set = std::make_shared<std::promise<void>>();
  std::shared_future<void> isSet = set->get_future().share();
  try {
    worker_ = std::thread([run, isSet] {
      isSet.wait();
      run();
    });
  } catch (...) {
    run();
    return;
  }
  set->set_value();
}

}  // namespace tablarium::capi
