// Row permutation of the sparse store: a sort moves every row of a range at once, so each column
// of the range is moved as a whole instead of cell by cell. The column's slots of the span are
// copied out into two flat arrays (reused for every column) and written back into the column's
// own blocks in the new order; one side of the move runs through the column in order, the other
// jumps about in the flat arrays, which stay in cache far better than the blocks. Blocks are made
// only where a span block holds nothing yet and freed where one ends up empty, so a sort does not
// allocate a second copy of the column. Slots keep their tag and payload bytes unchanged: arena
// references stay within their column and side-table indexes are global, so nothing a payload
// points to has to move.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "spreadsheet/storage/sparse_storage.h"
#include "spreadsheet/storage/sparse_storage_layout.h"

namespace tablarium {
namespace {

bool isPermutation(const std::vector<std::uint32_t>& order) {
  std::vector<bool> seen(order.size(), false);
  for (const std::uint32_t v : order) {
    if (v >= order.size() || seen[v]) return false;
    seen[v] = true;
  }
  return true;
}

}  // namespace

bool SparseStorage::permuteRows(std::uint32_t first, const std::vector<std::uint32_t>& order,
                                const std::vector<std::uint32_t>& columns, bool gather) {
  const std::size_t n = order.size();
  if (n == 0) return true;
  if (std::uint64_t{first} + n - 1 > 0xFFFFFFFFull || !isPermutation(order)) return false;
  const std::uint32_t last = static_cast<std::uint32_t>(first + n - 1);
  const std::uint32_t firstBlock = first >> Block::kShift;
  const std::uint32_t lastBlock = last >> Block::kShift;
  const std::size_t spanBlocks = lastBlock - firstBlock + 1;
  constexpr std::size_t kAhead = 16;  // rows ahead whose scattered slot is asked for early

  // Whatever can fail is had before anything moves, so that a throw leaves the store as it was:
  // the blocks rows land in where a column has none yet, room in the columns' block lists, and
  // the moved ids taken out whole.
  struct ColumnWork {
    Column* column;
    std::size_t lo;  // the span's blocks in column->blocks
    std::size_t hi;
    std::vector<std::unique_ptr<Block>> fresh;
  };
  std::vector<ColumnWork> work;
  std::vector<std::uint8_t> tags;  // per row of the span; 0 where nothing is stored
  std::vector<std::uint64_t> payloads;
  std::vector<std::unique_ptr<Block>> span;  // the span's blocks by position while they move
  std::vector<Column::Entry> rebuilt;
  std::vector<bool> lands;  // per span block: a row lands there
  const auto blockOf = [&](std::size_t offset) {
    return ((first + offset) >> Block::kShift) - firstBlock;
  };
  for (const std::uint32_t number : columns) {
    Column* column = findColumn(number);
    if (column == nullptr) continue;
    const std::size_t lo = column->lowerBound(firstBlock);
    const std::size_t hi = column->lowerBound(lastBlock + 1);
    if (lo == hi) continue;  // nothing stored in the span
    if (tags.empty()) {
      tags.resize(n);
      payloads.resize(n);
      span.resize(spanBlocks);
      rebuilt.reserve(spanBlocks);
      lands.resize(spanBlocks);
    }
    std::fill(tags.begin(), tags.end(), std::uint8_t{0});
    std::fill(lands.begin(), lands.end(), false);
    for (std::size_t e = lo; e < hi; ++e) {
      const Block& b = *column->blocks[e].second;
      const std::uint32_t base = column->blocks[e].first << Block::kShift;
      for (int i = b.nextFrom(first > base ? first - base : 0); i >= 0;
           i = b.nextFrom(static_cast<unsigned>(i) + 1)) {
        const std::uint32_t row = base + static_cast<unsigned>(i);
        if (row > last) break;
        tags[row - first] = 1;
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (gather ? tags[order[k]] != 0 : tags[k] != 0) lands[blockOf(gather ? k : order[k])] = true;
    }
    // Every span block a row lands in is kept or made, and only those.
    std::size_t kept = 0;
    std::size_t missing = 0;
    for (std::size_t k = 0; k < spanBlocks; ++k) {
      if (!lands[k]) continue;
      ++kept;
      if (column->findBlock(firstBlock + static_cast<std::uint32_t>(k)) == nullptr) ++missing;
    }
    ColumnWork& w = work.emplace_back(ColumnWork{column, lo, hi, {}});
    w.fresh.reserve(missing);
    for (std::size_t k = 0; k < missing; ++k)
      w.fresh.push_back(std::make_unique_for_overwrite<Block>());
    column->blocks.reserve(column->blocks.size() - (hi - lo) + kept);
  }
  using IdNode = decltype(ids_)::node_type;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> rekeyed;  // old key, new key
  std::vector<IdNode> idNodes;
  if (!ids_.empty() && !work.empty()) {
    const std::unordered_set<std::uint32_t> wanted(columns.begin(), columns.end());
    for (const auto& [k, ids] : ids_) {
      const auto row = static_cast<std::uint32_t>(k & 0xFFFFFFFFu);
      const auto col = static_cast<std::uint32_t>(k >> 32);
      if (row >= first && row <= last && wanted.count(col) != 0) rekeyed.emplace_back(k, k);
    }
    if (!rekeyed.empty()) {
      std::unordered_map<std::uint32_t, std::uint32_t> target;  // old offset -> new offset
      if (gather) {
        for (const auto& m : rekeyed)
          target.emplace(static_cast<std::uint32_t>(m.first) - first, 0);
        for (std::uint32_t d = 0; d < n; ++d) {
          const auto it = target.find(order[d]);
          if (it != target.end()) it->second = d;
        }
      }
      for (auto& [from, to] : rekeyed) {
        const std::uint32_t offset = static_cast<std::uint32_t>(from & 0xFFFFFFFFu) - first;
        to = key(first + (gather ? target[offset] : order[offset]),
                 static_cast<std::uint32_t>(from >> 32));
      }
      idNodes.reserve(rekeyed.size());
    }
  }

  // From here on nothing allocates.
  for (ColumnWork& w : work) {
    Column* column = w.column;
    std::fill(tags.begin(), tags.end(), std::uint8_t{0});
    for (std::size_t e = w.lo; e < w.hi; ++e) {
      span[column->blocks[e].first - firstBlock] = std::move(column->blocks[e].second);
    }

    // Copy out, taking the rows out of their blocks. With `gather` row k of the span goes to
    // position k, else to order[k], where it is to end up.
    for (std::uint32_t k = 0; k < span.size(); ++k) {
      Block* b = span[k].get();
      if (b == nullptr) continue;
      const std::uint32_t base = (firstBlock + k) << Block::kShift;
      const std::uint32_t from = std::max(first, base) - base;
      const std::uint32_t to = std::min(last, base + Block::kSize - 1) - base;  // inclusive
      for (std::uint32_t word = from / 64; word <= to / 64; ++word) {
        std::uint64_t mask = ~std::uint64_t{0};
        if (word == from / 64) mask &= ~std::uint64_t{0} << (from % 64);
        if (word == to / 64 && to % 64 != 63) mask &= (std::uint64_t{1} << (to % 64 + 1)) - 1;
        for (std::uint64_t m = b->bits[word] & mask; m != 0; m &= m - 1) {
          const unsigned i = word * 64 + static_cast<unsigned>(std::countr_zero(m));
          const std::size_t offset = base + i - first;
          if (!gather && offset + kAhead < n) {
            __builtin_prefetch(&tags[order[offset + kAhead]], 1);
            __builtin_prefetch(&payloads[order[offset + kAhead]], 1);
          }
          const std::size_t dest = gather ? offset : order[offset];
          tags[dest] = b->tags[i];
          payloads[dest] = b->payload[i];
        }
        b->count -= static_cast<std::uint32_t>(std::popcount(b->bits[word] & mask));
        b->bits[word] &= ~mask;
      }
    }

    // Write back in row order.
    for (std::size_t d = 0; d < n; ++d) {
      std::size_t source = d;
      if (gather) {
        if (d + kAhead < n) {
          __builtin_prefetch(&tags[order[d + kAhead]]);
          __builtin_prefetch(&payloads[order[d + kAhead]]);
        }
        source = order[d];
      }
      const std::uint8_t tag = tags[source];
      if (tag == 0) continue;
      const std::uint32_t row = first + static_cast<std::uint32_t>(d);
      auto& b = span[(row >> Block::kShift) - firstBlock];
      if (!b) {
        b = std::move(w.fresh.back());
        w.fresh.pop_back();
      }
      const unsigned i = row & (Block::kSize - 1);
      b->set(i);
      b->tags[i] = tag;
      b->payload[i] = payloads[source];
    }

    // Put the span's blocks back; those left empty go. The count of the column does not change.
    rebuilt.clear();
    for (std::uint32_t k = 0; k < span.size(); ++k) {
      if (span[k] && span[k]->count != 0) {
        rebuilt.emplace_back(firstBlock + k, std::move(span[k]));
      } else {
        span[k].reset();
      }
    }
    auto at = column->blocks.erase(column->blocks.begin() + static_cast<std::ptrdiff_t>(w.lo),
                                   column->blocks.begin() + static_cast<std::ptrdiff_t>(w.hi));
    column->blocks.insert(at, std::make_move_iterator(rebuilt.begin()),
                          std::make_move_iterator(rebuilt.end()));
    column->maxRow = columnMaxRow(*column);
  }
  recomputeMaxRow();

  // Style, metadata and formula ids are keyed by address: the few that lie in the span move, all
  // taken out before any goes back, as a new key may be one not yet taken out.
  for (const auto& [from, to] : rekeyed) {
    idNodes.push_back(ids_.extract(from));
    idNodes.back().key() = to;
  }
  for (IdNode& node : idNodes) ids_.insert(std::move(node));
  return true;
}

std::vector<std::uint32_t> SparseStorage::storedColumns() const {
  std::vector<std::uint32_t> out;
  out.reserve(columns_.size());
  for (const auto& column : columns_) out.push_back(column->number);
  return out;
}

void SparseStorage::peekValue(std::uint32_t row, std::uint32_t column, StoredValueView& out) const {
  out.type = CellType::Empty;
  const auto s = findSlot(row, column);
  if (s) peekSlot(*s->column, *s->block, s->index, out);
}

SparseStorage::ColumnPeek::ColumnPeek(const SparseStorage& storage, std::uint32_t column) noexcept
    : storage_(storage), column_(storage.findColumn(column)) {}

const SparseStorage::Block* SparseStorage::ColumnPeek::blockOf(std::uint32_t row) const noexcept {
  return column_ != nullptr ? column_->findBlock(row >> Block::kShift) : nullptr;
}

void SparseStorage::ColumnPeek::peekValue(std::uint32_t row, StoredValueView& out) {
  out.type = CellType::Empty;
  const std::uint32_t bi = row >> Block::kShift;
  if (block_ == nullptr || bi != blockIndex_) {
    block_ = blockOf(row);
    blockIndex_ = bi;
  }
  const unsigned i = row & (Block::kSize - 1);
  if (block_ != nullptr && block_->has(i)) storage_.peekSlot(*column_, *block_, i, out);
}

void SparseStorage::ColumnPeek::prefetchSlot(std::uint32_t row) const noexcept {
  if (const Block* b = blockOf(row)) {
    const unsigned i = row & (Block::kSize - 1);
    __builtin_prefetch(&b->bits[i >> 6]);
    __builtin_prefetch(&b->tags[i]);
    __builtin_prefetch(&b->payload[i]);
  }
}

void SparseStorage::ColumnPeek::prefetchText(std::uint32_t row) const noexcept {
  const Block* b = blockOf(row);
  const unsigned i = row & (Block::kSize - 1);
  if (b != nullptr && b->has(i) && slot::isArena(b->tags[i] & slot::kKindMask))
    __builtin_prefetch(column_->texts.address(b->payload[i]));
}

void SparseStorage::peekSlot(const Column& column, const Block& block, unsigned index,
                             StoredValueView& out) const {
  const std::uint8_t kind = block.tags[index] & slot::kKindMask;
  const std::uint64_t payload = block.payload[index];
  if (kind == slot::kNumber || kind == slot::kNumberInt || slot::isNumberFixed(kind)) {
    out.type = CellType::Number;
    out.number = std::bit_cast<double>(payload);
  } else if (kind == slot::kArenaText || kind == slot::kArenaJson) {
    out.type = CellType::Text;
    out.text = column.texts.get(payload);
  } else if (kind >= slot::kInlineText && kind <= slot::kInlineJson + slot::kInlineMax) {
    out.type = CellType::Text;
    const auto len = static_cast<std::size_t>(
        kind - (kind >= slot::kInlineJson ? slot::kInlineJson : slot::kInlineText));
    out.text = std::string_view(reinterpret_cast<const char*>(&block.payload[index]), len);
  } else if (kind == slot::kSide) {
    const CellValue& v = side_[payload];
    out.type = v.getType();
    if (out.type == CellType::Text) {
      out.text = v.textView();
    } else if (out.type == CellType::Number) {
      out.number = v.toDouble();
    } else {
      out.other = v;
    }
  } else {
    out.other = decode(column, block.tags[index], payload);
    out.type = out.other.getType();
    if (out.type == CellType::Number) out.number = out.other.toDouble();
  }
}

void SparseStorage::prefetchSlot(std::uint32_t row, std::uint32_t column) const noexcept {
  ColumnPeek(*this, column).prefetchSlot(row);
}

bool SparseStorage::viewCell(std::uint32_t row, std::uint32_t column, StoredCellView& view,
                             CellValue& decoded) const {
  const auto s = findSlot(row, column);
  if (!s) return false;
  viewAt(*s->column, *s->block, s->index, row, view, decoded);
  return true;
}

void SparseStorage::prefetchText(std::uint32_t row, std::uint32_t column) const noexcept {
  ColumnPeek(*this, column).prefetchText(row);
}

}  // namespace tablarium
