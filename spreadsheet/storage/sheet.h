#pragma once
// One worksheet: a named grid whose cells live in a sparse store, with the per-sheet services it
// owns (navigation, formula evaluation, validation, column types, conditional formatting, column
// indexes) and the notifications each cell write sends them.
//
// Addresses given to the sheet are logical. A logical column L below kColumnOrderSize is stored
// at physical column columnOrder[L]; columns at or beyond that are stored unchanged; rows are
// never translated. Formula cells are evaluated when read; the evaluator reuses what it computed
// before that no change has reached since.
//
// The sheet keeps its concerns in parts it owns: the column order (ColumnOrder), the layout
// (SheetLayout: heights, widths, header, selections) and the index upkeep (SheetIndexUpkeep).
// Every cell write goes through one path (write() in sheet_writes.cpp), which bumps revision()
// and tells the formula evaluator which cell changed, so that it keeps the values it computed
// that do not depend on that cell. Every change, cell write or structure change, is then
// reported once to the sheet's listeners (sheet_change.h); the conditional formatting and the
// index upkeep are the first two.
//
// The sheet takes no locks: callers serialise access (the exported interface holds its data lock
// around engine calls). Reads are const and only read the store.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_file_text_source.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/core/i_sheet_revision.h"
#include "spreadsheet/core/i_stored_cell_walk.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/core/shared_records.h"
#include "spreadsheet/data_types/column_type_manager.h"
#include "spreadsheet/storage/column_order.h"
#include "spreadsheet/storage/column_order_plan.h"
#include "spreadsheet/storage/formula_rewrite.h"
#include "spreadsheet/storage/merged_regions.h"
#include "spreadsheet/storage/reorder_list.h"
#include "spreadsheet/storage/sheet_change.h"
#include "spreadsheet/storage/sheet_fills.h"
#include "spreadsheet/storage/sheet_helper_objects.h"
#include "spreadsheet/storage/sheet_index_upkeep.h"
#include "spreadsheet/storage/sheet_layout.h"
#include "spreadsheet/storage/sheet_layout_records.h"
#include "spreadsheet/storage/sheet_services_fwd.h"
#include "spreadsheet/storage/sparse_storage.h"
#include "spreadsheet/storage/stored_cell_reader.h"

namespace tablarium {

struct CellSnapshot;
class FormulaEvaluator;
class NavigationEngine;
class SheetDataSourceAdapter;
class SheetMacroManager;
struct ConditionalCondition;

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

class Sheet : public ICellStorage,
              public IStoredCellWalk,
              public ICellRevisions,
              public IFileTextSource {
 public:
  static constexpr std::uint64_t kMaxRows = 1'048'576;
  static constexpr std::uint64_t kMaxColumns = 16'384;
  static constexpr std::size_t kColumnOrderSize = ColumnOrder::kSize;
  // getAllCells refuses sheets holding more.
  static constexpr std::uint64_t kMaxAllCells = 10'000'000;

  // Builds the conditional-formatting manager the sheet owns.
  using ConditionalFormattingFactory =
      std::function<std::unique_ptr<SheetConditionalFormatting>(const Sheet&)>;

  explicit Sheet(std::string name);
  // As above, with the conditional-formatting manager built by `makeConditionalFormatting`.
  Sheet(std::string name, const ConditionalFormattingFactory& makeConditionalFormatting);
  ~Sheet() override;
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;

  // --- owned objects and identity ---
  NavigationEngine& getNavigationEngine() const noexcept { return *navigation_; }
  FormulaEvaluator& getFormulaEvaluator() const noexcept { return *evaluator_; }
  SheetValidationEngine& getValidationEngine() const noexcept { return *validator_; }
  SheetConditionalFormatting& getConditionalFormatting() const noexcept { return *cfManager_; }
  SheetDataSourceAdapter& getDataSource() const noexcept { return *dataSource_; }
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

  // Grows with every change of what the sheet holds or shows at an address: each cell write
  // through the one write path (an unchanged value included), range clears, styles, merges, the
  // column order and the structure changes. Layout, column types and formats do not count, nor
  // does the fresh-import store path. Compare two readings to learn whether anything changed.
  std::uint64_t revision() const noexcept override { return revision_; }
  // Grows whenever cells change address (rows or columns inserted, deleted, moved, reordered,
  // the shown column order) or the header row changes: what remembers cell positions compares it.
  std::uint64_t layoutRevision() const noexcept { return layoutRevision_; }
  // Listeners hear every change once, after it is stored (see sheet_change.h).
  SheetListeners::Id addChangeListener(SheetListener listener) {
    return listeners_.add(std::move(listener));
  }
  void removeChangeListener(SheetListeners::Id id) { listeners_.remove(id); }
  // --- ICellRevisions, for caches of cell values ---
  CellValue readCellValue(const CellAddress& address, bool& computed) const override;
  std::uint64_t storedRevision(const CellAddress& address) const override {
    return columnRevision(physicalOf(address.col.value()));
  }

  // --- ISheet ---
  CellValue getCellValue(const CellAddress& address) const override;
  Cell getCell(const CellAddress& address) const override;
  CellRange getUsedRange() const override;
  bool hasValue(const CellAddress& address) const override;
  // Refuses a negative row or column, and with InvalidAddress an address outside the table
  // (table_bounds.h), storing nothing. A changed value counts toward a rebuild of its column's
  // index while auto-indexing is on, and only marks it dirty while it is off (unless switched off
  // for cells the indexes were restored from).
  Result<void> setCellValue(const CellAddress& address, const CellValue& value) override;
  // What a person or a host enters: setCellValue, except that the value replaces a formula the
  // cell held (setCellValue keeps it, as the engine's own value writes need).
  Result<void> enterCellValue(const CellAddress& address, const CellValue& value);
  // Stores value, style and formula with default metadata; tells the index manager whenever the
  // value changed. Refuses an address outside the table as setCellValue does.
  Result<void> setCell(const CellAddress& address, const Cell& cell) override;
  // Tells the index manager even when nothing was stored.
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
  // (last stored row, last logical column showing a stored column).
  std::pair<std::uint64_t, std::uint64_t> getStorageExtent() const override;

  // --- IStoredCellWalk: the stored cells of a logical range, for formula ranges ---
  void forEachStoredCellInRange(const CellRange& range,
                                const StoredCellVisitor& visit) const override;
  // The stored cells as the store holds them (walks of a column, stored values, in-place reads).
  StoredCellReader storedCells() const noexcept {
    return StoredCellReader(*storage_, columnOrder_);
  }

  // --- further reads ---
  // The default style when nothing is stored.
  CellStyle getCellStyle(const CellAddress& address) const;
  // Empty without a stored formula.
  std::string getCellFormula(const CellAddress& address) const;
  bool hasCellFormula(const CellAddress& address) const;
  // A1 to getStorageExtent().
  CellRange getDataBounds() const;
  std::uint64_t getStoredCellCount() const noexcept { return storage_->getCellCount(); }
  // The nearest stored address beyond `address` on its own column (0 up, 1 down) or row (2 left,
  // 3 right), else `address`. The address is a physical one.
  CellAddress findNearestStoredAddress(const CellAddress& address, int direction) const;
  SheetMemoryStats getMemoryStats() const;

  // --- further writes ---
  // Removes the stored record; tells the conditional formatting when a value was shown.
  void removeCell(const CellAddress& address);
  // Removes the non-empty stored records of the range; one range notification when any was.
  void removeRangeCells(const CellRange& range);
  // Drops every cell and every index. Layout, types, merges and the column order stay.
  void clearAll();
  // Only the style changes; value, formula and metadata stay. An empty cell keeps the style too.
  void setCellStyle(const CellAddress& address, const CellStyle& style);
  // Stores the formula text beside the cell's stored value; the shown value is evaluated. Throws
  // InvalidAddressException outside the table (table_bounds.h), storing nothing.
  void setCellFormula(const CellAddress& address, std::string_view formula);
  // setCellValue and setCellFormula for cells placed from stored data (an import, a query's rows
  // below its start cell, a load), whose rows may pass the table: no check against it.
  Result<void> placeCellValue(const CellAddress& address, const CellValue& value);
  void placeCellFormula(const CellAddress& address, std::string_view formula);
  void compactStorage();

  // Many cell writes told as one change (a range write, a paste): each is stored as
  // setCellValue, setCell, setCellStyle or clearCell store it, unchecked against the table (the
  // caller checks its area). finish(), or the end of the batch, then reports one change of
  // `area` naming the physical columns whose values changed, which an index counts as one change
  // of each column. Told cell by cell, a long write's index upkeep grows with the square of its
  // cells. Nothing else may write to the sheet while a batch is open.
  class CellBatch {
   public:
    CellBatch(Sheet& sheet, const CellRange& area) : sheet_(sheet), area_(area) {}
    CellBatch(const CellBatch&) = delete;
    CellBatch& operator=(const CellBatch&) = delete;
    ~CellBatch();
    // As enterCellValue stores: the value takes the place of a formula the cell held.
    void enterValue(const CellAddress& logical, const CellValue& value);
    void setCell(const CellAddress& logical, const Cell& cell);
    void setStyle(const CellAddress& logical, const CellStyle& style);
    void clear(const CellAddress& logical);
    void finish();

   private:
    // Bumps the revision for a write to the physical column; `changed` names the column.
    void wrote(std::uint64_t physicalColumn, bool changed);

    Sheet& sheet_;
    CellRange area_;
    std::set<std::uint64_t> columns_;  // physical
    bool wrote_ = false;
    bool valuesChanged_ = false;
    bool everyChange_ = false;  // a setCell or clear: indexes count it whatever auto-indexing says
    bool finished_ = false;
  };

  // --- fresh import (sheet_import.cpp) ---
  // Writes rows of an import (row r at firstRow + r, values from logical column firstColumn on)
  // straight into the store when a per-cell setCellValue would do nothing else: nothing stored
  // at or below firstRow, no conditional-formatting rule, no index upkeep (no manager or
  // auto-indexing off) and the columns shown where they are stored. The result is then that of
  // setCellValue for every non-empty value, and true; otherwise nothing is written and false.
  bool storeImportedRows(std::uint64_t firstRow, std::uint64_t firstColumn,
                         const PreparedRows& rows);
  // The same write for a whole import, in the background (SparseStorage::BackgroundAppend):
  // begun, with true, when the sheet holds nothing and a per-cell write would do nothing else.
  // Rows handed over then must lie below those before. A store that these rows cannot take
  // (columns not shown where they are stored, a row past the last index) is refused with false
  // after the rows handed over before are stored, which ends the background write. Until
  // finishBackgroundImport the sheet must be neither read nor written otherwise; it waits for
  // every write and passes a failure on.
  bool beginBackgroundImport();
  bool storeImportedRowsInBackground(std::uint64_t firstRow, std::uint64_t firstColumn,
                                     std::shared_ptr<const PreparedRows> rows);
  void finishBackgroundImport();
  // The file text an imported number, date, time or date-time was read from, while no write has
  // replaced the value (a save writes it back); nullopt otherwise.
  std::optional<std::string> getCellSourceText(const CellAddress& address) const override;
  bool hasSourceByteOrderMark() const override;
  void setSourceByteOrderMark(bool on);

  // --- column order (ColumnOrder) ---
  // An empty list restores the identity. Otherwise the first min(size, kColumnOrderSize) entries
  // replace the identity's (unchecked); the order counts as modified when one differs.
  void setColumnOrder(const std::vector<std::uint64_t>& order);
  bool isColumnOrderModified() const noexcept { return columnOrder_.isModified(); }
  // Whether every column shows where it is stored, whatever the flag above says.
  bool showsColumnsInPlace() const noexcept {
    return columnOrder_.isIdentityOver(0, kColumnOrderSize);
  }
  // Empty when the order is not modified or nothing is stored right of column 0; otherwise the
  // first min(last stored column + 100, kColumnOrderSize) entries.
  std::vector<std::uint64_t> getColumnOrder() const {
    return columnOrder_.shown(lastStoredColumn());
  }
  // On logical positions; only the map changes.
  bool moveColumn(std::uint64_t from, std::uint64_t to);
  // moveColumn, with every formula reference to a column between the two following its column,
  // so that each formula reads the data it read before (the rewrite reorderColumnsPhysically
  // makes). Returns the texts it rewrote; nullopt, with nothing changed, where moveColumn is
  // false. `undone` as for the structure changes below.
  std::optional<FormulaRewrites> moveColumnAndReferences(std::uint64_t from, std::uint64_t to,
                                                         const FormulaRewrites* undone = nullptr);
  bool swapColumns(std::uint64_t a, std::uint64_t b);
  // Stores the columns in the shown order (cells of every row, widths, types, indexes; formula
  // text unchanged) and resets the map. False, with nothing changed, for an order that is not a
  // permutation of the columns.
  bool commitColumnOrder();
  // commitColumnOrder as the first part of a change that can be taken back: the stored column
  // moves it made, none when every column shows where it is stored (a pending order that is the
  // identity stays pending). Throws InvalidOperationException, with nothing changed, for an order
  // that is not a permutation of the columns.
  std::vector<ColumnMove> applyColumnOrder();
  // Takes back the moves applyColumnOrder made: the columns go back where they were stored and
  // the order it applied is pending again.
  void restoreColumnOrder(const std::vector<ColumnMove>& moves);
  // Moves one physical column (every stored record, width, type and index) so that it ends at
  // `to`, the columns between closing the gap, and rewrites formula references to match.
  bool reorderColumnsPhysically(std::uint64_t from, std::uint64_t to);

  // --- rows and columns (sheet_structure.cpp) ---
  // The four structure changes work on physical numbers and are not validated. Cells, row heights
  // (column widths), merged regions and formula references follow; so do column types, formats
  // and indexes, whose deleted columns' entries go (snapshotColumns keeps them for an undo);
  // column order and conditional formatting stay. An insertion that would carry a stored cell or
  // a merged region past the largest index throws and changes nothing. Each returns the formula
  // texts it rewrote. Given `undone`, the rewrites of the change this one takes back, a formula
  // that change rewrote gets its text back as it was rather than a second rewrite, so that an
  // undo leaves every formula exactly as it was; a text changed since is rewritten as usual.
  FormulaRewrites insertRows(std::uint64_t at, std::uint64_t count,
                             const FormulaRewrites* undone = nullptr);
  FormulaRewrites deleteRows(std::uint64_t at, std::uint64_t count,
                             const FormulaRewrites* undone = nullptr);
  FormulaRewrites insertColumns(std::uint64_t at, std::uint64_t count,
                                const FormulaRewrites* undone = nullptr);
  // Whether inserting `count` columns at `at` keeps every stored cell and merged region inside
  // the column limit; insertColumns throws InvalidAddressException with kColumnsPastLastColumn
  // and changes nothing otherwise. Cells already past the limit (a wider import) do not count.
  // Columns are counted as shown, as after applyColumnOrder.
  bool columnInsertFits(std::uint64_t at, std::uint64_t count) const;
  static constexpr const char* kColumnsPastLastColumn =
      "Cannot insert columns: non-empty cells would be pushed past the sheet's last column";
  FormulaRewrites deleteColumns(std::uint64_t at, std::uint64_t count,
                                const FormulaRewrites* undone = nullptr);
  // Row moves carry every stored record of the rows (value, style, metadata, formula text as it
  // is); heights, merges and formulas stay. Rows are accepted below the larger of the row limit
  // and the last stored row + 1, so imported rows beyond the limit move too.
  bool moveRow(std::uint64_t from, std::uint64_t to);
  bool swapRows(std::uint64_t a, std::uint64_t b);

  // Column swaps, row moves and row swaps are no undo steps: a step undone or redone after one
  // must meet its cells and lines where it left them. The sheet counts those reorders and keeps
  // the ones a history names (keepReordersFrom); a frame takes back the ones made since a count
  // and makes them again when it ends, following the lines the step inside added, took away or
  // moved, so the cells show meanwhile where they did at that count.
  std::uint64_t reorderCount() const noexcept { return reorders_.count(); }
  std::size_t keptReorderCount() const noexcept { return reorders_.keptCount(); }
  // The earliest reorder a step of the history may still take back; none keeps none.
  void keepReordersFrom(std::optional<std::uint64_t> first) noexcept { reorders_.keepFrom(first); }
  // The reorders kept from `from` on, for a frame's `kept`.
  std::vector<Reorder> keptReorders(std::uint64_t from) const { return reorders_.keptFrom(from); }
  static constexpr const char* kReordersOutOfReach =
      "The rows or columns this step changed have since been reordered beyond where the history "
      "can follow them: the step cannot be undone or redone, nor can the steps before it";
  class ReorderFrame {
   public:
    // Takes back the reorders made since `count`; `changes` are the lines the step inside adds,
    // takes away or moves, in order. Given `kept`, the reorders from `count` on as they were
    // when the step was undone, a redo keeps those again, followed by the moves from where they
    // leave the lines to where they are now, so the steps after it meet the lines they left.
    // Throws InvalidOperationException with kReordersOutOfReach, having changed nothing, when
    // the reorders are not all kept or cannot follow the changes: a line past the column order,
    // or a row past both the row limit and the rows the sheet stores once the step has run.
    ReorderFrame(Sheet& sheet, std::uint64_t count, const std::vector<LineChange>& changes,
                 const std::vector<Reorder>* kept = nullptr);
    ReorderFrame(const ReorderFrame&) = delete;
    ReorderFrame& operator=(const ReorderFrame&) = delete;
    // Makes the reorders again: following the changes when the step made them, else as they
    // were. A throw leaves them made as far as they went. The rows and the column order the
    // frame moved are reported once each, however many reorders it took back.
    void finish(bool stepChanged);
    // Unfinished (a throw inside): makes them again as they were, swallowing a failure.
    ~ReorderFrame();

   private:
    // Makes the steps in the order given; `made` counts those made, also through a throw.
    void make(const std::vector<ReorderStep>& steps, bool forward, std::size_t& made);
    Sheet& sheet_;
    std::uint64_t from_;
    std::vector<ReorderStep> made_;  // oldest first
    std::vector<Reorder> followed_;  // made when the step changed the sheet
    std::vector<Reorder> keep_;      // kept then
    std::size_t takenBack_ = 0;      // of made_, from its end
    bool orderWasModified_;
    bool rowsMoved_ = false;
    bool orderMoved_ = false;
    bool finished_ = false;
  };

  // A new sheet with this one's cells, column order, widths and heights; nothing else. An empty
  // name gives this sheet's name + "_Copy".
  std::unique_ptr<Sheet> clone(std::string_view name) const;
  // The smallest range around the stored cells reached from the address through stored side
  // neighbours (untranslated); the address alone when it holds nothing.
  CellRange getCurrentRegion(const CellAddress& address) const;

  // --- layout (SheetLayout) ---
  using ColumnMetadata = SheetColumnFormat;
  // 20.0 for a row without a height of its own; rows are not translated.
  float getRowHeight(std::uint64_t row) const { return layout_.rowHeight(row); }
  void setRowHeight(std::uint64_t row, float height) { layout_.setRowHeight(row, height); }
  // 80.0 for a column without a width of its own; the column is translated.
  float getColumnWidth(std::uint64_t column) const {
    return layout_.columnWidth(columnOrder_.physicalOf(column));
  }
  void setColumnWidth(std::uint64_t column, float width) {
    layout_.setColumnWidth(columnOrder_.physicalOf(column), width);
  }
  // Keyed by physical column and by row.
  const std::map<std::uint64_t, float>& getColumnWidths() const noexcept {
    return layout_.columnWidths();
  }
  const std::map<std::uint64_t, float>& getRowHeights() const noexcept {
    return layout_.rowHeights();
  }

  // A change is reported to the listeners (the indexes hold data rows), not counted in revision().
  void setHeaderRow(bool hasHeader, std::uint64_t row);
  bool hasHeaderRow() const noexcept { return layout_.hasHeaderRow(); }
  std::uint64_t getHeaderRowIndex() const noexcept { return layout_.headerRowIndex(); }
  std::uint64_t getFirstDataRow() const noexcept { return layout_.firstDataRow(); }
  bool isHeaderRow(std::uint64_t row) const noexcept { return layout_.isHeaderRow(row); }
  // The texts of the header row from column 0 up to its first empty cell; none without a header.
  std::vector<std::string> getHeaderNames() const;

  // The sheet's own list of selected ranges; the first is the primary one.
  void setSelection(const CellRange& range) { selectionOf(layout_.selections(), range); }
  void addSelection(const CellRange& range) { layout_.selections().push_back(range); }
  void clearSelection() noexcept { layout_.selections().clear(); }
  CellRange getPrimarySelection() const { return selectionPrimaryRange(layout_.selections()); }
  // The list itself, for editing in place with the selection* functions.
  SelectionList& getSelections() noexcept { return layout_.selections(); }
  const SelectionList& getSelections() const noexcept { return layout_.selections(); }

  // --- merges (sheet_merges.cpp; addresses untranslated) ---
  const std::vector<MergedRegion>& getMergedRegions() const noexcept {
    return mergedRegions_.regions();
  }
  bool isMergeMainCell(const CellAddress& address) const;
  // Null when no region covers the address; valid until the regions next change.
  const MergedRegion* findMergedRegion(const CellAddress& address) const {
    return mergedRegions_.find(address);
  }
  bool isRangeFreeOfMerges(const CellRange& range) const;
  // The logical addresses of the stored records inside the range, column by column, rows
  // ascending: what a range operation has to visit (an address without a record holds nothing).
  std::vector<CellAddress> storedAddressesIn(const CellRange& range) const;
  // Registers a region with the given main cell, keeping the range's other non-empty values;
  // clears nothing. False when the range meets a region.
  bool addMergedRegion(const CellRange& range, const Cell& mainCell);
  // Keeps every stored cell of the range (with its column's type) in the region, then clears all
  // but the top-left one. False, with nothing changed, when the range meets a region.
  bool mergeCells(const CellRange& range);
  // Writes the kept cells back; false when no region has exactly this range.
  bool unmergeCells(const CellRange& range);
  // Drops the region with exactly this range and returns the cells it kept.
  MergedRegion::CellMap removeMergedRegionAt(const CellRange& range);

  // --- column values (sheet_columns.cpp) ---
  // From `startRow` (from the first data row instead when a header is set) to the last stored
  // row, formulas evaluated; empty right of the last stored column or below the last stored row.
  std::vector<CellValue> getColumnValues(std::uint64_t column, std::uint64_t startRow) const;
  // From row 0, whatever the header.
  std::vector<CellValue> getColumnValuesFromTop(std::uint64_t column) const;
  // The stored values of a physical column from the first data row to the last stored row (Empty
  // where nothing is stored); empty right of the last stored column. Formulas are not evaluated.
  // The index manager pulls columns through this, possibly from its own threads.
  std::vector<CellValue> getColumnDataForIndex(std::uint64_t physicalColumn) const;
  // Rows [fromRow, toRow] of the same, for copies taken in steps.
  std::vector<CellValue> getColumnDataForIndex(std::uint64_t physicalColumn, std::uint64_t fromRow,
                                               std::uint64_t toRow) const;
  // Changes whenever a cell of the physical column may have changed.
  std::uint64_t columnRevision(std::uint64_t physicalColumn) const;
  // The cells the physical column stores.
  std::uint64_t storedCountOfColumn(std::uint64_t physicalColumn) const noexcept {
    return storage_->columnCellCount(physicalColumn);
  }
  std::uint64_t bulkRevision() const noexcept { return bulkRevision_; }
  // How background index upkeep reads this sheet: `access` runs a step under the owner's reader
  // hold. Without it the upkeep copies a bounded number of rows on each write instead.
  void setIndexReadAccess(SheetIndexUpkeep::ReadAccess access) {
    indexUpkeep_.setReadAccess(std::move(access));
  }
  bool hasIndexReadAccess() const { return indexUpkeep_.hasReadAccess(); }

  // --- column types and formats (sheet_columns.cpp) ---
  // The declared type of the (translated) column, else the most frequent type among its first
  // 100 non-empty values below the header (Empty when there are none).
  CellType getColumnType(std::uint64_t column) const;
  // Declares the type of the translated column (with a default format record and a type
  // specification) and drops the logical column's conditional-formatting rules.
  void setColumnType(std::uint64_t column, CellType type);
  // Declares the type of a physical column (untranslated) and drops the column's conditional-
  // formatting rules.
  void setColumnTypeSpec(std::uint64_t column, const ColumnTypeSpec& spec);
  // Untranslated; a text specification when none is set.
  std::shared_ptr<ColumnTypeSpec> getColumnTypeSpec(std::uint64_t column) const {
    return columnTypeManager_.getSpec(column);
  }
  // The physical column a (translated) column shows: what types, formats and indexes are kept by.
  std::uint64_t physicalColumnOf(std::uint64_t column) const noexcept {
    return columnOrder_.physicalOf(column);
  }
  bool hasColumnTypeSpec(std::uint64_t column) const {
    return columnTypeManager_.hasSpec(columnOrder_.physicalOf(column));
  }
  void clearColumnTypeSpec(std::uint64_t column);
  // Checks, conversions and display use the specification of the column the address shows.
  TypeCheckResult validateCellValue(const CellAddress& address, const CellValue& value) const {
    return columnTypeManager_.validate(physicalOf(address.col.value()), value);
  }
  // Writes the value after a type check: a failed check is an error without autoConvert, and
  // otherwise writes the suggested or converted value.
  Result<void> convertColumnToType(const CellAddress& address, const CellValue& value,
                                   bool autoConvert);
  std::string getFormattedValue(const CellAddress& address) const {
    return columnTypeManager_.formatValue(physicalOf(address.col.value()), getCellValue(address));
  }
  void setColumnTypeChangeCallback(ColumnTypeManager::ChangeCallback callback) {
    columnTypeManager_.setChangeCallback(std::move(callback));
  }
  // Untranslated; creates the column's record with defaults first. A "precision" that is not a
  // decimal integer throws the conversion error.
  void setColumnFormatOption(std::uint64_t column, std::string_view key, std::string_view value) {
    columnFormats_[column].setOption(key, value);
  }
  // A copy of the translated column's record, or the defaults (no record is made).
  ColumnMetadata getColumnFormat(std::uint64_t column) const;

  // --- styles (sheet_columns.cpp) ---
  // The cell's colours and bold, italic and underline flags on the default style, then the first
  // enabled sheet format covering the cell whose condition its value meets (never on the header
  // row).
  CellStyle getEffectiveCellStyle(const CellAddress& address) const;
  // Value-dependent formats the sheet applies itself; no operation adds to them.
  std::vector<SheetFormat>& getSheetFormats() noexcept { return sheetFormats_; }
  const std::vector<SheetFormat>& getSheetFormats() const noexcept { return sheetFormats_; }

  // --- column indexes (SheetIndexUpkeep) ---
  // Replaces the manager, hands an adapter the column-data delegate and, with auto-indexing on,
  // asks for an index of every typed column.
  void setIndexManager(std::shared_ptr<IIndexManager> manager) {
    indexUpkeep_.setIndexManager(std::move(manager));
  }
  const std::shared_ptr<IIndexManager>& getIndexManager() const noexcept {
    return indexUpkeep_.indexManager();
  }
  bool hasIndexManager() const noexcept { return indexUpkeep_.hasIndexManager(); }
  // Switching on with a manager set builds the missing indexes of the typed columns.
  void setAutoIndexing(bool on) { indexUpkeep_.setAutoIndexing(on); }
  void setAutoIndexing(
      bool on, const std::function<void(const SheetIndexUpkeep::MissingIndexes&)>& build,
      SheetIndexUpkeep::WritesWhileOff writes = SheetIndexUpkeep::WritesWhileOff::Stale) {
    indexUpkeep_.setAutoIndexing(on, build, writes);
  }
  bool isAutoIndexing() const noexcept { return indexUpkeep_.isAutoIndexing(); }
  // Rebuilds the columns with changes counted since their last rebuild and forgets the counts;
  // with none counted, asks for an index of every typed column.
  void processPendingIndexUpdates() { indexUpkeep_.processPendingIndexUpdates(); }
  // Rebuilds the indexed columns of the pending cells, at most five per call; the cells of the
  // columns not reached stay pending.
  void flushPendingColumns() { indexUpkeep_.flushPendingColumns(); }

  // --- aliases, no-ops and helper objects kept for command and facade code ---
  // Second names of operations above.
  NavigationEngine& navigationEngine() const noexcept { return *navigation_; }
  SheetValidationEngine& validationEngine() const noexcept { return *validator_; }
  // The sheet's ICellStorage view, the same object as getDataSource.
  SheetDataSourceAdapter& getCellStorage() const noexcept { return *dataSource_; }
  Cell getCellWithCache(const CellAddress& address) const { return getCell(address); }
  Cell fetchCell(const CellAddress& address) const { return getCell(address); }
  void putCellCopy(const CellAddress& address, Cell cell) { putCell(address, cell); }
  // No stored record, or a record without value and formula.
  bool isCellEmpty(const CellAddress& address) const { return !hasValue(address); }
  bool isCellMerged(const CellAddress& address) const { return isMerged(address); }
  bool isInMergedRegion(const CellAddress& address) const { return isMerged(address); }
  CellType getColumnTypeAt(ColumnIndex column) const { return getColumnType(column.value()); }
  // Constant answers and operations that change nothing.
  std::string getDefaultFontName() const { return "Arial"; }
  CellAddress getActiveCell() const { return CellAddress(); }
  // A new random UUID; nothing is stored.
  std::string addConditionalFormat(const CellRange& range, const ConditionalCondition& condition,
                                   const ConditionalStyle& style);
  void removeConditionalFormat(const std::string& /*id*/) {}
  void recalculate() {}
  void setValidation(const CellRange& /*range*/, const ValidationRule& /*rule*/) {}
  std::optional<ValidationRule> getValidationRule(const CellAddress& /*address*/) const {
    return std::nullopt;
  }
  void removeValidation(const CellRange& /*range*/) {}
  void setFilter(std::uint64_t /*column*/, const std::string& /*criteria*/) {}
  std::optional<std::string> getFilter(std::uint64_t /*column*/) const { return std::nullopt; }
  void clearFilter(std::uint64_t /*column*/) {}
  void setRowVisibility(std::uint64_t /*row*/, const VisibilityInfo& /*info*/) {}
  VisibilityInfo getRowVisibility(std::uint64_t /*row*/) const { return VisibilityInfo::visible(); }
  void setColumnVisibility(std::uint64_t /*column*/, const VisibilityInfo& /*info*/) {}
  VisibilityInfo getColumnVisibility(std::uint64_t /*column*/) const {
    return VisibilityInfo::visible();
  }
  // Helper objects, a new one per call.
  SelectionStub getSelection() const { return SelectionStub(); }
  SheetStructureStub getStructure() { return SheetStructureStub(this); }
  DataOpsStub getDataOps() { return DataOpsStub(this); }
  RangesStub getRanges() { return RangesStub(this); }
  NamedRangesStub getNamedRanges() const { return NamedRangesStub(); }
  DataOperationsStub getDataOperations() const { return DataOperationsStub(); }
  ConditionalFormattingWrapper getConditionalFormattingWrapper() {
    return ConditionalFormattingWrapper(this, cfManager_.get());
  }

  // For tests: the `cells`-th cell a write stores from now on throws std::bad_alloc once stored,
  // as memory running out part way through a long write does; then the point is spent. 0 clears.
  void failCellWriteAfter(std::uint64_t cells) noexcept { failAfterCells_ = cells; }
  // For tests: the `records`-th record a putting back of a snapshot stores throws std::bad_alloc
  // in place of being stored, in each of the next `times` puttings back that get so far; 0
  // clears.
  void failPutBackAfter(std::uint64_t records, std::uint32_t times = 1) noexcept {
    failPutBackAfter_ = records;
    failPutBackEvery_ = records;
    failPutBackTimes_ = times;
  }
  // For tests: the `records`-th stored record copied out of the store from now on (a snapshot's,
  // a moved line's) throws std::bad_alloc, as memory running out while copying does; 0 clears.
  void failRecordCopyAfter(std::uint64_t records) noexcept { failRecordCopyAfter_ = records; }
  // For tests: the `changes`-th change the sheet reports from now on throws std::bad_alloc before
  // its listeners hear of it, as memory running out there does; 0 clears.
  void failReportAfter(std::uint64_t changes) noexcept { failReportAfter_ = changes; }
  // For tests: the `columns`-th column a row or column insertion or deletion moves, or the
  // `formulas`-th formula text a structure change rewrites, from now on throws std::bad_alloc
  // before the change is made, as memory running out there does; 0 clears.
  void failLineMoveAfter(std::uint64_t columns) noexcept { storage_->failLineMoveAfter(columns); }
  void failFormulaRewriteAfter(std::uint64_t formulas) noexcept {
    failFormulaRewriteAfter_ = formulas;
  }

 private:
  // The last physical column holding a record.
  std::uint64_t lastStoredColumn() const;
  friend class DataOpsStub;
  friend struct SheetTestAccess;

  // What a cell write tells the index manager, on top of the conditional formatting.
  enum class IndexNotice : std::uint8_t {
    None,              // putCell, removeCell
    OnChangeWhenAuto,  // setCellValue: counted only while auto-indexing is on, else marked
    OnChange,          // setCell and the fills, whatever auto-indexing says
    Always,            // clearCell: even when nothing changed, and before the formatting hears
  };
  struct WriteRules {
    IndexNotice index;
    // A removal tells the formatting when a value was shown, rather than when it changed.
    bool removal;
  };
  // The one cell write: reads the old value, runs `store` on the physical address, bumps the
  // revision and sends the notifications `rules` ask for. Defined in sheet_writes.cpp.
  template <class Store>
  void write(const CellAddress& logical, const CellValue& newValue, WriteRules rules,
             Store&& store);

  CellAddress toPhysical(const CellAddress& logical) const {
    return CellAddress(logical.row, ColumnIndex(columnOrder_.physicalColumn(logical.col.asInt())));
  }
  // The fault point of failCellWriteAfter, passed by every cell a write stores.
  void storedCell() {
    if (failAfterCells_ != 0 && --failAfterCells_ == 0) throw std::bad_alloc();
  }
  // Any change that is not a single cell write: it may touch every column.
  void bumpRevision() noexcept { bulkRevision_ = ++revision_; }
  // Reports a change to the listeners at the current revision.
  void report(SheetChange change) {
    if (failReportAfter_ != 0 && --failReportAfter_ == 0) throw std::bad_alloc();
    change.revision = revision_;
    listeners_.notify(change);
  }
  // A change of the stored cells of a logical range, every physical column it spans.
  SheetChange rangeChange(const CellRange& range) const;
  // Rows or stored columns changed place: bumps both revisions and reports it.
  void reportMoved(SheetChange::Kind kind, std::uint64_t firstColumn,
                   std::uint64_t removedColumns = 0,
                   std::optional<SheetChange::RowShift> rowShift = std::nullopt,
                   std::optional<ColumnShift> columnShift = std::nullopt);
  // The shown column order changed.
  void orderChanged();
  // Merged regions of the range changed; the formatting refreshes what meets it when asked.
  void regionsChanged(const CellRange& range, bool refreshFormats);
  // The conditional formatting and the index upkeep hear changes as the first listeners.
  void formattingHears(const SheetChange& change);
  // Passes `changed` through, bumping the revision when it is true.
  bool bumpIf(bool changed) noexcept {
    if (changed) bumpRevision();
    return changed;
  }
  std::uint64_t physicalOf(std::uint64_t logical) const noexcept {
    return columnOrder_.physicalOf(logical);
  }

  Cell rebuildCell(const OptimizedCell& record) const;
  std::optional<OptimizedCell> storedRecord(const CellAddress& logical) const {
    return storage_->tryGetCell(toPhysical(logical));
  }
  CellValue evaluateFormula(const CellAddress& address, std::string_view formula) const;
  // getCellValue, telling whether a formula gave the value.
  CellValue readValue(const CellAddress& address, bool* computed) const;
  // Calls visit(logical, physical) for every stored record inside the logical range, column by
  // column, rows ascending, until it returns false (then false). The store must not change during
  // the walk.
  // At most the cells the range can hold that the sheet stores: room to reserve for a walk.
  std::size_t storedBound(const CellRange& range) const noexcept {
    return static_cast<std::size_t>(
        std::min(static_cast<std::uint64_t>(range.cellCount64()), getStoredCellCount()));
  }
  bool forEachStoredIn(
      const CellRange& range,
      const std::function<bool(const CellAddress&, const CellAddress&)>& visit) const;
  // Calls visit(logical, physical, first row, last row) for each column of the range that may
  // hold stored cells, rows clipped to the stored ones, until it returns false (then false).
  bool forEachStoredColumnIn(
      const CellRange& range,
      const std::function<bool(std::int32_t logical, std::int32_t physical, std::uint64_t firstRow,
                               std::uint64_t lastRow)>& visit) const;
  // setCell without the check against the table.
  void writeCell(const CellAddress& address, const Cell& cell);
  // setCellValue, enterCellValue and placeCellValue: the table check only where `checkTable`.
  Result<void> writeValue(const CellAddress& address, const CellValue& value, bool checkTable,
                          bool replaceFormula);
  // What setCellValue and setCell store at a physical address; every path storing a caller's
  // value or cell goes through these; `replaceFormula` drops a formula the record held (an
  // entered value), where the engine's own value writes keep it.
  void storeValue(const CellAddress& physical, const CellValue& value, bool replaceFormula = false);
  void storeCell(const CellAddress& physical, const Cell& cell);
  // Stores a copy of a record (value, style, metadata, formula) at a logical address with the
  // notifications of setCell, or clears the address as clearCell does when there is none.
  void copyRecordTo(const CellAddress& target, const std::optional<OptimizedCell>& record);

  // --- structure helpers (sheet_structure.cpp) ---
  // Rows (columns) an operation may touch: the limit, or past it as far as cells are stored.
  std::uint64_t rowBound() const;
  std::uint64_t columnBound() const;
  struct StoredLine {
    std::uint64_t position;  // row of a column's record, column of a row's record
    OptimizedCell record;
  };
  // The stored record with the file text the store keeps beside its value put back into the
  // value, so that storing it elsewhere keeps that text (a move is not an edit).
  std::optional<OptimizedCell> takeRecordWithSourceText(const CellAddress& physical) const;
  // Stores a copy of a record, its style, metadata and formula resolved through the pool.
  void storeRecord(const CellAddress& physical, const OptimizedCell& record);
  // --- putting snapshots back (sheet_snapshot.cpp) ---
  // The physical rows of each stored column that the snapshot's area covers.
  std::vector<SparseStorage::ColumnSpans> storedSpansOf(const CellSnapshot& snapshot) const;
  // Stores the snapshot's records into the area `lift` emptied; the physical columns that
  // changed, ascending.
  std::vector<std::uint64_t> storeRecords(const CellSnapshot& snapshot,
                                          const SparseStorage::Lift& lift);
  // What follows the records: a band's heights, column records and merges, then the notices.
  void finishPutBack(const CellSnapshot& snapshot, const std::vector<std::uint64_t>& columns);
  // Removes and returns every stored record of a physical row, whatever its column.
  std::vector<StoredLine> takeStoredRow(std::uint64_t row);
  void putStoredRow(std::uint64_t row, const std::vector<StoredLine>& cells);
  // Moves a physical column's records, width, type and index to `to`; the columns between shift.
  void shiftStoredColumn(std::uint64_t from, std::uint64_t to);
  // The moves made in turn (with `back`, taken back last first), all or nothing.
  void moveStoredColumns(const std::vector<ColumnMove>& moves, bool back);
  // Makes the moves planned for the column order and resets the order.
  void storeInShownOrder(const std::vector<ColumnMove>& moves);
  // The declared types, type specifications and format options as they follow their physical
  // columns, made apart so that a structure change has them before it changes anything.
  struct ColumnRecords {
    std::map<std::uint64_t, CellType> types;
    std::map<std::uint64_t, ColumnMetadata> formats;
    ColumnTypeManager::SpecMap specs;
  };
  ColumnRecords shiftedColumnRecords(const ColumnShift& shift) const;
  void takeColumnRecords(ColumnRecords&& records) noexcept;
  // Where the cell a recorded rewrite names is stored now.
  using AddressMap = std::function<CellAddress(const CellAddress&)>;
  // Where a stored cell will be once the running change is made; none for a cell it removes.
  using AddressPlace = std::function<std::optional<CellAddress>(const CellAddress&)>;
  // Applies `rewrite` to every stored formula text, stores the ones that change and returns them.
  // Given `undone`, the rewrites of the change the running one takes back (`moved` maps the
  // addresses they name), a cell that still holds the text that change gave it gets its text
  // from before the change back instead of a rewrite.
  FormulaRewrites rewriteFormulas(const std::function<std::string(std::string_view)>& rewrite,
                                  const FormulaRewrites* undone, const AddressMap& moved);
  // The rewrites of a change not made yet, read before it: `undone` names the cells as they are
  // stored now, `placeOf` gives the addresses the rewrites name. Only interns texts; the
  // change's own fault point (failFormulaRewriteAfter) is passed here. commitFormulaRewrites
  // stores them once the change is made and cannot fail.
  FormulaRewrites planFormulaRewrites(const std::function<std::string(std::string_view)>& rewrite,
                                      const FormulaRewrites* undone, const AddressMap& undoneAt,
                                      const AddressPlace& placeOf);
  void commitFormulaRewrites(const FormulaRewrites& rewrites) noexcept;
  // Stores `text` as the formula of a stored record, keeping the rest of it.
  void storeFormulaText(const CellAddress& physical, const OptimizedCell& record,
                        std::string_view text);
  // For a physical reorder, and for a move of the order with `moved` mapping shown addresses.
  FormulaRewrites updateFormulasForMoveColumn(std::uint64_t from, std::uint64_t to,
                                              const FormulaRewrites* undone = nullptr,
                                              const AddressMap& moved = {});
  // --- column helpers (sheet_columns.cpp) ---
  std::vector<CellValue> columnValuesFrom(std::uint64_t column, std::uint64_t firstRow) const;
  CellType inferColumnType(std::uint64_t column) const;

  std::string sheetName_;
  std::int64_t sheetId_;
  std::unique_ptr<SparseStorage> storage_;
  CellPoolManager* cellPool_;
  std::unique_ptr<SheetDataSourceAdapter> dataSource_;
  MergedRegions mergedRegions_;
  std::unique_ptr<NavigationEngine> navigation_;
  std::unique_ptr<FormulaEvaluator> evaluator_;
  std::unique_ptr<SheetValidationEngine> validator_;
  // Declared column types by physical column; decides which columns get an index.
  std::map<std::uint64_t, CellType> columnTypes_;
  ColumnTypeManager columnTypeManager_;
  std::unique_ptr<SheetConditionalFormatting> cfManager_;
  SheetMacroManager* macroManager_ = nullptr;
  SheetCallback userCallback_;
  std::vector<SheetFormat> sheetFormats_;
  std::map<std::uint64_t, ColumnMetadata> columnFormats_;
  ColumnOrder columnOrder_;
  ReorderList reorders_;
  // Makes one reorder step, or takes it back, telling no listener.
  void makeReorder(const ReorderStep& step, bool forward);
  // Makes a column swap or move, or takes it back, on `order`.
  static void reorderColumns(ColumnOrder& order, const ReorderStep& step, bool forward);
  // Makes `steps` in the order given, each taken back when not `forward`, telling no listener;
  // `made` counts those made, also through a throw. Where moves would carry rows across many
  // others, the rows' order is worked out first and every row of the span moves once, all of
  // them or, on a throw, none.
  void makeReorders(const std::vector<ReorderStep>& steps, bool forward, std::size_t& made);
  // Makes a reorder, keeps it in the list and reports it.
  void keepReorder(const ReorderStep& step);
  SheetLayout layout_;
  // After columnTypes_, which it reads.
  SheetIndexUpkeep indexUpkeep_;
  std::uint64_t revision_ = 0;
  std::uint64_t layoutRevision_ = 0;
  SheetListeners listeners_;
  // After storage_, so that it ends before the store goes.
  std::unique_ptr<SparseStorage::BackgroundAppend> backgroundImport_;
  // The revision of the last change that was not a single cell write, and per physical column
  // that of its last cell write: what a column copy taken in steps checks.
  std::uint64_t bulkRevision_ = 0;
  std::unordered_map<std::uint64_t, std::uint64_t> columnWriteRevision_;
  std::uint64_t failAfterCells_ = 0;
  std::uint64_t failPutBackAfter_ = 0;
  std::uint64_t failFormulaRewriteAfter_ = 0;
  std::uint64_t failPutBackEvery_ = 0;
  std::uint32_t failPutBackTimes_ = 0;
  mutable std::uint64_t failRecordCopyAfter_ = 0;
  std::uint64_t failReportAfter_ = 0;

 public:
  // --- snapshots for undo (sheet_snapshot.cpp) ---
  // What a logical range, a list of logical cells, a band of rows or a band of physical columns
  // stores; only stored cells are visited. Bands also keep their heights (widths) and the merged
  // regions that meet them; a band of columns its types, formats and the indexes it had.
  CellSnapshot snapshotRange(const CellRange& range) const;
  CellSnapshot snapshotCells(const std::vector<CellAddress>& addresses) const;
  // Without `withRecords`, a band's other parts only.
  CellSnapshot snapshotRows(std::uint64_t first, std::uint64_t count,
                            bool withRecords = true) const;
  CellSnapshot snapshotColumns(std::uint64_t first, std::uint64_t count,
                               bool withRecords = true) const;
  // Empties the snapshot's area and puts back what it held. A range or cell restore notifies as
  // cell writes do; a band restore, like the structure changes it undoes, tells only the
  // conditional formatting, and a band of columns builds the indexes it had again.
  // `then`, when given, runs after the put-back as part of it (what the step changes besides the
  // cells). All or nothing: the area's stored cells are taken out as they are, not copied, and
  // when the put-back or `then` throws (memory running out) they go back, needing no memory,
  // before the exception goes on, so that an undo that fails changed the cells not. Only when
  // telling the listeners again, or a band's heights, merges and column records going back,
  // fails after that does PartlyRestored go on; the cells are as they were then too.
  void restoreSnapshot(const CellSnapshot& snapshot, const std::function<void()>& then = {});

  // --- row permutation (sheet_permute.cpp) ---
  // Reorders the rows of a logical range as SparseStorage::permuteRows does: with `gather`, range
  // row i takes what range row order[i] held, else range row i goes to range row order[i]. Each
  // record moves whole; formula texts move as they are. Tells the conditional formatting and the
  // indexes of the columns. False, with nothing changed, when `order` does not match the range's
  // rows or is not a permutation.
  bool permuteRows(const CellRange& range, const std::vector<std::uint32_t>& order, bool gather);
};

}  // namespace tablarium
