#pragma once
// Column index builds that copy a column in steps under the reader side of the table's lock and
// build under the index builders' lock, so reads and edits go on meanwhile. The owner of the
// table and its locks (the exported interface's handle) supplies the holds.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"

namespace tablarium {

class AsyncIndexManagerAdapter;
class Sheet;

// The table's locks as a build takes them. The sheet given to a body is the table's active one,
// looked up afresh under every hold (another table may have been swapped in); it may be null.
class IndexHolds {
 public:
  virtual ~IndexHolds() = default;
  // Runs `body` with the reader side of the data lock held.
  virtual void underRead(const std::function<void(Sheet*)>& body) = 0;
  // Runs `body` with the index builders' lock held (and not the data lock), so two builds of one
  // table never run at once.
  virtual void underBuild(const std::function<void(Sheet*)>& body) = 0;
};

// Progress of a build over many columns; any member may be empty.
struct ColumnsProgress {
  std::function<bool()> cancelled;
  // The number of columns to go through, told at the start and again when it grows.
  std::function<void(std::int32_t columns)> columnsKnown;
  std::function<void(std::int32_t column)> columnStarted;
  std::function<void(std::int32_t done, std::int32_t columns)> columnDone;
};

// The sheet's index manager when it is the adapter the typed builds need, else null.
AsyncIndexManagerAdapter* indexAdapter(Sheet* sheet);

// The type code (1 text .. 6 date-time) of the column's specification; text when it has none.
std::int32_t columnTypeCode(const Sheet& sheet, std::int32_t column);

struct IndexFlags {
  bool hmt = false;
  bool art = false;
  bool range = false;
  bool boolean = false;
};
IndexFlags indexFlags(AsyncIndexManagerAdapter& index, std::int32_t column);

// Drops the range, sorted-array, boolean and fuzzy indexes of the column.
void removeAllKinds(AsyncIndexManagerAdapter& index, std::int32_t column);
// Drops the indexes of `kind` (parseIndexKind code; other codes drop nothing).
void removeKind(AsyncIndexManagerAdapter& index, std::int32_t column, std::int32_t kind);

// The compact index of `type` (the fuzzy one with its hits as sheet rows) from the whole column,
// read at once under the caller's hold. The fuzzy build is false, building nothing, for a column
// not indexed as text; a text column without texts gets an empty fuzzy index.
void buildWholeColumn(AsyncIndexManagerAdapter& index, const Sheet& sheet, std::int32_t column,
                      std::int32_t type);
bool buildWholeColumnHmt(AsyncIndexManagerAdapter& index, const Sheet& sheet, std::int32_t column);

// Every column with a type specification over the data bounds gets the compact index of its type
// (and the fuzzy index of a text column when `withHmt`), each column read whole under the
// caller's hold; the number built, 0 when the sheet has no adapter.
std::int32_t buildTypedColumns(Sheet& sheet, bool withHmt);
// Every column typed as text over the data bounds gets its fuzzy index; the number built.
std::int32_t buildTextColumnsHmt(Sheet& sheet, IIndexManager& index);

// The stored column a build copies in steps, followed from now on by the sheet's index manager
// through column inserts, deletes and moves; take it under the hold that chose the column. Null
// without an adapter or for a negative column.
using BuildTarget = std::shared_ptr<FollowedColumn>;
BuildTarget followColumn(Sheet* sheet, std::int32_t column);
// Where the target's column is now in `sheet`; none once deleted or for another table.
std::optional<std::int32_t> targetColumn(Sheet* sheet, const BuildTarget& target);
// Whether the target is of `sheet`'s table and its column was deleted.
bool targetDeleted(Sheet* sheet, const BuildTarget& target);

// The column's index values (as Sheet::getColumnDataForIndex gives them) copied a bounded number
// of rows per hold of the reader side, so a writer waits for one step at most. A column that
// changes number meanwhile is copied again from where it is now. Nothing when the table has no
// active sheet, another table was swapped in meanwhile or the column was deleted. `changed` is
// set when the column was written while it was copied: the copy may mix old and new values there.
std::optional<ColumnValues> copyColumnInSteps(IndexHolds& holds, FollowedColumn& target,
                                              bool& changed);
inline constexpr std::uint64_t kCopyRowsPerHold = 4096;

// Gone: the column was deleted before its index went in.
enum class CopyBuildEnd { Built, NoManager, WrongManager, Gone };

// Builds the compact index of `type` from a copy under the builders' lock, onto the column where
// the copied data is now; a copy that moved under edits leaves the column marked dirty.
// NoManager: no active sheet or it has no index manager; WrongManager: not the adapter.
CopyBuildEnd buildFromCopy(IndexHolds& holds, const FollowedColumn& target,
                           const ColumnValues& values, std::int32_t type, bool changed);

// The fuzzy build, from a copy taken in steps. NoManager: the table had no index manager to copy
// for, or no adapter at build time; Gone: the column was deleted; NotText: the column is not
// indexed as text, and nothing was built. A text column without texts gets an empty fuzzy index.
// `copying` runs before the copy starts, `copied` after it, both with no hold.
enum class FuzzyBuildEnd { Built, NotText, NoManager, Gone };
FuzzyBuildEnd buildHmtInSteps(IndexHolds& holds, const BuildTarget& target,
                              const std::function<void()>& copying,
                              const std::function<void()>& copied);

// The sorted-array build of the column from a copy taken in steps; nothing is built when the
// table went away, has no adapter (NoManager) or the column was deleted (Gone; also when the
// copy found no table, which the caller tells apart).
CopyBuildEnd buildArtInSteps(IndexHolds& holds, const BuildTarget& target);

// Removes the indexes of `kind` (every kind when `all`) and builds the compact index of the
// column's type from a copy taken in steps; the ends as for buildArtInSteps.
CopyBuildEnd rebuildColumn(IndexHolds& holds, const BuildTarget& target, std::int32_t kind,
                           bool all);

struct AllColumnsOutcome {
  enum class End { Done, Cancelled, NoSheet };
  End end = End::Done;
  // Each column counts once: built (here or by its background build), failed or skipped.
  int successful = 0;
  int failed = 0;
  int skipped = 0;
  // The stored columns, present at the end, that were left without their index.
  std::vector<std::int32_t> failedColumns;
};

// The build of every column with a type specification over the data bounds; a column that
// fails is logged and the build goes on. A column deleted meanwhile is skipped; one that failed,
// came in place of a deleted one (an undone delete) or otherwise missed its build is built once
// more at the end, where it is then. A column whose background build is under way is left to
// it, and built here only if it ends without an index. Stops at a cancel before a column and
// when the table goes away.
AllColumnsOutcome buildAllColumns(IndexHolds& holds, const ColumnsProgress& progress);

// The rebuild of every column of the used range; false when the table has no adapter.
bool rebuildAllColumns(IndexHolds& holds, const ColumnsProgress& progress);

}  // namespace tablarium
