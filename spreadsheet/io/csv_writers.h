#pragma once
// Writing a sheet as grid CSV or as a cell list ("ROW,COL,VALUE,FORMULA,TYPE").
//
// A value read from a file is written as the file had it (the text the sheet keeps beside it,
// or the value's own raw text, when that still reads back as the same value); other numbers in the
// shortest text that reads back exactly, other dates, times and date-times as they show. Display
// options never shorten a number. Files are written in binary with the platform's line end, so a
// line feed inside a quoted field stays a line feed, and through a temporary file renamed over the
// target, so a failed write leaves the old file as it was.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/core/write_progress.h"

namespace tablarium {

#ifdef _WIN32
inline constexpr std::string_view kCsvLineEnd = "\r\n";
#else
inline constexpr std::string_view kCsvLineEnd = "\n";
#endif

// A field's text before quoting: "" for an empty value, the file text of a number, date, time
// or date-time (`source` when given, else its raw text) or the raw text of an error where it
// still reads back as the same value, else the exact number text for numbers and the display
// text otherwise.
void appendGridValueText(std::string& out, const CellValue& value, std::string_view source = {});
// VALUE of a cell list: as above, but errors without a raw text as the literals the reader maps
// back to their kind.
void appendCellListValueText(std::string& out, const CellValue& value,
                             std::string_view source = {});
// The TYPE word written for a type ("TEXT" for GeoPoint).
std::string_view cellListTypeWord(CellType type) noexcept;

inline constexpr std::string_view kCellListHeader = "ROW,COL,VALUE,FORMULA,TYPE";

// Every cell from A1 to the end of the used range, separated by ','. `written`, when given,
// receives the stamp of the bytes written (platform::atomicReplace); `progress`, when given,
// counts the rows handed to the file (its total set before the first).
void writeGridCsv(const ISheet& sheet, const std::string& path,
                  platform::FileStamp* written = nullptr, WriteProgress* progress = nullptr);
// The lines of the given rows, in the given order, each byte for byte the line writeGridCsv
// writes for that row.
void writeGridCsvRows(const ISheet& sheet, const std::string& path,
                      std::span<const std::uint64_t> rows, platform::FileStamp* written = nullptr,
                      WriteProgress* progress = nullptr);
// The used range only: values, or formula texts where `formulas` and the cell has one.
void writeUsedRangeCsv(const ISheet& sheet, const std::string& path, bool formulas, char delimiter);
// One line per cell with a value or a formula, after the header line when `header`.
void writeCellListCsv(const ISheet& sheet, const std::string& path, bool header);
// The same bytes, handed to `write` in order.
void writeCellListCsv(const ISheet& sheet, const platform::ChunkWriter& write, bool header);

}  // namespace tablarium
