#include "c_api/collection_rows.h"

#include <iterator>
#include <new>

#include "c_api/handle.h"
#include "c_api/visible_rows.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_change.h"

namespace tablarium::capi {
namespace {

// Deletions kept for their undo; the history keeps fewer steps than this, batches aside.
constexpr std::size_t kKeptRemovals = 4096;

// Moves the rows [at, at + count) of `rows` into `band`, nodes and all.
void takeBand(std::set<std::uint64_t>& rows, std::uint64_t at, std::uint64_t count,
              std::set<std::uint64_t>& band) noexcept {
  const auto end = rows.lower_bound(at + count);
  for (auto it = rows.lower_bound(at); it != end;) band.insert(band.end(), rows.extract(it++));
}

// Heard once the sheet's rows moved, which cannot be taken back: nothing here allocates but the
// record of a deletion, which the history's replays have room for (readyForRowChange).
void followShift(SpreadsheetWrapper* h, const SheetChange::RowShift& s) {
  CollectionUpkeep& upkeep = h->collectionUpkeep;
  std::set<std::uint64_t>& rows = h->rowCollection;
  std::set<std::uint64_t> back;
  std::vector<CollectionUpkeep::Removal>& removals = upkeep.removals;
  if (upkeep.undoing) {
    if (s.inserted != 0 && s.removed == 0 && !removals.empty() && removals.back().at == s.at &&
        removals.back().count == s.inserted) {
      // An undone deletion inserts its rows again where they were.
      back.swap(removals.back().rows);
      removals.pop_back();
      upkeep.putBack = {s.at, s.inserted};
    } else if (s.removed != 0 && s.inserted == 0 && upkeep.putBack &&
               upkeep.putBack->first == s.at && upkeep.putBack->second == s.removed) {
      // Perhaps the way back of that undo, failing: its rows wait for the next undo then.
      upkeep.wayBack.emplace(CollectionUpkeep::Removal{s.at, s.removed, {}});
      takeBand(rows, s.at, s.removed, upkeep.wayBack->rows);
      upkeep.putBack.reset();
    }
  } else if (s.removed != 0) {
    // Every deletion is kept, with no rows or some, so the list pairs with the history's steps.
    try {
      if (removals.size() == kKeptRemovals) removals.erase(removals.begin());
      CollectionUpkeep::Removal& removal = removals.emplace_back();
      removal.at = s.at;
      removal.count = s.removed;
      takeBand(rows, s.at, s.removed, removal.rows);
    } catch (const std::bad_alloc&) {
      // No room for the record: the rows still leave, and an undo does not bring them back.
    }
  }
  shiftRowSet(rows, s.at, s.inserted, s.removed);
  for (SavedCollection& saved : h->savedCollections)
    shiftRowSet(saved.rows, s.at, s.inserted, s.removed);
  rows.merge(back);
  viewChanged(h);
}

}  // namespace

void shiftRowSet(std::set<std::uint64_t>& rows, std::uint64_t at, std::uint64_t inserted,
                 std::uint64_t removed) noexcept {
  rows.erase(rows.lower_bound(at), rows.lower_bound(at + removed));
  if (inserted == removed) return;
  // The nodes are moved, not made: following a row change cannot run out of memory.
  std::set<std::uint64_t> moved;
  for (auto it = rows.lower_bound(at); it != rows.end();) {
    auto node = rows.extract(it++);
    node.value() = node.value() - removed + inserted;
    moved.insert(moved.end(), std::move(node));
  }
  rows.merge(moved);
}

void readyForRowChange(SpreadsheetWrapper* h) {
  CollectionUpkeep& upkeep = h->collectionUpkeep;
  upkeep.putBack.reset();
  upkeep.wayBack.reset();
  if (upkeep.failReadyAfter != 0 && --upkeep.failReadyAfter == 0) throw std::bad_alloc();
  upkeep.removals.reserve(upkeep.removals.size() + 1);
}

void rowChangeEnded(SpreadsheetWrapper* h, bool failed) noexcept {
  CollectionUpkeep& upkeep = h->collectionUpkeep;
  // The room was made ready, and the undo took one removal out before its way back.
  if (failed && upkeep.wayBack && upkeep.removals.size() < upkeep.removals.capacity())
    upkeep.removals.push_back(std::move(*upkeep.wayBack));
  upkeep.putBack.reset();
  upkeep.wayBack.reset();
}

void followRowChanges(SpreadsheetWrapper* h) {
  Sheet* sheet = h->table.activeSheet;
  if (sheet == nullptr) return;
  // A table swapped out is no longer the active one: its changes leave the collection alone.
  sheet->addChangeListener([h, sheet](const SheetChange& change) {
    if (change.kind != SheetChange::Kind::Rows || !change.rowShift) return;
    if (h->table.activeSheet == sheet) followShift(h, *change.rowShift);
  });
}

}  // namespace tablarium::capi
