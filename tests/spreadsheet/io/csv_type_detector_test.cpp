/*
 * Pins down how a CSV sample becomes a header decision plus a type, a name and a date format for
 * each column. The tests climb from the parts to the whole: the separate header scores and
 * detectHeader, then the kind of one value and of one column, and last detect(), which reads a
 * file and returns these answers in a DetectionResult. The levels can differ: detect() may report
 * a header where detectHeader alone says no. Fixtures or files in a ScratchDir supply the input,
 * and the tests share no state.
 */
#include "spreadsheet/io/csv_type_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io_test_util.h"

namespace tablarium {
namespace csv_type_detector_test {

using Rows = std::vector<CSVTypeDetector::Row>;
using Types = std::vector<CellType>;
using Names = std::vector<std::string>;

Rows rowsOf(const std::vector<std::string>& lines) {
  Rows rows;
  for (const std::string& l : lines) rows.push_back(CSVTypeDetector::splitLine(l, ','));
  return rows;
}

TEST(CsvHeaderScores, WorkedExamples) {
  struct Case {
    std::vector<std::string> lines;
    double s1, s2, s3, s4, s5, s6;
    bool header;
  };
  // The six numbers stand in the order s1 to s6. The first sample's 2/3 for kinds fits two of
  // three columns, id and score, having a word above numbers. The second has that in one of two
  // columns, 0.5, lacks row numbers and gets no header. Only the last has a blank below its first
  // row, and only there is s5 not zero.
  const Case cases[] = {
      {{"id,name,score", "1,Ann,3.5", "2,Bob,4.25", "3,Cid,2.75"},
       0.5,
       1.0,
       2.0 / 3,
       1.0,
       0.0,
       1.0,
       true},
      {{"name,age", "Ann,31", "Bob,42", "Cid,27"}, 0.5, 0.0, 0.5, 1.0, 0.0, 1.0, false},
      {{"a,a", "x,1", "x,2", "x,3"}, 0.0, 0.0, 0.5, 0.5, 0.0, 1.0, false},
      {{"id,v", "1,", "2,3", "3,4"}, 0.5, 1.0, 1.0, 0.75, 1.0, 1.0, true},
  };
  CSVTypeDetector detector;
  for (const Case& c : cases) {
    const Rows rows = rowsOf(c.lines);
    EXPECT_DOUBLE_EQ(CSVTypeDetector::headerUniquenessScore(rows), c.s1) << c.lines[0];
    EXPECT_DOUBLE_EQ(CSVTypeDetector::rowNumberScore(rows), c.s2) << c.lines[0];
    EXPECT_DOUBLE_EQ(CSVTypeDetector::kindMismatchScore(rows), c.s3) << c.lines[0];
    EXPECT_DOUBLE_EQ(CSVTypeDetector::lengthOutlierScore(rows), c.s4) << c.lines[0];
    EXPECT_DOUBLE_EQ(CSVTypeDetector::blankCellsScore(rows), c.s5) << c.lines[0];
    EXPECT_DOUBLE_EQ(CSVTypeDetector::numericHeaderScore(rows), c.s6) << c.lines[0];
    EXPECT_EQ(detector.detectHeader(rows), c.header) << c.lines[0];
  }
  // Two rows never make a header.
  EXPECT_FALSE(detector.detectHeader(rowsOf({"id,name", "1,Ann"})));
}

TEST(CsvHeaderScores, RowNumbersAndKinds) {
  // Below the first row the column must count up by one: 1, 2 scores, 1, 3 does not. The first row
  // may itself hold a number, as 0 and 9 show, but it scores nothing when it repeats the 1 beneath
  // it.
  EXPECT_DOUBLE_EQ(CSVTypeDetector::rowNumberScore(rowsOf({"0,x", "1,a", "2,b"})), 1.0);
  EXPECT_DOUBLE_EQ(CSVTypeDetector::rowNumberScore(rowsOf({"1,x", "1,a", "2,b"})), 0.0);
  EXPECT_DOUBLE_EQ(CSVTypeDetector::rowNumberScore(rowsOf({"9,x", "1,a", "2,b"})), 1.0);
  EXPECT_DOUBLE_EQ(CSVTypeDetector::rowNumberScore(rowsOf({"n,x", "1,a", "3,b"})), 0.0);
  struct KindCase {
    std::vector<std::string_view> values;
    int kind;
  };
  // Kind 1 stands for whole numbers, 2 for decimals, 3 for dates, 4 for booleans and 0 for no
  // dominant kind. Four dates in five values are not enough, so a single x gives 0. Whole numbers
  // mixed with decimals count together as 2.
  const KindCase kinds[] = {
      {{"1", "2", "3", "4", "5"}, 1},
      {{"1.5", "2,5", "3.25", "4", "5.5"}, 2},
      {{"1", "2", "3.5", "4", "x"}, 0},
      {{"1", "2", "3.5", "4.5", "6"}, 2},
      {{"2024-01-05", "5/1/2024", "05-01-24", "2024/1/5", "x"}, 0},
      {{"2024-01-05", "5/1/2024", "05-01-24", "2024/1/5", "2024-1-6"}, 3},
      {{"yes", "NO", "true", "False", "yes"}, 4},
  };
  for (const KindCase& k : kinds) EXPECT_EQ(CSVTypeDetector::dominantKind(k.values), k.kind);
}

TEST(CsvColumnTypes, ValueKindsAndThreshold) {
  CSVTypeDetector d;
  struct Case {
    const char* value;
    CellType kind;
  };
  const Case kinds[] = {
      {"1", CellType::Number},
      {"0", CellType::Number},
      {"Y", CellType::Boolean},
      {"off", CellType::Boolean},
      {"male", CellType::Text},
      {"15 March 2024", CellType::Date},
      {"March 15, 2024", CellType::Date},
      {"15.03.2024", CellType::Date},
      {"2024-03-15T10:00:00", CellType::DateTime},
      {"2024-03-15 10:00:00.123", CellType::DateTime},
      {"5:30 pm", CellType::Time},
      {"10:30", CellType::Time},
      {"", CellType::Empty},
      {"abc", CellType::Text},
      // Dates have a bounded length: longer values never reach the patterns.
      {"September   30,      2024", CellType::Date},
      {"15                                March 2024", CellType::Text},
  };
  for (const Case& k : kinds) EXPECT_EQ(d.detectValueKind(k.value), k.kind) << k.value;
  EXPECT_EQ(d.detectValueKind(std::string(1 << 20, '1') + "-01-05"), CellType::Text);

  // Builds a column whose share of numbers is known exactly: 8 of 10 is 0.8 and makes a Number
  // column, 7 of 10 is 0.7 and falls back to Text. If the blank counted, the first share would
  // drop to 8 of 11, about 0.73.
  auto column = [](int numbers, int words) {
    std::vector<std::string> v;
    for (int i = 0; i < numbers; ++i) v.push_back(std::to_string(i));
    for (int i = 0; i < words; ++i) v.push_back("w");
    v.push_back("  ");  // empty values do not count
    return v;
  };
  EXPECT_EQ(d.detectColumnType(column(8, 2)).type, CellType::Number);
  EXPECT_EQ(d.detectColumnType(column(7, 3)).type, CellType::Text);
  EXPECT_EQ(d.detectColumnType({"", " "}).type, CellType::Empty);
  const auto dates = d.detectColumnType({"2024-01-05", "2024-02-06", "2024/03/07"});
  EXPECT_EQ(dates.type, CellType::Date);
  EXPECT_EQ(dates.format, "yyyy-MM-dd");
  const auto stamps = d.detectColumnType({"2024-01-05 10:00:00", "2024-01-06 11:00:00"});
  EXPECT_EQ(stamps.type, CellType::DateTime);
  EXPECT_EQ(stamps.format, "yyyy-MM-dd HH:mm:ss");
  // An ambiguous 05/01 is read day first. A value can also be a date without having a format: "15
  // March 2024" is a Date above, yet its format is empty here, so an empty format does not mean
  // "not a date".
  EXPECT_EQ(d.detectDateFormat("05/01/2024 10:00:00"), "dd/MM/yyyy HH:mm:ss");
  EXPECT_EQ(d.detectDateFormat("05.01.2024"), "dd.MM.yyyy");
  EXPECT_EQ(d.detectDateFormat("15 March 2024"), "");
}

TEST(CsvDetect, Files) {
  struct Case {
    std::string file;
    bool header;
    Types types;
    Names names;
    Names formats;
  };
  const Case cases[] = {
      {"header_scores.csv",
       true,
       {CellType::Number, CellType::Text, CellType::Number},
       {"id", "name", "score"},
       {"", "", ""}},
      // The scores say no header; words above a column of numbers still name it.
      {"name_age.csv", true, {CellType::Text, CellType::Number}, {"name", "age"}, {"", ""}},
      // BOM skipped, CRLF ends, a quoted line break kept inside its record.
      {"typed_columns.csv",
       true,
       {CellType::Number, CellType::Date, CellType::DateTime, CellType::Boolean, CellType::Text},
       {"id", "when", "at", "member", "note"},
       {"", "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss", "", ""}},
  };
  for (const Case& c : cases) {
    CSVTypeDetector d;
    const DetectionResult r = d.detect(testing::fixturePath(c.file), ',', 100);
    EXPECT_EQ(r.hasHeader, c.header) << c.file;
    EXPECT_EQ(r.columnTypes, c.types) << c.file;
    EXPECT_EQ(r.columnNames, c.names) << c.file;
    EXPECT_EQ(r.columnFormats, c.formats) << c.file;
    EXPECT_TRUE(r.warnings.empty()) << c.file;
  }
}

TEST(CsvDetect, Warnings) {
  CSVTypeDetector d;
  DetectionResult r = d.detect(testing::fixturePath("one_line.csv"), ',', 100);
  EXPECT_EQ(r.warnings, Names{"CSV file has less than 2 rows, cannot determine types"});
  EXPECT_TRUE(r.columnTypes.empty());

  testing::ScratchDir dir;
  // Two of these rows have two fields each and still do not count as valid, so agreeing with each
  // other is not enough beside a first row of three fields.
  r = d.detect(dir.write("ragged.csv", "a,b,c\n1,2\n3\n4,5\n"), ',', 100);
  EXPECT_EQ(r.warnings, Names{"CSV file has less than 2 valid rows"});

  r = d.detect(dir.write("blank_col.csv", "\n\na,b\n1,\n2, \n3,\n"), ',', 100);
  EXPECT_TRUE(r.hasHeader);
  EXPECT_EQ(r.columnTypes, (Types{CellType::Number, CellType::Text}));
  EXPECT_EQ(r.warnings, Names{"Column 2 (b): Could not determine type, defaulting to Text"});

  ::testing::internal::CaptureStderr();
  // path() only builds the name, so no such file exists. The detector reports the failure twice,
  // as a warning in the result and on stderr. Inside tablarium, testing:: means the project's
  // helpers, which is why the GoogleTest calls need the leading colons.
  r = d.detect(dir.path("missing.csv"), ',', 100);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].rfind("Failed to read CSV file: Cannot open file: ", 0), 0u);
  EXPECT_NE(err.find("[CSVTypeDetector] ERROR: Cannot open file: "), std::string::npos);
}

// Short files: a first row of words is the header when some column below it reads as one
// kind; otherwise, and wherever the scores already decide, nothing changes.
TEST(CsvDetect, SmallFiles) {
  struct Case {
    const char* text;
    bool header;
    Types types;
  };
  const CellType N = CellType::Number, T = CellType::Text, D = CellType::Date,
                 B = CellType::Boolean;
  // A header row is left out when the types are worked out. In the first sample pop is then 2
  // numbers of 2; with the word counted it would be 2 of 3, about 0.67, below the share a Number
  // column needs. Two-line files can have a header here, although detectHeader refuses two rows.
  const Case cases[] = {
      {"city,pop\nParis,2100000\nRome,2800000\n", true, {T, N}},
      {"name,score\nann,1\n", true, {T, N}},
      {"id,name\n1,Ann\n", true, {N, T}},
      {"name,born\nann,2024-01-05\nbob,2023-11-30\n", true, {T, D}},
      {"x,y\n1,2\n3,4\n", true, {N, N}},  // y reads as a boolean word, still no data
      {"member,active\nann,yes\nbob,no\n", true, {T, B}},
      // Words over words, booleans over booleans: nothing to tell a header by.
      {"city,country\nParis,France\n", false, {T, T}},
      {"yes\nno\nyes\n", false, {B}},
      // A number, a date or a blank in the first row makes it data.
      {"1,2\n3,4\n", false, {N, N}},
      {"ann,\nbob,1\ncid,2\n", false, {T, N}},
      {"name,when\nann,2024-01-05\n2024-02-01,bob\n", false, {T, T}},
      // Mixed kinds under every word: not decided by this rule.
      {"name,v\nann,1\nbob,x\n", false, {T, T}},
      // Decided by the scores as before.
      {"id,name,score\n1,Ann,3.5\n2,Bob,4.25\n3,Cid,2.75\n", true, {N, T, N}},
  };
  testing::ScratchDir dir;
  CSVTypeDetector d;
  for (const Case& c : cases) {
    const DetectionResult r = d.detect(dir.write("small.csv", c.text), ',', 100);
    EXPECT_EQ(r.hasHeader, c.header) << c.text;
    EXPECT_EQ(r.columnTypes, c.types) << c.text;
  }
}

TEST(CsvDetect, SampleOfOneHundredLines) {
  testing::ScratchDir dir;
  std::string text = "flag\n";
  // The limit of 100 lines decides the type. Within it there is nothing but "yes" under the
  // header; over the whole file "yes" would be 100 of 200 values, a share of 0.5, and the column
  // would be Text.
  for (int i = 0; i < 100; ++i) text += "yes\n";
  for (int i = 0; i < 100; ++i) text += "zzz\n";  // beyond the sample
  CSVTypeDetector d;
  const DetectionResult r = d.detect(dir.write("sample.csv", text), ',', 100);
  EXPECT_EQ(r.columnTypes, Types{CellType::Boolean});
  // 1 and 0 are numbers, not booleans.
  const DetectionResult ones = d.detect(dir.write("ones.csv", "1\n0\n1\n1\n0\n"), ',', 100);
  EXPECT_EQ(ones.columnTypes, Types{CellType::Number});
}

}  // namespace csv_type_detector_test
}  // namespace tablarium
