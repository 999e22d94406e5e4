#pragma once
// Reading the cell-list format "ROW,COL,VALUE,FORMULA,TYPE" back into cells.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"

namespace tablarium {

struct CellListOptions {
  bool hasHeader = true;
  std::uint64_t maxRows = 0;     // 0: no limit
  std::uint64_t maxColumns = 0;  // 0: no limit
};

// The quote-aware split with ','; fields as they come out of it.
std::vector<std::string> splitCellListLine(std::string_view line);

// VALUE under its TYPE (compared exactly). Throws for a value that does not read under its
// TYPE. Numbers, dates, times, date-times and errors keep VALUE as their raw text where the
// writer would write something else for them, as the import does; booleans read the boolean
// words and keep VALUE as their raw text, so what the writer wrote comes back as the same value.
CellValue typedValueFromName(std::string_view value, std::string_view type);

// Called per cell read: the address, the value (empty for merge markers), and the formula text,
// which, when not empty, stands for the cell instead of the value.
using CellListVisitor =
    std::function<void(const CellAddress& address, CellValue&& value, std::string_view formula)>;

// Reads every record of the file; lines that do not make a cell are skipped silently. Throws
// "Cannot open file: " + path when the file cannot be opened.
void readCellListFile(const std::string& path, const CellListOptions& options,
                      const CellListVisitor& visit);

// True exactly when the file's first non-blank line is the cell list's own header line, in any
// case. Never fails: an unreadable file is no cell list.
bool isCellListFile(const std::string& path) noexcept;

}  // namespace tablarium
