#pragma once
// Merged cells as the services see them: validates and carries out merges and unmerges of the
// current sheet, runs them as commands through the history when it has one, and answers which
// cells are merged. Its list of merged ranges follows the sheet's own registry: it is rebuilt
// from the sheet on every hand-over, and every merge, unmerge, undo and redo changes both, so a
// later hand-over finds what the service had.
//
// Holds the sheet, its views and the history it is given, owns none of them; they must outlive
// it. One caller at a time. Every failure is an InvalidOperation error and leaves the service's
// state as it was.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/core/shared_records.h"
#include "spreadsheet/history/command.h"
#include "spreadsheet/history/service.h"
#include "spreadsheet/storage/cell_snapshot.h"

namespace tablarium {

class HistoryService;
class Sheet;

class IMergeService : public IService {
 public:
  virtual Result<void> mergeCells(const CellRange& range) = 0;
  virtual Result<void> unmergeCells(const CellRange& range) = 0;
  virtual bool isMerged(const CellAddress& address) const = 0;
  virtual Result<CellRange> getMergedRegion(const CellAddress& address) const = 0;
  virtual std::vector<CellRange> getMergedRegions() const = 0;
  virtual void unmergeAll() = 0;
};

class MergeService : public IMergeService {
 public:
  // The history may be null: merges are then carried out directly.
  explicit MergeService(HistoryService* history);

  void initialize() override;
  void dispose() override;
  // Initialised and a sheet or a sheet view set.
  bool isReady() const override;
  // Null changes nothing. Otherwise the sheet becomes the view too and the list is rebuilt from
  // the sheet's registry, in its order.
  void setSheet(Sheet* sheet);
  // Views without a sheet: merges then change only the list (there is no registry to keep).
  void setSheetViews(ISheet* view, ICellStorage* secondView);

  // "MergeService not ready", "Invalid range for merging", "Range overlaps with existing merged
  // cells", "Failed to register merged region in Sheet's manager", or the history's error.
  Result<void> mergeCells(const CellRange& range) override;
  // Unmerges the first listed region meeting the range: "MergeService not ready", "No merged
  // cells found in the specified range", or the history's error. Cells are not touched.
  Result<void> unmergeCells(const CellRange& range) override;
  bool isMerged(const CellAddress& address) const override;
  // "Cell is not part of a merged region".
  Result<CellRange> getMergedRegion(const CellAddress& address) const override;
  std::vector<CellRange> getMergedRegions() const override { return regions_; }
  // Every listed region leaves the list and the sheet's registry; cells are not touched.
  void unmergeAll() override;
  // The region holding the address and true, else the address's one-cell range and false.
  std::pair<CellRange, bool> findMergedRange(const CellAddress& address) const;
  // At least 2 cells, no listed region meets it, fewer than two non-empty values.
  bool canMerge(const CellRange& range) const;
  std::vector<MergedAreaInfo> getMergedRegionsInRange(const CellRange& range) const;
  // Empty when the range could be merged, else the first failing check's message.
  std::string validateMerge(const CellRange& range) const;

  // --- for the service's own commands ---
  // Registers the region with the sheet (its top-left value as the main cell), lists it and
  // clears the other cells. False, with nothing changed, when the sheet refuses the region.
  bool applyMerge(const CellRange& range);
  // Drops the region from the list and the sheet's registry; cells stay.
  void removeRegion(const CellRange& range);
  CellValue readValue(const CellAddress& address) const;
  void writeValue(const CellAddress& address, const CellValue& value);
  Sheet* sheet() const noexcept { return sheet_; }
  // The addresses of the range that may hold a value (forEachFilledAddress over the sheet, or
  // the view without one): a merge over whole columns costs what they hold, not what they span.
  void forEachFilled(const CellRange& range,
                     const std::function<bool(const CellAddress&)>& visit) const;

 private:
  void clearValue(const CellAddress& address);
  // Counts non-empty values of the range, stopping at the second.
  int nonEmptyValues(const CellRange& range) const;
  const CellRange* firstIntersecting(const CellRange& range) const;

  Sheet* sheet_ = nullptr;
  ISheet* view_ = nullptr;
  ICellStorage* secondView_ = nullptr;  // kept for callers that hand it over; never read
  HistoryService* history_;
  std::vector<CellRange> regions_;
  bool initialized_ = false;
};

namespace merge_service {

// Merges a range through the service. Undo drops the region and puts back what the range held.
class MergeCellsCommand : public BaseCommand {
 public:
  MergeCellsCommand(MergeService& service, const CellRange& range);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Merge cells A1:B2"

 private:
  MergeService& service_;
  CellRange range_;
  // What the range held when the merge ran: the sheet's records, or, with views only, values.
  std::optional<CellSnapshot> before_;
  std::vector<std::pair<CellAddress, CellValue>> values_;
};

// Unmerges one region. Undo merges it again and puts the main value back.
class UnmergeCellsCommand : public BaseCommand {
 public:
  UnmergeCellsCommand(MergeService& service, const CellRange& range);
  bool execute() override;
  bool undo() override;
  std::string getDescription() const override;  // "Unmerge cells A1:B2"

 private:
  MergeService& service_;
  CellRange range_;
  CellValue mainValue_;
};

}  // namespace merge_service
}  // namespace tablarium
