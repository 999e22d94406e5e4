// The text dump of a sheet: heading, grid lines with their exact widths, style notes, cutting,
// merged regions.
#include "spreadsheet/io/ascii_dumper.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

CellAddress A(const char* a1) {
  return CellAddress::parse(a1);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string dash(int n) {
  return std::string(static_cast<std::size_t>(n), '-');
}
std::string blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

TEST(AsciiDumperTest, HeadingAndGridOfTwoCells) {
  Sheet sheet("Data");
  ASSERT_TRUE(sheet.setCellValue(A("A1"), CellValue(std::string("Name"))).isOk());
  ASSERT_TRUE(sheet.setCellValue(A("B1"), CellValue(std::int64_t{42})).isOk());
  const std::string text = AsciiDumper().dump(sheet);
  EXPECT_EQ(text,
            "Sheet: \"Data\"\n"
            "Font Size: 11.0pt\n"
            "Active: A1\n"
            "\n"
            "    | A[80px,Arial] | B[80px,Arial] |\n" +
                dash(4) + "+" + dash(16) + "+" + dash(16) + "+\n" + "   1 | Name" + blanks(11) +
                "| " + blanks(12) + "42 |\n" + dash(4) + "+" + dash(16) + "+" + dash(16) + "+\n");
}

TEST(AsciiDumperTest, CellNotesTypesAndCutting) {
  Sheet sheet("S");
  ASSERT_TRUE(sheet.setCellValue(A("A1"), CellValue(true)).isOk());
  Cell red(CellValue(std::string("x")));
  red.style.textColor = Color(255, 0, 0, 255);
  ASSERT_TRUE(sheet.setCell(A("B1"), red).isOk());
  ASSERT_TRUE(sheet.setCellValue(A("D1"), CellValue(std::string("abcdefghijklmnopq"))).isOk());
  // Cut at characters, not bytes: sixteen two-byte letters.
  std::string cyrillic;
  for (int i = 0; i < 16; ++i) cyrillic += "\xD0\xB4";
  ASSERT_TRUE(sheet.setCellValue(A("E1"), CellValue(cyrillic)).isOk());
  const std::vector<std::string> l = lines(AsciiDumper().dump(sheet));
  ASSERT_GE(l.size(), 7u);
  std::string letters11;
  for (int i = 0; i < 11; ++i) letters11 += "\xD0\xB4";
  EXPECT_EQ(l[6], "   1 | true type:B... | x color:rgb... | type:Empty     | abcdefghijk... | " +
                      letters11 + "... |");
}

TEST(AsciiDumperTest, MergedRegionValueLineAndList) {
  Sheet sheet("S");
  ASSERT_TRUE(sheet.setCellValue(A("B2"), CellValue(std::string("x"))).isOk());
  ASSERT_TRUE(sheet.setCellValue(A("C2"), CellValue(std::string("y"))).isOk());
  ASSERT_TRUE(sheet.setCellValue(A("C3"), CellValue(std::string("z"))).isOk());
  ASSERT_TRUE(sheet.mergeCells(CellRange::parse("B2:C3")));
  const std::string text = AsciiDumper().dump(sheet);
  const std::vector<std::string> l = lines(text);
  // The merge cleared C2 and C3, so the grid ends at column B. Row 2: the main cell's field is
  // as wide as the region's columns; the value line follows.
  const std::string main = "[" + blanks(8) + "Merged B2:C3" + blanks(9) + "]";
  EXPECT_EQ(l[8], "   2 | type:Empty     | " + main + "|");
  EXPECT_EQ(l[9], "    | " + blanks(15) + "| value:\"x\"      |");
  // The region keeps the cells that held something; B3 held nothing.
  EXPECT_EQ(l.back(), "  B2:C3 -> \"x\" (original: B2=\"x\",  C2=\"y\",  C3=\"z\")");
  EXPECT_NE(text.find("\nMerged Regions:\n"), std::string::npos);
}

}  // namespace
}  // namespace tablarium
