#include "c_api/collection_rows.h"

#include "c_api/handle.h"
#include "c_api/visible_rows.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_change.h"

namespace tablarium::capi {
namespace {

// Deletions kept for their undo; the history keeps fewer steps than this, batches aside.
constexpr std::size_t kKeptRemovals = 4096;

void followShift(SpreadsheetWrapper* h, const SheetChange::RowShift& s) {
  CollectionUpkeep& upkeep = h->collectionUpkeep;
  std::set<std::uint64_t>& rows = h->rowCollection;
  std::vector<std::uint64_t> back;
  if (upkeep.undoing) {
    // An undone deletion inserts its rows again where they were.
    if (s.inserted != 0 && s.removed == 0 && !upkeep.removals.empty() &&
        upkeep.removals.back().at == s.at && upkeep.removals.back().count == s.inserted) {
      back = std::move(upkeep.removals.back().rows);
      upkeep.removals.pop_back();
    }
  } else if (s.removed != 0) {
    // Every deletion is kept, with no rows or some, so the list pairs with the history's steps.
    CollectionUpkeep::Removal removal{s.at, s.removed, {}};
    removal.rows.assign(rows.lower_bound(s.at), rows.lower_bound(s.at + s.removed));
    if (upkeep.removals.size() == kKeptRemovals) upkeep.removals.erase(upkeep.removals.begin());
    upkeep.removals.push_back(std::move(removal));
  }
  shiftRowSet(rows, s.at, s.inserted, s.removed);
  for (SavedCollection& saved : h->savedCollections)
    shiftRowSet(saved.rows, s.at, s.inserted, s.removed);
  rows.insert(back.begin(), back.end());
  viewChanged(h);
}

}  // namespace

void shiftRowSet(std::set<std::uint64_t>& rows, std::uint64_t at, std::uint64_t inserted,
                 std::uint64_t removed) {
  const auto band = rows.lower_bound(at);
  const auto below = rows.lower_bound(at + removed);
  if (inserted == removed) {
    rows.erase(band, below);
    return;
  }
  std::set<std::uint64_t> moved;
  for (auto it = below; it != rows.end(); ++it) moved.insert(moved.end(), *it - removed + inserted);
  rows.erase(band, rows.end());
  rows.insert(moved.begin(), moved.end());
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
