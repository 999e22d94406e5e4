/*
 * Tests the wrapper calls between the grid and the spreadsheet engine, then a grid that reads and
 * writes through them. The engine is started once per process, so a probe runs ahead of the tests
 * and keeps what a too early Create gave. Wrapper calls take the column first, the engine's cell
 * calls the row first. Readers stay empty until csvDataReady is set, which the tests do by hand,
 * and the last error is one shared text that later calls overwrite.
 */
#include "frontend/table/model/engine_wrapper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/viewport_cache.h"
#include "tests/support/test_data_dir.h"

namespace {

// Runs before any test, so it sees the process before the engine was started through the
// wrapper.
class BeforeInit : public ::testing::Environment {
 public:
  void SetUp() override {
    created = SpreadsheetWrapper_Create();
    message = SpreadsheetWrapper_GetLastError();
  }
  static inline EngineWrapper* created = nullptr;
  static inline std::wstring message;
};
// Registered while statics are initialised, ahead of RUN_ALL_TESTS, so its SetUp comes before the
// first fixture calls GlobalInit. GoogleTest owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const kBeforeInit =
    ::testing::AddGlobalTestEnvironment(new BeforeInit);

// Gives each test its own wrapper. If an assertion in SetUp fails, GoogleTest skips the test body
// but still calls TearDown, so w starts as null rather than indeterminate.
class EngineWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SpreadsheetWrapper_GlobalInit(), 1);
    w = SpreadsheetWrapper_Create();
    ASSERT_NE(w, nullptr);
  }
  void TearDown() override { SpreadsheetWrapper_Destroy(w); }
  EngineWrapper* w = nullptr;
};

// Compares what BeforeInit kept instead of calling Create here, because by now a fixture test may
// already have started the engine.
TEST(EngineWrapperLifecycle, CreateBeforeGlobalInitFailsWithItsMessage) {
  EXPECT_EQ(BeforeInit::created, nullptr);
  EXPECT_EQ(BeforeInit::message,
            L"Library not initialized. Call SpreadsheetWrapper_GlobalInit first.");
}

TEST_F(EngineWrapperTest, StartsValidAndUnmodified) {
  EXPECT_EQ(SpreadsheetWrapper_IsInitialized(), 1);
  EXPECT_EQ(SpreadsheetWrapper_GlobalInit(), 1);  // later calls succeed at once
  EXPECT_EQ(w->valid, 1);
  EXPECT_EQ(w->csvDataReady, 0);
  EXPECT_EQ(w->modified, 0);
}

// A write reaches the engine and sets modified even while csvDataReady is 0; the flag holds back
// the readers, so the same text appears once it is set.
TEST_F(EngineWrapperTest, ReadersAnswerEmptyUntilDataIsReady) {
  ASSERT_EQ(SpreadsheetWrapper_SetCellText(w, 1, 2, L"hello"), 1);
  EXPECT_EQ(w->modified, 1);
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(w, 1, 2), L"");
  EXPECT_EQ(SpreadsheetWrapper_GetLastRow(w), 0);
  w->csvDataReady = 1;
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(w, 1, 2), L"hello");  // (column 1, row 2)
  // Counts, not last indexes: the filled cell at row 2, column 1 gives 3 rows and 2 columns.
  EXPECT_EQ(SpreadsheetWrapper_GetLastRow(w), 3);
  EXPECT_EQ(SpreadsheetWrapper_GetLastColumn(w), 2);
  // A null text clears the cell.
  ASSERT_EQ(SpreadsheetWrapper_SetCellText(w, 1, 2, nullptr), 1);
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(w, 1, 2), L"");
}

TEST_F(EngineWrapperTest, DisplayTextsOfNumbersBooleansAndLongTexts) {
  w->csvDataReady = 1;
  // A double holds this sum as 0.30000000000000004; fifteen significant digits round it to 0.3.
  ASSERT_EQ(ss_set_cell_number(w->handle, 0, 0, 0.1 + 0.2), SS_OK);
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(w, 0, 0), L"0.3");
  // Texts reach the engine whole, also beyond the conversion buffer's 4095 characters.
  const std::wstring longText(5000, L'z');
  ASSERT_EQ(SpreadsheetWrapper_SetCellText(w, 2, 0, longText.c_str()), 1);
  SS_CellValue value{};
  // Row first here: (0, 2) is the cell the wrapper call addressed as column 2, row 0.
  ASSERT_EQ(ss_get_cell(w->handle, 0, 2, &value), SS_OK);
  EXPECT_EQ(std::string(value.text).size(), sizeof value.text - 1);  // the record cuts it
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(w, 5, 5), L"");        // empty cell
}

// Expected texts come from snprintf, with values where %.15g changes form: 999999999999999 prints
// in full, 1e15 becomes 1e+15 and -0.0 keeps its sign. The longest possible text has 22
// characters, so 40 is enough.
TEST(EngineWrapperDisplayText, NumbersPrintAsPercent15g) {
  for (const double x :
       {0.0, -0.0, 1.0, -42.0, 6958485.0, 90.93, 0.1 + 0.2, 1.0 / 3, 1e-7, 999999999999999.0, 1e15,
        -1e15, 123456789012345678.0, 1e300, -2.5e-300, 4.9e-324}) {
    SS_CellValue value{};
    value.type = SS_VALUE_NUMBER;
    value.number = x;
    char number[40];
    char expected[40];
    std::snprintf(expected, sizeof expected, "%.15g", x);
    EXPECT_STREQ(CellValueDisplayText(value, number), expected) << x;
  }
}

TEST_F(EngineWrapperTest, FormulasAndHistory) {
  ASSERT_EQ(SpreadsheetWrapper_SetCellText(w, 0, 0, L"2"), 1);
  ASSERT_EQ(SpreadsheetWrapper_SetCellFormula(w, 1, 0, L"=A1*3"), 1);
  int has = 0;
  ASSERT_EQ(SpreadsheetWrapper_HasCellFormula(w, 1, 0, &has), 1);
  EXPECT_EQ(has, 1);
  wchar_t formula[64];
  ASSERT_EQ(SpreadsheetWrapper_GetCellFormula(w, 1, 0, formula, 64), 1);
  EXPECT_NE(std::wstring(formula).find(L"A1*3"), std::wstring::npos);
  ASSERT_EQ(SpreadsheetWrapper_GetCellFormula(w, 1, 0, formula, 1), 1);  // room for nothing
  EXPECT_STREQ(formula, L"");
  ASSERT_EQ(SpreadsheetWrapper_GetCellFormula(w, 0, 0, formula, 64), 1);  // no formula
  EXPECT_STREQ(formula, L"");

  // Cleared so that the 1 seen afterwards comes from Undo and not from the writes above; the same
  // is done before Redo.
  w->modified = 0;
  ASSERT_EQ(SpreadsheetWrapper_CanUndo(w), 1);
  ASSERT_EQ(SpreadsheetWrapper_Undo(w), 1);
  EXPECT_EQ(w->modified, 1);
  EXPECT_EQ(SpreadsheetWrapper_CanRedo(w), 1);
  w->modified = 0;
  ASSERT_EQ(SpreadsheetWrapper_Redo(w), 1);
  EXPECT_EQ(w->modified, 1);
}

TEST_F(EngineWrapperTest, EngineFailuresCarryTheEngineMessage) {
  EXPECT_EQ(SpreadsheetWrapper_ExportCSV(w, L"/no/such/folder/out.csv"), 0);
  const std::wstring message = SpreadsheetWrapper_GetLastError();
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message, tablarium::frontend::Utf8ToWide(ss_get_last_error(w->handle)));
  // An argument the engine refuses before its work leaves its message empty; so is ours then.
  SpreadsheetWrapper_SetLastError("earlier");
  // The engine still holds the export message. With that cleared, the refused column -1 must leave
  // an empty wrapper text, which shows that the failure replaced "earlier" instead of keeping it.
  ss_clear_error(w->handle);
  EXPECT_EQ(SpreadsheetWrapper_SetCellText(w, -1, 0, L"x"), 0);
  EXPECT_STREQ(SpreadsheetWrapper_GetLastError(), L"");
}

// The calls run while the array is filled, in the order written, because a braced list is
// evaluated left to right; the loop then compares stored results. ExportCSV has two entries
// because a null wrapper and one without a handle give different messages.
TEST(EngineWrapperArguments, MissingWrapperOrArgumentsGiveTheirMessages) {
  int out = 0;
  wchar_t buffer[4];
  EngineWrapper noHandle;
  const struct {
    int result;
    const wchar_t* message;
  } cases[] = {
      {SpreadsheetWrapper_SetCellText(nullptr, 0, 0, L"x"), L"Invalid wrapper for SetCellText"},
      {SpreadsheetWrapper_ClearCell(nullptr, 0, 0), L"Invalid wrapper for ClearCell"},
      {SpreadsheetWrapper_SetCellFormula(nullptr, 0, 0, L"=1"),
       L"Invalid parameters for SetCellFormula"},
      {SpreadsheetWrapper_HasCellFormula(nullptr, 0, 0, &out),
       L"Invalid parameters for HasCellFormula"},
      {SpreadsheetWrapper_GetCellFormula(&noHandle, 0, 0, buffer, 4),
       L"Invalid parameters for GetCellFormula"},
      {SpreadsheetWrapper_Recalculate(nullptr), L"Invalid wrapper for Recalculate"},
      {SpreadsheetWrapper_Undo(&noHandle), L"Invalid wrapper for Undo"},
      {SpreadsheetWrapper_Redo(nullptr), L"Invalid wrapper for Redo"},
      {SpreadsheetWrapper_ExportCSV(nullptr, L"x.csv"), L"Invalid parameters for ExportCSVW"},
      {SpreadsheetWrapper_ExportCSV(&noHandle, L"x.csv"), L"Invalid parameters for ExportCSV"},
      {SpreadsheetWrapper_ExportCSVFiltered(&noHandle, L"x.csv"),
       L"Invalid parameters for ExportCSVFiltered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.message)));
    EXPECT_EQ(c.result, 0);
  }
  // Each call overwrote the shared text; the last one is what remains.
  EXPECT_STREQ(SpreadsheetWrapper_GetLastError(), L"Invalid parameters for ExportCSVFiltered");
  EXPECT_EQ(SpreadsheetWrapper_CanUndo(nullptr), 0);
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(nullptr, 0, 0), L"");
}

TEST(EngineWrapperLastError, IsCutTo2047Characters) {
  const std::string longMessage(3000, 'e');
  SpreadsheetWrapper_SetLastError(longMessage.c_str());
  EXPECT_EQ(std::wstring(SpreadsheetWrapper_GetLastError()).size(), 2047u);
  SpreadsheetWrapper_SetLastError(nullptr);
  EXPECT_STREQ(SpreadsheetWrapper_GetLastError(), L"");
}

// Auto-fit over a loaded file: the rule looks at the first five rows of each column.
TEST(GridAutoFitWithEngine, FitsTheFixtureColumnsAndGivesColumnsBeyondTheData100) {
  Grid* grid = Grid_Create(26, 100);
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(Grid_AttachEngine(grid));
  const std::string path = std::string(tablarium::testing::testDataDir()) + "/frontend/cities.csv";
  ASSERT_EQ(ss_load_csv(grid->spreadsheet->handle, path.c_str()), SS_OK)
      << ss_get_last_error(grid->spreadsheet->handle);
  // The file was loaded by calling the engine directly, so the flag that lets the wrapper's
  // readers answer has to be set here.
  grid->spreadsheet->csvDataReady = 1;
  ASSERT_EQ(SpreadsheetWrapper_GetLastColumn(grid->spreadsheet), 3);
  Grid_AutoFitAllColumns(grid);
  // Nine characters give 96.6 and ten give 105. The cap of 400 takes effect from 46 characters on,
  // where the formula gives 407.4.
  EXPECT_FLOAT_EQ(grid->columns[0].width, (9 * 8 + 20) * 1.05f);   // "Amsterdam"
  EXPECT_FLOAT_EQ(grid->columns[1].width, (10 * 8 + 20) * 1.05f);  // "population"
  EXPECT_FLOAT_EQ(grid->columns[2].width, 400.0f);                 // the long note, capped
  // An empty text would be fitted to 80, so 100 shows a separate rule for columns past the third.
  EXPECT_FLOAT_EQ(grid->columns[3].width, 100.0f);                 // beyond the data
  EXPECT_FLOAT_EQ(grid->columns[25].width, 100.0f);
  Grid_Destroy(grid);
}

}  // namespace

// With an engine, cell texts come only from the viewport cache; writes keep it in step.
TEST(GridCellsWithEngine, ReadFromTheCacheAndWriteThroughTheEngine) {
  Grid* grid = Grid_Create(26, 100);
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(Grid_AttachEngine(grid));
  const std::string path = std::string(tablarium::testing::testDataDir()) + "/frontend/cities.csv";
  ASSERT_EQ(ss_load_csv(grid->spreadsheet->handle, path.c_str()), SS_OK);
  grid->spreadsheet->csvDataReady = 1;
  EXPECT_EQ(GetCellValue(grid, 0, 1), L"");  // nothing cached yet: empty, the engine not asked
  // This block takes in row 2 but not row 3; the later, larger load reaches column 2, row 3.
  ASSERT_TRUE(ViewportCache_Load(grid, 0, 3, 0, 2));
  EXPECT_EQ(GetCellValue(grid, 0, 1), L"Amsterdam");
  EXPECT_EQ(GetCellValue(grid, 1, 2), L"709037");
  EXPECT_EQ(GetCellValue(grid, 0, 3), L"");  // outside the cached rows

  SetCellValue(grid, 0, 2, L"Bergen");  // inside: the cached text is replaced
  EXPECT_EQ(GetCellValue(grid, 0, 2), L"Bergen");
  EXPECT_EQ(grid->viewport.valid, 1);
  EXPECT_TRUE(ViewportCache_Behind(grid));  // other cells may follow the edit
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(grid->spreadsheet, 0, 2), L"Bergen");
  SetCellValue(grid, 0, 1, nullptr);  // an empty text clears the cell
  EXPECT_EQ(GetCellValue(grid, 0, 1), L"");
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(grid->spreadsheet, 0, 1), L"");

  SetCellValue(grid, 2, 3, L"y");  // outside: drawn as it is until the next read
  EXPECT_EQ(GetCellValue(grid, 1, 2), L"709037");
  // Loading again brings in the edit made outside the block and ends the behind state the writes
  // caused.
  ASSERT_TRUE(ViewportCache_Load(grid, 0, 4, 0, 3));
  EXPECT_FALSE(ViewportCache_Behind(grid));
  EXPECT_EQ(GetCellValue(grid, 2, 3), L"y");
  EXPECT_EQ(grid->spreadsheet->modified, 1);
  Grid_Destroy(grid);
}
