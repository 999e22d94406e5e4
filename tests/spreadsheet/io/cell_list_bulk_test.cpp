// The cell list read and written in pieces on the task pool, against the record-by-record forms:
// the sheet a read leaves and the bytes a write makes must not depend on where pieces are cut.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "spreadsheet/io/cell_list_bulk_reader.h"
#include "spreadsheet/io/cell_list_reader.h"
#include "spreadsheet/io/csv_text.h"
#include "spreadsheet/io/csv_writers.h"
#include "spreadsheet/io/sheet_import_adapter.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/io/io_test_util.h"
#include "tests/support/test_scale.h"

namespace tablarium {
namespace {

// Both read with auto-indexing off, as a package load does: a sheet that keeps its indexes up
// takes every read cell by cell.

// Reading record by record, each cell written as the record comes.
void readOneByOne(Sheet& sheet, const std::string& path) {
  sheet.setAutoIndexing(false);
  readCellListFile(path, {}, [&](const CellAddress& a, CellValue&& v, std::string_view f) {
    if (f.empty())
      (void)sheet.setCellValue(a, v);
    else
      sheet.setCellFormula(a, f);
  });
}

void readInPieces(Sheet& sheet, const std::string& path) {
  sheet.setAutoIndexing(false);
  SheetImportAdapter target(sheet);
  readCellListInto(path, {}, target);
}

std::string cellListOneByOne(const Sheet& sheet);

void expectSameCells(const Sheet& got, const Sheet& expected) {
  ASSERT_EQ(got.getStoredCellCount(), expected.getStoredCellCount());
  const auto cells = expected.getAllCells();
  for (const auto& [address, cell] : cells) {
    EXPECT_EQ(got.getCellValue(address), expected.getCellValue(address)) << address.toString();
    EXPECT_EQ(got.getCellFormula(address), expected.getCellFormula(address)) << address.toString();
    EXPECT_EQ(got.getCellSourceText(address), expected.getCellSourceText(address))
        << address.toString();
  }
  EXPECT_EQ(got.getAllCells().size(), cells.size());
}

// Reads the file record by record and in pieces, each into a sheet holding `held` beforehand
// (cells the list lands on are then written cell by cell), and expects the same cells; returns
// the sheet read in pieces.
std::unique_ptr<Sheet> expectBothReadsAlike(
    const std::string& path, const std::vector<std::pair<CellAddress, CellValue>>& held = {}) {
  Sheet expected("Expected");
  auto got = std::make_unique<Sheet>("Got");
  for (Sheet* sheet : {&expected, got.get()})
    for (const auto& [address, value] : held) (void)sheet->setCellValue(address, value);
  readOneByOne(expected, path);
  readInPieces(*got, path);
  expectSameCells(*got, expected);
  return got;
}

// Rows of five cells, past three pieces of 65,536 records, with formulas, merge markers, empty
// values, quoted line ends and lines that make no cell throughout; lines out of order or
// repeated, and cells far to the right (when asked), only in rows 20,000 to 20,999, so that the
// pieces there are written cell by cell and the others in one write each.
std::string mixedCellList(std::uint32_t seed, bool farRight, std::uint32_t rows = 45000) {
  std::mt19937 rng(seed);
  std::string out = "ROW,COL,VALUE,FORMULA,TYPE\r\n";
  const auto line = [&](std::uint32_t r, std::uint32_t c, std::string_view rest) {
    out += std::to_string(r) + "," + std::to_string(c) + "," + std::string(rest) + "\r\n";
  };
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < 5; ++c) {
      switch (rng() % 200) {
        case 0:
          line(r, c, "3,=A1+2,NUMBER");
          continue;
        case 1:
          line(r, c, ",,MERGED");
          continue;
        case 2:
          line(r, c, ",,EMPTY");
          continue;
        case 3:
          if (r / 1000 == 20) line(r - 10, c, "back,,TEXT");
          break;
        case 4:
          if (farRight && r / 1000 == 20) line(r, 9000, "far,,TEXT");
          break;
        case 5:
          line(r, c, "\"two\r\nlines, quoted\",,TEXT");
          continue;
        case 6:
          out += "garbage\r\n\r\n";
          break;
        default:
          break;
      }
      switch (c) {
        case 0:
          line(r, c, std::to_string(rng() % 100000) + ".50,,NUMBER");
          break;
        case 1:
          line(r, c, "name " + std::to_string(rng() % 997) + ",,TEXT");
          break;
        case 2:
          line(r, c, "2024-01-0" + std::to_string(1 + rng() % 9) + ",,DATE");
          break;
        case 3:
          line(r, c, (rng() % 2 ? "true" : "false") + std::string(",,BOOLEAN"));
          break;
        default:
          line(r, c, "{\"k\": " + std::to_string(r) + "},,TEXT");
      }
    }
  }
  return out;
}

TEST(CellListBulkRead, SameSheetAsRecordByRecord) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  // Fewer rows under a sanitizer or Wine keep several pieces, the rows out of order and rows
  // after them.
  const std::uint32_t rows = testing::sizeFor(45000u, 22000u);
  const std::string ordered = mixedCellList(5, true, rows);
  std::string plain = "ROW,COL,VALUE,FORMULA,TYPE\n";
  for (std::uint32_t r = 0; r < testing::sizeFor(70000u, 35000u); ++r)
    for (std::uint32_t c = 0; c < 3; ++c)
      plain +=
          std::to_string(r) + "," + std::to_string(c) + "," + std::to_string(r * c) + ",,NUMBER\n";
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"mixed.csv", ordered},
                                    {"plain.csv", plain},
                                    {"headless.csv", ordered.substr(ordered.find('\n') + 1)}}) {
    SCOPED_TRACE(name);
    const std::string path = dir.write(name, bytes);
    expectBothReadsAlike(path);
    expectBothReadsAlike(path, {{CellAddress(rows * 2 / 3, 1), CellValue("kept?")},
                                {CellAddress(rows * 2, 7), CellValue("below")}});
  }
}

// Fed from a producer in odd-sized writes and cut into small windows and pieces, so that windows
// and pieces end inside records, inside quoted line ends, inside rows and inside a record longer
// than a window; a byte order mark and line ends of CR alone come through as from a file.
TEST(CellListBulkRead, SameSheetWhereverTheInputIsCut) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  std::string mixed = mixedCellList(7, true);
  mixed.resize(mixed.find("\r\n21000,") + 2);
  // Quoted values whose inner lines read like records of their own.
  for (std::uint32_t r = 21000; r < 21300; ++r)
    mixed += std::to_string(r) + ",0,\"in\r\n" + std::to_string(r + 1) + ",1,not a cell\r\n" +
             std::to_string(r + 1) + ",2,nor this,,TEXT\",,TEXT\r\n" + std::to_string(r) +
             ",1,plain,,TEXT\r\n";
  mixed += "21300,0,\"" + std::string(5000, 'x') + "\r\n" + std::string(3000, 'y') + "\",,TEXT\r\n";
  const std::string crOnly =
      "\xEF\xBB\xBFROW,COL,VALUE,FORMULA,TYPE\r0,0,a,,TEXT\r0,1,\"two\rlines\",,TEXT\r\r3,2,4,,"
      "NUMBER";
  // No header line: the first record that reads like one is still a cell.
  const std::string headerCell = "0,0,a,,TEXT\n0,1,Row or Col,,TEXT\n0,2,2,,NUMBER\n1,0,b,,TEXT\n";
  struct Case {
    const char* name;
    const std::string* bytes;
    CellListCuts cuts;
  };
  const Case cases[] = {{"mixed, 64 KiB windows", &mixed, {64 << 10, 4 << 10}},
                        {"mixed, 3000-byte windows", &mixed, {3000, 500}},
                        {"mixed, 200-byte windows", &mixed, {200, 37}},
                        {"CR only", &crOnly, {16, 8}},
                        {"CR only, one window", &crOnly, {}},
                        {"header line that makes a cell", &headerCell, {}},
                        {"header line that makes a cell, small pieces", &headerCell, {64, 16}}};
  for (const Case& c : cases) {
    const std::string path = dir.write("list.csv", *c.bytes);
    Sheet expected("Expected");
    readOneByOne(expected, path);
    // Written in pieces, or into room taken three pieces ahead of the filling as an archive
    // member inflated side by side takes it: rooms then cross the ends of windows.
    for (const bool intoRoom : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (intoRoom ? ", into room" : ""));
      Sheet got("Got");
      got.setAutoIndexing(false);
      SheetImportAdapter target(got);
      if (intoRoom) {
        readCellListInto(
            [&](CellListRoom& room) {
              std::deque<std::pair<char*, std::string_view>> ahead;
              const auto fillOldest = [&] {
                std::memcpy(ahead.front().first, ahead.front().second.data(),
                            ahead.front().second.size());
                ahead.pop_front();
                room.filled();
              };
              for (std::size_t at = 0; at < c.bytes->size(); at += 777) {
                const std::string_view piece = std::string_view(*c.bytes).substr(at, 777);
                ahead.emplace_back(room.take(piece.size()), piece);
                if (ahead.size() == 3) fillOldest();
              }
              while (!ahead.empty()) fillOldest();
            },
            {}, target, c.cuts);
      } else {
        readCellListInto(
            [&](const CellListByteSink& write) {
              for (std::size_t at = 0; at < c.bytes->size(); at += 777)
                write(std::string_view(*c.bytes).substr(at, 777));
            },
            {}, target, c.cuts);
      }
      expectSameCells(got, expected);
    }
  }
}

// Records of many shapes on either side of the one-pass read (no quote, row and column plain
// digits) between plain ones, with LF and CR LF line ends, in files with a header line and
// without one, where the first record that names ROW and COL in any case is the header: each is
// read as record by record, wherever windows and pieces are cut.
TEST(CellListBulkRead, RecordShapesReadAsRecordByRecord) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  // "#" stands for the row.
  const std::string_view shapes[] = {"#,1,plain,,TEXT",
                                     "#,01,leading zero,,TEXT",
                                     "#,1,\"a,b\",,TEXT",
                                     "#,1,\"two\nlines, one cell\",,TEXT",
                                     "#,1,\"#,2,not a cell,,TEXT\",,TEXT",
                                     "#,1,a\"b,,TEXT",
                                     "#,1,  \"q, r\"  ,,TEXT",
                                     "#,1,x",
                                     "#,1,",
                                     "#,1,x,",
                                     "#,1,x,,TEXT,extra",
                                     "#,1,2.50,,NUMBER",
                                     "#,1,1e3,,NUMBER",
                                     "#,1,abc,,NUMBER",
                                     "#,1,3,=A1+1,NUMBER",
                                     "#,1,x,\"=A1&\"\"b\"\"\",TEXT",
                                     "#,1,,,MERGED",
                                     "#,1,__MERGED__,,TEXT",
                                     "#,1,x,,text",
                                     "#,1,true,,BOOLEAN",
                                     "#,1,2024-02-29,,DATE",
                                     "#,1,2016-01-31 12:17:25,,DATETIME",
                                     "#, 1,blank before the column,,TEXT",
                                     "# ,1,blank after the row,,TEXT",
                                     "+#,1,signed row,,TEXT",
                                     "#,1.0,column with a point,,TEXT",
                                     "#,,no column,,TEXT",
                                     "#",
                                     "#,1",
                                     "\"#\",1,quoted row,,TEXT",
                                     "#,\"1\",quoted column,,TEXT",
                                     "   #,1,padded line,,TEXT   ",
                                     "\xC2\xA0#,1,no-break space,,TEXT",
                                     "#,4294967295,largest column,,TEXT",
                                     "#,4294967296,column past 32 bits,,TEXT",
                                     "#,99999999999999,long column,,TEXT",
                                     "#,0000000004294967295,zeros before the largest,,TEXT",
                                     "#,0000000004294967296,zeros before 32 bits,,TEXT",
                                     "#,000000000001,many leading zeros,,TEXT",
                                     "#,1,tab\tinside,,TEXT",
                                     "#,1,rOw and cOL,,TEXT",
                                     "",
                                     "   "};
  const auto listOf = [&](std::string_view head, std::string_view lineEnd, std::uint32_t rows,
                          std::uint32_t headerAt, std::string_view headerLike) {
    std::string out(head);
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::string row = std::to_string(r);
      out += row + ",0,first " + row + ",,TEXT";
      out += lineEnd;
      if (r == headerAt) {
        out += headerLike;
        out += lineEnd;
      }
      for (const char c : shapes[r % std::size(shapes)]) {
        if (c == '#')
          out += row;
        else if (c == '\n')
          out += lineEnd;
        else
          out.push_back(c);
      }
      out += lineEnd;
      out += row + ",2," + std::to_string(r * 3) + ",,NUMBER";
      out += lineEnd;
    }
    return out;
  };
  const std::uint32_t rows = 8 * std::size(shapes);
  const std::uint32_t none = ~0u;
  const std::string files[] = {
      listOf("ROW,COL,VALUE,FORMULA,TYPE\n", "\n", rows, none, ""),
      listOf("ROW,COL,VALUE,FORMULA,TYPE\r\n", "\r\n", rows, none, ""),
      listOf("row,col,value,formula,type\n", "\n", rows, none, ""),
      // No header line: the first record that names both, in whatever case, is dropped.
      listOf("", "\n", rows, 200, "rOw,CoL,vAlUe"),
      listOf("", "\r\n", rows, 3, "nothing here,,TEXT,RoWcOl"), listOf("", "\n", rows, none, "")};
  const CellListCuts cuts[] = {{}, {4096, 512}, {300, 64}};
  for (std::size_t f = 0; f < std::size(files); ++f) {
    const std::string path = dir.write("shapes.csv", files[f]);
    Sheet expected("Expected");
    readOneByOne(expected, path);
    for (const CellListCuts& cut : cuts) {
      SCOPED_TRACE("file " + std::to_string(f) + ", window " + std::to_string(cut.windowBytes));
      Sheet got("Got");
      got.setAutoIndexing(false);
      SheetImportAdapter target(got);
      readCellListInto(
          [&](const CellListByteSink& write) {
            for (std::size_t at = 0; at < files[f].size(); at += 1000)
              write(std::string_view(files[f]).substr(at, 1000));
          },
          {}, target, cut);
      expectSameCells(got, expected);
    }
    Sheet fromFile("FromFile");
    readInPieces(fromFile, path);
    expectSameCells(fromFile, expected);
  }
}

// TEXT and NUMBER values are laid out from the bytes read, quoted ones from their unquoted form:
// each comes back as record by record, TEXT as the text it names, in rows written in one go and
// cell by cell alike.
TEST(CellListBulkRead, TextAndNumberValuesComeBackAsWritten) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  struct Case {
    std::string_view field;  // as written in the list
    std::string_view text;   // the value it names
  };
  const Case cases[] = {{"plain", "plain"},
                        {"8 bytes!", "8 bytes!"},
                        {"nine byte", "nine byte"},
                        {"Gr\xC3\xBC\xC3\x9F Gott; long enough for the arena",
                         "Gr\xC3\xBC\xC3\x9F Gott; long enough for the arena"},
                        {"\"a, b\"", "a, b"},
                        {"\"say \"\"hi\"\" twice\"", "say \"hi\" twice"},
                        {"\"\"\"\"", "\""},
                        {"{\"k\": 1}", "{\"k\": 1}"},
                        {"\"{\"\"k\"\": [1, 2]}\"", "{\"k\": [1, 2]}"},
                        {"\"  padded  \"", "  padded  "},
                        {"\"two\nlines\"", "two\nlines"}};
  // Numbers whose form writes them back as they stand, and others that keep their text.
  const std::string_view numbers[] = {"1",        "0.50",      "6.5",   "-12.340",
                                      "1e3",      "-0",        "007",   "1.0",
                                      "\"3.25\"", "0.1234567", "1E+20", "1234567890123456789012",
                                      "+4",       " 5",        "x"};
  const auto numberColumn = [&](std::size_t k) {
    return static_cast<std::uint32_t>(std::size(cases) + k);
  };
  std::string list = "ROW,COL,VALUE,FORMULA,TYPE\n";
  for (std::uint32_t r = 0; r < 3000; ++r) {
    for (std::uint32_t c = 0; c < std::size(cases); ++c)
      list += std::to_string(r) + "," + std::to_string(c) + "," + std::string(cases[c].field) +
              ",,TEXT\n";
    for (std::size_t k = 0; k < std::size(numbers); ++k)
      list += std::to_string(r) + "," + std::to_string(numberColumn(k)) + "," +
              std::string(numbers[k]) + ",,NUMBER\n";
  }
  const std::string path = dir.write("texts.csv", list);
  const auto got = expectBothReadsAlike(path);
  const auto held = expectBothReadsAlike(path, {{CellAddress(1500, 3), CellValue("kept?")}});
  EXPECT_EQ(got->getCellValue(CellAddress(0, numberColumn(1))).getType(), CellType::Number);
  for (const Sheet* sheet : {got.get(), held.get()}) {
    for (const std::uint32_t r : {0u, 1499u, 1500u, 2999u}) {
      for (std::uint32_t c = 0; c < std::size(cases); ++c) {
        const CellValue value = sheet->getCellValue(CellAddress(r, c));
        EXPECT_EQ(value.getType(), CellType::Text) << r << "," << c;
        EXPECT_EQ(value.toString(), cases[c].text) << r << "," << c;
      }
    }
  }
}

// BOOLEAN, DATE and DATETIME values in their plain forms are laid out without a value being
// built, the others are built: each comes back as record by record, and is written back as it
// was read, in rows written in one go and cell by cell alike.
TEST(CellListBulkRead, BooleanAndDateValuesComeBackAsWritten) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  const std::string_view fields[] = {"true,,BOOLEAN",
                                     "FALSE,,BOOLEAN",
                                     "Yes,,BOOLEAN",
                                     "\"on\",,BOOLEAN",
                                     "0,,BOOLEAN",
                                     "x,,BOOLEAN",
                                     "2024-02-29,,DATE",
                                     "2024-2-9,,DATE",
                                     "\"2024-03-01\",,DATE",
                                     "2023-02-30,,DATE",
                                     "1999/12/31,,DATE",
                                     "not a date,,DATE",
                                     "2016-01-31 12:17:25,,DATETIME",
                                     "2016-01-31T12:17:25,,DATETIME",
                                     "2016-1-31 2:17:25,,DATETIME",
                                     "2016-01-31  12:17:25,,DATETIME",
                                     "\"2020-05-06 07:08:09\",,DATETIME",
                                     "2016-01-31 25:17:25,,DATETIME"};
  std::string list = "ROW,COL,VALUE,FORMULA,TYPE\n";
  for (std::uint32_t r = 0; r < 3000; ++r)
    for (std::uint32_t c = 0; c < std::size(fields); ++c)
      list += std::to_string(r) + "," + std::to_string(c) + "," + std::string(fields[c]) + "\n";
  const std::string path = dir.write("typed.csv", list);
  const auto got = expectBothReadsAlike(path);
  const auto held = expectBothReadsAlike(path, {{CellAddress(1500, 3), CellValue("kept?")}});
  EXPECT_EQ(got->getCellValue(CellAddress(7, 0)).getType(), CellType::Boolean);
  EXPECT_EQ(got->getCellValue(CellAddress(7, 6)).getType(), CellType::Date);
  EXPECT_EQ(got->getCellValue(CellAddress(7, 12)).getType(), CellType::DateTime);
  for (const Sheet* sheet : {got.get(), held.get()}) {
    Sheet expected("Expected");
    readOneByOne(expected, path);
    EXPECT_EQ(cellListOneByOne(*sheet), cellListOneByOne(expected));
  }
}

// Also from a producer that leaves room it took unfilled.
TEST(CellListBulkRead, ProducerFailureReachesTheCaller) {
  std::string list = "ROW,COL,VALUE,FORMULA,TYPE\n";
  for (int r = 0; r < 2000; ++r) list += std::to_string(r) + ",0,x,,TEXT\n";
  const std::string_view half = std::string_view(list).substr(0, list.size() / 2);
  for (const bool intoRoom : {false, true}) {
    SCOPED_TRACE(intoRoom ? "into room" : "written");
    Sheet sheet("Sheet1");
    SheetImportAdapter target(sheet);
    try {
      if (intoRoom) {
        readCellListInto(
            [&](CellListRoom& room) {
              std::memcpy(room.take(half.size()), half.data(), half.size());
              room.filled();
              (void)room.take(5000);
              throw std::runtime_error("member is damaged");
            },
            {}, target, {4096, 1024});
      } else {
        readCellListInto(
            [&](const CellListByteSink& write) {
              write(half);
              throw std::runtime_error("member is damaged");
            },
            {}, target, {4096, 1024});
      }
      FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "member is damaged");
    }
  }
}

// The writer as it was before the rows were formatted in blocks: one cell after the other.
std::string cellListOneByOne(const Sheet& sheet) {
  std::string out(kCellListHeader);
  out.append(kCsvLineEnd);
  const CellRange range = sheet.getUsedRange();
  std::string scratch;
  for (std::int32_t r = 0; r <= range.end.row.asInt(); ++r) {
    for (std::int32_t c = 0; c <= range.end.col.asInt(); ++c) {
      const CellAddress a(r, c);
      const Cell cell = sheet.getCell(a);
      const std::string& formula = cell.getFormula();
      const CellValue value = formula.empty() ? cell.data.value : sheet.getCellValue(a);
      if (value.getType() == CellType::Empty && formula.empty()) continue;
      out += std::to_string(r) + "," + std::to_string(c) + ",";
      scratch.clear();
      const std::string source = sheet.getCellSourceText(a).value_or("");
      appendCellListValueText(scratch, value, value.isEmpty() ? std::string_view() : source);
      appendCsvField(out, scratch, ',');
      out.push_back(',');
      appendCsvField(out, formula, ',');
      out.push_back(',');
      out.append(cellListTypeWord(value.getType()));
      out.append(kCsvLineEnd);
    }
  }
  return out;
}

TEST(CellListBulkWrite, SameBytesAsCellByCell) {
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  const std::string path = dir.write("source.csv", mixedCellList(9, false));
  Sheet sheet("Sheet1");
  readInPieces(sheet, path);
  // Formulas at the edges of the writer's blocks of 8,192 rows, one whose value is empty.
  for (const std::int32_t r : {0, 8191, 8192, 16383, 44999})
    sheet.setCellFormula(CellAddress(r, 2), "=A" + std::to_string(r + 1) + "*2");
  sheet.setCellFormula(CellAddress(8192, 3), "=Z1");
  const std::string written = dir.path("written.csv");
  writeCellListCsv(sheet, written, true);
  const std::string bytes = testing::readAll(written);
  EXPECT_EQ(bytes, cellListOneByOne(sheet));
  EXPECT_NE(bytes.find("8191,2,"), std::string::npos);
  // Shown columns in another order than the stored ones.
  ASSERT_TRUE(sheet.moveColumn(4, 0));
  writeCellListCsv(sheet, written, true);
  EXPECT_EQ(testing::readAll(written), cellListOneByOne(sheet));
}

}  // namespace
}  // namespace tablarium
