#pragma once
// The row collection names rows, not positions: a row insertion or deletion on the active sheet
// moves the collected rows below it, a deleted row leaves the collection (and its saved
// snapshots), and the undo of that deletion puts the row back into the collection.
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

struct SpreadsheetWrapper;

namespace tablarium::capi {

// Rows [at, at + removed) went, then `inserted` rows came in at `at`: rows inside the band leave
// `rows`, rows below it move by the difference. Allocates nothing.
void shiftRowSet(std::set<std::uint64_t>& rows, std::uint64_t at, std::uint64_t inserted,
                 std::uint64_t removed) noexcept;

// What the row deletions took out of the collection, so that their undo puts it back. The
// history undoes last first, so the latest deletion is the one an undone insertion matches.
struct CollectionUpkeep {
  struct Removal {
    std::uint64_t at = 0;
    std::uint64_t count = 0;
    std::set<std::uint64_t> rows;  // the collected rows among [at, at + count)
  };
  std::vector<Removal> removals;  // latest last
  bool undoing = false;           // set while the history undoes a step
  // The band whose rows the running undo gave back, and what a deletion of that band took again:
  // the way back of an undo that fails, whose rows wait for the next undo.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> putBack;
  std::optional<Removal> wayBack;
  std::uint64_t failReadyAfter = 0;  // for tests: the readyForRowChange that runs out of memory
};

// Before the history replays a step: room for the record of a row deletion the step may make, so
// that following the step's rows cannot fail once they moved. Throws std::bad_alloc, having
// changed nothing, when there is none.
void readyForRowChange(SpreadsheetWrapper* h);
// After the replay: when it failed, a way back's rows are kept for the next undo.
void rowChangeEnded(SpreadsheetWrapper* h, bool failed) noexcept;

// Makes the handle's collection follow the row insertions and deletions of its active sheet.
// Called when a table is installed; the sheet's listener runs under the writer side.
void followRowChanges(SpreadsheetWrapper* h);

}  // namespace tablarium::capi
