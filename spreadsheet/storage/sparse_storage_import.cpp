// SparseStorage: the bulk write of a fresh import, from rows prepared on other threads.
#include "spreadsheet/storage/sparse_storage.h"
#include "spreadsheet/storage/sparse_storage_layout.h"

#include <algorithm>

#include "platform/task_pool.h"

namespace tablarium {

namespace {

constexpr std::uint32_t kMaxIdx = static_cast<std::uint32_t>(kMaxIndex);

bool isArenaCell(std::uint8_t kind) noexcept {
  return slot::isArena(kind & slot::kKindMask);
}

}  // namespace

// Lays the cells out by column, each column's texts together, so that the store copies a run of
// a column at a time and its texts in one piece.
void PreparedRows::finish() {
  const std::size_t n = rowCount();
  std::vector<std::uint8_t> byColumnKinds(static_cast<std::size_t>(width) * n, 0);
  std::vector<std::uint64_t> byColumnPayloads(static_cast<std::size_t>(width) * n, 0);
  std::string byColumnTexts;
  byColumnTexts.reserve(texts.size());
  columnTexts.assign(static_cast<std::size_t>(width) + 1, 0);
  for (std::uint32_t f = 0; f < width; ++f) {
    columnTexts[f] = byColumnTexts.size();
    std::uint32_t begin = 0;
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint32_t i = begin + f;
      const std::uint32_t end = ends[r];
      begin = end;
      if (i >= end) continue;
      const std::size_t to = static_cast<std::size_t>(f) * n + r;
      byColumnKinds[to] = kinds[i];
      std::uint64_t payload = payloads[i];
      if (isArenaCell(kinds[i])) {
        const char* at = texts.data() + payload;
        const std::string_view text = TextArena::decodedAt(at);
        payload = byColumnTexts.size() - columnTexts[f];
        byColumnTexts.append(at, static_cast<std::size_t>(text.data() + text.size() - at));
      }
      byColumnPayloads[to] = payload;
    }
  }
  columnTexts[width] = byColumnTexts.size();
  kinds = std::move(byColumnKinds);
  payloads = std::move(byColumnPayloads);
  texts = std::move(byColumnTexts);
}

// What storing one column of prepared rows left for the sequential step after it.
struct SparseStorage::ColumnAppend {
  std::uint64_t added = 0;
  std::uint32_t lastAdded = 0;
  bool wasEmpty = false;
  std::vector<std::size_t> written;  // rows of the column that already held a cell
  struct Side {
    std::size_t k;
    std::uint64_t* payload;
  };
  std::vector<Side> side;  // cells whose value goes to the side table
  bool oneCopy = false;    // the column's texts went to its arena in one piece at pieceBase
  TextArena::Ref pieceBase = 0;
};

void SparseStorage::appendRows(std::uint32_t firstRow, std::uint32_t firstColumn,
                               const PreparedRows& rows) {
  const std::size_t n = rows.rowCount();
  if (n == 0 || rows.width == 0) return;
  if (firstRow > kMaxIdx || n - 1 > kMaxIdx - firstRow) detail::throwIndexTooLarge(false);
  if (firstColumn > kMaxIdx || rows.width - 1 > kMaxIdx - firstColumn)
    detail::throwIndexTooLarge(true);

  // The columns are made first; then each is filled on its own, in parallel, touching nothing
  // shared; the side table, rewrites, counts and bounds follow in order.
  std::vector<Column*> targets(rows.width, nullptr);
  for (std::uint32_t f = 0; f < rows.width; ++f) {
    const std::uint8_t* kinds = rows.kinds.data() + static_cast<std::size_t>(f) * n;
    if (std::any_of(kinds, kinds + n, [](std::uint8_t k) { return k != 0; }))
      targets[f] = &ensureColumn(firstColumn + f);
  }
  std::vector<ColumnAppend> results(rows.width);
  const auto fill = [&](std::size_t lo, std::size_t hi) {
    for (std::size_t f = lo; f < hi; ++f) {
      if (targets[f] != nullptr) appendColumn(*targets[f], firstRow, rows, f, results[f]);
    }
  };
  // Small runs are not worth the pool's hand-over.
  if (static_cast<std::uint64_t>(n) * rows.width < 65536 || rows.width == 1) {
    fill(0, rows.width);
  } else {
    platform::TaskPool::shared().parallelFor(0, rows.width, 1, fill);
  }

  for (std::uint32_t f = 0; f < rows.width; ++f) {
    if (targets[f] == nullptr) continue;
    Column& c = *targets[f];
    ColumnAppend& r = results[f];
    for (const ColumnAppend::Side& s : r.side) {
      *s.payload = allocSide(CellValue(rows.values[rows.payloads[f * n + s.k]]));
    }
    count_ += r.added;
    // Cells written before are rewritten as setCellValue would. Their texts in the piece are
    // released first: a rewrite may compact the arena, which keeps only texts that cells name.
    if (!r.written.empty()) {
      const std::uint8_t* kinds = rows.kinds.data() + static_cast<std::size_t>(f) * n;
      for (const std::size_t k : r.written) {
        if (isArenaCell(kinds[k]) && r.oneCopy)
          c.texts.release(r.pieceBase + rows.payloads[f * n + k]);
      }
      for (const std::size_t k : r.written) {
        const std::uint32_t row = firstRow + static_cast<std::uint32_t>(k);
        Block* b = c.findBlock(row >> Block::kShift);
        writeValue(Slot{&c, b, row & (Block::kSize - 1)}, preparedValue(rows, k, f),
                   (kinds[k] & slot::kMarkedJson) != 0);
      }
    }
    // Rows only grow within a column, so the last one added is its new largest when it passes
    // the old one.
    if (r.added != 0) {
      if (r.wasEmpty) {
        c.maxRow = r.lastAdded;
        noteMaxChange(false, 0, true, r.lastAdded);
      } else if (r.lastAdded > c.maxRow) {
        const std::uint32_t old = c.maxRow;
        c.maxRow = r.lastAdded;
        noteMaxChange(true, old, true, r.lastAdded);
      }
    }
  }
}

void SparseStorage::appendColumn(Column& c, std::uint32_t firstRow, const PreparedRows& rows,
                                 std::size_t f, ColumnAppend& out) {
  const std::size_t n = rows.rowCount();
  const std::uint8_t* kinds = rows.kinds.data() + f * n;
  const std::uint64_t* payloads = rows.payloads.data() + f * n;
  std::size_t first = 0;
  while (first < n && kinds[first] == 0) ++first;
  out.wasEmpty = c.count == 0;
  // The column's texts go to its arena in one piece; a cell's text is then named by the
  // piece's reference plus the text's place in it.
  const std::string_view texts =
      std::string_view(rows.texts)
          .substr(rows.columnTexts[f], rows.columnTexts[f + 1] - rows.columnTexts[f]);
  const bool oneCopy = !texts.empty() && texts.size() < (std::size_t{1} << 31);
  const TextArena::Ref textBase = oneCopy ? c.texts.addEncoded(texts) : 0;
  out.oneCopy = oneCopy;
  out.pieceBase = textBase;
  // Block by block: the rows of one block are filled in one pass.
  for (std::size_t r = first; r < n;) {
    const std::uint32_t row = firstRow + static_cast<std::uint32_t>(r);
    const std::uint32_t bi = row >> Block::kShift;
    const unsigned start = row & (Block::kSize - 1);
    const std::size_t stop = std::min<std::size_t>(n, r + (Block::kSize - start));
    Block* b = &c.findOrAddBlock(bi);
    for (std::size_t k = r; k < stop; ++k) {
      const std::uint8_t kind = kinds[k] & slot::kKindMask;
      if (kind == 0) continue;
      const unsigned index = start + static_cast<unsigned>(k - r);
      if (b->has(index)) {
        out.written.push_back(k);
        continue;
      }
      std::uint64_t payload = payloads[k];
      if (slot::isArena(kind)) {
        payload = oneCopy ? textBase + payload
                          : c.texts.add(TextArena::decodedAt(texts.data() + payload));
      } else if (kind == slot::kSide) {
        out.side.push_back({k, &b->payload[index]});
      }
      b->set(index);
      b->tags[index] = kind;
      b->payload[index] = payload;
      ++c.count;
      ++out.added;
      out.lastAdded = firstRow + static_cast<std::uint32_t>(k);
    }
    r = stop;
  }
}

}  // namespace tablarium
