/*
 * Merges and unmerges cell ranges, keeping a list of merged ranges beside the regions the bound
 * sheet holds. Value access goes through small helpers that work on the sheet or, without one, on
 * a plain view. With a history, mergeCells and unmergeCells check the request and hand over a
 * command, which calls back into applyMerge and removeRegion; without one they call these two
 * directly. The overlap check sits in mergeCells, before either path, and applyMerge does not
 * repeat it.
 */
#include "spreadsheet/api/services/merge_service.h"

#include <algorithm>

#include "spreadsheet/core/address_walk.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/history/restore_on_throw.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

const char* const kMergeNotReady = "MergeService not ready";

}  // namespace

MergeService::MergeService(HistoryService* history) : history_(history) {}

// Must run before setSheet: it empties the list that setSheet fills from the sheet.
void MergeService::initialize() {
  initialized_ = true;
  regions_.clear();
}

void MergeService::dispose() {
  sheet_ = nullptr;
  view_ = nullptr;
  secondView_ = nullptr;
  regions_.clear();
  initialized_ = false;
}

bool MergeService::isReady() const {
  return initialized_ && (sheet_ != nullptr || view_ != nullptr);
}

// Null is ignored and the old binding stays; dispose is the way to let go of a sheet. The sheet
// also replaces both views, and the list becomes a copy of the sheet's regions as they are at this
// moment.
void MergeService::setSheet(Sheet* sheet) {
  if (sheet == nullptr) return;
  sheet_ = sheet;
  view_ = sheet;
  secondView_ = sheet;
  regions_.clear();
  for (const MergedRegion& region : sheet->getMergedRegions()) regions_.push_back(region.range);
}

// Leaves a bound sheet and the region list as they are. Writes still go to that sheet, while reads
// go to the new view.
void MergeService::setSheetViews(ISheet* view, ICellStorage* secondView) {
  view_ = view;
  secondView_ = secondView;
}

// With neither a view nor a sheet the answer is an empty value, so callers need no check of their
// own.
CellValue MergeService::readValue(const CellAddress& address) const {
  if (view_ != nullptr) return view_->getCellValue(address);
  if (sheet_ != nullptr) return sheet_->getCellValue(address);
  return CellValue();
}

void MergeService::clearValue(const CellAddress& address) {
  if (sheet_ != nullptr) {
    sheet_->clearCell(address);
  } else if (view_ != nullptr) {
    view_->setCellValue(address, CellValue::empty());
  }
}

void MergeService::writeValue(const CellAddress& address, const CellValue& value) {
  if (sheet_ != nullptr) {
    sheet_->setCellValue(address, value);
  } else if (view_ != nullptr) {
    view_->setCellValue(address, value);
  }
}

// The visitor returns true to go on and false to stop. With nothing bound no cell is visited.
void MergeService::forEachFilled(const CellRange& range,
                                 const std::function<bool(const CellAddress&)>& visit) const {
  if (sheet_ != nullptr)
    forEachFilledAddress(*sheet_, range, visit);
  else if (view_ != nullptr)
    forEachFilledAddress(*view_, range, visit);
}

// The pointer leads into the list and is valid only until the list changes; null means that no
// region meets the range.
const CellRange* MergeService::firstIntersecting(const CellRange& range) const {
  const auto it = std::find_if(regions_.begin(), regions_.end(),
                               [&](const CellRange& r) { return r.intersects(range); });
  return it != regions_.end() ? &*it : nullptr;
}

bool MergeService::applyMerge(const CellRange& range) {
  // Read before anything changes, because the sheet takes this value along with the new region.
  const CellValue main = readValue(range.start);
  // A region the sheet refuses must not enter the list either: the two would disagree, and the
  // next hand-over of the sheet would silently drop it.
  if (sheet_ != nullptr && !sheet_->addMergedRegion(range, Cell(main))) return false;
  regions_.push_back(range);
  if (sheet_ != nullptr) {
    // Cleared as two rectangles around the main cell: one write and one notice, not one per cell.
    const CellAddress& s = range.start;
    // For B2:D4 the first rectangle is C2:D2, the rest of the top row, and the second is B3:D4,
    // all rows below. Each is skipped when the range is one column wide or one row high, where it
    // would start beyond the range's end.
    if (range.end.col > s.col)
      (void)sheet_->clearRange(
          CellRange(CellAddress(s.row, s.col.plus(1)), CellAddress(s.row, range.end.col)));
    if (range.end.row > s.row)
      (void)sheet_->clearRange(CellRange(CellAddress(s.row.plus(1), s.col), range.end));
    return true;
  }
  // The addresses are gathered first and cleared afterwards, so the walk does not run over cells
  // that are changing under it.
  std::vector<CellAddress> filled;
  forEachFilled(range, [&](const CellAddress& a) {
    if (a != range.start) filled.push_back(a);
    return true;
  });
  for (const CellAddress& a : filled) clearValue(a);
  return true;
}

void MergeService::removeRegion(const CellRange& range) {
  // The sheet first: when it keeps the region (a throw), so does this list.
  if (sheet_ != nullptr) sheet_->removeMergedRegionAt(range);
  std::erase(regions_, range);
}

// Does not ask about content: only the top-left value is kept, so callers who want to warn about
// lost values use canMerge or validateMerge first.
Result<void> MergeService::mergeCells(const CellRange& range) {
  if (!isReady()) return Result<void>::err(kMergeNotReady);
  if (range.cellCount64() < 2) return Result<void>::err("Invalid range for merging");
  if (firstIntersecting(range) != nullptr) {
    return Result<void>::err("Range overlaps with existing merged cells");
  }
  if (history_ != nullptr) {
    Result<void> done =
        history_->execute(std::make_unique<merge_service::MergeCellsCommand>(*this, range));
    if (!done.isOk()) return Result<void>::failure(done.error());
    return Result<void>::ok();
  }
  if (!applyMerge(range)) {
    return Result<void>::err("Failed to register merged region in Sheet's manager");
  }
  return Result<void>::ok();
}

// Any overlap is enough, and one call removes one whole region, the first in the list. With A1:B2
// and D1:E2 listed in that order, asking for A1:E5 unmerges only A1:B2.
Result<void> MergeService::unmergeCells(const CellRange& range) {
  if (!isReady()) return Result<void>::err(kMergeNotReady);
  const CellRange* found = firstIntersecting(range);
  if (found == nullptr) return Result<void>::err("No merged cells found in the specified range");
  // A copy, because removing the region changes the list that the pointer leads into.
  const CellRange region = *found;
  if (history_ != nullptr) {
    Result<void> done =
        history_->execute(std::make_unique<merge_service::UnmergeCellsCommand>(*this, region));
    if (!done.isOk()) return Result<void>::failure(done.error());
    return Result<void>::ok();
  }
  removeRegion(region);
  return Result<void>::ok();
}

bool MergeService::isMerged(const CellAddress& address) const {
  return std::any_of(regions_.begin(), regions_.end(),
                     [&](const CellRange& r) { return r.contains(address); });
}

Result<CellRange> MergeService::getMergedRegion(const CellAddress& address) const {
  for (const CellRange& r : regions_) {
    if (r.contains(address)) return Result<CellRange>::ok(r);
  }
  return Result<CellRange>::err("Cell is not part of a merged region");
}

// Does not go through the history, so no command is recorded. The list is emptied only after the
// sheet has dropped every region, and cell values are not touched.
void MergeService::unmergeAll() {
  if (sheet_ != nullptr) {
    for (const CellRange& r : regions_) sheet_->removeMergedRegionAt(r);
  }
  regions_.clear();
}

// An address outside all regions gives its own one-cell range and false, so the caller can use the
// range either way.
std::pair<CellRange, bool> MergeService::findMergedRange(const CellAddress& address) const {
  for (const CellRange& r : regions_) {
    if (r.contains(address)) return {r, true};
  }
  return {CellRange(address, address), false};
}

// Stops counting at two, since callers only ask whether there are fewer than two; a large filled
// range is not walked to its end. Visited cells are still read, as one may hold an empty value.
int MergeService::nonEmptyValues(const CellRange& range) const {
  int found = 0;
  forEachFilled(range, [&](const CellAddress& a) {
    if (!readValue(a).isEmpty()) ++found;
    return found < 2;
  });
  return found;
}

bool MergeService::canMerge(const CellRange& range) const {
  if (range.cellCount64() < 2 || firstIntersecting(range) != nullptr) return false;
  return nonEmptyValues(range) < 2;
}

// A region that only partly meets the range is returned whole, with the value of its top-left cell
// even when that cell lies outside the range.
std::vector<MergedAreaInfo> MergeService::getMergedRegionsInRange(const CellRange& range) const {
  std::vector<MergedAreaInfo> out;
  for (const CellRange& r : regions_) {
    if (!r.intersects(range)) continue;
    MergedAreaInfo info;
    info.range = r;
    info.value = readValue(r.start);
    out.push_back(std::move(info));
  }
  return out;
}

// Runs the tests of canMerge in the same order but names the first one that fails; an empty string
// means the range passes.
std::string MergeService::validateMerge(const CellRange& range) const {
  if (range.cellCount64() < 2) return "Range must contain at least 2 cells";
  if (const CellRange* r = firstIntersecting(range)) {
    return "Range overlaps with existing merged region " + r->toString();
  }
  if (nonEmptyValues(range) >= 2) {
    return "Merging would cause data loss in non-empty cells";
  }
  return {};
}

namespace merge_service {

MergeCellsCommand::MergeCellsCommand(MergeService& service, const CellRange& range)
    : service_(service), range_(range) {}

// What an earlier run remembered is dropped first, so undo goes back to the cells as they are now.
// With a sheet that is a snapshot; with only a view it is the filled cells' values, which suffice
// because applyMerge clears no others.
bool MergeCellsCommand::execute() {
  before_.reset();
  values_.clear();
  if (Sheet* sheet = service_.sheet()) {
    before_ = sheet->snapshotRange(range_);
  } else {
    service_.forEachFilled(range_, [&](const CellAddress& a) {
      values_.emplace_back(a, service_.readValue(a));
      return true;
    });
  }
  if (!before_) {
    if (!service_.applyMerge(range_)) return false;
    markExecuted();
    return true;
  }
  // A merge that fails part way (memory running out while the other cells are cleared) puts the
  // cells back and drops the region: it changed nothing. No region met the range before.
  bool merged = false;
  try {
    merged = restoredOnThrow(
        *service_.sheet(), *before_, [this] { markExecuted(); },
        [&] { return service_.applyMerge(range_); });
  } catch (const PartlyWritten&) {
    // Passed on with the region left in place; any other exception drops the region first.
    throw;
  } catch (...) {
    service_.removeRegion(range_);
    throw;
  }
  // The sheet refused the region before any cell was cleared, so the command is not marked as
  // executed.
  if (!merged) return false;
  markExecuted();
  return true;
}

bool MergeCellsCommand::undo() {
  // The region goes as part of putting the cells back: when either fails, the cells go back as
  // well, the region stays, and nothing changed.
  if (before_) {
    service_.sheet()->restoreSnapshot(*before_, [this] { service_.removeRegion(range_); });
    return true;
  } else {
    std::vector<std::pair<CellAddress, CellValue>> found;
    // The present values are read before the first write, so that a failed write can be taken
    // back.
    found.reserve(values_.size());
    for (const auto& entry : values_)
      found.emplace_back(entry.first, service_.readValue(entry.first));
    // Counts finished writes only. If the third of three writes throws, the count is 2 and the
    // first two cells get their present values back.
    std::size_t written = 0;
    try {
      for (; written < values_.size(); ++written)
        service_.writeValue(values_[written].first, values_[written].second);
    } catch (...) {
      try {
        for (std::size_t i = 0; i < written; ++i)
          service_.writeValue(found[i].first, found[i].second);
      } catch (...) {
        // Replaces the first exception, since the cells are now a mixture of old and present
        // values; when the way back succeeds, the first exception goes on instead.
        throw PartlyRestored();
      }
      throw;
    }
  }
  service_.removeRegion(range_);
  return true;
}

std::string MergeCellsCommand::getDescription() const {
  return "Merge cells " + range_.toString();
}

UnmergeCellsCommand::UnmergeCellsCommand(MergeService& service, const CellRange& range)
    : service_(service), range_(range) {}

bool UnmergeCellsCommand::execute() {
  // Read while the region still exists, so undo can tell whether the top-left cell has changed
  // since.
  mainValue_ = service_.readValue(range_.start);
  service_.removeRegion(range_);
  markExecuted();
  return true;
}

bool UnmergeCellsCommand::undo() {
  // When the sheet refuses the region, undo reports false and writes no value.
  if (!service_.applyMerge(range_)) return false;
  // Unmerging left the cell alone, so it normally still shows this value; rewriting an equal
  // value would only replace a formula's stored result.
  if (service_.readValue(range_.start) != mainValue_) {
    service_.writeValue(range_.start, mainValue_);
  }
  return true;
}

std::string UnmergeCellsCommand::getDescription() const {
  return "Unmerge cells " + range_.toString();
}

}  // namespace merge_service
}  // namespace tablarium
