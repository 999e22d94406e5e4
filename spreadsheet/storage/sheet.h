#pragma once
// One worksheet: a named grid whose cells live in a sparse store, with the per-sheet services it
// owns (navigation, formula evaluation, validation, column types, conditional formatting, column
// indexes) and the notifications each cell write sends them.
//
// Addresses given to the sheet are logical. A logical column L below kColumnOrderSize is stored
// at physical column columnOrder[L]; columns at or beyond that are stored unchanged; rows are
// never translated. Formula cells are evaluated on every read; nothing caches their values.
//
// The sheet takes no locks: callers serialise access (the exported interface holds its data lock
// around engine calls). Reads are const and only read the store.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/isheet.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/data_types/column_type_manager.h"
#include "spreadsheet/formula/stored_cell_walk.h"
#include "spreadsheet/services/indexing/i_index_manager.h"
#include "spreadsheet/storage/merged_regions.h"
#include "spreadsheet/storage/sheet_standins.h"
#include "spreadsheet/storage/sheet_stubs.h"
#include "spreadsheet/storage/sparse_storage.h"

namespace tablarium {

class FormulaEvaluator;
class NavigationEngine;
class SheetDataSourceAdapter;
class SheetMacroManager;

// A caller's delegate kept by the sheet; the sheet never calls it.
struct SheetCallback {
  void* context = nullptr;
  void (*function)(void* context) = nullptr;
};

// Figures of getMemoryStats.
struct SheetMemoryStats {
  std::uint64_t storedCells = 0;
  std::uint64_t estimatedBytes = 0;  // storedCells * 32
  std::uint64_t styleCount = 0;
  std::uint64_t formulaCount = 0;
};

class Sheet : public ICellStorage, public IStoredCellWalk {
 public:
  static constexpr std::uint64_t kMaxRows = 1'048'576;
  static constexpr std::uint64_t kMaxColumns = 16'384;
  static constexpr std::size_t kColumnOrderSize = 16'384;
  // getAllCells refuses sheets holding more.
  static constexpr std::uint64_t kMaxAllCells = 10'000'000;

  // Builds the conditional-formatting manager the sheet owns.
  using ConditionalFormattingFactory = std::function<std::unique_ptr<SheetConditionalFormatting>(const Sheet&)>;

  explicit Sheet(std::string name);
  // As above, with the conditional-formatting manager built by `makeConditionalFormatting`.
  Sheet(std::string name, const ConditionalFormattingFactory& makeConditionalFormatting);
  ~Sheet() override;
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;

  // --- owned objects and identity ---
  NavigationEngine& getNavigationEngine() const noexcept { return *navigation_; }
  NavigationEngine& navigationEngine() const noexcept { return *navigation_; }
  FormulaEvaluator& getFormulaEvaluator() const noexcept { return *evaluator_; }
  SheetValidationEngine& getValidationEngine() const noexcept { return *validator_; }
  SheetValidationEngine& validationEngine() const noexcept { return *validator_; }
  SheetConditionalFormatting& getConditionalFormatting() const noexcept { return *cfManager_; }
  // The sheet's ICellStorage view; both names give the same object.
  SheetDataSourceAdapter& getDataSource() const noexcept { return *dataSource_; }
  SheetDataSourceAdapter& getCellStorage() const noexcept { return *dataSource_; }
  ColumnTypeManager& getColumnTypeManager() noexcept { return columnTypeManager_; }
  const ColumnTypeManager& getColumnTypeManager() const noexcept { return columnTypeManager_; }

  SheetMacroManager* getMacroManager() const noexcept { return macroManager_; }
  void setMacroManager(SheetMacroManager* manager) noexcept { macroManager_ = manager; }
  const SheetCallback& getCallback() const noexcept { return userCallback_; }
  void setCallback(const SheetCallback& callback) noexcept { userCallback_ = callback; }
  bool hasCallback() const noexcept { return userCallback_.context != nullptr; }
  // With a macro manager and a callback set, only writes "Executing macro for sheet: <name>".
  void runMacro() const;

  const std::string& name() const noexcept { return sheetName_; }
  void assignName(std::string_view name) { sheetName_.assign(name); }
  std::int64_t id() const noexcept { return sheetId_; }

  // --- ISheet ---
  CellValue getCellValue(const CellAddress& address) const override;
  Cell getCell(const CellAddress& address) const override;
  CellRange getUsedRange() const override;
  bool hasValue(const CellAddress& address) const override;
  Result<void> setCellValue(const CellAddress& address, const CellValue& value) override;
  Result<void> setCell(const CellAddress& address, const Cell& cell) override;
  Result<void> clearCell(const CellAddress& address) override;
  // Always ok.
  Result<void> clearRange(const CellRange& range) override;
  std::string getName() const override { return sheetName_; }
  Result<void> setName(std::string_view name) override;
  std::int64_t getId() const override { return sheetId_; }
  // Row and column not negative; no upper bound.
  bool isValidAddress(const CellAddress& address) const override;
  std::uint64_t getMaxRows() const override { return kMaxRows; }
  std::uint64_t getMaxColumns() const override { return kMaxColumns; }
  bool isMerged(const CellAddress& address) const override;
  CellRange getMergedRange(const CellAddress& address) const override;
  CellAddress getMergeOrigin(const CellAddress& address) const override;

  // --- ICellStorage ---
  // Every stored non-empty cell under its logical address. Throws "Sheet has too many cells"
  // beyond kMaxAllCells.
  std::unordered_map<CellAddress, Cell> getAllCells() const override;
  Cell getCellAt(const CellAddress& address) const override { return getCell(address); }
  // setCell without the index notification.
  void putCell(const CellAddress& address, const Cell& cell) override;
  // (last stored row, last stored column), physical.
  std::pair<std::uint64_t, std::uint64_t> getStorageExtent() const override;

  // --- IStoredCellWalk: the stored cells of a logical range, for formula ranges ---
  void forEachStoredCellInRange(const CellRange& range, const StoredCellVisitor& visit) const override;

  // --- further reads ---
  Cell getCellWithCache(const CellAddress& address) const { return getCell(address); }
  Cell fetchCell(const CellAddress& address) const { return getCell(address); }
  // No stored record, or a record without value and formula.
  bool isCellEmpty(const CellAddress& address) const { return !hasValue(address); }
  // The default style when nothing is stored.
  CellStyle getCellStyle(const CellAddress& address) const;
  // Empty without a stored formula.
  std::string getCellFormula(const CellAddress& address) const;
  bool hasCellFormula(const CellAddress& address) const;
  // A1 to (last stored row, last stored column).
  CellRange getDataBounds() const;
  std::uint64_t getStoredCellCount() const noexcept { return storage_->getCellCount(); }
  // The nearest stored address beyond `address` on its own column (0 up, 1 down) or row (2 left,
  // 3 right), else `address`. The address is a physical one.
  CellAddress findNearestStoredAddress(const CellAddress& address, int direction) const;
  SheetMemoryStats getMemoryStats() const;

  // --- further writes ---
  void putCellCopy(const CellAddress& address, Cell cell) { putCell(address, cell); }
  // Removes the stored record; tells the conditional formatting when a value was shown.
  void removeCell(const CellAddress& address);
  // Removes the non-empty stored records of the range; one range notification when any was.
  void removeRangeCells(const CellRange& range);
  // Drops every cell and every index. Layout, types, merges and the column order stay.
  void clearAll();
  // Only the style changes; value, formula and metadata stay. An empty cell keeps the style too.
  void setCellStyle(const CellAddress& address, const CellStyle& style);
  // Stores the formula text beside the cell's stored value; the shown value is evaluated.
  void setCellFormula(const CellAddress& address, std::string_view formula);
  void compactStorage();

  // --- column order ---
  // An empty list restores the identity. Otherwise the first min(size, kColumnOrderSize) entries
  // replace the identity's (unchecked); the order counts as modified when one differs.
  void setColumnOrder(const std::vector<std::uint64_t>& order);
  bool isColumnOrderModified() const noexcept { return columnOrderModified_; }

  // --- header row ---
  void setHeaderRow(bool hasHeader, std::uint64_t row) noexcept {
    hasHeaderRow_ = hasHeader;
    headerRowIndex_ = row;
  }
  bool hasHeaderRow() const noexcept { return hasHeaderRow_; }
  std::uint64_t getHeaderRowIndex() const noexcept { return headerRowIndex_; }
  std::uint64_t getFirstDataRow() const noexcept { return hasHeaderRow_ ? headerRowIndex_ + 1 : 0; }
  bool isHeaderRow(std::uint64_t row) const noexcept { return hasHeaderRow_ && row == headerRowIndex_; }

  // --- column indexes ---
  // The stored values of a physical column from the first data row to the last stored row (Empty
  // where nothing is stored); empty right of the last stored column. Formulas are not evaluated.
  std::vector<CellValue> getColumnDataForIndex(std::uint64_t physicalColumn) const;
  // Replaces the manager, hands an adapter the column-data delegate and, with auto-indexing on,
  // asks for an index of every typed column.
  void setIndexManager(std::shared_ptr<IIndexManager> manager);
  const std::shared_ptr<IIndexManager>& getIndexManager() const noexcept { return indexManager_; }
  bool hasIndexManager() const noexcept { return indexManager_ != nullptr; }
  // Switching on with a manager set builds the missing indexes of the typed columns.
  void setAutoIndexing(bool on);
  bool isAutoIndexing() const noexcept { return autoIndexing_; }

  // --- column types ---
  // Declares the type of a physical column (untranslated) and drops the column's conditional-
  // formatting rules.
  void setColumnTypeSpec(std::uint64_t column, const ColumnTypeSpec& spec);

  // --- helper objects, a new one per call ---
  SelectionStub getSelection() const { return SelectionStub(); }
  DataOpsStub getDataOps() { return DataOpsStub(this); }
  RangesStub getRanges() { return RangesStub(this); }
  NamedRangesStub getNamedRanges() const { return NamedRangesStub(); }
  DataOperationsStub getDataOperations() const { return DataOperationsStub(); }
  ConditionalFormattingWrapper getConditionalFormattingWrapper() {
    return ConditionalFormattingWrapper(this, cfManager_.get());
  }

 private:
  friend class DataOpsStub;

  std::int32_t physicalColumn(std::int32_t logical) const;
  CellAddress toPhysical(const CellAddress& logical) const {
    return CellAddress(logical.row, ColumnIndex(physicalColumn(logical.col.asInt())));
  }
  // The logical column showing a physical one: the first map entry naming it, else itself.
  using PhysicalToLogical = std::unordered_map<std::int32_t, std::int32_t>;
  PhysicalToLogical logicalColumns() const;
  std::int32_t logicalColumn(const PhysicalToLogical& inverse, std::int32_t physical) const;

  Cell rebuildCell(const OptimizedCell& record) const;
  std::optional<OptimizedCell> storedRecord(const CellAddress& logical) const {
    return storage_->tryGetCell(toPhysical(logical));
  }
  CellValue evaluateFormula(const CellAddress& address, std::string_view formula) const;
  // Calls visit(logical, physical) for every stored record inside the logical range, column by
  // column, rows ascending, until it returns false (then false). The store must not change during
  // the walk.
  bool forEachStoredIn(const CellRange& range,
                       const std::function<bool(const CellAddress&, const CellAddress&)>& visit) const;
  // Stores a copy of a record (value, style, metadata, formula) at a logical address with the
  // notifications of setCell, or clears the address as clearCell does when there is none.
  void copyRecordTo(const CellAddress& target, const std::optional<OptimizedCell>& record);

  // Index upkeep after a change to a physical column.
  void notifyIndexOfChange(std::uint64_t physicalColumn);
  void noteColumnChanged(std::uint64_t physicalColumn);
  void requestAllIndexes();
  void handDataProvider();

  std::string sheetName_;
  std::int64_t sheetId_;
  std::unique_ptr<SparseStorage> storage_;
  CellPoolManager* cellPool_;
  std::unique_ptr<SheetDataSourceAdapter> dataSource_;
  MergedRegions mergedRegions_;
  std::unique_ptr<NavigationEngine> navigation_;
  std::unique_ptr<FormulaEvaluator> evaluator_;
  std::unique_ptr<SheetValidationEngine> validator_;
  std::shared_ptr<IIndexManager> indexManager_;
  std::unordered_map<std::uint64_t, std::uint64_t> columnChangeCounts_;
  std::unordered_map<std::uint64_t, platform::WallTime> lastIndexRebuild_;
  bool indexRequestActive_ = false;
  bool autoIndexing_ = true;
  std::vector<CellAddress> pendingChangedCells_;
  bool hasHeaderRow_ = false;
  std::uint64_t headerRowIndex_ = 0;
  // Declared column types by physical column; decides which columns get an index.
  std::map<std::uint64_t, CellType> columnTypes_;
  ColumnTypeManager columnTypeManager_;
  std::unique_ptr<SheetConditionalFormatting> cfManager_;
  SheetMacroManager* macroManager_ = nullptr;
  SheetCallback userCallback_;
  std::vector<std::uint64_t> columnOrderMap_;
  bool columnOrderModified_ = false;
  // What the column-data delegate reaches the sheet through: index builds may run on other
  // threads, and the sheet nulls it when it goes away.
  std::shared_ptr<std::atomic<const Sheet*>> selfCell_;
};

}  // namespace tablarium
