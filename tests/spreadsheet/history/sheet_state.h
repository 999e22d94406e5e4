#pragma once
// A sheet's whole state as one comparable text, for undo and redo checks: every stored cell with
// its value (type and text), formula, style, the file's own text of an imported value, then row
// heights, column widths and merged regions.
#include <map>
#include <sstream>
#include <string>

#include "spreadsheet/storage/sheet.h"

namespace tablarium::testing {

inline CellAddress A(const char* text) {
  return CellAddress::parse(text);
}
inline CellRange R(const char* text) {
  return CellRange::parse(text);
}

inline std::string sheetState(const Sheet& sheet) {
  const auto all = sheet.getAllCells();
  const std::map<CellAddress, Cell> cells(all.begin(), all.end());
  std::ostringstream out;
  for (const auto& [a, cell] : cells) {
    out << a.toString() << '=' << cellTypeName(cell.data.value.getType()) << ':'
        << cell.data.value.toString();
    if (!cell.data.formula.empty()) out << " f=" << cell.data.formula;
    if (cell.style != CellStyle{}) out << " style#" << cell.style.hash();
    if (auto source = sheet.getCellSourceText(a)) out << " src=" << *source;
    out << '\n';
  }
  // Sizes as they read: an entry holding the default reads like no entry.
  for (const auto& [row, h] : sheet.getRowHeights()) {
    if (h != sheet.getRowHeight(std::uint64_t{1} << 40)) out << "h" << row << '=' << h << '\n';
  }
  for (const auto& [col, w] : sheet.getColumnWidths()) {
    if (w != 80.0f) out << "w" << col << '=' << w << '\n';
  }
  std::map<std::string, std::string> merges;
  for (const MergedRegion& m : sheet.getMergedRegions()) {
    merges[m.range.toString()] =
        m.mainCell.data.value.toString() + " kept " + std::to_string(m.preservedData.size());
  }
  for (const auto& [range, text] : merges) out << "merge " << range << ' ' << text << '\n';
  return out.str();
}

// A number read from a file whose text "6.00" the sheet keeps beside it.
inline void putImportedNumber(Sheet& sheet, const CellAddress& a, double value,
                              const char* fileText) {
  CellValue v(value);
  v.setRawText(fileText);
  sheet.setCellValue(a, v);
}

inline CellStyle boldRed() {
  CellStyle s;
  s.bold = true;
  s.textColor = Color(200, 0, 0, 255);
  return s;
}

// A small sheet with every kind of content an undo must put back.
inline void fillMixedSheet(Sheet& sheet) {
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 4; ++c) {
      sheet.setCellValue(CellAddress(r, c),
                         CellValue("r" + std::to_string(r) + "c" + std::to_string(c)));
    }
  }
  putImportedNumber(sheet, A("B2"), 6.0, "6.00");
  sheet.setCellFormula(A("C3"), "=1+2");
  sheet.setCellStyle(A("D4"), boldRed());
  sheet.setCellStyle(A("F6"), boldRed());  // a styled blank
  sheet.setRowHeight(2, 35.0f);
  sheet.setColumnWidth(1, 120.0f);
}

}  // namespace tablarium::testing
