// An unedited file opened and saved again is the same file, apart from what may differ: the line
// end, a final line end added, blank lines at the very end, quotes around a field whose text
// stays the same, rows padded to the table's width (blank lines below the header among them), and
// an empty file saved as one line end.
#include <gtest/gtest.h>

#include <string>

#include "platform/log.h"
#include "spreadsheet/io/csv_writers.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/io/io_test_util.h"

namespace tablarium {
namespace csv_round_trip_test {

// Line feeds of a fixture, outside quotes, as the writer ends its lines.
// A quote opens a quoted field only at the field's start (blanks before it allowed); inside one,
// a doubled quote is a quote and a single one closes it.
std::string withLineEnds(std::string_view lf) {
  std::string out;
  bool quoted = false;
  bool fieldStart = true;
  for (std::size_t i = 0; i < lf.size(); ++i) {
    const char c = lf[i];
    if (quoted) {
      if (c == '"' && i + 1 < lf.size() && lf[i + 1] == '"') {
        out.append("\"\"");
        ++i;
        continue;
      }
      if (c == '"') quoted = false;
      out.push_back(c);
      continue;
    }
    if (c == '"' && fieldStart) quoted = true;
    if (c == '\n') {
      out.append(kCsvLineEnd);
    } else {
      out.push_back(c);
    }
    fieldStart = c == ',' || c == '\n' || (fieldStart && c == ' ');
  }
  return out;
}

void open(Sheet& sheet, const std::string& path) {
  PersistenceService service;
  ASSERT_TRUE(service.importCSV(sheet, path, true, true, nullptr, {}).isOk()) << path;
}

struct Cell {
  const char* address;
  CellValue value;
};

struct Case {
  const char* name;
  std::string in;
  std::string out;  // line feeds stand for the writer's line end
  std::vector<Cell> cells;
};

std::vector<Case> cases() {
  return {
      {"blank lines keep their rows",
       "name\nalice\n\"\"\nbob\n",
       "name\nalice\n\nbob\n",
       {{"A3", CellValue()}, {"A4", CellValue("bob")}}},
      {"blank lines before the header",
       "\n\nid,v\n1,x\n",
       "\n\nid,v\n1,x\n",
       {{"A3", CellValue("id")}, {"B4", CellValue("x")}}},
      {"blanks inside quotes",
       "id,label\n1,\" padded \"\n2,\"   \"\n",
       "id,label\n1,\" padded \"\n2,\"   \"\n",
       {{"B2", CellValue(" padded ")}, {"B3", CellValue("   ")}}},
      {"blanks around unquoted fields",
       "id,label,n\n1,Sector2 ,  5\n2, x\"y,7 \n",
       "id,label,n\n1,Sector2 ,  5\n2, x\"y,7 \n",
       {{"B2", CellValue("Sector2")}, {"C2", CellValue(5.0)}, {"B3", CellValue("x\"y")}}},
      {"fields of blanks only",
       "name,n,note\nann,1,   \nbob,\t,x\n",
       "name,n,note\nann,1,   \nbob,\t,x\n",
       {{"C2", CellValue()}, {"B3", CellValue()}, {"C3", CellValue("x")}}},
      {"a line of blanks in one column",
       "word\nalpha\n   \nbeta\n",
       "word\nalpha\n   \nbeta\n",
       {{"A3", CellValue()}, {"A4", CellValue("beta")}}},
      {"a line of blanks among several columns",
       "a,b\n1,2\n \t \n3,4\n",
       "a,b\n1,2\n \t ,\n3,4\n",
       {{"A3", CellValue()}, {"B4", CellValue(4.0)}}},
      {"quote inside an unquoted field",
       "a,b\nx\"y,2\n37\u00b036'37.8\"N,3\n",
       "a,b\n\"x\"\"y\",2\n\"37\u00b036'37.8\"\"N\",3\n",
       {{"A2", CellValue("x\"y")},
        {"B2", CellValue(2.0)},
        {"A3", CellValue("37\u00b036'37.8\"N")}}},
      {"CR alone ends lines", "a,b\r1,2\r3,4\r", "a,b\n1,2\n3,4\n", {{"B3", CellValue(4.0)}}},
      {"CR LF ends lines",
       "a,b\r\n1,2\r\n",
       "a,b\n1,2\n",
       {{"B2", CellValue(2.0)}}},  // words over a number: a header
      {"byte order mark",
       "\xEF\xBB\xBFid,name\n1,Ann\n",
       "\xEF\xBB\xBFid,name\n1,Ann\n",
       {{"A1", CellValue("id")}}},
      {"quotes and line breaks",
       "k,v\n1,\"say \"\"hi\"\"\"\n2,\"two\nlines\"\n3,\"a,b\"\n",
       "k,v\n1,\"say \"\"hi\"\"\"\n2,\"two\nlines\"\n3,\"a,b\"\n",
       {{"B2", CellValue("say \"hi\"")}, {"B3", CellValue("two\nlines")}}},
      {"UTF-8",
       "\u0433\u043e\u0440\u043e\u0434,n\n\u041c\u043e\u0441\u043a\u0432\u0430,\"\u00e4, "
       "\u00f6\"\n\u6771\u4eac,12\n",
       "\u0433\u043e\u0440\u043e\u0434,n\n\u041c\u043e\u0441\u043a\u0432\u0430,\"\u00e4, "
       "\u00f6\"\n\u6771\u4eac,12\n",
       {{"B2", CellValue("\u00e4, \u00f6")}}},
      {"numbers keep their texts",
       "n\n007\n6.00\n1e3\n",
       "n\n007\n6.00\n1e3\n",
       {{"A2", CellValue(7.0)}, {"A3", CellValue(6.0)}}},
      {"blank lines inside, final line end added",
       "a,b\n1,2\n\n\n3,4",
       "a,b\n1,2\n,\n,\n3,4\n",
       {{"A3", CellValue()}, {"A5", CellValue(3.0)}}},
      // A line of empty fields is a record to every reader: it is not written as an empty line.
      {"a line of empty fields",
       "a,b,c\n1,,\n,,\nx,y,z\n",
       "a,b,c\n1,,\n,,\nx,y,z\n",
       {{"A3", CellValue()}, {"C4", CellValue("z")}}},
      {"lines of empty fields first",
       ",,\n,,\nid,v,w\n1,x,\n,,\n",
       ",,\n,,\nid,v,w\n1,x,\n",
       {{"A3", CellValue("id")}, {"B4", CellValue("x")}}},
      {"only lines of empty fields", ",,\n,,\n", "\n", {}},
      {"blank lines at the very end", "a\n1\n\n\n", "a\n1\n", {}},
      {"ragged rows are padded", "a,b,c\n1\n2,3\n", "a,b,c\n1,,\n2,3,\n", {{"B3", CellValue(3.0)}}},
      {"empty file", "", "\n", {}},
  };
}

// Every cell of the union of both used ranges, values and file texts.
void expectSameCells(const Sheet& a, const Sheet& b, const char* name) {
  const CellRange ra = a.getUsedRange();
  const CellRange rb = b.getUsedRange();
  const std::int64_t rows = std::max(ra.end.row.asInt(), rb.end.row.asInt());
  const std::int64_t cols = std::max(ra.end.col.asInt(), rb.end.col.asInt());
  for (std::int64_t r = 0; r <= rows; ++r) {
    for (std::int64_t c = 0; c <= cols; ++c) {
      const CellAddress at(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c));
      EXPECT_EQ(a.getCellValue(at), b.getCellValue(at)) << name << " " << at.toString();
      EXPECT_EQ(a.getCellSourceText(at), b.getCellSourceText(at)) << name << " " << at.toString();
    }
  }
}

TEST(CsvRoundTrip, SavedAsItWasRead) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  for (const Case& c : cases()) {
    const std::string source = dir.write("in.csv", c.in);
    Sheet first("First");
    open(first, source);
    for (const Cell& cell : c.cells) {
      EXPECT_EQ(first.getCellValue(CellAddress::parse(cell.address)), cell.value)
          << c.name << " " << cell.address;
    }
    const std::string saved = dir.path("saved.csv");
    writeGridCsv(first, saved);
    EXPECT_EQ(testing::readAll(saved), withLineEnds(c.out)) << c.name;

    // Loaded again: the same cells, and the same bytes when saved once more.
    Sheet second("Second");
    open(second, saved);
    expectSameCells(first, second, c.name);
    const std::string again = dir.path("again.csv");
    writeGridCsv(second, again);
    EXPECT_EQ(testing::readAll(again), testing::readAll(saved)) << c.name;
  }
}

// The lines of a written file, each with its line end; a line end inside quotes stays inside
// its line. A leading byte order mark is left out.
std::vector<std::string> writtenLines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> lines(1);
  bool quoted = false;
  bool fieldStart = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    lines.back().push_back(c);
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        lines.back().push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"' && fieldStart) quoted = true;
    if (i + 1 >= kCsvLineEnd.size() &&
        text.substr(i + 1 - kCsvLineEnd.size(), kCsvLineEnd.size()) == kCsvLineEnd) {
      lines.emplace_back();
      fieldStart = true;
      continue;
    }
    fieldStart = c == ',' || (fieldStart && c == ' ');
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// The rows written alone, in any order, are those rows' lines of the whole file byte for byte.
TEST(CsvRoundTrip, ChosenRowsAreTheirLinesOfTheWholeFile) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  for (const Case& c : cases()) {
    Sheet sheet("Sheet1");
    open(sheet, dir.write("in.csv", c.in));
    const std::string whole = dir.path("whole.csv");
    writeGridCsv(sheet, whole);
    const std::string wholeText = testing::readAll(whole);
    const std::vector<std::string> lines = writtenLines(wholeText);
    const std::string mark = wholeText.starts_with("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : "";
    const std::uint64_t rows = lines.size();
    ASSERT_EQ(rows, static_cast<std::uint64_t>(sheet.getUsedRange().end.row.asInt()) + 1) << c.name;
    std::vector<std::vector<std::uint64_t>> choices(4);
    for (std::uint64_t r = 0; r < rows; ++r) {
      choices[0].push_back(r);
      if (r % 2 == 1) choices[1].push_back(r);
      choices[2].insert(choices[2].begin(), r);
    }
    choices[3] = {rows - 1};
    const std::string part = dir.path("part.csv");
    for (const auto& chosen : choices) {
      writeGridCsvRows(sheet, part, chosen);
      std::string expected = chosen.empty() ? "" : mark;
      for (std::uint64_t r : chosen) expected += lines[r];
      EXPECT_EQ(testing::readAll(part), expected) << c.name << " rows " << chosen.size();
    }
  }
}

// The header is the first non-blank line, on the row that line has.
TEST(CsvRoundTrip, HeaderRowIsTheFirstNonBlankLine) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  Sheet sheet("Sheet1");
  open(sheet, dir.write("h.csv", "\n \nid,name,score\n1,Ann,3.5\n2,Bob,4.25\n3,Cid,2.75\n"));
  ASSERT_TRUE(sheet.hasHeaderRow());
  EXPECT_EQ(sheet.getHeaderRowIndex(), 2u);
  EXPECT_EQ(sheet.getCellValue(CellAddress::parse("A3")), CellValue("id"));
}

}  // namespace csv_round_trip_test
}  // namespace tablarium
