/*
 * Exercises SparseStorage through its public calls: each test fills a store of its own, changes
 * it, and compares what comes back with values worked out by hand, with a plain std::map, or with
 * a second way of reading the same cells. The sample values feed both the round-trip test and the
 * peek test near the end. Beyond values, the checks cover what travels with a cell (style id,
 * formula id, source text), the bounds and counts kept for the whole store, and its memory
 * figures. Several row numbers sit on either side of multiples of 256, where one block of a column
 * ends and the next begins.
 */
#include "spreadsheet/storage/sparse_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include "tests/support/test_scale.h"

namespace tablarium {
namespace sparse_storage_test {

CellAddress at(std::int32_t row, std::int32_t col) {
  return CellAddress(row, col);
}

// Takes the value by copy and gives the changed copy back, so a sample can be written as one
// expression inside an initializer list.
CellValue withFormulaText(CellValue v, std::string_view f) {
  v.setFormula(f);
  return v;
}
// An empty raw text clears the one the value had; the round-trip test relies on this to turn a
// sample into the value it expects back.
CellValue withRaw(CellValue v, std::string_view raw) {
  v.setRawText(raw);
  return v;
}

// Values of every kind, with the display options and rare fields that must survive storage.
std::vector<std::pair<std::string, CellValue>> sampleValues() {
  // The order matters: the round-trip test looks for negative zero in row 2, and the peek test
  // picks every third entry. Each entry must also be something the store keeps as a cell, because
  // the count is checked as twice the list's size. An empty text and an empty value with a formula
  // text both count as cells; a plain CellValue() would not.
  return {
      {"number", CellValue(3.25)},
      {"integer", CellValue(std::int64_t{42})},
      {"negative zero", CellValue(-0.0)},
      {"infinity", CellValue(std::numeric_limits<double>::infinity())},
      {"decimal2", CellValue(1.5, NumberPrecision::Decimal2)},
      {"scientific", CellValue(1234.5, NumberPrecision::Scientific)},
      {"currency", CellValue(9.99, NumberPrecision::Auto, true, -1)},
      {"decimal places", CellValue(2.0, NumberPrecision::Auto, false, 3)},
      {"odd precision", CellValue(2.0, static_cast<NumberPrecision>(9))},
      {"number with raw", withRaw(CellValue(5.0), "5,0")},
      {"empty text", CellValue("")},
      {"short text", CellValue("abc")},
      {"eight bytes", CellValue("12345678")},
      {"nine bytes", CellValue("123456789")},
      {"long text", CellValue(std::string(300, 'x'))},
      {"utf8 text", CellValue("Привет, мир")},
      {"json flag short", CellValue("ab", true)},
      {"json flag long", CellValue("not wrapped but flagged", true)},
      {"text with raw", withRaw(CellValue("a"), "raw")},
      {"bool", CellValue(true)},
      {"bool false", CellValue(false)},
      {"bool raw", CellValue(true, "Yes")},
      {"bool empty raw", CellValue(false, "")},
      {"bool raw 7", CellValue(false, "female!")},
      {"bool raw 8", CellValue(true, "Positive")},
      {"bool raw long", CellValue(true, "a rather long raw text")},
      {"date", CellValue(Date{2024, 3, 7})},
      {"date odd", CellValue(Date{-5, 40000, -1})},
      {"time", CellValue(Time{9, 5, 0})},
      {"time odd", CellValue(Time{100000, -3, 75})},
      {"datetime", CellValue(DateTime{Date{2024, 3, 7}, Time{23, 59, 58}})},
      {"datetime far year", CellValue(DateTime{Date{40000, 1, 1}, Time{0, 0, 0}})},
      {"datetime odd", CellValue(DateTime{Date{1999, 200, 1}, Time{0, 0, 0}})},
      {"error", CellValue(ErrorType::DIV0)},
      {"error cycle", CellValue(ErrorType::CYCLE)},
      {"geo", CellValue(GeoPoint{55.75, 37.62, "Moscow"}, CoordinateSystem::GCJ02,
                        GeoCoordinateType::Latitude)},
      {"formula value", CellValue::makeFormula("=A1+1")},
      {"number with formula text", withFormulaText(CellValue(1.0), "=1")},
      {"empty with formula text", withFormulaText(CellValue(), "=X")},
  };
}

// Column 1 gets each sample on a free cell, column 2 gets it over another kind of value, and both
// columns must then read back the same. A failure in column 2 alone points at the replacing of a
// value, not at the storing of it.
TEST(SparseStorageTest, EveryKindOfValueReadsBackEqual) {
  SparseStorage s;
  const auto values = sampleValues();
  for (std::size_t i = 0; i < values.size(); ++i) {
    s.setCellValue(at(static_cast<std::int32_t>(i), 1), values[i].second);
  }
  // Rewrite in reverse order over the same cells so that every kind replaces every other.
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Row i first takes the entry at the mirrored position and then its own. Row 0, for instance,
    // goes from "empty with formula text" to "number", so whatever the first value occupied has to
    // be given up cleanly by the second write.
    s.setCellValue(at(static_cast<std::int32_t>(i), 2), values[values.size() - 1 - i].second);
    s.setCellValue(at(static_cast<std::int32_t>(i), 2), values[i].second);
  }
  // Overwriting must not count a cell twice: three writes per sample leave two cells per sample.
  EXPECT_EQ(s.getCellCount(), 2 * values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto& [name, v] = values[i];
    // A number's or a text's raw text is its file text, kept beside the value.
    const bool beside = (v.isNumber() || v.isText()) && !v.rawText().empty();
    // For "number with raw" the store takes 5.0 with the text "5,0", returns the plain 5.0, and
    // gives "5,0" only through getSourceText. A boolean's raw text is part of the value, so there
    // the expected value is the sample itself and the source text is nullopt.
    const CellValue expected = beside ? withRaw(v, "") : v;
    for (int col : {1, 2}) {
      const CellValue back = s.getCellValue(at(static_cast<std::int32_t>(i), col));
      EXPECT_EQ(back, expected) << name << " in column " << col;
      EXPECT_EQ(back.toString(), v.toString()) << name;
      const auto rec = s.tryGetCell(at(static_cast<std::int32_t>(i), col));
      ASSERT_TRUE(rec.has_value()) << name;
      EXPECT_EQ(rec->value, expected) << name;
      EXPECT_EQ(s.getSourceText(at(static_cast<std::int32_t>(i), col)),
                beside ? std::optional<std::string>(std::string(v.rawText())) : std::nullopt)
          << name;
    }
  }
  // Row 2 holds negative zero. As doubles -0.0 and 0.0 compare equal, so an equality check need
  // not notice a lost sign; the sign bit does.
  EXPECT_TRUE(std::signbit(s.getCellValue(at(2, 1)).asNumber()));
  // NaN never equals itself; check it by its bits.
  s.setCellValue(at(0, 5), CellValue(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(std::isnan(s.getCellValue(at(0, 5)).asNumber()));
}

// The JSON mark depends on the first and last characters left after trimming white space, which
// must be a matching pair. A lone "{" fails because one character cannot be both ends, and "[}"
// fails because the ends differ. What lies between is not parsed: "{x}" between wide spaces is
// marked.
TEST(SparseStorageTest, TextsWrappedInBracesOrBracketsAreMarkedJson) {
  const struct {
    const char* text;
    bool json;
  } cases[] = {
      {"  {\"a\": 1}  ", true},
      {"{}", true},
      {"[1,2,3]", true},
      {"\t[ \"a long array of texts\", \"b\" ]\r\n", true},
      {"\xC2\xA0{x}\xE3\x80\x80", true},  // no-break space and ideographic space trimmed
      {"{", false},
      {" { ", false},
      {"[}", false},
      {"{x]", false},
      {"x{}", false},
      {"plain", false},
      {"", false},
  };
  SparseStorage s;
  int row = 0;
  for (const auto& c : cases) {
    s.setCellValue(at(row, 0), CellValue(c.text));
    const CellValue back = s.getCellValue(at(row, 0));
    EXPECT_EQ(back.isJson(), c.json) << c.text;
    // Trimming serves only the decision; the text itself comes back with its outer spaces.
    EXPECT_EQ(back.textView(), c.text);
    ++row;
  }
}

// Reads on an empty store answer with defaults and do not throw. The bounds (0, 0) and the range
// "A1" are also what a store with a single cell at A1 reports, so only the cell count or hasCell
// can tell the two apart.
TEST(SparseStorageTest, NewStoreAnswers) {
  SparseStorage s;
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(s.getUsedRange().toString(), "A1");
  EXPECT_EQ(s.getCellCount(), 0u);
  EXPECT_EQ(s.getCellValue(at(5, 5)), CellValue());
  EXPECT_FALSE(s.tryGetCell(at(5, 5)).has_value());
  EXPECT_EQ(s.getCellStyle(at(5, 5)), CellStyle{});
  EXPECT_EQ(s.getFormula(at(5, 5)), "");
  const auto st = s.getStatistics();
  EXPECT_EQ(st.storedCells, 0u);
  EXPECT_EQ(st.usedRangeCells, 1u);
  EXPECT_EQ(st.sparsity, 1.0);
  EXPECT_EQ(st.bytesUsed, 0u);
  // The figure is the used-range cell count times 344, less the bytes used: here 1 * 344 - 0. The
  // Statistics test checks the same sum with four cells in the range.
  EXPECT_EQ(st.bytesSaved, 344u);
}

TEST(SparseStorageTest, EmptyValuesRemoveCells) {
  SparseStorage s;
  s.setCellValue(at(1, 1), CellValue("x"));
  s.setCellValue(at(1, 1), CellValue());
  EXPECT_FALSE(s.hasCell(at(1, 1)));
  EXPECT_EQ(s.getCellCount(), 0u);
  // Writing an empty value to a free address must not leave a record behind, and the removal that
  // follows reports false since there was nothing to remove.
  s.setCellValue(at(2, 2), CellValue());
  EXPECT_EQ(s.getCellCount(), 0u);
  EXPECT_FALSE(s.removeCell(at(2, 2)));

  CellStyle red;
  red.backgroundColor = Color(255, 0, 0, 255);
  s.setCell(at(3, 3), CellValue(1.0), red, CellMetadata{}, "");
  EXPECT_TRUE(s.hasCell(at(3, 3)));
  // An empty value removes the cell even though a non-default style comes with it. This differs
  // from setCellStyle, which makes a record on a free address.
  s.setCell(at(3, 3), CellValue(), red, CellMetadata{}, "");
  EXPECT_FALSE(s.hasCell(at(3, 3)));
}

TEST(SparseStorageTest, IdsStayWithTheCell) {
  SparseStorage s;
  CellStyle bold;
  bold.bold = true;
  s.setCell(at(4, 2), CellValue(1.0), bold, CellMetadata{}, "=B1");
  // setCellValue replaces the value alone, so the style and formula ids given by setCell must
  // still be there afterwards. Both are 1, the first ids handed out; 0 stands for the default
  // style and for no formula.
  s.setCellValue(at(4, 2), CellValue("new"));
  auto rec = s.tryGetCell(at(4, 2));
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->value, CellValue("new"));
  EXPECT_EQ(rec->styleId, 1u);
  EXPECT_EQ(rec->formulaId, 1u);
  EXPECT_EQ(s.getFormula(at(4, 2)), "=B1");
  EXPECT_EQ(s.getCellStyle(at(4, 2)), bold);

  // A style or formula on an empty address makes an empty record.
  EXPECT_EQ(s.setCellStyle(at(9, 9), bold), 1u);
  // A default style has id 0, yet the call still makes a record at (9, 8): it is one of the four
  // cells counted below, with (4, 2), (9, 9) and (8, 8).
  EXPECT_EQ(s.setCellStyle(at(9, 8), CellStyle{}), 0u);
  // Through setFormula an empty text is registered as a formula of its own and gets the next id,
  // 2. Through setCell an empty text means no formula and leaves id 0, as the rewrite of (4, 2)
  // shows.
  EXPECT_EQ(s.setFormula(at(8, 8), ""), 2u);
  rec = s.tryGetCell(at(9, 9));
  ASSERT_TRUE(rec.has_value());
  EXPECT_TRUE(rec->isEmpty());
  EXPECT_EQ(rec->styleId, 1u);
  EXPECT_EQ(s.tryGetCell(at(8, 8))->formulaId, 2u);
  EXPECT_EQ(s.getCellCount(), 4u);
  // The bounds cover every stored record, style-only ones included.
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{9, 9}));

  // Rewriting the whole cell with defaults drops the ids.
  s.setCell(at(4, 2), CellValue(2.0), CellStyle{}, CellMetadata{}, "");
  rec = s.tryGetCell(at(4, 2));
  EXPECT_EQ(rec->styleId, 0u);
  EXPECT_EQ(rec->formulaId, 0u);
  // Only records with a nonzero id take an entry. The one at (9, 8) has none, and the entry of (4,
  // 2) went when the cell was rewritten with defaults.
  EXPECT_EQ(s.memoryUsage().idEntries, 2u);  // (9, 9) and (8, 8)
}

// The bounds are the largest row and the largest column in use, each found on its own, and they
// must shrink when the cell that set them goes.
TEST(SparseStorageTest, BoundsFollowWritesAndRemovals) {
  SparseStorage s;
  s.setCellValue(at(5, 3), CellValue(1.0));
  s.setCellValue(at(2, 1), CellValue(1.0));
  s.removeCell(at(5, 3));
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{2, 1}));
  s.setCellValue(at(7, 0), CellValue(1.0));
  // Row 7 comes from (7, 0) and column 1 from (2, 1), so the corner (7, 1) holds no cell itself.
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{7, 1}));
  EXPECT_EQ(s.getUsedRange().toString(), "A1:B8");
  s.clear();
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  s.setCellValue(at(0, 0), CellValue(1.0));
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(s.getCellCount(), 1u);

  // Several columns end on the same last row; removing one of them keeps it.
  s.clear();
  for (int c = 0; c < 3; ++c) s.setCellValue(at(10, c), CellValue(1.0));
  s.setCellValue(at(3, 7), CellValue(1.0));
  // Rows are tracked across columns 0, 1 and 2, which all end on row 10. The last row may drop to
  // 3 only when the third of them is gone, while column 7 stays the last column throughout.
  s.removeCell(at(10, 0));
  s.removeCell(at(10, 2));
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{10, 7}));
  s.removeCell(at(10, 1));
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{3, 7}));
  s.removeCell(at(3, 7));
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));

  // A lone far cell.
  s.setCellValue(at(kMaxIndex, kMaxIndex), CellValue("far"));
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{kMaxIndex, kMaxIndex}));
  EXPECT_EQ(s.getCellValue(at(kMaxIndex, kMaxIndex)), CellValue("far"));
  // The cost must follow the cells stored, not the height of the column: one cell at the last
  // index may not bring in anything sized by the rows above it.
  EXPECT_LT(s.memoryUsage().total(), 8192u);
}

TEST(SparseStorageTest, FindNearestAddress) {
  SparseStorage s;
  for (auto [r, c] : {std::pair{3, 2}, {7, 2}, {12, 2}, {8, 4}, {700, 2}})
    s.setCellValue(at(r, c), CellValue(1.0));
  // Directions 0, 1, 2 and 3 look up, down, left and right along the start's own row or column.
  // The start does not count as found: from (7, 2) upwards the answer is (3, 2). When nothing lies
  // that way, or the direction is another number, the start comes back, even if it holds no cell,
  // as with (10, 5).
  const struct {
    CellAddress start;
    int direction;
    CellAddress expect;
  } cases[] = {
      {at(10, 2), 0, at(7, 2)},    {at(10, 2), 1, at(12, 2)},  {at(8, 9), 2, at(8, 4)},
      {at(8, 0), 3, at(8, 4)},     {at(3, 2), 0, at(3, 2)},    {at(12, 2), 1, at(700, 2)},
      {at(700, 2), 1, at(700, 2)}, {at(500, 2), 0, at(12, 2)}, {at(500, 2), 1, at(700, 2)},
      {at(8, 4), 2, at(8, 4)},     {at(8, 4), 3, at(8, 4)},    {at(7, 2), 0, at(3, 2)},
      {at(10, 5), 0, at(10, 5)},   {at(10, 2), 4, at(10, 2)},  {at(10, 2), -1, at(10, 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.findNearestAddress(c.start, c.direction), c.expect)
        << c.start.toString() << " direction " << c.direction;
  }
}

TEST(SparseStorageTest, RowMovesShiftCellsTextsAndIds) {
  SparseStorage s;
  s.setCellValue(at(4, 0), CellValue("row four, a long text"));
  s.setCellValue(at(5, 0), CellValue("row five, a long text"));
  s.setCellValue(at(6, 1), CellValue(6.0));
  s.setCellValue(at(9, 0), CellValue("row nine"));
  s.setFormula(at(9, 0), "=A1");
  // Rows from 5 on move down by two: 5 to 7, 6 to 8 and 9 to 11, while row 4 stays. The formula
  // must move with its cell, and row 5 must be left free.
  s.insertRows(5, 2);
  EXPECT_EQ(s.getCellValue(at(4, 0)), CellValue("row four, a long text"));
  EXPECT_EQ(s.getCellValue(at(7, 0)), CellValue("row five, a long text"));
  EXPECT_EQ(s.getCellValue(at(8, 1)), CellValue(6.0));
  EXPECT_EQ(s.getFormula(at(11, 0)), "=A1");
  EXPECT_FALSE(s.hasCell(at(5, 0)));
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{11, 1}));

  s.deleteRows(7, 2);  // drops rows 7 and 8, row 11 moves to 9
  EXPECT_EQ(s.getCellCount(), 2u);
  EXPECT_EQ(s.getCellValue(at(9, 0)), CellValue("row nine"));
  EXPECT_EQ(s.getFormula(at(9, 0)), "=A1");
  // The id must be moved, not copied: row 11 held the formula before the deletion and may not
  // answer with it now.
  EXPECT_EQ(s.getFormula(at(11, 0)), "");
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{9, 0}));

  // Whole blocks move too.
  for (int r = 0; r < 1000; ++r) s.setCellValue(at(r, 3), CellValue(static_cast<double>(r)));
  // Both counts are multiples of 256, so the rows keep their place within a block. Row r goes to r
  // + 512 and back to r + 256; the deletion takes only rows the insertion had left free.
  s.insertRows(0, 512);
  s.deleteRows(0, 256);
  for (int r = 0; r < 1000; ++r)
    ASSERT_EQ(s.getCellValue(at(r + 256, 3)), CellValue(static_cast<double>(r)));
}

TEST(SparseStorageTest, InsertionPastTheLastIndexFailsAndChangesNothing) {
  SparseStorage s;
  s.setCellValue(at(10, 2), CellValue(1.0));
  s.setCellValue(at(20, 3), CellValue(2.0));
  try {
    // Row 20 would land at kMaxIndex + 5, while row 10 would still fit at kMaxIndex - 5. The limit
    // therefore has to be checked against the furthest cell before anything moves, or row 10 would
    // be shifted by a call that fails.
    s.insertRows(5, static_cast<std::uint64_t>(kMaxIndex) - 15);
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Row index too large");
  }
  try {
    s.insertColumns(3, static_cast<std::uint64_t>(kMaxIndex));
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Column index too large");
  }
  EXPECT_EQ(s.getCellValue(at(10, 2)), CellValue(1.0));
  EXPECT_EQ(s.getCellValue(at(20, 3)), CellValue(2.0));
  // Nothing at or after the first row moves, so nothing can overflow.
  s.insertRows(21, static_cast<std::uint64_t>(kMaxIndex));
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{20, 3}));
  // The largest shift that fits: row 20 lands exactly on kMaxIndex, so the limit itself is a valid
  // row.
  s.insertRows(20, static_cast<std::uint64_t>(kMaxIndex) - 20);
  EXPECT_EQ(s.getCellValue(at(kMaxIndex, 3)), CellValue(2.0));
}

TEST(SparseStorageTest, ColumnMoves) {
  SparseStorage s;
  for (int c = 0; c < 6; ++c) s.setCellValue(at(1, c), CellValue(static_cast<double>(c)));
  s.setFormula(at(1, 4), "=Z9");
  // Columns 2 to 5 become 5 to 8, and the formula of column 4 is found at 7. After the deletion
  // below, the value 3.0 has gone from column 3 to 6 to 0.
  s.insertColumns(2, 3);
  EXPECT_EQ(s.getCellValue(at(1, 1)), CellValue(1.0));
  EXPECT_FALSE(s.hasCell(at(1, 2)));
  EXPECT_EQ(s.getCellValue(at(1, 5)), CellValue(2.0));
  EXPECT_EQ(s.getFormula(at(1, 7)), "=Z9");
  s.deleteColumns(0, 6);  // columns 0, 1 and 5 go; 6, 7, 8 move to 0, 1, 2
  EXPECT_EQ(s.getCellCount(), 3u);
  EXPECT_EQ(s.getCellValue(at(1, 0)), CellValue(3.0));
  EXPECT_EQ(s.getFormula(at(1, 1)), "=Z9");
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{1, 2}));
}

TEST(SparseStorageTest, ClearRowsAndColumnsReturnExactlyTheirRecords) {
  SparseStorage s;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 3; ++c) s.setCellValue(at(r, c), CellValue(r * 10.0 + c));
  s.setFormula(at(2, 1), "=1");
  // The arguments are a first row and a count, so rows 2 and 3 are cleared, three cells each.
  // Unlike deleteRows, the rows below keep their places, and the removed records are handed back
  // with their ids so that a caller can still see what was there.
  const auto rows = s.clearRows(2, 2);
  EXPECT_EQ(rows.size(), 6u);
  for (const auto& [a, rec] : rows) {
    EXPECT_TRUE(a.row.asInt() == 2 || a.row.asInt() == 3);
    EXPECT_EQ(rec.value, CellValue(a.row.asInt() * 10.0 + a.col.asInt()));
  }
  EXPECT_EQ(rows.at(at(2, 1)).formulaId, 1u);
  EXPECT_EQ(s.getCellCount(), 12u);
  EXPECT_EQ(s.getCellValue(at(4, 0)), CellValue(40.0));  // nothing moved
  EXPECT_FALSE(s.hasCell(at(3, 2)));

  // The count may run past the stored columns: 2 to 6 are asked for and only column 2 has cells,
  // one in each of the rows 0, 1, 4 and 5.
  const auto cols = s.clearColumns(2, 5);
  EXPECT_EQ(cols.size(), 4u);
  EXPECT_EQ(s.getCellCount(), 8u);
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{5, 1}));
  EXPECT_TRUE(s.clearRows(100, 5).empty());
}

TEST(SparseStorageTest, RangeReads) {
  SparseStorage s;
  s.setCellValue(at(2, 1), CellValue("two"));
  s.setCellValue(at(0, 1), CellValue("zero"));
  s.setCellValue(at(300, 1), CellValue("far"));
  s.setCellValue(at(2, 0), CellValue(1.0));
  s.setCellValue(at(2, 40), CellValue(2.0));

  // Both ends are included and gaps are filled with empty values, so the index in the result is
  // the row less the first row. A last row before the first gives an empty vector, while a column
  // with no cells still gives one empty value per row.
  const auto values = s.getColumnValues(1, 0, 4);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[0], CellValue("zero"));
  EXPECT_EQ(values[2], CellValue("two"));
  EXPECT_EQ(values[1], CellValue());
  EXPECT_TRUE(s.getColumnValues(1, 3, 1).empty());
  EXPECT_EQ(s.getColumnValues(7, 0, 2).size(), 3u);

  // Addresses along a row must come in column order, although (2, 1) was written before (2, 0).
  const auto row = s.getRowAddresses(2);
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[0], at(2, 0));
  EXPECT_EQ(row[1], at(2, 1));
  EXPECT_EQ(row[2], at(2, 40));
  const auto col = s.getColumnAddresses(1);
  ASSERT_EQ(col.size(), 3u);
  EXPECT_EQ(col[0], at(0, 1));
  EXPECT_EQ(col[2], at(300, 1));

  const auto in = s.getCellsInRange(CellRange::parse("A1:B3"));
  EXPECT_EQ(in.size(), 3u);
  EXPECT_TRUE(in.count(at(2, 0)) && in.count(at(2, 1)) && in.count(at(0, 1)));
  EXPECT_EQ(s.copyCellMap().size(), 5u);
  EXPECT_EQ(s.getAddresses().size(), 5u);

  // AO is column 40, so the range reaches (2, 40) as well as the two cells of column 1. What stays
  // is (2, 0) and (300, 1), whose row and column set the bounds.
  s.removeRange(CellRange::parse("B1:AO3"));
  EXPECT_EQ(s.getCellCount(), 2u);
  EXPECT_EQ(s.getBounds(), (std::pair<std::uint64_t, std::uint64_t>{300, 1}));
}

TEST(SparseStorageTest, ForEachCellWritesBackWhatTheCallbackChanged) {
  SparseStorage s;
  for (int r = 0; r < 5; ++r) s.setCellValue(at(r, 0), CellValue(static_cast<double>(r)));
  s.setCellValue(at(1, 3), CellValue("a text that lives in the arena"));
  int seen = 0;
  // The visitor gets a record it may change, and both value and ids are taken back into the store
  // afterwards. A new formula id has to come from this store's own registry, as below, for
  // getFormula to find its text.
  const auto rc =
      s.forEachCell(SparseStorage::CellVisitor([&](const CellAddress& a, OptimizedCell& rec) {
        ++seen;
        if (a.col.asInt() == 0) rec.value = CellValue(rec.value.asNumber() * 2);
        if (a == at(1, 3)) {
          rec.value = CellValue("changed through the walk, also long");
          rec.formulaId = s.getCellPool().getFormulaRegistry().intern("=A1");
        }
        return 0;
      }));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(seen, 6);
  EXPECT_EQ(s.getCellValue(at(4, 0)), CellValue(8.0));
  EXPECT_EQ(s.getCellValue(at(1, 3)), CellValue("changed through the walk, also long"));
  EXPECT_EQ(s.getFormula(at(1, 3)), "=A1");

  seen = 0;
  // A nonzero result ends the walk at once and becomes the walk's own result: the second of six
  // cells returns 7, and no third is seen.
  const auto stopped = s.visitCells(SparseStorage::ConstCellVisitor(
      [&](const CellAddress&, const OptimizedCell&) { return ++seen == 2 ? 7 : 0; }));
  EXPECT_EQ(stopped, 7);
  EXPECT_EQ(seen, 2);
}

// Two cells on the diagonal give a used range of 2 by 2, so half of it is empty. The bytes used
// come to 104 for each stored cell.
TEST(SparseStorageTest, Statistics) {
  SparseStorage s;
  s.setCellValue(at(1, 1), CellValue(1.0));
  s.setCellValue(at(0, 0), CellValue(1.0));
  const auto st = s.getStatistics();
  EXPECT_EQ(st.storedCells, 2u);
  EXPECT_EQ(st.usedRangeCells, 4u);
  EXPECT_DOUBLE_EQ(st.sparsity, 0.5);
  EXPECT_EQ(st.bytesUsed, 208u);
  EXPECT_EQ(st.bytesSaved, 4u * 344 - 208);
  s.setCellValue(at(kMaxIndex, kMaxIndex), CellValue(1.0));
  // The range product must be computed in 64 bits; each side is widened before the one is added.
  EXPECT_EQ(s.getStatistics().usedRangeCells,
            (std::uint64_t{kMaxIndex} + 1) * (std::uint64_t{kMaxIndex} + 1));
}

// Uses the overload that takes a plain row and column in place of a CellAddress, after reserving
// room. The row is unsigned here, so a value such as 2^31, which a signed 32-bit index cannot
// hold, has to be refused by the call.
TEST(SparseStorageTest, BulkPathMovesAndChecksIndexes) {
  SparseStorage s;
  s.reserve(1000, 3);
  for (std::uint32_t r = 0; r < 1000; ++r) {
    s.setCellValue(r, 0, CellValue(static_cast<double>(r)));
    s.setCellValue(r, 1, CellValue("name number " + std::to_string(r)));
    // The text is independent of the truth value: row 4 is true with "Yes", row 2 is true with
    // "No". toString must show the stored text.
    s.setCellValue(r, 2, CellValue(r % 2 == 0, r % 4 == 0 ? "Yes" : "No"));
  }
  EXPECT_EQ(s.getCellCount(), 3000u);
  EXPECT_EQ(s.getCellValue(at(999, 1)), CellValue("name number 999"));
  EXPECT_EQ(s.getCellValue(at(4, 2)).toString(), "Yes");
  EXPECT_THROW(s.setCellValue(std::uint32_t{1} << 31, 0, CellValue(1.0)), std::runtime_error);
}

// The store against a plain ordered map, under a random mix of every change.
TEST(SparseStorageTest, RandomOperationsMatchAPlainMap) {
  // The seed is fixed so that a step number printed by a failure can be reached again by running
  // the test again.
  std::mt19937 rng(12345);
  SparseStorage s;
  std::map<std::pair<int, int>, CellValue> model;
  auto rnd = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Only booleans get a raw text here. A number's or a text's would be kept beside the value, and
  // the value read back would then differ from the one in the map. Text lengths run from 0 to 29,
  // on both sides of the eight-byte mark, and the default case gives an empty value, which removes
  // the cell.
  auto randomValue = [&]() -> CellValue {
    switch (rnd(6)) {
      case 0:
        return CellValue(static_cast<double>(rnd(1000)));
      case 1:
        return CellValue(
            std::string(static_cast<std::size_t>(rnd(30)), static_cast<char>('a' + rnd(26))));
      case 2:
        return CellValue(rnd(2) == 0, "Y");
      case 3:
        return CellValue(Date{2000 + rnd(30), 1 + rnd(12), 1 + rnd(28)});
      case 4:
        return CellValue(1.0 * rnd(9), NumberPrecision::Decimal4);
      default:
        return CellValue();
    }
  };
  auto shiftModel = [&](bool columns, int first, int count, bool insert) {
    std::map<std::pair<int, int>, CellValue> next;
    for (auto& [k, v] : model) {
      int line = columns ? k.second : k.first;
      if (line >= first) {
        if (insert) {
          line += count;
        } else if (line < first + count) {
          continue;
        } else {
          line -= count;
        }
      }
      next.emplace(columns ? std::pair{k.first, line} : std::pair{line, k.second}, v);
    }
    model = std::move(next);
  };
  for (int step = 0; step < 20000; ++step) {
    const int op = rnd(100);
    const int r = rnd(2000), c = rnd(12);
    // Out of 100 draws, 70 write, 15 remove, 4 insert rows, 4 delete rows, 2 insert columns, 2
    // delete columns and 3 clear rows. Writes outnumber the rest so that the store stays filled
    // while rows keep being lost.
    if (op < 70) {
      CellValue v = randomValue();
      s.setCellValue(at(r, c), v);
      if (v.isEmpty()) {
        model.erase({r, c});
      } else {
        model[{r, c}] = v;
      }
    } else if (op < 85) {
      EXPECT_EQ(s.removeCell(at(r, c)), model.erase({r, c}) == 1);
    } else if (op < 89) {
      // One time in four the count is 256 or 512, which shifts by whole blocks; otherwise it is 1
      // to 300, which mostly moves rows to another place within a block.
      const int n = rnd(4) == 0 ? 256 * (1 + rnd(2)) : 1 + rnd(300);
      s.insertRows(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(n));
      shiftModel(false, r, n, true);
    } else if (op < 93) {
      const int n = rnd(4) == 0 ? 256 * (1 + rnd(2)) : 1 + rnd(300);
      s.deleteRows(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(n));
      shiftModel(false, r, n, false);
    } else if (op < 95) {
      s.insertColumns(static_cast<std::uint64_t>(c), 2);
      shiftModel(true, c, 2, true);
    } else if (op < 97) {
      s.deleteColumns(static_cast<std::uint64_t>(c), 1);
      shiftModel(true, c, 1, false);
    } else {
      const int n = 1 + rnd(50);
      const auto removed =
          s.clearRows(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(n));
      std::size_t expected = 0;
      for (auto it = model.begin(); it != model.end();) {
        if (it->first.first >= r && it->first.first < r + n) {
          ++expected;
          // Finding every model cell in the result shows that nothing was left out, and the size
          // check after the loop shows that nothing extra was returned.
          ASSERT_EQ(removed.at(at(it->first.first, it->first.second)).value, it->second);
          it = model.erase(it);
        } else {
          ++it;
        }
      }
      ASSERT_EQ(removed.size(), expected);
    }
    ASSERT_EQ(s.getCellCount(), model.size()) << "step " << step;
    // The count is compared after each step, but the full comparison reads every cell, so it runs
    // every 500 steps and once at the end.
    if (step % 500 == 0 || step == 19999) {
      std::uint64_t maxR = 0, maxC = 0;
      for (const auto& [k, v] : model) {
        maxR = std::max<std::uint64_t>(maxR, static_cast<std::uint64_t>(k.first));
        maxC = std::max<std::uint64_t>(maxC, static_cast<std::uint64_t>(k.second));
        ASSERT_EQ(s.getCellValue(at(k.first, k.second)), v) << "step " << step;
      }
      ASSERT_EQ(s.getBounds(), (std::pair{maxR, maxC})) << "step " << step;
      std::size_t byColumns = 0;
      // Goes one column past the last to show that it answers with no addresses. The sum over the
      // columns would exceed the map's size if a move had left a stale cell behind.
      for (std::uint64_t col = 0; col <= maxC + 1; ++col)
        byColumns += s.getColumnAddresses(col).size();
      ASSERT_EQ(byColumns, model.size());
    }
  }
  // Nothing is left behind in the side table or the arenas once the cells are gone.
  s.clear();
  EXPECT_EQ(s.memoryUsage().textBytes, 0u);
}

// Rewriting one cell over and over must not grow the store or its pool.
TEST(SparseStorageTest, RewritingOneCellDoesNotGrowMemory) {
  SparseStorage s;
  for (int r = 0; r < 100; ++r)
    s.setCellValue(at(r, 0), CellValue("neighbour text number " + std::to_string(r)));
  const std::string longText(200, 'q');
  // Cycles one cell through a long text, a number with a display precision, a whole-cell write
  // with a formula, and a plain number, so that each kind of storage is taken up and given back
  // over and over.
  auto rewrite = [&](int i) {
    switch (i % 4) {
      case 0:
        s.setCellValue(at(50, 0), CellValue(longText + std::to_string(i)));
        break;
      case 1:
        s.setCellValue(at(50, 0), CellValue(1.0 * i, NumberPrecision::Decimal2));
        break;
      case 2:
        s.setCell(at(50, 0), CellValue(std::to_string(i) + longText), CellStyle{}, CellMetadata{},
                  "=A1");
        break;
      default:
        s.setCellValue(at(50, 0), CellValue(static_cast<double>(i)));
        break;
    }
  };
  // Lets the store settle before the first measurement. This count and both sizes used below are
  // multiples of 4, so each measurement follows the plain-number case, and the figures can be
  // compared for equality.
  for (int i = 0; i < 10000; ++i) rewrite(i);
  const StorageMemory before = s.memoryUsage();
  // A tenth under a sanitizer or Wine: a rewrite that kept two bytes would still break the bound.
  const int rewrites = testing::sizeFor(1000000, 100000);
  for (int i = 0; i < rewrites; ++i) rewrite(i);
  const StorageMemory after = s.memoryUsage();
  EXPECT_EQ(after.blockBytes, before.blockBytes);
  // The arena may hold some dead text between compactions, so the text gets a margin and not an
  // exact match. Even the smaller run, keeping two bytes per rewrite, would add 200,000 bytes
  // against the 131,072 allowed.
  EXPECT_LE(after.textBytes, before.textBytes + 128 * 1024);
  EXPECT_LE(after.textBytes, 1u << 20);
  EXPECT_EQ(after.sideValues, before.sideValues);
  EXPECT_LE(after.sideValues, 1u);
  EXPECT_EQ(after.idEntries, before.idEntries);
  // Default metadata passed to setCell must not be pooled, and "=A1" must be registered once,
  // however many times it is written.
  EXPECT_EQ(s.getCellPool().getMetadataPool().size(), 0u);
  EXPECT_EQ(s.getCellPool().getFormulaCount(), 1u);
  EXPECT_EQ(s.getCellCount(), 100u);
  for (int r = 0; r < 100; ++r) {
    if (r != 50) {
      ASSERT_EQ(s.getCellValue(at(r, 0)), CellValue("neighbour text number " + std::to_string(r)));
    }
  }
}

// What a column holds, read from the tags of its slots, and the walk that hands each cell's
// formula id with its value.
TEST(SparseStorageTest, ColumnContentsAndRecordWalk) {
  SparseStorage s;
  s.setCellValue(at(0, 0), CellValue("header"));
  s.setCellValue(at(1, 0), CellValue(1.5));
  s.setCellValue(at(2, 0), CellValue(Date{2024, 1, 2}));
  s.setCellValue(at(3, 0), CellValue(true, "yes"));
  s.setCell(at(4, 0), CellValue(2.0), CellStyle{}, CellMetadata{}, "=1+1");
  s.setCellValue(at(5, 0), CellValue(9.99, NumberPrecision::Auto, true, -1));
  s.setCellValue(at(300, 0), CellValue(false));

  const auto bit = [](CellType t) { return 1U << static_cast<unsigned>(t); };
  // Both rows are included, so this covers the number, the date and the boolean. The header, the
  // formula in row 4 and the currency in row 5 lie outside and must not show in the flags.
  const ColumnContents rows1to3 = s.columnContents(0, 1, 3);
  EXPECT_EQ(rows1to3.types, bit(CellType::Number) | bit(CellType::Date) | bit(CellType::Boolean));
  EXPECT_FALSE(rows1to3.formulas);
  EXPECT_FALSE(rows1to3.displayOptions);
  std::string bytes;
  for (unsigned b = 0; b < 256; ++b) {
    // The set holds one bit per byte value in 64-bit words: the upper bits of b choose the word
    // and the lower six the bit. For 'e', 101, that is word 1, bit 37. Walking b upwards lists the
    // bytes of "yes" in numeric order, hence "esy".
    if ((rows1to3.booleanTextBytes[b >> 6] >> (b & 63U) & 1U) != 0) bytes += static_cast<char>(b);
  }
  EXPECT_EQ(bytes, "esy");
  const ColumnContents all = s.columnContents(0, 0, 1000);
  EXPECT_TRUE(all.has(CellType::Text));
  EXPECT_TRUE(all.formulas);
  EXPECT_TRUE(all.displayOptions);  // the currency
  EXPECT_EQ(s.columnContents(0, 6, 299).types, 0U);
  EXPECT_EQ(s.columnContents(7, 0, 1000).types, 0U);

  std::vector<std::uint32_t> rows;
  std::vector<std::uint32_t> formulas;
  // Returning false ends the walk after the current row, so row 5 is still recorded and row 300 is
  // not reached. The third id recorded belongs to row 4, the one cell with a formula.
  s.forEachRecordInColumn(0, 2, 300, [&](std::uint32_t row, const CellValue& v, std::uint32_t f) {
    EXPECT_EQ(v, s.getCellValue(at(static_cast<std::int32_t>(row), 0)));
    rows.push_back(row);
    formulas.push_back(f);
    return row < 5;  // stops after row 5
  });
  EXPECT_EQ(rows, (std::vector<std::uint32_t>{2, 3, 4, 5}));
  EXPECT_EQ(formulas[2], s.tryGetCell(at(4, 0))->formulaId);
  EXPECT_NE(formulas[2], 0U);
  EXPECT_EQ(formulas[1], 0U);

  // Texts come as views of the store's bytes, inline or not, JSON-looking or not.
  const std::vector<std::string> texts = {
      "", "short", "eight ch", "a longer text than eight", "[1,2]", "{\"k\": \"a longer json\"}"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    s.setCellValue(at(static_cast<std::int32_t>(i), 1), CellValue(texts[i]));
  }
  std::vector<std::string> seen;
  s.forEachCellViewInColumn(1, 0, 100, [&](std::uint32_t row, const StoredCellView& cell) {
    const CellValue stored = s.getCellValue(at(static_cast<std::int32_t>(row), 1));
    EXPECT_EQ(cell.isText(), stored.isText()) << row;
    // Text is read from the view and copied at once; the value pointer is used only for cells that
    // are not text.
    seen.push_back(cell.isText() ? std::string(cell.text) : cell.value->toString());
    return true;
  });
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const CellValue stored = s.getCellValue(at(static_cast<std::int32_t>(i), 1));
    if (!stored.isEmpty()) expected.push_back(stored.toString());
  }
  EXPECT_EQ(seen, expected);
  // The empty string is a text cell and must be visited; without this check, its loss from both
  // lists would go unnoticed.
  EXPECT_EQ(seen.size(), texts.size());
}

// The cursor hands over, a block at a time, exactly the cells the per-cell walk visits, for spans
// that start and end inside blocks, skip missing blocks, or hold nothing.
TEST(SparseStorageTest, ColumnCursorReadsWhatTheWalkVisits) {
  SparseStorage s;
  // Rows 255 and 256 stand on either side of a block end, 511 closes the second block, and wide
  // gaps follow. The remainder by three decides the kind: 255 is a text, 256 a number, 5000 a
  // number with a formula.
  const std::vector<std::int32_t> rows = {0, 1, 255, 256, 300, 511, 1024, 5000, 5001, 70000};
  for (const std::int32_t r : rows) {
    if (r % 3 == 0) {
      s.setCellValue(at(r, 2), CellValue("text " + std::to_string(r)));
    } else if (r % 3 == 1) {
      s.setCellValue(at(r, 2), CellValue(static_cast<double>(r)));
    } else {
      s.setCell(at(r, 2), CellValue(2.0), CellStyle{}, CellMetadata{}, "=1+1");
    }
  }
  struct Span {
    std::uint64_t column, first, last;
  };
  // Among the spans, 257 to 4999 starts and ends inside blocks, 600 to 1000 falls between stored
  // rows 511 and 1024, 9 to 3 is reversed, column 3 stores nothing, and the last begins after the
  // final cell.
  const Span spans[] = {{2, 0, 100000}, {2, 1, 255},    {2, 256, 256},
                        {2, 257, 4999}, {2, 600, 1000}, {2, 5001, 5001},
                        {2, 9, 3},      {3, 0, 100000}, {2, 70001, 1U << 31}};
  for (const Span& span : spans) {
    std::vector<std::string> walked;
    // The "t" or "v" mark keeps a text from passing for a value that prints the same, and the
    // formula id is compared as well.
    const auto show = [](std::uint32_t row, const StoredCellView& cell) {
      return std::to_string(row) + ":" + std::to_string(cell.formulaId) + ":" +
             (cell.isText() ? "t" + std::string(cell.text) : "v" + cell.value->toString());
    };
    s.forEachCellViewInColumn(span.column, span.first, span.last,
                              [&](std::uint32_t row, const StoredCellView& cell) {
                                walked.push_back(show(row, cell));
                                return true;
                              });
    std::vector<std::string> read;
    SparseStorage::ColumnCursor cursor(s, span.column, span.first, span.last);
    StoredCellRun run;
    while (cursor.next(run)) {
      EXPECT_LE(run.size, StoredCellRun::kCapacity);
      for (std::size_t k = 0; k < run.size; ++k) {
        // Lives until show has turned the cell into a string, so nothing read through the view
        // outlasts it.
        CellValue scratch;
        read.push_back(show(run.rows[k], run.view(k, scratch)));
      }
    }
    // The call that returns false must also leave the run empty, not holding the cells of the
    // block before.
    EXPECT_EQ(run.size, 0U);
    EXPECT_EQ(read, walked) << span.first << ".." << span.last;
  }
}

// A column's peek reads what peekValue reads at each row, whatever order the rows come in: the
// block it keeps from the last row is used only for rows of that block.
TEST(SparseStorageTest, ColumnPeekReadsWhatPeekValueReads) {
  SparseStorage s;
  const auto values = sampleValues();
  // Every third sample is spread over these rows, which gives numbers, texts, booleans with raw
  // text and a date. Blocks with several cells, with one cell and with none all occur below row
  // 70000.
  const std::vector<std::int32_t> stored = {0, 1, 200, 255, 256, 300, 511, 1024, 5000, 70000};
  for (std::size_t i = 0; i < stored.size(); ++i)
    s.setCellValue(at(stored[i], 2), values[i * 3 % values.size()].second);
  // Reads only the field that belongs to the type, so what the two calls leave in the other fields
  // does not affect the comparison.
  const auto shown = [](const StoredValueView& v) {
    return std::to_string(static_cast<int>(v.type)) + ":" +
           (v.type == CellType::Text     ? std::string(v.text)
            : v.type == CellType::Number ? std::to_string(v.number)
            : v.type == CellType::Empty  ? std::string()
                                         : v.other.toString());
  };
  // The first order climbs and includes rows without a cell, the second jumps back and forth
  // between blocks, and the third goes from block 0 to row 600, whose block holds nothing, and
  // back to row 200. Each would expose a kept block used for the wrong row.
  const std::vector<std::vector<std::uint32_t>> orders = {
      {0, 1, 2, 200, 255, 256, 300, 511, 512, 1024, 4999, 5000, 70000, 70001},
      {5000, 300, 1, 1024, 0, 511, 70000, 256, 255},
      {100, 200, 600, 200, 5000},
  };
  for (const std::uint32_t column : {2U, 3U}) {
    for (const auto& rows : orders) {
      // One peek serves a whole order, so that the block kept from one row is there when the next
      // is read. Column 3 stores nothing and must give empty values throughout.
      SparseStorage::ColumnPeek peek(s, column);
      for (const std::uint32_t row : rows) {
        StoredValueView expected;
        StoredValueView read;
        s.peekValue(row, column, expected);
        // The prefetches run for every row, those without a cell included, and must not change
        // what is read afterwards.
        peek.prefetchSlot(row);
        peek.prefetchText(row);
        peek.peekValue(row, read);
        EXPECT_EQ(shown(read), shown(expected)) << "column " << column << " row " << row;
      }
    }
  }
}

}  // namespace sparse_storage_test
}  // namespace tablarium
