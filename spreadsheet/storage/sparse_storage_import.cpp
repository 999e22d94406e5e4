// SparseStorage: the bulk write of a fresh import, from rows prepared on other threads.
#include "spreadsheet/storage/sparse_storage.h"
#include "spreadsheet/storage/sparse_storage_layout.h"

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

void SparseStorage::appendRows(std::uint32_t firstRow, std::uint32_t firstColumn,
                               const PreparedRows& rows) {
  const std::size_t n = rows.rowCount();
  if (n == 0 || rows.width == 0) return;
  if (firstRow > kMaxIdx || n - 1 > kMaxIdx - firstRow) detail::throwIndexTooLarge(false);
  if (firstColumn > kMaxIdx || rows.width - 1 > kMaxIdx - firstColumn)
    detail::throwIndexTooLarge(true);

  std::vector<std::size_t> written;  // rows of the column that already held a cell
  for (std::uint32_t f = 0; f < rows.width; ++f) {
    const std::uint8_t* kinds = rows.kinds.data() + static_cast<std::size_t>(f) * n;
    const std::uint64_t* payloads = rows.payloads.data() + static_cast<std::size_t>(f) * n;
    std::size_t first = 0;
    while (first < n && kinds[first] == 0) ++first;
    if (first == n) continue;  // nothing but empty values: the column is not touched
    Column& c = ensureColumn(firstColumn + f);
    const bool wasEmpty = c.count == 0;
    // The column's texts go to its arena in one piece; a cell's text is then named by the
    // piece's reference plus the text's place in it.
    const std::string_view texts =
        std::string_view(rows.texts)
            .substr(rows.columnTexts[f], rows.columnTexts[f + 1] - rows.columnTexts[f]);
    const bool oneCopy = !texts.empty() && texts.size() < (std::size_t{1} << 31);
    const TextArena::Ref textBase = oneCopy ? c.texts.addEncoded(texts) : 0;
    bool added = false;
    std::uint32_t lastAdded = 0;
    // Block by block: the rows of one block are filled in one pass.
    for (std::size_t r = first; r < n;) {
      const std::uint32_t row = firstRow + static_cast<std::uint32_t>(r);
      const std::uint32_t bi = row >> Block::kShift;
      const unsigned start = row & (Block::kSize - 1);
      const std::size_t stop = std::min<std::size_t>(n, r + (Block::kSize - start));
      Block* b = c.findBlock(bi);
      if (b == nullptr) {
        auto nb = std::make_unique_for_overwrite<Block>();
        b = nb.get();
        if (c.blocks.empty() || c.blocks.back().first < bi) {
          c.blocks.emplace_back(bi, std::move(nb));
        } else {
          c.blocks.emplace(c.blocks.begin() + static_cast<std::ptrdiff_t>(c.lowerBound(bi)), bi,
                           std::move(nb));
        }
      }
      for (std::size_t k = r; k < stop; ++k) {
        const std::uint8_t kind = kinds[k] & slot::kKindMask;
        if (kind == 0) continue;
        const unsigned index = start + static_cast<unsigned>(k - r);
        if (b->has(index)) {
          written.push_back(k);
          continue;
        }
        std::uint64_t payload = payloads[k];
        if (slot::isArena(kind)) {
          payload = oneCopy ? textBase + payload
                            : c.texts.add(TextArena::decodedAt(texts.data() + payload));
        } else if (kind == slot::kSide) {
          payload = allocSide(CellValue(rows.values[payload]));
        }
        b->set(index);
        b->tags[index] = kind;
        b->payload[index] = payload;
        ++c.count;
        ++count_;
        added = true;
        lastAdded = firstRow + static_cast<std::uint32_t>(k);
      }
      r = stop;
    }
    // Cells written before are rewritten as setCellValue would. Their texts in the piece are
    // released first: a rewrite may compact the arena, which keeps only texts that cells name.
    if (!written.empty()) {
      if (oneCopy) {
        for (const std::size_t k : written) {
          if (isArenaCell(kinds[k])) c.texts.release(textBase + payloads[k]);
        }
      }
      for (const std::size_t k : written) {
        const std::uint32_t row = firstRow + static_cast<std::uint32_t>(k);
        Block* b = c.findBlock(row >> Block::kShift);
        writeValue(Slot{&c, b, row & (Block::kSize - 1)}, preparedValue(rows, k, f),
                   (kinds[k] & slot::kMarkedJson) != 0);
      }
      written.clear();
    }
    // Rows only grow within a column, so the last one added is its new largest when it passes
    // the old one.
    if (added) {
      if (wasEmpty) {
        c.maxRow = lastAdded;
        noteMaxChange(false, 0, true, lastAdded);
      } else if (lastAdded > c.maxRow) {
        const std::uint32_t old = c.maxRow;
        c.maxRow = lastAdded;
        noteMaxChange(true, old, true, lastAdded);
      }
    }
  }
}

}  // namespace tablarium
