// SparseStorage: walks, range reads and structure changes.
#include <algorithm>
#include <bit>
#include <limits>

#include "spreadsheet/storage/sparse_storage.h"
#include "spreadsheet/storage/sparse_storage_layout.h"

namespace tablarium {

namespace {

// Kept in 64 bits so that row and column arguments, which arrive as std::uint64_t, are compared
// before they are narrowed to 32 bits.
constexpr std::uint64_t kMaxIdx64 = static_cast<std::uint64_t>(kMaxIndex);

// Last index of first .. first + count - 1, clamped to the largest index.
std::uint64_t lastOf(std::uint64_t first, std::uint64_t count) noexcept {
  // The room left after first is compared instead of the sum, so a huge count cannot wrap. With
  // first = 5 and count = 3 the result is 7; with first two below the largest index and count =
  // 10, 9 > 2 and the largest index comes back. count must be at least 1, since count - 1 would
  // wrap for 0; the callers return early on 0.
  return count - 1 > kMaxIdx64 - first ? kMaxIdx64 : first + count - 1;
}

}  // namespace

// ---- walks and range reads ------------------------------------------------------------------

std::vector<CellAddress> SparseStorage::getAddresses() const {
  // Addresses come out column by column in ascending column number, and within a column by
  // ascending row, because columns_ and each column's blocks are kept sorted for the binary
  // searches.
  std::vector<CellAddress> out;
  out.reserve(static_cast<std::size_t>(count_));
  for (const auto& c : columns_) {
    for (const auto& [bi, b] : c->blocks) {
      for (int i = b->nextFrom(0); i >= 0; i = b->nextFrom(static_cast<unsigned>(i) + 1)) {
        // The block number gives the high bits of the row and the slot the low eight: slot 5 of
        // block 2 is row 2 * 256 + 5 = 517.
        out.push_back(addressOf((bi << Block::kShift) | static_cast<std::uint32_t>(i), c->number));
      }
    }
  }
  return out;
}

// Hands each cell to the callback as a copy and writes back what differs afterwards. c and b stay
// in use after the callback returns, so the callback must not erase the column or block being
// walked.
std::int32_t SparseStorage::forEachCell(const CellVisitor& visit) {
  for (std::size_t ci = 0; ci < columns_.size(); ++ci) {
    Column& c = *columns_[ci];
    for (std::size_t k = 0; k < c.blocks.size(); ++k) {
      const std::uint32_t bi = c.blocks[k].first;
      Block& b = *c.blocks[k].second;
      for (int i = b.nextFrom(0); i >= 0; i = b.nextFrom(static_cast<unsigned>(i) + 1)) {
        const std::uint32_t row = (bi << Block::kShift) | static_cast<std::uint32_t>(i);
        OptimizedCell rec = record(c, b, static_cast<unsigned>(i), row);
        // A second copy, because rec is open to change by the callback and the comparison below
        // needs the state before it.
        const OptimizedCell before = rec;
        const std::int32_t rc = visit(addressOf(row, c.number), rec);
        if (!(rec == before)) {
          // The walk hands out a copy: keep what the callback changed. The slot stays, so the walk
          // goes on undisturbed.
          // A value left as it was keeps the cell's source text.
          const Slot s{&c, &b, static_cast<unsigned>(i)};
          if (!(rec.value == before.value))
            writeValue(s, static_cast<const CellValue&>(rec.value), false);
          // All three ids are written together, so ids the callback left alone are simply stored
          // again with their old numbers, even when only the value changed.
          setIds(s, row, c.number, Ids{rec.styleId, rec.metadataId, rec.formulaId});
        }
        // Tested after the write-back, so the cell at which the callback asks to stop still keeps
        // its changes.
        if (rc != 0) return rc;
      }
    }
  }
  return 0;
}

// The read-only counterpart of forEachCell: same order and same stop on a nonzero result, which is
// passed on to the caller. The record is a temporary, so a callback that wants to keep it has to
// copy it.
std::int32_t SparseStorage::visitCells(const ConstCellVisitor& visit) const {
  for (const auto& c : columns_) {
    for (const auto& [bi, b] : c->blocks) {
      for (int i = b->nextFrom(0); i >= 0; i = b->nextFrom(static_cast<unsigned>(i) + 1)) {
        const std::uint32_t row = (bi << Block::kShift) | static_cast<std::uint32_t>(i);
        const std::int32_t rc =
            visit(addressOf(row, c->number), record(*c, *b, static_cast<unsigned>(i), row));
        if (rc != 0) return rc;
      }
    }
  }
  return 0;
}

// Wraps the callback for forEachRecordInColumn and drops the formula id; a false result from fn
// ends the walk there too.
void SparseStorage::forEachInColumn(
    std::uint64_t column, std::uint64_t firstRow, std::uint64_t lastRow,
    const std::function<bool(std::uint32_t, const CellValue&)>& fn) const {
  forEachRecordInColumn(
      column, firstRow, lastRow,
      [&fn](std::uint32_t row, const CellValue& value, std::uint32_t) { return fn(row, value); });
}

// Calls fn for the stored cells of an inclusive row span in ascending order, until fn returns
// false. Rows without a cell are skipped, not reported as empty.
void SparseStorage::forEachRecordInColumn(
    std::uint64_t column, std::uint64_t firstRow, std::uint64_t lastRow,
    const std::function<bool(std::uint32_t, const CellValue&, std::uint32_t)>& fn) const {
  // Must come before the casts to 32 bits: a column of 2^32 would otherwise turn into column 0. An
  // overlarge last row is not refused but clamped, so callers may pass any large number for "to
  // the end".
  if (column > kMaxIdx64 || firstRow > kMaxIdx64 || lastRow < firstRow) return;
  lastRow = std::min(lastRow, kMaxIdx64);
  const Column* c = findColumn(static_cast<std::uint32_t>(column));
  if (!c) return;
  // Starts at the first stored block whose number is not below that of firstRow, so in the loop
  // firstRow - base is less than a block whenever firstRow lies above base.
  for (std::size_t k = c->lowerBound(static_cast<std::uint32_t>(firstRow >> Block::kShift));
       k < c->blocks.size(); ++k) {
    const auto& [bi, b] = c->blocks[k];
    const std::uint64_t base = static_cast<std::uint64_t>(bi) << Block::kShift;
    if (base > lastRow) break;
    // Only the first block can begin part-way. With firstRow = 300, block 1 has base 256 and
    // starts at slot 44, while block 2 has base 512 and starts at slot 0.
    const unsigned from = firstRow > base ? static_cast<unsigned>(firstRow - base) : 0;
    for (int i = b->nextFrom(from); i >= 0; i = b->nextFrom(static_cast<unsigned>(i) + 1)) {
      const std::uint64_t row = base + static_cast<unsigned>(i);
      // Rows only rise from here on, so the first one past the span ends the whole walk and not
      // just this block.
      if (row > lastRow) return;
      const std::uint8_t tag = b->tags[i];
      const auto r = static_cast<std::uint32_t>(row);
      // The tag's ids bit tells whether the cell has an entry in ids_, which saves a hash lookup
      // for cells that have none.
      const std::uint32_t formula = (tag & slot::kIdsBit) ? idsAt(r, c->number, tag).formula : 0;
      if (!fn(r, decode(*c, tag, b->payload[i]), formula)) return;
    }
  }
}

// Shows a cell without copying inline text: view.text then points into the block itself and holds
// only while the slot is unchanged. Other values are decoded into the caller's `decoded`, which
// view.value points to, so the next call with the same object overwrites them. view.value is null
// exactly when the cell is seen as text.
void SparseStorage::viewAt(const Column& c, const Block& b, unsigned i, std::uint32_t row,
                           StoredCellView& view, CellValue& decoded) const {
  const std::uint8_t tag = b.tags[i];
  const std::uint8_t kind = tag & slot::kKindMask;
  view.formulaId = (tag & slot::kIdsBit) ? idsAt(row, c.number, tag).formula : 0;
  if (kind == slot::kArenaText || kind == slot::kArenaJson) {
    view.text = c.texts.get(b.payload[i]);
    view.value = nullptr;
  } else if ((kind >= slot::kInlineText && kind <= slot::kInlineText + slot::kInlineMax) ||
             (kind >= slot::kInlineJson && kind <= slot::kInlineJson + slot::kInlineMax)) {
    // An inline kind carries the text length as its distance from the first kind of its range:
    // slot::kInlineText + 3 is a text of three bytes. The range has to be told apart first, or the
    // length would be measured from the wrong start.
    const unsigned first = kind >= slot::kInlineJson ? slot::kInlineJson : slot::kInlineText;
    // The address is taken of the payload in the block and not of a local copy, which would be
    // gone when the view is used.
    view.text = std::string_view(reinterpret_cast<const char*>(&b.payload[i]), kind - first);
    view.value = nullptr;
  } else {
    decoded = decode(c, tag, b.payload[i]);
    view.text = {};
    view.value = &decoded;
  }
}

// For a span that is empty or out of range, or a column that is not stored, column_ stays null,
// and next() then reports the end at once.
SparseStorage::ColumnCursor::ColumnCursor(const SparseStorage& storage, std::uint64_t column,
                                          std::uint64_t firstRow, std::uint64_t lastRow) noexcept
    : storage_(storage), firstRow_(firstRow), lastRow_(std::min(lastRow, kMaxIdx64)) {
  if (column > kMaxIdx64 || firstRow > kMaxIdx64 || lastRow < firstRow) return;
  column_ = storage.findColumn(static_cast<std::uint32_t>(column));
  if (column_ != nullptr)
    block_ = column_->lowerBound(static_cast<std::uint32_t>(firstRow >> Block::kShift));
}

// Fills the run with the cells of one block, so a run holds at most Block::kSize entries. Returns
// false once no block is left with a row in the span.
bool SparseStorage::ColumnCursor::next(StoredCellRun& run) {
  // Only the size is reset. The arrays keep entries of the previous run, so a reader must stay
  // below run.size.
  run.size = 0;
  // A block may hold no row of the span beyond firstRow_: the next one is read then.
  while (run.size == 0 && column_ != nullptr && block_ < column_->blocks.size()) {
    // The position moves on before the block is read, so the next call goes on with the following
    // block.
    const auto& [bi, b] = column_->blocks[block_++];
    const std::uint64_t base = static_cast<std::uint64_t>(bi) << Block::kShift;
    // Blocks are in ascending order, so a further call would meet a still higher base, or the end,
    // and return false again.
    if (base > lastRow_) break;
    const unsigned from = firstRow_ > base ? static_cast<unsigned>(firstRow_ - base) : 0;
    // Last slot of the block inside the span. With lastRow_ = 600, block 1 (base 256) gives 344,
    // which is beyond the block and becomes 255, while block 2 (base 512) gives 88.
    const unsigned to =
        lastRow_ - base < Block::kSize ? static_cast<unsigned>(lastRow_ - base) : Block::kSize - 1;
    for (int i = b->nextFrom(from); i >= 0 && static_cast<unsigned>(i) <= to;
         i = b->nextFrom(static_cast<unsigned>(i) + 1)) {
      const auto r = static_cast<std::uint32_t>(base + static_cast<unsigned>(i));
      const std::size_t k = run.size++;
      const std::uint8_t tag = b->tags[i];
      const std::uint8_t kind = tag & slot::kKindMask;
      const std::uint64_t payload = b->payload[i];
      run.rows[k] = r;
      run.formulaIds[k] =
          (tag & slot::kIdsBit) ? storage_.idsAt(r, column_->number, tag).formula : 0;
      // The raw payload is stored for every cell, but it stands for the value only together with a
      // nonzero key kind; the branches below set that kind to 0 where the payload is not enough.
      run.keys[k] = payload;
      run.mayHaveSource[k] = slot::isNumberFixed(kind) || kind == slot::kNumberRaw ||
                             kind == slot::kDateTimeSpace || kind == slot::kSide;
      if (kind == slot::kNumber || slot::isNumberFixed(kind)) {
        // A number's text form lives beside the value: every such slot reads as a plain number.
        run.forms[k] = StoredCellRun::Form::Number;
        run.numbers[k] = std::bit_cast<double>(payload);
        // Fixed-format numbers get the key kind of plain ones, so the same number written in two
        // text forms has the same key and key kind.
        run.keyKinds[k] = slot::kNumber;
      } else if (kind == slot::kArenaText || kind == slot::kArenaJson) {
        run.forms[k] = StoredCellRun::Form::Text;
        run.texts[k] = column_->texts.get(payload);
        // An arena payload only says where the column's text store holds the text, so it is no key
        // for the text itself.
        run.keyKinds[k] = 0;
      } else if ((kind >= slot::kInlineText && kind <= slot::kInlineText + slot::kInlineMax) ||
                 (kind >= slot::kInlineJson && kind <= slot::kInlineJson + slot::kInlineMax)) {
        const unsigned first = kind >= slot::kInlineJson ? slot::kInlineJson : slot::kInlineText;
        run.forms[k] = StoredCellRun::Form::Text;
        // Points into the block's payload, as in viewAt, so the run's texts must be used before
        // the slot changes.
        run.texts[k] =
            std::string_view(reinterpret_cast<const char*>(&b->payload[i]), kind - first);
        run.keyKinds[k] = 0;
      } else {
        run.forms[k] = StoredCellRun::Form::Value;
        // Reached by the kinds that are neither plain or fixed numbers nor text, slot::kNumberInt
        // and slot::kNumberRaw among them.
        run.values[k] = storage_.decode(*column_, tag, payload);
        // Side values and arena numbers are not held by the payload alone.
        run.keyKinds[k] = kind == slot::kSide || slot::isArena(kind) ? 0 : kind;
      }
    }
  }
  return run.size != 0;
}

void SparseStorage::forEachCellViewInColumn(
    std::uint64_t column, std::uint64_t firstRow, std::uint64_t lastRow,
    const std::function<bool(std::uint32_t, const StoredCellView&)>& fn) const {
  if (column > kMaxIdx64 || firstRow > kMaxIdx64 || lastRow < firstRow) return;
  lastRow = std::min(lastRow, kMaxIdx64);
  const Column* c = findColumn(static_cast<std::uint32_t>(column));
  if (!c) return;
  // One decoded value and one view serve the whole walk, so fn must copy whatever it wants to keep
  // beyond its own call.
  CellValue decoded;
  StoredCellView view;
  for (std::size_t k = c->lowerBound(static_cast<std::uint32_t>(firstRow >> Block::kShift));
       k < c->blocks.size(); ++k) {
    const auto& [bi, b] = c->blocks[k];
    const std::uint64_t base = static_cast<std::uint64_t>(bi) << Block::kShift;
    if (base > lastRow) break;
    const unsigned from = firstRow > base ? static_cast<unsigned>(firstRow - base) : 0;
    for (int i = b->nextFrom(from); i >= 0; i = b->nextFrom(static_cast<unsigned>(i) + 1)) {
      const std::uint64_t row = base + static_cast<unsigned>(i);
      if (row > lastRow) return;
      const auto r = static_cast<std::uint32_t>(row);
      viewAt(*c, *b, static_cast<unsigned>(i), r, view, decoded);
      if (!fn(r, view)) return;
    }
  }
}

// Sums up an inclusive row span without decoding its values: the kinds in the tags are enough,
// except for side values, which are asked for their type. A span that is empty, out of range or
// without cells gives the default result.
ColumnContents SparseStorage::columnContents(std::uint64_t column, std::uint64_t firstRow,
                                             std::uint64_t lastRow) const {
  ColumnContents out;
  if (column > kMaxIdx64 || firstRow > kMaxIdx64 || lastRow < firstRow) return out;
  lastRow = std::min(lastRow, kMaxIdx64);
  const Column* c = findColumn(static_cast<std::uint32_t>(column));
  if (!c) return out;
  // One bit per CellType, so a type met in many cells is recorded once.
  const auto mark = [&out](CellType t) { out.types |= 1U << static_cast<unsigned>(t); };
  for (std::size_t k = c->lowerBound(static_cast<std::uint32_t>(firstRow >> Block::kShift));
       k < c->blocks.size(); ++k) {
    const auto& [bi, b] = c->blocks[k];
    const std::uint64_t base = static_cast<std::uint64_t>(bi) << Block::kShift;
    if (base > lastRow) break;
    const unsigned from = firstRow > base ? static_cast<unsigned>(firstRow - base) : 0;
    for (int i = b->nextFrom(from); i >= 0; i = b->nextFrom(static_cast<unsigned>(i) + 1)) {
      const std::uint64_t row = base + static_cast<unsigned>(i);
      if (row > lastRow) return out;
      const std::uint8_t tag = b->tags[i];
      const std::uint8_t kind = tag & slot::kKindMask;
      const std::uint64_t payload = b->payload[i];
      // The ids bit may be set for a style or metadata id alone, so the formula id itself has to
      // be looked at.
      if ((tag & slot::kIdsBit) &&
          idsAt(static_cast<std::uint32_t>(row), c->number, tag).formula != 0) {
        out.formulas = true;
      }
      switch (kind) {
        // Adds no type; a formula on such a cell has already been counted above.
        case slot::kEmpty:
          break;
        case slot::kNumberInt:
          out.integerPrecision = true;
          mark(CellType::Number);
          break;
        case slot::kNumber:
        case slot::kNumberRaw:
          mark(CellType::Number);
          break;
        case slot::kBool: {
          mark(CellType::Boolean);
          // Bits 1 to 3 of the payload hold the length of the boolean's source text, 0 to 7, and
          // its bytes follow from bit 8 upwards. A length of 4 reads the bytes at shifts 8, 16, 24
          // and 32; the largest length ends at shift 56, still inside the payload.
          const std::size_t length = (payload >> 1) & 0x7U;
          for (std::size_t j = 1; j <= length; ++j) {
            const auto byte = static_cast<unsigned>((payload >> (8 * j)) & 0xFFU);
            // The bytes met form a 256-bit set: 'T' is 84, so it sets bit 84 & 63 = 20 of word 84
            // >> 6 = 1.
            out.booleanTextBytes[byte >> 6] |= std::uint64_t{1} << (byte & 63U);
          }
          break;
        }
        case slot::kDate:
          mark(CellType::Date);
          break;
        case slot::kTime:
          mark(CellType::Time);
          break;
        case slot::kDateTime:
        case slot::kDateTimeSpace:
          mark(CellType::DateTime);
          break;
        case slot::kError:
          mark(CellType::Error);
          break;
        case slot::kSide:
          // The payload of a side value is its index in side_, and the type is known only there.
          mark(side_[payload].getType());
          out.displayOptions = true;
          break;
        // Kinds that span a range cannot be listed as single cases. What is not a fixed-format
        // number here counts as text, and that includes the JSON kinds.
        default:
          mark(slot::isNumberFixed(kind) ? CellType::Number : CellType::Text);
          break;
      }
    }
  }
  return out;
}

std::vector<CellValue> SparseStorage::getColumnValues(std::uint64_t column, std::uint64_t firstRow,
                                                      std::uint64_t lastRow) const {
  if (lastRow < firstRow) return {};
  // One value per row asked for, stored or not: rows 10 to 12 give three values with row 11 at
  // index 1. Rows without a cell keep a default CellValue.
  std::vector<CellValue> out(static_cast<std::size_t>(lastRow - firstRow + 1));
  forEachInColumn(column, firstRow, lastRow, [&](std::uint32_t row, const CellValue& v) {
    out[static_cast<std::size_t>(row - firstRow)] = v;
    return true;
  });
  return out;
}

std::vector<CellAddress> SparseStorage::getColumnAddresses(std::uint64_t column) const {
  std::vector<CellAddress> out;
  if (column > kMaxIdx64) return out;
  const Column* c = findColumn(static_cast<std::uint32_t>(column));
  if (!c) return out;
  // The column's count equals its number of set slots, so the vector is filled without growing.
  out.reserve(static_cast<std::size_t>(c->count));
  for (const auto& [bi, b] : c->blocks) {
    for (int i = b->nextFrom(0); i >= 0; i = b->nextFrom(static_cast<unsigned>(i) + 1)) {
      out.push_back(addressOf((bi << Block::kShift) | static_cast<std::uint32_t>(i), c->number));
    }
  }
  return out;
}

std::vector<CellAddress> SparseStorage::getRowAddresses(std::uint64_t row) const {
  std::vector<CellAddress> out;
  if (row > kMaxIdx64) return out;
  const auto r = static_cast<std::uint32_t>(row);
  for (const auto& c : columns_) {
    // One binary search per stored column, as cells are grouped by column. Row 517 is looked up as
    // slot 5 of block 2 in each of them.
    const Block* b = c->findBlock(r >> Block::kShift);
    if (b && b->has(r & (Block::kSize - 1))) out.push_back(addressOf(r, c->number));
  }
  return out;
}

SparseStorage::CellMap SparseStorage::getCellsInRange(const CellRange& range) const {
  CellMap out;
  const auto firstRow = static_cast<std::uint32_t>(range.start.row.asInt());
  const auto lastRow = static_cast<std::uint32_t>(range.end.row.asInt());
  const auto lastCol = static_cast<std::uint32_t>(range.end.col.asInt());
  // Both ends of the range are inclusive. The walk starts at the first stored column not below the
  // range and skips unstored ones at no cost.
  for (std::size_t ci = columnLowerBound(static_cast<std::uint32_t>(range.start.col.asInt()));
       ci < columns_.size() && columns_[ci]->number <= lastCol; ++ci) {
    const Column& c = *columns_[ci];
    for (std::size_t k = c.lowerBound(firstRow >> Block::kShift); k < c.blocks.size(); ++k) {
      const auto& [bi, b] = c.blocks[k];
      const std::uint32_t base = bi << Block::kShift;
      if (base > lastRow) break;
      const unsigned from = firstRow > base ? firstRow - base : 0;
      for (int i = b->nextFrom(from); i >= 0; i = b->nextFrom(static_cast<unsigned>(i) + 1)) {
        const std::uint32_t row = base + static_cast<std::uint32_t>(i);
        // Leaves only the slot loop; the next block then has a base beyond lastRow and ends the
        // block loop.
        if (row > lastRow) break;
        out.emplace(addressOf(row, c.number), record(c, *b, static_cast<unsigned>(i), row));
      }
    }
  }
  return out;
}

SparseStorage::CellMap SparseStorage::copyCellMap() const {
  CellMap out;
  out.reserve(static_cast<std::size_t>(count_));
  visitCells(ConstCellVisitor([&](const CellAddress& a, const OptimizedCell& rec) {
    out.emplace(a, rec);
    return 0;
  }));
  return out;
}

// Finds the next stored cell from start in one direction, start itself excluded. start need not be
// stored, and it is returned unchanged when there is no such cell or the direction is unknown.
CellAddress SparseStorage::findNearestAddress(const CellAddress& start, int direction) const {
  const auto row = static_cast<std::uint32_t>(start.row.asInt());
  const auto col = static_cast<std::uint32_t>(start.col.asInt());
  switch (direction) {
    case Up:
    case Down: {
      const Column* c = findColumn(col);
      if (!c) return start;
      const std::uint32_t sbi = row >> Block::kShift;
      const unsigned within = row & (Block::kSize - 1);
      const std::size_t k = c->lowerBound(sbi);
      // Whether the block of start is stored at all. If it is not, k already names the first block
      // after it.
      const bool here = k < c->blocks.size() && c->blocks[k].first == sbi;
      if (direction == Up) {
        if (here) {
          const int i = c->blocks[k].second->prevBefore(within);
          if (i >= 0) return addressOf((sbi << Block::kShift) | static_cast<std::uint32_t>(i), col);
        }
        // k is the first block not below that of start, so k - 1 is the nearest one above on the
        // sheet in either case.
        if (k == 0) return start;
        const auto& [bi, b] = c->blocks[k - 1];
        // Stored blocks hold at least one cell, as emptied ones are erased, so highest() has a
        // slot to give; the same holds for nextFrom(0) further down.
        return addressOf((bi << Block::kShift) | static_cast<std::uint32_t>(b->highest()), col);
      }
      std::size_t next = k;
      if (here) {
        // For the last slot of a block this asks from 256, one past the end, which has to answer
        // with a negative number: from row 511 the search goes on in the next block.
        const int i = c->blocks[k].second->nextFrom(within + 1);
        if (i >= 0) return addressOf((sbi << Block::kShift) | static_cast<std::uint32_t>(i), col);
        ++next;
      }
      if (next >= c->blocks.size()) return start;
      const auto& [bi, b] = c->blocks[next];
      return addressOf((bi << Block::kShift) | static_cast<std::uint32_t>(b->nextFrom(0)), col);
    }
    case Left:
    case Right: {
      const std::uint32_t bi = row >> Block::kShift;
      const unsigned within = row & (Block::kSize - 1);
      auto stored = [&](const Column& c) {
        const Block* b = c.findBlock(bi);
        return b && b->has(within);
      };
      const std::size_t k = columnLowerBound(col);
      if (direction == Left) {
        // The index is tested before it is lowered, which lets an unsigned counter run down to 0
        // and stop. Columns before k all have numbers below col.
        for (std::size_t ci = k; ci-- > 0;) {
          if (stored(*columns_[ci])) return addressOf(row, columns_[ci]->number);
        }
      } else {
        for (std::size_t ci = k; ci < columns_.size(); ++ci) {
          // The lower bound may be the column of start itself, which must not be found again.
          if (columns_[ci]->number > col && stored(*columns_[ci]))
            return addressOf(row, columns_[ci]->number);
        }
      }
      return start;
    }
    default:
      return start;
  }
}

// ---- removal of areas ---------------------------------------------------------------------

void SparseStorage::eraseRect(std::uint64_t firstRow, std::uint64_t lastRow, std::uint64_t firstCol,
                              std::uint64_t lastCol, CellMap* out) {
  // Both spans are inclusive. The first indexes are refused when too large, since they are
  // narrowed to 32 bits below, while the last ones are clamped.
  if (firstRow > kMaxIdx64 || firstCol > kMaxIdx64 || lastRow < firstRow || lastCol < firstCol)
    return;
  lastRow = std::min(lastRow, kMaxIdx64);
  lastCol = std::min(lastCol, kMaxIdx64);
  bool changed = false;
  for (std::size_t ci = columnLowerBound(static_cast<std::uint32_t>(firstCol));
       ci < columns_.size() && columns_[ci]->number <= lastCol;) {
    Column& c = *columns_[ci];
    for (std::size_t k = c.lowerBound(static_cast<std::uint32_t>(firstRow >> Block::kShift));
         k < c.blocks.size(); ++k) {
      const auto& [bi, b] = c.blocks[k];
      const std::uint64_t base = static_cast<std::uint64_t>(bi) << Block::kShift;
      if (base > lastRow) break;
      const unsigned from = firstRow > base ? static_cast<unsigned>(firstRow - base) : 0;
      for (int i = b->nextFrom(from); i >= 0; i = b->nextFrom(static_cast<unsigned>(i) + 1)) {
        const auto row = static_cast<std::uint32_t>(base + static_cast<unsigned>(i));
        if (row > lastRow) break;
        // The record is built before the payload is released, because it is decoded from that
        // payload.
        if (out)
          out->emplace(addressOf(row, c.number), record(c, *b, static_cast<unsigned>(i), row));
        const std::uint8_t tag = b->tags[i];
        releasePayload(c, tag, b->payload[i]);
        if (tag & slot::kIdsBit) ids_.erase(key(row, c.number));
        // The walk looks only beyond slot i for the next cell, so clearing the current one does
        // not disturb it.
        b->reset(static_cast<unsigned>(i));
        --c.count;
        --count_;
        changed = true;
      }
    }
    // Emptied blocks are erased only after the block loop, whose index k would otherwise skip
    // entries.
    std::erase_if(c.blocks, [](const Column::Entry& e) { return e.second->count == 0; });
    if (c.count == 0) {
      columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(ci));
    } else {
      // Compaction moves texts, and a Lift still holds payloads that refer to their old places. It
      // therefore waits until no lift is open on the column.
      if (c.lifts == 0 && c.texts.wantsCompaction()) compactTexts(c);
      // Advanced only when the column stays; after an erase the next column has already moved to
      // ci.
      ++ci;
    }
  }
  if (changed) refreshBounds();
}

void SparseStorage::removeRange(const CellRange& range) {
  // Without an output map the cells are dropped and no records are built.
  eraseRect(range.start.row.value(), range.end.row.value(), range.start.col.value(),
            range.end.col.value(), nullptr);
}

SparseStorage::CellMap SparseStorage::clearRows(std::uint64_t first, std::uint64_t count) {
  CellMap out;
  // A count of 0 is kept away from lastOf, whose arithmetic needs at least 1. All columns are
  // covered, and the removed cells are returned.
  if (count != 0) eraseRect(first, lastOf(first, count), 0, kMaxIdx64, &out);
  return out;
}

SparseStorage::CellMap SparseStorage::clearColumns(std::uint64_t first, std::uint64_t count) {
  CellMap out;
  if (count != 0) eraseRect(0, kMaxIdx64, first, lastOf(first, count), &out);
  return out;
}

// ---- moving rows and columns --------------------------------------------------------------

std::unordered_map<std::uint64_t, SparseStorage::Ids> SparseStorage::rekeyedIds(
    const std::function<bool(std::uint32_t&, std::uint32_t&)>& move) const {
  // A new table is built and ids_ is left alone, so callers can do this allocating step before
  // they change anything.
  std::unordered_map<std::uint64_t, Ids> next;
  if (ids_.empty()) return next;
  next.reserve(ids_.size());
  for (const auto& [k, ids] : ids_) {
    // A key holds the row in its low 32 bits and the column in its high 32: row 7 of column 2 is
    // (2 << 32) + 7.
    auto row = static_cast<std::uint32_t>(k);
    auto col = static_cast<std::uint32_t>(k >> 32);
    // move changes the row and column in place, or returns false to leave the entry out. It must
    // not send two cells to one place, since emplace would keep only the first.
    if (move(row, col)) next.emplace(key(row, col), ids);
  }
  return next;
}

void SparseStorage::lineMoveFaultPoint() {
  // Counts down to a simulated allocation failure: with the counter at 3, the third call throws
  // and later ones pass, as 0 means off. The row and column moves call it before they change
  // anything.
  if (failLinesAfter_ != 0 && --failLinesAfter_ == 0) throw std::bad_alloc();
}

// Drops the rows from dropFirst up to but not including `from`, moves those at `from` and beyond
// by delta, and leaves the ones before dropFirst. Deleting 5 rows at 10 is (10, 15, -5): row 15
// lands on 10. Callers must ensure that no moved row passes the largest index.
void SparseStorage::shiftRows(std::uint64_t dropFirst, std::uint64_t from, std::int64_t delta) {
  // Planned first, changing nothing: the blocks each column ends with, and the few it needs beyond
  // those the shift empties and uses again. The shift itself then cannot fail.
  const bool aligned = (delta & static_cast<std::int64_t>(Block::kSize - 1)) == 0;
  const auto dropped = [&](std::uint64_t row) { return row >= dropFirst && row < from; };
  const auto targetOf = [&](std::uint64_t row) {
    return static_cast<std::uint32_t>(row >= from ? static_cast<std::int64_t>(row) + delta
                                                  : static_cast<std::int64_t>(row));
  };
  struct Planned {
    Column* column;
    std::size_t start;
    std::vector<Column::Entry> blocks;          // room for every block the column ends with
    std::vector<std::unique_ptr<Block>> spare;  // made beforehand, then the emptied ones
  };
  std::vector<Planned> plans;
  plans.reserve(columns_.size());
  for (auto& cp : columns_) {
    lineMoveFaultPoint();
    Column& c = *cp;
    // Blocks before this one hold only rows below dropFirst and are taken over as they are.
    const std::size_t start = c.lowerBound(static_cast<std::uint32_t>(dropFirst >> Block::kShift));
    if (start == c.blocks.size()) continue;
    // Counted block by block from each one's first and last kept rows, whose targets span at most
    // two blocks, every one between them used.
    std::size_t ends = start, emptied = 0, free = 0, made = 0;
    std::int64_t lastTarget = -1;
    for (std::size_t k = start; k < c.blocks.size(); ++k) {
      const auto& [bi, b] = c.blocks[k];
      const std::uint64_t base = static_cast<std::uint64_t>(bi) << Block::kShift;
      // When delta is a multiple of the block size, a block lying wholly at or after `from` keeps
      // its slots and only changes its number: with delta = 512, block 3 becomes block 5.
      if (aligned && base >= from) {
        const auto nbi =
            static_cast<std::uint32_t>(static_cast<std::int64_t>(bi) + delta / Block::kSize);
        if (lastTarget < static_cast<std::int64_t>(nbi)) {
          ++ends;
          lastTarget = nbi;
          continue;
        }
      }
      // Finds the first kept row. Dropped rows are consecutive, so if the first stored one is
      // dropped, the search goes on at `from`, or the block keeps nothing when `from` lies beyond
      // it.
      int first = b->nextFrom(0);
      if (first >= 0 && dropped(base + static_cast<unsigned>(first)))
        first = from - base < Block::kSize ? b->nextFrom(static_cast<unsigned>(from - base)) : -1;
      // The last kept row, in the same way: if the last stored one is dropped, this block has no
      // rows from `from` on, and only those before dropFirst are left.
      int last = b->highest();
      if (last >= 0 && dropped(base + static_cast<unsigned>(last)))
        last = dropFirst > base ? b->prevBefore(static_cast<unsigned>(dropFirst - base)) : -1;
      if (first >= 0 && last >= first) {
        const std::int64_t low = targetOf(base + static_cast<unsigned>(first)) >> Block::kShift;
        const std::int64_t high = targetOf(base + static_cast<unsigned>(last)) >> Block::kShift;
        for (std::int64_t t = low; t <= high; ++t) {
          // The previous block has already begun this target, and both write into the same one.
          if (t == lastTarget) continue;
          ++ends;
          // Plays through the reuse the move will make. Inserting 10 rows at the top of full
          // blocks 0 and 1 fills targets 0, 1 and 2: the first two need made blocks, while the
          // third reuses block 0, which has been read by then.
          if (free > 0) {
            --free;
          } else {
            ++made;
          }
        }
        lastTarget = high;
      }
      // A block is free only after its own targets are counted, because the move reads it while it
      // writes them.
      ++emptied;
      ++free;
    }
    Planned& p = plans.emplace_back(Planned{&c, start, {}, {}});
    p.blocks.reserve(ends);
    // Room for the emptied blocks as well, so that handing them back during the move does not
    // allocate.
    p.spare.reserve(made + emptied);
    for (std::size_t n = 0; n < made; ++n)
      p.spare.push_back(std::make_unique_for_overwrite<Block>());
  }
  // The last step that can fail. Until here the store is untouched; afterwards the entries are
  // only moved into space already reserved.
  std::unordered_map<std::uint64_t, Ids> ids = rekeyedIds([&](std::uint32_t& row, std::uint32_t&) {
    if (dropped(row)) return false;
    row = targetOf(row);
    return true;
  });
  for (Planned& p : plans) {
    Column& c = *p.column;
    for (std::size_t k = 0; k < p.start; ++k) p.blocks.push_back(std::move(c.blocks[k]));
    // Made blocks are used first, then each block once the shift has read it.
    std::size_t nextSpare = 0;
    Block* into = nullptr;
    std::int64_t lastTarget = -1;
    for (std::size_t k = p.start; k < c.blocks.size(); ++k) {
      const std::uint32_t bi = c.blocks[k].first;
      Block& b = *c.blocks[k].second;
      const std::uint64_t base = static_cast<std::uint64_t>(bi) << Block::kShift;
      if (aligned && base >= from) {
        const auto nbi =
            static_cast<std::uint32_t>(static_cast<std::int64_t>(bi) + delta / Block::kSize);
        if (lastTarget < static_cast<std::int64_t>(nbi)) {
          // `into` need not follow here: every later block of the column is also wholly past
          // `from` and takes this same path to a higher number.
          p.blocks.emplace_back(nbi, std::move(c.blocks[k].second));
          lastTarget = nbi;
          continue;
        }
      }
      for (int i = b.nextFrom(0); i >= 0; i = b.nextFrom(static_cast<unsigned>(i) + 1)) {
        const std::uint64_t r = base + static_cast<unsigned>(i);
        if (dropped(r)) {
          // Only the payload and the counts are handled; the ids of dropped rows were already left
          // out of the new table.
          releasePayload(c, b.tags[i], b.payload[i]);
          --c.count;
          --count_;
          continue;
        }
        const std::uint32_t target = targetOf(r);
        // Rows only move in step, so the targets arrive in ascending order.
        if (lastTarget != static_cast<std::int64_t>(target >> Block::kShift)) {
          lastTarget = target >> Block::kShift;
          // The plan made sure that a spare is ready at this point, either made beforehand or
          // already read.
          std::unique_ptr<Block> nb = std::move(p.spare[nextSpare++]);
          // A made block is uninitialised and a reused one still has its old bits. Tags and
          // payloads need no clearing, as they are written together with their bit.
          std::fill(std::begin(nb->bits), std::end(nb->bits), std::uint64_t{0});
          nb->count = 0;
          into = nb.get();
          p.blocks.emplace_back(static_cast<std::uint32_t>(lastTarget), std::move(nb));
        }
        const unsigned ti = target & (Block::kSize - 1);
        into->set(ti);
        into->tags[ti] = b.tags[i];
        // The payload is copied as it is: texts stay in the same column's store and side values in
        // side_, so the references remain good.
        into->payload[ti] = b.payload[i];
      }
      // All cells of this block have been copied or dropped, so it may now be overwritten as a
      // later target.
      p.spare.push_back(std::move(c.blocks[k].second));
    }
    c.blocks = std::move(p.blocks);
  }
  std::erase_if(columns_, [](const std::unique_ptr<Column>& c) { return c->count == 0; });
  ids_ = std::move(ids);
  refreshBounds();
}

void SparseStorage::insertRows(std::uint64_t first, std::uint64_t count) {
  // Rows below the first inserted one do not move, so an insertion after the last stored row
  // changes nothing.
  if (count == 0 || count_ == 0 || first > maxRow_) return;
  // Checked before anything moves, so a failure leaves the store as it was.
  if (count > kMaxIdx64 - maxRow_) detail::throwIndexTooLarge(false);
  // With dropFirst equal to `from` the dropped span is empty, so the rows only move.
  shiftRows(first, first, static_cast<std::int64_t>(count));
}

void SparseStorage::deleteRows(std::uint64_t first, std::uint64_t count) {
  if (count == 0 || first > kMaxIdx64 || count_ == 0) return;
  // If the deletion reaches the largest index, `from` lies one beyond it: no row is left to move,
  // and delta has no effect.
  shiftRows(first, lastOf(first, count) + 1, -static_cast<std::int64_t>(count));
}

void SparseStorage::eraseColumnAt(std::size_t index) noexcept {
  Column& c = *columns_[index];
  for (const auto& [bi, b] : c.blocks) {
    for (int i = b->nextFrom(0); i >= 0; i = b->nextFrom(static_cast<unsigned>(i) + 1)) {
      const std::uint8_t tag = b->tags[i];
      // Side values live in the storage and must be freed one by one, while texts belong to the
      // column and go with it.
      if ((tag & slot::kKindMask) == slot::kSide) releasePayload(c, tag, b->payload[i]);
      if (tag & slot::kIdsBit)
        ids_.erase(key((bi << Block::kShift) | static_cast<std::uint32_t>(i), c.number));
    }
  }
  // Must come before the erase, which destroys the column that c refers to. The bounds are left to
  // the caller.
  count_ -= c.count;
  columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(index));
}

void SparseStorage::insertColumns(std::uint64_t first, std::uint64_t count) {
  // Columns are sorted by number, so the last one tells whether any column has to move.
  if (count == 0 || columns_.empty() || columns_.back()->number < first) return;
  if (count > kMaxIdx64 - columns_.back()->number) detail::throwIndexTooLarge(true);
  const auto f = static_cast<std::uint32_t>(first);
  const auto n = static_cast<std::uint32_t>(count);
  lineMoveFaultPoint();
  // The ids are re-keyed first: nothing changes when that fails.
  std::unordered_map<std::uint64_t, Ids> ids = rekeyedIds([&](std::uint32_t&, std::uint32_t& col) {
    if (col >= f) col += n;
    return true;
  });
  // Every column from f on gets the same addition, so the order is kept and no sorting is needed.
  for (std::size_t ci = columnLowerBound(f); ci < columns_.size(); ++ci) columns_[ci]->number += n;
  ids_ = std::move(ids);
}

// place[c] is the new number of column c, and columns beyond the end of place keep theirs. With
// place = {2, 0, 1}, column 0 becomes 2, 1 becomes 0 and 2 becomes 1. No two stored columns may
// end on the same number, as both the ids and the column search rely on distinct ones.
void SparseStorage::permuteColumns(const std::vector<std::uint64_t>& place) {
  const auto placed = [&](std::uint32_t c) {
    return c < place.size() ? static_cast<std::uint32_t>(place[c]) : c;
  };
  lineMoveFaultPoint();
  std::unordered_map<std::uint64_t, Ids> ids = rekeyedIds([&](std::uint32_t&, std::uint32_t& col) {
    col = placed(col);
    return true;
  });
  for (auto& c : columns_) c->number = placed(c->number);
  // Sorted again because columnLowerBound searches by number.
  std::sort(columns_.begin(), columns_.end(),
            [](const auto& a, const auto& b) { return a->number < b->number; });
  ids_ = std::move(ids);
}

void SparseStorage::deleteColumns(std::uint64_t first, std::uint64_t count) {
  if (count == 0 || first > kMaxIdx64) return;
  const std::uint64_t last = lastOf(first, count);
  // May lose high bits of a huge count, but then `last` is clamped to the largest index and no
  // column remains from which n would be subtracted.
  const auto n = static_cast<std::uint32_t>(count);
  lineMoveFaultPoint();
  // Built from the old numbers, so it must precede both the erasing and the renumbering: columns
  // before the span keep their keys, those inside are left out and those after move down by n.
  std::unordered_map<std::uint64_t, Ids> ids = rekeyedIds([&](std::uint32_t&, std::uint32_t& col) {
    if (col < first) return true;
    if (col <= last) return false;
    col -= n;
    return true;
  });
  // This index stays fixed while columns are erased, as each erase brings the next column to it;
  // afterwards it marks the first one to renumber.
  const std::size_t from = columnLowerBound(static_cast<std::uint32_t>(first));
  while (from < columns_.size() && columns_[from]->number <= last) eraseColumnAt(from);
  if (last < kMaxIdx64) {
    for (std::size_t ci = from; ci < columns_.size(); ++ci) columns_[ci]->number -= n;
  }
  // Replaces the old table, from which eraseColumnAt has meanwhile removed the deleted cells; the
  // new one already lacks them.
  ids_ = std::move(ids);
  refreshBounds();
}

}  // namespace tablarium
