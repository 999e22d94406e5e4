#pragma once
// A reader/writer lock that prefers writers: once a writer waits, new readers wait behind it, so
// a steady stream of searches cannot starve a rebuild. Not re-entrant. Usable with
// std::unique_lock (writer) and std::shared_lock (reader).
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tablarium::hmt {

class HmtRwLock {
 public:
  void lock() {
    std::unique_lock l(m_);
    ++waitingWriters_;
    cv_.wait(l, [this] { return !writer_ && readers_ == 0; });
    --waitingWriters_;
    writer_ = true;
  }
  void unlock() {
    {
      std::lock_guard l(m_);
      writer_ = false;
    }
    cv_.notify_all();
  }
  void lock_shared() {
    std::unique_lock l(m_);
    cv_.wait(l, [this] { return !writer_ && waitingWriters_ == 0; });
    ++readers_;
  }
  void unlock_shared() {
    bool last;
    {
      std::lock_guard l(m_);
      last = --readers_ == 0;
    }
    if (last) cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t readers_ = 0;
  std::size_t waitingWriters_ = 0;
  bool writer_ = false;
};

}  // namespace tablarium::hmt
