// Importing into a real Sheet: what the cells show, and the store path of a fresh sheet against
// the cell-by-cell writes it stands for.
#include <gtest/gtest.h>

#include <string>

#include "platform/log.h"
#include "spreadsheet/io/csv_data_handler.h"
#include "spreadsheet/io/csv_type_detector.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/io/io_test_util.h"

namespace tablarium {
namespace {

std::vector<CellType> detectedTypes(const std::string& path) {
  return CSVTypeDetector().detect(path, ',', 100).columnTypes;
}

void import(Sheet& sheet, const std::string& path) {
  CSVDataHandler().importBulk(sheet, path, 0, 0, detectedTypes(path), nullptr, {});
}

// Numbers and date-times show as the value does, whatever the file wrote; the file's text goes
// with them for the save.
TEST(CsvSheetImport, CellsShowTheirValues) {
  platform::ScopedLogCapture quiet;
  const std::string path = testing::fixturePath("numbers_roundtrip.csv");
  const std::vector<CellType> types = detectedTypes(path);
  ASSERT_EQ(types.size(), 12u);
  EXPECT_EQ(types[1], CellType::Number);
  EXPECT_EQ(types[10], CellType::DateTime);
  Sheet sheet("Sheet1");
  import(sheet, path);
  struct Case {
    const char* cell;
    const char* display;
    const char* raw;
  };
  const Case cases[] = {
      {"B2", "6", "6.00"},
      {"B4", "1.5", "1.50"},
      {"C2", "7", "007"},
      {"D2", "1.23457e+06", ""},
      {"F2", "1.23457e+19", "12345678901234567890"},
      {"F3", "-0", ""},
      {"G2", "1000", "1e3"},
      {"K2", "2016-01-31T12:17:25", "2016-01-31 12:17:25"},
      {"K4", "2016-02-02T08:30:00", ""},
      {"L2", "9.0072e+15", "9007199254740993"},
      {"L3", "1e+06", "1000000"},
  };
  for (const Case& c : cases) {
    const CellValue v = sheet.getCellValue(CellAddress::parse(c.cell));
    EXPECT_EQ(v.toString(), c.display) << c.cell;
    EXPECT_EQ(v.rawText(), c.raw) << c.cell;
    EXPECT_EQ(v.decimalPlaces(), -1) << c.cell;
  }
}

// A fresh sheet takes the store path; a sheet with a formatting rule, and one that held a cell
// when the import began, write cell by cell. All three end with the same cells.
TEST(CsvSheetImport, StorePathEqualsCellByCellWrites) {
  platform::ScopedLogCapture quiet;
  for (const char* name : {"numbers_roundtrip.csv", "generated_orders.csv", "quoting.csv"}) {
    const std::string path = testing::fixturePath(name);
    Sheet fresh("Fresh");
    Sheet ruled("Ruled");
    ConditionalCondition condition;
    condition.op = ConditionalCondition::Operator::IsNotEmpty;
    ruled.getConditionalFormatting().addRule(CellRange::parse("ZZ1:ZZ2"), condition, ConditionalStyle{}, "", 1);
    Sheet held("Held");
    const CellAddress far(0, 500);
    held.setCellValue(far, CellValue("x"));
    for (Sheet* sheet : {&fresh, &ruled, &held}) import(*sheet, path);
    held.clearCell(far);
    SCOPED_TRACE(name);
    const CellRange used = fresh.getUsedRange();
    ASSERT_GT(fresh.getStoredCellCount(), 10u);
    EXPECT_EQ(ruled.getStoredCellCount(), fresh.getStoredCellCount());
    EXPECT_EQ(ruled.getUsedRange(), used);
    EXPECT_EQ(held.getUsedRange(), used);
    for (std::int32_t r = 0; r <= used.end.row.asInt(); ++r) {
      for (std::int32_t c = 0; c <= used.end.col.asInt(); ++c) {
        const CellAddress a(r, c);
        const CellValue v = fresh.getCellValue(a);
        EXPECT_EQ(ruled.getCellValue(a), v) << a.toString();
        EXPECT_EQ(held.getCellValue(a), v) << a.toString();
        EXPECT_EQ(v.isJson(), held.getCellValue(a).isJson()) << a.toString();
      }
    }
  }
}

}  // namespace
}  // namespace tablarium
