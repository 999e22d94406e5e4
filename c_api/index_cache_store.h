#pragma once
// The handle's index cache, used by one caller at a time. An export hands the written file's
// entry to a thread of its own, which finishes and stores it after the export returned; every
// other user of the cache first waits for a store still running.
//
// A store works in steps (the indexes a column at a time, the file's digest a megabyte at a
// time, then the entry) and looks before each whether its work still counts: once the table
// was written since the file was, a later export asked for the cache or the table closes, it
// ends at its next step and stores nothing. So an edit never waits for it (it holds the index
// manager's lock for one column's copy at most), and a wait for the cache behind a store whose
// work was voided lasts one step.
//
// Threads: any caller thread takes a Hold; the store thread holds the cache from the moment the
// export hands it the entry until the entry is stored or skipped. Lock order: the data lock,
// then this, then the cache folder's own lock, which every handle and process using the folder
// shares (IndexCacheManager); the store thread takes no data lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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
    ~Hold() { store_.leave(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    IndexCacheStore& store_;
  };

  // The indexes serialised on the store's thread, or nothing once `stop` (asked between the
  // steps of the work) says so.
  using Serialise =
      std::function<std::optional<std::vector<std::uint8_t>>(const std::function<bool()>& stop)>;

  // What an export leaves to finish: the written file and its indexes, serialised when the
  // store runs. `lock` is the data lock and `writes` the count of its writer side taken while
  // the file was written.
  struct Pending {
    std::filesystem::path file;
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
  // store starts any more. Returns at once; from its return the store no longer looks at the
  // data lock, so the handle may go while the store's thread ends on its own.
  void abandon() noexcept;

  // For tests: what runs on the store's thread before it serialises the indexes; and before
  // each step of its work (before the work and each column's index, each megabyte of the
  // digest, the entry), given the step's kind. No lock is held meanwhile.
  enum class Step { Column = 1, Digest = 2, Entry = 3 };
  void setBeforeSerialise(std::function<void()> hook);
  void setStepHook(std::function<void(Step)> hook);

  // What the store's thread and the handle share; it outlives the handle while a store runs.
  struct Shared;

 private:
  void enter(bool supersede);
  void leave();

  const std::shared_ptr<Shared> shared_;
  std::thread worker_;  // touched only by the holder and the destructor
};

}  // namespace tablarium::capi
