#pragma once
// The view state of one table that is not cell data: the active cell and selection (held by a
// SelectionService), the named ranges (held by a NamedRangesService), frozen panes, a display
// flag, the font size and the last active cell. Turns the selection service's plain calls into
// Results with messages, and saves and restores all of it as one snapshot.
//
// Holds the two services it is given, owns neither; both must outlive it. No lock: the exported
// interface calls it under its per-handle lock.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/result.h"

namespace tablarium {

class NamedRangesService;
class SelectionService;

struct UIStateSnapshot {
  CellAddress activeCell;
  CellRange selection;
  std::size_t frozenRows = 0;
  std::size_t frozenColumns = 0;
  bool displayFlag = false;
  float fontSize = std::numeric_limits<float>::quiet_NaN();
  std::map<std::string, std::string> namedRanges;
  CellAddress lastActiveCell;  // A1 when there was none
};

class UIStateService {
 public:
  static constexpr std::size_t kMaxFrozen = 1000;
  static constexpr float kMinFontSize = 6.0f;
  static constexpr float kMaxFontSize = 72.0f;

  // The selection service may be null: then the operations that need it fail.
  UIStateService(SelectionService* selection, NamedRangesService& namedRanges);

  // A1 without a selection service.
  CellAddress getActiveCell() const;
  // Also becomes the last active cell.
  Result<void> setActiveCell(const CellAddress& address);
  Result<void> setActiveCellA1(std::string_view text);
  CellRange getSelection() const;
  Result<void> setSelection(const CellRange& range);
  Result<void> setSelectionA1(std::string_view text);
  Result<void> selectAll();
  Result<void> selectRow(std::uint64_t row);
  Result<void> selectColumn(std::uint64_t column);
  bool isCellSelected(const CellAddress& address) const;
  // False for a text that is not an address.
  bool isCellSelectedA1(std::string_view text) const;

  Result<void> addNamedRange(std::string_view name, std::string_view rangeText);
  Result<std::string> getNamedRange(std::string_view name) const;
  Result<void> removeNamedRange(std::string_view name);
  std::map<std::string, std::string> getNamedRanges() const;

  // At most kMaxFrozen each; otherwise nothing changes.
  Result<void> setFrozenPanes(std::size_t rows, std::size_t columns);
  Result<void> unfreezePanes();
  std::size_t getFrozenRows() const noexcept { return frozenRows_; }
  std::size_t getFrozenColumns() const noexcept { return frozenColumns_; }
  void setDisplayFlag(bool on) noexcept { displayFlag_ = on; }
  bool isDisplayFlag() const noexcept { return displayFlag_; }
  // 6 to 72 points, both included; otherwise nothing changes.
  Result<void> setFontSize(float size);
  float getFontSize() const noexcept { return fontSize_; }

  // Directions 0 up, 1 down, 2 left, 3 right; the new active cell is also the last active one.
  Result<CellAddress> moveActiveCell(std::int32_t direction, std::size_t steps);
  Result<void> extendSelection(const CellAddress& cell);
  std::optional<CellAddress> getLastActiveCell() const noexcept { return lastActiveCell_; }
  Result<void> collapseSelection();

  UIStateSnapshot saveState() const;
  // Frozen panes and font size are taken as saved, unchecked; named ranges the service refuses
  // are skipped; a saved last active cell of A1 keeps the current one. A failure leaves the
  // steps before it done.
  Result<void> restoreState(const UIStateSnapshot& state);

 private:
  SelectionService* selection_;
  NamedRangesService& namedRanges_;
  bool displayFlag_ = true;
  std::size_t frozenRows_ = 0;
  std::size_t frozenColumns_ = 0;
  float fontSize_ = 11.0f;
  std::optional<CellAddress> lastActiveCell_;
};

}  // namespace tablarium
