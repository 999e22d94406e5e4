// Sheet: the header names, column values, column types and format options, and the
// value-dependent cell style.
#include <algorithm>
#include <array>
#include <limits>

#include "platform/unicode.h"
#include "platform/uuid.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"

namespace tablarium {

namespace {

CellAddress at(std::uint64_t row, std::uint64_t column) {
  return CellAddress(row, column);
}

// Decides whether one cell value meets a sheet format's condition. Only conditions of type
// CellValue that carry at least one operand can hold. The ordering operators need numbers on both
// sides, so text that looks like a number makes them false instead of being converted.
bool formatConditionHolds(const ConditionalCondition& condition, const CellValue& value) {
  using Op = ConditionalCondition::Operator;
  if (condition.type != ConditionalCondition::Type::CellValue || condition.values.empty())
    return false;
  const CellValue& a = condition.values[0];
  switch (condition.op) {
    case Op::Equal:
      return value == a;
    case Op::NotEqual:
      return !(value == a);
    case Op::GreaterThan:
      return value.isNumber() && a.isNumber() && value.toDouble() > a.toDouble();
    case Op::LessThan:
      return value.isNumber() && a.isNumber() && value.toDouble() < a.toDouble();
    case Op::GreaterThanOrEqual:
      return value.isNumber() && a.isNumber() && value.toDouble() >= a.toDouble();
    case Op::LessThanOrEqual:
      return value.isNumber() && a.isNumber() && value.toDouble() <= a.toDouble();
    case Op::Between:
    case Op::NotBetween: {
      // A range needs two operands and three numbers; if one is missing or not numeric, both
      // Between and NotBetween are false, so one is not simply the negation of the other.
      if (condition.values.size() < 2) return false;
      const CellValue& b = condition.values[1];
      if (!value.isNumber() || !a.isNumber() || !b.isNumber()) return false;
      const double v = value.toDouble();
      // Both bounds belong to the range: with 1 and 5, the value 5 is inside. The bounds are not
      // sorted, so with 5 and 1 nothing is inside and 3 counts as NotBetween because 3 < 5.
      const bool inside = a.toDouble() <= v && v <= b.toDouble();
      return condition.op == Op::Between ? inside : (v < a.toDouble() || v > b.toDouble());
    }
    case Op::Contains:
    case Op::NotContains: {
      // Both texts are lowered first, so case is ignored here, while StartsWith and EndsWith below
      // compare the text exactly.
      const bool found =
          platform::toLower(value.toString()).find(platform::toLower(a.toString())) !=
          std::string::npos;
      return condition.op == Op::Contains ? found : !found;
    }
    case Op::StartsWith:
      return value.toString().starts_with(a.toString());
    case Op::EndsWith:
      return value.toString().ends_with(a.toString());
    case Op::IsEmpty:
      return value.isEmpty();
    case Op::IsNotEmpty:
      return !value.isEmpty();
  }
  return false;
}

}  // namespace

// ---- header row ---------------------------------------------------------------------------------

std::vector<std::string> Sheet::getHeaderNames() const {
  std::vector<std::string> names;
  // The position of a name in the result is its logical column number. That holds because reading
  // starts at column 0 and stops at the first empty header cell: headers A, B, empty, D give just
  // A and B.
  if (!layout_.hasHeaderRow()) return names;
  for (std::uint64_t c = 0; c <= static_cast<std::uint64_t>(kMaxIndex); ++c) {
    const CellValue v = getCellValue(at(layout_.headerRowIndex(), c));
    if (v.isEmpty()) break;
    names.push_back(v.toString());
  }
  return names;
}

// ---- column values ------------------------------------------------------------------------------

std::vector<CellValue> Sheet::columnValuesFrom(std::uint64_t column, std::uint64_t firstRow) const {
  const auto [lastRow, lastColumn] = storage_->getBounds();
  // This must come before the size is computed: the row numbers are unsigned, so a firstRow past
  // lastRow would wrap to a huge length.
  if (column > lastColumn || firstRow > lastRow) return {};
  // Both ends count. Rows 2 to 5 give four slots, and row 4 lands in slot 4 - 2 = 2.
  std::vector<CellValue> out(static_cast<std::size_t>(lastRow - firstRow + 1));
  // Rows without a record read as Empty; only stored rows are read through the sheet, so that
  // formulas are evaluated.
  std::vector<std::uint32_t> rows;
  // The walk only gathers row numbers; the values are read after it ends, so no formula is
  // evaluated while the store is being iterated. The store takes the physical column, getCellValue
  // the logical one.
  storage_->forEachInColumn(physicalOf(column), firstRow, lastRow,
                            [&](std::uint32_t row, const CellValue&) {
                              rows.push_back(row);
                              return true;
                            });
  for (std::uint32_t row : rows) out[row - firstRow] = getCellValue(at(row, column));
  return out;
}

// The columns the index manager names are physical, so they are read untranslated.
std::vector<CellValue> Sheet::getColumnDataForIndex(std::uint64_t physicalColumn) const {
  // Unlike columnValuesFrom, this takes the values straight from storage and not through
  // getCellValue. The first element belongs to the first data row, so the header is left out.
  const auto [lastRow, lastCol] = storage_->getBounds();
  if (physicalColumn > lastCol) return {};
  return storage_->getColumnValues(physicalColumn, getFirstDataRow(), lastRow);
}

std::vector<CellValue> Sheet::getColumnDataForIndex(std::uint64_t physicalColumn,
                                                    std::uint64_t fromRow,
                                                    std::uint64_t toRow) const {
  return storage_->getColumnValues(physicalColumn, fromRow, toRow);
}

std::uint64_t Sheet::columnRevision(std::uint64_t physicalColumn) const {
  // A bulk change counts for every column without touching the map, so the later of the two
  // revisions wins: a column last written at 7 with a bulk change at 9 reports 9. A column without
  // an entry reports the bulk revision.
  const auto it = columnWriteRevision_.find(physicalColumn);
  return it == columnWriteRevision_.end() ? bulkRevision_ : std::max(it->second, bulkRevision_);
}

std::vector<CellValue> Sheet::getColumnValues(std::uint64_t column, std::uint64_t startRow) const {
  // With a header row startRow is ignored and reading begins at the first data row;
  // getColumnValuesFromTop is the way to include the header.
  return columnValuesFrom(column, hasHeaderRow() ? getFirstDataRow() : startRow);
}

std::vector<CellValue> Sheet::getColumnValuesFromTop(std::uint64_t column) const {
  return columnValuesFrom(column, 0);
}

// ---- column types -------------------------------------------------------------------------------

CellType Sheet::inferColumnType(std::uint64_t column) const {
  // Picks the most frequent type among the first 100 non-empty data cells, using the numeric value
  // of CellType as the index into counts. Formulas count by their result, since values come
  // through getCellValue.
  const std::uint64_t first = getFirstDataRow();
  if (first >= rowBound()) return CellType::Empty;
  std::array<std::uint64_t, 10> counts{};
  std::uint64_t seen = 0;
  // Rows without a record are empty, so only stored rows are read (any row the store holds).
  storage_->forEachInColumn(physicalOf(column), first, std::numeric_limits<std::uint64_t>::max(),
                            [&](std::uint32_t row, const CellValue&) {
                              const CellValue v = getCellValue(at(row, column));
                              if (v.isEmpty()) return true;
                              const auto t = static_cast<std::size_t>(v.getType());
                              if (t < counts.size()) ++counts[t];
                              // Returning false ends the walk at the hundredth non-empty value;
                              // empty cells returned earlier and do not use up the sample.
                              return ++seen < 100;
                            });
  if (seen == 0) return CellType::Empty;
  std::size_t best = 0;
  for (std::size_t t = 1; t < counts.size(); ++t) {
    // The strict comparison gives a tie to the lower type number: with 40 cells each of types 1
    // and 3, type 1 is returned.
    if (counts[t] > counts[best]) best = t;
  }
  return static_cast<CellType>(best);
}

CellType Sheet::getColumnType(std::uint64_t column) const {
  // A type that was set wins over the data. An inferred one is not stored, so it is worked out
  // again on each call and can change as cells change.
  auto it = columnTypes_.find(physicalOf(column));
  return it != columnTypes_.end() ? it->second : inferColumnType(column);
}

void Sheet::setColumnType(std::uint64_t column, CellType type) {
  const std::uint64_t p = physicalOf(column);
  columnTypes_[p] = type;
  // Adds default format options only when the column has none, so options set earlier survive a
  // change of type.
  columnFormats_.try_emplace(p);
  columnTypeManager_.setSpec(p, std::make_shared<ColumnTypeSpec>(type));
  cfManager_->removeRulesForColumn(column);
}

void Sheet::clearColumnTypeSpec(std::uint64_t column) {
  // With the stored type gone, getColumnType infers from the data again. The column's format
  // options stay.
  const std::uint64_t p = physicalOf(column);
  columnTypeManager_.removeSpec(p);
  columnTypes_.erase(p);
}

Result<void> Sheet::convertColumnToType(const CellAddress& address, const CellValue& value,
                                        bool autoConvert) {
  // Handles the one cell at the address, not the whole column. Validation and the write take the
  // logical address, while the type manager is keyed by the physical column.
  const TypeCheckResult check = validateCellValue(address, value);
  const std::uint64_t column = physicalOf(address.col.value());
  if (check.valid) {
    return setCellValue(address, autoConvert ? columnTypeManager_.convert(column, value) : value);
  }
  if (!autoConvert) return Result<void>::err(check.message);
  // A convertedValue equal to a default CellValue is taken to mean that the check offered no
  // conversion, and the type manager then converts the value itself.
  return setCellValue(address, check.convertedValue == CellValue()
                                   ? columnTypeManager_.convert(column, value)
                                   : check.convertedValue);
}

void Sheet::setColumnTypeSpec(std::uint64_t column, const ColumnTypeSpec& spec) {
  columnTypes_[column] = spec.getType();
  columnTypeManager_.setSpec(column, std::make_shared<ColumnTypeSpec>(spec));
  cfManager_->removeRulesForColumn(column);
}

// ---- format options -----------------------------------------------------------------------------

Sheet::ColumnMetadata Sheet::getColumnFormat(std::uint64_t column) const {
  // Returns a copy. A column without stored options yields the defaults, and asking does not
  // create an entry.
  auto it = columnFormats_.find(physicalOf(column));
  return it == columnFormats_.end() ? ColumnMetadata{} : it->second;
}

// ---- styles -------------------------------------------------------------------------------------

CellStyle Sheet::getEffectiveCellStyle(const CellAddress& address) const {
  CellStyle result;
  const Cell cell = getCell(address);
  result.textColor = cell.style.textColor;
  result.backgroundColor = cell.style.backgroundColor;
  result.bold = cell.style.bold;
  result.italic = cell.style.italic;
  result.underline = cell.style.underline;
  // The header row keeps its own style, whatever range a format covers.
  if (sheetFormats_.empty() || isHeaderRow(address.row.value())) return result;
  std::optional<CellValue> value;  // read once, and only when a format covers the cell
  for (const SheetFormat& f : sheetFormats_) {
    if (!f.enabled || !f.range.contains(address)) continue;
    if (!value) value = getCellValue(address);
    if (!formatConditionHolds(f.condition, *value)) continue;
    // The first enabled format that covers the cell and holds decides, so list order is priority.
    // Its colours replace the cell's, but its font flags can only switch on: a bold cell stays
    // bold under a format without bold.
    result.textColor = f.style.fontColor;
    result.backgroundColor = f.style.backgroundColor;
    if (f.style.fontBold) result.bold = true;
    if (f.style.fontItalic) result.italic = true;
    if (f.style.fontUnderline) result.underline = true;
    break;
  }
  return result;
}

std::string Sheet::addConditionalFormat(const CellRange& /*range*/,
                                        const ConditionalCondition& /*condition*/,
                                        const ConditionalStyle& /*style*/) {
  return platform::randomUuid();
}

}  // namespace tablarium
