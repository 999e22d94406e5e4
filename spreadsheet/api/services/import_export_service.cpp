/*
 * Reads a CSV file into the active sheet, and builds delimited text or an HTML table from that
 * sheet in memory. A CSV export runs from exportCSV through exportToString to exportText, and the
 * disk is touched only once the whole text exists. Standard exceptions caught on the way turn into
 * error results whose prefix tells the failing stage. Both text builders look the active sheet up
 * themselves, settle the range first and then walk it row by row, both corners included.
 */
#include "spreadsheet/api/services/import_export_service.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/unicode.h"
#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/api/services/sheet_service.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

namespace {

const char* const kImportExportNotReady = "ImportExportService not ready";

// Compares with a default-built range, so a request for just A1 counts as no request: if the used
// range is A1:C5, asking for A1:A1 exports all fifteen cells.
bool isAllZero(const CellRange& range) {
  return range == CellRange();
}

// With a comma as delimiter, a,"b" becomes "a,""b""": the comma forces the outer quotes and each
// inner quote is written twice. A delimiter of several characters must occur whole to count.
std::string quoteField(const std::string& text, const std::string& delimiter) {
  // An empty delimiter would be found in every text, so it is ruled out before the search;
  // otherwise every field would be quoted.
  const bool needs = (!delimiter.empty() && text.find(delimiter) != std::string::npos) ||
                     text.find_first_of("\n\r\"") != std::string::npos;
  if (!needs) return text;
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

// Works in one pass over the input, so the ampersands it writes itself are not escaped a second
// time, as they could be with one replacement after another.
std::string escapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

CellAddress at(std::int64_t row, std::int64_t column) {
  return CellAddress(RowIndex(row), ColumnIndex(column));
}

// A formula cell stores no value of its own: what it shows is its evaluation.
std::string shownValue(const Sheet& sheet, const CellAddress& address, const Cell& cell) {
  return cell.hasFormula() ? sheet.getCellValue(address).toString() : cell.getValue().toString();
}

}  // namespace

Result<void> ImportExportService::importCSV(const std::string& path) {
  if (!isReady()) return Result<void>::err(kImportExportNotReady);
  std::error_code ec;
  // The overload with an error code does not throw when the lookup itself fails; it returns false,
  // so a path that cannot be examined is also reported as not found.
  if (!std::filesystem::exists(platform::pathFromUtf8(path), ec))
    return Result<void>::err("File not found: " + path);
  try {
    Sheet* sheet = sheets_->getActiveSheet();
    if (sheet == nullptr) return Result<void>::err("No active sheet");
    // The data service is bound to the sheet before the import runs and stays bound to it when the
    // import fails.
    data_->setSheet(sheet);
    PersistenceService persistence;
    return persistence.importCSV(*sheet, path, false, true, nullptr, {});
  } catch (const std::exception& ex) {
    return Result<void>::err(std::string("Failed to import CSV file: ") + ex.what());
  }
}

Result<void> ImportExportService::exportCSV(const std::string& path, ExportOptions options) {
  if (!isReady()) return Result<void>::err(kImportExportNotReady);
  try {
    const Result<std::string> text = exportToString("csv", std::move(options));
    // An error from building the text keeps its own wording; only exceptions caught below get the
    // write prefix.
    if (!text) return Result<void>::err(text.errorText());
    platform::atomicReplace(platform::pathFromUtf8(path), text.value());
    return Result<void>::ok();
  } catch (const std::exception& ex) {
    return Result<void>::err(std::string("Failed to write CSV file: ") + ex.what());
  }
}

Result<void> ImportExportService::importExcel(const std::string& /*path*/) {
  return Result<void>::err(isReady() ? "Excel import not implemented yet" : kImportExportNotReady);
}

Result<void> ImportExportService::exportExcel(const std::string& /*path*/) {
  return Result<void>::err(isReady() ? "Excel export not implemented yet" : kImportExportNotReady);
}

Result<void> ImportExportService::importFromString(const std::string& /*text*/) {
  return Result<void>::err(
      isReady()
          ? "Import from string is deprecated. Use importCSV(filename) for better performance."
          : kImportExportNotReady);
}

Result<std::string> ImportExportService::exportToString(const std::string& format,
                                                        ExportOptions options) {
  if (!isReady()) return Result<std::string>::err(kImportExportNotReady);
  if (platform::toLower(format) == "csv") return exportText(options);
  // The message keeps the caller's spelling, not the lower-case form used for the comparison.
  return Result<std::string>::err("Unsupported export format: " + format);
}

Result<void> ImportExportService::importJSON(const std::string& /*path*/) const {
  return Result<void>::err("JSON import not implemented yet");
}

Result<std::string> ImportExportService::exportJSON(const std::string& /*path*/) const {
  return Result<std::string>::err("JSON export not implemented yet");
}

Result<std::string> ImportExportService::exportText(const ExportOptions& options) const {
  try {
    // This method can be called without the readiness check, so a null sheet service is handled
    // here and gives the same error as a missing sheet.
    const Sheet* sheet = sheets_ != nullptr ? sheets_->getActiveSheet() : nullptr;
    if (sheet == nullptr) return Result<std::string>::err("No active sheet");
    const CellRange range = isAllZero(options.range) ? sheet->getUsedRange() : options.range;
    const std::int64_t r0 = range.start.row.asInt(), r1 = range.end.row.asInt();
    const std::int64_t c0 = range.start.col.asInt(), c1 = range.end.col.asInt();
    std::string out;
    // A flag is needed because an empty output does not prove that no line was started. With one
    // column, an empty first field and x in the second, the output is still empty when row two
    // starts, yet the line feed must be written.
    bool firstLine = true;
    const auto startLine = [&] {
      if (!firstLine) out += '\n';
      firstLine = false;
    };
    if (options.includeHeader) {
      startLine();
      for (std::int64_t c = c0; c <= c1; ++c) {
        if (c != c0) out += options.delimiter;
        // The letters follow the position in the sheet, not in the range: a range over C and D
        // starts with Column C.
        out += "Column " + columnToLetters(static_cast<std::uint64_t>(c));
      }
    }
    for (std::int64_t r = r0; r <= r1; ++r) {
      startLine();
      for (std::int64_t c = c0; c <= c1; ++c) {
        // Delimiters depend on the column alone, so empty cells keep their place: three columns
        // give two separating delimiters on every line.
        if (c != c0) out += options.delimiter;
        const Cell cell = sheet->getCellAt(at(r, c));
        const std::string text = !cell.hasFormula()       ? cell.getValue().toString()
                                 : options.exportFormulas ? cell.getFormula()
                                                          : shownValue(*sheet, at(r, c), cell);
        // Formula text is quoted by the same rule as values, so SUM(A1,B1) gets quotes when the
        // delimiter is a comma.
        out += quoteField(text, options.delimiter);
      }
    }
    return Result<std::string>::ok(std::move(out));
  } catch (const std::exception& ex) {
    return Result<std::string>::err(std::string("CSV export failed: ") + ex.what());
  }
}

Result<std::string> ImportExportService::exportHTML(const CellRange& requested) const {
  try {
    const Sheet* sheet = sheets_ != nullptr ? sheets_->getActiveSheet() : nullptr;
    if (sheet == nullptr) return Result<std::string>::err("No active sheet");
    const CellRange range = isAllZero(requested) ? sheet->getUsedRange() : requested;
    // Cells with these two colours get no style attribute, which keeps the table short; a colour
    // is written only where it differs.
    const Color white{255, 255, 255, 255};
    const Color black{0, 0, 0, 255};
    std::string out = "<table border=\"1\" cellpadding=\"4\" cellspacing=\"0\">\n";
    for (std::int64_t r = range.start.row.asInt(); r <= range.end.row.asInt(); ++r) {
      out += "  <tr>\n";
      const char* tag = r == range.start.row.asInt() ? "th" : "td";
      for (std::int64_t c = range.start.col.asInt(); c <= range.end.col.asInt(); ++c) {
        const Cell cell = sheet->getCellAt(at(r, c));
        const CellStyle& style = cell.style;
        std::string css;
        if (!(style.backgroundColor == white))
          css += "background-color: " + style.backgroundColor.toString() + "; ";
        if (!(style.textColor == black)) css += "color: " + style.textColor.toString() + "; ";
        out += "    <";
        out += tag;
        if (!css.empty()) out += " style=\"" + css + "\"";
        out += ">" + escapeHtml(shownValue(*sheet, at(r, c), cell)) + "</" + tag + ">\n";
      }
      out += "  </tr>\n";
    }
    out += "</table>";
    return Result<std::string>::ok(std::move(out));
  } catch (const std::exception& ex) {
    return Result<std::string>::err(std::string("HTML export failed: ") + ex.what());
  }
}

}  // namespace tablarium
