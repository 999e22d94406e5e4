#include "spreadsheet/io/csv_writers.h"

#include <charconv>

#include "platform/files.h"
#include "spreadsheet/core/file_text_source.h"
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
  return CellAddress(RowIndex(static_cast<std::int32_t>(row)),
                     ColumnIndex(static_cast<std::int32_t>(col)));
}

// The text a sheet keeps beside a value read from a file; other sheets keep none.
class SourceTexts {
 public:
  explicit SourceTexts(const ISheet& sheet)
      : sheet_(dynamic_cast<const IFileTextSource*>(&sheet)) {}
  std::string_view at(const CellAddress& address) {
    text_.clear();
    if (sheet_ != nullptr) {
      if (auto t = sheet_->getCellSourceText(address)) text_ = std::move(*t);
    }
    return text_;
  }
  bool byteOrderMark() const { return sheet_ != nullptr && sheet_->hasSourceByteOrderMark(); }

 private:
  const IFileTextSource* sheet_;
  std::string text_;
};

void appendQuotedValue(std::string& line, std::string& scratch, const CellValue& value,
                       std::string_view source, char sep) {
  const std::string_view core = trimCsvText(source);
  if (core.size() != source.size() && !core.empty()) {
    // An unquoted field with blanks around the value goes back as it was, when its value still
    // writes as the rest of it; quoted, the blanks would become part of the value.
    scratch.clear();
    appendGridValueText(scratch, value, core);
    if (scratch == core && !csvFieldNeedsQuotes(source, sep)) {
      line.append(source);
      return;
    }
    source = core;
  }
  scratch.clear();
  appendGridValueText(scratch, value, source);
  appendCsvField(line, scratch, sep);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The file's byte order mark when it had one. A first record starting with U+FEFF would also
// lose it to the reader's skip of a mark: a mark of its own in front keeps it.
void addByteOrderMark(std::string& line, bool fileHadOne) {
  if (fileHadOne || line.starts_with(kByteOrderMark)) line.insert(0, kByteOrderMark);
}

// A row with nothing in it is written as an empty line, so that a blank line of the file stays
// one.
void endRow(std::string& line, bool anyValue) {
  if (!anyValue) line.clear();
  line.append(kCsvLineEnd);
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

void appendGridValueText(std::string& out, const CellValue& value, std::string_view source) {
  if (source.empty()) source = value.rawText();
  switch (value.getType()) {
    case CellType::Empty:
      return;
    case CellType::Number:
      appendNumberText(out, value, source);
      return;
    case CellType::Date:
    case CellType::Time:
    case CellType::DateTime:
      appendDateText(out, value, source);
      return;
    case CellType::Error:
      if (!appendErrorRawText(out, value)) value.appendDisplayText(out);
      return;
    default:
      value.appendDisplayText(out);
  }
}

void appendCellListValueText(std::string& out, const CellValue& value, std::string_view source) {
  if (value.getType() == CellType::Error) {
    if (!appendErrorRawText(out, value)) out.append(errorLiteral(value.get<ErrorType>()));
    return;
  }
  appendGridValueText(out, value, source);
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
    SourceTexts sources(sheet);
    for (std::int64_t r = 0; r <= range.end.row.asInt(); ++r) {
      line.clear();
      bool any = false;
      for (std::int64_t c = 0; c <= range.end.col.asInt(); ++c) {
        if (c > 0) line.push_back(',');
        const CellAddress address = at(r, c);
        const CellValue value = sheet.getCellValue(address);
        if (value.isEmpty()) continue;
        any = true;
        appendQuotedValue(line, scratch, value, sources.at(address), ',');
      }
      endRow(line, any);
      if (r == 0) addByteOrderMark(line, sources.byteOrderMark());
      write(line);
    }
  });
}

void writeUsedRangeCsv(const ISheet& sheet, const std::string& path, bool formulas,
                       char delimiter) {
  const CellRange range = sheet.getUsedRange();
  platform::atomicReplace(platform::pathFromUtf8(path), [&](const platform::ChunkWriter& write) {
    std::string line;
    std::string scratch;
    SourceTexts sources(sheet);
    for (std::int64_t r = range.start.row.asInt(); r <= range.end.row.asInt(); ++r) {
      line.clear();
      bool any = false;
      for (std::int64_t c = range.start.col.asInt(); c <= range.end.col.asInt(); ++c) {
        if (c > range.start.col.asInt()) line.push_back(delimiter);
        const CellAddress address = at(r, c);
        const Cell cell = sheet.getCell(address);
        if (cell.hasFormula()) {
          any = true;
          if (formulas) {
            appendCsvField(line, cell.getFormula(), delimiter);
          } else {
            // A values export writes what the formula computes.
            appendQuotedValue(line, scratch, sheet.getCellValue(address), {}, delimiter);
          }
          continue;
        }
        const CellValue& value = cell.data.value;
        if (value.isEmpty()) continue;
        any = true;
        appendQuotedValue(line, scratch, value, sources.at(address), delimiter);
      }
      endRow(line, any);
      if (r == range.start.row.asInt()) addByteOrderMark(line, sources.byteOrderMark());
      write(line);
    }
  });
}

void writeCellListCsv(const ISheet& sheet, const std::string& path, bool header) {
  const CellRange range = sheet.getUsedRange();
  platform::atomicReplace(platform::pathFromUtf8(path), [&](const platform::ChunkWriter& write) {
    std::string line;
    std::string scratch;
    SourceTexts sources(sheet);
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
        appendCellListValueText(scratch, value,
                                value.isEmpty() ? std::string_view() : sources.at(address));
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
