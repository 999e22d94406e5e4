#include "spreadsheet/io/csv_writers.h"

#include <charconv>

#include "platform/files.h"
#include "spreadsheet/io/csv_conversions.h"
#include "spreadsheet/io/csv_text.h"

namespace tablarium {
namespace {

void appendInt(std::string& out, std::int64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

CellAddress at(std::int64_t row, std::int64_t col) {
  return CellAddress(RowIndex(static_cast<std::int32_t>(row)), ColumnIndex(static_cast<std::int32_t>(col)));
}

void appendQuotedValue(std::string& line, std::string& scratch, const CellValue& value, char sep) {
  scratch.clear();
  appendGridValueText(scratch, value);
  appendCsvField(line, scratch, sep);
}

}  // namespace

namespace {

// An error's raw text when it still names the same kind.
bool appendErrorRawText(std::string& out, const CellValue& error) {
  const std::string_view raw = error.rawText();
  if (raw.empty() || errorTypeFromLiteral(raw) != error.get<ErrorType>()) return false;
  out.append(raw);
  return true;
}

}  // namespace

void appendGridValueText(std::string& out, const CellValue& value) {
  switch (value.getType()) {
    case CellType::Empty:
      return;
    case CellType::Number:
      appendNumberText(out, value);
      return;
    case CellType::Date:
    case CellType::Time:
    case CellType::DateTime:
      appendDateText(out, value);
      return;
    case CellType::Error:
      if (!appendErrorRawText(out, value)) value.appendDisplayText(out);
      return;
    default:
      value.appendDisplayText(out);
  }
}

void appendCellListValueText(std::string& out, const CellValue& value) {
  if (value.getType() == CellType::Error) {
    if (!appendErrorRawText(out, value)) out.append(errorLiteral(value.get<ErrorType>()));
    return;
  }
  appendGridValueText(out, value);
}

std::string_view cellListTypeWord(CellType type) noexcept {
  switch (type) {
    case CellType::Empty:
      return "EMPTY";
    case CellType::Number:
      return "NUMBER";
    case CellType::Boolean:
      return "BOOLEAN";
    case CellType::Date:
      return "DATE";
    case CellType::Time:
      return "TIME";
    case CellType::DateTime:
      return "DATETIME";
    case CellType::Error:
      return "ERROR";
    case CellType::Formula:
      return "FORMULA";
    case CellType::Text:
    case CellType::GeoPoint:
    default:
      return "TEXT";
  }
}

void writeGridCsv(const ISheet& sheet, const std::string& path) {
  const CellRange range = sheet.getUsedRange();
  platform::atomicReplace(platform::pathFromUtf8(path), [&](const platform::ChunkWriter& write) {
    std::string line;
    std::string scratch;
    for (std::int64_t r = 0; r <= range.end.row.asInt(); ++r) {
      line.clear();
      for (std::int64_t c = 0; c <= range.end.col.asInt(); ++c) {
        if (c > 0) line.push_back(',');
        appendQuotedValue(line, scratch, sheet.getCellValue(at(r, c)), ',');
      }
      line.append(kCsvLineEnd);
      write(line);
    }
  });
}

void writeUsedRangeCsv(const ISheet& sheet, const std::string& path, bool formulas, char delimiter) {
  const CellRange range = sheet.getUsedRange();
  platform::atomicReplace(platform::pathFromUtf8(path), [&](const platform::ChunkWriter& write) {
    std::string line;
    std::string scratch;
    for (std::int64_t r = range.start.row.asInt(); r <= range.end.row.asInt(); ++r) {
      line.clear();
      for (std::int64_t c = range.start.col.asInt(); c <= range.end.col.asInt(); ++c) {
        if (c > range.start.col.asInt()) line.push_back(delimiter);
        const Cell cell = sheet.getCell(at(r, c));
        if (formulas && cell.hasFormula()) {
          appendCsvField(line, cell.getFormula(), delimiter);
        } else {
          appendQuotedValue(line, scratch, cell.data.value, delimiter);
        }
      }
      line.append(kCsvLineEnd);
      write(line);
    }
  });
}

void writeCellListCsv(const ISheet& sheet, const std::string& path, bool header) {
  const CellRange range = sheet.getUsedRange();
  platform::atomicReplace(platform::pathFromUtf8(path), [&](const platform::ChunkWriter& write) {
    std::string line;
    std::string scratch;
    if (header) {
      line.assign(kCellListHeader);
      line.append(kCsvLineEnd);
      write(line);
    }
    for (std::int64_t r = 0; r <= range.end.row.asInt(); ++r) {
      for (std::int64_t c = 0; c <= range.end.col.asInt(); ++c) {
        const CellAddress address = at(r, c);
        const Cell cell = sheet.getCell(address);
        const std::string& formula = cell.getFormula();
        // A formula cell is listed with the value it computes.
        const CellValue value = formula.empty() ? cell.data.value : sheet.getCellValue(address);
        if (value.getType() == CellType::Empty && formula.empty()) continue;
        line.clear();
        appendInt(line, r);
        line.push_back(',');
        appendInt(line, c);
        line.push_back(',');
        scratch.clear();
        appendCellListValueText(scratch, value);
        appendCsvField(line, scratch, ',');
        line.push_back(',');
        appendCsvField(line, formula, ',');
        line.push_back(',');
        line.append(cellListTypeWord(value.getType()));
        line.append(kCsvLineEnd);
        write(line);
      }
    }
  });
}

}  // namespace tablarium
