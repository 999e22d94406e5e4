/*
 * Checks that what the CSV writers put on disk is exact text and reads back as the same cells.
 * Three writers are covered: the grid, the used range with a chosen delimiter, and the cell list
 * with one line per cell. Most tests fill a MapSheet or a Sheet, by hand or through an import,
 * write it into a ScratchDir, and compare the bytes or the records that recordsOf reads. The later
 * tests turn to the cell list reader and to telling a cell list from an ordinary grid.
 */
#include "spreadsheet/io/csv_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "io_test_util.h"
#include "map_sheet.h"
#include "platform/log.h"
#include "spreadsheet/io/cell_list_reader.h"
#include "spreadsheet/io/csv_bulk_import.h"
#include "spreadsheet/io/csv_conversions.h"
#include "spreadsheet/io/csv_record_reader.h"
#include "spreadsheet/io/csv_text.h"
#include "spreadsheet/io/csv_type_detector.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace csv_writers_test {

using testing::MapSheet;

// Ends each part, the last included, with kCsvLineEnd, so lines({""}) is one bare line end and not
// an empty text. A break inside a part stays as given, which is how a quoted "\n" differs from the
// end of a record.
std::string lines(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) {
    out.append(p);
    out.append(kCsvLineEnd);
  }
  return out;
}

using testing::recordsOf;

TEST(CsvGridWriter, ExactNumbersQuotingAndEmptyCells) {
  MapSheet sheet;
  sheet.set(0, 0, CellValue(1234567.0));
  sheet.set(0, 1, CellValue(0.1 + 0.2));
  // The export writes the value, not its display: this cell shows $2.50 but is written as 2.5. The
  // next two cells were inferred from text and keep it, so 6.00 and 007 do not shrink to 6 and 7.
  sheet.set(0, 2, CellValue(2.5, NumberPrecision::Decimal2, true, 2));  // display $2.50
  sheet.set(0, 3, inferValue("6.00"));
  sheet.set(0, 4, inferValue("007"));
  sheet.set(1, 0, CellValue("a,b"));
  sheet.set(1, 1, CellValue("say \"hi\""));
  sheet.set(1, 2, CellValue("two\nlines"));
  sheet.set(1, 4, CellValue(true, "Yes"));
  sheet.set(2, 0, CellValue(Date{2024, 3, 7}));
  sheet.set(2, 1, CellValue(DateTime{{2024, 3, 7}, {9, 5, 0}}));
  sheet.set(2, 2, CellValue::makeError(ErrorType::DIV0));
  sheet.set(2, 3, CellValue(GeoPoint{1.5, 2.5, ""}));
  // Values read from a file keep its text; a raw text that no longer reads back as the value
  // is not written.
  sheet.set(3, 0, parseFieldByType("2016-01-31 12:17:25", CellType::DateTime));
  sheet.set(3, 1, parseFieldByType("2024-1-5", CellType::Date));
  sheet.set(3, 2, parseFieldByType("#DIV/0!", CellType::Error));
  // A raw text counts only while it still reads back as the value. Here the text says the 6th and
  // the value the 5th, so the file gets 2024-01-05. In the row above, 2024-1-5 does match its date
  // and is written unchanged.
  CellValue stale(Date{2024, 1, 5});
  stale.setRawText("2024-1-6");
  sheet.set(3, 3, stale);
  CellValue staleError = CellValue::makeError(ErrorType::NA);
  staleError.setRawText("#REF!");
  sheet.set(3, 4, staleError);
  testing::ScratchDir dir;
  const std::string path = dir.path("grid.csv");
  writeGridCsv(sheet, path);
  EXPECT_EQ(testing::readAll(path),
            lines({"1234567,0.30000000000000004,2.5,6.00,007",
                   "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",,Yes",
                   "2024-03-07,2024-03-07T09:05:00,#DIV0!,\"(1.500000, 2.500000)\",",
                   "2016-01-31 12:17:25,2024-1-5,#DIV/0!,2024-01-05,#NA!"}));
  // The quoted line break reads back inside its field.
  const auto records = recordsOf(path);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1][2], "two\nlines");
}

TEST(CsvGridWriter, EmptySheetAndUsedRange) {
  testing::ScratchDir dir;
  MapSheet empty;
  writeGridCsv(empty, dir.path("empty.csv"));
  EXPECT_EQ(testing::readAll(dir.path("empty.csv")), lines({""}));
  writeCellListCsv(empty, dir.path("empty_list.csv"), true);
  EXPECT_EQ(testing::readAll(dir.path("empty_list.csv")), lines({"ROW,COL,VALUE,FORMULA,TYPE"}));

  MapSheet sheet;
  sheet.set(1, 1, CellValue("a;b"));
  sheet.set(1, 2, CellValue("a,b"));
  // The formula contains the chosen delimiter, so it needs quotes when formulas are exported; the
  // values export writes its result, 3. For the same reason "a;b" is quoted and "a,b" is not:
  // quoting follows the delimiter in use, not the comma.
  sheet.setFormula(2, 1, "=SUM(B2;C2)", CellValue(3.0));
  writeUsedRangeCsv(sheet, dir.path("used.csv"), false, ';');
  // MapSheet's used range starts at A1, so columns A and row 1 are written too; a row with
  // nothing is its empty fields, and a values export writes what a formula computes.
  EXPECT_EQ(testing::readAll(dir.path("used.csv")), lines({";;", ";\"a;b\";a,b", ";3;"}));
  writeUsedRangeCsv(sheet, dir.path("used_f.csv"), true, ';');
  EXPECT_EQ(testing::readAll(dir.path("used_f.csv")),
            lines({";;", ";\"a;b\";a,b", ";\"=SUM(B2;C2)\";"}));
}

// A first cell starting with U+FEFF (a file that began with two byte order marks) must not
// lose it to the reader's skip of one mark at the start of a file.
// A column moved right past the last stored one is still written, by both writers.
TEST(CsvGridWriter, ColumnMovedPastTheStoredOnesIsKept) {
  Sheet sheet("S");
  for (int c = 0; c < 3; ++c) {
    sheet.setCellValue(CellAddress(std::uint64_t{0}, static_cast<std::uint64_t>(c)),
                       CellValue(std::string(1, static_cast<char>('a' + c))));
  }
  // The move shifts b and c one column left and puts a in column 5, leaving columns 2 to 4 empty.
  // The used range must grow to column 5, or a writer that stops at the stored columns would drop
  // a.
  ASSERT_TRUE(sheet.moveColumn(0, 5));
  EXPECT_EQ(sheet.getUsedRange().end.col.value(), 5u);
  testing::ScratchDir dir;
  writeGridCsv(sheet, dir.path("grid.csv"));
  EXPECT_EQ(testing::readAll(dir.path("grid.csv")), lines({"b,c,,,,a"}));
  writeCellListCsv(sheet, dir.path("list.csv"), false);
  const auto records = recordsOf(dir.path("list.csv"));
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& record) {
    return record.size() > 2 && record[1] == "5" && record[2] == "a";
  })) << testing::readAll(dir.path("list.csv"));
}

TEST(CsvGridWriter, LeadingByteOrderMarkInTheFirstCellComesBack) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  const std::string bom = "\xEF\xBB\xBF";
  MapSheet sheet;
  testing::MapSheetSink sink(sheet);
  CsvBulkImporter::run(dir.write("two_marks.csv", bom + bom + "x,1\n"), sink, BulkImportOptions{});
  ASSERT_EQ(sheet.getCellValue(CellAddress(0, 0)), CellValue(bom + "x"));
  writeGridCsv(sheet, dir.path("grid.csv"));
  writeUsedRangeCsv(sheet, dir.path("used.csv"), false, ',');
  for (const char* name : {"grid.csv", "used.csv"}) {
    SCOPED_TRACE(name);
    // recordsOf reads through the same reader, which skips one mark at the start of a file. With
    // only the cell's own mark in front, the field would come back as plain x, so the writers have
    // to put one more mark before it.
    const std::vector<std::vector<std::string>> expected{{bom + "x", "1"}};
    EXPECT_EQ(recordsOf(dir.path(name)), expected);
  }
}

TEST(CsvGridWriter, FailedWriteKeepsTheOldFile) {
  testing::ScratchDir dir;
  const std::string path = dir.write("keep.csv", "old,content\n");
  class Failing : public MapSheet {
   public:
    Cell getCell(const CellAddress& a) const override {
      // Row 0 can be read and row 1 throws, so the failure comes in the middle of the export. A
      // writer that opened and truncated the target at the start would already have destroyed the
      // old content; the target may change only once all cells have been read.
      if (a.row.asInt() == 1) throw std::runtime_error("read failed");
      return MapSheet::getCell(a);
    }
  } sheet;
  sheet.set(0, 0, CellValue("new"));
  sheet.set(1, 0, CellValue("x"));
  EXPECT_THROW(writeGridCsv(sheet, path), std::runtime_error);
  EXPECT_EQ(testing::readAll(path), "old,content\n");
}

TEST(CsvRoundTrip, ImportedFileIsWrittenBackFieldForField) {
  platform::ScopedLogCapture quiet;
  const std::string source = testing::fixturePath("numbers_roundtrip.csv");
  MapSheet sheet;
  testing::MapSheetSink sink(sheet);
  CsvBulkImporter::run(source, sink, BulkImportOptions{});
  testing::ScratchDir dir;
  const std::string written = dir.path("written.csv");
  writeGridCsv(sheet, written);
  // Fields are compared on every platform. The stricter comparison of bytes, which also covers
  // line ends and the choice of quotes, runs only where _WIN32 is not defined.
  EXPECT_EQ(recordsOf(written), recordsOf(source));
#ifndef _WIN32
  EXPECT_EQ(testing::readAll(written), testing::readAll(source));
#endif
}

// A file of the project's generator (quoted commas, quotes and line breaks, leading zeros,
// prices with trailing zeros, date-times with a blank, empty fields): detected, imported with its
// types and written back, every field comes back byte for byte.
TEST(CsvRoundTrip, GeneratedOrdersWithDetectedTypes) {
  platform::ScopedLogCapture quiet;
  const std::string source = testing::fixturePath("generated_orders.csv");
  BulkImportOptions options;
  // The detected types steer the import, so a wrong guess here could change how a field is parsed
  // and written. The size is asserted before columns 5 and 13 are looked at, since indexing past
  // the end of the vector is undefined.
  options.columnTypes = CSVTypeDetector().detect(source, ',', 100).columnTypes;
  ASSERT_EQ(options.columnTypes.size(), 17u);
  EXPECT_EQ(options.columnTypes[5], CellType::Number);     // postal codes, leading zeros kept
  EXPECT_EQ(options.columnTypes[13], CellType::DateTime);  // shipped_at
  MapSheet sheet;
  testing::MapSheetSink sink(sheet);
  CsvBulkImporter::run(source, sink, options);
  testing::ScratchDir dir;
  const std::string written = dir.path("written.csv");
  writeGridCsv(sheet, written);
  const auto before = recordsOf(source);
  const auto after = recordsOf(written);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t r = 0; r < before.size(); ++r) {
    ASSERT_EQ(after[r], before[r]) << "row " << r;
  }
}

// The Sheet as a plain ISheet that keeps file texts: the writers look each cell up by address.
class LookupSheet : public ISheet, public IFileTextSource {
 public:
  // Holds a reference and no copy: the wrapped Sheet must outlive this object, and later edits to
  // it show through.
  explicit LookupSheet(const Sheet& sheet) : sheet_(sheet) {}
  CellValue getCellValue(const CellAddress& a) const override { return sheet_.getCellValue(a); }
  Cell getCell(const CellAddress& a) const override { return sheet_.getCell(a); }
  CellRange getUsedRange() const override { return sheet_.getUsedRange(); }
  bool hasValue(const CellAddress& a) const override { return sheet_.hasValue(a); }
  // The changing calls all return an error and leave the Sheet alone, so a write through this view
  // cannot alter the data that the other writer path is compared with.
  Result<void> setCellValue(const CellAddress&, const CellValue&) override { return readOnly(); }
  Result<void> setCell(const CellAddress&, const Cell&) override { return readOnly(); }
  Result<void> clearCell(const CellAddress&) override { return readOnly(); }
  Result<void> clearRange(const CellRange&) override { return readOnly(); }
  std::string getName() const override { return sheet_.getName(); }
  Result<void> setName(std::string_view) override { return readOnly(); }
  std::int64_t getId() const override { return sheet_.getId(); }
  bool isValidAddress(const CellAddress& a) const override { return sheet_.isValidAddress(a); }
  std::uint64_t getMaxRows() const override { return sheet_.getMaxRows(); }
  std::uint64_t getMaxColumns() const override { return sheet_.getMaxColumns(); }
  bool isMerged(const CellAddress& a) const override { return sheet_.isMerged(a); }
  CellRange getMergedRange(const CellAddress& a) const override { return sheet_.getMergedRange(a); }
  CellAddress getMergeOrigin(const CellAddress& a) const override {
    return sheet_.getMergeOrigin(a);
  }
  // File texts have to be passed on as well. Without them this side would write values in their
  // standard form, such as 2024-01-05 for an imported 2024-1-5, and the comparison would fail for
  // a reason unrelated to the store walk.
  std::optional<std::string> getCellSourceText(const CellAddress& a) const override {
    return sheet_.getCellSourceText(a);
  }
  bool hasSourceByteOrderMark() const override { return sheet_.hasSourceByteOrderMark(); }

 private:
  static Result<void> readOnly() { return Result<void>::err("read only"); }
  const Sheet& sheet_;
};

// A Sheet's rows and cell lists are written from the store's blocks a column at a time; the bytes
// must be those of looking every cell up: file texts of every kind the store keeps, blanks, edited
// values with options of their own, formulas, a cell with a style only, a moved column and a gap of
// rows.
TEST(CsvGridWriter, StoreWalkWritesWhatCellLookupsWrite) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  const std::string padded =
      dir.write("padded.csv", "id,n,when,note\n1,007, 2016-01-31 12:17:25 ,  \n2,1e3,,\t\n");
  for (const std::string& source : {testing::fixturePath("generated_orders.csv"),
                                    testing::fixturePath("numbers_roundtrip.csv"), padded}) {
    SCOPED_TRACE(source);
    Sheet sheet("S");
    PersistenceService service;
    ASSERT_TRUE(service.importCSV(sheet, source, true, true, nullptr, {}).isOk());
    const auto at = [](std::uint64_t r, std::uint64_t c) { return CellAddress(r, c); };
    // These edits follow the import so that file texts and edited cells lie mixed in the same
    // columns. The column is moved last and takes its edited cell along. The padded source has
    // only three lines, so the date in row 700 leaves hundreds of empty rows before it.
    sheet.setCellValue(at(1, 1), CellValue(2.5, NumberPrecision::Decimal2, true, 2));
    sheet.setCellValue(at(2, 0), CellValue("say \"hi\", then\nleave"));
    sheet.setCellFormula(at(2, 2), "=1+2");
    sheet.setCellStyle(at(3, 1), CellStyle{});
    sheet.setCellValue(at(700, 3), CellValue(Date{2024, 3, 7}));
    ASSERT_TRUE(sheet.moveColumn(0, 2));
    const LookupSheet lookups(sheet);
    // Both calls pass a const ISheet&, so they reach the same writer function, and only the object
    // behind the reference can lead it to walk the store or look cells up. The two files are
    // overwritten by each comparison.
    const auto same = [&](const auto& write) {
      write(static_cast<const ISheet&>(sheet), dir.path("walk.csv"));
      write(static_cast<const ISheet&>(lookups), dir.path("lookup.csv"));
      EXPECT_EQ(testing::readAll(dir.path("walk.csv")), testing::readAll(dir.path("lookup.csv")));
    };
    same([](const ISheet& s, const std::string& path) { writeGridCsv(s, path); });
    same([](const ISheet& s, const std::string& path) { writeCellListCsv(s, path, true); });
    for (const bool formulas : {false, true}) {
      same([formulas](const ISheet& s, const std::string& path) {
        writeUsedRangeCsv(s, path, formulas, ';');
      });
    }
  }
}

TEST(CellListRoundTrip, EveryValueType) {
  MapSheet sheet;
  // The order matters at the end: the check below finds the date-time with a blank as the sixth
  // entry from the back, so a value appended here shifts it. The date of 30 February is no
  // calendar day and must still come back unchanged.
  const std::vector<CellValue> values = {
      CellValue("plain"),
      CellValue("a,b \"q\"\nnext"),
      CellValue(1234567.0),
      CellValue(0.1 + 0.2),
      inferValue("6.00"),
      inferValue("007"),
      inferValue("1e3"),
      CellValue(-0.0),
      CellValue(true),
      CellValue(false),
      CellValue(true, "Yes"),
      CellValue(false, "maybe"),
      CellValue(Date{2024, 2, 30}),
      CellValue(Time{9, 5, 0}),
      CellValue(DateTime{{2024, 3, 7}, {23, 59, 1}}),
      CellValue::makeError(ErrorType::REF),
      CellValue::makeError(ErrorType::DIV0),
      CellValue::makeError(ErrorType::VALUE),
      CellValue::makeError(ErrorType::NAME),
      CellValue::makeError(ErrorType::NUM),
      CellValue::makeError(ErrorType::NA),
      CellValue::makeError(ErrorType::NULL_),
      CellValue::makeError(ErrorType::TYPE),
      CellValue::makeError(ErrorType::CYCLE),
      // Values read from files with the files' own texts.
      inferValue("1000000"),
      parseFieldByType("2016-01-31 12:17:25", CellType::DateTime),
      parseFieldByType("2016-1-31T12:17:25", CellType::DateTime),
      parseFieldByType("2024-1-5", CellType::Date),
      parseFieldByType("9:05:00", CellType::Time),
      parseFieldByType("+5", CellType::Number),
      parseFieldByType("#oops", CellType::Error),
  };
  ASSERT_EQ(values[values.size() - 6].rawText(), "2016-01-31 12:17:25");
  ASSERT_EQ(values.back().rawText(), "#oops");
  // A value's index is its row, all in column 1, so the loop after reading can find each one by i.
  // Column 3 is left for the cells that need checks of their own.
  for (std::size_t i = 0; i < values.size(); ++i)
    sheet.set(static_cast<std::int32_t>(i), 1, values[i]);
  // The list has no type for a geo point: it is written as TEXT and returns as its display text,
  // not as a GeoPoint. That is why it stays out of the values that must compare equal.
  sheet.set(0, 3, CellValue(GeoPoint{1.5, 2.5, "pin"}));
  sheet.setFormula(1, 3, "=SUM(A1,B1)", CellValue(3.0));
  sheet.setFormula(2, 3, "=A9", CellValue());
  testing::ScratchDir dir;
  const std::string path = dir.path("list.csv");
  writeCellListCsv(sheet, path, true);
  const std::string text = testing::readAll(path);
  EXPECT_NE(text.find("1,3,3,\"=SUM(A1,B1)\",NUMBER"), std::string::npos);
  EXPECT_NE(text.find("2,3,,=A9,EMPTY"), std::string::npos);
  EXPECT_NE(text.find("0,3,\"pin (1.500000, 2.500000)\",,TEXT"), std::string::npos);

  MapSheet back;
  std::map<CellAddress, std::string> formulas;
  // Formulas are collected apart from values, because a formula cell's line carries both its text
  // and its computed result. The view f does not own its characters, so it is copied into a
  // string.
  readCellListFile(path, {}, [&](const CellAddress& a, CellValue&& v, std::string_view f) {
    if (!f.empty()) {
      formulas[a] = std::string(f);
    } else {
      back.setCellValue(a, v);
    }
  });
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(back.getCellValue(CellAddress(i, 1)), values[i])
        << "value " << i << ": " << values[i].toString();
  }
  EXPECT_EQ(back.getCellValue(CellAddress(0, 3)), CellValue("pin (1.500000, 2.500000)"));
  EXPECT_EQ(formulas, (std::map<CellAddress, std::string>{{CellAddress(1, 3), "=SUM(A1,B1)"},
                                                          {CellAddress(2, 3), "=A9"}}));
}

TEST(CellListReader, LinesOfThePart) {
  testing::ScratchDir dir;
  // Lines that do not fit are dropped one by one: x is no NUMBER, 05-01-2024 is not accepted as a
  // DATE, and 5,0 has no value field. Row 4294967296 is 2^32 and would wrap to row 0 if cut to 32
  // bits; 2147483648 is one more than a signed 32-bit row can hold. MERGED cells arrive empty,
  // whether marked by type or by value. In the last line the unknown type c leaves a as text, and
  // the extra fields are ignored.
  const std::string path = dir.write("cases.csv",
                                     "\xEF\xBB\xBFrow,col,value,formula,type\r\n"
                                     "3,2,hello\r\n"
                                     "3,3,x,,NUMBER\r\n"
                                     "3,4,,,MERGED\r\n"
                                     "3,5,__MERGED__,,TEXT\r\n"
                                     "4,0,2024-01-05,,DATE\r\n"
                                     "4,1,05-01-2024,,DATE\r\n"
                                     "4,2,1,=A1+1,NUMBER\r\n"
                                     "4,3,\"multi\r\nline\",,TEXT\r\n"
                                     "-1,0,neg,,TEXT\r\n"
                                     "4294967296,0,big,,TEXT\r\n"
                                     "2147483648,0,beyond,,TEXT\r\n"
                                     "5,0\r\n"
                                     "5,1,a,b,c,d,e\r\n");
  std::vector<std::tuple<CellAddress, CellValue, std::string>> got;
  readCellListFile(path, {}, [&](const CellAddress& a, CellValue&& v, std::string_view f) {
    got.emplace_back(a, std::move(v), std::string(f));
  });
  const std::vector<std::tuple<CellAddress, CellValue, std::string>> expected = {
      {CellAddress(3, 2), CellValue("hello"), ""},
      {CellAddress(3, 4), CellValue(), ""},
      {CellAddress(3, 5), CellValue(), ""},
      {CellAddress(4, 0), CellValue(Date{2024, 1, 5}), ""},
      {CellAddress(4, 2), CellValue(1.0), "=A1+1"},
      {CellAddress(4, 3), CellValue("multi\r\nline"), ""},
      {CellAddress(5, 1), CellValue("a"), "b"},
  };
  EXPECT_EQ(got, expected);

  CellListOptions limited;
  // The limits are counts over zero-based positions, so rows 0 to 3 and columns 0 to 4 remain. Of
  // the cells above, (3,2) and (3,4) pass; (3,5) is one column too far and everything in row 4 or
  // below is out, which gives 2.
  limited.maxRows = 4;
  limited.maxColumns = 5;
  got.clear();
  readCellListFile(path, limited, [&](const CellAddress& a, CellValue&& v, std::string_view f) {
    got.emplace_back(a, std::move(v), std::string(f));
  });
  EXPECT_EQ(got.size(), 2u);
}

TEST(CellListReader, MalformedLinesAreSkippedNeverFatal) {
  // The fixed seed gives the same bytes on every run, so a failing round can be repeated. The
  // comma appears twice among the pieces to be drawn more often, and lone quotes can swallow line
  // breaks into one long field.
  std::mt19937 rng(23);
  const std::string pieces[] = {
      "0",     "7",       "4294967295", ",",        ",", "\n", "\r\n", "\"",   "NUMBER", "DATE",
      "ERROR", "BOOLEAN", "TIME",       "DATETIME", "x", "-",  ":",    "\xFF", "MERGED"};
  testing::ScratchDir dir;
  for (int round = 0; round < 30; ++round) {
    std::string bytes = "ROW,COL,VALUE,FORMULA,TYPE\n";
    for (int i = 0; i < 2000; ++i) bytes += pieces[rng() % std::size(pieces)];
    std::size_t cells = 0;
    EXPECT_NO_THROW(
        readCellListFile(dir.write("garbage.csv", bytes), {},
                         [&](const CellAddress&, CellValue&&, std::string_view) { ++cells; }));
  }
}

TEST(CellListDetection, OnlyItsOwnHeaderLine) {
  struct Case {
    const char* bytes;
    bool cellList;
  };
  // All five names must be there in order; letter case, spaces around the line, a byte order mark
  // and blank lines before it do not matter. Three matching names are too few, and data shaped
  // like a cell list without the header stays a grid.
  const Case cases[] = {
      {"ROW,COL,VALUE,FORMULA,TYPE\n0,0,a,,TEXT\n", true},
      {"row,col,value,formula,type\n", true},
      {"\xEF\xBB\xBF\r\n  \r\n Row,Col,Value,Formula,Type \r\n", true},
      // Grids that merely look like one are grids.
      {"0,0,Hello,,TEXT\n", false},
      {"1,2,3\n4,5,6\n", false},
      {"row,col,value\n1,2,3\n", false},
      {"RowId,Colour,Value\n1,red,3\n", false},
      {"1,2\n", false},
      {"", false},
      {"\n\n", false},
  };
  testing::ScratchDir dir;
  int i = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(isCellListFile(dir.write("c" + std::to_string(i++) + ".csv", c.bytes)), c.cellList)
        << c.bytes;
  }
  // A file that cannot be opened is answered with false, not with an exception.
  EXPECT_FALSE(isCellListFile(dir.path("missing.csv")));
}

}  // namespace csv_writers_test
}  // namespace tablarium
