// Sheet: inserting and deleting rows and columns, row moves, the column order and its commit,
// copying a sheet and the current region.
#include <algorithm>
#include <deque>
#include <limits>
#include <type_traits>
#include <unordered_set>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/formula/formula_updater.h"
#include "spreadsheet/storage/column_order_plan.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

namespace {

// Where a stored cell goes when `count` lines come in at `at` (a line is a row or a column).
std::uint64_t afterInsert(std::uint64_t line, std::uint64_t at, std::uint64_t count) {
  return line >= at ? line + count : line;
}

// Where a stored cell goes when `count` lines from `at` on go; cells of those lines are gone and
// no rewrite names them.
std::uint64_t afterDelete(std::uint64_t line, std::uint64_t at, std::uint64_t count) {
  return line >= at + count ? line - count : line;
}

}  // namespace

// ---- stored records ---------------------------------------------------------------------------

void Sheet::storeRecord(const CellAddress& address, const OptimizedCell& record) {
  const CellPoolManager& pool = *cellPool_;
  if (record.isEmpty()) {
    // A record with neither value nor formula (a styled blank) is kept only by a style write.
    storage_->setCellStyle(address, pool.getStyle(record.styleId));
    return;
  }
  storage_->setCell(address, record.value, pool.getStyle(record.styleId),
                    pool.getMetadata(record.metadataId), pool.getFormula(record.formulaId));
}

std::optional<OptimizedCell> Sheet::takeRecordWithSourceText(const CellAddress& physical) const {
  if (failRecordCopyAfter_ != 0 && --failRecordCopyAfter_ == 0) throw std::bad_alloc();
  auto rec = storage_->tryGetCell(physical);
  if (rec) {
    if (auto text = storage_->getSourceText(physical)) rec->value.setRawText(*text);
  }
  return rec;
}

std::vector<Sheet::StoredLine> Sheet::takeStoredRow(std::uint64_t row) {
  std::vector<StoredLine> out;
  for (const CellAddress& a : storage_->getRowAddresses(row)) {
    if (auto rec = takeRecordWithSourceText(a)) out.push_back({a.col.value(), std::move(*rec)});
  }
  for (const auto& line : out) storage_->removeCell(CellAddress(row, line.position));
  return out;
}

void Sheet::putStoredRow(std::uint64_t row, const std::vector<StoredLine>& cells) {
  for (const auto& line : cells) storeRecord(CellAddress(row, line.position), line.record);
}

std::uint64_t Sheet::rowBound() const {
  return std::max<std::uint64_t>(getMaxRows(),
                                 storage_->getCellCount() ? storage_->getBounds().first + 1 : 0);
}

std::uint64_t Sheet::columnBound() const {
  return std::max<std::uint64_t>(getMaxColumns(),
                                 storage_->getCellCount() ? storage_->getBounds().second + 1 : 0);
}

// ---- formula rewriting --------------------------------------------------------------------------

void Sheet::storeFormulaText(const CellAddress& physical, const OptimizedCell& record,
                             std::string_view text) {
  const CellPoolManager& pool = *cellPool_;
  CellValue value = record.value;
  if (auto source = storage_->getSourceText(physical)) value.setRawText(*source);
  storage_->setCell(physical, value, pool.getStyle(record.styleId),
                    pool.getMetadata(record.metadataId), text);
}

FormulaRewrites Sheet::rewriteFormulas(const std::function<std::string(std::string_view)>& rewrite,
                                       const FormulaRewrites* undone, const AddressMap& moved) {
  FormulaRewrites rewrites = planFormulaRewrites(rewrite, undone, moved, {});
  commitFormulaRewrites(rewrites);
  return rewrites;
}

FormulaRewrites Sheet::planFormulaRewrites(
    const std::function<std::string(std::string_view)>& rewrite, const FormulaRewrites* undone,
    const AddressMap& undoneAt, const AddressPlace& placeOf) {
  FormulaRegistry& registry = cellPool_->getFormulaRegistry();
  FormulaRewrites rewrites;
  if (registry.size() == 0) return rewrites;  // no cell has ever held a formula
  std::unordered_map<CellAddress, const FormulaRewrite*> taken;
  if (undone != nullptr) {
    taken.reserve(undone->size());
    for (const FormulaRewrite& r : *undone)
      taken.emplace(undoneAt ? undoneAt(r.address) : r.address, &r);
  }
  storage_->visitCells([&](const CellAddress& a, const OptimizedCell& rec) {
    if (rec.formulaId == 0) return 0;
    std::optional<CellAddress> place = placeOf ? placeOf(a) : a;
    if (!place) return 0;
    const auto back = taken.find(a);
    std::uint32_t updated = 0;
    if (back != taken.end() && back->second->after == rec.formulaId) {
      updated = back->second->before;
    } else {
      const std::string_view text = registry.get(rec.formulaId);
      std::string changed = rewrite(text);
      // The view is not used past here: an intern may move the registry's short texts.
      if (changed == text) return 0;
      updated = registry.intern(changed);
    }
    if (updated == rec.formulaId) return 0;
    if (failFormulaRewriteAfter_ != 0 && --failFormulaRewriteAfter_ == 0) throw std::bad_alloc();
    rewrites.push_back({*place, rec.formulaId, updated});
    return 0;
  });
  rewrites.shrink_to_fit();  // the undo step keeps it
  return rewrites;
}

void Sheet::commitFormulaRewrites(const FormulaRewrites& rewrites) noexcept {
  for (const FormulaRewrite& r : rewrites) storage_->replaceFormulaId(r.address, r.after);
}

FormulaRewrites Sheet::updateFormulasForMoveColumn(std::uint64_t from, std::uint64_t to,
                                                   const FormulaRewrites* undone,
                                                   const AddressMap& moved) {
  return rewriteFormulas(
      [&](std::string_view f) { return FormulaUpdater::updateFormulaForMoveColumn(f, from, to); },
      undone, moved);
}

// ---- rows and columns ---------------------------------------------------------------------------

// A structure change makes everything that can fail first (the merges, sizes and column records
// on copies, the formula texts interned, the store's blocks) and then puts it in, which cannot
// fail: a throw leaves the sheet as it was.
FormulaRewrites Sheet::insertRows(std::uint64_t atRow, std::uint64_t count,
                                  const FormulaRewrites* undone) {
  // An insertion that would carry a merge past the largest index fails here.
  MergedRegions merges = mergedRegions_;
  merges.insertRows(atRow, count);
  SheetLayout::ShiftedSizes heights = layout_.shifted(false, true, atRow, count);
  FormulaRewrites rewrites = planFormulaRewrites(
      [&](std::string_view f) {
        return FormulaUpdater::updateFormulaForInsertRows(f, atRow, count);
      },
      undone, {},
      [&](const CellAddress& a) -> std::optional<CellAddress> {
        return CellAddress(afterInsert(a.row.value(), atRow, count), a.col.value());
      });
  storage_->insertRows(atRow, count);
  layout_.take(std::move(heights));
  mergedRegions_ = std::move(merges);
  commitFormulaRewrites(rewrites);
  reportMoved(SheetChange::Kind::Rows, 0, 0, SheetChange::RowShift{atRow, count, 0});
  return rewrites;
}

FormulaRewrites Sheet::deleteRows(std::uint64_t atRow, std::uint64_t count,
                                  const FormulaRewrites* undone) {
  MergedRegions merges = mergedRegions_;
  merges.deleteRows(atRow, count);
  SheetLayout::ShiftedSizes heights = layout_.shifted(false, false, atRow, count);
  FormulaRewrites rewrites = planFormulaRewrites(
      [&](std::string_view f) {
        return FormulaUpdater::updateFormulaForDeleteRows(f, atRow, count);
      },
      undone, {},
      [&](const CellAddress& a) -> std::optional<CellAddress> {
        const std::uint64_t row = a.row.value();
        if (row >= atRow && row - atRow < count) return std::nullopt;
        return CellAddress(afterDelete(row, atRow, count), a.col.value());
      });
  storage_->deleteRows(atRow, count);
  layout_.take(std::move(heights));
  mergedRegions_ = std::move(merges);
  commitFormulaRewrites(rewrites);
  reportMoved(SheetChange::Kind::Rows, 0, 0, SheetChange::RowShift{atRow, 0, count});
  return rewrites;
}

bool Sheet::columnInsertFits(std::uint64_t at, std::uint64_t count) const {
  if (count == 0) return true;
  const std::uint64_t lastColumn = kMaxColumns - 1;
  if (at > lastColumn) return true;
  // Columns from `low` to the last one would be pushed past it.
  const std::uint64_t low = std::max(at, count > lastColumn ? 0 : kMaxColumns - count);
  if (storage_->getCellCount() != 0) {
    // The columns as shown: an insertion applies a pending order first.
    const std::uint64_t high =
        std::min(lastColumn, columnOrder_.logicalExtent(storage_->getBounds().second));
    for (std::uint64_t c = low; c <= high; ++c) {
      if (storage_->columnCellCount(columnOrder_.physicalOf(c)) != 0) return false;
    }
  }
  for (const MergedRegion& m : mergedRegions_.regions()) {
    const std::uint64_t end = m.range.end.col.value();
    if (end >= low && end <= lastColumn) return false;
  }
  return true;
}

FormulaRewrites Sheet::insertColumns(std::uint64_t atColumn, std::uint64_t count,
                                     const FormulaRewrites* undone) {
  if (!columnInsertFits(atColumn, count)) throw InvalidAddressException(kColumnsPastLastColumn);
  MergedRegions merges = mergedRegions_;
  merges.insertColumns(atColumn, count);
  SheetLayout::ShiftedSizes widths = layout_.shifted(true, true, atColumn, count);
  const ColumnShift shift = ColumnShift::insert(atColumn, count);
  ColumnRecords records = shiftedColumnRecords(shift);
  FormulaRewrites rewrites = planFormulaRewrites(
      [&](std::string_view f) {
        return FormulaUpdater::updateFormulaForInsertColumns(f, atColumn, count);
      },
      undone, {},
      [&](const CellAddress& a) -> std::optional<CellAddress> {
        return CellAddress(a.row.value(), afterInsert(a.col.value(), atColumn, count));
      });
  storage_->insertColumns(atColumn, count);
  layout_.take(std::move(widths));
  mergedRegions_ = std::move(merges);
  takeColumnRecords(std::move(records));
  commitFormulaRewrites(rewrites);
  reportMoved(SheetChange::Kind::Columns, atColumn, 0, std::nullopt, shift);
  return rewrites;
}

FormulaRewrites Sheet::deleteColumns(std::uint64_t atColumn, std::uint64_t count,
                                     const FormulaRewrites* undone) {
  MergedRegions merges = mergedRegions_;
  merges.deleteColumns(atColumn, count);
  SheetLayout::ShiftedSizes widths = layout_.shifted(true, false, atColumn, count);
  const ColumnShift shift = ColumnShift::erase(atColumn, count);
  ColumnRecords records = shiftedColumnRecords(shift);
  FormulaRewrites rewrites = planFormulaRewrites(
      [&](std::string_view f) {
        return FormulaUpdater::updateFormulaForDeleteColumns(f, atColumn, count);
      },
      undone, {},
      [&](const CellAddress& a) -> std::optional<CellAddress> {
        const std::uint64_t column = a.col.value();
        if (column >= atColumn && column - atColumn < count) return std::nullopt;
        return CellAddress(a.row.value(), afterDelete(column, atColumn, count));
      });
  storage_->deleteColumns(atColumn, count);
  layout_.take(std::move(widths));
  mergedRegions_ = std::move(merges);
  takeColumnRecords(std::move(records));
  commitFormulaRewrites(rewrites);
  reportMoved(SheetChange::Kind::Columns, atColumn, count, std::nullopt, shift);
  return rewrites;
}

bool Sheet::moveRow(std::uint64_t from, std::uint64_t to) {
  if (from == to) return true;
  const std::uint64_t bound = rowBound();
  if (from >= bound || to >= bound) return false;
  keepReorder({ReorderStep::Kind::MoveRow, from, to});
  return true;
}

bool Sheet::swapRows(std::uint64_t a, std::uint64_t b) {
  if (a == b) return true;
  const std::uint64_t bound = rowBound();
  if (a >= bound || b >= bound) return false;
  keepReorder({ReorderStep::Kind::SwapRows, a, b});
  return true;
}

void Sheet::keepReorder(const ReorderStep& step) {
  makeReorder(step, true);
  try {
    reorders_.add(step);
  } catch (...) {
    makeReorder(step, false);
    throw;
  }
  if (step.onColumns()) {
    orderChanged();
  } else {
    reportMoved(SheetChange::Kind::Rows, 0);
  }
}

void Sheet::makeReorder(const ReorderStep& step, bool forward) {
  using Kind = ReorderStep::Kind;
  const std::uint64_t from = forward ? step.a : step.b;
  const std::uint64_t to = forward ? step.b : step.a;
  switch (step.kind) {
    case Kind::None:
      return;
    case Kind::SwapColumns:
    case Kind::MoveColumn:
      reorderColumns(columnOrder_, step, forward);
      return;
    case Kind::SwapRows: {
      const auto rowA = takeStoredRow(from);
      const auto rowB = takeStoredRow(to);
      putStoredRow(to, rowA);
      putStoredRow(from, rowB);
      return;
    }
    case Kind::MoveRow:
      break;
  }
  const auto saved = takeStoredRow(from);
  if (from < to) {
    for (std::uint64_t r = from + 1; r <= to; ++r) putStoredRow(r - 1, takeStoredRow(r));
  } else {
    for (std::uint64_t r = from; r-- > to;) putStoredRow(r + 1, takeStoredRow(r));
  }
  putStoredRow(to, saved);
}

Sheet::ReorderFrame::ReorderFrame(Sheet& sheet, std::uint64_t count,
                                  const std::vector<LineChange>& changes,
                                  const std::vector<Reorder>* kept)
    : sheet_(sheet), from_(count), orderWasModified_(sheet.isColumnOrderModified()) {
  std::optional<std::vector<ReorderStep>> made = sheet_.reorders_.stepsFrom(count);
  std::optional<std::vector<Reorder>> followed = sheet_.reorders_.followed(count, changes);
  if (!made || !followed) throw InvalidOperationException(kReordersOutOfReach);
  made_ = std::move(*made);
  followed_ = std::move(*followed);
  if (kept != nullptr) {
    keep_ = *kept;
    std::vector<ReorderStep> bridge = bridgeSteps(*kept, followed_);
    if (!bridge.empty())
      keep_.push_back({bridge.front(), std::vector<ReorderStep>(bridge.begin() + 1, bridge.end())});
  } else {
    keep_ = followed_;
  }
  // Latest first: each is taken back on the rows and columns it left.
  try {
    make(std::vector<ReorderStep>(made_.rbegin(), made_.rend()), false, takenBack_);
  } catch (...) {
    finish(false);
    throw;
  }
  // Past the row limit a reorder reaches only rows the sheet stores (an import's), as when it was
  // made: those stored once the step has run, counted with the reorders taken back, since a
  // reorder that took a row to the limit's last one would otherwise count it.
  if (const std::optional<std::uint64_t> last = lastRow(followed_);
      last && *last >= sheet_.getMaxRows()) {
    const SparseStorage& storage = *sheet_.storage_;
    const std::uint64_t stored = storage.getCellCount() ? storage.getBounds().first + 1 : 0;
    if (*last >= rowsAfter(stored, changes)) {
      finish(false);
      throw InvalidOperationException(kReordersOutOfReach);
    }
  }
}

void Sheet::ReorderFrame::make(const std::vector<ReorderStep>& steps, bool forward,
                               std::size_t& made) {
  for (const ReorderStep& step : steps) (step.onColumns() ? orderMoved_ : rowsMoved_) = true;
  sheet_.makeReorders(steps, forward, made);
}

void Sheet::ReorderFrame::finish(bool stepChanged) {
  finished_ = true;
  // Told once, whether the reorders were all made again or a throw stopped them.
  const auto report = [&] {
    if (rowsMoved_) sheet_.reportMoved(SheetChange::Kind::Rows, 0);
    if (orderMoved_) sheet_.orderChanged();
  };
  try {
    if (stepChanged) {
      // Every reorder was taken back before the step ran.
      std::vector<ReorderStep> steps;
      for (const Reorder& reorder : followed_) {
        steps.push_back(reorder.first);
        steps.insert(steps.end(), reorder.more.begin(), reorder.more.end());
      }
      std::size_t made = 0;
      make(steps, true, made);
      sheet_.reorders_.replaceFrom(from_, std::move(keep_));
    } else {
      const std::vector<ReorderStep> steps(made_.end() - static_cast<std::ptrdiff_t>(takenBack_),
                                           made_.end());
      std::size_t made = 0;
      try {
        make(steps, true, made);
      } catch (...) {
        takenBack_ -= made;
        throw;
      }
      takenBack_ = 0;
    }
  } catch (...) {
    report();
    throw;
  }
  // Swapped there and back, an order a commit had settled is no pending order.
  if (!orderWasModified_ && sheet_.isColumnOrderModified() && sheet_.showsColumnsInPlace())
    sheet_.setColumnOrder({});
  report();
}

Sheet::ReorderFrame::~ReorderFrame() {
  if (finished_) return;
  try {
    finish(false);
  } catch (...) {
    // Already unwinding a failure, which the caller reports.
  }
}

// ---- column order -------------------------------------------------------------------------------

bool Sheet::moveColumn(std::uint64_t from, std::uint64_t to) {
  if (from == to) return true;
  if (!columnOrder_.move(from, to)) return false;
  orderChanged();
  return true;
}

std::optional<FormulaRewrites> Sheet::moveColumnAndReferences(std::uint64_t from, std::uint64_t to,
                                                              const FormulaRewrites* undone) {
  if (from == to) return FormulaRewrites{};
  // Moved on a copy, the texts rewritten before it is put in: a throw leaves the order and the
  // formulas as they were.
  ColumnOrder order = columnOrder_;
  if (!order.move(from, to)) return std::nullopt;
  // Formulas name logical columns, so their references move as the order did. The cells are
  // named by logical address: a commit of the order (a save does one) moves them where they are
  // stored, but not where they show. A move leaves every cell where it is stored.
  FormulaRewrites rewrites = planFormulaRewrites(
      [&](std::string_view f) { return FormulaUpdater::updateFormulaForMoveColumn(f, from, to); },
      undone, [&](const CellAddress& shown) { return toPhysical(shown); }, {});
  const ColumnOrder::PhysicalToLogical logical = order.logicalColumns();
  columnOrder_ = std::move(order);
  commitFormulaRewrites(rewrites);
  for (FormulaRewrite& r : rewrites) {
    r.address = CellAddress(r.address.row.value(),
                            static_cast<std::uint64_t>(columnOrder_.logicalColumn(
                                logical, static_cast<std::int32_t>(r.address.col.value()))));
  }
  orderChanged();
  return rewrites;
}

bool Sheet::swapColumns(std::uint64_t a, std::uint64_t b) {
  if (a == b) return true;
  if (a >= ColumnOrder::kSize || b >= ColumnOrder::kSize) return false;
  keepReorder({ReorderStep::Kind::SwapColumns, a, b});
  return true;
}

void Sheet::shiftStoredColumn(std::uint64_t from, std::uint64_t to) {
  moveStoredColumns({{from, to}}, false);
}

void Sheet::moveStoredColumns(const std::vector<ColumnMove>& moves, bool back) {
  if (moves.empty()) return;
  // The moves made in turn come to one renumbering of the stored columns, made at once: every
  // copy it needs first, so that a throw leaves every column where it was.
  std::uint64_t size = 0;
  for (const ColumnMove& m : moves) size = std::max({size, m.from + 1, m.to + 1});
  std::vector<std::uint64_t> at(size);  // at[p]: the column that ends at p
  for (std::uint64_t p = 0; p < size; ++p) at[p] = p;
  const auto move = [&](std::uint64_t from, std::uint64_t to) {
    const auto f = at.begin() + static_cast<std::ptrdiff_t>(from);
    const auto t = at.begin() + static_cast<std::ptrdiff_t>(to);
    if (from < to) std::rotate(f, f + 1, t + 1);
    if (to < from) std::rotate(t, f, f + 1);
  };
  if (back) {
    for (auto m = moves.rbegin(); m != moves.rend(); ++m) move(m->to, m->from);
  } else {
    for (const ColumnMove& m : moves) move(m.from, m.to);
  }
  std::vector<std::uint64_t> place(size);
  for (std::uint64_t p = 0; p < size; ++p) place[at[p]] = p;
  const auto renumbered = [&](const auto& map) {
    std::remove_cvref_t<decltype(map)> out;
    for (const auto& [c, v] : map) out.emplace(c < size ? place[c] : c, v);
    return out;
  };
  SheetLayout::ShiftedSizes widths{true, renumbered(layout_.columnWidths())};
  ColumnRecords records{renumbered(columnTypes_), renumbered(columnFormats_),
                        renumbered(columnTypeManager_.getAllSpecs())};
  storage_->permuteColumns(place);
  layout_.take(std::move(widths));
  takeColumnRecords(std::move(records));
  // The indexes follow each move in turn, as the columns would have.
  if (back) {
    for (auto m = moves.rbegin(); m != moves.rend(); ++m)
      indexUpkeep_.columnsShifted(ColumnShift::move(m->to, m->from));
  } else {
    for (const ColumnMove& m : moves) indexUpkeep_.columnsShifted(ColumnShift::move(m.from, m.to));
  }
}

Sheet::ColumnRecords Sheet::shiftedColumnRecords(const ColumnShift& shift) const {
  ColumnRecords records{columnTypes_, columnFormats_, columnTypeManager_.getAllSpecs()};
  shift.apply(records.types);
  shift.apply(records.formats);
  shift.apply(records.specs);
  return records;
}

void Sheet::takeColumnRecords(ColumnRecords&& records) noexcept {
  columnTypes_ = std::move(records.types);
  columnFormats_ = std::move(records.formats);
  columnTypeManager_.replaceSpecs(std::move(records.specs));
}

bool Sheet::reorderColumnsPhysically(std::uint64_t from, std::uint64_t to) {
  if (from == to) return true;
  if (from >= getMaxColumns() || to >= getMaxColumns()) return false;
  shiftStoredColumn(from, to);
  updateFormulasForMoveColumn(from, to);
  reportMoved(SheetChange::Kind::Columns, std::min(from, to));
  return true;
}

bool Sheet::commitColumnOrder() {
  if (!columnOrder_.isModified()) return true;
  // An order that is not a permutation (possible through setColumnOrder) cannot be reached by
  // moving columns; refuse it before anything moves rather than leave the data half-moved.
  const auto moves = planColumnMoves(columnOrder_.entries());
  if (!moves) return false;
  storeInShownOrder(*moves);
  return true;
}

std::vector<ColumnMove> Sheet::applyColumnOrder() {
  if (!columnOrder_.isModified() || showsColumnsInPlace()) return {};
  auto moves = planColumnMoves(columnOrder_.entries());
  if (!moves)
    throw InvalidOperationException(
        "Cannot change the columns: the column order is not a permutation of the columns");
  storeInShownOrder(*moves);
  return std::move(*moves);
}

void Sheet::storeInShownOrder(const std::vector<ColumnMove>& moves) {
  // Every logical address shows the same cell before and after, so formulas keep their text.
  moveStoredColumns(moves, false);
  columnOrder_.reset();
  reportMoved(SheetChange::Kind::Columns, 0);
}

void Sheet::restoreColumnOrder(const std::vector<ColumnMove>& moves) {
  if (moves.empty()) return;
  // The moves took the column stored at order[L] to L; made on the identity map they give that
  // order back.
  ColumnOrder order;
  for (const ColumnMove& m : moves) order.move(m.from, m.to);
  moveStoredColumns(moves, true);
  columnOrder_ = std::move(order);
  reportMoved(SheetChange::Kind::Columns, 0);
}

// ---- copy and region ----------------------------------------------------------------------------

std::unique_ptr<Sheet> Sheet::clone(std::string_view name) const {
  auto copy = std::make_unique<Sheet>(name.empty() ? getName() + "_Copy" : std::string(name));
  // The copy keeps every cell at its physical place and takes the order with it, so it shows
  // what this sheet shows at every logical address and can commit or change the order alike.
  storage_->visitCells([&](const CellAddress& a, const OptimizedCell& rec) {
    if (rec.isEmpty()) return 0;
    Cell cell = rebuildCell(rec);
    if (auto source = storage_->getSourceText(a)) cell.data.value.setRawText(*source);
    copy->putCell(a, cell);
    return 0;
  });
  if (columnOrder_.isModified()) copy->columnOrder_ = columnOrder_;
  copy->layout_.copySizesFrom(layout_);
  return copy;
}

CellRange Sheet::getCurrentRegion(const CellAddress& address) const {
  if (!storage_->hasCell(address)) return CellRange(address, address);
  const std::uint64_t rows = rowBound();
  const std::uint64_t columns = columnBound();
  const auto key = [](std::uint64_t r, std::uint64_t c) { return (c << 32) | r; };
  std::unordered_set<std::uint64_t> visited;
  std::deque<std::pair<std::uint64_t, std::uint64_t>> queue;
  std::uint64_t top = address.row.value(), bottom = top, left = address.col.value(), right = left;
  visited.insert(key(top, left));
  queue.emplace_back(top, left);
  while (!queue.empty()) {
    const auto [r, c] = queue.front();
    queue.pop_front();
    const std::pair<std::uint64_t, std::uint64_t> next[4] = {
        {r == 0 ? r : r - 1, c}, {r + 1, c}, {r, c == 0 ? c : c - 1}, {r, c + 1}};
    for (const auto& [nr, nc] : next) {
      if (!visited.insert(key(nr, nc)).second) continue;
      if (nr >= rows || nc >= columns || !storage_->hasCell(CellAddress(nr, nc))) continue;
      top = std::min(top, nr);
      bottom = std::max(bottom, nr);
      left = std::min(left, nc);
      right = std::max(right, nc);
      queue.emplace_back(nr, nc);
    }
  }
  return CellRange(CellAddress(top, left), CellAddress(bottom, right));
}

}  // namespace tablarium
