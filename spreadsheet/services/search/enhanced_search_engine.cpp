/*
 * Finds cells by text or by value range in chosen columns, asking a column's index where its
 * answer can be complete and reading the cells otherwise. An index only proposes rows: each is
 * checked against the sheet's cell before it becomes a hit, so both paths apply the same match
 * rule. Index rows start at the first data row, so header rows above it are scanned separately and
 * their hits put first. The search columns and the switch for using indexes are shared state that
 * later searches and the coverage report read. An index that missed a change is passed over;
 * neither indexedFind nor findInRange calls rebuildDirtyIndexes itself.
 */
#include "spreadsheet/services/search/enhanced_search_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "platform/unicode.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/columns/column_index.h"
#include "spreadsheet/services/search/index_coverage.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// Columns 0 to 99 are the ones tried when findInRange has no search columns and when the report
// counts indexed columns. An indexed column 100 takes part in a range search only when it is named
// as a search column.
constexpr std::uint64_t kIndexedColumnScan = 100;

CellAddress at(std::uint64_t row, std::uint64_t column) {
  return CellAddress(RowIndex(row), ColumnIndex(column));
}

// Both texts must already be folded alike. An empty query is part of every text, but as a whole
// cell it equals only an empty text.
bool textMatches(std::string_view text, std::string_view query, bool wholeCell) {
  return wholeCell ? text == query : text.find(query) != std::string_view::npos;
}

// Whether the folded substring look-up of a text index finds every cell a scan matches: not for
// an empty query (it finds nothing), a wildcard one (matched as a pattern) or one that is not
// UTF-8 (its bytes may match inside a character that folding replaces).
bool indexCanLookUp(std::string_view query) {
  return !query.empty() && query.find_first_of("*?[]") == std::string_view::npos &&
         platform::utf8IsValid(query);
}

}  // namespace

// The order matters to other methods: findDetailed looks columns up by binary search, and find
// lists its hits in this order. A column left in twice would give its hits twice. For example 5,
// 2, 5 is kept as 2, 5.
void EnhancedSearchEngine::setSearchColumns(const std::vector<std::uint64_t>& columns) {
  searchColumns_ = columns;
  std::sort(searchColumns_.begin(), searchColumns_.end());
  searchColumns_.erase(std::unique(searchColumns_.begin(), searchColumns_.end()),
                       searchColumns_.end());
}

// Tells only that an index exists. One that is out of date counts too, although currentIndex would
// refuse it.
bool EnhancedSearchEngine::hasIndexForColumn(std::uint64_t column) const {
  return indexManager_ && indexManager_->hasIndex(column);
}

void EnhancedSearchEngine::rebuildDirtyIndexes() {
  if (!indexManager_) return;
  // The manager rebuilds from the values it is handed: those of every column whose index missed
  // a change.
  std::map<std::uint64_t, ColumnValues> dirty;
  for (std::uint64_t c = 0; c <= sheet_.getUsedRange().end.col.value(); ++c) {
    const std::shared_ptr<IColumnIndex> index = indexManager_->getColumnIndex(c);
    // Only columns with a dirty index have their values read, so up-to-date columns cost no more
    // than this look-up.
    if (index != nullptr && index->isDirty()) dirty[c] = sheet_.getColumnDataForIndex(c);
  }
  indexManager_->rebuildDirtyIndexes(dirty);
}

// The caller folds the query once for the whole search, while the cell's text is folded here on
// each call. Passing an unfolded query with caseSensitive false would miss matches. Empty cells
// never match, not even an empty query.
bool EnhancedSearchEngine::cellMatches(const CellAddress& address, const std::string& q,
                                       bool caseSensitive, bool wholeCell) const {
  const CellValue v = sheet_.getCellValue(address);
  if (v.isEmpty()) return false;
  const std::string text = caseSensitive ? v.toString() : foldCase(v.toString());
  return textMatches(text, q, wholeCell);
}

std::vector<CellAddress> EnhancedSearchEngine::scanColumn(std::uint64_t column,
                                                          const std::string& query,
                                                          bool caseSensitive,
                                                          bool wholeCell) const {
  const CellRange used = sheet_.getUsedRange();
  return scanRows(column, used.start.row.value(), used.end.row.value(), query, caseSensitive,
                  wholeCell);
}

std::vector<CellAddress> EnhancedSearchEngine::scanRows(std::uint64_t column, std::uint64_t first,
                                                        std::uint64_t last,
                                                        const std::string& query,
                                                        bool caseSensitive, bool wholeCell) const {
  std::vector<CellAddress> out;
  const std::string q = caseSensitive ? query : foldCase(query);
  // Both ends are included, and a first row past the last gives no hits.
  for (std::uint64_t r = first; r <= last; ++r) {
    if (cellMatches(at(r, column), q, caseSensitive, wholeCell)) out.push_back(at(r, column));
  }
  return out;
}

std::uint64_t EnhancedSearchEngine::firstIndexedRow() const {
  return sheetRowOfIndexRow(sheet_, 0);
}

std::shared_ptr<IColumnIndex> EnhancedSearchEngine::currentIndex(std::uint64_t column) const {
  // Index columns are physical: after a column move they answer for other columns.
  if (sheet_.isColumnOrderModified()) return nullptr;
  // The manager is used without a null test, so callers must have checked it, as find and
  // findInRange do. A dirty index is treated like a missing one, which sends the caller to its
  // fallback.
  std::shared_ptr<IColumnIndex> index = indexManager_->getColumnIndex(column);
  return index != nullptr && !index->isDirty() ? index : nullptr;
}

std::vector<CellAddress> EnhancedSearchEngine::find(const std::string& query, bool caseSensitive,
                                                    bool wholeCell) {
  if (searchColumns_.empty()) return SearchEngine::find(query, caseSensitive, wholeCell);
  if (useIndexes_ && indexManager_) return indexedFind(query, caseSensitive, wholeCell);
  std::vector<CellAddress> out;
  // Columns are scanned one after another and their hits appended, giving the same column-then-row
  // order as the indexed path.
  for (std::uint64_t c : searchColumns_) {
    const auto hits = scanColumn(c, query, caseSensitive, wholeCell);
    out.insert(out.end(), hits.begin(), hits.end());
  }
  return out;
}

std::vector<SearchResult> EnhancedSearchEngine::findDetailed(const std::string& query,
                                                             const FindOptions& options) {
  // The options are applied by the plain search first; the column filter then only removes
  // results, so the rest keep their order.
  std::vector<SearchResult> all = SearchEngine::findDetailed(query, options);
  if (searchColumns_.empty()) return all;
  std::vector<SearchResult> kept;
  for (SearchResult& r : all) {
    if (std::binary_search(searchColumns_.begin(), searchColumns_.end(), r.address.col.value())) {
      kept.push_back(std::move(r));
    }
  }
  return kept;
}

std::vector<CellAddress> EnhancedSearchEngine::indexedFind(const std::string& query,
                                                           bool caseSensitive,
                                                           bool wholeCell) const {
  std::vector<CellAddress> out;
  const CellRange used = sheet_.getUsedRange();
  // The first row the index can answer for within the used range. If the used range starts at row
  // 0 and index row 0 is sheet row 1, row 0 is scanned and rows from 1 on come from the index.
  const std::uint64_t dataRow = std::max(used.start.row.value(), firstIndexedRow());
  const std::uint64_t lastRow = used.end.row.value();
  const std::string q = caseSensitive ? query : foldCase(query);
  for (std::uint64_t column : searchColumns_) {
    const auto append = [&out](const std::vector<CellAddress>& hits) {
      out.insert(out.end(), hits.begin(), hits.end());
    };
    // A text index answers for a column of texts alone; the substring look-up of its folded row
    // texts finds every cell that can match, in either case and as a whole cell too.
    std::shared_ptr<IColumnIndex> index;
    // One failed test leaves the index null and the whole column is scanned. The contents test
    // matters because a number can match through its display text, yet a text index would not
    // propose its row.
    if (dataRow <= lastRow && indexCanLookUp(query) &&
        textIndexIsCurrent(sheet_, *indexManager_, column) &&
        holdsTextOnly(sheet_.storedCells().columnContents(column, dataRow, lastRow))) {
      index = currentIndex(column);
    }
    if (index == nullptr || !index->supportsTextSearch()) {
      append(scanColumn(column, query, caseSensitive, wholeCell));
      continue;
    }
    // Header rows lie before the index's first row.
    if (used.start.row.value() < dataRow)
      append(
          scanRows(column, used.start.row.value(), dataRow - 1, query, caseSensitive, wholeCell));
    // The look-up ignores case and finds parts of texts, so it may give too many rows. A
    // case-sensitive search for "ab" can get the rows of "AB" and "ab"; cellMatches below keeps
    // only the second. The rows are sorted first so that hits come in row order.
    IndexRows rows = index->findContaining(query);
    std::sort(rows.begin(), rows.end());
    for (std::uint64_t row : rows) {
      const CellAddress a = at(sheetRowOfIndexRow(sheet_, row), column);
      if (cellMatches(a, q, caseSensitive, wholeCell)) out.push_back(a);
    }
  }
  return out;
}

// Picks the commonest type among the first 100 non-empty values. With Number, Text, Text, Number
// the counts are 2 and 2, and Number wins because it was met first.
CellType EnhancedSearchEngine::detectColumnType(std::uint64_t column) const {
  const CellRange used = sheet_.getUsedRange();
  std::vector<std::pair<CellType, std::uint64_t>> counts;  // in order of first appearance
  std::uint64_t seen = 0;
  for (std::uint64_t r = used.start.row.value(); r <= used.end.row.value() && seen < 100; ++r) {
    const CellValue v = sheet_.getCellValue(at(r, column));
    // Blanks are passed over before counting, so a column with long gaps is read further down
    // until 100 values are seen or the used range ends.
    if (v.isEmpty()) continue;
    ++seen;
    auto it = std::find_if(counts.begin(), counts.end(),
                           [&](const auto& p) { return p.first == v.getType(); });
    if (it == counts.end()) {
      counts.emplace_back(v.getType(), 1);
    } else {
      ++it->second;
    }
  }
  if (counts.empty()) return CellType::Text;
  // max_element keeps the first of equal counts: the first type met wins a tie.
  return std::max_element(counts.begin(), counts.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

void EnhancedSearchEngine::createIndex(std::uint64_t column, CellType type) {
  if (!indexManager_) return;
  if (type == CellType::Empty) type = detectColumnType(column);
  // The index is built with the detect hint, not with the type given here. That type is only
  // recorded, for findInRange to choose columns by when no search columns are set.
  indexManager_->buildIndex(column, sheet_.getColumnDataForIndex(column), kIndexHintDetect);
  recordedTypes_[column] = type;
}

// Both bounds are included, and a minimum above the maximum matches nothing. Types are never
// converted: a Date does not lie within DateTime bounds.
bool EnhancedSearchEngine::valueInRange(const CellValue& value, const CellValue& minimum,
                                        const CellValue& maximum) {
  if (value.isEmpty()) return false;
  const CellType t = value.getType();
  if (minimum.getType() != t || maximum.getType() != t) return false;
  switch (t) {
    case CellType::Text:
      // Texts compare by their characters' codes without folding, so "Zebra" comes before "apple".
      return minimum.toString() <= value.toString() && value.toString() <= maximum.toString();
    case CellType::Number:
      return minimum.asNumber() <= value.asNumber() && value.asNumber() <= maximum.asNumber();
    case CellType::Date:
    case CellType::DateTime: {
      // Compares year, then month, then day. The time of day of a DateTime takes no part, so
      // bounds on one day accept any time of that day.
      const auto key = [](const CellValue& v) {
        const Date d = v.getType() == CellType::Date ? v.asDate() : v.asDateTime().date;
        return std::tuple(d.year, d.month, d.day);
      };
      return key(minimum) <= key(value) && key(value) <= key(maximum);
    }
    default:
      return false;
  }
}

std::vector<CellAddress> EnhancedSearchEngine::scanColumnRange(std::uint64_t column,
                                                               std::uint64_t first,
                                                               std::uint64_t last,
                                                               const CellValue& minimum,
                                                               const CellValue& maximum) const {
  std::vector<CellAddress> out;
  for (std::uint64_t r = first; r <= last; ++r) {
    const CellAddress a = at(r, column);
    if (valueInRange(sheet_.getCellValue(a), minimum, maximum)) out.push_back(a);
  }
  return out;
}

std::vector<CellAddress> EnhancedSearchEngine::findInRange(const CellValue& minimum,
                                                           const CellValue& maximum,
                                                           bool indexOnly) {
  std::vector<CellAddress> out;
  // With indexes switched off or no manager the result is empty, even when indexOnly is false; the
  // scan below stands in only for single columns.
  if (!useIndexes_ || !indexManager_) return out;
  std::vector<std::uint64_t> columns = searchColumns_;
  if (columns.empty()) {
    for (std::uint64_t c = 0; c < kIndexedColumnScan; ++c) {
      auto recorded = recordedTypes_.find(c);
      // A column joins only if createIndex recorded its type here and the manager still has its
      // index. An index built elsewhere has no recorded type and is left out unless its column is
      // a search column.
      if (recorded == recordedTypes_.end() || !indexManager_->hasIndex(c)) continue;
      const CellType t = recorded->second;
      if (t == CellType::Number || t == CellType::Date || t == CellType::DateTime) {
        columns.push_back(c);
      }
    }
  }
  const CellRange used = sheet_.getUsedRange();
  const std::uint64_t dataRow = std::max(used.start.row.value(), firstIndexedRow());
  const CellType kind = minimum.getType();
  for (std::uint64_t column : columns) {
    // An index holds one kind of value (its type code is that kind's): it answers bounds of that
    // kind for a column that holds nothing else, and each row it gives is checked on its cell.
    std::shared_ptr<IColumnIndex> index;
    if (maximum.getType() == kind && dataRow <= used.end.row.value()) {
      const ColumnContents held =
          sheet_.storedCells().columnContents(column, dataRow, used.end.row.value());
      // The types held form a bit set, one bit per type. If the kind's number is 2, its bit is 4:
      // a set of 4 leaves nothing after masking and passes, while 6 leaves 2 and the index is not
      // used. Formulas rule the index out as well.
      if (!held.formulas && (held.types & ~(1U << static_cast<unsigned>(kind))) == 0)
        index = currentIndex(column);
    }
    if (index && index->supportsRangeQuery() &&
        index->getColumnType() == static_cast<std::int32_t>(kind)) {
      // Header rows lie before the index's first row.
      if (used.start.row.value() < dataRow) {
        // These rows are scanned even with indexOnly, because the column's index does answer for
        // the rest of the column.
        const auto header =
            scanColumnRange(column, used.start.row.value(),
                            std::min(dataRow - 1, used.end.row.value()), minimum, maximum);
        out.insert(out.end(), header.begin(), header.end());
      }
      IndexRows rows = index->findRange(minimum, maximum);
      std::sort(rows.begin(), rows.end());
      for (std::uint64_t row : rows) {
        const CellAddress a = at(sheetRowOfIndexRow(sheet_, row), column);
        if (valueInRange(sheet_.getCellValue(a), minimum, maximum)) out.push_back(a);
      }
    } else if (!indexOnly) {
      // Reads the whole used column, header rows included, so nothing has to be added for them.
      // Bounds of two different types also end up here and match no cell.
      const auto hits =
          scanColumnRange(column, used.start.row.value(), used.end.row.value(), minimum, maximum);
      out.insert(out.end(), hits.begin(), hits.end());
    }
  }
  return out;
}

IndexCoverage EnhancedSearchEngine::getIndexCoverage() const {
  IndexCoverage c;
  c.columnCount = sheet_.getUsedRange().end.col.value() + 1;
  // This count stops at column 99 and ignores the search columns, whereas the coverage below looks
  // at every considered column. With search columns 2, 5 and 120 and indexes on 2 and 120,
  // indexedColumns is 1 but coverage is 2/3.
  for (std::uint64_t col = 0; col < kIndexedColumnScan; ++col) {
    if (hasIndexForColumn(col)) ++c.indexedColumns;
  }
  std::vector<std::uint64_t> considered = searchColumns_;
  if (considered.empty()) {
    for (std::uint64_t col = 0; col < c.columnCount; ++col) considered.push_back(col);
  }
  c.consideredColumns = considered.size();
  c.indexesActive = useIndexes_ && c.indexedColumns > 0;
  const auto withIndex = static_cast<std::uint64_t>(
      std::count_if(considered.begin(), considered.end(),
                    [&](std::uint64_t col) { return hasIndexForColumn(col); }));
  c.coverage = considered.empty()
                   ? std::numeric_limits<double>::quiet_NaN()
                   : static_cast<double>(withIndex) / static_cast<double>(considered.size());
  return c;
}

}  // namespace tablarium
