// Construction, identity, owned objects and reading cells.
#include "spreadsheet/storage/sheet.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <random>
#include <stdexcept>

#include "platform/log.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/data/formula_evaluator.h"
#include "spreadsheet/services/navigation/navigation_engine.h"
#include "spreadsheet/storage/sheet_data_source_adapter.h"
#include "spreadsheet/storage/sheet_read_ticks.h"
#include "spreadsheet/storage/sheet_services.h"

namespace tablarium {
namespace {

// Builds a sheet with the services it owns, answers reads of its cells, and turns structure,
// header and order changes into one report each for the listeners. A read takes a logical address,
// maps its column through columnOrder_ and fetches one record from storage_; a record with formula
// text goes on to the evaluator, which is handed this sheet to read from. Range walks all rest on
// forEachStoredColumnIn, which pairs each logical column with the stored one it shows. Revisions
// must be bumped before report(), which stamps the change with the current one.
std::int64_t drawSheetId() {
  // Each thread seeds its own generator once, on its first draw, so sheets can be made on several
  // threads without a lock here.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // Both ends are included, so an id has seven digits.
  return std::uniform_int_distribution<std::int64_t>(1'000'000, 9'999'998)(generator);
}

std::int64_t millisecondsBetween(platform::MonotonicTime from, platform::MonotonicTime to) {
  // The cast drops the fraction: 100.9 ms gives 100, so a test for more than 100 first holds at
  // 101 ms.
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

// An empty factory tests false in the other constructor, which then makes the standard formatting
// manager.
Sheet::Sheet(std::string name) : Sheet(std::move(name), ConditionalFormattingFactory{}) {}

// Members are built in the order the class declares them, not the order of this list. cellPool_
// points into storage_, navigation_ and validator_ take dataSource_, and indexUpkeep_ refers to
// columnTypes_, so those declarations must keep their order.
Sheet::Sheet(std::string name, const ConditionalFormattingFactory& makeConditionalFormatting)
    : sheetName_(std::move(name)),
      sheetId_(drawSheetId()),
      storage_(std::make_unique<SparseStorage>()),
      cellPool_(&storage_->getCellPool()),
      dataSource_(std::make_unique<SheetDataSourceAdapter>(this)),
      navigation_(std::make_unique<NavigationEngine>(dataSource_.get())),
      evaluator_(std::make_unique<FormulaEvaluator>()),
      validator_(std::make_unique<SheetValidationEngine>(*dataSource_)),
      indexUpkeep_(*this, columnTypes_) {
  // Built once every other member stands, since the manager is handed the whole sheet.
  cfManager_ = makeConditionalFormatting ? makeConditionalFormatting(*this)
                                         : std::make_unique<SheetConditionalFormatting>(*this);
  // Capturing this is sound because a sheet can be neither copied nor moved. The formatting is
  // registered ahead of the index upkeep.
  listeners_.add([this](const SheetChange& change) { formattingHears(change); });
  listeners_.add([this](const SheetChange& change) { indexUpkeep_.heard(change); });
}

void Sheet::formattingHears(const SheetChange& change) {
  // Asked before the kind, so a change of merged regions refreshes the formats even when no value
  // changed.
  if (change.regionsChanged) {
    cfManager_->refreshIntersecting(change.area);
  } else if (change.kind != SheetChange::Kind::Cells || !change.valuesChanged) {
    // Moved lines, a new column order, a header change and writes that left the values alone end
    // here.
    return;
  } else if (change.oneCell()) {
    // Both pointers are read unchecked, so a change for which oneCell() holds must carry the old
    // and the new value.
    cfManager_->onCellValueChanged(change.area.start, *change.before, *change.after);
  } else {
    cfManager_->onRangeModified(change.area);
  }
}

// The area stays logical while firstColumn and lastColumn name physical columns, which is why a
// changed column order needs its own case.
SheetChange Sheet::rangeChange(const CellRange& range) const {
  SheetChange change;
  change.area = range;
  // A range of whole rows names more columns than a sheet can hold; those past the limit and
  // the stored ones hold nothing.
  const std::uint64_t bound = std::max(kMaxColumns - 1, lastStoredColumn());
  // The columns of a moved order are not one span: every stored column is named then.
  if (columnOrder_.isModified()) {
    // With columns 0 and 5 swapped, logical columns 0 to 1 are stored at 5 and 1. No first and
    // last column describe just those two, so the span is widened to take in every stored column.
    change.firstColumn = 0;
    change.lastColumn = bound;
  } else {
    change.firstColumn = range.start.col.value();
    // With nothing stored past the limit, bound is 16,383, and a range of whole rows ends there.
    change.lastColumn = std::min(range.end.col.value(), bound);
  }
  return change;
}

void Sheet::reportMoved(SheetChange::Kind kind, std::uint64_t firstColumn,
                        std::uint64_t removedColumns, std::optional<SheetChange::RowShift> rowShift,
                        std::optional<ColumnShift> columnShift) {
  bumpRevision();
  ++layoutRevision_;
  SheetChange change;
  change.kind = kind;
  change.firstColumn = firstColumn;
  // The bounds are read as they stand now, so a deletion has to add what it took away: with 6 as
  // the last stored column after 3 were removed, the change reaches to 9 and still names the
  // columns that are gone.
  change.lastColumn = storage_->getBounds().second + removedColumns;
  change.rowShift = rowShift;
  change.columnShift = columnShift;
  // The band reaches the last row or column that may hold cells, within what an address holds.
  const auto last = static_cast<std::uint64_t>(kMaxIndex);
  // A column change starts its band at firstColumn, any other kind at column 0, and the rows
  // always start at 0. Limits are counts, hence the one taken off; each bound is then cut to the
  // largest index before it becomes an address.
  change.area = CellRange(
      CellAddress(0, std::min(kind == SheetChange::Kind::Columns ? firstColumn : 0, last)),
      CellAddress(std::min(std::max(kMaxRows, rowBound()) - 1, last),
                  std::min(std::max(kMaxColumns - 1, change.lastColumn), last)));
  report(change);
}

void Sheet::setHeaderRow(bool hasHeader, std::uint64_t row) {
  const bool had = layout_.hasHeaderRow();
  const std::uint64_t first = layout_.firstDataRow();
  layout_.setHeaderRow(hasHeader, row);
  // Compares what the layout answers before and after, not the arguments, so a call that leaves
  // both the flag and the first data row as they were tells nobody.
  if (had == layout_.hasHeaderRow() && first == layout_.firstDataRow()) return;
  // Only the layout revision grows: no cell changed its content or address, but the rows that
  // count as data did.
  ++layoutRevision_;
  SheetChange change;
  change.kind = SheetChange::Kind::HeaderRow;
  change.firstColumn = 0;
  change.lastColumn = storage_->getBounds().second;
  report(change);
}

// The index manager may still pull a column from its threads; it gets nothing from here on.
Sheet::~Sheet() {
  // The destructor's body runs before any member is destroyed, so the store still stands while the
  // index manager is cut off.
  indexUpkeep_.detach();
}

void Sheet::runMacro() const {
  // hasCallback() looks at the context alone, so a delegate with a function but a null context
  // logs nothing.
  if (macroManager_ != nullptr && hasCallback())
    TBL_LOG("", "Executing macro for sheet: ", sheetName_);
}

Result<void> Sheet::setName(std::string_view name) {
  // The text is copied, so the view need not outlive the call. Any name is taken, an empty one
  // included.
  sheetName_.assign(name);
  return Result<void>::ok();
}

bool Sheet::isValidAddress(const CellAddress& address) const {
  return address.row >= 0 && address.col >= 0;
}

bool Sheet::isMerged(const CellAddress& address) const {
  return mergedRegions_.find(address) != nullptr;
}

CellRange Sheet::getMergedRange(const CellAddress& address) const {
  const MergedRegion* region = mergedRegions_.find(address);
  // An address outside every region gives a range of just itself, so callers need not ask isMerged
  // first.
  return region != nullptr ? region->range : CellRange(address, address);
}

CellAddress Sheet::getMergeOrigin(const CellAddress& address) const {
  const MergedRegion* region = mergedRegions_.find(address);
  return region != nullptr ? region->range.start : address;
}

void Sheet::setColumnOrder(const std::vector<std::uint64_t>& order) {
  columnOrder_.set(order);
  orderChanged();
}

void Sheet::orderChanged() {
  // No record moves, yet the same logical address may now show another column, so both revisions
  // grow.
  bumpRevision();
  ++layoutRevision_;
  SheetChange change;
  change.kind = SheetChange::Kind::ColumnOrder;
  report(change);
}

// --- reading ---

Cell Sheet::rebuildCell(const OptimizedCell& record) const {
  Cell cell(record.value);
  // Id 0 means no style of its own, and likewise no formula below; the cell then keeps its
  // defaults.
  if (record.styleId != 0) cell.style = cellPool_->getStyle(record.styleId);
  if (record.formulaId != 0) cell.setFormula(cellPool_->getFormulaRegistry().get(record.formulaId));
  return cell;
}

CellValue Sheet::getCellValue(const CellAddress& address) const {
  return readValue(address, nullptr);
}

CellValue Sheet::readCellValue(const CellAddress& address, bool& computed) const {
  // Cleared first because readValue only ever sets the flag to true.
  computed = false;
  return readValue(address, &computed);
}

CellValue Sheet::readValue(const CellAddress& address, bool* computed) const {
  const std::uint64_t start = detail::ReadTicks::now();
  std::optional<OptimizedCell> record = storage_->tryGetCell(toPhysical(address));
  const std::uint64_t looked = detail::ReadTicks::now();
  // The tick test is a cheap screen on every read; the exact milliseconds are worked out only when
  // it passes, and they decide whether to warn.
  if (detail::ReadTicks::mayExceed(start, looked, 10)) [[unlikely]] {
    const std::int64_t ms = detail::ReadTicks::wholeMilliseconds(start, looked);
    if (ms > 10) {
      TBL_LOGF("[SHEET WARNING] ", "storage.getCell([%d,%d]) took %lld ms", address.row.asInt(),
               address.col.asInt(), static_cast<long long>(ms));
    }
  }
  if (!record) return CellValue();
  if (record->formulaId != 0) {
    const std::string_view formula = cellPool_->getFormulaRegistry().get(record->formulaId);
    // A formula id whose text is empty falls through to the stored value.
    if (!formula.empty()) {
      // Set before evaluating, so a formula that fails and yields an error value still counts as
      // computed.
      if (computed != nullptr) *computed = true;
      // The logical address is passed on, since the sheet the evaluator reads from takes logical
      // addresses.
      return evaluateFormula(address, formula);
    }
  }
  // Nothing but the look-up happened since `looked`, so it closes the whole call too.
  if (detail::ReadTicks::mayExceed(start, looked, 50)) [[unlikely]] {
    const std::int64_t ms = detail::ReadTicks::wholeMilliseconds(start, looked);
    if (ms > 50) {
      TBL_LOGF("[SHEET WARNING] ", "getCellValue([%d,%d]) took %lld ms total", address.row.asInt(),
               address.col.asInt(), static_cast<long long>(ms));
    }
  }
  // The value is a member of a local, which a plain return would copy; the move spares copying a
  // text.
  return std::move(record->value);
}

CellValue Sheet::evaluateFormula(const CellAddress& address, std::string_view formula) const {
  // Nothing thrown by the evaluator leaves this method: a read logs the failure and shows an error
  // value instead.
  try {
    const platform::MonotonicTime started = platform::monotonicNow();
    CellValue result = evaluator_->evaluate(formula, *this, address);
    const std::int64_t ms = millisecondsBetween(started, platform::monotonicNow());
    if (ms > 100) {
      // The formula is a view with no promised terminating zero, so its length is passed along
      // with the pointer.
      TBL_LOGF("[SHEET WARNING] ", "Formula evaluation at [%d,%d] took %lld ms: %.*s",
               address.row.asInt(), address.col.asInt(), static_cast<long long>(ms),
               static_cast<int>(formula.size()), formula.data());
    }
    return result;
  } catch (const std::exception& e) {
    TBL_LOGF("[SHEET ERROR] ", "Formula evaluation failed at [%d,%d]: %s", address.row.asInt(),
             address.col.asInt(), e.what());
  } catch (...) {
    TBL_LOGF("[SHEET ERROR] ", "Formula evaluation failed at [%d,%d]: %s", address.row.asInt(),
             address.col.asInt(), "unknown error");
  }
  // Reached from both handlers only, as success returns inside the try block.
  return CellValue(ErrorType::VALUE);
}

// Nothing is evaluated here: a formula cell comes back with its stored value beside the formula
// text, whereas getCellValue gives the computed result.
Cell Sheet::getCell(const CellAddress& address) const {
  const std::optional<OptimizedCell> record = storedRecord(address);
  return record ? rebuildCell(*record) : Cell::empty();
}

bool Sheet::hasValue(const CellAddress& address) const {
  const std::optional<OptimizedCell> record = storedRecord(address);
  // A record may exist only to hold a style, so finding one is not enough.
  return record && !record->isEmpty();
}

CellStyle Sheet::getCellStyle(const CellAddress& address) const {
  const std::optional<OptimizedCell> record = storedRecord(address);
  return record ? cellPool_->getStyle(record->styleId) : CellStyle{};
}

std::string Sheet::getCellFormula(const CellAddress& address) const {
  const std::optional<OptimizedCell> record = storedRecord(address);
  return record ? cellPool_->getFormula(record->formulaId) : std::string();
}

bool Sheet::hasCellFormula(const CellAddress& address) const {
  const std::optional<OptimizedCell> record = storedRecord(address);
  return record && record->formulaId != 0;
}

CellRange Sheet::getUsedRange() const {
  return navigation_ ? navigation_->getUsedRange() : getDataBounds();
}

std::uint64_t Sheet::lastStoredColumn() const {
  return storage_->getBounds().second;
}

CellRange Sheet::getDataBounds() const {
  const auto [row, col] = getStorageExtent();
  return CellRange(CellAddress(), CellAddress(row, col));
}

// Callers walk logical columns: a stored column moved past the last stored one must still be
// inside the extent, or a save would leave its cells out.
std::pair<std::uint64_t, std::uint64_t> Sheet::getStorageExtent() const {
  auto bounds = storage_->getBounds();
  // With 3 as the last stored column and that column shown at logical 10, the extent reaches
  // column 10. The row needs no such step, as rows are not translated.
  bounds.second = columnOrder_.logicalExtent(bounds.second);
  return bounds;
}

CellAddress Sheet::findNearestStoredAddress(const CellAddress& address, int direction) const {
  return storage_->findNearestAddress(address, direction);
}

SheetMemoryStats Sheet::getMemoryStats() const {
  const std::uint64_t count = storage_->getCellCount();
  return {count, count * 32, cellPool_->getStyleCount(), cellPool_->getFormulaCount()};
}

std::unordered_map<CellAddress, Cell> Sheet::getAllCells() const {
  // Checked before anything is reserved. Records holding only a style count toward the limit
  // though they are left out below; exactly 10,000,000 still passes.
  if (storage_->getCellCount() > kMaxAllCells)
    throw OutOfRangeException("Sheet has too many cells");
  // Each record goes under the logical address that shows it, with its own content.
  const ColumnOrder::PhysicalToLogical inverse = columnOrder_.logicalColumns();
  std::unordered_map<CellAddress, Cell> cells;
  cells.reserve(static_cast<std::size_t>(storage_->getCellCount()));
  storage_->forEachCell(
      [&](const CellAddress& physical, const OptimizedCell& record) -> std::int32_t {
        if (!record.isEmpty()) {
          // The inverse map is built once before the walk, so each record needs just a look-up to
          // find its logical column.
          const CellAddress logical(
              physical.row, ColumnIndex(columnOrder_.logicalColumn(inverse, physical.col.asInt())));
          cells.emplace(logical, rebuildCell(record));
        }
        return 0;
      });
  return cells;
}

bool Sheet::forEachStoredColumnIn(
    const CellRange& range,
    const std::function<bool(std::int32_t logical, std::int32_t physical, std::uint64_t firstRow,
                             std::uint64_t lastRow)>& visit) const {
  // The bounds always name some last row and column, so an empty store is asked about separately.
  if (storage_->getCellCount() == 0) return true;
  const auto [lastRow, lastCol] = storage_->getBounds();
  const std::int64_t firstRow = range.start.row.asInt();
  const std::int64_t endRow =
      std::min<std::int64_t>(range.end.row.asInt(), static_cast<std::int64_t>(lastRow));
  // A range wholly below the stored rows has nothing to visit. That is true, a finished walk;
  // false is kept for a visitor that stopped it.
  if (firstRow > endRow) return true;
  const auto rowFrom = static_cast<std::uint64_t>(firstRow);
  const auto rowTo = static_cast<std::uint64_t>(endRow);
  // Logical columns inside the map go through it; those beyond it are stored as they are, up to
  // the last stored column.
  const std::int64_t firstCol = range.start.col.asInt();
  // Not cut at the last stored column, because a logical column beyond it can show a stored one:
  // logical 200 may show physical 3. The visitor must therefore expect columns without cells.
  const std::int64_t mapEnd = std::min<std::int64_t>(
      range.end.col.asInt(), static_cast<std::int64_t>(ColumnOrder::kSize) - 1);
  for (std::int64_t c = firstCol; c <= mapEnd; ++c) {
    const auto logical = static_cast<std::int32_t>(c);
    if (!visit(logical, columnOrder_.physicalColumn(logical), rowFrom, rowTo)) return false;
  }
  const std::int64_t tailEnd =
      std::min<std::int64_t>(range.end.col.asInt(), static_cast<std::int64_t>(lastCol));
  // Starting no lower than kSize keeps a column from being visited twice. For a range that ends
  // inside the map, tailEnd lies below that start and the loop does not run.
  for (std::int64_t c =
           std::max<std::int64_t>(firstCol, static_cast<std::int64_t>(ColumnOrder::kSize));
       c <= tailEnd; ++c) {
    const auto column = static_cast<std::int32_t>(c);
    if (!visit(column, column, rowFrom, rowTo)) return false;
  }
  return true;
}

bool Sheet::forEachStoredIn(
    const CellRange& range,
    const std::function<bool(const CellAddress&, const CellAddress&)>& visit) const {
  return forEachStoredColumnIn(range, [&](std::int32_t logical, std::int32_t physical,
                                          std::uint64_t firstRow, std::uint64_t lastRow) {
    // Carries the visitor's answer out of the store's walk: false ends this column there and,
    // returned below, the remaining columns too.
    bool go = true;
    // Views, not values: walking addresses copies no text, so an undo can walk the cells of a
    // write that ran out of memory.
    storage_->forEachCellViewInColumn(static_cast<std::uint64_t>(physical), firstRow, lastRow,
                                      [&](std::uint32_t row, const StoredCellView&) {
                                        // The visitor gets the logical address first, then the
                                        // physical one; they differ only in the column.
                                        go = visit(CellAddress(row, logical),
                                                   CellAddress(row, physical));
                                        return go;
                                      });
    return go;
  });
}

void Sheet::forEachStoredCellInRange(const CellRange& range, const StoredCellVisitor& visit) const {
  const FormulaRegistry& formulas = cellPool_->getFormulaRegistry();
  // Straight through the column's blocks: one decode per cell, no look-up by address.
  forEachStoredColumnIn(range, [&](std::int32_t logical, std::int32_t physical,
                                   std::uint64_t firstRow, std::uint64_t lastRow) {
    bool go = true;
    storage_->forEachRecordInColumn(
        static_cast<std::uint64_t>(physical), firstRow, lastRow,
        [&](std::uint32_t row, const CellValue& value, std::uint32_t formulaId) {
          // A record with neither value nor formula holds just formatting, so it is passed over
          // and the walk goes on.
          if (formulaId == 0 && value.isEmpty()) return true;
          // The value is the stored one even beside a formula; the visitor gets the formula text,
          // empty when there is none, and must evaluate it itself if it wants the result.
          go = visit(CellAddress(row, logical), value,
                     formulaId != 0 ? formulas.get(formulaId) : std::string_view());
          return go;
        });
    return go;
  });
}

}  // namespace tablarium
