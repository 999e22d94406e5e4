#pragma once
// Searches and replacements that read a table in blocks of rows, taking its lock for one block at
// a time, so a writer waiting for the lock gets in within one block. The owner of the table and
// its lock (the exported interface's handle) supplies the holds.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"

namespace tablarium {

class HistoryService;
class SearchEngine;
class Sheet;

// Rows a search of the whole sheet reads in its first hold of the reader side (a search of one
// column as many cells, up to what the engine reads in pieces); blocks that read quickly grow, up
// to 64 times that. A block whose columns the engine reads in pieces side by side ends by time.
inline constexpr std::uint64_t kSearchRowsPerHold = 4096;

// What a walk in blocks works on, looked up afresh under every hold: the table may be swapped
// between holds. Any of them may be null.
struct SearchTarget {
  SearchEngine* engine = nullptr;
  Sheet* sheet = nullptr;
  HistoryService* history = nullptr;
};

// The table's lock as a walk in blocks takes it.
class SearchHolds {
 public:
  virtual ~SearchHolds() = default;
  // Runs `body` with the reader side (the writer side when `write`) of the lock held.
  virtual void underHold(bool write, const std::function<void(const SearchTarget&)>& body) = 0;
};

// Where a search looks: the rows, and one column or all of them.
struct FindScope {
  std::optional<std::uint64_t> column;
  std::uint64_t fromRow = 0;
  std::uint64_t toRow = std::numeric_limits<std::uint64_t>::max();
};

enum class BlockedFindEnd { Finished, Stopped, NoEngine };

// SearchEngine::find over the scope of the active sheet (the hits find() gives there, in its
// order), read in blocks of rows with the reader side taken for one block at a time; called with
// no hold. `between(fraction)` runs between blocks with no hold (fraction of the rows read so
// far); false stops the search, `hits` then keeps what was read. Reading done, the reader side
// (the writer side with `writeAtEnd`) is taken once more and `finish(hits)` runs under it.
//
// What an edit landing between blocks does: the hits are those of the cells as they are when
// `finish` runs, except that a cell changed to match after its block was read is not found (as
// if the edit came just after the search). A change of cell addresses (rows or columns inserted,
// deleted, moved; another table loaded) starts the reading again.
BlockedFindEnd findInBlocks(SearchHolds& holds, const std::string& query, bool caseSensitive,
                            bool wholeCell, const FindScope& scope, bool writeAtEnd,
                            const std::function<bool(double)>& between,
                            const std::function<void(std::vector<CellAddress>&)>& finish,
                            std::vector<CellAddress>& hits);

// How a replacement in blocks ended. `cells` is set once the table was found: the number of
// cells holding the text (0 until they were counted).
struct ReplaceOutcome {
  enum class End { Done, NoTable, NoEngine, Failed };
  End end = End::Done;
  std::optional<std::uint64_t> cells;
  std::string message;  // the history's, when it failed
};

// Every cell whose display text holds `find` (hidden rows included) changes as one undo step:
// the cells are looked for in blocks of rows under the reader side, `between` running between
// blocks with no hold; then, under the writer side, they change. When the sheet changed during
// the reading it is read again under the writer side. An empty `find` changes nothing. Called
// with no hold.
ReplaceOutcome replaceInBlocks(SearchHolds& holds, const std::string& find,
                               const std::string& replacement, bool caseSensitive,
                               const std::function<void()>& between);

// The first hit in list order inside `range` (when given) that lies after (row, column) in
// row-major order; row -1 finds the first.
const CellAddress* firstHitAfter(const std::vector<CellAddress>& hits,
                                 const std::optional<CellRange>& range, std::int64_t row,
                                 std::int64_t column);

}  // namespace tablarium
