// SparseStorage::Lift: stored cells taken out whole while a write replaces them, and put back
// without allocating when the write fails.
#include <algorithm>
#include <bit>

#include "spreadsheet/storage/sparse_storage.h"
#include "spreadsheet/storage/sparse_storage_layout.h"

namespace tablarium {

namespace {

// Sets the bits first .. last (within one block) of a block's 256-bit mask.
void markLiftRows(std::uint64_t (&mask)[4], unsigned first, unsigned last) noexcept {
  for (unsigned w = first / 64; w <= last / 64; ++w) {
    const unsigned lo = w == first / 64 ? first % 64 : 0;
    const unsigned hi = w == last / 64 ? last % 64 : 63;
    const std::uint64_t upper = hi == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (hi + 1)) - 1;
    mask[w] |= upper & (~std::uint64_t{0} << lo);
  }
}

// Calls fn(position, mask) for each block of the column that meets the spans, in block order,
// with the bits of its rows the spans cover. fn may empty the entry at `position` but must not
// insert or erase entries.
template <class Blocks, class Fn>
void forEachLiftBlock(const Blocks& blocks, const std::vector<SparseStorage::RowSpan>& spans,
                      Fn&& fn) {
  constexpr unsigned kShift = 8;
  constexpr std::uint64_t kRows = std::uint64_t{1} << kShift;
  const auto lowerBound = [&](std::uint32_t bi) {
    return static_cast<std::size_t>(
        std::lower_bound(blocks.begin(), blocks.end(), bi,
                         [](const auto& e, std::uint32_t b) { return e.first < b; }) -
        blocks.begin());
  };
  std::size_t k = 0;
  std::size_t s = 0;
  while (s < spans.size()) {
    k = std::max(k, lowerBound(spans[s].first >> kShift));
    if (k >= blocks.size()) return;
    const std::uint64_t base = static_cast<std::uint64_t>(blocks[k].first) << kShift;
    const std::uint64_t end = base + kRows - 1;
    while (s < spans.size() && spans[s].last < base) ++s;
    if (s == spans.size()) return;
    if (spans[s].first > end) continue;
    std::uint64_t mask[4] = {};
    for (std::size_t t = s; t < spans.size() && spans[t].first <= end; ++t) {
      markLiftRows(mask,
                   static_cast<unsigned>(std::max<std::uint64_t>(spans[t].first, base) - base),
                   static_cast<unsigned>(std::min<std::uint64_t>(spans[t].last, end) - base));
    }
    fn(k, mask);
    ++k;
  }
}

// The present slots of a block that a mask covers.
void coveredSlots(const std::uint64_t (&bits)[4], const std::uint64_t (&mask)[4],
                  std::uint64_t (&out)[4]) noexcept {
  for (unsigned w = 0; w < 4; ++w) out[w] = bits[w] & mask[w];
}

template <class Fn>
void forEachSetBit(const std::uint64_t (&bits)[4], Fn&& fn) {
  for (unsigned w = 0; w < 4; ++w) {
    for (std::uint64_t m = bits[w]; m != 0; m &= m - 1)
      fn(w * 64 + static_cast<unsigned>(std::countr_zero(m)));
  }
}

}  // namespace

struct SparseStorage::Lift::Part {
  std::uint32_t number = 0;
  Column* column = nullptr;       // the column taken from; owned by `whole` once it held nothing
  std::unique_ptr<Column> whole;  // the column, when every cell it stored was taken
  std::vector<RowSpan> spans;
  std::vector<Column::Entry> blocks;  // blocks whose cells all lay in the spans
  std::vector<Column::Entry> copies;  // the spans' slots of blocks that kept other cells
  std::vector<std::unordered_map<std::uint64_t, Ids>::node_type> ids;
};

SparseStorage::Lift::Lift(SparseStorage& storage) noexcept : storage_(storage) {}

SparseStorage::Lift::~Lift() {
  if (!kept_) giveBack();
}

void SparseStorage::Lift::take(std::vector<ColumnSpans> columns) {
  parts_.reserve(parts_.size() + columns.size());
  try {
    for (ColumnSpans& c : columns) takeColumn(c);
  } catch (...) {
    storage_.refreshBounds();
    throw;
  }
  storage_.refreshBounds();
}

std::vector<std::uint32_t> SparseStorage::Lift::takenColumns() const {
  std::vector<std::uint32_t> out;
  out.reserve(parts_.size());
  for (const Part& p : parts_) {
    if (!p.blocks.empty() || !p.copies.empty()) out.push_back(p.number);
  }
  return out;
}

void SparseStorage::Lift::takeColumn(ColumnSpans& what) {
  SparseStorage& st = storage_;
  if (what.spans.empty()) return;
  Column* c = st.findColumn(what.column);
  if (c == nullptr) {
    // Nothing to take; the spans still say where the write may store, for the end to erase.
    Part part;
    part.number = what.column;
    part.spans = std::move(what.spans);
    parts_.push_back(std::move(part));
    return;
  }
  // First what it takes, so that everything it needs is had before the column changes.
  std::size_t wholeBlocks = 0;
  std::size_t copies = 0;
  std::size_t ids = 0;
  std::size_t sides = 0;
  forEachLiftBlock(c->blocks, what.spans, [&](std::size_t k, const std::uint64_t(&mask)[4]) {
    const Block& b = *c->blocks[k].second;
    std::uint64_t taken[4];
    coveredSlots(b.bits, mask, taken);
    if ((taken[0] | taken[1] | taken[2] | taken[3]) == 0) return;
    if (std::equal(std::begin(taken), std::end(taken), std::begin(b.bits))) {
      ++wholeBlocks;
    } else {
      ++copies;
    }
    forEachSetBit(taken, [&](unsigned i) {
      if (b.tags[i] & slot::kIdsBit) ++ids;
      if ((b.tags[i] & slot::kKindMask) == slot::kSide) ++sides;
    });
  });
  Part part;
  part.number = what.column;
  part.column = c;
  part.blocks.reserve(wholeBlocks);
  part.copies.reserve(copies);
  part.ids.reserve(ids);
  // Room to free the side values once the write is kept.
  st.sideFree_.reserve(st.sideFree_.size() + sides);
  std::vector<std::unique_ptr<Block>> room;
  room.reserve(copies);
  for (std::size_t i = 0; i < copies; ++i) {
    room.push_back(std::make_unique_for_overwrite<Block>());
    std::fill(std::begin(room.back()->bits), std::end(room.back()->bits), 0);
    room.back()->count = 0;
  }
  part.spans = std::move(what.spans);

  // From here on nothing allocates.
  std::size_t nextRoom = 0;
  const auto takeIds = [&](std::uint32_t row, const Block& b, unsigned i) {
    if (b.tags[i] & slot::kIdsBit) part.ids.push_back(st.ids_.extract(key(row, c->number)));
  };
  forEachLiftBlock(c->blocks, part.spans, [&](std::size_t k, const std::uint64_t(&mask)[4]) {
    // Named references, not a structured binding: the lambdas below capture them.
    auto& entry = c->blocks[k];
    const auto bi = entry.first;
    auto& b = entry.second;
    std::uint64_t taken[4];
    coveredSlots(b->bits, mask, taken);
    if ((taken[0] | taken[1] | taken[2] | taken[3]) == 0) return;
    const std::uint32_t base = bi << Block::kShift;
    if (std::equal(std::begin(taken), std::end(taken), std::begin(b->bits))) {
      forEachSetBit(taken, [&](unsigned i) { takeIds(base | i, *b, i); });
      c->count -= b->count;
      st.count_ -= b->count;
      part.blocks.emplace_back(bi, std::move(b));
      return;
    }
    Block& copy = *room[nextRoom];
    part.copies.emplace_back(bi, std::move(room[nextRoom]));
    ++nextRoom;
    forEachSetBit(taken, [&](unsigned i) {
      takeIds(base | i, *b, i);
      copy.set(i);
      copy.tags[i] = b->tags[i];
      copy.payload[i] = b->payload[i];
      b->reset(i);
      --c->count;
      --st.count_;
    });
  });
  std::erase_if(c->blocks, [](const Column::Entry& e) { return e.second == nullptr; });
  ++c->lifts;
  if (c->count == 0) {
    const std::size_t at = st.columnLowerBound(c->number);
    part.whole = std::move(st.columns_[at]);
    st.columns_.erase(st.columns_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  parts_.push_back(std::move(part));
}

void SparseStorage::Lift::keep() noexcept {
  SparseStorage& st = storage_;
  for (Part& p : parts_) {
    if (p.column == nullptr) continue;
    const auto release = [&](const Column::Entry& e) {
      const Block& b = *e.second;
      forEachSetBit(b.bits, [&](unsigned i) {
        const std::uint8_t kind = b.tags[i] & slot::kKindMask;
        if (kind == slot::kSide) {
          st.side_[b.payload[i]] = CellValue();
          // Reserved when taken; a slot that finds no room is only not reused.
          if (st.sideFree_.size() < st.sideFree_.capacity())
            st.sideFree_.push_back(static_cast<std::uint32_t>(b.payload[i]));
        } else if (slot::isArena(kind) && !p.whole) {
          p.column->texts.release(b.payload[i]);
        }
      });
    };
    for (const Column::Entry& e : p.blocks) release(e);
    for (const Column::Entry& e : p.copies) release(e);
    --p.column->lifts;
    if (!p.whole && p.column->lifts == 0 && p.column->texts.wantsCompaction()) {
      try {
        st.compactTexts(*p.column);
      } catch (...) {
        // Compaction only reclaims dead bytes; the texts stay valid without it.
      }
    }
  }
  parts_.clear();
  kept_ = true;
  st.refreshBounds();
}

void SparseStorage::Lift::giveBack() noexcept {
  SparseStorage& st = storage_;
  // What the write stored in the spans goes first, so that each column is as the taking left it.
  for (Part& p : parts_) {
    Column* now = st.findColumn(p.number);
    if (now == nullptr) continue;
    forEachLiftBlock(now->blocks, p.spans, [&](std::size_t k, const std::uint64_t(&mask)[4]) {
      Block& b = *now->blocks[k].second;
      const std::uint32_t base = now->blocks[k].first << Block::kShift;
      std::uint64_t stored[4];
      coveredSlots(b.bits, mask, stored);
      forEachSetBit(stored, [&](unsigned i) {
        const std::uint8_t tag = b.tags[i];
        const std::uint8_t kind = tag & slot::kKindMask;
        if (kind == slot::kSide) {
          st.side_[b.payload[i]] = CellValue();
          if (st.sideFree_.size() < st.sideFree_.capacity())
            st.sideFree_.push_back(static_cast<std::uint32_t>(b.payload[i]));
        } else if (slot::isArena(kind)) {
          now->texts.release(b.payload[i]);
        }
        if (tag & slot::kIdsBit) st.ids_.erase(key(base | i, p.number));
        b.reset(i);
        --now->count;
        --st.count_;
      });
    });
    std::erase_if(now->blocks, [](const Column::Entry& e) { return e.second->count == 0; });
    if (now->count == 0 && now->lifts == 0) {
      st.columns_.erase(st.columns_.begin() +
                        static_cast<std::ptrdiff_t>(st.columnLowerBound(p.number)));
    }
  }
  // Then the cells taken, last taken first. Every vector below holds fewer entries than it did
  // before the taking, so none grows.
  for (auto part = parts_.rbegin(); part != parts_.rend(); ++part) {
    Part& p = *part;
    if (p.whole) {
      const std::size_t at = st.columnLowerBound(p.number);
      if (at < st.columns_.size() && st.columns_[at]->number == p.number) {
        st.count_ -= st.columns_[at]->count;  // stored outside the spans, against the rule
        st.columns_[at] = std::move(p.whole);
      } else {
        st.columns_.insert(st.columns_.begin() + static_cast<std::ptrdiff_t>(at),
                           std::move(p.whole));
      }
    }
    if (p.column == nullptr) continue;
    Column& c = *p.column;
    const auto merge = [&](Column::Entry& e) {
      Block* into = c.findBlock(e.first);
      if (into == nullptr) {
        c.count += e.second->count;
        st.count_ += e.second->count;
        c.blocks.insert(c.blocks.begin() + static_cast<std::ptrdiff_t>(c.lowerBound(e.first)),
                        std::move(e));
        return;
      }
      const Block& from = *e.second;
      forEachSetBit(from.bits, [&](unsigned i) {
        if (!into->has(i)) {
          into->set(i);
          ++c.count;
          ++st.count_;
        }
        into->tags[i] = from.tags[i];
        into->payload[i] = from.payload[i];
      });
    };
    for (Column::Entry& e : p.blocks) merge(e);
    for (Column::Entry& e : p.copies) merge(e);
    for (auto& node : p.ids) st.ids_.insert(std::move(node));
    --c.lifts;
  }
  parts_.clear();
  st.refreshBounds();
}

}  // namespace tablarium
