// Row permutation of the sparse store: a sort moves every row of a range at once, so the blocks
// of each column are rebuilt in the new order instead of writing cell by cell. Slots keep their
// tag and payload bytes unchanged: arena references stay within their column and side-table
// indexes are global, so nothing a payload points to has to move.
#include <algorithm>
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

  for (const std::uint32_t number : columns) {
    Column* column = findColumn(number);
    if (column == nullptr) continue;
    const std::size_t lo = column->lowerBound(firstBlock);
    const std::size_t hi = column->lowerBound(lastBlock + 1);
    if (lo == hi) continue;  // nothing stored in the span

    std::vector<std::unique_ptr<Block>> fresh(lastBlock - firstBlock + 1);
    auto put = [&](std::uint32_t row, std::uint8_t tag, std::uint64_t payload) {
      auto& target = fresh[(row >> Block::kShift) - firstBlock];
      if (!target) target = std::make_unique_for_overwrite<Block>();
      const unsigned i = row & (Block::kSize - 1);
      target->set(i);
      target->tags[i] = tag;
      target->payload[i] = payload;
    };
    for (std::size_t e = lo; e < hi; ++e) {
      const std::uint32_t bi = column->blocks[e].first;
      const Block& old = *column->blocks[e].second;
      for (int i = old.nextFrom(0); i >= 0; i = i + 1 < static_cast<int>(Block::kSize)
                                                    ? old.nextFrom(static_cast<unsigned>(i) + 1)
                                                    : -1) {
        const std::uint32_t row = (bi << Block::kShift) | static_cast<std::uint32_t>(i);
        const auto u = static_cast<unsigned>(i);
        if (row < first || row > last) {
          put(row, old.tags[u], old.payload[u]);  // edge rows of a block the span cuts
        } else if (!gather) {
          put(first + order[row - first], old.tags[u], old.payload[u]);
        }
      }
    }
    if (gather) {
      // Sources are scattered over the column: asking for a row a little ahead keeps several
      // cache misses in flight instead of one at a time.
      constexpr std::uint32_t kAhead = 16;
      for (std::uint32_t d = 0; d < n; ++d) {
        if (d + kAhead < n) {
          const std::uint32_t next = first + order[d + kAhead];
          if (const Block* nb = column->findBlock(next >> Block::kShift)) {
            const unsigned ni = next & (Block::kSize - 1);
            __builtin_prefetch(&nb->bits[ni >> 6]);
            __builtin_prefetch(&nb->tags[ni]);
            __builtin_prefetch(&nb->payload[ni]);
          }
        }
        const std::uint32_t src = first + order[d];
        const Block* b = column->findBlock(src >> Block::kShift);
        const unsigned i = src & (Block::kSize - 1);
        if (b != nullptr && b->has(i)) put(first + d, b->tags[i], b->payload[i]);
      }
    }

    // Swap the span's blocks for the rebuilt ones; the count of the column does not change.
    std::vector<Column::Entry> rebuilt;
    for (std::uint32_t k = 0; k < fresh.size(); ++k) {
      if (fresh[k]) rebuilt.emplace_back(firstBlock + k, std::move(fresh[k]));
    }
    auto at = column->blocks.erase(column->blocks.begin() + static_cast<std::ptrdiff_t>(lo),
                                   column->blocks.begin() + static_cast<std::ptrdiff_t>(hi));
    column->blocks.insert(at, std::make_move_iterator(rebuilt.begin()),
                          std::make_move_iterator(rebuilt.end()));
    column->maxRow = columnMaxRow(*column);
  }
  recomputeMaxRow();

  // Style, metadata and formula ids are keyed by address: move the few that lie in the span.
  if (ids_.empty()) return true;
  const std::unordered_set<std::uint32_t> wanted(columns.begin(), columns.end());
  std::vector<std::pair<std::uint64_t, Ids>> moving;
  for (const auto& [k, ids] : ids_) {
    const auto row = static_cast<std::uint32_t>(k & 0xFFFFFFFFu);
    const auto col = static_cast<std::uint32_t>(k >> 32);
    if (row >= first && row <= last && wanted.count(col) != 0) moving.emplace_back(k, ids);
  }
  if (moving.empty()) return true;
  std::unordered_map<std::uint32_t, std::uint32_t> target;  // old offset -> new offset
  if (gather) {
    for (const auto& m : moving) target.emplace(static_cast<std::uint32_t>(m.first) - first, 0);
    for (std::uint32_t d = 0; d < n; ++d) {
      const auto it = target.find(order[d]);
      if (it != target.end()) it->second = d;
    }
  }
  for (const auto& m : moving) ids_.erase(m.first);
  for (const auto& [k, ids] : moving) {
    const std::uint32_t offset = static_cast<std::uint32_t>(k & 0xFFFFFFFFu) - first;
    const std::uint32_t to = gather ? target[offset] : order[offset];
    ids_[key(first + to, static_cast<std::uint32_t>(k >> 32))] = ids;
  }
  return true;
}

}  // namespace tablarium
