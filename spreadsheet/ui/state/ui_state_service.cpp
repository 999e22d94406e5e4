/*
 * Offers the sheet's view state (active cell, selection, frozen panes, font size, named ranges) as
 * calls that report failure in a Result. Selection calls go to the selection service, which may be
 * absent: getters then answer with defaults and changes return an error. Named ranges go to their
 * own service, while freeze counts, font size and the last active cell are kept here. The A1
 * variants parse text and pass the result to the typed methods. saveState gathers all of this into
 * a snapshot, and restoreState puts one back.
 */
#include "spreadsheet/ui/state/ui_state_service.h"

#include <exception>
#include <stdexcept>
#include <typeinfo>

#include "spreadsheet/api/services/named_ranges_service.h"
#include "spreadsheet/api/services/selection_service.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/performance/trace_switch.h"

namespace tablarium {
namespace {

constexpr const char* kNoSelection = "selectionService is null";

// Runs a call on the selection service; an exception (or a missing service) becomes the error
// `failure` + its message.
template <class F>
Result<void> guarded(SelectionService* selection, const char* failure, F&& call) {
  // The null test sits inside the try, so a missing service takes the same path to an error as a
  // failing call. Exceptions not derived from std::exception pass through to the caller.
  try {
    if (selection == nullptr) throw InvalidOperationException(kNoSelection);
    // The call runs before guarded returns, which is why the callers' lambdas may capture their
    // arguments by reference.
    call(*selection);
    return Result<void>::ok();
  } catch (const std::exception& e) {
    return Result<void>::err(std::string(failure) + e.what());
  }
}

}  // namespace

// selection may be null; the methods below test for that before use.
UIStateService::UIStateService(SelectionService* selection, NamedRangesService& namedRanges)
    : selection_(selection), namedRanges_(namedRanges) {}

CellAddress UIStateService::getActiveCell() const {
  // Without a service the answer is a default address, which a caller can't tell from a real
  // active cell of the same value.
  return selection_ != nullptr ? selection_->getActiveCell() : CellAddress();
}

Result<void> UIStateService::setActiveCell(const CellAddress& address) {
  try {
    TBL_TRACEF("[D] ", "UIStateService.setActiveCell: ENTER addr=(%d, %d)", address.row.asInt(),
               address.col.asInt());
    TBL_TRACEF("[D] ", "this=%s", "UIStateService");
    TBL_TRACEF("[D] ", "selectionService=%s", selection_ != nullptr ? "SelectionService" : "null");
    // Tested here rather than by a throw, so this error carries no "Failed to set active cell"
    // prefix, unlike those from the catch below.
    if (selection_ == nullptr) {
      TBL_TRACEF("[D] ", "%s", "ERROR: selectionService is NULL!");
      return Result<void>::err(kNoSelection);
    }
    TBL_TRACEF("[D] ", "%s", "selectionService is valid, calling setActiveCell...");
    TBL_TRACEF("[D] ", "%s", "About to call selectionService.setActiveCell...");
    selection_->setActiveCell(address);
    TBL_TRACEF("[D] ", "%s", "selectionService.setActiveCell returned successfully");
    TBL_TRACEF("[D] ", "%s", "Setting lastActiveCell...");
    // Recorded after the service call has returned, so an exception there leaves the previous last
    // active cell in place.
    lastActiveCell_ = address;
    TBL_TRACEF("[D] ", "%s", "lastActiveCell set successfully");
    TBL_TRACEF("[D] ", "%s", "Creating Result.ok()...");
    Result<void> done = Result<void>::ok();
    TBL_TRACEF("[D] ", "%s", "Result.ok() created, returning...");
    return done;
  } catch (const std::exception& e) {
    TBL_TRACEF("[D] ", "EXCEPTION in setActiveCell: %s", e.what());
    // e is caught by reference, so typeid names the thrown class rather than std::exception; the
    // spelling of that name depends on the compiler.
    TBL_TRACEF("[D] ", "Exception info: %s", typeid(e).name());
    return Result<void>::err(std::string("Failed to set active cell: ") + e.what());
  }
}

Result<void> UIStateService::setActiveCellA1(std::string_view text) {
  CellAddress address;
  // Parsing has its own try so that bad text gets its own message and never reaches the selection
  // service. setActiveCell below turns its own failures into errors.
  try {
    address = CellAddress::parse(text);
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Invalid cell address: ") + e.what());
  }
  return setActiveCell(address);
}

CellRange UIStateService::getSelection() const {
  return selection_ != nullptr ? selection_->getSelection() : CellRange();
}

Result<void> UIStateService::setSelection(const CellRange& range) {
  // The range goes to the service as given, and lastActiveCell_ stays as it was; the same holds
  // for the other calls made through guarded.
  return guarded(selection_,
                 "Failed to set selection: ", [&](SelectionService& s) { s.setSelection(range); });
}

Result<void> UIStateService::setSelectionA1(std::string_view text) {
  CellRange range;
  // As in setActiveCellA1, unparsable text returns early and leaves the current selection alone.
  try {
    range = CellRange::parse(text);
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Invalid range: ") + e.what());
  }
  return setSelection(range);
}

Result<void> UIStateService::selectAll() {
  return guarded(selection_, "Failed to select all: ", [](SelectionService& s) { s.selectAll(); });
}

Result<void> UIStateService::selectRow(std::uint64_t row) {
  return guarded(selection_,
                 "Failed to select row: ", [&](SelectionService& s) { s.selectRow(row); });
}

Result<void> UIStateService::selectColumn(std::uint64_t column) {
  return guarded(selection_,
                 "Failed to select column: ", [&](SelectionService& s) { s.selectColumn(column); });
}

bool UIStateService::isCellSelected(const CellAddress& address) const {
  // The null test must stand first: short-circuiting then answers false without touching the
  // service.
  return selection_ != nullptr && selection_->isCellSelected(address);
}

bool UIStateService::isCellSelectedA1(std::string_view text) const {
  // Text that doesn't parse is answered as not selected. The try also covers the query itself, so
  // an exception from the service gives false too.
  try {
    return isCellSelected(CellAddress::parse(text));
  } catch (const std::exception&) {
    return false;
  }
}

Result<void> UIStateService::addNamedRange(std::string_view name, std::string_view rangeText) {
  // The service reports a refusal by returning false, with no reason attached, so the error text
  // names the possible causes together.
  if (namedRanges_.add(name, rangeText)) return Result<void>::ok();
  return Result<void>::err("Failed to add named range: invalid name or range already exists");
}

Result<std::string> UIStateService::getNamedRange(std::string_view name) const {
  std::string range = namedRanges_.get(name);
  // An empty string is taken as the sign of an unknown name, so a name stored with empty range
  // text would also be reported as not found.
  if (range.empty()) return Result<std::string>::err("Named range not found: " + std::string(name));
  return Result<std::string>::ok(std::move(range));
}

Result<void> UIStateService::removeNamedRange(std::string_view name) {
  if (namedRanges_.remove(name)) return Result<void>::ok();
  return Result<void>::err("Named range not found: " + std::string(name));
}

std::map<std::string, std::string> UIStateService::getNamedRanges() const {
  return namedRanges_.getMap();
}

Result<void> UIStateService::setFrozenPanes(std::size_t rows, std::size_t columns) {
  // Both counts are tested before either is stored, so a refused call leaves the old pair intact.
  // A count equal to kMaxFrozen is accepted, and zero for both has the effect of unfreezePanes.
  if (rows > kMaxFrozen || columns > kMaxFrozen)
    return Result<void>::err("Freeze limits exceeded: maximum 1000 rows/columns");
  frozenRows_ = rows;
  frozenColumns_ = columns;
  return Result<void>::ok();
}

Result<void> UIStateService::unfreezePanes() {
  frozenRows_ = 0;
  frozenColumns_ = 0;
  return Result<void>::ok();
}

// Both limits are themselves valid sizes. A NaN makes both comparisons false, and the negation
// turns that into a refusal; a refused size leaves fontSize_ unchanged.
Result<void> UIStateService::setFontSize(float size) {
  // Written so that NaN is refused too.
  if (!(size >= kMinFontSize && size <= kMaxFontSize))
    return Result<void>::err("Font size must be between 6 and 72 points");
  fontSize_ = size;
  return Result<void>::ok();
}

Result<CellAddress> UIStateService::moveActiveCell(std::int32_t direction, std::size_t steps) {
  try {
    if (selection_ == nullptr) throw InvalidOperationException(kNoSelection);
    selection_->moveActiveCell(direction, steps);
    // The new position is read back from the service instead of being worked out from direction
    // and steps, because the service decides where the move ends.
    lastActiveCell_ = selection_->getActiveCell();
    // Dereferencing is fine here because the line above has just given lastActiveCell_ a value.
    return Result<CellAddress>::ok(*lastActiveCell_);
  } catch (const std::exception& e) {
    return Result<CellAddress>::err(std::string("Failed to move active cell: ") + e.what());
  }
}

Result<void> UIStateService::extendSelection(const CellAddress& cell) {
  return guarded(selection_, "Failed to extend selection: ", [&](SelectionService& s) {
    s.extendSelection(cell);
  });
}

Result<void> UIStateService::collapseSelection() {
  return guarded(selection_,
                 "Failed to clear selection: ", [](SelectionService& s) { s.collapseSelection(); });
}

UIStateSnapshot UIStateService::saveState() const {
  UIStateSnapshot state;
  // Goes through the getters, so a snapshot can be taken without a selection service; the cell and
  // range are then defaults.
  state.activeCell = getActiveCell();
  state.selection = getSelection();
  state.frozenRows = frozenRows_;
  state.frozenColumns = frozenColumns_;
  state.displayFlag = displayFlag_;
  state.fontSize = fontSize_;
  state.namedRanges = getNamedRanges();
  // When no cell has been recorded, the snapshot's field keeps its initial value; restoreState
  // reads a default address as nothing recorded.
  if (lastActiveCell_) state.lastActiveCell = *lastActiveCell_;
  return state;
}

Result<void> UIStateService::restoreState(const UIStateSnapshot& state) {
  try {
    // The service is required here, unlike in saveState, and is tested before anything changes.
    if (selection_ == nullptr) throw InvalidOperationException(kNoSelection);
    // The service calls come first, so if one throws, the freeze counts, font size and named
    // ranges are still untouched. The selection follows the active cell so that the saved range
    // stands even if placing the cell alters the selection.
    selection_->setActiveCell(state.activeCell);
    selection_->setSelection(state.selection);
    frozenRows_ = state.frozenRows;
    frozenColumns_ = state.frozenColumns;
    displayFlag_ = state.displayFlag;
    fontSize_ = state.fontSize;
    // Cleared first so that the snapshot's names replace the current ones; without this, names
    // added since the save would remain.
    namedRanges_.clear();
    for (const auto& [name, range] : state.namedRanges) namedRanges_.add(name, range);
    // A default address means the snapshot recorded no last cell, and the current lastActiveCell_
    // is then kept rather than reset.
    if (state.lastActiveCell != CellAddress()) lastActiveCell_ = state.lastActiveCell;
    return Result<void>::ok();
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Failed to import UI state: ") + e.what());
  }
}

}  // namespace tablarium
