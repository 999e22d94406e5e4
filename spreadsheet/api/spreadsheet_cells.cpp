// The facade's cell, range, row/column, fill, merge and selection operations.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/api/services/sheet_service.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/history/cell_commands.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/history/fill_commands.h"
#include "spreadsheet/history/structure_commands.h"
#include "spreadsheet/services/navigation/navigation_engine.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/table_bounds.h"

namespace tablarium {

namespace {

const char* const kNoActiveSheet = "No active sheet";
// Used by the fills, setActiveCell and setSelection, whose own failure messages are Russian too;
// the cell, row and merge operations return the English text.
const char* const kNoActiveSheetRu = "Нет активного листа";

// Letters only count, read from the right: A = 0, Z = 25, AA = 26; no letters is column 0.
std::uint64_t looseColumnLetters(std::string_view text) {
  std::uint64_t sum = 0;
  std::uint64_t weight = 1;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    const char ch = *it;
    std::uint64_t digit = 0;
    if (ch >= 'A' && ch <= 'Z')
      digit = static_cast<std::uint64_t>(ch - 'A') + 1;
    else if (ch >= 'a' && ch <= 'z')
      digit = static_cast<std::uint64_t>(ch - 'a') + 1;
    else
      continue;
    // Past any real column already: keep the sum out of range instead of wrapping.
    if (weight > Sheet::kMaxColumns * 26) return std::numeric_limits<std::uint64_t>::max();
    // Each letter counts 1 to 26 times the weight of its place. "AB" gives 2 * 1 for B plus 1 * 26
    // for A, 28 in all, so column 27. Skipped characters do not raise the weight, so "A1B" reads
    // the same as "AB".
    sum += digit * weight;
    weight *= 26;
  }
  // The sum is 1-based because A counts as 1. Zero means no letter was found, and subtracting from
  // it would wrap to the largest number.
  return sum == 0 ? 0 : sum - 1;
}

// The reader for column letters everywhere but in moveColumn and swapColumns, which take the
// looser looksColumn rule of looseColumnLetters.
std::uint64_t columnOf(std::string_view letters) {
  return static_cast<std::uint64_t>(lettersToColumn(letters));
}

Color colorOf(std::uint32_t rgba) {
  // For 0x80FF0000 this gives red 0, green 0, blue 255 and alpha 128.
  return Color(static_cast<std::uint8_t>(rgba & 0xFFu),
               static_cast<std::uint8_t>((rgba >> 8) & 0xFFu),
               static_cast<std::uint8_t>((rgba >> 16) & 0xFFu),
               static_cast<std::uint8_t>((rgba >> 24) & 0xFFu));
}

Alignment alignmentOf(std::int32_t value) {
  // Checked before the cast, which would otherwise produce an Alignment that no enumerator stands
  // for. Bottom serves as the last enumerator, so one added behind it needs this bound moved. The
  // same range is used for both axes.
  if (value < 0 || value > static_cast<std::int32_t>(Alignment::Bottom))
    throw std::invalid_argument("Invalid alignment: " + std::to_string(value));
  return static_cast<Alignment>(value);
}

MergedAreaInfo describeRegion(const Sheet& sheet, const MergedRegion& region) {
  MergedAreaInfo info;
  info.range = region.range;
  // The first cell of the range speaks for the whole region: its value and colours are the ones
  // reported.
  const Cell main = sheet.getCellAt(region.range.start);
  info.value = main.getValue();
  info.style.fontColor = main.style.textColor;
  info.style.backgroundColor = main.style.backgroundColor;
  return info;
}

// A 1-based row as a 0-based one; rows below 1 are outside every caller's contract.
bool zeroBased(std::int64_t row1, std::uint64_t& row) {
  // Refusing here keeps the subtraction from wrapping: row 0 would otherwise become the largest
  // unsigned number. On false the output is left untouched.
  if (row1 < 1) return false;
  row = static_cast<std::uint64_t>(row1 - 1);
  return true;
}

}  // namespace

// ------------------------------------------------------------------ cells

Sheet* Spreadsheet::sheetForData() {
  requireLive();
  // A full hand-over is needed only while the data service has no sheet. Afterwards the sheet
  // service is just asked, which relies on setActiveSheet and deleteSheet telling the data service
  // at once; otherwise cell reads and writes would land on the previous sheet.
  if (!data_->isReady()) return getActiveSheet();
  return sheets_->getActiveSheet();
}

Result<void> Spreadsheet::setCellValue(const CellAddress& address, const CellValue& value) {
  if (sheetForData() == nullptr) return Result<void>::err(kNoActiveSheet);
  return data_->setCellValue(address, value);
}

Result<void> Spreadsheet::setCellValueA1(std::string_view a1, const CellValue& value) {
  CellAddress address;
  // The parser reports bad text by throwing. It is turned into an error result here, while
  // setCellFormulaA1 lets the exception reach its caller.
  try {
    address = CellAddress::parse(a1);
  } catch (const std::exception& ex) {
    return Result<void>::err(std::string("Invalid address: ") + ex.what());
  }
  // Outside the try, so an exception from the write itself is not labelled as an invalid address.
  return setCellValue(address, value);
}

Result<void> Spreadsheet::setCellFormula(const CellAddress& address, std::string_view formula) {
  if (sheetForData() == nullptr) return Result<void>::err(kNoActiveSheet);
  return data_->setCellFormula(address, formula);
}

Result<void> Spreadsheet::setCellFormulaA1(std::string_view a1, std::string_view formula) {
  return setCellFormula(CellAddress::parse(a1), formula);
}

CellValue Spreadsheet::getCellValue(const CellAddress& address) {
  if (sheetForData() == nullptr) return CellValue();
  Result<CellValue> value = data_->getCellValue(address);
  // A failed read looks the same to the caller as an empty cell; a caller that needs the reason
  // has to ask the data service itself.
  return value.isOk() ? std::move(value).value() : CellValue();
}

CellValue Spreadsheet::getCellValueA1(std::string_view a1) {
  return getCellValue(CellAddress::parse(a1));
}

std::string Spreadsheet::getCellFormula(const CellAddress& address) {
  if (sheetForData() == nullptr) return {};
  Result<std::string> formula = data_->getCellFormula(address);
  return formula.isOk() ? std::move(formula).value() : std::string();
}

std::string Spreadsheet::getCellFormulaA1(std::string_view a1) {
  return getCellFormula(CellAddress::parse(a1));
}

Result<void> Spreadsheet::clearCell(std::string_view a1) {
  requireLive();
  try {
    // Works on the sheet the data service already holds, with no hand-over first. The try covers
    // the parsing and the clearing, so an exception from either gets the prefix, whereas an error
    // result comes back unchanged.
    return data_->clearCell(CellAddress::parse(a1));
  } catch (const std::exception& ex) {
    return Result<void>::err(std::string("Failed to clear cell: ") + ex.what());
  }
}

Result<void> Spreadsheet::setCellTextColor(const CellAddress& address, std::uint32_t rgba) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheet);
  // The whole cell is read, changed in a local copy and written back, so its value and the rest of
  // its style survive. Writing a fresh cell with only the colour set would lose them.
  Cell cell = sheet->getCellAt(address);
  cell.style.textColor = colorOf(rgba);
  return sheet->setCell(address, cell);
}

Result<void> Spreadsheet::setCellTextColorA1(std::string_view a1, std::uint32_t rgba) {
  return setCellTextColor(CellAddress::parse(a1), rgba);
}

Result<void> Spreadsheet::setCellAlignment(const CellAddress& address, std::int32_t horizontal,
                                           std::int32_t vertical) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheet);
  Cell cell = sheet->getCellAt(address);
  // Both conversions come before setCell, so a bad vertical value throws while the sheet is still
  // unchanged, even if the horizontal one was fine.
  cell.style.horizontalAlign = alignmentOf(horizontal);
  cell.style.verticalAlign = alignmentOf(vertical);
  return sheet->setCell(address, cell);
}

Result<void> Spreadsheet::setCellAlignmentA1(std::string_view a1, std::int32_t horizontal,
                                             std::int32_t vertical) {
  return setCellAlignment(CellAddress::parse(a1), horizontal, vertical);
}

Result<void> Spreadsheet::setRangeValue(std::string_view range, const CellValue& value) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheet);
  const CellRange cells = CellRange::parse(range);
  // Checked before the command is made, so a range reaching outside the table is refused without
  // leaving a history entry.
  if (Result<void> inside = checkInsideTable(*sheet, cells.end); !inside) return inside;
  // One command for the whole range, so a single undo takes back all its cells.
  return history_->execute(std::make_unique<SetRangeCommand>(*sheet, cells, value));
}

std::int32_t Spreadsheet::recalculateRange(std::string_view range) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return 0;
  // Only stored cells can hold a formula: walk those, in row order as the range would.
  sheet->forEachStoredCellInRange(
      CellRange::parse(range),
      [&](const CellAddress& address, const CellValue&, std::string_view formula) {
        // Reading the value is what evaluates the formula; the result itself is not needed.
        // Returning true keeps the walk going.
        if (!formula.empty()) (void)sheet->getCellValue(address);
        return true;
      });
  return 0;
}

void Spreadsheet::recalculate() {
  if (Sheet* sheet = getActiveSheet()) sheet->recalculate();
}

void Spreadsheet::setAutoRecalculate(bool /*on*/) {
  // Formulas are evaluated when read, so there is nothing to switch; the sheet is still handed
  // over as every active-sheet operation does.
  (void)getActiveSheet();
}

void Spreadsheet::recalculateAllSheets() {
  // Walks the sheets without making one active or handing one to the services.
  for (Sheet* sheet : getAllSheets()) sheet->recalculate();
}

std::string Spreadsheet::getUsedRangeText() {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return "A1:A1";
  return sheet->getUsedRange().toString();
}

CellAddress Spreadsheet::getLastCell() {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return CellAddress();
  return sheet->getNavigationEngine().getLastCell();
}

ColumnTypeInfo Spreadsheet::getColumnTypeInfo(std::uint64_t column) {
  ColumnTypeInfo info;
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) {
    // Text is also a real column type, so callers must look at noSheet to tell a missing sheet
    // from a text column. The format and nullable fields keep their defaults in both cases.
    info.type = CellType::Text;
    info.noSheet = true;
    return info;
  }
  info.type = sheet->getColumnType(column);
  return info;
}

ColumnSample Spreadsheet::getColumnSample(std::uint64_t column) {
  ColumnSample sample;
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return sample;
  // The extent gives the index of the last stored row, not a count, so it can serve as the end of
  // the range unchanged.
  const std::uint64_t lastRow = sheet->getStorageExtent().first;
  // The first stored value of the column, top down (the order is not part of the contract).
  sheet->forEachStoredCellInRange(
      CellRange(CellAddress(RowIndex(0), ColumnIndex(column)),
                CellAddress(RowIndex(lastRow), ColumnIndex(column))),
      [&](const CellAddress& address, const CellValue& value, std::string_view) {
        // A stored cell can have an empty value; it is passed over, and the walk goes on to the
        // next one.
        if (value.isEmpty()) return true;
        sample.value = sheet->getCellAt(address).getValue();
        // Sent through its variant form and back, so converted shows what survives when only the
        // payload travels. The error flag is taken from that result, not from the original value.
        sample.converted = CellValue::fromVariant(sample.value.toVariant());
        sample.isError = sample.converted.isError();
        // Returning false ends the walk at the first hit. If there is none, the sample keeps its
        // default values.
        return false;
      });
  return sample;
}

SheetSummary Spreadsheet::getSummary() {
  // The NaN total marks the missing sheet. NaN compares unequal even to itself, so callers must
  // test it with std::isnan.
  if (getActiveSheet() == nullptr)
    return SheetSummary{std::numeric_limits<double>::quiet_NaN(), 0, 0};
  return SheetSummary{0.0, 0, 0};
}

// ------------------------------------------------------------------ rows and columns

Result<void> Spreadsheet::clearRow(std::int64_t row1) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheet);
  std::uint64_t row = 0;
  // Row 5 of the caller is row 4 in the command; 0 and negative rows are refused before anything
  // enters the history.
  if (!zeroBased(row1, row)) return Result<void>::err("Invalid row: " + std::to_string(row1));
  return history_->execute(std::make_unique<ClearRowCommand>(*sheet, row));
}

Result<void> Spreadsheet::insertRows(std::int64_t row1, std::int64_t count) {
  requireLive();
  // Asks the sheet service directly, so unlike clearRow this does not hand the sheet to the other
  // services.
  Sheet* sheet = sheets_->getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheet);
  std::uint64_t row = 0;
  if (!zeroBased(row1, row)) return Result<void>::err("Invalid row: " + std::to_string(row1));
  // Refused before the cast to unsigned below, where -1 would turn into 18446744073709551615 rows.
  // A count of 0 is let through to the command.
  if (count < 0) return Result<void>::err("Invalid row count: " + std::to_string(count));
  // More rows than there are row numbers: no sheet can take them, however empty.
  if (count > kMaxIndex) return Result<void>::err("Row count too large: " + std::to_string(count));
  return history_->execute(
      std::make_unique<InsertRowsCommand>(*sheet, row, static_cast<std::uint64_t>(count)));
}

Result<void> Spreadsheet::deleteRows(std::int64_t row1, std::int64_t count) {
  requireLive();
  Sheet* sheet = sheets_->getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheet);
  std::uint64_t row = 0;
  if (!zeroBased(row1, row)) return Result<void>::err("Invalid row: " + std::to_string(row1));
  // As in insertRows, the sign has to be checked while the count is still signed.
  if (count < 0) return Result<void>::err("Invalid row count: " + std::to_string(count));
  return history_->execute(
      std::make_unique<DeleteRowsCommand>(*sheet, row, static_cast<std::uint64_t>(count)));
}

void Spreadsheet::setRowHeight(std::int64_t row1, double height) {
  Sheet* sheet = getActiveSheet();
  std::uint64_t row = 0;
  // With no sheet, or a row below 1, the call does nothing and reports nothing. The height is
  // narrowed to float on its way to the sheet.
  if (sheet != nullptr && zeroBased(row1, row))
    sheet->setRowHeight(row, static_cast<float>(height));
}

void Spreadsheet::setColumnWidth(std::string_view letters, double width) {
  Sheet* sheet = getActiveSheet();
  if (sheet != nullptr) sheet->setColumnWidth(columnOf(letters), static_cast<float>(width));
}

void Spreadsheet::insertColumns(std::string_view letters, std::int64_t count) {
  Sheet* sheet = getActiveSheet();
  // Goes straight to the sheet, not through history_ as insertRows does. A count of 0 or less is
  // ignored silently, which also keeps a negative one from becoming huge in the cast.
  if (sheet != nullptr && count > 0)
    sheet->insertColumns(columnOf(letters), static_cast<std::uint64_t>(count));
}

void Spreadsheet::deleteColumns(std::string_view letters, std::int64_t count) {
  Sheet* sheet = getActiveSheet();
  if (sheet != nullptr && count > 0)
    sheet->deleteColumns(columnOf(letters), static_cast<std::uint64_t>(count));
}

void Spreadsheet::setColumnType(std::string_view letters, std::int32_t type) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return;
  // Checked only once there is a sheet, so without one a bad type is ignored and does not throw.
  // GeoPoint serves as the last enumerator: a type added behind it is refused until this bound
  // moves.
  if (type < 0 || type > static_cast<std::int32_t>(CellType::GeoPoint))
    throw std::invalid_argument("Invalid cell type: " + std::to_string(type));
  sheet->getStructure().setColumnType(columnOf(letters), static_cast<CellType>(type));
}

CellType Spreadsheet::getColumnType(std::string_view letters) {
  Sheet* sheet = getActiveSheet();
  // Empty stands for a missing sheet here, whereas getColumnTypeInfo answers Text with its noSheet
  // flag set.
  if (sheet == nullptr) return CellType::Empty;
  return sheet->getStructure().getColumnType(columnOf(letters));
}

bool Spreadsheet::moveColumn(std::string_view fromLetters, std::string_view toLetters) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return false;
  // The loose reading lets cell addresses stand for their columns: "A1" and "C5" give columns 0
  // and 2. Text with too many letters yields the largest number, which is left for the sheet to
  // judge.
  return sheet->moveColumn(looseColumnLetters(fromLetters), looseColumnLetters(toLetters));
}

bool Spreadsheet::swapColumns(std::string_view firstLetters, std::string_view secondLetters) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return false;
  return sheet->swapColumns(looseColumnLetters(firstLetters), looseColumnLetters(secondLetters));
}

// The rows are 0-based here, unlike the row1 arguments elsewhere. Negative ones are skipped, as
// the cast would make them huge.
void Spreadsheet::hideRows(const std::vector<std::int64_t>& rows) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return;
  SheetStructureStub structure = sheet->getStructure();
  for (const std::int64_t row : rows)
    if (row >= 0)
      structure.setRowVisibility(static_cast<std::uint64_t>(row), VisibilityInfo::hidden("manual"));
}

void Spreadsheet::showRows(const std::vector<std::int64_t>& rows) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return;
  SheetStructureStub structure = sheet->getStructure();
  for (const std::int64_t row : rows)
    if (row >= 0)
      structure.setRowVisibility(static_cast<std::uint64_t>(row), VisibilityInfo::visible());
}

// Needs neither a sheet nor a live facade, so it still answers after dispose.
VisibilityInfo Spreadsheet::getRowVisibility(std::int64_t /*row*/) const {
  return VisibilityInfo::visible();
}

// ------------------------------------------------------------------ fills

namespace {

// The target of an auto fill down (right) by `count` rows (columns), cut at the sheet's bound;
// nullopt when nothing is left of it.
std::optional<CellRange> autoFillTarget(const Sheet& sheet, const CellRange& range, bool horizontal,
                                        std::int64_t count) {
  // Caught first, so a zero or negative count never yields a range that runs backwards into the
  // source.
  if (count <= 0) return std::nullopt;
  const auto lastOf = [count](std::int64_t end, std::int64_t bound) {
    // The end is an index and the bound a count, hence the minus one. A range ending at row 9,
    // filled by 5 in a table of 12 rows, stops at min(14, 11), so at row 11.
    return std::min(end + count, bound - 1);
  };
  if (horizontal) {
    const std::int64_t first = std::int64_t{range.end.col.asInt()} + 1;
    // The bound is the larger of the sheet's column limit and the stored width, so data already
    // lying beyond the limit still widens the room for the fill. The extent is a last index, and
    // adding 1 makes it a count.
    const std::int64_t last =
        lastOf(range.end.col.asInt(),
               std::max(static_cast<std::int64_t>(sheet.getMaxColumns()),
                        static_cast<std::int64_t>(sheet.getStorageExtent().second) + 1));
    // Happens when the range already touches the last column: the first target column then lies
    // past the bound.
    if (last < first) return std::nullopt;
    // The rows stay those of the range and only the columns move on: B2:C4 filled right by 2 gives
    // D2:E4.
    return CellRange(CellAddress(range.start.row.asInt(), first),
                     CellAddress(range.end.row.asInt(), last));
  }
  // The same calculation along the rows: B2:C4 filled down by 3 gives B5:C7.
  const std::int64_t first = std::int64_t{range.end.row.asInt()} + 1;
  const std::int64_t last =
      lastOf(range.end.row.asInt(),
             std::max(static_cast<std::int64_t>(sheet.getMaxRows()),
                      static_cast<std::int64_t>(sheet.getStorageExtent().first) + 1));
  if (last < first) return std::nullopt;
  return CellRange(CellAddress(first, range.start.col.asInt()),
                   CellAddress(last, range.end.col.asInt()));
}

}  // namespace

// The fills are the commands the C interface runs: formulas move with the copy, series continue,
// and each can be undone.
Result<void> Spreadsheet::runFill(std::unique_ptr<ICommand> command, const char* message) {
  // The history takes ownership of the command, so it must not be used after this call.
  Result<void> done = history_->execute(std::move(command));
  if (done.isOk()) return done;
  // The caller's message becomes the main text and the command's own message its detail. The
  // original error code is replaced by InternalError.
  return Result<void>::failure(ErrorCode::InternalError, message, done.error().message);
}

Result<void> Spreadsheet::fillDown(const CellRange& range) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheetRu);
  // An error from this check is returned as it is; only failures of the command itself get the
  // fill message from runFill.
  if (Result<void> inside = checkInsideTable(*sheet, range.end); !inside) return inside;
  return runFill(std::make_unique<FillDownCommand>(*sheet, range), "Ошибка при заполнении вниз");
}

Result<void> Spreadsheet::fillDownA1(std::string_view range) {
  return fillDown(CellRange::parse(range));
}

Result<void> Spreadsheet::fillRight(const CellRange& range) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheetRu);
  // Same order as in fillDown: a range outside the table is refused before a command exists.
  if (Result<void> inside = checkInsideTable(*sheet, range.end); !inside) return inside;
  return runFill(std::make_unique<FillRightCommand>(*sheet, range), "Ошибка при заполнении вправо");
}

Result<void> Spreadsheet::fillRightA1(std::string_view range) {
  return fillRight(CellRange::parse(range));
}

Result<void> Spreadsheet::autoFill(const CellRange& range, bool horizontal, std::int64_t count,
                                   std::int32_t mode) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheetRu);
  const std::optional<CellRange> target = autoFillTarget(*sheet, range, horizontal, count);
  // Nothing left to fill counts as success and adds no history entry.
  if (!target) return Result<void>::ok();
  // Repeating the last value is a copy of the range's last row (column).
  CellRange source = range;
  // For A1:B3 filled down the source shrinks to A3:B3, and filled right to B1:B3. Series and
  // pattern need the whole range, so it stays as given for them.
  if (mode != DataOpsStub::Series && mode != DataOpsStub::RepeatPattern) {
    if (horizontal) {
      source.start = CellAddress(range.start.row, range.end.col);
    } else {
      source.start = CellAddress(range.end.row, range.start.col);
    }
  }
  // The last argument is true for a series alone. Pattern and last value both pass false and
  // differ only in the source chosen above. The target was already cut to the table, so no bounds
  // check follows.
  return runFill(
      std::make_unique<AutoFillCommand>(*sheet, source, *target, mode == DataOpsStub::Series),
      "Ошибка при автозаполнении");
}

void Spreadsheet::autoFillRange(std::string_view range, bool horizontal, std::int64_t count,
                                std::int32_t mode) {
  // Tested before the range is parsed, so without a sheet even a malformed text is ignored and
  // does not throw.
  if (getActiveSheet() == nullptr) return;
  (void)autoFill(CellRange::parse(range), horizontal, count, mode);
}

// ------------------------------------------------------------------ merged regions

std::string Spreadsheet::checkMerge(std::string_view text) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return kNoActiveSheet;
  const CellRange range = CellRange::parse(text);
  // Overlap is tested before size, so a single cell inside an existing region is reported as
  // intersecting, not as too small.
  if (!sheet->isRangeFreeOfMerges(range)) return "Range intersects with existing merged cells";
  if (range.cellCount64() < 2) return "Range must contain at least 2 cells";
  return {};
}

bool Spreadsheet::canMerge(std::string_view text) {
  Sheet* sheet = getActiveSheet();
  // Looks at overlap alone; the minimum of two cells is tested in checkMerge.
  return sheet != nullptr && sheet->isRangeFreeOfMerges(CellRange::parse(text));
}

Result<void> Spreadsheet::mergeCells(std::string_view text) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheet);
  const CellRange range = CellRange::parse(text);
  // Tested separately so that an overlap gets its own message; the general one below covers
  // whatever else makes the sheet refuse.
  if (!sheet->isRangeFreeOfMerges(range))
    return Result<void>::err("Cannot merge cells: range intersects with existing merged cells");
  if (!sheet->mergeCells(range)) return Result<void>::err("Failed to merge cells");
  return Result<void>::ok();
}

Result<void> Spreadsheet::unmergeCells(std::string_view text) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheet);
  const CellRange range = CellRange::parse(text);
  // Only the first cell of the range is looked up, and the region covering it is removed whole.
  // With regions B2:C3 and E5:F6, the text B2:F6 removes B2:C3 and leaves the other.
  const MergedRegion* region = sheet->findMergedRegion(range.start);
  if (region == nullptr) return Result<void>::err("No merged cells found in the specified range");
  // Copied out first, because the pointer leads into the sheet's own records, which unmergeCells
  // is about to change.
  const CellRange regionRange = region->range;
  if (!sheet->unmergeCells(regionRange)) return Result<void>::err("Failed to unmerge cells");
  return Result<void>::ok();
}

bool Spreadsheet::isCellMerged(const CellAddress& address) {
  Sheet* sheet = getActiveSheet();
  return sheet != nullptr && sheet->isMerged(address);
}

bool Spreadsheet::isCellMergedA1(std::string_view a1) {
  return isCellMerged(CellAddress::parse(a1));
}

std::pair<CellRange, bool> Spreadsheet::getMergedRange(const CellAddress& address) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return {CellRange(), false};
  if (const MergedRegion* region = sheet->findMergedRegion(address)) return {region->range, true};
  // An unmerged cell comes back as its own one-cell range. The flag, not the range, tells whether
  // there is a merge; it is false for a missing sheet too.
  return {CellRange(address, address), false};
}

std::pair<CellRange, bool> Spreadsheet::getMergedRangeA1(std::string_view a1) {
  return getMergedRange(CellAddress::parse(a1));
}

std::string Spreadsheet::getMergedRangeText(const CellAddress& address) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return {};
  if (const MergedRegion* region = sheet->findMergedRegion(address))
    return region->range.toString();
  // There is no flag in the text form: an unmerged cell gives its own address, and an empty text
  // means there is no sheet.
  return address.toString();
}

std::string Spreadsheet::getMergedRangeTextA1(std::string_view a1) {
  return getMergedRangeText(CellAddress::parse(a1));
}

std::vector<MergedAreaInfo> Spreadsheet::getAllMergedRegions() {
  std::vector<MergedAreaInfo> out;
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return out;
  for (const MergedRegion& region : sheet->getMergedRegions())
    out.push_back(describeRegion(*sheet, region));
  return out;
}

std::vector<MergedAreaInfo> Spreadsheet::getMergedRegionsInRange(std::string_view text) {
  std::vector<MergedAreaInfo> out;
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return out;
  const CellRange range = CellRange::parse(text);
  // Touching the range in part is enough, and the region is reported in full, not cut down to the
  // range asked for.
  for (const MergedRegion& region : sheet->getMergedRegions())
    if (region.range.intersects(range)) out.push_back(describeRegion(*sheet, region));
  return out;
}

// ------------------------------------------------------------------ selection and navigation

CellAddress Spreadsheet::getActiveCell() {
  Sheet* sheet = getActiveSheet();
  return sheet == nullptr ? CellAddress() : sheet->getSelection().getActiveCell();
}

Result<void> Spreadsheet::setActiveCell(const CellAddress& address) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheetRu);
  return Result<void>::tryRun([&] { sheet->getSelection().setActiveCell(address); },
                              "Ошибка при установке активной ячейки");
}

Result<void> Spreadsheet::setActiveCellA1(std::string_view a1) {
  return setActiveCell(CellAddress::parse(a1));
}

CellRange Spreadsheet::getSelection() {
  Sheet* sheet = getActiveSheet();
  return sheet == nullptr ? CellRange() : sheet->getSelection().getSelectedRange();
}

Result<void> Spreadsheet::setSelection(const CellRange& range) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err(kNoActiveSheetRu);
  return Result<void>::tryRun([&] { sheet->getSelection().setSelection(range); },
                              "Ошибка при установке выделения");
}

void Spreadsheet::select(std::int32_t kind, std::string_view range) {
  // Other kinds do nothing, and their range text is not even parsed. Kind 1 goes to the sheet's
  // selection object, not to the selection list that selectRange changes.
  if (kind == 1) (void)setSelection(CellRange::parse(range));
}

void Spreadsheet::selectAll() {
  // Peeking is enough for the select operations: only the sheet's own selection list changes, so
  // the services need no hand-over.
  Sheet* sheet = peekActiveSheet();
  if (sheet != nullptr) selectionAll(sheet->getSelections());
}

void Spreadsheet::selectRow(std::int64_t row1) {
  Sheet* sheet = peekActiveSheet();
  std::uint64_t row = 0;
  // A row below 1 leaves the selection as it was, with no error.
  if (sheet != nullptr && zeroBased(row1, row)) selectionRow(sheet->getSelections(), row);
}

void Spreadsheet::selectRange(std::string_view range) {
  Sheet* sheet = peekActiveSheet();
  // This is the sheet's own setSelection, not the facade method of the same name, which writes to
  // the selection object. A text that does not parse throws, but only when there is a sheet.
  if (sheet != nullptr) sheet->setSelection(CellRange::parse(range));
}

std::vector<std::string> Spreadsheet::getSelectedRangeTexts() {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return {};
  // Lists the primary selection alone, so the result holds one text, or none without a sheet.
  return {sheet->getPrimarySelection().toString()};
}

bool Spreadsheet::isCellSelected(const CellAddress& address) {
  Sheet* sheet = getActiveSheet();
  // Tests against the whole selection list, so a cell can count as selected without lying in the
  // one range getSelectedRangeTexts returns.
  return sheet != nullptr && selectionContains(sheet->getSelections(), address);
}

bool Spreadsheet::isCellSelectedA1(std::string_view a1) {
  return isCellSelected(CellAddress::parse(a1));
}

CellAddress Spreadsheet::navigateToEdge(const CellAddress& address, std::int32_t direction) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return CellAddress();
  // The direction is passed on unchecked by the facade; the navigation engine decides what a
  // number outside 0 to 3 does.
  return sheet->getNavigationEngine().jumpToDataEnd(address, direction);
}

CellAddress Spreadsheet::navigateToEdgeA1(std::string_view a1, std::int32_t direction) {
  return navigateToEdge(CellAddress::parse(a1), direction);
}

CellRange Spreadsheet::getCurrentRegion(const CellAddress& address) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return CellRange();
  return sheet->getCurrentRegion(address);
}

CellRange Spreadsheet::getCurrentRegionA1(std::string_view a1) {
  return getCurrentRegion(CellAddress::parse(a1));
}

// ------------------------------------------------------------------ operations without effect

void Spreadsheet::setStructureMetric(double value) {
  if (Sheet* sheet = getActiveSheet()) sheet->getStructure().setMetric(value);
}

// These reach the sheet for nothing it keeps: they only check their arguments.
void Spreadsheet::operateOnRangeColumn(std::string_view range, std::string_view letters,
                                       bool /*flag*/) {
  // Without a sheet the arguments are not looked at, so a malformed range throws only when a sheet
  // is active.
  if (getActiveSheet() == nullptr) return;
  (void)CellRange::parse(range);
  (void)columnOf(letters);
}

bool Spreadsheet::operateOnRangeColumns(std::string_view /*range*/,
                                        const std::vector<std::string>& /*letters*/) {
  // Answers false without looking at its arguments or at the live state, so it does not throw
  // after dispose either.
  return false;
}

void Spreadsheet::passPairToSheet(std::int64_t /*first*/, std::int64_t /*second*/) {
  // The live check is the only effect: a disposed facade throws, a live one ignores the pair.
  requireLive();
}

void Spreadsheet::signalSheet() {
  requireLive();
}

}  // namespace tablarium
