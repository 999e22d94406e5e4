// The macro interface: values in and out of cells, styles, colours, column types, conditional
// formats, search and replace, sheets, context variables, the database forwards and the
// utilities; and the older macro engine.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/log.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/data_types/column_type_spec.h"
#include "spreadsheet/formatting/conditional_formatting_manager.h"
#include "spreadsheet/macros/macro_api.h"
#include "spreadsheet/macros/macro_engine.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// The API is bound to the sheet that is active when the fixture is built, while sheet() and at()
// ask the workbook again on each call. After a test activates another sheet, the two may therefore
// mean different sheets.
class MacroApiTest : public ::testing::Test {
 protected:
  Sheet& sheet() { return *book.peekActiveSheet(); }
  CellValue at(const char* a1) { return sheet().getCellValue(CellAddress::parse(a1)); }
  Spreadsheet book;
  MacroAPI api{&book, *book.peekActiveSheet(), "m"};
};

TEST_F(MacroApiTest, ValuesToCellsAndBack) {
  // The kind of the macro value decides the cell type. Doubles and 32-bit integers become numbers,
  // but 64-bit integers and floats are stored as text, null as the word null, and a default value
  // as an empty text. The same cell is reused, so each write must also replace the type left by
  // the one before.
  const struct {
    MacroValue value;
    CellType type;
    const char* shown;
  } cases[] = {{MacroValue("text"), CellType::Text, "text"},
               {MacroValue(2.5), CellType::Number, "2.5"},
               {MacroValue(std::int32_t{7}), CellType::Number, "7"},
               {MacroValue(std::int64_t{7}), CellType::Text, "7"},
               {MacroValue(true), CellType::Boolean, "true"},
               {MacroValue(1.5f), CellType::Text, "1.5"},
               {MacroValue::null(), CellType::Text, "null"},
               {MacroValue(), CellType::Text, ""}};
  for (const auto& c : cases) {
    api.setCellValue("C3", c.value);
    EXPECT_EQ(at("C3").getType(), c.type) << c.shown;
    EXPECT_EQ(at("C3").toString(), c.shown);
  }
  api.setCellValue("A1", MacroValue(2.5));
  api.setCellValue("A2", MacroValue(false));
  api.setCellValue("A3", MacroValue(std::int64_t{9}));
  EXPECT_EQ(api.getCellValue("A1"), MacroValue(2.5));
  EXPECT_EQ(api.getCellValue("A2"), MacroValue(false));
  // The 64-bit 9 was stored as text, so it comes back as a text and not as a number.
  EXPECT_EQ(api.getCellValue("A3"), MacroValue("9"));
  // A row number before the column letter is no address, and the write throws.
  EXPECT_THROW(api.setCellValue("1A", MacroValue(1.0)), std::exception);

  api.setCellFormula("B1", "=A1*2");
  EXPECT_EQ(api.getCellFormula("B1"), "=A1*2");
  // The formula is worked out when read: A1 holds 2.5, so the result is 5.0, while the formula
  // text keeps its equals sign.
  EXPECT_EQ(api.getCellValue("B1"), MacroValue(5.0));
  api.clearRange("A1:A2");
  EXPECT_TRUE(at("A1").isEmpty());
  api.clearCell("A3");
  EXPECT_TRUE(at("A3").isEmpty());
}

TEST_F(MacroApiTest, StylesAndColours) {
  // A cell without a style of its own still answers with colours, black on white.
  EXPECT_EQ(api.getStyleProperty("A1", "textColor"), MacroValue("#000000"));
  EXPECT_EQ(api.getStyleProperty("A1", "backgroundColor"), MacroValue("#FFFFFF"));
  api.setCellValue("A1", MacroValue("kept"));
  api.setStyleProperty("A1", "bold", MacroValue(true));
  api.setStyleProperty("A1", "textColor", MacroValue("Red"));
  api.setStyleProperty("A1", "backgroundColor", MacroValue(3.0));  // not text: unchanged
  EXPECT_EQ(api.getStyleProperty("A1", "bold"), MacroValue(true));
  EXPECT_EQ(api.getStyleProperty("A1", "textColor"), MacroValue("#FF0000"));
  EXPECT_EQ(api.getStyleProperty("A1", "backgroundColor"), MacroValue("#FFFFFF"));
  // Setting styles must leave the cell's value in place.
  EXPECT_EQ(at("A1").toString(), "kept");
  // Wrong value kinds are treated differently by property: a colour that is not text is ignored,
  // but italic given as text throws.
  EXPECT_THROW(api.setStyleProperty("A1", "italic", MacroValue("yes")), std::exception);
  // Property names are matched with their exact letter case, so Bold is unknown although bold
  // works. The message repeats the name as it was given.
  for (const char* word : {"Bold", "fontSize"}) {
    try {
      (void)api.getStyleProperty("A1", word);
      // Reached only when nothing was thrown; it records the failure and lets the loop go on to
      // the next word.
      ADD_FAILURE() << word;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unknown style property: ") + word);
    }
  }

  // Names and hex digits are read in any letter case: #ff8000 splits into ff = 255, 80 = 128 and
  // 00 = 0. A hex text of the wrong length or a name that is not listed gives black without an
  // error.
  const struct {
    const char* text;
    Color color;
  } colours[] = {{"Red", Color(255, 0, 0)},       {"GREY", Color(128, 128, 128)},
                 {"#ff8000", Color(255, 128, 0)}, {"#FF8000", Color(255, 128, 0)},
                 {"#ff80", Color(0, 0, 0)},       {"orange", Color(0, 0, 0)}};
  for (const auto& c : colours) EXPECT_EQ(parseColor(c.text), c.color) << c.text;
  // With the right length but digits that are not hexadecimal, the colour throws instead of
  // falling back to black.
  EXPECT_THROW(parseColor("#gg0000"), std::exception);
  // Each part takes two upper-case digits with a leading zero where needed: 10 is 0A, 171 is AB
  // and 255 is FF.
  EXPECT_EQ(colorToHex(10, 171, 255), "#0AABFF");
}

TEST_F(MacroApiTest, ColumnTypesAndSpecifications) {
  // Letter case does not matter, and a word that is not recognised gives Text instead of an error.
  // Bool is such a word here, although setColumnTypeSpec below accepts it for Boolean.
  const struct {
    const char* word;
    CellType type;
  } types[] = {{"DATE", CellType::Date},       {"number", CellType::Number},
               {"Boolean", CellType::Boolean}, {"DateTime", CellType::DateTime},
               {"Bool", CellType::Text},       {"whatever", CellType::Text}};
  for (const auto& t : types) {
    api.setColumnType(0, t.word);
    EXPECT_EQ(sheet().getColumnType(0), t.type) << t.word;
  }
  api.setColumnTypeSpec(1, "Bool", {{"trueValue", "yes"}});
  EXPECT_EQ(sheet().getColumnTypeSpec(1)->getType(), CellType::Boolean);
  api.setColumnTypeSpec(2, "number", {{"currency", "$"}});  // no places: default format
  EXPECT_EQ(sheet().getColumnTypeSpec(2)->getType(), CellType::Number);
  api.setColumnTypeSpec(3, "number", {{"decimalPlaces", "2"}, {"currency", "$"}});
  EXPECT_EQ(sheet().getColumnTypeSpec(3)->getType(), CellType::Number);
  // The number of places is parsed as a number, so a word in its place throws.
  EXPECT_THROW(api.setColumnTypeSpec(4, "number", {{"decimalPlaces", "two"}}), std::exception);
  api.setColumnTypeSpec(5, "time", {});
  EXPECT_EQ(sheet().getColumnTypeSpec(5)->getType(), CellType::Time);
}

TEST_F(MacroApiTest, ConditionalFormats) {
  const std::string id = api.addConditionalFormat("A1:B2", "LESS", MacroValue(5.0),
                                                  {{"bold", "true"}, {"textColor", "blue"}}, 3);
  // Shows the fallbacks: between with a single value is stored as Equal, and the boolean is not
  // kept as a comparison value, so the rule's value list is empty.
  const std::string other =
      api.addConditionalFormat("A1:B2", "between", MacroValue(true), {{"italic", "no"}}, 1);
  const auto rules = sheet().getConditionalFormatting().getAllRules();
  ASSERT_EQ(rules.size(), 2u);
  for (const auto& rule : rules) {
    // Rules are told apart by id, so the test does not depend on the order in which the manager
    // lists them.
    if (rule.id == id) {
      EXPECT_EQ(rule.condition.op, ConditionalCondition::Operator::LessThan);
      ASSERT_EQ(rule.condition.values.size(), 1u);
      EXPECT_EQ(rule.condition.values[0], CellValue(5.0));
      EXPECT_TRUE(rule.style.hasFontBold && rule.style.fontBold);
      EXPECT_EQ(rule.style.fontColor, Color(0, 0, 255));
      // A property missing from the map leaves its flag unset, so the rule says nothing about the
      // background.
      EXPECT_FALSE(rule.style.hasBackgroundColor);
      EXPECT_EQ(rule.priority, 3);
    } else {
      EXPECT_EQ(rule.id, other);
      EXPECT_EQ(rule.condition.op, ConditionalCondition::Operator::Equal);
      EXPECT_TRUE(rule.condition.values.empty());
      // The word no counts as an explicit false: the italic flag is set and its value is off,
      // which is not the same as leaving italic out.
      EXPECT_TRUE(rule.style.hasFontItalic && !rule.style.fontItalic);
    }
  }
  EXPECT_TRUE(api.removeConditionalFormat(id));
  // The rule is already gone, so removing the same id again answers false.
  EXPECT_FALSE(api.removeConditionalFormat(id));
  // Clearing compares whole ranges, not overlap: A1:B3 contains A1:B2 entirely and still removes
  // nothing.
  api.clearConditionalFormats("A1:B3");  // another range: stays
  EXPECT_EQ(sheet().getConditionalFormatting().getAllRules().size(), 1u);
  api.clearConditionalFormats("A1:B2");
  EXPECT_TRUE(sheet().getConditionalFormatting().getAllRules().empty());
}

TEST_F(MacroApiTest, SearchReplaceSizesMergesAndSelection) {
  // An empty sheet's bounds are A1:A1, whose blank an empty text matches.
  EXPECT_EQ(api.getRangeValues(MacroValue(""), ""), (std::vector<std::string>{"A1"}));
  api.setCellValue("A1", MacroValue(std::int32_t{3}));
  api.setCellValue("B2", MacroValue(3.0));
  api.setCellValue("C1", MacroValue("3"));
  api.setCellValue("C2", MacroValue(true));
  // A number is compared by value with number cells, so the integer 3 in A1 and the double in B2
  // both match, but the text 3 in C1 does not.
  EXPECT_EQ(api.getRangeValues(MacroValue(3.0), ""), (std::vector<std::string>{"A1", "B2"}));
  EXPECT_EQ(api.getRangeValues(MacroValue(std::int32_t{3}), "B1:B2"),
            (std::vector<std::string>{"B2"}));
  // A text is compared with what each cell shows, so the numbers match too. Hits come row by row:
  // A1 and C1 in row 1, then B2.
  EXPECT_EQ(api.getRangeValues(MacroValue("3"), ""), (std::vector<std::string>{"A1", "C1", "B2"}));
  EXPECT_EQ(api.getRangeValues(MacroValue(true), ""), (std::vector<std::string>{"C2"}));
  // A 64-bit integer finds nothing, even though cells showing 3 exist.
  EXPECT_TRUE(api.getRangeValues(MacroValue(std::int64_t{3}), "").empty());
  // Replacing uses the same matching as the search, so A1 and B2 change and the text in C1 is not
  // counted.
  EXPECT_EQ(api.replaceValue(MacroValue(3.0), MacroValue("three"), ""), 2);
  EXPECT_EQ(at("B2").toString(), "three");

  api.setRowHeight(4, 33.0f);
  EXPECT_EQ(api.getRowHeight(4), 33.0f);
  // A column whose width was never set answers with the default.
  EXPECT_EQ(api.getColumnWidth(9), 80.0f);
  EXPECT_TRUE(api.mergeCells("D1:E2"));
  // Tested at the corner opposite the origin, since each cell of a merge must lead back to the
  // whole range. A cell outside any merge, such as F9, answers with itself.
  EXPECT_TRUE(api.isMerged("E2"));
  EXPECT_EQ(api.getMergedRange("E2"), "D1:E2");
  EXPECT_EQ(api.getMergedRange("F9"), "F9");
  EXPECT_TRUE(api.unmergeCells("D1:E2"));
  EXPECT_EQ(api.getSelection(), "A1");
  api.setSelection("B2:C3");
  api.addSelection("E5");
  // An added range joins the selection, but the answer stays the range set first; the list of
  // selections holds both.
  EXPECT_EQ(api.getSelection(), "B2:C3");
  EXPECT_EQ(sheet().getSelections().size(), 2u);
}

TEST_F(MacroApiTest, SheetsAndContext) {
  ASSERT_NE(api.createSheet("Two"), nullptr);
  // A name already in use gives a null pointer and no exception, so callers must check the result.
  EXPECT_EQ(api.createSheet("Two"), nullptr);
  EXPECT_EQ(api.getSheetNames(), (std::vector<std::string>{"Sheet1", "Two"}));
  api.activateSheet("Two");
  EXPECT_EQ(book.peekActiveSheet()->getName(), "Two");
  // An unknown name is ignored and the active sheet stays as it was.
  api.activateSheet("Nope");
  EXPECT_EQ(book.peekActiveSheet()->getName(), "Two");
  EXPECT_EQ(api.getSheetName(), "Sheet1");  // the API keeps its own sheet
  EXPECT_FALSE(api.deleteSheet("Nope"));
  EXPECT_TRUE(api.deleteSheet("Two"));
  EXPECT_FALSE(api.deleteSheet("Sheet1"));  // the last sheet stays
  // By now Two is deleted, so the API's own sheet is the active one again and sheet() sees the new
  // name.
  api.setSheetName("Renamed");
  EXPECT_EQ(sheet().getName(), "Renamed");

  EXPECT_EQ(api.getContextVariable("x"), MacroValue::null());
  api.setContextVariable("x", MacroValue(true));
  // Context variables are kept as text, so a stored boolean comes back as the word true, while an
  // unset name reads as null.
  EXPECT_EQ(api.getContextVariable("x"), MacroValue("true"));
  api.clearContext();
  EXPECT_TRUE(api.getContextVariable("x").isNull());
  // The empty value is the number zero, which differs from null.
  EXPECT_EQ(MacroAPI::emptyValue(), MacroValue(0.0));
}

TEST_F(MacroApiTest, WholeSheetRangesVisitStoredCellsOnly) {
  api.setCellValue("B3", MacroValue("x"));
  api.setCellValue("A5", MacroValue("x"));
  api.setCellValue("C3", MacroValue("y"));
  api.setCellFormula("D2", "=\"x\"");
  // The whole grid has 1048576 times 16384 addresses, about 17 billion, so visiting each one is
  // out of the question; the search has to go through stored cells.
  const std::string all = "A1:XFD1048576";
  // Results run by row and then by column, whatever the order of writing. D2 matches through its
  // formula's result.
  EXPECT_EQ(api.getRangeValues(MacroValue("x"), all), (std::vector<std::string>{"D2", "B3", "A5"}));
  // A5 is left out twice over: column A lies before B, and row 5 lies after row 4.
  EXPECT_EQ(api.getRangeValues(MacroValue("x"), "B1:XFD4"), (std::vector<std::string>{"D2", "B3"}));
  // The count of three includes the formula cell D2, whose shown value matches.
  EXPECT_EQ(api.replaceValue(MacroValue("x"), MacroValue("z"), all), 3);
  EXPECT_EQ(at("B3").toString(), "z");
  EXPECT_EQ(at("A5").toString(), "z");
  EXPECT_EQ(at("C3").toString(), "y");
}

// An empty find text matches the blanks of the range, as far as the sheet's data reaches.
TEST_F(MacroApiTest, EmptyFindTextMatchesBlanksInsideTheData) {
  // The data reaches C3, which makes a block of three by three. B2 alone shows something, as C3
  // and the formula in A3 both show an empty text, so eight cells count as blank.
  api.setCellValue("B2", MacroValue("x"));
  api.setCellValue("C3", MacroValue(""));  // a stored empty text shows as a blank
  api.setCellFormula("A3", "=\"\"");
  const struct {
    const char* range;
    std::vector<std::string> blanks;
  } cases[] = {
      {"A1:B2", {"A1", "B1", "A2"}},
      {"B2:C3", {"C2", "B3", "C3"}},
      {"", {"A1", "B1", "C1", "A2", "C2", "A3", "B3", "C3"}},
      // Whole columns and rows stop at the data's last row and column.
      {"B1:B1048576", {"B1", "B3"}},
      {"A1:XFD1", {"A1", "B1", "C1"}},
      {"D1:E9", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(api.getRangeValues(MacroValue(""), c.range), c.blanks) << c.range;
  // The eight blanks of the nine-cell block are filled. With B2 that makes nine stored cells, and
  // the extent stays at zero-based (2, 2), so a replace over the whole grid does not enlarge the
  // data.
  EXPECT_EQ(api.replaceValue(MacroValue(""), MacroValue("z"), "A1:XFD1048576"), 8);
  EXPECT_EQ(sheet().getStoredCellCount(), 9u);
  EXPECT_EQ(at("A1").toString(), "z");
  EXPECT_EQ(at("C3").toString(), "z");
  EXPECT_EQ(at("B2").toString(), "x");
  EXPECT_EQ(sheet().getStorageExtent(), (std::pair<std::uint64_t, std::uint64_t>{2, 2}));
}

TEST_F(MacroApiTest, WritesOutsideTheTableAreRefused) {
  // True only for a SpreadsheetException with the expected code and message. A write that succeeds
  // gives false, and an exception of another type that is not derived from it escapes and fails
  // the test.
  const auto refused = [&](const std::function<void()>& write) {
    try {
      write();
    } catch (const SpreadsheetException& e) {
      return e.code() == ErrorCode::InvalidAddress &&
             std::string(e.what()) == "Cell address exceeds the sheet's limits";
    }
    return false;
  };
  const MacroValue one(1.0);
  // This row number still fits a signed 32-bit integer, so the address can be read and it is the
  // limit that refuses it.
  EXPECT_TRUE(refused([&] { api.setCellValue("A2000000000", one); }));
  EXPECT_TRUE(refused([&] { api.setCellValue("A1048577", one); }));
  // XFD is column 16384, the last one, so XFE is one too far.
  EXPECT_TRUE(refused([&] { api.setCellValue("XFE1", one); }));
  EXPECT_TRUE(refused([&] { api.setCellFormula("A1048577", "=1"); }));
  EXPECT_TRUE(refused([&] { api.setStyleProperty("A1048577", "bold", MacroValue(true)); }));
  // The refused writes, the formula and style ones included, must not leave an empty cell behind.
  EXPECT_EQ(sheet().getStoredCellCount(), 0u);
  // The last address of the table is itself still allowed.
  api.setCellValue("XFD1048576", one);
  // Rows stored past the limit (an import's) widen the table to them, and no further.
  sheet().placeCellValue(CellAddress(1'499'999, 0), CellValue(2.0));
  // Zero-based row 1,499,999 is row 1500000 in an address, so B1500000 lies in the widened table
  // and the row after it does not.
  api.setCellValue("B1500000", one);
  EXPECT_TRUE(refused([&] { api.setCellValue("A1500001", one); }));
  EXPECT_EQ(sheet().getStorageExtent().first, 1'499'999u);
  // The three are XFD1048576, A1500000 and B1500000.
  EXPECT_EQ(sheet().getStoredCellCount(), 3u);
}

TEST_F(MacroApiTest, DatabaseForwardsAndUtilities) {
  // Compares addresses: the macro API hands out the workbook's own database API, so connections
  // are shared with it.
  EXPECT_EQ(api.getDatabaseAPI(), &book.getDatabaseMacroAPI());
  EXPECT_TRUE(api.dbQuery("select 1", {}).empty());  // no connection yet
  ASSERT_TRUE(api.dbConnect("", ""));
  // Each result row becomes one text value holding the row as a JSON array.
  EXPECT_EQ(api.dbQuery("SELECT a", {MacroValue(std::int32_t{1}), MacroValue("x")}),
            (std::vector<MacroValue>{MacroValue(R"(["data1","data2"])")}));
  // A statement that returns no rows gives an empty list, the same answer as having no connection.
  EXPECT_TRUE(api.dbQuery("update t", {}).empty());
  // A raw statement run as a query record: the stub answers Success, so nothing is written.
  EXPECT_TRUE(api.dbImportToSheet("select x", "B2", true));
  EXPECT_TRUE(at("B2").isEmpty());
  EXPECT_TRUE(api.dbExportRange("A1:B2", "t", "upsert"));

  Sheet loose("Loose");
  // An API without a workbook must refuse workbook and database calls with null, false or empty
  // answers, never by following the null pointer.
  MacroAPI alone(nullptr, loose, "m");
  EXPECT_EQ(alone.getDatabaseAPI(), nullptr);
  EXPECT_FALSE(alone.dbConnect("", ""));
  EXPECT_TRUE(alone.dbQuery("select", {}).empty());
  EXPECT_FALSE(alone.dbImportToSheet("select", "A1", true));
  EXPECT_TRUE(alone.getSheetNames().empty());

  platform::ScopedLogCapture capture;
  // The name holds a percent sign on purpose: it must appear in the log as it stands and not be
  // read as a format.
  EXPECT_EQ(MacroAPI::valueOrDefault("m %s", "d"), "d");
  MacroAPI::formatMessage("hello", "Info");
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"[Macro] m %s (returning default: d)", "[Info] hello"}));

  // A hand-set clock makes the time text predictable, and the override lasts until the end of the
  // scope. The fraction appears only when there is one: .25 is shown, a whole second has none.
  platform::ManualClock clock(platform::WallTime{}, platform::MonotonicTime{});
  platform::ScopedClockOverride useClock(clock);
  clock.setWall(*platform::parseIsoTime("2024-03-05T14:07:09.25"));
  EXPECT_EQ(MacroAPI::now(), "2024-Mar-05 14:07:09.25");
  clock.setWall(*platform::parseIsoTime("2024-12-31T23:59:59"));
  EXPECT_EQ(MacroAPI::now(), "2024-Dec-31 23:59:59");
}

TEST(MacroEngineTest, SheetMacrosBeforeGlobalOnes) {
  Sheet sheet("S");
  const ISheet* current = nullptr;
  // The lambda captures the pointer by reference, so assigning current later changes which sheet
  // the engine sees without registering anything again.
  MacroEngine engine([&] { return current; });
  // An empty sheet name registers a global macro. The go registered for S is kept apart under the
  // same name, so the global count is two: go and only.
  engine.registerMacro("go", "global code", "");
  engine.registerMacro("go", "sheet code", "S");
  engine.registerMacro("only", "", "");
  EXPECT_EQ(engine.globalMacroCount(), 2);

  platform::ScopedLogCapture capture;
  // No sheet is current yet, so the global macro runs; once current points to S, the same name
  // finds the sheet's own macro first.
  engine.executeMacro("go");
  current = &sheet;
  engine.executeMacro("go");
  engine.executeMacro("only");     // empty code: nothing
  engine.executeMacro("missing");  // nothing
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Executing macro: global code",
                                                       "Executing macro: sheet code"}));

  sheet.setCellValue(CellAddress(0, 0), CellValue("v"));
  const MacroContext context(sheet);
  EXPECT_EQ(context.getCellValue(CellAddress(0, 0)).toString(), "v");
  EXPECT_EQ(context.getSheetName(), "S");
  const auto tokens = MacroInterpreter::tokenize("1 + 2");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(static_cast<std::int64_t>(tokens[0].type), 17);
  EXPECT_TRUE(tokens[0].text.empty());
}

}  // namespace
}  // namespace tablarium
