/*
 * Exercises the CSV handler and the type detector against test sheet targets and scratch files.
 * The delimiter and limits set on one handler must carry through splitting, import, export and
 * cell-list reading, so the steps run in order on that handler. The detector is checked by what it
 * leaves in its target and by its log.
 */
#include "spreadsheet/io/csv_data_handler.h"

#include <gtest/gtest.h>

#include "io_test_util.h"
#include "map_sheet.h"
#include "platform/log.h"
#include "spreadsheet/io/csv_type_detector.h"
#include "spreadsheet/io/csv_writers.h"

namespace tablarium {
namespace {

using testing::MapSheetTarget;

TEST(CsvDataHandler, SettingsReachEveryOperation) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  CSVDataHandler handler;
  EXPECT_EQ(handler.delimiter(), ',');
  EXPECT_TRUE(handler.hasHeader());
  handler.setDelimiter(';');
  // The quotes shield only the semicolon inside them; the text after the closing quote joins the
  // same field, where the comma is now ordinary.
  EXPECT_EQ(handler.splitCsvLine("a;\"b;c\",d"), (std::vector<std::string>{"a", "b;c,d"}));

  MapSheetTarget target;
  handler.setMaxRows(2);
  handler.setMaxColumns(3);
  // Import starts at row 0, column 1. The column limit counts sheet columns 0 to 2, so a and b fit
  // but c does not; the third line exceeds two rows.
  const BulkImportStats stats = handler.importBulk(
      target, dir.write("semi.csv", "a;b;c;d\n1;2;3;4\n5;6;7;8\n"), 0, 1, {}, nullptr, {});
  EXPECT_EQ(stats.rowsStored, 2u);
  EXPECT_EQ(target.text(0, 1), "a");
  EXPECT_EQ(target.text(1, 2), "2");
  EXPECT_EQ(target.text(1, 3), "");  // column 3 is beyond the limit
  EXPECT_EQ(target.text(2, 1), "");

  // Column 0 is empty but still written, hence the leading delimiter.
  handler.writeUsedRange(target.sheet, dir.path("used.csv"), false);
  EXPECT_EQ(testing::readAll(dir.path("used.csv")),
            ";a;b" + std::string(kCsvLineEnd) + ";1;2" + std::string(kCsvLineEnd));

  MapSheetTarget list;
  handler.readCellList(list, dir.write("list.csv",
                                       "ROW,COL,VALUE,FORMULA,TYPE\n0,0,a,,TEXT\n1,5,b,,TEXT\n"
                                       "3,0,c,,TEXT\n"));
  EXPECT_EQ(list.sheet.cells.size(), 1u);  // (1,5) and (3,0) are beyond the limits

  EXPECT_THROW(handler.writeGrid(nullptr, dir.path("x.csv")), std::runtime_error);
  // This second call reads the message, which EXPECT_THROW does not expose.
  try {
    handler.writeGrid(nullptr, dir.path("x.csv"));
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Sheet is null");
  }
}

TEST(CsvDataHandler, TypesAppliedWithTheirLines) {
  CSVTypeDetector detector;
  DetectionResult result;
  result.hasHeader = true;
  // Column 1 is Empty and gets no type, so three are counted but two set.
  result.columnTypes = {CellType::Number, CellType::Empty, CellType::Date};
  MapSheetTarget target;
  platform::ScopedLogCapture capture;
  detector.applyTypesToSheet(target, result);
  EXPECT_EQ(target.headerRow, 0);
  EXPECT_EQ(target.types,
            (std::map<std::uint64_t, CellType>{{0, CellType::Number}, {2, CellType::Date}}));
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                 "[applyTypesToSheet] Starting...",
                                 "[applyTypesToSheet] Has header: true",
                                 "[applyTypesToSheet] Column types count: 3",
                                 "[applyTypesToSheet] Setting header row...",
                                 "[applyTypesToSheet] Header row set.",
                                 "[applyTypesToSheet] Applying column types...",
                                 "[applyTypesToSheet] Column types set: 2",
                                 "[applyTypesToSheet] Completed successfully.",
                             }));
}

}  // namespace
}  // namespace tablarium
