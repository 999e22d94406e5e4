// The store's raw-text forms and its bulk write of prepared rows.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "spreadsheet/storage/raw_text_form.h"
#include "spreadsheet/storage/sparse_storage.h"

namespace tablarium {
namespace {

CellAddress at(std::int32_t row, std::int32_t col) {
  return CellAddress(row, col);
}

CellValue withRaw(CellValue v, std::string_view raw) {
  v.setRawText(raw);
  return v;
}

std::string fixed(double x, int digits) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, digits);
  return std::string(buf, res.ptr);
}

CellValue withoutRaw(CellValue v) {
  v.setRawText({});
  return v;
}

// Where the file text of a value is kept: named by the slot alone, as a text of the column, or
// with the whole value in the side table. Each reads back as the plain value, its text beside it.
TEST(SparseStorageRawText, EachFormReadsBackEqual) {
  enum Where { Slot, Text, Side };
  struct Case {
    const char* name;
    CellValue value;
    Where where;
  };
  const DateTime dt{{2016, 1, 31}, {12, 17, 25}};
  const Case cases[] = {
      {"fixed 2", withRaw(CellValue(6.0), "6.00"), Slot},
      {"fixed 0", withRaw(CellValue(1e6), "1000000"), Slot},
      {"negative zero fixed", withRaw(CellValue(-0.0), "-0.0"), Slot},
      {"fixed 31", withRaw(CellValue(0.5), fixed(0.5, 31)), Slot},
      {"date-time with a blank", withRaw(CellValue(dt), "2016-01-31 12:17:25"), Slot},
      {"leading zeros", withRaw(CellValue(7.0), "007"), Text},
      {"exponent", withRaw(CellValue(1000.0), "1e3"), Text},
      {"plus sign", withRaw(CellValue(5.0), "+5"), Text},
      {"fixed 32", withRaw(CellValue(0.5), fixed(0.5, 32)), Text},
      {"stale raw text", withRaw(CellValue(8.0), "007"), Side},
      {"integer precision", withRaw(CellValue(std::int64_t{42}), "42.0"), Side},
      {"date", withRaw(CellValue(Date{2024, 1, 5}), "2024-1-5"), Side},
      {"short date-time", withRaw(CellValue(dt), "2016-1-31 12:17:25"), Side},
      {"time", withRaw(CellValue(Time{9, 5, 0}), "9:05:00"), Side},
  };
  for (const Case& c : cases) {
    SparseStorage s;
    s.setCellValue(at(3, 1), c.value);
    const StorageMemory m = s.memoryUsage();
    EXPECT_EQ(m.textBytes > 0, c.where == Text) << c.name;
    EXPECT_EQ(m.sideValues > 0, c.where == Side) << c.name;
    const CellValue back = s.getCellValue(at(3, 1));
    EXPECT_EQ(back, withoutRaw(c.value)) << c.name;
    EXPECT_TRUE(back.rawText().empty()) << c.name;
    if (c.where != Side) {
      EXPECT_FALSE(back.hasExtras()) << c.name;
    }
    EXPECT_EQ(back.toString(), c.value.toString()) << c.name;
    EXPECT_EQ(s.getSourceText(at(3, 1)), std::string(c.value.rawText())) << c.name;
    EXPECT_EQ(s.tryGetCell(at(3, 1))->value, back) << c.name;
    // The same through a prepared row.
    PreparedRows rows;
    SparseStorage::prepare(c.value, RawTextForm::None, rows);
    rows.endRow();
    rows.finish();
    SparseStorage t;
    t.appendRows(3, 1, rows);
    EXPECT_EQ(t.getCellValue(at(3, 1)), withoutRaw(c.value)) << c.name;
    EXPECT_EQ(t.getSourceText(at(3, 1)), std::string(c.value.rawText())) << c.name;
  }
  // The file text is no part of the value: the number read from "6.00" is the plain 6.
  SparseStorage s;
  s.setCellValue(at(0, 0), withRaw(CellValue(6.0), "6.00"));
  EXPECT_EQ(s.getCellValue(at(0, 0)), CellValue(6.0));
  EXPECT_EQ(s.getColumnValues(0, 0, 0).front(), CellValue(6.0));
  EXPECT_EQ(s.getCellValue(at(0, 0)).toString(), "6");
  // A boolean's raw text shows, so it stays in the value; a plain value has no file text.
  s.setCellValue(at(1, 0), CellValue(true, "Yes"));
  EXPECT_EQ(s.getCellValue(at(1, 0)).rawText(), "Yes");
  EXPECT_EQ(s.getSourceText(at(1, 0)), std::nullopt);
  s.setCellValue(at(2, 0), CellValue(6.0));
  EXPECT_EQ(s.getSourceText(at(2, 0)), std::nullopt);
  EXPECT_EQ(s.getSourceText(at(9, 9)), std::nullopt);
}

// The file text belongs to the slot: structure changes carry it with the cell, any write of a
// value drops it, and a walk that leaves the value alone keeps it.
TEST(SparseStorageRawText, SourceTextFollowsTheCellUntilAWrite) {
  const struct {
    const char* name;
    CellValue value;
  } cases[] = {
      {"fixed", withRaw(CellValue(6.0), "6.00")},
      {"arena", withRaw(CellValue(7.0), "007")},
      {"side", withRaw(CellValue(Date{2024, 1, 5}), "2024-1-5")},
  };
  for (const auto& c : cases) {
    SparseStorage s;
    s.setCellValue(at(5, 2), c.value);
    const std::string raw(c.value.rawText());
    s.insertRows(0, 3);
    s.insertColumns(0, 1);
    EXPECT_EQ(s.getSourceText(at(8, 3)), raw) << c.name;
    s.deleteRows(0, 2);
    s.deleteColumns(1, 1);
    EXPECT_EQ(s.getSourceText(at(6, 2)), raw) << c.name;
    s.setCellStyle(at(6, 2), CellStyle{});
    s.forEachCell([](const CellAddress&, OptimizedCell& rec) {
      rec.styleId = 0;
      return 0;
    });
    EXPECT_EQ(s.getSourceText(at(6, 2)), raw) << c.name;
    // The same value written again is a write: the text goes.
    s.setCellValue(at(6, 2), withoutRaw(c.value));
    EXPECT_EQ(s.getSourceText(at(6, 2)), std::nullopt) << c.name;
    EXPECT_EQ(s.getCellValue(at(6, 2)), withoutRaw(c.value)) << c.name;
    s.setCellValue(at(6, 2), c.value);
    s.setCell(at(6, 2), withoutRaw(c.value), CellStyle{}, CellMetadata{}, "");
    EXPECT_EQ(s.getSourceText(at(6, 2)), std::nullopt) << c.name;
    s.setCellValue(at(6, 2), c.value);
    s.removeCell(at(6, 2));
    s.setCellValue(at(6, 2), withoutRaw(c.value));
    EXPECT_EQ(s.getSourceText(at(6, 2)), std::nullopt) << c.name;
  }
}

// A price column read from a file: a million numbers whose text has two fraction digits keep
// no text and no side value, through a cell-by-cell write and through prepared rows.
TEST(SparseStorageRawText, MillionFixedFormNumbersKeepNoText) {
  constexpr std::int32_t kRows = 1'000'000;
  SparseStorage byCell;
  SparseStorage byRows;
  PreparedRows rows;
  for (std::int32_t r = 0; r < kRows; ++r) {
    const double x = (r % 100000) / 10.0;  // 0.0, 0.1, ...: always a trailing zero at two digits
    byCell.setCellValue(at(r, 0), withRaw(CellValue(x), fixed(x, 2)));
    SparseStorage::prepareNumber(x, fixedRawTextForm(2), rows);
    rows.endRow();
  }
  rows.finish();
  byRows.appendRows(0, 0, rows);
  for (const SparseStorage* s : {&byCell, &byRows}) {
    const StorageMemory m = s->memoryUsage();
    EXPECT_EQ(s->getCellCount(), static_cast<std::uint64_t>(kRows));
    EXPECT_EQ(m.textBytes, 0u);
    EXPECT_EQ(m.sideValues, 0u);
    EXPECT_LT(m.total(), static_cast<std::uint64_t>(kRows) * 10);
    for (const std::int32_t r : {0, 1, 12345, kRows - 1}) {
      const double x = (r % 100000) / 10.0;
      EXPECT_EQ(s->getCellValue(at(r, 0)), CellValue(x)) << r;
      EXPECT_EQ(s->getSourceText(at(r, 0)), fixed(x, 2)) << r;
    }
  }
}

// Values of every kind the bulk write takes, with the forms beside them.
struct Prepared {
  CellValue value;  // without the form's text
  RawTextForm form = RawTextForm::None;
  CellValue whole() const {
    CellValue v = value;
    applyRawTextForm(v, form);
    return v;
  }
};

std::vector<Prepared> mixedRow(std::mt19937& rng, std::size_t width) {
  std::vector<Prepared> row;
  for (std::size_t f = 0; f < width; ++f) {
    const auto pick = static_cast<unsigned>(rng() % 14);
    const double x = static_cast<double>(rng() % 100000) / 100.0;
    switch (pick) {
      case 0:
        row.push_back({CellValue()});
        break;
      case 1:
        row.push_back({CellValue(x)});
        break;
      case 2:
        row.push_back({CellValue(x), fixedRawTextForm(3)});
        break;
      case 3:
        row.push_back({withRaw(CellValue(7.0), "007")});
        break;
      case 4:
        row.push_back({CellValue("short")});
        break;
      case 5:
        row.push_back({CellValue(std::string(20 + rng() % 200, 'a' + static_cast<char>(f % 26)))});
        break;
      case 6:
        row.push_back({CellValue(" {\"k\": 1} ")});
        break;  // marked JSON by the store
      case 7:
        row.push_back({CellValue(true, "Yes")});
        break;
      case 8:
        row.push_back({CellValue(false, "a rather long raw text")});
        break;
      case 9:
        row.push_back({CellValue(Date{2024, 1 + static_cast<int>(rng() % 12), 5})});
        break;
      case 10:
        row.push_back(
            {CellValue(DateTime{{2016, 1, 31}, {12, 17, 25}}), RawTextForm::DateTimeSpace});
        break;
      case 11:
        row.push_back({CellValue(1.5, NumberPrecision::Decimal2, true, 2)});
        break;
      case 12:
        row.push_back({CellValue(ErrorType::NA)});
        break;
      default:
        row.push_back({CellValue(std::string(300, 'z'), true)});
        break;
    }
  }
  return row;
}

void prepareRow(PreparedRows& rows, const std::vector<Prepared>& row) {
  for (const Prepared& p : row) {
    if (p.value.isText() && !p.value.isJson() && p.value.textView().size() < 250) {
      SparseStorage::prepareText(p.value.textView(), rows);
    } else if (p.value.isNumber() && p.value.rawText().empty() && !p.value.isCurrency()) {
      SparseStorage::prepareNumber(p.value.asNumber(), p.form, rows);
    } else if (p.form != RawTextForm::None) {
      SparseStorage::prepareDateTime(p.value.asDateTime(), p.form, rows);
    } else {
      SparseStorage::prepare(p.value, RawTextForm::None, rows);
    }
  }
  rows.endRow();
}

void expectSameCells(const SparseStorage& a, const SparseStorage& b) {
  ASSERT_EQ(a.getCellCount(), b.getCellCount());
  EXPECT_EQ(a.getBounds(), b.getBounds());
  const auto cells = a.copyCellMap();
  for (const auto& [address, rec] : cells) {
    EXPECT_EQ(rec.value, b.getCellValue(address)) << address.toString();
    EXPECT_EQ(rec.value.isJson(), b.getCellValue(address).isJson()) << address.toString();
    EXPECT_EQ(a.getSourceText(address), b.getSourceText(address)) << address.toString();
  }
}

// Appending prepared rows gives the store setCellValue of every value would give: over free
// cells (the fresh import), across block ends, with short rows, over cells written before,
// whose texts are rewritten (and the arena compacted) as a cell-by-cell write would, and above
// cells written further down, whose blocks the new ones go before.
TEST(SparseStorageImport, AppendedRowsEqualCellByCellWrites) {
  std::mt19937 rng(21);
  constexpr std::uint32_t kFirstRow = 300;  // the rows run over a block end at 512
  constexpr std::uint32_t kFirstColumn = 2;
  std::vector<std::vector<Prepared>> table;
  for (int r = 0; r < 400; ++r) table.push_back(mixedRow(rng, r % 37 == 0 ? 3 : 9));
  PreparedRows rows;
  for (const auto& row : table) prepareRow(rows, row);
  rows.finish();
  ASSERT_EQ(rows.rowCount(), table.size());

  enum class Before { Nothing, Written, FurtherDown };
  for (const Before before : {Before::Nothing, Before::Written, Before::FurtherDown}) {
    const bool written = before == Before::Written;
    SparseStorage bulk;
    SparseStorage byCell;
    if (before == Before::FurtherDown) {
      for (SparseStorage* s : {&bulk, &byCell}) {
        for (std::int32_t c = 0; c < 12; ++c) s->setCellValue(at(5000 + c, c), CellValue(1.5 * c));
      }
    }
    if (written) {
      // Long texts under the rows to come, then most of them replaced: the arena wants compacting.
      for (SparseStorage* s : {&bulk, &byCell}) {
        for (std::int32_t r = 0; r < 500; ++r) {
          for (std::int32_t c = 0; c < 12; ++c)
            s->setCellValue(at(r, c), CellValue(std::string(400, 'q')));
        }
        for (std::int32_t r = 0; r < 500; r += 2)
          s->setCellValue(at(r, 4), CellValue(std::string(300, 'r')));
      }
    }
    bulk.appendRows(kFirstRow, kFirstColumn, rows);
    for (std::size_t r = 0; r < table.size(); ++r) {
      for (std::size_t f = 0; f < table[r].size(); ++f) {
        const CellValue v = table[r][f].whole();
        if (v.isEmpty()) continue;  // an empty field is passed over
        byCell.setCellValue(at(static_cast<std::int32_t>(kFirstRow + r),
                               static_cast<std::int32_t>(kFirstColumn + f)),
                            v);
        EXPECT_EQ(SparseStorage::preparedValue(rows, r, f), v);
      }
    }
    SCOPED_TRACE(before == Before::Written       ? "over written cells"
                 : before == Before::FurtherDown ? "above cells further down"
                                                 : "over free cells");
    expectSameCells(bulk, byCell);
    expectSameCells(byCell, bulk);
    if (!written) {
      EXPECT_EQ(bulk.memoryUsage().deadTextBytes, 0u);
    }
  }
}

// The background write of a whole import gives what appending the same runs in order gives:
// runs of mixed kinds (side values included), ragged and of different widths, some crossing
// block ends, with a gap of rows between two; the runs are let go once stored. Rows above those
// added before, and a store that holds a cell, are refused.
TEST(SparseStorageImport, BackgroundWriteEqualsAppendingInOrder) {
  std::mt19937 rng(7);
  struct Run {
    std::uint32_t firstRow;
    std::shared_ptr<PreparedRows> rows;
  };
  std::vector<Run> runs;
  std::uint32_t row = 5;
  for (const std::size_t count : {300u, 1u, 700u, 40u, 256u}) {
    auto rows = std::make_shared<PreparedRows>();
    for (std::size_t r = 0; r < count; ++r)
      prepareRow(*rows, mixedRow(rng, r % 11 == 0 ? 2 : 5 + runs.size()));
    rows->finish();
    runs.push_back({row, rows});
    row += static_cast<std::uint32_t>(count) + (runs.size() == 2 ? 1000u : 0u);
  }
  SparseStorage inOrder;
  for (const Run& r : runs) inOrder.appendRows(r.firstRow, 1, *r.rows);
  SparseStorage background;
  {
    SparseStorage::BackgroundAppend write(background);
    for (const Run& r : runs) write.add(r.firstRow, 1, r.rows);
    EXPECT_THROW(write.add(runs.back().firstRow, 1, runs.back().rows), std::logic_error);
    write.finish();
  }
  expectSameCells(inOrder, background);
  expectSameCells(background, inOrder);
  for (const Run& r : runs) EXPECT_EQ(r.rows.use_count(), 1);
  EXPECT_THROW(SparseStorage::BackgroundAppend{background}, std::logic_error);
}

TEST(SparseStorageImport, RowsPastTheLastIndexAreRefusedBeforeAnyWrite) {
  PreparedRows rows;
  for (int r = 0; r < 3; ++r) {
    SparseStorage::prepareNumber(1.0, RawTextForm::None, rows);
    SparseStorage::prepareNumber(2.0, RawTextForm::None, rows);
    rows.endRow();
  }
  rows.finish();
  SparseStorage s;
  const auto last = static_cast<std::uint32_t>(kMaxIndex);
  EXPECT_THROW(s.appendRows(last - 1, 0, rows), std::exception);
  EXPECT_THROW(s.appendRows(0, last, rows), std::exception);
  EXPECT_EQ(s.getCellCount(), 0u);
  s.appendRows(last - 2, last - 1, rows);
  EXPECT_EQ(s.getCellCount(), 6u);
  EXPECT_EQ(s.getBounds(), std::make_pair(std::uint64_t{last}, std::uint64_t{last}));
}

}  // namespace
}  // namespace tablarium
