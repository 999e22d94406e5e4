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
  // The running store writes its entry: an abandon waits for it to stop and take it back.
  bool writing = false;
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

  bool tryEnter() {
    std::lock_guard<std::mutex> lock(mutex);
    if (busy) return false;
    busy = true;
    return true;
  }

  void awaitIdle() {
    std::unique_lock<std::mutex> lock(mutex);
    free.wait(lock, [this] { return !busy; });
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

  // Whether the file is still the one the export wrote; with `crc`, the CRC-32 of the bytes
  // digested, which must be those written.
  static bool stillWritten(const Pending& entry, std::optional<std::uint32_t> crc) {
    const platform::FileStamp& w = entry.written;
    const platform::FileStamp now = platform::fileSizeAndTime(entry.file);
    if (!w.exists || !now.exists || now.size != w.size || now.time != w.time) return false;
    return !crc || *crc == w.crc32;
  }

  // Marks the writing of the entry, unless the store was told to stop meanwhile.
  bool startWriting() {
    std::lock_guard<std::mutex> lock(mutex);
    if (stop || closed) return false;
    writing = true;
    return true;
  }

  void endWriting() noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex);
      writing = false;
    }
    free.notify_all();
  }

  void finish(IndexCacheManager& cache, Pending& entry) noexcept {
    const auto skip = [](const char* why) { TBL_LOG("[Cache] ", "Cache entry skipped: ", why); };
    try {
      // Looked at before any work, as a table is often written right after its save, and then
      // between the steps.
      if (stopping(entry, Step::Column)) return skip("the table changed or closed after its save");
      std::function<void()> before;
      {
        std::lock_guard<std::mutex> lock(mutex);
        before = beforeSerialise;
      }
      if (before) before();
      const std::optional<std::vector<std::uint8_t>> bytes =
          entry.serialise([&] { return stopping(entry, Step::Column); });
      if (!bytes) return skip("the table changed or closed while its indexes were taken");
      if (!stillWritten(entry, std::nullopt)) return skip("the saved file was replaced");
      std::uint32_t crc = 0;
      const std::optional<std::string> digest = IndexCacheManager::fileHash(
          entry.file, [&] { return stopping(entry, Step::Digest); }, &crc);
      if (!digest) return skip("the table changed or closed while the file was digested");
      if (stopping(entry, Step::Entry))
        return skip("the table changed or closed before the entry was written");
      if (!stillWritten(entry, crc)) return skip("the saved file was replaced");
      if (!startWriting()) return skip("the table closed before the entry was written");
      struct Writing {
        Shared& shared;
        ~Writing() { shared.endWriting(); }
      } ending{*this};
      cache.touch(entry.file, *digest, *bytes, entry.rows, entry.columns,
                  [&] { return stopping(entry, Step::Write); });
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

bool IndexCacheStore::tryEnter() {
  return shared_->tryEnter();
}

void IndexCacheStore::awaitIdle() {
  shared_->awaitIdle();
}

void IndexCacheStore::leave() {
  shared_->leave();
}

void IndexCacheStore::abandon() noexcept {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->closed = true;
  shared_->stop = true;
  // A write stopped now takes back what it wrote within a megabyte: waited for, as a process
  // that ends after the close would cut it off with a partial file left in the cache folder.
  shared_->free.wait(lock, [this] { return !shared_->writing; });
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
