/*
 * Drives CSV import and export through the service against a map-backed target that records what
 * it is told, so the tests can check not only the resulting cells but also how often the target
 * was cleared, which header row and column types it received, and the sequence of auto-indexing
 * switches. An import first has to settle whether the file is a plain grid or a list of cells,
 * because the two take different paths and leave different traces on the target. Failures come
 * back as a Result with a message, which the tests match either whole or by its prefix.
 */
#include "spreadsheet/services/persistence/persistence_service.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/log.h"
#include "tests/spreadsheet/io/io_test_util.h"
#include "tests/spreadsheet/io/map_sheet.h"

namespace tablarium {
namespace {

using testing::MapSheet;
using testing::MapSheetTarget;

// GoogleTest builds a new fixture for every test, so no test sees another's files or service. The
// log capture is declared first, which means it is constructed before the service and destroyed
// after it, covering the service's whole lifetime.
class PersistenceServiceTest : public ::testing::Test {
 protected:
  platform::ScopedLogCapture quiet_;
  testing::ScratchDir dir_;
  PersistenceService service_;
};

// The existence check has to come before the target is touched: a mistyped path must not cost the
// user the sheet that is already loaded.
TEST_F(PersistenceServiceTest, MissingFileLeavesTheSheetAlone) {
  MapSheetTarget target;
  target.sheet.set(0, 0, CellValue("keep"));
  const std::string path = dir_.path("missing.csv");
  const Result<void> r = service_.importCSV(target, path, true, true, nullptr, {});
  ASSERT_FALSE(r.isOk());
  EXPECT_EQ(r.error().code, ErrorCode::InvalidOperation);
  EXPECT_EQ(r.error().message, "File not found: " + path);
  EXPECT_EQ(target.cleared, 0);
  EXPECT_EQ(target.text(0, 0), "keep");
}

TEST_F(PersistenceServiceTest, DetectedTypesAndHeaderAreApplied) {
  MapSheetTarget target;
  // The fixture covers only A1:E5, so this cell can become empty only through the clearing, not by
  // being overwritten.
  target.sheet.set(9, 9, CellValue("old"));
  const Result<void> r = service_.importCSV(target, testing::fixturePath("typed_columns.csv"), true,
                                            true, nullptr, {});
  ASSERT_TRUE(r.isOk()) << r.errorText();
  EXPECT_EQ(target.cleared, 1);
  EXPECT_EQ(target.text(9, 9), "");
  // Header row and column keys are zero-based, so 0 is the file's first record and key 4 in the
  // map below is the fifth column.
  EXPECT_EQ(target.headerRow, 0);
  EXPECT_EQ(target.types, (std::map<std::uint64_t, CellType>{{0, CellType::Number},
                                                             {1, CellType::Date},
                                                             {2, CellType::DateTime},
                                                             {3, CellType::Boolean},
                                                             {4, CellType::Text}}));
  EXPECT_EQ(target.text(0, 0), "id");  // the BOM is gone
  EXPECT_TRUE(target.sheet.getCellValue(CellAddress(2, 1)).isDate());
  EXPECT_EQ(target.text(1, 4), "multi\r\nline, quoted");
  // Auto-indexing off for the import, then back as it was.
  EXPECT_EQ(target.autoIndexingCalls, (std::vector<bool>{false, true}));
}

// The detected types are those of the data rows: header cells stay texts, also those that read
// as their column's type, wherever the header record starts.
TEST_F(PersistenceServiceTest, AHeaderKeepsItsTextsInTypedColumns) {
  // Data rows shared by several cases; their columns read as text, boolean, number and date, which
  // the header cells above them must not be converted to.
  const std::string rows =
      "ann,true,1.5,2024-01-05\nbob,false,2.25,2024-01-06\ncy,true,3.5,2024-01-07\n"
      "di,false,4.75,2024-01-08\n";
  struct Case {
    std::string bytes;
    // Zero-based sheet row where the header is expected. Two leading blank lines keep their rows,
    // so that case has its header at row 2 and its first data at row 3.
    std::int32_t headerRow;
    std::vector<std::string> header;
  };
  const std::vector<std::string> plain = {"name", "is_member", "score", "when"};
  // The last case is the sharpest: "yes" and "2024" sit above a boolean and a number column and
  // could pass for such values themselves, yet both must stay text.
  const Case cases[] = {
      {"name,is_member,score,when\n" + rows, 0, plain},
      {"\xEF\xBB\xBFname,is_member,score,when\n" + rows, 0, plain},
      {"\n\nname,is_member,score,when\n" + rows, 2, plain},
      {"name,\"is member\",score,when\r\nann,true,1.5,2024-01-05\r\nbob,false,2.25,2024-01-06\r\n"
       "cy,true,3.5,2024-01-07\r\n",
       0,
       {"name", "is member", "score", "when"}},
      {"id,yes,2024,when\n1,true,1.5,2024-01-05\n2,false,2.25,2024-01-06\n3,true,3.5,2024-01-07\n",
       0,
       {"id", "yes", "2024", "when"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    MapSheetTarget target;
    ASSERT_TRUE(
        service_.importCSV(target, dir_.write("header.csv", c.bytes), true, true, nullptr, {}));
    ASSERT_EQ(target.headerRow, c.headerRow);
    ASSERT_EQ(target.types[1], CellType::Boolean);
    ASSERT_EQ(target.types[2], CellType::Number);
    for (std::int32_t col = 0; col < 4; ++col) {
      const CellValue v = target.sheet.getCellValue(CellAddress(c.headerRow, col));
      EXPECT_TRUE(v.isText()) << col;
      EXPECT_EQ(v.toString(), c.header[static_cast<std::size_t>(col)]);
    }
    // The row right below the header must be converted, which shows that the exemption covers the
    // header row alone.
    EXPECT_TRUE(target.sheet.getCellValue(CellAddress(c.headerRow + 1, 1)).isBoolean());
  }
}

TEST_F(PersistenceServiceTest, WithoutDetectionNothingIsTyped) {
  MapSheetTarget target;
  // Starting with indexing off tells restoring apart from simply switching on: the calls must be
  // false, false here, against false, true for a target that had it on.
  target.autoIndexing = false;
  ASSERT_TRUE(service_.importCSV(target, testing::fixturePath("typed_columns.csv"), false, false,
                                 nullptr, {}));
  EXPECT_TRUE(target.types.empty());
  // -1 means that no header row was set.
  EXPECT_EQ(target.headerRow, -1);
  EXPECT_EQ(target.autoIndexingCalls, (std::vector<bool>{false, false}));
  // Inference alone still reads the ISO dates.
  EXPECT_TRUE(target.sheet.getCellValue(CellAddress(2, 1)).isDate());
}

// Three columns of small integers, or a header of just row, col and value, do not make a cell
// list. Read as one, "1,1,x" would put x at B2 instead of filling three cells of the second row.
TEST_F(PersistenceServiceTest, LookalikesOfCellListsAreGrids) {
  struct Case {
    const char* bytes;
    std::vector<std::vector<std::string>> grid;
  };
  // Blank lines keep their rows.
  const Case cases[] = {
      {"0,0,5\n1,2,7\n3,4,9\n", {{"0", "0", "5"}, {"1", "2", "7"}, {"3", "4", "9"}}},
      {"row,col,value\n1,1,x\n", {{"row", "col", "value"}, {"1", "1", "x"}}},
      {"\n\nRowId,Colour,Value\n1,red,3\n",
       {{"", "", ""}, {"", "", ""}, {"RowId", "Colour", "Value"}, {"1", "red", "3"}}},
  };
  for (const Case& c : cases) {
    MapSheetTarget target;
    ASSERT_TRUE(
        service_.importCSV(target, dir_.write("grid.csv", c.bytes), true, true, nullptr, {}));
    for (std::size_t r = 0; r < c.grid.size(); ++r) {
      for (std::size_t col = 0; col < c.grid[r].size(); ++col) {
        EXPECT_EQ(target.text(static_cast<std::int32_t>(r), static_cast<std::int32_t>(col)),
                  c.grid[r][col])
            << c.bytes;
      }
    }
  }
}

// With this five-column header, each record names its own zero-based row and column. The record
// 3,3 lands in D4 with both its stored value 7 and its formula; B3 is the cell at 2,1 holding 6,
// so 6+1 agrees with the 7.
TEST_F(PersistenceServiceTest, CellListFilesAreReadAsCellLists) {
  MapSheetTarget target;
  const std::string path = dir_.write("list.csv",
                                      "ROW,COL,VALUE,FORMULA,TYPE\n"
                                      "0,0,Hello,,TEXT\n"
                                      "2,1,6.00,,NUMBER\n"
                                      "3,3,7,=B3+1,NUMBER\n");
  ASSERT_TRUE(service_.importCSV(target, path, true, true, nullptr, {}));
  EXPECT_EQ(target.text(0, 0), "Hello");
  EXPECT_EQ(target.sheet.getCellValue(CellAddress(2, 1)).asNumber(), 6.0);
  EXPECT_EQ(target.sheet.getCell(CellAddress(3, 3)).getFormula(), "=B3+1");
  EXPECT_TRUE(target.types.empty());
  // This path neither assigns column types nor switches auto-indexing, even though both flags are
  // true, unlike the grid import.
  EXPECT_TRUE(target.autoIndexingCalls.empty());
}

TEST_F(PersistenceServiceTest, ExportWritesTheGridBack) {
  MapSheetTarget target;
  const std::string source = testing::fixturePath("numbers_roundtrip.csv");
  ASSERT_TRUE(service_.importCSV(target, source, true, true, nullptr, {}));
  const std::string out = dir_.path("out.csv");
  ASSERT_TRUE(service_.exportSheetCSV(&target.sheet, out));
#ifndef _WIN32
  // Compared byte for byte, so number spellings, quoting and line ends must all survive import and
  // export. Windows is left out because its line ends differ on disk.
  EXPECT_EQ(testing::readAll(out), testing::readAll(source));
#endif
  // A null sheet is reported as an error result rather than dereferenced.
  const Result<void> none = service_.exportSheetCSV(nullptr, out);
  EXPECT_EQ(none.error().message, "Sheet is null");
  const Result<void> bad = service_.exportSheetCSV(&target.sheet, dir_.path("no/such/dir/out.csv"));
  ASSERT_FALSE(bad.isOk());
  // rfind with position 0 is a starts-with test; the rest of the message is left open because it
  // depends on the cause.
  EXPECT_EQ(bad.error().message.rfind("Failed to export sheet: ", 0), 0u);
}

// A cancelled import returns ok, so callers cannot tell from the result alone that nothing was
// loaded. Auto-indexing must still be restored on this early way out.
TEST_F(PersistenceServiceTest, CancelledImportIsNoFailure) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += std::to_string(i) + ",x\n";
  // Raised before the call, so the outcome does not depend on timing between threads.
  std::atomic<std::uint8_t> cancel{1};
  MapSheetTarget target;
  const Result<void> r =
      service_.importCSV(target, dir_.write("big.csv", text), true, false, &cancel, {});
  EXPECT_TRUE(r.isOk());
  EXPECT_TRUE(target.sheet.cells.empty());
  EXPECT_EQ(target.autoIndexingCalls, (std::vector<bool>{false, true}));
}

TEST_F(PersistenceServiceTest, UnreadableFileIsAFailure) {
  MapSheetTarget target;
  // A folder exists but cannot be read as a file.
  const Result<void> r = service_.importCSV(target, dir_.path(""), false, false, nullptr, {});
  ASSERT_FALSE(r.isOk());
  EXPECT_EQ(r.error().message.rfind("Failed to import CSV: ", 0), 0u) << r.error().message;
}

TEST_F(PersistenceServiceTest, WorkFolderName) {
  const std::string name = platform::pathFromUtf8(service_.workFolder()).filename().string();
  EXPECT_EQ(name.rfind("spreadsheet_", 0), 0u);
  // The 12 characters of the prefix plus 36 more give a name of 48.
  EXPECT_EQ(name.size(), std::string("spreadsheet_").size() + 36);
  // Each service has a folder of its own, so two that are alive at once do not share working
  // files.
  EXPECT_NE(PersistenceService().workFolder(), service_.workFolder());
}

}  // namespace
}  // namespace tablarium
