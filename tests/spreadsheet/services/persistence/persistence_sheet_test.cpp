// The CSV entry points on a real Sheet, as the loads and saves call them.
#include <gtest/gtest.h>

#include <string>

#include "platform/log.h"
#include "spreadsheet/io/csv_data_handler.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/io/io_test_util.h"

namespace tablarium {
namespace {

// Repeats the load and save checks with the real storage behind the service, so header, column
// types and indexing are read back from the sheet's own state instead of from recorded calls.
class PersistenceSheetTest : public ::testing::Test {
 protected:
  std::string text(const Sheet& sheet, std::int32_t row, std::int32_t col) const {
    return sheet.getCellValue(CellAddress(row, col)).toString();
  }

  platform::ScopedLogCapture quiet_;
  testing::ScratchDir dir_;
  PersistenceService service_;
};

TEST_F(PersistenceSheetTest, LoadAppliesHeaderTypesAndRestoresIndexing) {
  Sheet sheet("Sheet1");
  ASSERT_TRUE(sheet.isAutoIndexing());
  const Result<void> r =
      service_.importCSV(sheet, testing::fixturePath("typed_columns.csv"), true, true, nullptr, {});
  ASSERT_TRUE(r.isOk()) << r.errorText();
  EXPECT_TRUE(sheet.hasHeaderRow());
  EXPECT_EQ(sheet.getHeaderRowIndex(), 0u);
  EXPECT_TRUE(sheet.isAutoIndexing());
  const std::pair<std::uint64_t, CellType> types[] = {{0, CellType::Number},
                                                      {1, CellType::Date},
                                                      {2, CellType::DateTime},
                                                      {3, CellType::Boolean},
                                                      {4, CellType::Text}};
  for (const auto& [column, type] : types) {
    // Asserted, not merely expected, because the next line dereferences the spec.
    ASSERT_TRUE(sheet.getColumnTypeManager().hasSpec(column)) << column;
    EXPECT_EQ(sheet.getColumnTypeManager().getSpec(column)->getType(), type) << column;
  }
  EXPECT_EQ(text(sheet, 0, 0), "id");
  EXPECT_EQ(sheet.getCellValue(CellAddress(1, 1)).asDate(), (Date{2024, 1, 5}));
  EXPECT_EQ(text(sheet, 1, 4), "multi\r\nline, quoted");
  EXPECT_FALSE(sheet.hasValue(CellAddress(4, 4)));  // the empty last field stores nothing
  // The range still reaches E5 although that cell itself holds no value.
  EXPECT_EQ(sheet.getUsedRange(), CellRange::parse("A1:E5"));
}

// 05-01-2024 can mean 5 January or 1 May, and every value in the column is equally ambiguous. The
// import does not pick a reading but keeps the text exactly as written.
TEST_F(PersistenceSheetTest, DayFirstDatesStayText) {
  Sheet sheet("Sheet1");
  const std::string path = dir_.write(
      "dayfirst.csv", "when,n\n05-01-2024,1\n06-01-2024,2\n07-01-2024,3\n08-01-2024,4\n");
  ASSERT_TRUE(service_.importCSV(sheet, path, true, true, nullptr, {}));
  const CellValue v = sheet.getCellValue(CellAddress(1, 0));
  EXPECT_TRUE(v.isText());
  EXPECT_EQ(v.toString(), "05-01-2024");
}

TEST_F(PersistenceSheetTest, SavedFileIsTheLoadedFile) {
  Sheet sheet("Sheet1");
  const std::string source = testing::fixturePath("numbers_roundtrip.csv");
  ASSERT_TRUE(service_.importCSV(sheet, source, true, true, nullptr, {}));
  const std::string saved = dir_.path("saved.csv");
  ASSERT_TRUE(service_.exportSheetCSV(&sheet, saved));
  const std::string expected = testing::readAll(source);
#ifdef _WIN32
  // Builds the expected Windows bytes from the fixture: every line feed gets a carriage return,
  // then the one inside the quoted field is taken out again, since only record ends are written as
  // CR LF.
  std::string withCrLf;
  for (const char c : expected) {
    if (c == '\n') withCrLf += '\r';
    withCrLf += c;
  }
  // The quoted line break inside a field stays a bare line feed.
  const std::size_t inField = withCrLf.find("two\r\nlines");
  // Without this stop, a missing match would make the position below wrap around and erase the
  // wrong character.
  ASSERT_NE(inField, std::string::npos);
  // "two" is three characters long, so the offset 3 lands on the carriage return.
  withCrLf.erase(inField + 3, 1);
  EXPECT_EQ(testing::readAll(saved), withCrLf);
#else
  EXPECT_EQ(testing::readAll(saved), expected);
#endif
}

// An empty field is a write, not a gap: the middle field of "a,,c" removes "old" from B1. F6 lies
// outside the imported row and, with both flags false, is kept.
TEST_F(PersistenceSheetTest, ImportOverExistingCellsWritesEmptyFields) {
  Sheet sheet("Sheet1");
  sheet.setCellValue(CellAddress(0, 1), CellValue("old"));
  sheet.setCellValue(CellAddress(5, 5), CellValue("kept"));
  ASSERT_TRUE(
      service_.importCSV(sheet, dir_.write("grid.csv", "a,,c\n"), false, false, nullptr, {}));
  EXPECT_EQ(text(sheet, 0, 0), "a");
  EXPECT_FALSE(sheet.hasValue(CellAddress(0, 1)));
  EXPECT_EQ(text(sheet, 5, 5), "kept");
}

// The cells cover what a list could easily lose: a text with the separator in it, a boolean with
// its own display text, an error, and a formula beside its result.
TEST_F(PersistenceSheetTest, CellListRoundTripRestoresFormulas) {
  Sheet sheet("Sheet1");
  sheet.setCellValue(CellAddress(0, 0), CellValue(2.0));
  sheet.setCellValue(CellAddress(0, 1), CellValue("a,b"));
  sheet.setCellValue(CellAddress(1, 0), CellValue(true, "Yes"));
  sheet.setCellValue(CellAddress(1, 1), CellValue::makeError(ErrorType::DIV0));
  sheet.setCellFormula(CellAddress(2, 0), "=A1*3");
  CSVDataHandler handler;
  const std::string path = dir_.path("list.csv");
  handler.writeCellList(sheet, path);
  // The written list must be recognised by the same check that separates lists from grids;
  // otherwise the import below would spread its records out as ordinary rows.
  EXPECT_TRUE(service_.isCellListFile(path));

  Sheet back("Sheet2");
  ASSERT_TRUE(service_.importCSV(back, path, true, true, nullptr, {}));
  for (const char* a : {"A1", "B1", "A2", "B2", "A3"}) {
    EXPECT_EQ(back.getCellValue(CellAddress::parse(a)), sheet.getCellValue(CellAddress::parse(a)))
        << a;
  }
  // The formula comes back as well as its value: A1 holds 2, so =A1*3 gives the 6 checked next.
  EXPECT_EQ(back.getCellFormula(CellAddress::parse("A3")), "=A1*3");
  EXPECT_EQ(back.getCellValue(CellAddress::parse("A3")).asNumber(), 6.0);
}

}  // namespace
}  // namespace tablarium
