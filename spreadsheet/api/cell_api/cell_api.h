#pragma once
// The cell API over a workbook's active sheet: cell states with a bounded cache, single-cell
// edits, cursor navigation, merges and type conversions.
//
// The active sheet is looked up afresh for every operation (the workbook's may change between
// calls); an operation that finds none does
// nothing and gives its fixed answer. Every operation holds one lock for its whole run, so pool
// tasks (virtual-table prefetch, parallel range reads) may call in beside the owner's thread;
// the sheet itself is reached only under that lock.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "spreadsheet/core/i_cell_api.h"

namespace tablarium {
class Sheet;
}

namespace tablarium::api::cell_api {

class CellAPI : public ICellAPI {
 public:
  // The workbook's active sheet, or null when it has none.
  using ActiveSheetLookup = std::function<Sheet*()>;

  static constexpr std::uint64_t kStateCacheLimit = 10000;
  // Skipped candidates one navigate call tries before giving up.
  static constexpr int kMaxNavigationAttempts = 1000;

  // Serves the workbook's active sheet (Spreadsheet::getActiveSheet, asked on every operation).
  explicit CellAPI(Spreadsheet& spreadsheet);
  // Serves whatever sheet the lookup answers; getSpreadsheet gives `spreadsheet`.
  explicit CellAPI(ActiveSheetLookup activeSheet, Spreadsheet* spreadsheet = nullptr);

  CellState getCellState(const CellAddress& address) override;
  std::vector<CellState> getCellStates(const CellRange& range) override;
  std::vector<CellState> getNonEmptyCellStates(const CellRange& range,
                                               std::uint64_t& count) override;

  CellEditState beginEdit(const CellAddress& address, std::int32_t mode) override;
  bool updateEdit(CellEditState& edit, const std::string& text,
                  std::uint64_t cursorPosition) override;
  bool commitEdit(CellEditState& edit) override;
  void cancelEdit(CellEditState& edit) override;
  bool canEditCell(const CellAddress& address) override;
  std::optional<CellEditState> getActiveEdit() const override;

  NavigationResult navigate(const CellAddress& start, int direction,
                            const NavigationOptions& options) override;
  NavigationResult navigateToNextBlock(const CellAddress& start, int direction) override;
  NavigationResult navigateToDataEdge(const CellAddress& start, int direction) override;
  NavigationResult goToCell(const CellAddress& address) override;
  NavigationResult findText(const std::string& text, const CellAddress& start,
                            bool forward) override;

  bool canMergeRange(const CellRange& range) override;
  MergeOutcome mergeRange(const CellRange& range) override;
  bool unmergeCell(const CellAddress& address) override;
  CellRange getMergedRangeAt(const CellAddress& address) override;
  bool isMergedCell(const CellAddress& address) override;
  CellAddress getMergeOriginOf(const CellAddress& address) override;

  bool convertCellType(const CellAddress& address, CellType type) override;
  bool convertRangeType(const CellRange& range, CellType type) override;
  bool setColumnType(std::uint64_t column, CellType type) override;
  CellType getCellType(const CellAddress& address) override;
  CellType detectCellType(const CellAddress& address) override;
  ColumnTypeAnalysis analyzeColumnTypes(std::uint64_t column) override;
  CellRange getDataExtent() override;

  Spreadsheet* getSpreadsheet() const override { return spreadsheet_; }
  bool setCellValue(const CellAddress& address, const CellValue& value) override;
  bool setCellFormula(const CellAddress& address, const std::string& formula) override;
  Cell getCell(const CellAddress& address) override;

  // The text a state shows for a value of the given type.
  static std::string formatDisplayText(const CellValue& value, CellType type);
  std::size_t cachedStateCount() const;

 private:
  Sheet* sheet() const { return activeSheet_ ? activeSheet_() : nullptr; }
  void cacheState(const CellState& state);
  void clearStateCache();
  NavigationResult navigateOn(Sheet& sheet, const CellAddress& start, int direction,
                              const NavigationOptions& options);

  mutable std::recursive_mutex mutex_;
  ActiveSheetLookup activeSheet_;
  Spreadsheet* spreadsheet_;
  CellEditState activeEdit_;
  bool editing_ = false;
  std::unordered_map<CellAddress, CellState> stateCache_;
};

// Type detection's fixed patterns: d{1,2} [/-] d{1,2} [/-] d{2,4}, and
// d{1,2}:dd(:dd)? with an optional AM or PM (any case) after optional white space.
bool looksLikeDate(std::string_view text);
bool looksLikeTime(std::string_view text);

}  // namespace tablarium::api::cell_api
