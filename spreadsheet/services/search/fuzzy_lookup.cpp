// Fuzzy lookups over a sheet's fuzzy indexes, each hit confirmed on its cell.
#include "spreadsheet/services/search/fuzzy_lookup.h"

#include <iterator>
#include <memory>

#include "platform/unicode.h"
#include "spreadsheet/data_types/column_type_spec.h"
#include "spreadsheet/services/indexing/fuzzy/edit_distance.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

namespace {

// The text a stored cell shows; a formula cell is evaluated. False for a cell showing nothing.
bool shownText(const Sheet& sheet, const CellAddress& address, const StoredCellView& cell,
               std::string& display, std::string_view& text) {
  if (cell.formulaId == 0 && cell.isText()) {
    text = cell.text;
    return true;
  }
  const CellValue value = cell.formulaId != 0 ? sheet.getCellValue(address) : *cell.value;
  if (value.isEmpty()) return false;
  display = value.toString();
  text = display;
  return true;
}

// A query measured as the index measures its texts: both sides in Normalization Form C, so that a
// letter with a combining mark is the same text as the composed letter. The cells keep their own
// bytes; only a text with a byte past ASCII can differ from its NFC form and is normalised.
class NfcCheck {
 public:
  explicit NfcCheck(const std::string& query) : query_(platform::toNfc(query)) {}
  bool near(std::string_view text, std::uint8_t maxDistance) {
    if (!platform::isAscii(text)) {
      normalized_ = platform::toNfc(text);
      text = normalized_;
    }
    return query_.distance(text, maxDistance) <= maxDistance;
  }

 private:
  hmt::OsaQuery query_;
  std::string normalized_;
};

// A dirty column's index may lack what was written since: its cells are read instead.
void forEachFuzzyCell(const Sheet& sheet, std::uint64_t column, const std::string& query,
                      std::uint8_t maxDistance, const std::function<bool(std::uint64_t)>& wanted,
                      const std::function<bool(const CellAddress&, std::string_view)>& hit) {
  NfcCheck check(query);
  const std::uint64_t lastRow = sheet.storedCells().bounds().first;
  std::string display;
  sheet.storedCells().forEachCellView(column, sheet.getFirstDataRow(), lastRow,
                                      [&](std::uint64_t row, const StoredCellView& cell) {
                                        if (!wanted(row)) return true;
                                        const CellAddress address(row, column);
                                        std::string_view text;
                                        if (!shownText(sheet, address, cell, display, text))
                                          return true;
                                        if (!check.near(text, maxDistance)) return true;
                                        return hit(address, text);
                                      });
}

}  // namespace

FuzzySource fuzzySourceOf(const Sheet& sheet, const AsyncIndexManager& manager,
                          std::uint64_t column) {
  // The index is kept by the stored column; the cells are read where the column shows.
  const std::uint64_t indexed = sheet.physicalColumnOf(column);
  // Only the typo index's own marks count: the other indexes of a column are built at other
  // times, so their marks would make the hits depend on when a build ended.
  const bool written = manager.writtenSinceHMTIndex(indexed);
  if (manager.hasHMTIndex(indexed)) return written ? FuzzySource::Cells : FuzzySource::Index;
  // A text column written since it last had a typo index (an inserted column typed into) is
  // read until it has one.
  if (!written) return FuzzySource::None;
  const std::shared_ptr<ColumnTypeSpec> spec = sheet.getColumnTypeSpec(indexed);
  return spec == nullptr || spec->getType() == CellType::Text ? FuzzySource::Cells
                                                              : FuzzySource::None;
}

void forEachFuzzyHit(const Sheet& sheet, AsyncIndexManager& manager, std::uint64_t column,
                     const std::string& query, std::uint8_t maxDistance,
                     const std::function<bool(std::uint64_t)>& wanted,
                     const std::function<bool(const CellAddress&, std::string_view)>& hit) {
  const FuzzySource source = fuzzySourceOf(sheet, manager, column);
  if (source == FuzzySource::None) return;
  if (source == FuzzySource::Cells) {
    forEachFuzzyCell(sheet, column, query, maxDistance, wanted, hit);
    return;
  }
  const std::uint64_t indexed = sheet.physicalColumnOf(column);
  const IndexRows rows = manager.fuzzySearch(indexed, query, maxDistance);
  if (rows.empty()) return;
  NfcCheck check(query);
  const std::uint32_t storedColumn = sheet.storedCells().storedColumnOf(column);
  // The rows are far apart: the slots of the hits two steps ahead and the texts of those one
  // step ahead are fetched while this one is read.
  constexpr std::size_t kAhead = 8;
  const auto fetch = [&](std::size_t i, bool text) {
    if (i < rows.size())
      sheet.storedCells().prefetch(static_cast<std::uint32_t>(rows[i]), storedColumn, text);
  };
  for (std::size_t i = 0; i < 2 * kAhead; ++i) fetch(i, false);
  for (std::size_t i = 0; i < kAhead; ++i) fetch(i, true);
  std::string display;
  CellValue decoded;
  // Hits of one text come together: its distance is measured once.
  std::string lastText;
  bool lastNear = false;
  bool measured = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    fetch(i + 2 * kAhead, false);
    fetch(i + kAhead, true);
    const std::uint64_t row = rows[i];
    if (!wanted(row)) continue;
    const CellAddress address(row, column);
    StoredCellView cell;
    std::string_view text;
    if (!sheet.storedCells().cellView(row, column, cell, decoded) ||
        !shownText(sheet, address, cell, display, text)) {
      continue;
    }
    if (!measured || text != lastText) {
      lastNear = check.near(text, maxDistance);
      lastText.assign(text);
      measured = true;
    }
    if (!lastNear) continue;
    if (!hit(address, text)) return;
  }
}

std::vector<FuzzyCell> fuzzyColumnCells(const Sheet& sheet, AsyncIndexManager& manager,
                                        std::uint64_t column, const std::string& query,
                                        std::uint8_t maxDistance,
                                        const std::function<bool(std::uint64_t)>& wanted) {
  std::vector<FuzzyCell> cells;
  forEachFuzzyHit(
      sheet, manager, column, query, maxDistance,
      [&wanted](std::uint64_t row) { return !wanted || wanted(row); },
      [&](const CellAddress& address, std::string_view text) {
        cells.push_back({address, std::string(text)});
        return true;
      });
  return cells;
}

std::vector<FuzzyCell> fuzzySheetCells(const Sheet& sheet, AsyncIndexManager& manager,
                                       const std::string& query, std::uint8_t maxDistance,
                                       const std::function<bool()>& stop,
                                       const std::function<bool(std::uint64_t)>& wanted) {
  std::vector<FuzzyCell> cells;
  const std::uint64_t lastColumn = sheet.getUsedRange().end.col.value();
  for (std::uint64_t column = 0; column <= lastColumn && !(stop && stop()); ++column) {
    if (fuzzySourceOf(sheet, manager, column) == FuzzySource::None) continue;
    std::vector<FuzzyCell> found =
        fuzzyColumnCells(sheet, manager, column, query, maxDistance, wanted);
    std::move(found.begin(), found.end(), std::back_inserter(cells));
  }
  return cells;
}

}  // namespace tablarium
