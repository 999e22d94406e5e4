// Delimited text and HTML exports of the active sheet, the CSV import into it, and the fixed
// refusals.
#include <gtest/gtest.h>

#include <string>

#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/api/services/import_export_service.h"
#include "spreadsheet/api/services/sheet_service.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/io/io_test_util.h"

namespace tablarium {
namespace import_export_service_test {

// Runs the import and export service against the active sheet of a live sheet service. Cells are
// written straight onto that sheet, then read back as delimited text, an HTML table or a file, and
// the results are mostly compared as whole strings, so quoting, line ends and blank fields all
// count. The fixture keeps one sheet pointer that its helpers and the tests share, and it
// initializes the services before any of them is used.
CellAddress A(const char* a1) {
  return CellAddress::parse(a1);
}

class ImportExportServiceTest : public ::testing::Test {
 protected:
  // The pointer is fetched last, from an initialized sheet service. It is taken only once, so a
  // test that switched the active sheet would go on writing to the former one while the service
  // exported another.
  void SetUp() override {
    sheets.initialize();
    history.initialize();
    data.initialize();
    service.initialize();
    sheet = sheets.getActiveSheet();
  }
  // A failed ASSERT returns from this helper only; the calling test carries on with the cell
  // unset.
  void put(const char* a1, CellValue value) {
    ASSERT_TRUE(sheet->setCellValue(A(a1), value).isOk());
  }
  // ASSERT needs a void function, so a failed export is recorded with EXPECT and an empty string
  // comes back for the caller's own comparison.
  std::string csv(ExportOptions options) {
    const Result<std::string> r = service.exportToString("csv", std::move(options));
    EXPECT_TRUE(r.isOk()) << r.errorText();
    return r.isOk() ? r.value() : std::string();
  }

  // Members are built in this order and destroyed in reverse: the history must precede the data
  // service that takes it, and both the sheet and data services must precede the service that is
  // given their addresses.
  SheetService sheets;
  HistoryService history;
  DataService data{history};
  ImportExportService service{&sheets, &data};
  Sheet* sheet = nullptr;
};

TEST_F(ImportExportServiceTest, DelimitedTextQuotesWhatNeedsIt) {
  put("A1", CellValue(std::string("a;b")));
  put("B1", CellValue(std::string("a,b")));
  put("A2", CellValue(std::string("say \"hi\"")));
  put("B2", CellValue(std::string("two\nlines")));
  ExportOptions options;
  // The header line is made from the column letters, not from the contents of row 1, which still
  // follow as data.
  options.includeHeader = true;
  options.delimiter = ";";
  options.range = CellRange::parse("A1:B2");
  // With ";" as delimiter only a;b needs quotes for its separator, while a,b stays bare. An inner
  // quote is doubled, a line break forces quotes, and no line end follows the last row.
  EXPECT_EQ(csv(options),
            "Column A;Column B\n"
            "\"a;b\";a,b\n"
            "\"say \"\"hi\"\"\";\"two\nlines\"");
  // A1:A1 stands for the used range; a multi-character delimiter is looked for whole.
  put("C3", CellValue(std::int64_t{3}));
  // Fresh options also drop the header. C3 stretches the used range to A1:C3, so each row now has
  // three fields: row 1 ends in an empty one and row 3 is two empty fields before the 3.
  options = ExportOptions{};
  options.delimiter = "::";
  options.range = CellRange::parse("A1");
  EXPECT_EQ(csv(options),
            "a;b::a,b::\n"
            "\"say \"\"hi\"\"\"::\"two\nlines\"::\n"
            "::::3");
}

// A formula cell exports what it shows (its evaluation), or its text when asked.
TEST_F(ImportExportServiceTest, FormulasExportTheirValueOrTheirText) {
  put("A1", CellValue(std::int64_t{2}));
  sheet->setCellFormula(A("B1"), "=SUM(A1,A1)");
  ExportOptions options;
  options.range = CellRange::parse("A1:B1");
  // SUM(A1,A1) counts A1 twice, so 2 + 2 shows as 4.
  EXPECT_EQ(csv(options), "2,4");
  options.exportFormulas = true;
  // The formula text holds the delimiter, a comma, so it is quoted like any other text.
  EXPECT_EQ(csv(options), "2,\"=SUM(A1,A1)\"");
  // The HTML export takes no options and shows the value; row 1 is the header row, hence th rather
  // than td.
  EXPECT_NE(service.exportHTML(options.range).value().find("<th>4</th>"), std::string::npos);
}

TEST_F(ImportExportServiceTest, HtmlTableHeaderRowStylesAndEscapes) {
  put("A1", CellValue(std::string("a<b")));
  put("A2", CellValue(std::string("x & \"y\"")));
  // This is a copy: nothing reaches the sheet until setCell stores the value and both colours
  // together.
  Cell red = sheet->getCellAt(A("B2"));
  red.data.value = CellValue(std::int64_t{1});
  red.style.backgroundColor = Color(255, 0, 0, 255);
  red.style.textColor = Color(0, 0, 255, 255);
  ASSERT_TRUE(sheet->setCell(A("B2"), red).isOk());
  // A default range stands for the used area, here A1:B2, so B1, which was never written, still
  // gets an empty header cell.
  const Result<std::string> html = service.exportHTML(CellRange());
  ASSERT_TRUE(html.isOk()) << html.errorText();
  EXPECT_EQ(html.value(),
            "<table border=\"1\" cellpadding=\"4\" cellspacing=\"0\">\n"
            "  <tr>\n"
            "    <th>a&lt;b</th>\n"
            "    <th></th>\n"
            "  </tr>\n"
            "  <tr>\n"
            "    <td>x &amp; &quot;y&quot;</td>\n"
            "    <td style=\"background-color: rgba(255, 0, 0, 255); color: rgba(0, 0, 255, "
            "255); \">1</td>\n"
            "  </tr>\n"
            "</table>");
}

TEST_F(ImportExportServiceTest, FormatsRefusalsAndReadiness) {
  // The format name is matched without regard to case, and a sheet with no cells exports
  // successfully.
  EXPECT_TRUE(service.exportToString("CSV", ExportOptions{}).isOk());
  EXPECT_EQ(service.exportToString("xlsx", ExportOptions{}).error().message,
            "Unsupported export format: xlsx");
  EXPECT_EQ(service.importExcel("x").error().message, "Excel import not implemented yet");
  EXPECT_EQ(service.exportExcel("x").error().message, "Excel export not implemented yet");
  EXPECT_EQ(service.importFromString("a,b").error().message,
            "Import from string is deprecated. Use importCSV(filename) for better performance.");
  EXPECT_EQ(service.importJSON("x").error().message, "JSON import not implemented yet");
  EXPECT_EQ(service.exportJSON("x").error().message, "JSON export not implemented yet");

  // Never initialized, so the readiness check has to come before the other refusals: importExcel
  // answers "not ready" here, not "not implemented".
  ImportExportService idle{&sheets, &data};
  for (const Result<void>& r :
       {idle.importCSV("x"), idle.exportCSV("x", ExportOptions{}), idle.importExcel("x"),
        idle.exportExcel("x"), idle.importFromString("x")})
    EXPECT_EQ(r.error().message, "ImportExportService not ready");
  EXPECT_EQ(idle.exportToString("csv", ExportOptions{}).error().message,
            "ImportExportService not ready");
  EXPECT_TRUE(idle.exportHTML(CellRange()).isOk());  // no readiness check
}

TEST_F(ImportExportServiceTest, CsvFileRoundTripThroughTheActiveSheet) {
  testing::ScratchDir dir;
  const std::string missing = dir.path("missing.csv");
  EXPECT_EQ(service.importCSV(missing).error().message, "File not found: " + missing);

  const std::string source = dir.write("in.csv", "name,qty\nbolt,3\n");
  // The first line of the file is imported as ordinary data into row 1, which is why bolt is found
  // in A2 and not in A1.
  ASSERT_TRUE(service.importCSV(source).isOk());
  EXPECT_EQ(sheet->getCellValue(A("A2")).toString(), "bolt");
  EXPECT_EQ(sheet->getCellValue(A("B2")).toString(), "3");

  const std::string target = dir.write("out.csv", "old contents");
  ASSERT_TRUE(service.exportCSV(target, ExportOptions{}).isOk());
  // The old contents are replaced entirely. The final line end of the source is not written back,
  // and default options add no header line.
  EXPECT_EQ(testing::readAll(target), "name,qty\nbolt,3");
  // A path that cannot take a file is reported, not passed over.
  EXPECT_EQ(service.exportCSV(dir.path(""), ExportOptions{})
                .error()
                .message.rfind("Failed to write CSV file: ", 0),
            0u);
}

}  // namespace import_export_service_test
}  // namespace tablarium
