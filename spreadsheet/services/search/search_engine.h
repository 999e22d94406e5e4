#pragma once
// Which cells of a sheet show a text. A current text index over a column of texts alone answers
// a prefix pattern ("abc%") for that column; columns of numbers, dates and booleans whose display
// texts cannot hold the query are not read; in a long find, a column of one kind of number,
// date or time with a current range index, or of texts whose current chunk lists keep each
// distinct text once, is answered from those, each distinct value matched once and each hit
// confirmed on its cell; every other column is walked through the store, only the blocks of rows
// that its current substring pre-filter leaves for a query of three bytes or more.
// Replacements write straight into the sheet and are not undoable.
//
// Holds the sheet, its index manager and the row filter, owns none of them. find() and
// findInRows() may be called from several readers of the sheet at once; the rest one caller at
// a time.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/core/shared_records.h"  // SearchResult: text is the matched part, flag a formula hit
#include "spreadsheet/services/indexing/text_keys/substring_filter.h"
#include "spreadsheet/services/search/range_index_hits.h"
#include "spreadsheet/services/search/row_visibility.h"
#include "spreadsheet/storage/sparse_storage.h"  // ColumnContents

namespace tablarium {

class PieceCrew;
class Sheet;

struct FindOptions {
  bool caseSensitive = false;
  bool wholeCell = false;
  bool reserved1 = false;
  bool searchFormulas = false;
  bool reserved2 = false;
};

struct MatchCounts {
  std::uint64_t cellsVisited = 0;
  std::uint64_t nonEmptyCells = 0;
  std::uint64_t matchingCells = 0;
  std::uint64_t occurrences = 0;
};

struct ReplaceResult {
  std::uint64_t count = 0;
  std::vector<CellAddress> addresses;
};

// The orders find() gives its hits in: a scan row by row, an index answer column by column.
inline bool rowMajor(const CellAddress& a, const CellAddress& b) {
  return a.row != b.row ? a.row < b.row : a.col < b.col;
}
inline bool columnMajor(const CellAddress& a, const CellAddress& b) {
  return a.col != b.col ? a.col < b.col : a.row < b.row;
}

// '%' wildcard match of a text against a pattern holding at least one '%'.
bool matchesPattern(std::string_view text, std::string_view pattern);

// What the last find() or findInRows() did with the substring pre-filters: the columns they
// narrowed and the rows of those columns read; the columns of numbers, dates and times their
// range index answered, and the columns of texts their distinct texts answered.
struct FindStats {
  std::uint64_t preFilteredColumns = 0;
  std::uint64_t preFilteredRowsRead = 0;
  std::uint64_t numberIndexColumns = 0;
  std::uint64_t distinctTextColumns = 0;
};

// A time after which findInRows or findInColumn may end before their last row, at a row of their
// choosing: the hits are then those of the rows up to `lastRowRead`. Only columns read in short
// pieces (`inPieces`) end early; the rest of a call is not bounded by it.
struct ReadUntil {
  std::chrono::steady_clock::time_point deadline;
  std::optional<std::uint64_t> lastRowRead;  // set when the call ended early
  bool inPieces = false;                     // some column was read in short pieces
  PieceCrew* crew = nullptr;                 // helpers kept across the calls of a walk
};

class SearchEngine {
 public:
  SearchEngine(Sheet* sheet, std::shared_ptr<IIndexManager> indexManager,
               const IRowVisibility* filter)
      : sheet_(sheet), index_(std::move(indexManager)), filter_(filter) {}
  virtual ~SearchEngine() = default;

  void setFilterService(const IRowVisibility* filter) noexcept { filter_ = filter; }
  void setIncludeHiddenRows(bool on) noexcept { includeHidden_ = on; }
  bool isRowSearchable(std::uint64_t row) const {
    return includeHidden_ || filter_ == nullptr || filter_->isRowVisible(row);
  }

  virtual std::vector<CellAddress> find(const std::string& query, bool caseSensitive,
                                        bool wholeCell);
  // find() over the rows fromRow..toRow only: the hits find() gives in those rows, in its order.
  // `indexed` tells whether the column indexes answered (hits grouped by column, not row-major).
  // Walking a sheet in blocks of rows lets a caller release its lock between blocks; with
  // `until`, the call may end early, see ReadUntil.
  std::vector<CellAddress> findInRows(const std::string& query, bool caseSensitive, bool wholeCell,
                                      std::uint64_t fromRow, std::uint64_t toRow, bool& indexed,
                                      ReadUntil* until = nullptr);
  // find() over one column within the rows: the hits find() gives there, rows ascending.
  std::vector<CellAddress> findInColumn(const std::string& query, bool caseSensitive,
                                        bool wholeCell, std::uint64_t column, std::uint64_t fromRow,
                                        std::uint64_t toRow, bool& indexed,
                                        ReadUntil* until = nullptr);
  // The most rows a find in rows reads in short pieces, which it can end early.
  static constexpr std::uint64_t kMostRowsReadInPieces = 65536;
  // The last row find() reads.
  std::uint64_t lastRow() const;
  FindStats lastFindStats() {
    std::lock_guard<std::mutex> hold(callMutex_);
    return stats_;
  }
  // Whether the cell's display text matches the query as find() matches it.
  bool cellShows(const CellAddress& address, const std::string& query, bool caseSensitive,
                 bool wholeCell) const;
  virtual std::vector<SearchResult> findDetailed(const std::string& query,
                                                 const FindOptions& options);
  std::int32_t replaceInRange(const std::string& find, const std::string& replacement,
                              const CellRange& range, bool caseSensitive);
  ReplaceResult replaceAll(const std::string& find, const std::string& replacement,
                           bool caseSensitive);
  CellAddress findNext(const std::string& query, const CellAddress& start,
                       const FindOptions& options) const;
  CellAddress findNextWithOptions(const std::string& query, const CellAddress& start,
                                  FindOptions options) const {
    return findNext(query, start, options);
  }
  std::vector<CellAddress> findText(const std::string& query, bool caseSensitive) {
    return find(query, caseSensitive, false);
  }
  MatchCounts countMatches(const std::string& query, bool caseSensitive) const;

  // Steps one cell in a direction code (0 up, 1 down, 2 left, 3 right), wrapping in the range.
  static CellAddress stepAddress(const CellAddress& address, int direction, const CellRange& range);

 private:
  static constexpr char kScan = 0;
  static constexpr char kSkip = 1;
  static constexpr char kIndexed = 2;
  // Columns of a find over more rows than this are read side by side on the shared task pool,
  // in pieces of this many rows; a shorter range in pieces of kShortPieceRows rows, side by side
  // when it holds at least kCellsReadSideBySide cells.
  static constexpr std::uint64_t kRowsReadSideBySide = kMostRowsReadInPieces;
  static constexpr std::uint64_t kShortPieceRows = 1024;
  static constexpr std::uint64_t kCellsReadSideBySide = 4096;

  std::vector<CellAddress> findWithin(const std::string& query, bool caseSensitive, bool wholeCell,
                                      std::uint64_t fromRow, std::uint64_t toRow,
                                      std::uint64_t fromColumn, std::uint64_t toColumn,
                                      bool& indexed, ReadUntil* until);
  // The first row of the used range below any header rows.
  std::uint64_t dataRowOf(const CellRange& used) const;
  // What the column holds in the rows, as of the sheet's revision; for a short range, in the
  // whole pieces of kContentsPieceRows rows that cover it.
  ColumnContents contentsOf(std::uint64_t column, std::uint64_t firstRow, std::uint64_t lastRow);
  bool indexAnswers(std::uint64_t column, std::uint64_t firstRow, std::uint64_t lastRow);
  // The sheet rows the column's text index gives for the pattern, ascending.
  const std::vector<std::uint64_t>& indexRowsOf(std::uint64_t column, const std::string& query);
  // Drops what was learnt about the sheet once it changed.
  void forgetIfChanged();
  // Rows from `first` on that the filter hides (1) while hidden rows are not searched; none when
  // `rows` is empty.
  struct RowsLeftOut {
    std::uint64_t first = 0;
    std::vector<char> rows;
    bool has(std::uint64_t row) const { return !rows.empty() && rows[row - first] != 0; }
  };
  // Ascending rows a scan reads alone, skipping the others.
  struct RowCursor {
    const std::uint64_t* at = nullptr;
    const std::uint64_t* end = nullptr;
    bool takes(std::uint64_t row) {
      while (at != end && *at < row) ++at;
      return at != end && *at == row;
    }
  };
  // Appends the hits of one column within the rows (only those of `only`, when given), rows
  // ascending; `q` is folded unless `caseSensitive`.
  void scanColumnInto(std::uint64_t column, std::uint64_t firstRow, std::uint64_t lastRow,
                      const std::string& q, bool caseSensitive, bool wholeCell,
                      const RowsLeftOut& leftOut, std::vector<CellAddress>& hits,
                      RowCursor* only = nullptr) const;
  // Appends the hits of the columns within the rows (fewer than kRowsReadSideBySide), each
  // column's in row order, read in pieces on the pool's threads beside this one, which takes up
  // no other work meanwhile. With a deadline, no piece of further rows is begun once it passed;
  // gives the last row read.
  std::uint64_t scanShortColumnsInto(const std::vector<std::uint64_t>& columns,
                                     std::uint64_t firstRow, std::uint64_t lastRow,
                                     const std::string& q, bool caseSensitive, bool wholeCell,
                                     const RowsLeftOut& leftOut,
                                     std::optional<std::chrono::steady_clock::time_point> deadline,
                                     PieceCrew* crew, std::vector<CellAddress>& hits) const;
  // The sheet rows whose cells may equal the query whole, from the column's text index when it
  // can stand in for reading the column (as indexAnswers); null otherwise. Kept per query and
  // revision.
  struct EqualRows {
    std::vector<std::uint64_t> rows;
    bool exact = false;  // each row's folded text equals the folded query
  };
  const EqualRows* equalRowsOf(std::uint64_t column, const std::string& query,
                               std::uint64_t firstRow, std::uint64_t lastRow);
  // As scanColumnInto over the rows of `equal` within firstRow..lastRow, for a column whose text
  // index answered equalRowsOf; rows the filter hides are left out unless hidden rows count.
  void scanRowsInto(std::uint64_t column, const EqualRows& equal, std::uint64_t firstRow,
                    std::uint64_t lastRow, const std::string& q, bool caseSensitive,
                    std::vector<CellAddress>& hits) const;
  // As scanColumnInto over the data rows (`contents` what the column holds there), reading only
  // the blocks the column's substring pre-filter leaves for `probe`; false, having read nothing,
  // when the column has no current pre-filter or holds formulas (whose values change without an
  // edit of the column).
  bool scanNarrowedInto(std::uint64_t column, std::uint64_t dataRow, std::uint64_t lastRow,
                        const ColumnContents& contents, const SubstringFilter::Probe& probe,
                        const std::string& q, bool caseSensitive, bool wholeCell,
                        const RowsLeftOut& leftOut, std::vector<CellAddress>& hits);
  // The candidates of the columns within the rows (`contents` what each holds there), as
  // indexCandidates gives them, from the indexes that are current: a range index for a column of
  // one kind of number, date, time or date-time alone; for a column of texts alone, the texts
  // its chunk lists share when they keep each distinct text once. `out[k]` for columns[k].
  void candidatesFromIndexes(const std::vector<std::uint64_t>& columns,
                             const std::vector<ColumnContents>& contents, std::uint64_t firstRow,
                             std::uint64_t lastRow, const ShownTextMatch& match,
                             std::vector<IndexedColumn>& out);
  // Whether the cell at the row of `cells`' column, a column without formulas or values with
  // options of their own, shows now a text that matches.
  static bool shownNowMatches(std::uint32_t row, SparseStorage::ColumnPeek& cells,
                              const ShownTextMatch& match, StoredValueView& now, std::string& shown,
                              std::string& scratch);
  // Whether every date, time and date-time of the column within the rows has the parts of a
  // calendar date and a clock time, as its range index shows them; learnt once per revision of
  // the column.
  bool calendarPartsOnly(std::uint64_t column, std::uint64_t firstRow, std::uint64_t lastRow);
  bool cellMatches(const CellAddress& address, const std::string& folded,
                   const FindOptions& options) const;

  Sheet* sheet_;
  std::shared_ptr<IIndexManager> index_;
  const IRowVisibility* filter_;
  bool includeHidden_ = false;
  // Room for every block of a search of a few million rows (an entry is about a hundred bytes;
  // pieces are kept 64 to a group).
  static constexpr std::size_t kContentsEntries = std::size_t{1} << 16;
  std::mutex callMutex_;
  FindStats stats_;
  std::uint64_t contentsRevision_ = ~std::uint64_t{0};
  // Keyed by (column, first row, last row).
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, ColumnContents> contents_;
  static constexpr std::uint64_t kContentsPieceRows = 4096;
  static constexpr std::uint64_t kContentsPiecesJoined = 64;
  struct PieceHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const noexcept {
      return static_cast<std::size_t>((k.first * 0x9E3779B97F4A7C15ULL) ^ k.second);
    }
  };
  // Pieces piece = group * kContentsPiecesJoined + i, rows piecesOrigin_ + piece *
  // kContentsPieceRows on, kept by (column, group): a block of a search in blocks looks up a
  // group or two per column, not every piece.
  struct PieceGroup {
    std::array<ColumnContents, kContentsPiecesJoined> contents;
    std::uint64_t known = 0;  // bit i: contents[i] learnt
    // Once every piece is learnt: the pieces from the first up to each, and from each to the
    // last, joined, so a block that reaches an end of the group joins it at once.
    struct Joins {
      std::array<ColumnContents, kContentsPiecesJoined> upTo;
      std::array<ColumnContents, kContentsPiecesJoined> from;
    };
    std::unique_ptr<Joins> joins;
  };
  static_assert(kContentsPiecesJoined == 64, "one bit of `known` a piece");
  std::uint64_t piecesOrigin_ = 0;
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, PieceGroup, PieceHash> pieces_;
  std::string indexRowsQuery_;
  std::map<std::uint64_t, std::vector<std::uint64_t>> indexRows_;
  std::string equalRowsQuery_;
  std::map<std::uint64_t, std::optional<EqualRows>> equalRows_;
  struct CalendarCheck {
    std::uint64_t revision = 0;
    std::uint64_t firstRow = 0;
    std::uint64_t lastRow = 0;
    bool calendarOnly = false;
  };
  std::unordered_map<std::uint64_t, CalendarCheck> calendarChecks_;
};

}  // namespace tablarium
