#pragma once
// The handle's index cache, used by one caller at a time. An export hands the written file's
// entry to a thread of its own, which finishes and stores it after the export returned; every
// other user of the cache first waits for a store still running.
//
// Threads: any caller thread takes a Hold; the store thread holds the cache from the moment the
// export hands it the entry until the entry is stored or skipped. Lock order: the data lock,
// then this, then the cache folder's own lock, which every handle and process using the folder
// shares (IndexCacheManager); the store thread takes no data lock.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tablarium {
class IndexCacheManager;
}

namespace tablarium::capi {

class WriterPreferringLock;

class IndexCacheStore {
 public:
  IndexCacheStore() = default;
  IndexCacheStore(const IndexCacheStore&) = delete;
  IndexCacheStore& operator=(const IndexCacheStore&) = delete;
  // Waits for a store still running.
  ~IndexCacheStore();

  // The cache for the holder alone, once a store still running has ended.
  class Hold {
   public:
    explicit Hold(IndexCacheStore& store) : store_(store) { store_.enter(); }
    ~Hold() { store_.leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    IndexCacheStore& store_;
  };

  // What an export leaves to finish: the written file and its indexes, serialised when first
  // asked for. `lock` is the data lock and `writes` the count of its writer side taken while the
  // file was written; null: the indexes were ready as the write ended.
  struct Pending {
    std::filesystem::path file;
    std::future<std::vector<std::uint8_t>> bytes;
    const WriterPreferringLock* lock = nullptr;
    std::uint64_t writes = 0;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
  };

  // Waits for the cache, then on the store thread takes the indexes and the file's digest and
  // stores the entry (renewing it when the cache has it already). Indexes serialised after the
  // write ended may hold a later edit: when the writer side of `lock` was taken since the file
  // was written, the entry is skipped. A failure is logged. When no thread can be started the
  // entry is finished before the call returns.
  void storeLater(IndexCacheManager& cache, Pending entry);

  // For tests: what runs on the thread that serialises an export's indexes, before it does.
  void setBeforeSerialise(std::function<void()> hook);
  std::function<void()> beforeSerialise();

 private:
  void enter();
  void leave();

  std::mutex mutex_;
  std::condition_variable free_;
  bool busy_ = false;
  std::thread worker_;                     // touched only by the holder
  std::function<void()> beforeSerialise_;  // under mutex_
};

}  // namespace tablarium::capi
