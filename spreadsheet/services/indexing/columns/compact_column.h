#pragma once
// CompactColumn: one column's values as the index builds read them, copied in one walk without a
// CellValue per cell. Texts are laid end to end (ColumnTexts, shared with the chunk lists that
// keep them); every other stored value is a (position, type, number) triple, the number being
// what a range or boolean index keeps of it (RangeIndex::queryNumber by the cell's own type,
// 1 or 0 for a boolean, 0 for the rest). Positions count from the first row copied.
//
// Immutable once made; safe to read from any thread.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/services/indexing/columns/column_index_types.h"
#include "spreadsheet/services/indexing/text_keys/text_chunk_index.h"

namespace tablarium {

class Sheet;
struct StoredCellRun;

class CompactColumn {
  class Builder;

 public:
  CompactColumn() = default;
  // Its large arrays go to the spares where this thread keeps them (spare_arrays.h).
  ~CompactColumn();
  CompactColumn(const CompactColumn&) = default;
  CompactColumn(CompactColumn&&) noexcept = default;
  CompactColumn& operator=(const CompactColumn&) = default;
  CompactColumn& operator=(CompactColumn&&) noexcept = default;
  explicit CompactColumn(const ColumnValues& values);
  // Rows [firstRow, lastRow] of the sheet's logical column, straight from the store. Nothing may
  // write to the sheet meanwhile. Texts that repeat enough for ColumnTexts::distinctOf to take
  // the distinct form come in it, never laid out whole; where the rows show early on that it
  // does not pay they come laid out, and distinctOf decides as before.
  static CompactColumn ofSheetColumn(const Sheet& sheet, std::uint64_t column,
                                     std::uint64_t firstRow, std::uint64_t lastRow);
  // Columns [firstColumn, firstColumn + count) over the same rows, copied side by side on the
  // shared task pool (each walk only reads the store). Nothing may write to the sheet meanwhile.
  static std::vector<std::shared_ptr<const CompactColumn>> ofSheetColumns(const Sheet& sheet,
                                                                          std::uint64_t firstColumn,
                                                                          std::uint64_t count,
                                                                          std::uint64_t firstRow,
                                                                          std::uint64_t lastRow);
  // The same for the columns named, in that order.
  static std::vector<std::shared_ptr<const CompactColumn>> ofSheetColumns(
      const Sheet& sheet, const std::vector<std::uint64_t>& columns, std::uint64_t firstRow,
      std::uint64_t lastRow);
  // The rows the sheet's index data provider hands out for the column: from the first data row
  // to the last stored row; empty beyond the stored columns.
  static CompactColumn ofSheetColumn(const Sheet& sheet, std::uint64_t column);

  // ofSheetColumn taken a span of rows at a time, so that the one copying can let writers in
  // between spans. The spans must all come from one state of the sheet: whoever saw it change
  // starts a new copy.
  class Steps {
   public:
    Steps(std::uint64_t firstRow, std::uint64_t lastRow);
    ~Steps();
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;
    // Copies up to `rows` (at least one) further rows of the sheet's logical column; whether rows
    // remain. Nothing may write to the sheet meanwhile.
    bool copy(const Sheet& sheet, std::uint64_t column, std::uint64_t rows);
    // The same in two parts: read() only takes the cells out of the store (their texts copied),
    // which is all that needs the sheet unchanged; add() then puts them into the copy. Rows read
    // and not added are dropped by the next read().
    bool read(const Sheet& sheet, std::uint64_t column, std::uint64_t rows);
    void add();
    // Once no rows remain; the steps are spent after.
    CompactColumn finish();

   private:
    // The last row of a step of `rows` from nextRow_.
    std::uint64_t stepEnd(std::uint64_t rows) const;
    void add(const StoredCellRun& run);

    std::unique_ptr<Builder> builder_;
    std::uint64_t firstRow_;
    std::uint64_t nextRow_;
    std::uint64_t lastRow_;
    // What read() took: the first `read_` runs, their texts viewing `texts_`.
    std::vector<std::unique_ptr<StoredCellRun>> runs_;
    std::size_t read_ = 0;
    std::string texts_;
  };
  // The same values with the texts in ColumnTexts::distinctOf's form, where that is smaller:
  // every index of a text column can then work once per distinct text.
  CompactColumn withDistinctTexts() const;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // Null when the column holds no text.
  const std::shared_ptr<const ColumnTexts>& texts() const noexcept { return texts_; }
  std::string_view textAt(std::size_t position) const noexcept {
    return texts_ ? texts_->at(position) : std::string_view();
  }
  // The position of the i-th stored value that is not a text (i < types().size()), ascending.
  std::uint32_t positionAt(std::size_t i) const noexcept {
    return positions_.empty() ? static_cast<std::uint32_t>(i) : positions_[i];
  }
  // CellType codes.
  const std::vector<std::uint8_t>& types() const noexcept { return types_; }
  const std::vector<double>& numbers() const noexcept { return numbers_; }
  // Non-empty cells of a type (texts included, empty texts too).
  std::uint64_t count(CellType type) const noexcept {
    return counts_[static_cast<std::size_t>(type) % counts_.size()];
  }
  std::uint64_t nonEmptyCount() const noexcept;
  // The type of the first number, date, time or date-time cell; Empty when there is none.
  CellType firstNumberLike() const noexcept { return firstNumberLike_; }
  std::size_t memoryBytes() const noexcept;

 private:
  std::size_t size_ = 0;
  std::shared_ptr<const ColumnTexts> texts_;
  // Empty while those positions are 0, 1, 2, ... (a column of numbers without gaps).
  std::vector<std::uint32_t> positions_;
  std::vector<std::uint8_t> types_;
  std::vector<double> numbers_;
  std::array<std::uint64_t, 10> counts_{};
  CellType firstNumberLike_ = CellType::Empty;
};

}  // namespace tablarium
