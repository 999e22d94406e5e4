/*
 * Checks how styles are stored, looked up and counted for single cells, ranges and the whole
 * sheet. Each test builds its own service, changes it through setters, presets, copies or imports,
 * and compares complete style records or the statistics, so a change to an unrelated field shows
 * up too. Refused operations come back as a failed result, while unreadable address text throws;
 * in both cases the tests confirm that the stored styles stay as they were. Cells without a stored
 * style read as the default record.
 */
#include "spreadsheet/api/services/style_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace tablarium {
namespace style_service_test {

CellAddress A(const char* text) {
  return CellAddress::parse(text);
}
CellRange R(const char* text) {
  return CellRange::parse(text);
}

// The search's result order is not relied on, so the addresses are compared as sorted text. That
// order is by character: "A10" would come before "A2".
std::vector<std::string> sortedTexts(const std::vector<CellAddress>& cells) {
  std::vector<std::string> out;
  for (const CellAddress& c : cells) out.push_back(c.toString());
  std::sort(out.begin(), out.end());
  return out;
}

void expectFailure(const Result<void>& r, const std::string& message) {
  // Ends this helper at once on an unexpected success, so that no error is read from a result that
  // has none. The calling test carries on.
  ASSERT_FALSE(r.isOk());
  EXPECT_EQ(r.error().code, ErrorCode::InvalidOperation);
  EXPECT_EQ(r.error().message, message);
}

TEST(StyleServiceTest, NewServiceDefaultsAndPresets) {
  StyleService svc;
  const StyleStatistics stats = svc.getStatistics();
  // Nothing but the six built-in presets is counted in a new service.
  EXPECT_EQ(stats, (StyleStatistics{0, 0, 6, 0, 0, 0, 0}));

  // The last cell of the sheet has no style of its own, so the values below are those of the
  // default record.
  const CellStyleInfo plain = svc.getCellStyle(A("XFD1048576"));
  EXPECT_EQ(plain.textColor, Color(0, 0, 0, 255));
  EXPECT_EQ(plain.backgroundColor, Color(255, 255, 255, 255));
  EXPECT_EQ(plain.horizontalAlign, Alignment::Left);
  EXPECT_EQ(plain.verticalAlign, Alignment::Top);
  EXPECT_EQ(plain.fontFamily, "Arial");
  EXPECT_EQ(plain.fontSize, 11.0f);
  EXPECT_EQ(plain.borderColor, Color(128, 128, 128, 255));
  EXPECT_EQ(plain.borderWidth, 1.0f);
  EXPECT_EQ(plain.borderStyle, BorderStyle::Solid);
  EXPECT_EQ(svc.getStatistics().styledCells, 0u);  // a read stores nothing

  std::vector<std::string> names = svc.getPresetNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"currency", "error", "header", "percent", "title",
                                             "warning"}));

  // Each preset differs from the default record in exactly the listed fields.
  struct PresetCase {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(CellStyleInfo&);
  };
  const PresetCase presets[] = {
      {"header",
       [](CellStyleInfo& s) {
         s.bold = true;
         s.backgroundColor = Color(240, 240, 240, 255);
         s.horizontalAlign = Alignment::Center;
       }},
      {"title",
       [](CellStyleInfo& s) {
         s.fontSize = 16.0f;
         s.bold = true;
         s.horizontalAlign = Alignment::Center;
       }},
      {"currency",
       [](CellStyleInfo& s) {
         s.numberFormat = "$#,##0.00";
         s.horizontalAlign = Alignment::Right;
       }},
      {"percent",
       [](CellStyleInfo& s) {
         s.numberFormat = "0.00%";
         s.horizontalAlign = Alignment::Right;
       }},
      {"warning",
       [](CellStyleInfo& s) {
         s.textColor = Color(200, 100, 0, 255);
         s.backgroundColor = Color(255, 255, 200, 255);
         s.bold = true;
       }},
      {"error",
       [](CellStyleInfo& s) {
         s.textColor = Color(200, 0, 0, 255);
         s.backgroundColor = Color(255, 200, 200, 255);
         s.bold = true;
       }},
  };
  for (const PresetCase& p : presets) {
    SCOPED_TRACE(p.name);
    // Starts from the default, applies the listed changes and compares the whole record, so an
    // extra field set by a preset fails as surely as a missing one.
    CellStyleInfo expected;
    p.change(expected);
    const Result<CellStyleInfo> got = svc.getPreset(p.name);
    ASSERT_TRUE(got.isOk());
    EXPECT_EQ(got.value(), expected);
  }
}

TEST(StyleServiceTest, DefaultsPerType) {
  StyleService svc;
  CellStyleInfo number;
  number.horizontalAlign = Alignment::Right;
  number.numberFormat = "#,##0.00";
  CellStyleInfo date;
  date.horizontalAlign = Alignment::Center;
  date.numberFormat = "yyyy-mm-dd";
  struct Case {
    CellType type;
    CellStyleInfo expected;
  };
  // Date, Time and DateTime expect the same record; Text, Boolean and Empty expect the plain
  // default.
  const Case cases[] = {
      {CellType::Text, CellStyleInfo{}},
      {CellType::Number, number},
      {CellType::Date, date},
      {CellType::Time, date},
      {CellType::DateTime, date},
      {CellType::Boolean, CellStyleInfo{}},
      {CellType::Empty, CellStyleInfo{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(cellTypeName(c.type));
    EXPECT_EQ(svc.getDefaultStyleForType(c.type), c.expected);
  }

  CellStyleInfo custom;
  custom.italic = true;
  ASSERT_TRUE(svc.setDefaultStyleForType(CellType::Time, custom).isOk());
  EXPECT_EQ(svc.getDefaultStyleForType(CellType::Date), custom);  // one shared calendar style
  // The call reports success, yet the Boolean default stays plain, and Text, which has the same
  // default, is not changed by it either.
  ASSERT_TRUE(svc.setDefaultStyleForType(CellType::Boolean, custom).isOk());
  EXPECT_EQ(svc.getDefaultStyleForType(CellType::Boolean), CellStyleInfo{});
  EXPECT_EQ(svc.getDefaultStyleForType(CellType::Text), CellStyleInfo{});
}

TEST(StyleServiceTest, PresetsOnRangesAndStatistics) {
  StyleService svc;
  ASSERT_TRUE(svc.applyPreset(R("A1:B2"), "header").isOk());
  // Four cells with equal styles count as one unique style.
  EXPECT_EQ(svc.getUniqueStyleCount(), 1u);
  StyleStatistics stats = svc.getStatistics();
  EXPECT_EQ(stats.styledCells, 4u);
  EXPECT_EQ(stats.boldCells, 4u);
  EXPECT_EQ(stats.coloredBackgroundCells, 4u);
  EXPECT_EQ(sortedTexts(svc.findCellsWithStyle(svc.getPreset("header").value())),
            (std::vector<std::string>{"A1", "A2", "B1", "B2"}));

  // White is the default background, so B2 no longer counts as coloured, though it keeps its style
  // and remains bold.
  ASSERT_TRUE(svc.setBackgroundColor(A("B2"), Color(255, 255, 255, 255)).isOk());
  FontSpec font{"Mono", 9.0f, false, true, true, false};
  ASSERT_TRUE(svc.setFont(A("C3"), font).isOk());
  stats = svc.getStatistics();
  // Five styled cells: four from the preset plus C3. Three different styles: the header, the
  // header with a white background in B2, and the font in C3. Then six presets, four bold cells,
  // one italic, one underlined and three with a coloured background.
  EXPECT_EQ(stats, (StyleStatistics{5, 3, 6, 4, 1, 1, 3}));

  expectFailure(svc.applyPreset(R("D1"), "nope"), "Style preset not found: nope");
  // An unknown preset must not leave a default style behind in D1.
  EXPECT_EQ(svc.getStatistics().styledCells, 5u);

  ASSERT_TRUE(svc.clearStyles(R("A1:B1")).isOk());
  // A1 and B1 were cleared, and B2 stopped matching when its background changed; the search
  // compares the whole record.
  EXPECT_EQ(sortedTexts(svc.findCellsWithStyle(svc.getPreset("header").value())),
            (std::vector<std::string>{"A2"}));
  // A whole-sheet range clears by walking the stored styles.
  ASSERT_TRUE(svc.clearStyles(R("A1:XFD1048576")).isOk());
  EXPECT_EQ(svc.getStatistics().styledCells, 0u);
}

TEST(StyleServiceTest, AttributeSettersStartFromTheCellsStyle) {
  StyleService svc;
  // The cell has no style yet, so the setter begins with the default record and changes the
  // background alone.
  ASSERT_TRUE(svc.setBackgroundColor(A("A1"), Color(1, 2, 3, 4)).isOk());
  CellStyleInfo expected;
  expected.backgroundColor = Color(1, 2, 3, 4);
  EXPECT_EQ(svc.getCellStyle(A("A1")), expected);

  ASSERT_TRUE(svc.setTextColor(A("A1"), Color(9, 9, 9, 255)).isOk());
  ASSERT_TRUE(svc.setAlignment(A("A1"), Alignment::Right, Alignment::Bottom).isOk());
  ASSERT_TRUE(svc.setNumberFormat(A("A1"), "0.0").isOk());
  ASSERT_TRUE(svc.setFont(A("A1"), FontSpec{"Serif", 14.0f, true, false, false, true}).isOk());
  // The background set first is still expected, since each later setter reads the stored style and
  // replaces just its own fields. The font setter covers family, size and the four font flags
  // together.
  expected.textColor = Color(9, 9, 9, 255);
  expected.horizontalAlign = Alignment::Right;
  expected.verticalAlign = Alignment::Bottom;
  expected.numberFormat = "0.0";
  expected.fontFamily = "Serif";
  expected.fontSize = 14.0f;
  expected.bold = true;
  expected.strikethrough = true;
  EXPECT_EQ(svc.getCellStyle(A("A1")), expected);

  // Touching an unstyled cell stores a default record for it, while an already styled cell keeps
  // what it has. B1 therefore appears in the export although it looks like any unstyled cell.
  ASSERT_TRUE(svc.touchCellStyle(A("B1")).isOk());
  ASSERT_TRUE(svc.touchCellStyle(A("A1")).isOk());
  EXPECT_EQ(svc.exportStyles(),
            (std::map<std::string, CellStyleInfo>{{"A1", expected}, {"B1", CellStyleInfo{}}}));

  ASSERT_TRUE(svc.copyStyle(A("A1"), A("C1")).isOk());
  // Copying from an unstyled cell writes default records into the targets instead of removing
  // their styles, which is why A1, B1 and C1 still count as three styled cells.
  ASSERT_TRUE(svc.copyStyleToRange(A("Z9"), R("A1:B1")).isOk());  // unstyled source
  EXPECT_EQ(svc.getCellStyle(A("C1")), expected);
  EXPECT_EQ(svc.getCellStyle(A("A1")), CellStyleInfo{});
  EXPECT_EQ(svc.getStatistics().styledCells, 3u);
}

TEST(StyleServiceTest, TextAddressesAndParseErrors) {
  StyleService svc;
  CellStyleInfo bold;
  bold.bold = true;
  ASSERT_TRUE(svc.setCellStyle(std::string("c5"), bold).isOk());
  // The corners are given right to left and are put in order: D1:E2 has four cells, which with C5
  // makes five. The lower-case "c5" above names the same cell as "C5".
  ASSERT_TRUE(svc.setRangeStyle(std::string("E1:D2"), bold).isOk());
  EXPECT_EQ(svc.getCellStyle(std::string("C5")).value(), bold);
  EXPECT_EQ(svc.getStatistics().styledCells, 5u);

  // Malformed text is reported by an exception and not by a failed result, so callers that pass
  // user input have to handle both.
  EXPECT_ANY_THROW(svc.setCellStyle(std::string("5C"), CellStyleInfo{}));
  EXPECT_ANY_THROW(svc.setRangeStyle(std::string("A1:"), CellStyleInfo{}));
  EXPECT_ANY_THROW(svc.getCellStyle(std::string("")));
  EXPECT_EQ(svc.getStatistics().styledCells, 5u);
}

TEST(StyleServiceTest, PresetManagement) {
  StyleService svc;
  CellStyleInfo mine;
  mine.underline = true;
  expectFailure(svc.addPreset("", mine), "Preset name cannot be empty");
  ASSERT_TRUE(svc.addPreset("mine", mine).isOk());
  ASSERT_TRUE(svc.addPreset("title", mine).isOk());  // built-in ones can be replaced
  EXPECT_EQ(svc.getPreset("title").value(), mine);
  // Six built-in presets plus "mine"; replacing "title" adds none.
  EXPECT_EQ(svc.getStatistics().presetCount, 7u);

  ASSERT_TRUE(svc.removePreset("header").isOk());
  // Removing the same name twice fails the second time, with the same message as a lookup.
  expectFailure(svc.removePreset("header"), "Style preset not found: header");
  const Result<CellStyleInfo> gone = svc.getPreset("header");
  ASSERT_FALSE(gone.isOk());
  EXPECT_EQ(gone.error().message, "Style preset not found: header");
  EXPECT_EQ(gone.error().code, ErrorCode::InvalidOperation);
  // Seven minus the removed header; the failed second removal does not count.
  EXPECT_EQ(svc.getPresetNames().size(), 6u);
}

TEST(StyleServiceTest, EqualityCountsEveryFieldAndNaNNeverMatches) {
  StyleService svc;
  CellStyleInfo carried;
  // Differs from the default in a single border flag, which is enough to make it a separate style.
  carried.borderFlags[2] = true;
  CellStyleInfo zero;
  zero.borderWidth = 0.0f;
  CellStyleInfo negativeZero;
  // Compares equal to the positive zero although the bits differ, so a comparison or hash by bytes
  // would split the two into separate styles.
  negativeZero.borderWidth = -0.0f;
  CellStyleInfo nan;
  // NaN is unequal even to itself, so two cells given this same record do not share a style.
  nan.fontSize = std::nanf("");
  // An explicitly stored default is a style like any other and is counted as one.
  ASSERT_TRUE(svc.setCellStyle(A("A1"), CellStyleInfo{}).isOk());
  ASSERT_TRUE(svc.setCellStyle(A("A2"), carried).isOk());
  ASSERT_TRUE(svc.setCellStyle(A("A3"), zero).isOk());
  ASSERT_TRUE(svc.setCellStyle(A("A4"), negativeZero).isOk());
  ASSERT_TRUE(svc.setCellStyle(A("A5"), nan).isOk());
  ASSERT_TRUE(svc.setCellStyle(A("A6"), nan).isOk());
  // default, carried flag, one for +0 and -0, and each NaN record on its own.
  EXPECT_EQ(svc.getUniqueStyleCount(), 5u);
  // Two cells hold this record, yet a search by equality cannot find them.
  EXPECT_TRUE(svc.findCellsWithStyle(nan).empty());
  EXPECT_EQ(sortedTexts(svc.findCellsWithStyle(negativeZero)),
            (std::vector<std::string>{"A3", "A4"}));
}

TEST(StyleServiceTest, ImportReplacesStylesAndKeepsThemOnABadKey) {
  StyleService svc;
  CellStyleInfo italic;
  italic.italic = true;
  // Present before the import and absent from the export after it: importing replaces the stored
  // styles instead of merging into them.
  ASSERT_TRUE(svc.setCellStyle(A("Z1"), italic).isOk());

  CellStyleInfo red;
  red.textColor = Color(255, 0, 0, 255);
  // The lower-case key is accepted and comes back as "B2" from the export.
  const std::map<std::string, CellStyleInfo> good{{"A1", red}, {"b2", italic}};
  ASSERT_TRUE(svc.importStyles(good).isOk());
  EXPECT_EQ(svc.exportStyles(),
            (std::map<std::string, CellStyleInfo>{{"A1", red}, {"B2", italic}}));

  // "A2" sorts before the bad key: nothing of the import lands, and nothing stored is lost.
  const std::map<std::string, CellStyleInfo> bad{{"A2", red}, {"bad key", red}};
  EXPECT_ANY_THROW(svc.importStyles(bad));
  EXPECT_EQ(svc.exportStyles(),
            (std::map<std::string, CellStyleInfo>{{"A1", red}, {"B2", italic}}));

  // An empty map is a valid import, and it removes every stored style.
  ASSERT_TRUE(svc.importStyles({}).isOk());
  EXPECT_EQ(svc.getStatistics().styledCells, 0u);
}

}  // namespace style_service_test
}  // namespace tablarium

namespace tablarium {
namespace style_service_test {

// A style over the whole sheet is one record; later settings and clears cut it.
TEST(StyleServiceTest, WholeSheetStyleIsOneRecordThatLaterChangesCut) {
  StyleService svc;
  CellStyleInfo bold;
  bold.bold = true;
  CellStyleInfo red;
  red.textColor = Color(255, 0, 0, 255);
  ASSERT_TRUE(svc.setRangeStyle(R("A1:XFD1048576"), bold).isOk());
  // The order of these calls matters: each later one overrides the bold sheet, or the part of it
  // left, inside its own area alone.
  ASSERT_TRUE(svc.setCellStyle(A("C3"), red).isOk());
  ASSERT_TRUE(svc.clearStyles(R("B1:B1048576")).isOk());
  ASSERT_TRUE(svc.setRangeStyle(R("D1:D2"), red).isOk());

  struct Case {
    const char* cell;
    // A reference, so the style records named in the table must outlive it; all three are locals
    // of this test.
    const CellStyleInfo& style;
  };
  const CellStyleInfo plain;
  // Cells next to each cut are probed as well: C4 below the red C3, D3 below D1:D2, and E1 to the
  // right of both must still be bold.
  const Case cases[] = {{"A1", bold},  {"XFD1048576", bold}, {"C3", red},  {"C4", bold},
                        {"B7", plain}, {"D2", red},          {"D3", bold}, {"E1", bold}};
  for (const Case& c : cases) EXPECT_EQ(svc.getCellStyle(A(c.cell)), c.style) << c.cell;

  // The suffix makes the product 64 bits wide; 2^34 does not fit in 32.
  const std::uint64_t all = 1048576ull * 16384ull;
  const StyleStatistics stats = svc.getStatistics();
  // Column B was cleared over its full height, which removes 1048576 cells from the count.
  EXPECT_EQ(stats.styledCells, all - 1048576);
  // Besides column B, the three red cells C3, D1 and D2 are not bold: setting a style replaces the
  // whole record and does not add to it.
  EXPECT_EQ(stats.boldCells, all - 1048576 - 3);
  // Bold and red. The cleared cells have no stored style, so the default is not counted.
  EXPECT_EQ(stats.uniqueStyles, 2u);
}

}  // namespace style_service_test
}  // namespace tablarium
