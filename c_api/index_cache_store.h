#pragma once
// The handle's index cache, used by one caller at a time. An export hands the written file's
// entry to a thread of its own, which finishes and stores it after the export returned; every
// other user of the cache first waits for a store still running.
//
// A store works in steps (the indexes a column at a time, the file's digest a megabyte at a
// time, then the entry, its index file a megabyte at a time) and looks before each whether its
// work still counts: once the table was written since the file was, a later export asked for
// the cache or the table closes, it ends at its next step and stores nothing. So an edit never
// waits for it (it holds the index manager's lock for one column's copy at most), and a wait for
// the cache behind a store whose work was voided lasts one step.
//
// An entry is stored only for the file as the export wrote it: a file replaced since (another
// size, time or content, looked at before and after the digest) gets none, as its digest would
// pair another content with the table's indexes. A store that stops while it writes the entry
// takes back what it wrote.
//
// Threads: any caller thread takes a Hold; the store thread holds the cache from the moment the
// export hands it the entry until the entry is stored or skipped. Lock order: the data lock,
// then this, then the cache folder's own lock, which every handle and process using the folder
// shares (IndexCacheManager); the store thread takes no data lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/file_stamp.h"

namespace tablarium {
class IndexCacheManager;
}

namespace tablarium::capi {

class WriterPreferringLock;

class IndexCacheStore {
 public:
  IndexCacheStore();
  IndexCacheStore(const IndexCacheStore&) = delete;
  IndexCacheStore& operator=(const IndexCacheStore&) = delete;
  // Abandons a store still running (see abandon) without waiting for it.
  ~IndexCacheStore();

  // The cache for the holder alone, once a store still running has ended. With `supersede`
  // (an export of the table, whose own entry replaces it) a running store is told to stop.
  class Hold {
   public:
    explicit Hold(IndexCacheStore& store, bool supersede = false) : store_(store) {
      store_.enter(supersede);
    }
    // Only when no store runs: held() says whether it was taken.
    Hold(IndexCacheStore& store, std::try_to_lock_t) : store_(store), held_(store_.tryEnter()) {}
    ~Hold() {
      if (held_) store_.leave();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool held() const noexcept { return held_; }

   private:
    IndexCacheStore& store_;
    bool held_ = true;
  };

  // Waits until no store runs, without taking the cache: a caller waits here, with no lock of
  // the handle held, before it takes a try_to_lock Hold under the data lock.
  void awaitIdle();

  // The indexes serialised on the store's thread, or nothing once `stop` (asked between the
  // steps of the work) says so.
  using Serialise =
      std::function<std::optional<std::vector<std::uint8_t>>(const std::function<bool()>& stop)>;

  // What an export leaves to finish: the written file and its indexes, serialised when the
  // store runs. `lock` is the data lock and `writes` the count of its writer side taken while
  // the file was written; `written` the stamp of the file the export wrote.
  struct Pending {
    std::filesystem::path file;
    platform::FileStamp written;
    Serialise serialise;
    const WriterPreferringLock* lock = nullptr;
    std::uint64_t writes = 0;
    std::int64_t rows = 0;
    std::int64_t columns = 0;
  };

  // Tells a store still running to stop (its entry is superseded), waits for it, then on the
  // store thread takes the indexes and the file's digest and stores the entry (renewing it
  // when the cache has it already). Indexes taken after the write ended may hold a later edit:
  // when the writer side of `lock` was taken since the file was written, nothing more is done
  // and no entry is stored. A failure is logged. When no thread can be started the entry is
  // finished before the call returns.
  void storeLater(std::shared_ptr<IndexCacheManager> cache, Pending entry);

  // The table closes: a store still running stops at its next step, storing nothing, and no
  // store starts any more. Returns at once, unless the store is writing its entry: then once it
  // stopped and took back what it wrote (a megabyte of the index file at most), so that a
  // process that ends right after the close leaves no partial file behind. From its return the
  // store no longer looks at the data lock, so the handle may go while the store's thread ends
  // on its own.
  void abandon() noexcept;

  // For tests: what runs on the store's thread before it serialises the indexes; and before
  // each step of its work (before the work and each column's index, each megabyte of the
  // digest, the entry, each megabyte of the entry's index file and its meta.json), given the
  // step's kind. No lock is held meanwhile.
  enum class Step { Column = 1, Digest = 2, Entry = 3, Write = 4 };
  void setBeforeSerialise(std::function<void()> hook);
  void setStepHook(std::function<void(Step)> hook);

  // What the store's thread and the handle share; it outlives the handle while a store runs.
  struct Shared;

 private:
  void enter(bool supersede);
  bool tryEnter();
  void leave();

  const std::shared_ptr<Shared> shared_;
  std::thread worker_;  // touched only by the holder and the destructor
};

}  // namespace tablarium::capi
