/*
 * Checks a planned sheet operation against the merged regions and packs the answer into a
 * MergeConflictInfo. Each analysis walks the region list, records the regions the operation
 * touches, and sets the conflict flag and kind. If there is a conflict it passes the result to
 * applyPolicy, which decides whether to proceed and what to offer; some analyses then adjust that
 * for their operation. The caller hands a chosen option and the ranges to MergeConflictResolver,
 * which changes the list for an unmerge and otherwise leaves it alone.
 */
#include "spreadsheet/storage/merge_conflict_analyzer.h"

#include <limits>
#include <stdexcept>

namespace tablarium {

namespace {

using Action = MergeConflictResolution::Action;

const MergeConflictResolution kCancelOption{"cancel", "Cancel operation", true, Action::Cancel};
const MergeConflictResolution kUnmergeOption{"unmerge", "Unmerge and proceed", false,
                                             Action::Unmerge};
const MergeConflictResolution kAutoUnmergeOption{"unmerge", "Unmerge affected regions", true,
                                                 Action::Unmerge};
const MergeConflictResolution kSplitOption{"split", "Split merged region", false, Action::Split};
// Added by analyzeInsert under Manual. The resolver accepts it without touching the list, because
// the insertion itself widens the region in MergedRegions::insertLines.
const MergeConflictResolution kExtendOption{"extend", "Extend merged regions", true,
                                            Action::Extend};

// First and last row (or column) of a region, widened so the arithmetic below cannot wrap.
struct Span {
  std::uint64_t first;
  std::uint64_t last;
};

Span spanOf(const CellRange& r, bool columns) {
  return columns ? Span{r.start.col.value(), r.end.col.value()}
                 : Span{r.start.row.value(), r.end.row.value()};
}

}  // namespace

MergeConflictAnalyzer::MergeConflictAnalyzer(const std::vector<MergedRegion>& regions,
                                             std::uint32_t policy)
    : regions_(regions), policy_(policy) {
  if (policy > Confirm) {
    throw std::invalid_argument("Unknown merge conflict policy: " + std::to_string(policy));
  }
}

// Expects conflictKind to be final, since Confirm reads it to pick options. The analyses call this
// after finding a conflict; without one the info keeps its defaults: may proceed, no message, no
// options.
void MergeConflictAnalyzer::applyPolicy(MergeConflictInfo& info) const {
  switch (policy_) {
    case Refuse:
      info.canProceed = false;
      info.message = "Operation conflicts with merged cells.";
      info.options.push_back(kCancelOption);
      info.options.push_back(kUnmergeOption);
      break;
    case AutoUnmerge:
      info.canProceed = true;
      info.message = "Conflicting merges will be automatically unmerged.";
      info.options.push_back(kAutoUnmergeOption);
      break;
    case Manual:
      // canProceed is still true when the analyses arrive here, so Manual changes nothing for
      // them; analyzeInsert adds its own message and option afterwards.
      if (!info.canProceed) info.message = "Operation requires manual resolution.";
      break;
    case Confirm: {
      info.canProceed = false;
      info.message = "User confirmation required.";
      // Works on a copy because the constant is shared. With the flag cleared, none of the options
      // offered here is marked as the default.
      MergeConflictResolution cancel = kCancelOption;
      cancel.isDefault = false;
      info.options.push_back(std::move(cancel));
      info.options.push_back(kUnmergeOption);
      if (info.conflictKind == MergeConflictInfo::Straddles) info.options.push_back(kSplitOption);
      break;
    }
    default:
      // The constructor refuses any other value; never guess one.
      throw std::logic_error("Unknown merge conflict policy: " + std::to_string(policy_));
  }
}

MergeConflictInfo MergeConflictAnalyzer::analyzeColumnOperation(std::uint64_t column) const {
  MergeConflictInfo info;
  for (const MergedRegion& region : regions_) {
    const Span s = spanOf(region.range, true);
    if (column < s.first || column > s.last) continue;
    info.regions.push_back(region.range);
    // A region one column wide is listed but does not conflict. For column 3, a region over
    // columns 2 to 4 conflicts and one over column 3 alone does not.
    if (s.first < column || s.last > column) {
      info.hasConflict = true;
      info.conflictKind = MergeConflictInfo::Partial;
    }
  }
  if (info.hasConflict) applyPolicy(info);
  return info;
}

MergeConflictInfo MergeConflictAnalyzer::analyzeSort(const CellRange& range) const {
  MergeConflictInfo info;
  for (const MergedRegion& region : regions_) {
    const CellRange& r = region.range;
    if (!r.intersects(range)) continue;
    info.regions.push_back(r);
    // A band of one row and two or more columns on the first row is a header, not a conflict.
    const bool headerBand =
        r.rowCount() == 1 && r.columnCount() >= 2 && r.start.row == range.start.row;
    if (headerBand) continue;
    info.hasConflict = true;
    info.conflictKind = range.contains(r.start) && range.contains(r.end)
                            ? MergeConflictInfo::Inside
                            : MergeConflictInfo::Straddles;
  }
  if (!info.hasConflict) return info;
  applyPolicy(info);
  if (policy_ == Refuse) {
    info.canProceed = false;
    info.message = "Cannot sort range with merged cells. Please unmerge cells first.";
  }
  return info;
}

MergeConflictInfo MergeConflictAnalyzer::analyzeInsert(bool columns, std::uint64_t at) const {
  MergeConflictInfo info;
  for (const MergedRegion& region : regions_) {
    const Span s = spanOf(region.range, columns);
    // Inserting at a region's first line moves it whole, so that is no conflict. For a region over
    // rows 3 to 6, inserting at 4, 5 or 6 conflicts; inserting at 3 or 7 does not.
    if (!(s.first < at && s.last >= at)) continue;
    info.regions.push_back(region.range);
    info.hasConflict = true;
    info.conflictKind = MergeConflictInfo::Straddles;
  }
  if (!info.hasConflict) return info;
  applyPolicy(info);
  if (policy_ == Manual) {
    info.canProceed = true;
    info.message = columns ? "Merged regions will be extended to include new columns."
                           : "Merged regions will be extended to include new rows.";
    info.options.push_back(kExtendOption);
  }
  return info;
}

MergeConflictInfo MergeConflictAnalyzer::analyzeInsertRows(std::uint64_t at) const {
  return analyzeInsert(false, at);
}

MergeConflictInfo MergeConflictAnalyzer::analyzeInsertColumns(std::uint64_t at) const {
  return analyzeInsert(true, at);
}

MergeConflictInfo MergeConflictAnalyzer::analyzeDelete(bool columns, std::uint64_t first,
                                                       std::uint64_t count) const {
  MergeConflictInfo info;
  // Also keeps the sum below from wrapping when first and count are both 0.
  if (count == 0) return info;
  // The last deleted line, held at the largest value when first + count would wrap. Deleting 3
  // lines from 5 gives 7.
  const std::uint64_t last = count > std::numeric_limits<std::uint64_t>::max() - first
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : first + count - 1;
  for (const MergedRegion& region : regions_) {
    const Span s = spanOf(region.range, columns);
    if (s.last < first || s.first > last) continue;
    info.regions.push_back(region.range);
    // With rows 5 to 7 deleted, regions over 6 to 9 and over 4 to 9 both lose some of their lines
    // and conflict; one over 5 to 6 goes whole.
    if (s.first < first || s.last > last) {
      info.hasConflict = true;
      info.conflictKind = MergeConflictInfo::Partial;
    } else if (!info.hasConflict) {
      // A region deleted whole is no conflict; it must not hide one found earlier.
      info.conflictKind = MergeConflictInfo::Inside;
    }
  }
  // Regions deleted whole are still reported here, in the list and as kind Inside, with canProceed
  // left true.
  if (!info.hasConflict) return info;
  applyPolicy(info);
  if (policy_ == AutoUnmerge) {
    info.canProceed = true;
    info.message = "Affected merged regions will be unmerged.";
    info.options.push_back(kAutoUnmergeOption);
  }
  return info;
}

MergeConflictInfo MergeConflictAnalyzer::analyzeDeleteRows(std::uint64_t first,
                                                           std::uint64_t count) const {
  return analyzeDelete(false, first, count);
}

MergeConflictInfo MergeConflictAnalyzer::analyzeDeleteColumns(std::uint64_t first,
                                                              std::uint64_t count) const {
  return analyzeDelete(true, first, count);
}

bool MergeConflictResolver::resolve(const MergeConflictResolution& option,
                                    const std::vector<CellRange>& ranges) {
  switch (option.action) {
    case Action::Unmerge:
      // removeAt matches a range exactly, so one that is no longer in the list is passed over and
      // the loop goes on.
      for (const CellRange& r : ranges) regions_.removeAt(r);
      return true;
    case Action::Extend:
      return true;
    case Action::Cancel:
    case Action::Reserved:
    case Action::Split:
      return false;
  }
  throw std::invalid_argument("Unknown merge conflict action: " +
                              std::to_string(static_cast<std::int32_t>(option.action)));
}

}  // namespace tablarium
