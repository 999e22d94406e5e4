/*
 * Finds, writes, removes and reads single cells of the store, and keeps its counts and bounds
 * exact while doing so. A write turns row and column into a slot through ensureSlot, which creates
 * column, block and record as needed, then stores the value and, apart from it, the ids in ids_. A
 * removal goes through removeAt and eraseSlot, which free what the slot owned, then its block and
 * column once these are empty. Both ends report to noteRowAdded or noteRowRemoved, which keep
 * maxRow_ and columnsAtMaxRow_ right without a scan in the common case. Reads use findSlot and
 * change nothing.
 */
#include "spreadsheet/storage/sparse_storage.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <new>

#include "platform/memory.h"
#include "platform/unicode.h"
#include "spreadsheet/storage/sparse_storage_layout.h"

namespace tablarium {

namespace {

using slot::kIdsBit;
using slot::kKindMask;

// Never destroyed: a store destroyed during static destruction still hands its blocks back.
platform::SlabPool& blockPool(std::size_t blockBytes) {
  // The first call fixes the block size for the whole process, since there is one pool whatever
  // size is passed later. Callers must therefore all pass the size of the same type, Block.
  static platform::SlabPool* const pool = new platform::SlabPool(blockBytes);
  return *pool;
}

// The fault point of failBlockAfter; a plain count, as thread-local objects must have no
// destructor here.
thread_local std::uint64_t blocksBeforeFailure = 0;

}  // namespace

void SparseStorage::failBlockAfter(std::uint64_t blocks) noexcept {
  blocksBeforeFailure = blocks;
}

void* SparseStorage::Block::operator new(std::size_t bytes) {
  // With a count of 3, two blocks are made (3 to 2, 2 to 1) and the third takes the count to 0 and
  // throws. At 0 the first test fails, so later blocks are made as usual.
  if (blocksBeforeFailure != 0 && --blocksBeforeFailure == 0) throw std::bad_alloc();
  return blockPool(bytes).allocate();
}

// Takes room for several blocks in one call from the pool that operator delete gives back to. This
// path does not pass the fault point, so such blocks do not count towards failBlockAfter.
void SparseStorage::Block::takeRoom(std::span<void*> pieces) {
  blockPool(sizeof(Block)).allocate(pieces);
}

void SparseStorage::Block::operator delete(void* block) noexcept {
  blockPool(sizeof(Block)).deallocate(block);
}

// Constructor and destructor are defined here rather than in the header, where Column is only
// declared: destroying columns_ needs the complete type.
SparseStorage::SparseStorage() : pool_(std::make_unique<CellPoolManager>()) {}
SparseStorage::~SparseStorage() = default;

// ---- lookup --------------------------------------------------------------------------------

const SparseStorage::Column* SparseStorage::findColumn(std::uint32_t column) const noexcept {
  // Column numbers are unique and ascending, so column n sits at index n when no column before it
  // is missing. A sheet filled from its first column on thus needs no search; with stored columns
  // 0, 1 and 5, column 5 falls through to the binary search.
  if (column < columns_.size() && columns_[column]->number == column) return columns_[column].get();
  const std::size_t i = columnLowerBound(column);
  return i < columns_.size() && columns_[i]->number == column ? columns_[i].get() : nullptr;
}

std::uint64_t SparseStorage::columnCellCount(std::uint64_t column) const noexcept {
  // Checked before the cast to 32 bits, which would otherwise turn column 4294967301 into column 5
  // and count the wrong cells.
  if (column > static_cast<std::uint64_t>(kMaxIndex)) return 0;
  const Column* c = findColumn(static_cast<std::uint32_t>(column));
  return c != nullptr ? c->count : 0;
}

SparseStorage::Column* SparseStorage::findColumn(std::uint32_t column) noexcept {
  return const_cast<Column*>(static_cast<const SparseStorage*>(this)->findColumn(column));
}

// Index of the first stored column numbered `column` or higher, or columns_.size() when there is
// none. It is also the place where a new column must be inserted to keep the order.
std::size_t SparseStorage::columnLowerBound(std::uint32_t column) const noexcept {
  return static_cast<std::size_t>(std::lower_bound(columns_.begin(), columns_.end(), column,
                                                   [](const std::unique_ptr<Column>& c,
                                                      std::uint32_t n) { return c->number < n; }) -
                                  columns_.begin());
}

// Inserting moves only the owning pointers, so a Column& or Slot taken earlier stays valid. A new
// column holds no block yet; the caller must store a cell in it before the bounds are worked out,
// as columnMaxRow reads the last block.
SparseStorage::Column& SparseStorage::ensureColumn(std::uint32_t column) {
  if (Column* c = findColumn(column)) return *c;
  const auto it = columns_.begin() + static_cast<std::ptrdiff_t>(columnLowerBound(column));
  auto c = std::make_unique<Column>();
  c->number = column;
  if (reserveBlocks_ != 0) c->blocks.reserve(reserveBlocks_);
  return **columns_.insert(it, std::move(c));
}

// The high bits of the row name the block and the low bits the place in it: with 256 rows to a
// block, row 600 is block 2, index 88. A block may exist without the row being stored, so its
// presence bit is checked too.
std::optional<SparseStorage::Slot> SparseStorage::findSlot(std::uint32_t row,
                                                           std::uint32_t column) const noexcept {
  const Column* c = findColumn(column);
  if (!c) return std::nullopt;
  Block* b = c->findBlock(row >> Block::kShift);
  const unsigned i = row & (Block::kSize - 1);
  if (!b || !b->has(i)) return std::nullopt;
  return Slot{const_cast<Column*>(c), b, i};
}

SparseStorage::Slot SparseStorage::ensureSlot(std::uint32_t row, std::uint32_t column,
                                              bool& created) {
  Column& c = ensureColumn(column);
  const std::uint32_t bi = row >> Block::kShift;
  Block* b = &c.findOrAddBlock(bi);
  const unsigned i = row & (Block::kSize - 1);
  created = !b->has(i);
  // A new slot is made a valid Empty record at once, because setCellStyle and setFormula write
  // only ids after this. The counts go up before noteRowAdded, which recognises a column's first
  // cell by a count of 1.
  if (created) {
    b->set(i);
    b->tags[i] = slot::kEmpty;
    b->payload[i] = 0;
    ++c.count;
    ++count_;
    noteRowAdded(c, row);
  }
  return Slot{&c, b, i};
}

// ---- bounds ----------------------------------------------------------------------------------

std::uint32_t SparseStorage::columnMaxRow(const Column& c) const noexcept {
  const auto& last = c.blocks.back();
  return (last.first << Block::kShift) | static_cast<std::uint32_t>(last.second->highest());
}

// Takes one column's last row from oldMax to newMax in the store's totals. Say three columns end
// at rows 10, 10 and 7. If the first drops to 4, one column is still at 10 and no scan is needed;
// if the second then drops to 6, the count reaches 0 and the rescan finds 7. The column's own
// maxRow must be updated before the call, as the rescan reads it.
void SparseStorage::noteMaxChange(bool hadOld, std::uint32_t oldMax, bool hasNew,
                                  std::uint32_t newMax) noexcept {
  if (hadOld && oldMax == maxRow_ && columnsAtMaxRow_ > 0) --columnsAtMaxRow_;
  if (hasNew) {
    if (newMax > maxRow_) {
      maxRow_ = newMax;
      columnsAtMaxRow_ = 1;
    } else if (newMax == maxRow_) {
      ++columnsAtMaxRow_;
    }
  }
  if (columnsAtMaxRow_ == 0) recomputeMaxRow();
}

// Expects c.count to include the new row already. A row above the column's last one cannot move
// the bounds, so filling gaps costs nothing here.
void SparseStorage::noteRowAdded(Column& c, std::uint32_t row) noexcept {
  if (c.count == 1) {
    c.maxRow = row;
    noteMaxChange(false, 0, true, row);
  } else if (row > c.maxRow) {
    const std::uint32_t old = c.maxRow;
    c.maxRow = row;
    noteMaxChange(true, old, true, row);
  }
}

// Called after the slot is erased. A column left empty must also be out of columns_ by then, or a
// rescan would still count its old maxRow.
void SparseStorage::noteRowRemoved(Column& c, std::uint32_t row) noexcept {
  if (row != c.maxRow) return;
  if (c.count == 0) {
    noteMaxChange(true, row, false, 0);
  } else {
    c.maxRow = columnMaxRow(c);
    noteMaxChange(true, row, true, c.maxRow);
  }
}

// Costs one step per column, not per cell, as it trusts each column's maxRow. Columns that end at
// row 0 are counted by the equality branch, since the search starts from 0.
void SparseStorage::recomputeMaxRow() noexcept {
  maxRow_ = 0;
  columnsAtMaxRow_ = 0;
  for (const auto& c : columns_) {
    if (c->maxRow > maxRow_) {
      maxRow_ = c->maxRow;
      columnsAtMaxRow_ = 1;
    } else if (c->maxRow == maxRow_) {
      ++columnsAtMaxRow_;
    }
  }
}

// Works the bounds out afresh from the blocks instead of adjusting them, for changes that did not
// report row by row. No column in columns_ may be without blocks.
void SparseStorage::refreshBounds() noexcept {
  for (auto& c : columns_) c->maxRow = columnMaxRow(*c);
  recomputeMaxRow();
}

std::pair<std::uint64_t, std::uint64_t> SparseStorage::getBounds() const noexcept {
  // An empty store gives the same answer as one holding only the first cell; getCellCount tells
  // them apart. The test also keeps back() from being called on an empty vector.
  if (count_ == 0) return {0, 0};
  return {maxRow_, columns_.back()->number};
}

CellRange SparseStorage::getUsedRange() const noexcept {
  const auto [r, c] = getBounds();
  return CellRange(CellAddress(RowIndex(static_cast<std::int32_t>(0)),
                               ColumnIndex(static_cast<std::int32_t>(0))),
                   CellAddress(RowIndex(static_cast<std::int32_t>(r)),
                               ColumnIndex(static_cast<std::int32_t>(c))));
}

// ---- ids ---------------------------------------------------------------------------------------

SparseStorage::Ids SparseStorage::idsAt(std::uint32_t row, std::uint32_t column,
                                        std::uint8_t tag) const {
  // The tag bit spares a hash look-up for the cells without ids.
  if (!(tag & kIdsBit)) return {};
  auto it = ids_.find(key(row, column));
  return it == ids_.end() ? Ids{} : it->second;
}

// Keeps the tag bit and the map entry in step: the bit is set exactly when ids_ has the key. The
// entry is made before the bit is set, so an allocation that throws leaves no bit without an
// entry. Three zero ids remove the entry.
void SparseStorage::setIds(const Slot& s, std::uint32_t row, std::uint32_t column, const Ids& ids) {
  std::uint8_t& tag = s.block->tags[s.index];
  if (ids.any()) {
    ids_[key(row, column)] = ids;
    tag |= kIdsBit;
  } else if (tag & kIdsBit) {
    ids_.erase(key(row, column));
    tag &= kKindMask;
  }
}

OptimizedCell SparseStorage::record(const Column& column, const Block& block, unsigned index,
                                    std::uint32_t row) const {
  OptimizedCell rec;
  const std::uint8_t tag = block.tags[index];
  rec.value = decode(column, tag, block.payload[index]);
  if (tag & kIdsBit) {
    const Ids ids = idsAt(row, column.number, tag);
    rec.styleId = ids.style;
    rec.metadataId = ids.metadata;
    rec.formulaId = ids.formula;
  }
  return rec;
}

// ---- writing -----------------------------------------------------------------------------------

template <class V>
void SparseStorage::setValueImpl(std::uint32_t row, std::uint32_t column, V&& value) {
  // An empty value with a file's text is a field of blanks read from a file: kept, as an import
  // keeps it.
  if (value.isEmpty() && value.rawText().empty()) {
    // The whole record goes, not just the value: style, metadata and formula ids are erased with
    // it.
    removeAt(row, column);
    return;
  }
  // Decided before the value is forwarded, since the write below may move its text away.
  const bool markJson =
      value.getType() == CellType::Text && !value.isJson() && slot::looksLikeJson(value.textView());
  bool created = false;
  const Slot s = ensureSlot(row, column, created);
  writeValue(s, std::forward<V>(value), markJson);
}

void SparseStorage::setCellValue(const CellAddress& address, const CellValue& value) {
  setValueImpl(static_cast<std::uint32_t>(address.row.asInt()),
               static_cast<std::uint32_t>(address.col.asInt()), value);
}

void SparseStorage::setCellValue(const CellAddress& address, CellValue&& value) {
  setValueImpl(static_cast<std::uint32_t>(address.row.asInt()),
               static_cast<std::uint32_t>(address.col.asInt()), std::move(value));
}

void SparseStorage::setCellValue(std::uint32_t row, std::uint32_t column, CellValue&& value) {
  // Plain numbers come in here, so the range is checked before anything is written. The flag tells
  // the error whether row or column was too large.
  if (row > kMaxIdx) detail::throwIndexTooLarge(false);
  if (column > kMaxIdx) detail::throwIndexTooLarge(true);
  setValueImpl(row, column, std::move(value));
}

// Replaces the value and all three ids, so an id that is 0 in `rec` clears the one the cell had.
// The value is stored as it comes, without the JSON test of setValueImpl.
void SparseStorage::storeRecord(std::uint32_t row, std::uint32_t column, const OptimizedCell& rec) {
  bool created = false;
  const Slot s = ensureSlot(row, column, created);
  writeValue(s, rec.value, false);
  setIds(s, row, column, Ids{rec.styleId, rec.metadataId, rec.formulaId});
}

void SparseStorage::setCell(const CellAddress& address, const CellValue& value,
                            const CellStyle& style, const CellMetadata& metadata,
                            std::string_view formula) {
  const auto row = static_cast<std::uint32_t>(address.row.asInt());
  const auto col = static_cast<std::uint32_t>(address.col.asInt());
  // Style and metadata alone do not keep a record here; setCellStyle is the way to style an empty
  // cell.
  if (value.isEmpty() && formula.empty()) {
    removeAt(row, col);
    return;
  }
  storeRecord(row, col, pool_->makeOptimizedCell(value, style, metadata, formula));
}

// The style is interned before the slot is made, so a throw there leaves no new empty record
// behind. The ids are read, changed in one field and written back whole, which keeps the cell's
// metadata and formula.
std::uint32_t SparseStorage::setCellStyle(const CellAddress& address, const CellStyle& style) {
  const auto row = static_cast<std::uint32_t>(address.row.asInt());
  const auto col = static_cast<std::uint32_t>(address.col.asInt());
  const std::uint32_t id = pool_->getStyleRegistry().intern(style);
  bool created = false;
  const Slot s = ensureSlot(row, col, created);
  Ids ids = idsAt(row, col, s.block->tags[s.index]);
  ids.style = id;
  setIds(s, row, col, ids);
  return id;
}

// Works as setCellStyle does, for the formula id. The stored value is left as it was; nothing is
// calculated here.
std::uint32_t SparseStorage::setFormula(const CellAddress& address, std::string_view formula) {
  const auto row = static_cast<std::uint32_t>(address.row.asInt());
  const auto col = static_cast<std::uint32_t>(address.col.asInt());
  const std::uint32_t id = pool_->getFormulaRegistry().intern(formula);
  bool created = false;
  const Slot s = ensureSlot(row, col, created);
  Ids ids = idsAt(row, col, s.block->tags[s.index]);
  ids.formula = id;
  setIds(s, row, col, ids);
  return id;
}

bool SparseStorage::replaceFormulaId(const CellAddress& address, std::uint32_t id) noexcept {
  const auto it = ids_.find(key(static_cast<std::uint32_t>(address.row.asInt()),
                                static_cast<std::uint32_t>(address.col.asInt())));
  // An id of 0 is refused because it would remove the formula and could leave an entry of three
  // zeros under a set tag bit. Overwriting a field of an existing entry allocates nothing, which
  // is why this can be noexcept.
  if (it == ids_.end() || it->second.formula == 0 || id == 0) return false;
  it->second.formula = id;
  return true;
}

// The payload and ids are freed while the tag still tells what the slot owns. When the block's
// last cell goes, the block is freed too and s.block must not be used again. An emptied column is
// only reported, because the caller still needs its maxRow.
void SparseStorage::eraseSlot(std::uint32_t row, const Slot& s, bool& columnGone) {
  Column& c = *s.column;
  const std::uint8_t tag = s.block->tags[s.index];
  releasePayload(c, tag, s.block->payload[s.index]);
  if (tag & kIdsBit) ids_.erase(key(row, c.number));
  s.block->reset(s.index);
  --c.count;
  --count_;
  columnGone = false;
  if (s.block->count == 0) {
    const std::uint32_t bi = row >> Block::kShift;
    c.blocks.erase(c.blocks.begin() + static_cast<std::ptrdiff_t>(c.lowerBound(bi)));
  }
  if (c.count == 0) columnGone = true;
}

bool SparseStorage::removeAt(std::uint32_t row, std::uint32_t column) {
  const auto s = findSlot(row, column);
  if (!s) return false;
  bool columnGone = false;
  eraseSlot(row, *s, columnGone);
  if (columnGone) {
    const std::size_t i = columnLowerBound(column);
    // The column leaves columns_ before the bounds are updated, so a rescan cannot see it. `hold`
    // keeps the object alive until noteRowRemoved has read its maxRow and count.
    std::unique_ptr<Column> hold = std::move(columns_[i]);
    columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(i));
    noteRowRemoved(*hold, row);
  } else {
    noteRowRemoved(*s->column, row);
  }
  return true;
}

bool SparseStorage::removeCell(const CellAddress& address) {
  return removeAt(static_cast<std::uint32_t>(address.row.asInt()),
                  static_cast<std::uint32_t>(address.col.asInt()));
}

// No payload is released one by one: the texts go with their columns and the side values with
// side_. The reserveBlocks_ hint stays, so columns made afterwards still use it.
void SparseStorage::clear() {
  columns_.clear();
  side_.clear();
  sideFree_.clear();
  ids_.clear();
  count_ = 0;
  maxRow_ = 0;
  columnsAtMaxRow_ = 0;
}

void SparseStorage::reserve(std::uint64_t rows, std::uint64_t columns) {
  // Rounds up to whole blocks: 1000 rows give 3 + 1 = 4 blocks of 256. Only the block lists of
  // columns made later get this room, no blocks, and the caps keep a huge hint from asking for
  // huge memory.
  reserveBlocks_ =
      static_cast<std::size_t>(std::min<std::uint64_t>((rows >> Block::kShift) + 1, 1u << 23));
  columns_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(columns, 1u << 16)));
}

// ---- reading -----------------------------------------------------------------------------------

CellValue SparseStorage::getCellValue(const CellAddress& address) const {
  const auto s = findSlot(static_cast<std::uint32_t>(address.row.asInt()),
                          static_cast<std::uint32_t>(address.col.asInt()));
  // Nothing stored and a stored empty record, such as a styled blank cell, both read as an empty
  // value; tryGetCell and hasCell tell them apart.
  if (!s) return CellValue();
  return decode(*s->column, s->block->tags[s->index], s->block->payload[s->index]);
}

std::optional<OptimizedCell> SparseStorage::tryGetCell(const CellAddress& address) const {
  const auto row = static_cast<std::uint32_t>(address.row.asInt());
  const auto s = findSlot(row, static_cast<std::uint32_t>(address.col.asInt()));
  if (!s) return std::nullopt;
  return record(*s->column, *s->block, s->index, row);
}

CellStyle SparseStorage::getCellStyle(const CellAddress& address) const {
  const auto row = static_cast<std::uint32_t>(address.row.asInt());
  const auto col = static_cast<std::uint32_t>(address.col.asInt());
  const auto s = findSlot(row, col);
  if (!s) return CellStyle{};
  return pool_->getStyle(idsAt(row, col, s->block->tags[s->index]).style);
}

std::string SparseStorage::getFormula(const CellAddress& address) const {
  const auto row = static_cast<std::uint32_t>(address.row.asInt());
  const auto col = static_cast<std::uint32_t>(address.col.asInt());
  const auto s = findSlot(row, col);
  if (!s) return {};
  return pool_->getFormula(idsAt(row, col, s->block->tags[s->index]).formula);
}

bool SparseStorage::hasCell(const CellAddress& address) const noexcept {
  return findSlot(static_cast<std::uint32_t>(address.row.asInt()),
                  static_cast<std::uint32_t>(address.col.asInt()))
      .has_value();
}

StorageStatistics SparseStorage::getStatistics() const noexcept {
  StorageStatistics st;
  const auto [r, c] = getBounds();
  st.storedCells = count_;
  // Bounds are zero-based, hence the + 1. With bounds (9, 4) and 10 cells stored, the range has 50
  // cells and the sparsity is 1 - 10/50 = 0.8. An empty store counts as a range of one cell, with
  // sparsity 1.
  st.usedRangeCells = (r + 1) * (c + 1);
  st.sparsity = st.usedRangeCells != 0 ? 1.0 - static_cast<double>(st.storedCells) /
                                                   static_cast<double>(st.usedRangeCells)
                                       : std::numeric_limits<double>::quiet_NaN();
  st.bytesUsed = st.storedCells * 104;
  // Dividing the limit first shows whether the product would pass 64 bits; if so, the largest
  // number stands in for it instead of a wrapped one.
  const std::uint64_t full = st.usedRangeCells > std::numeric_limits<std::uint64_t>::max() / 344
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : st.usedRangeCells * 344;
  st.bytesSaved = full < st.bytesUsed ? 0 : full - st.bytesUsed;
  return st;
}

// Counts reserved capacity rather than use for the vectors, and walks columns, not cells. Memory
// that side values own outside their own object, and the pool of styles and formulas, are not
// included.
StorageMemory SparseStorage::memoryUsage() const noexcept {
  StorageMemory m;
  m.blockBytes = columns_.capacity() * sizeof(void*);
  for (const auto& c : columns_) {
    m.blockBytes += sizeof(Column) + c->blocks.capacity() * sizeof(Column::Entry) +
                    c->blocks.size() * sizeof(Block);
    m.textBytes += c->texts.reservedBytes();
    m.deadTextBytes += c->texts.deadBytes();
  }
  m.sideValues = side_.size();
  m.sideValueBytes =
      side_.capacity() * sizeof(CellValue) + sideFree_.capacity() * sizeof(std::uint32_t);
  m.idEntries = ids_.size();
  // A node of the id map: the key, the ids, the link and the cached hash.
  m.idBytes = ids_.size() * (sizeof(std::uint64_t) + sizeof(Ids) + 2 * sizeof(void*)) +
              ids_.bucket_count() * sizeof(void*);
  return m;
}

}  // namespace tablarium
