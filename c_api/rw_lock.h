#pragma once
// The handle's reader/writer lock. Writers are preferred: once a writer waits, new readers wait
// too, so the grid's stream of viewport reads cannot starve an edit. Not recursive on either
// side; an export takes it once. Usable with std::shared_lock and std::unique_lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tablarium::capi {

class WriterPreferringLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> l(mutex_);
    ++waitingWriters_;
    writerDone_.wait(l, [this] { return !writerActive_ && readers_ == 0; });
    --waitingWriters_;
    writerActive_ = true;
    writes_.fetch_add(1);
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> l(mutex_);
      writerActive_ = false;
    }
    writerDone_.notify_all();
    readersMayEnter_.notify_all();
  }
  void lock_shared() {
    std::unique_lock<std::mutex> l(mutex_);
    readersMayEnter_.wait(l, [this] { return !writerActive_ && waitingWriters_ == 0; });
    ++readers_;
  }
  // How often the writer side was taken: equal counts before and after a stretch of time mean
  // no writer changed anything meanwhile.
  std::uint64_t writes() const noexcept { return writes_.load(); }

  void unlock_shared() {
    bool last;
    {
      std::lock_guard<std::mutex> l(mutex_);
      last = --readers_ == 0;
    }
    if (last) writerDone_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable writerDone_;       // writers wait here for the lock to be free
  std::condition_variable readersMayEnter_;  // readers wait here for no writer to be around
  std::uint32_t readers_ = 0;
  std::uint32_t waitingWriters_ = 0;
  bool writerActive_ = false;
  std::atomic<std::uint64_t> writes_{0};
};

}  // namespace tablarium::capi
