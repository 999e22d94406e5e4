#pragma once
// Searches restricted to chosen columns, answered from the column indexes where they can and by
// a scan of the column where they cannot; value-range searches; an index-coverage report.
// Scans read every row of the used range, hidden or not. One caller at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/services/search/search_engine.h"

namespace tablarium {

class Sheet;

struct IndexCoverage {
  std::uint64_t columnCount = 0;
  std::uint64_t indexedColumns = 0;     // among columns 0 to 99
  std::uint64_t consideredColumns = 0;  // the search columns, else every used column
  bool indexesActive = false;
  double coverage = 0.0;  // NaN when nothing is considered
};

class EnhancedSearchEngine : public SearchEngine {
 public:
  // The sheet must outlive this object; the index manager may be null.
  EnhancedSearchEngine(Sheet& sheet, std::shared_ptr<IIndexManager> indexManager)
      : SearchEngine(&sheet, indexManager, nullptr),
        sheet_(sheet),
        indexManager_(std::move(indexManager)) {}

  // With search columns: matching cells in column order, then row order. Without them the
  // plain search answers.
  std::vector<CellAddress> find(const std::string& query, bool caseSensitive,
                                bool wholeCell) override;
  // The plain detailed search, kept to the search columns when there are any.
  std::vector<SearchResult> findDetailed(const std::string& query,
                                         const FindOptions& options) override;
  // Kept sorted ascending without duplicates; empty means all columns.
  virtual void setSearchColumns(const std::vector<std::uint64_t>& columns);
  virtual void clearSearchColumns() { searchColumns_.clear(); }
  virtual std::vector<std::uint64_t> getSearchColumns() const { return searchColumns_; }
  virtual bool hasIndexForColumn(std::uint64_t column) const;
  virtual void setUseIndexes(bool on) { useIndexes_ = on; }
  // Builds the column's index from its values and records the type; a type of Empty detects
  // the column's type from its first 100 non-empty values.
  virtual void createIndex(std::uint64_t column, CellType type);
  // Rebuilds, from their values, the indexes of the used columns that missed a change.
  virtual void rebuildDirtyIndexes();
  // Cells whose value lies within [minimum, maximum]; both bounds and the value must be of one
  // type. With indexOnly, columns whose index cannot answer (none, out of date, of another kind
  // than the bounds) are skipped instead of scanned.
  virtual std::vector<CellAddress> findInRange(const CellValue& minimum, const CellValue& maximum,
                                               bool indexOnly);
  virtual IndexCoverage getIndexCoverage() const;

  CellType detectColumnType(std::uint64_t column) const;
  static bool valueInRange(const CellValue& value, const CellValue& minimum,
                           const CellValue& maximum);

 private:
  // `q` is the query, folded when the search ignores case.
  bool cellMatches(const CellAddress& address, const std::string& q, bool caseSensitive,
                   bool wholeCell) const;
  std::vector<CellAddress> scanColumn(std::uint64_t column, const std::string& query,
                                      bool caseSensitive, bool wholeCell) const;
  std::vector<CellAddress> scanRows(std::uint64_t column, std::uint64_t first, std::uint64_t last,
                                    const std::string& query, bool caseSensitive,
                                    bool wholeCell) const;
  // Index rows count from the sheet's first data row, the sheet row of index row 0.
  std::uint64_t firstIndexedRow() const;
  // The column's index while it matches the column's cells; null otherwise.
  std::shared_ptr<IColumnIndex> currentIndex(std::uint64_t column) const;
  std::vector<CellAddress> indexedFind(const std::string& query, bool caseSensitive,
                                       bool wholeCell) const;
  // Rows first to last of the column.
  std::vector<CellAddress> scanColumnRange(std::uint64_t column, std::uint64_t first,
                                           std::uint64_t last, const CellValue& minimum,
                                           const CellValue& maximum) const;

  const Sheet& sheet_;
  std::shared_ptr<IIndexManager> indexManager_;
  std::vector<std::uint64_t> searchColumns_;
  bool useIndexes_ = true;
  std::map<std::uint64_t, CellType> recordedTypes_;
};

}  // namespace tablarium
