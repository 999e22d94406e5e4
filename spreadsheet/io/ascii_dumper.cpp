/*
 * Builds the whole dump in one string: a heading, then a fixed placeholder table when the used
 * range is empty or a ruled grid otherwise, then the lists of names and merged regions. Each grid
 * cell is first looked up among the merged regions and read from the sheet only when none holds
 * it. That lookup is a linear scan, so the time grows with cells times regions.
 */
#include "spreadsheet/io/ascii_dumper.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unicode.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

namespace {

constexpr std::uint64_t kWidth = AsciiDumper::kCellWidth;
const Color kBlack{0, 0, 0, 255};
const Color kWhite{255, 255, 255, 255};

std::uint64_t length(std::string_view s) {
  return platform::utf8Length(s);
}

// Pads by code points, not bytes: é (two bytes) in a width of 3 gets two spaces. Text already that
// wide comes back whole, never cut.
std::string ljust(std::string s, std::uint64_t n) {
  const std::uint64_t len = length(s);
  if (len < n) s.append(n - len, ' ');
  return s;
}

std::string rjust(const std::string& s, std::uint64_t n) {
  const std::uint64_t len = length(s);
  return len < n ? std::string(n - len, ' ') + s : s;
}

// An odd space goes after the text: 13 characters in 16 get one before and two after. The early
// return keeps the unsigned subtraction from wrapping.
std::string centre(const std::string& s, std::uint64_t n) {
  const std::uint64_t len = length(s);
  if (len >= n) return s;
  const std::uint64_t before = (n - len) / 2;
  return std::string(before, ' ') + s + std::string(n - len - before, ' ');
}

// Longer than kWidth - 2: its first kWidth - 5 characters and "...".
std::string cut(const std::string& s) {
  if (length(s) <= kWidth - 2) return s;
  std::size_t pos = 0;
  // Each step passes one whole code point. With kWidth 16, a text of 15 or more characters keeps
  // 11, and the dots bring it to 14.
  for (std::uint64_t i = 0; i < kWidth - 5 && pos < s.size(); ++i) (void)platform::utf8Next(s, pos);
  return s.substr(0, pos) + "...";
}

void appendNote(std::string& text, const std::string& note) {
  if (!text.empty()) text += ' ';
  text += note;
}

CellAddress at(std::uint64_t row, std::uint64_t column) {
  return CellAddress(RowIndex(row), ColumnIndex(column));
}

// The first region holding the address, as its main cell or as a covered one. The pointer refers
// to an element of the sheet's list and is good only while that list is unchanged.
const MergedRegion* regionAt(const Sheet& sheet, const CellAddress& a) {
  for (const MergedRegion& region : sheet.getMergedRegions())
    if (region.contains(a)) return &region;
  return nullptr;
}

// Unlike regionAt, this passes over regions that merely cover the address.
const MergedRegion* regionWithMain(const Sheet& sheet, const CellAddress& a) {
  for (const MergedRegion& region : sheet.getMergedRegions())
    if (region.isMainCell(a)) return &region;
  return nullptr;
}

// A formula is shown in place of its value. Style notes follow only where the style differs from
// black on white, left and top.
std::string plainField(const Sheet& sheet, const CellAddress& a) {
  const Cell cell = sheet.getCellAt(a);
  const CellValue value = cell.getValue();
  std::string text = cell.hasFormula() ? cell.getFormula() : value.toString();
  if (!(cell.style.textColor == kBlack))
    appendNote(text, "color:" + cell.style.textColor.toString());
  if (!(cell.style.backgroundColor == kWhite))
    appendNote(text, "bg:" + cell.style.backgroundColor.toString());
  if (cell.style.horizontalAlign != Alignment::Left)
    appendNote(text, alignmentName(cell.style.horizontalAlign));
  if (cell.style.verticalAlign != Alignment::Top)
    appendNote(text, alignmentName(cell.style.verticalAlign));
  // The type is that of the value even when the formula text is shown, so a formula with a numeric
  // result goes right too, together with its notes.
  if (value.getType() == CellType::Number)
    text = rjust(text, kWidth - 2);
  else if (value.getType() != CellType::Text)
    appendNote(text, "type:" + cellTypeName(value.getType()));
  // Cutting comes last, so a long text pushes its notes out of the field. The field is 15
  // characters wide in all cases.
  return ljust(cut(text), kWidth - 2) + " ";
}

// The last column is inclusive: 1 gives two columns, 5 + 2 * 17 = 39 characters and the line feed.
std::string ruleLine(std::uint64_t lastColumn) {
  std::string line = "----+";
  for (std::uint64_t c = 0; c <= lastColumn; ++c) line += std::string(kWidth, '-') + "+";
  return line + "\n";
}

// The format must take exactly one double. Output beyond 63 characters is cut by snprintf, which
// still ends it with a null.
std::string printf1(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::string AsciiDumper::dump(const Sheet& sheet) const {
  std::string out = "Sheet: \"" + sheet.getName() + "\"\n";
  out += "Font Size: " + printf1("%.1f", 11.0) + "pt\n";
  out += "Active: " + sheet.getActiveCell().toString() + "\n\n";

  const CellRange used = sheet.getUsedRange();
  if (used.cellCount64() <= 0) {
    out +=
        "    | A[100px,Arial] |\n"
        "----+----------------+\n"
        "  1 | (empty)        |\n"
        "[20]|                |\n"
        "----+----------------+\n";
  } else {
    // Only the end of the used range is read: the grid starts at A1 even when the first used cell
    // lies further in.
    const std::uint64_t lastColumn = used.end.col.value();
    const std::uint64_t lastRow = used.end.row.value();
    out += "    ";
    for (std::uint64_t c = 0; c <= lastColumn; ++c) {
      const std::string field = "| " + columnToLetters(c) + "[" +
                                printf1("%.0f", static_cast<double>(sheet.getColumnWidth(c))) +
                                "px," + sheet.getDefaultFontName() + "] ";
      // A heading longer than kWidth is written whole, not cut.
      out += centre(field, std::max<std::uint64_t>(kWidth, length(field)));
    }
    out += "|\n";
    const std::string rule = ruleLine(lastColumn);
    out += rule;
    for (std::uint64_t r = 0; r <= lastRow; ++r) {
      out += rjust(std::to_string(r + 1), kRowLabelWidth) + " ";
      bool rowHasMain = false;
      for (std::uint64_t c = 0; c <= lastColumn; ++c) {
        out += "| ";
        const CellAddress a = at(r, c);
        if (const MergedRegion* region = regionAt(sheet, a)) {
          if (region->isMainCell(a)) {
            rowHasMain = true;
            const std::uint64_t span = static_cast<std::uint64_t>(region->range.columnCount());
            // For a span of 2 the label is centred in 29 characters and the brackets make it 31,
            // the width given to ljust. A longer label is not cut.
            out += ljust(
                "[" + centre("Merged " + region->range.toString(), (kWidth + 1) * span - 5) + "]",
                (kWidth + 1) * span - 3);
          } else {
            out += ljust("", kWidth - 2);
          }
        } else {
          out += plainField(sheet, a);
        }
      }
      out += "|\n";
      // Finds a main cell that regionAt missed because an earlier region in the list also covers
      // that address.
      if (!rowHasMain)
        for (std::uint64_t c = 0; c <= lastColumn && !rowHasMain; ++c)
          rowHasMain = regionWithMain(sheet, at(r, c)) != nullptr;
      if (rowHasMain) {
        out += "    ";
        for (std::uint64_t c = 0; c <= lastColumn; ++c) {
          out += "| ";
          std::string text;
          if (const MergedRegion* region = regionWithMain(sheet, at(r, c))) {
            // The value comes from the region's own main cell, not from the sheet's cell. Cut to
            // 14 characters, the field has room for six characters of the value between its
            // quotes.
            text = "value:\"" + region->mainCell.getValue().toString() + "\"";
            if (!(region->mainCell.style.textColor == kBlack))
              text += " color:" + region->mainCell.style.textColor.toString();
          }
          out += ljust(cut(text), kWidth - 2) + " ";
        }
        out += "|\n";
      }
      out += rule;
    }
  }

  // Held in a local so that a reference from getAll stays valid through the loop.
  const NamedRangesStub namedRanges = sheet.getNamedRanges();
  const auto& named = namedRanges.getAll();
  if (!named.empty()) {
    out += "\nNamed Ranges:\n";
    for (const auto& [name, range] : named)
      out += "  \"" + name + "\" -> " + range.toString() + "\n";
  }
  const auto& regions = sheet.getMergedRegions();
  if (!regions.empty()) {
    out += "\nMerged Regions:\n";
    for (const MergedRegion& region : regions) {
      out +=
          "  " + region.range.toString() + " -> \"" + region.mainCell.getValue().toString() + "\"";
      if (!region.preservedData.empty()) {
        // The kept cells in address order, so the text is the same on every run.
        std::vector<std::pair<CellAddress, const Cell*>> kept;
        // Pointers spare copying the cells; they stay good because nothing here changes the
        // region.
        for (const auto& entry : region.preservedData)
          kept.emplace_back(entry.first, &entry.second);
        std::sort(kept.begin(), kept.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        out += " (original:";
        for (std::size_t i = 0; i < kept.size(); ++i) {
          if (i != 0) out += ", ";
          out +=
              " " + kept[i].first.toString() + "=\"" + kept[i].second->getValue().toString() + "\"";
        }
        out += ")";
      }
      out += "\n";
    }
  }
  return out;
}

}  // namespace tablarium
