#pragma once
// The handle's index cache, used by one caller at a time. An export hands the written file's
// entry to a thread of its own, which stores it after the export returned; every other user of
// the cache first waits for a store still running.
//
// Threads: any caller thread takes a Hold; the store thread holds the cache from the moment the
// export hands it the entry until the entry is stored. Lock order: the data lock, then this.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tablarium {
class IndexCacheManager;
}

namespace tablarium::capi {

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

  // Waits for the cache, then stores the entry of the file with this digest on the store thread
  // (renewing it when the cache has it already); a failure is logged. When no thread can be
  // started the entry is stored before the call returns.
  void storeLater(IndexCacheManager& cache, std::filesystem::path file, std::string digest,
                  std::vector<std::uint8_t> bytes, std::int64_t rows, std::int64_t columns);

 private:
  void enter();
  void leave();

  std::mutex mutex_;
  std::condition_variable free_;
  bool busy_ = false;
  std::thread worker_;  // touched only by the holder
};

}  // namespace tablarium::capi
