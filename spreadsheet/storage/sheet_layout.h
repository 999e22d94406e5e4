#pragma once
// The presentation state of one sheet: row heights, column widths (by physical column), the
// header row and the sheet's own selection list. Structure changes shift heights and widths with
// their rows and columns; the header and the selections stay where they are.
//
// Owned by its Sheet and used under the sheet's rules: no locks, callers serialise.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "spreadsheet/storage/sheet_layout_records.h"

namespace tablarium {

class SheetLayout {
 public:
  static constexpr float kDefaultRowHeight = 20.0f;
  static constexpr float kDefaultColumnWidth = 80.0f;
  using Sizes = std::map<std::uint64_t, float>;

  float rowHeight(std::uint64_t row) const;
  void setRowHeight(std::uint64_t row, float height) { rowHeights_[row] = height; }
  float columnWidth(std::uint64_t physicalColumn) const;
  void setColumnWidth(std::uint64_t physicalColumn, float width) {
    columnWidths_[physicalColumn] = width;
  }
  const Sizes& columnWidths() const noexcept { return columnWidths_; }
  const Sizes& rowHeights() const noexcept { return rowHeights_; }
  // Heights and widths only, as a copied sheet takes them.
  void copySizesFrom(const SheetLayout& other);

  void setHeaderRow(bool hasHeader, std::uint64_t row) noexcept {
    hasHeaderRow_ = hasHeader;
    headerRowIndex_ = row;
  }
  bool hasHeaderRow() const noexcept { return hasHeaderRow_; }
  std::uint64_t headerRowIndex() const noexcept { return headerRowIndex_; }
  std::uint64_t firstDataRow() const noexcept { return hasHeaderRow_ ? headerRowIndex_ + 1 : 0; }
  bool isHeaderRow(std::uint64_t row) const noexcept {
    return hasHeaderRow_ && row == headerRowIndex_;
  }

  SelectionList& selections() noexcept { return selections_; }
  const SelectionList& selections() const noexcept { return selections_; }

  // The heights (or widths) `count` lines inserted (or deleted) at `at` leave, made apart from
  // the layout so that a structure change can make them before it changes anything; `take` puts
  // them in.
  struct ShiftedSizes {
    bool columns = false;
    Sizes sizes;
  };
  ShiftedSizes shifted(bool columns, bool inserts, std::uint64_t at, std::uint64_t count) const;
  void take(ShiftedSizes&& shifted) noexcept {
    (shifted.columns ? columnWidths_ : rowHeights_) = std::move(shifted.sizes);
  }
  // Replaces the heights (or widths) of lines first..last with the given ones, as an undo puts a
  // band back.
  void restoreSizes(bool columns, std::uint64_t first, std::uint64_t last,
                    const std::vector<std::pair<std::uint64_t, float>>& sizes);

 private:
  Sizes columnWidths_;
  Sizes rowHeights_;
  bool hasHeaderRow_ = false;
  std::uint64_t headerRowIndex_ = 0;
  SelectionList selections_;
};

}  // namespace tablarium
