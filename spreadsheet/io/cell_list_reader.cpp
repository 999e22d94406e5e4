/*
 * Turns cell-list records back into addressed, typed cells and hands them to a visitor one at a
 * time, in file order. Each record is trimmed, split at commas, checked for its indexes and
 * limits, and its value is then read under the type named in it. A record that fails at one of
 * these steps is dropped and the loop goes on, so callers get no count of what was lost.
 */
#include "spreadsheet/io/cell_list_reader.h"

#include <stdexcept>

#include "platform/unicode.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/io/csv_conversions.h"
#include "spreadsheet/io/csv_record_reader.h"
#include "spreadsheet/io/csv_text.h"
#include "spreadsheet/io/csv_writers.h"

namespace tablarium {

std::vector<std::string> splitCellListLine(std::string_view line) {
  return splitCsvRecord(line, ',');
}

CellValue typedValueFromName(std::string_view value, std::string_view type) {
  if (type == "DATE") return dateFromText(parseCsvDate(value).asDate(), value);
  if (type == "TIME") return timeFromText(parseCsvTime(value).asTime(), value);
  if (type == "DATETIME") return dateTimeFromText(parseCsvDateTime(value).asDateTime(), value);
  if (type == "EMPTY") return CellValue();
  if (type == "ERROR") {
    // The writer's own form of an error is its literal.
    CellValue e = CellValue::makeError(errorTypeFromLiteral(value));
    // Raw text is set only when VALUE differs from the literal of the error type it was read as.
    if (value != errorLiteral(e.get<ErrorType>())) e.setRawText(value);
    return e;
  }
  if (type == "NUMBER") {
    double x = 0;
    if (!parseStrictDouble(value, x))
      throw InvalidFormatException("Invalid number: " + std::string(value));
    return numberFromText(x, value);
  }
  if (type == "BOOLEAN") return CellValue(parseCsvBoolean(value), value);
  // An unknown, empty or differently cased type name ends here as text: "number" with 12 gives the
  // text 12.
  return CellValue(value);
}

void readCellListFile(const std::string& path, const CellListOptions& options,
                      const CellListVisitor& visit) {
  CsvFileReader reader(path, ',');
  CsvRecord record;
  bool headerSkipped = false;
  while (reader.next(record)) {
    const std::string_view line = trimCsvText(record.text);
    if (line.empty()) continue;
    // At most one line is dropped as the header; after that the upper-casing is no longer paid
    // for.
    if (!headerSkipped && options.hasHeader) {
      const std::string upper = platform::toUpper(line);
      if (upper.find("ROW") != std::string::npos && upper.find("COL") != std::string::npos) {
        headerSkipped = true;
        continue;
      }
    }
    const std::vector<std::string> fields = splitCellListLine(line);
    if (fields.size() < 3) continue;
    // The try also covers the visitor: what it throws skips that cell and does not reach the
    // caller.
    try {
      std::uint32_t row = 0;
      std::uint32_t col = 0;
      if (!parseStrictUInt32(fields[0], row) || !parseStrictUInt32(fields[1], col)) continue;
      const std::string& value = fields[2];
      // Views into fields, so the visitor must copy the formula to keep it. The record 2,5,abc has
      // neither column and gives text at row 2, column 5.
      std::string_view formula;
      std::string_view type = "TEXT";
      if (fields.size() > 3) formula = fields[3];
      if (fields.size() > 4) type = fields[4];
      // Indexes count from 0: maxRows 100 keeps rows 0 to 99.
      if ((options.maxRows != 0 && row >= options.maxRows) ||
          (options.maxColumns != 0 && col >= options.maxColumns))
        continue;
      const CellAddress address(row, col);  // beyond the index range: the line is skipped
      // Tested before the typed read, so a marker's value is never parsed and cannot throw.
      if (type == "MERGED" || value == "__MERGED__") {
        visit(address, CellValue(), {});
        continue;
      }
      visit(address, typedValueFromName(value, type), formula);
    } catch (const std::exception&) {
      // A line that does not make a cell is skipped; reading goes on.
    }
  }
}

bool isCellListFile(const std::string& path) noexcept {
  try {
    CsvFileReader reader(path, ',', std::size_t{64} << 10);
    CsvRecord record;
    while (reader.next(record)) {
      const std::string_view line = trimCsvText(record.text);
      if (line.empty()) continue;
      // Equal lengths keep the index into the header in range below.
      if (line.size() != kCellListHeader.size()) return false;
      for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kCellListHeader[i]) return false;
      }
      return true;
    }
  } catch (...) {
  }
  return false;
}

}  // namespace tablarium
