// Fuzzy indexes built again after rows changed places.
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/task_pool.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"

namespace tablarium {

// On the shared pool, not the manager's own: these builds must not queue behind column builds
// that read older rows.
void AsyncIndexManager::rebuildFuzzyIndexes(std::shared_ptr<const void> owner,
                                            std::vector<FuzzyColumnCopy> copies,
                                            std::uint64_t firstRow) {
  const std::uint64_t generation = ++fuzzyRebuildGeneration_;
  for (FuzzyColumnCopy& copy : copies) {
    platform::TaskPool::shared().submit([this, owner, copy = std::move(copy), generation,
                                         firstRow] {
      if (fuzzyRebuildGeneration_.load() != generation) return;
      std::lock_guard<std::mutex> one(fuzzyRebuilding_);
      if (fuzzyRebuildGeneration_.load() != generation) return;
      buildHMTIndexUnlocked(copy.column, *copy.values, firstRow, copy.copyStamp, copy.dirtyStamp);
    });
  }
}

}  // namespace tablarium
