// Importing into a real Sheet: what the cells show, and the store path of a fresh sheet against
// the cell-by-cell writes it stands for.
#include <gtest/gtest.h>

#include <string>

#include "platform/log.h"
#include "spreadsheet/io/cell_list_reader.h"
#include "spreadsheet/io/csv_bulk_import.h"
#include "spreadsheet/io/csv_data_handler.h"
#include "spreadsheet/io/csv_record_reader.h"
#include "spreadsheet/io/csv_text.h"
#include "spreadsheet/io/csv_type_detector.h"
#include "spreadsheet/io/csv_writers.h"
#include "spreadsheet/io/sheet_import_adapter.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"
#include "tests/spreadsheet/io/io_test_util.h"

namespace tablarium {
namespace csv_sheet_import_test {

std::vector<CellType> detectedTypes(const std::string& path) {
  return CSVTypeDetector().detect(path, ',', 100).columnTypes;
}

void import(Sheet& sheet, const std::string& path) {
  CSVDataHandler().importBulk(sheet, path, 0, 0, detectedTypes(path), nullptr, {});
}

using testing::recordsOf;

// Numbers and date-times show as the value does, whatever the file wrote; the file's text is
// kept beside them for the save.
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
      {"D2", "1234567", ""},
      {"F2", "12345678901234567168", "12345678901234567890"},
      {"F3", "-0", ""},
      {"G2", "1000", "1e3"},
      {"K2", "2016-01-31T12:17:25", "2016-01-31 12:17:25"},
      {"K4", "2016-02-02T08:30:00", ""},
      {"L2", "9007199254740992", "9007199254740993"},
      {"L3", "1e+06", "1000000"},
  };
  for (const Case& c : cases) {
    const CellValue v = sheet.getCellValue(CellAddress::parse(c.cell));
    EXPECT_EQ(v.toString(), c.display) << c.cell;
    EXPECT_TRUE(v.rawText().empty()) << c.cell;
    EXPECT_EQ(sheet.getCellSourceText(CellAddress::parse(c.cell)).value_or(""), c.raw) << c.cell;
    EXPECT_EQ(v.decimalPlaces(), -1) << c.cell;
  }
}

// A fresh sheet takes the store path (also when the file comes in many small pieces, which the
// store takes in the background); a sheet with a formatting rule, and one that held a cell when
// the import began, write cell by cell. All end with the same cells.
TEST(CsvSheetImport, StorePathEqualsCellByCellWrites) {
  platform::ScopedLogCapture quiet;
  for (const char* name : {"numbers_roundtrip.csv", "generated_orders.csv", "quoting.csv"}) {
    const std::string path = testing::fixturePath(name);
    Sheet fresh("Fresh");
    Sheet ruled("Ruled");
    ConditionalCondition condition;
    condition.op = ConditionalCondition::Operator::IsNotEmpty;
    ruled.getConditionalFormatting().addRule(CellRange::parse("ZZ1:ZZ2"), condition,
                                             ConditionalStyle{}, "", 1);
    Sheet held("Held");
    const CellAddress far(0, 500);
    held.setCellValue(far, CellValue("x"));
    for (Sheet* sheet : {&fresh, &ruled, &held}) import(*sheet, path);
    held.clearCell(far);
    Sheet pieces("Pieces");
    {
      SheetImportAdapter target(pieces);
      SheetImportSink sink(target);
      BulkImportOptions options;
      options.columnTypes = detectedTypes(path);
      options.pieceBytes = 97;
      CsvBulkImporter::run(path, sink, options);
    }
    SCOPED_TRACE(name);
    const CellRange used = fresh.getUsedRange();
    ASSERT_GT(fresh.getStoredCellCount(), 10u);
    EXPECT_EQ(ruled.getStoredCellCount(), fresh.getStoredCellCount());
    EXPECT_EQ(ruled.getUsedRange(), used);
    EXPECT_EQ(held.getUsedRange(), used);
    EXPECT_EQ(pieces.getUsedRange(), used);
    EXPECT_EQ(pieces.getStoredCellCount(), fresh.getStoredCellCount());
    for (std::int32_t r = 0; r <= used.end.row.asInt(); ++r) {
      for (std::int32_t c = 0; c <= used.end.col.asInt(); ++c) {
        const CellAddress a(r, c);
        const CellValue v = fresh.getCellValue(a);
        EXPECT_EQ(ruled.getCellValue(a), v) << a.toString();
        EXPECT_EQ(held.getCellValue(a), v) << a.toString();
        EXPECT_EQ(pieces.getCellValue(a), v) << a.toString();
        EXPECT_EQ(pieces.getCellSourceText(a), fresh.getCellSourceText(a)) << a.toString();
        EXPECT_EQ(v.isJson(), held.getCellValue(a).isJson()) << a.toString();
        EXPECT_EQ(ruled.getCellSourceText(a), fresh.getCellSourceText(a)) << a.toString();
        EXPECT_EQ(held.getCellSourceText(a), fresh.getCellSourceText(a)) << a.toString();
      }
    }
  }
}

// An imported "6.00" is the number 6 to the whole engine: equal to 6, matched by a rule "equals
// 6". Only the save writes "6.00" back.
TEST(CsvSheetImport, ImportedNumberIsThePlainNumber) {
  platform::ScopedLogCapture quiet;
  Sheet sheet("Sheet1");
  import(sheet, testing::fixturePath("numbers_roundtrip.csv"));
  const CellAddress b2 = CellAddress::parse("B2");
  const CellValue v = sheet.getCellValue(b2);
  EXPECT_EQ(v, CellValue(6.0));
  EXPECT_FALSE(v.hasExtras());
  EXPECT_EQ(sheet.getCell(b2).data.value, CellValue(6.0));
  EXPECT_EQ(sheet.getCellValue(CellAddress::parse("K2")),
            CellValue(DateTime{{2016, 1, 31}, {12, 17, 25}}));
  ConditionalCondition equalsSix;
  equalsSix.op = ConditionalCondition::Operator::Equal;
  equalsSix.values = {CellValue(6.0)};
  ConditionalStyle bold;
  bold.fontBold = true;
  bold.hasFontBold = true;
  sheet.getConditionalFormatting().addRule(CellRange::parse("B2:B3"), equalsSix, bold, "", 1);
  EXPECT_TRUE(sheet.getConditionalFormatting().getCellFormat(b2).hasFontBold);
  EXPECT_FALSE(
      sheet.getConditionalFormatting().getCellFormat(CellAddress::parse("B3")).hasFontBold);
}

// Import, save: every field as the file had it, through the grid writer and through a cell list
// read back into a sheet (equal values, the same file texts).
TEST(CsvSheetImport, SavedFileKeepsTheFileTexts) {
  platform::ScopedLogCapture quiet;
  for (const char* name : {"numbers_roundtrip.csv", "generated_orders.csv"}) {
    SCOPED_TRACE(name);
    const std::string source = testing::fixturePath(name);
    Sheet sheet("Sheet1");
    import(sheet, source);
    testing::ScratchDir dir;
    const std::string written = dir.path("written.csv");
    writeGridCsv(sheet, written);
    EXPECT_EQ(recordsOf(written), recordsOf(source));
#ifndef _WIN32
    EXPECT_EQ(testing::readAll(written), testing::readAll(source));
#endif
    const std::string list = dir.path("list.csv");
    writeCellListCsv(sheet, list, true);
    Sheet back("Back");
    readCellListFile(list, {}, [&](const CellAddress& a, CellValue&& value, std::string_view) {
      back.setCellValue(a, value);
    });
    const CellRange used = sheet.getUsedRange();
    ASSERT_EQ(back.getUsedRange(), used);
    std::size_t withText = 0;
    for (std::int32_t r = 0; r <= used.end.row.asInt(); ++r) {
      for (std::int32_t c = 0; c <= used.end.col.asInt(); ++c) {
        const CellAddress a(r, c);
        EXPECT_EQ(back.getCellValue(a), sheet.getCellValue(a)) << a.toString();
        EXPECT_EQ(back.getCellSourceText(a), sheet.getCellSourceText(a)) << a.toString();
        if (sheet.getCellSourceText(a)) ++withText;
      }
    }
    EXPECT_GT(withText, 0u);
  }
}

// The file text stays with its cell when rows move, and goes with the first write of a value:
// the save then writes the new value's own text.
TEST(CsvSheetImport, WriteDropsTheFileTextAndRowInsertionKeepsIt) {
  platform::ScopedLogCapture quiet;
  const std::string source = testing::fixturePath("numbers_roundtrip.csv");
  Sheet sheet("Sheet1");
  import(sheet, source);
  sheet.insertRows(1, 2);
  EXPECT_EQ(sheet.getCellSourceText(CellAddress::parse("B4")), "6.00");
  EXPECT_EQ(sheet.getCellSourceText(CellAddress::parse("C4")), "007");
  EXPECT_EQ(sheet.getCellSourceText(CellAddress::parse("K4")), "2016-01-31 12:17:25");
  EXPECT_EQ(sheet.getCellSourceText(CellAddress::parse("B2")), std::nullopt);
  // The same number written by the user, and a new one.
  ASSERT_TRUE(sheet.setCellValue(CellAddress::parse("B4"), CellValue(6.0)).isOk());
  ASSERT_TRUE(sheet.setCellValue(CellAddress::parse("C4"), CellValue(8.0)).isOk());
  EXPECT_EQ(sheet.getCellSourceText(CellAddress::parse("B4")), std::nullopt);
  EXPECT_EQ(sheet.getCellSourceText(CellAddress::parse("C4")), std::nullopt);
  testing::ScratchDir dir;
  const std::string written = dir.path("written.csv");
  writeGridCsv(sheet, written);
  auto expected = recordsOf(source);
  expected[1][1] = "6";
  expected[1][2] = "8";
  // Inserted rows are their empty fields.
  expected.insert(expected.begin() + 1, 2, std::vector<std::string>(expected[0].size()));
  EXPECT_EQ(recordsOf(written), expected);
}

// Moving cells is not editing them: row moves and swaps, a physical column move, an insertion
// that rewrites a formula beside them and a copy of the sheet all keep the file's texts.
TEST(CsvSheetImport, MovesAndCopiesKeepTheFileTexts) {
  platform::ScopedLogCapture quiet;
  Sheet sheet("Sheet1");
  import(sheet, testing::fixturePath("numbers_roundtrip.csv"));
  const auto text = [](const Sheet& s, const char* a) {
    return s.getCellSourceText(CellAddress::parse(a));
  };
  ASSERT_EQ(text(sheet, "B2"), "6.00");
  sheet.setCellFormula(CellAddress::parse("A9"), "=B2");
  ASSERT_TRUE(sheet.moveRow(1, 4));
  EXPECT_EQ(text(sheet, "B5"), "6.00");
  EXPECT_EQ(text(sheet, "C5"), "007");
  ASSERT_TRUE(sheet.swapRows(4, 6));
  EXPECT_EQ(text(sheet, "B7"), "6.00");
  EXPECT_EQ(text(sheet, "K7"), "2016-01-31 12:17:25");
  ASSERT_TRUE(sheet.reorderColumnsPhysically(1, 3));
  EXPECT_EQ(text(sheet, "D7"), "6.00");
  sheet.insertRows(0, 1);
  EXPECT_EQ(text(sheet, "D8"), "6.00");
  const auto copy = sheet.clone("Copy");
  EXPECT_EQ(text(*copy, "D8"), "6.00");
  EXPECT_EQ(text(*copy, "K8"), "2016-01-31 12:17:25");
  EXPECT_EQ(copy->getCellValue(CellAddress::parse("D8")),
            sheet.getCellValue(CellAddress::parse("D8")));
}

}  // namespace csv_sheet_import_test
}  // namespace tablarium
