/*
 * Checks SheetStructure, which keeps widths, fonts, types, heights and visibility per row or
 * column number, apart from any cell. The tests set records, run a move, swap, insert or delete,
 * and read back through the getters where the records ended up. Limits and fallback values come
 * from a TableSettings object that the structure refers to, so each test creates the settings
 * first and keeps them alive beside it. The table is kept to 10 columns and 100 rows so that its
 * edges are easy to reach.
 */
#include "spreadsheet/storage/sheet_structure_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace tablarium {
namespace {

// The width, font and type differ from those of a fresh record (64 against 100, Calibri against
// Arial, Number against Text), so a test can tell which source a getter fell back to.
TableSettings smallTable() {
  TableSettings s;
  s.defaultColumnWidth = 64.0f;
  s.defaultFontFamily = "Calibri";
  s.maxColumns = 10;
  s.maxRows = 100;
  s.defaultColumnType = CellType::Number;
  return s;
}

// Lets hidden columns be compared without relying on the order in which they are listed.
std::vector<std::uint64_t> sorted(std::vector<std::uint64_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Column number -> width of every column that holds a record, read back through the getters
// (a record is told apart from the default by a width other than 100).
std::map<std::uint64_t, float> widths(const SheetStructure& s, std::uint64_t upTo) {
  std::map<std::uint64_t, float> out;
  for (std::uint64_t c = 0; c <= upTo; ++c) {
    // A column set to exactly 100 would be missed here, so tests using this helper need other
    // widths.
    if (s.getColumnWidth(c) != 100.0f) out[c] = s.getColumnWidth(c);
  }
  return out;
}

TEST(SheetStructureModelTest, DefaultsComeFromRecordOrSettings) {
  TableSettings settings = smallTable();
  SheetStructure s(settings);
  EXPECT_EQ(s.getColumnWidth(3), 100.0f);  // record default, not the settings' 64
  EXPECT_EQ(s.getColumnFont(3), "Calibri");
  EXPECT_EQ(s.getColumnType(3), CellType::Number);
  EXPECT_EQ(s.getRowHeight(7), 20.0f);
  EXPECT_EQ(s.getRowVisibility(7), VisibilityInfo::visible());
  EXPECT_EQ(s.getColumnVisibility(7), VisibilityInfo::visible());
  EXPECT_TRUE(s.getHiddenRows().empty());

  // A record made by one setter carries the record defaults for the other fields.
  s.setColumnWidth(0, 55.0f);
  // Setting the width created a record, so font and type now come from that record, Arial and
  // Text, and no longer from the settings as they did for column 3.
  EXPECT_EQ(s.getColumnWidth(0), 55.0f);
  EXPECT_EQ(s.getColumnFont(0), "Arial");
  EXPECT_EQ(s.getColumnType(0), CellType::Text);

  s.setDefaultColumnWidth(80.0f);
  // The setter writes through to the caller's settings object; the structure holds no copy of its
  // own.
  EXPECT_EQ(settings.defaultColumnWidth, 80.0f);
  EXPECT_EQ(&s.getSettings(), &settings);

  EXPECT_EQ(s.usedRange(), CellRange::parse("A1:A1"));
  EXPECT_EQ(s.activeCell(), CellAddress::parse("A1"));
}

TEST(SheetStructureModelTest, SettersIgnoreLinesOutsideTheTable) {
  TableSettings settings = smallTable();
  SheetStructure s(settings);
  // With 10 columns the last number is 9, so 10 is the first one outside. The setters drop it
  // silently, and the getters below still answer with defaults.
  s.setColumnWidth(10, 5.0f);
  s.setColumnFont(10, "Mono");
  s.setColumnType(10, CellType::Date);
  s.setRowHeight(100, 5.0f);
  // The list is handled entry by entry: 1 and 4 get the fixed width of 120, and the outside 10
  // between them is skipped without stopping the rest.
  s.setFixedWidths({1, 10, 4});
  EXPECT_EQ(s.getColumnWidth(10), 100.0f);
  EXPECT_EQ(s.getColumnFont(10), "Calibri");
  EXPECT_EQ(s.getColumnType(10), CellType::Number);
  EXPECT_EQ(s.getRowHeight(100), 20.0f);
  EXPECT_EQ(widths(s, 12), (std::map<std::uint64_t, float>{{1, 120.0f}, {4, 120.0f}}));

  s.setRowHeight(99, 31.5f);
  EXPECT_EQ(s.getRowHeight(99), 31.5f);

  // Moves and swaps refuse an outside column and change nothing.
  EXPECT_FALSE(s.moveColumn(1, 10));
  EXPECT_FALSE(s.swapColumns(10, 1));
  // Moving a column onto itself succeeds even outside the table, as there is nothing to do.
  EXPECT_TRUE(s.moveColumn(10, 10));
  EXPECT_EQ(widths(s, 12), (std::map<std::uint64_t, float>{{1, 120.0f}, {4, 120.0f}}));
}

// Describes one operation by the records before it and the widths after it. The width doubles as a
// name tag: a record that started at column c carries c + 1 wherever it goes. op is a plain
// function pointer, so its lambdas cannot capture anything.
struct ColumnOpCase {
  const char* name;
  std::vector<std::uint64_t> recordsAt;  // record at c gets width c + 1
  void (*op)(SheetStructure&);
  std::map<std::uint64_t, float> expected;
};

TEST(SheetStructureModelTest, ColumnOperationsCarryRecords) {
  // In "move left", column 3 has no record and goes to 1, so the records at 1 and 2 shift to 2 and
  // 3 and column 1 is left bare. In "insert past the limit", 8 and 9 move by 5 to 13 and 14:
  // records pushed beyond the 10 columns are kept, not dropped. In "delete", 3 and 4 go and 6
  // closes up to 4.
  const ColumnOpCase cases[] = {
      {"move right", {1}, [](SheetStructure& s) { EXPECT_TRUE(s.moveColumn(1, 3)); }, {{3, 2.0f}}},
      {"move left",
       {1, 2},
       [](SheetStructure& s) { EXPECT_TRUE(s.moveColumn(3, 1)); },
       {{2, 2.0f}, {3, 3.0f}}},
      {"move right shifts between",
       {0, 2, 3, 5},
       [](SheetStructure& s) { EXPECT_TRUE(s.moveColumn(0, 3)); },
       {{1, 3.0f}, {2, 4.0f}, {3, 1.0f}, {5, 6.0f}}},
      {"swap one side absent",
       {0},
       [](SheetStructure& s) { EXPECT_TRUE(s.swapColumns(0, 5)); },
       {{5, 1.0f}}},
      {"swap both present",
       {0, 5},
       [](SheetStructure& s) { EXPECT_TRUE(s.swapColumns(5, 0)); },
       {{0, 6.0f}, {5, 1.0f}}},
      {"insert", {2, 3}, [](SheetStructure& s) { s.insertColumns(3, 2); }, {{2, 3.0f}, {5, 4.0f}}},
      {"insert past the limit",
       {8, 9},
       [](SheetStructure& s) { s.insertColumns(8, 5); },
       {{13, 9.0f}, {14, 10.0f}}},
      {"insert count 0", {3}, [](SheetStructure& s) { s.insertColumns(0, 0); }, {{3, 4.0f}}},
      {"insert outside", {3}, [](SheetStructure& s) { s.insertColumns(10, 1); }, {{3, 4.0f}}},
      {"delete",
       {2, 3, 4, 6},
       [](SheetStructure& s) { s.deleteColumns(3, 2); },
       {{2, 3.0f}, {4, 7.0f}}},
      {"delete outside", {3}, [](SheetStructure& s) { s.deleteColumns(10, 1); }, {{3, 4.0f}}},
  };
  for (const ColumnOpCase& c : cases) {
    SCOPED_TRACE(c.name);
    TableSettings settings = smallTable();
    SheetStructure s(settings);
    for (const std::uint64_t col : c.recordsAt) {
      s.setColumnWidth(col, static_cast<float>(col + 1));
      s.setColumnVisibility(col, VisibilityInfo::hidden("r" + std::to_string(col)));
    }
    c.op(s);
    // Looks as far as column 20, because an insert may push records past the table's limit.
    EXPECT_EQ(widths(s, 20), c.expected);
    // Visibility travels exactly as the records do.
    std::vector<std::uint64_t> expectedHidden;
    for (const auto& [col, width] : c.expected) {
      expectedHidden.push_back(col);
      // Recovers the starting column from the width: 7 at column 4 means it came from column 6, so
      // the reason there must be "r6".
      const auto origin = static_cast<std::uint64_t>(width) - 1;
      EXPECT_EQ(s.getColumnVisibility(col).reason, "r" + std::to_string(origin));
    }
    EXPECT_EQ(sorted(s.getHiddenColumns()), expectedHidden);
  }
}

TEST(SheetStructureModelTest, SwapMovesHiddenStateOnly) {
  TableSettings settings = smallTable();
  SheetStructure s(settings);
  // No width is set here, so visibility has to move even for a column without a record.
  s.setColumnVisibility(0, VisibilityInfo::hidden("manual"));
  EXPECT_TRUE(s.swapColumns(0, 5));
  EXPECT_EQ(s.getHiddenColumns(), std::vector<std::uint64_t>{5});
  EXPECT_TRUE(s.getColumnVisibility(0).isVisible);
}

TEST(SheetStructureModelTest, RowsInsertDeleteAndVisibility) {
  TableSettings settings = smallTable();
  SheetStructure s(settings);
  s.setRowHeight(2, 2.0f);
  s.setRowHeight(5, 5.0f);
  s.setRowHeight(9, 9.0f);
  s.setRowVisibility(5, VisibilityInfo::hidden("filter"));

  // Rows from 3 on move down by 10: 5 becomes 15 and 9 becomes 19, while row 2 stays.
  s.insertRows(3, 10);
  EXPECT_EQ(s.getRowHeight(2), 2.0f);
  EXPECT_EQ(s.getRowHeight(15), 5.0f);
  EXPECT_EQ(s.getRowHeight(19), 9.0f);
  EXPECT_EQ(s.getRowVisibility(15), VisibilityInfo::hidden("filter"));
  EXPECT_TRUE(s.getRowVisibility(5).isVisible);

  s.deleteRows(10, 6);  // 10..15: drops the old row 5, pulls 19 to 13
  EXPECT_EQ(s.getRowHeight(15), 20.0f);
  EXPECT_EQ(s.getRowHeight(13), 9.0f);
  // Row 15, the only hidden one, was inside the deleted span, so its hidden state must go with it.
  EXPECT_TRUE(s.getHiddenRows().empty());

  s.insertRows(100, 1);  // outside the table: nothing
  EXPECT_EQ(s.getRowHeight(13), 9.0f);

  // Hidden, then visible again, leaves no entry behind.
  s.setRowVisibility(4, VisibilityInfo::hidden("manual"));
  EXPECT_EQ(s.getHiddenRows(), std::vector<std::uint64_t>{4});
  s.setRowVisibility(4, VisibilityInfo::visible());
  EXPECT_TRUE(s.getHiddenRows().empty());
  EXPECT_EQ(s.getRowVisibility(4), VisibilityInfo::visible());
}

TEST(SheetStructureModelTest, InsertNeverWrapsKeysAroundToSmallNumbers) {
  TableSettings settings = smallTable();
  SheetStructure s(settings);
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  // Visibility, unlike height, is accepted for a row far outside the table, which is what makes a
  // key this close to the top of the number range possible.
  s.setRowVisibility(kTop - 1, VisibilityInfo::hidden("far"));
  s.setRowVisibility(50, VisibilityInfo::hidden("near"));
  s.insertRows(10, 5);
  // The far row would land on 2 when wrapped; it is dropped instead.
  EXPECT_EQ(s.getHiddenRows(), std::vector<std::uint64_t>{55});
}

TEST(SheetStructureModelTest, ResetExtentMarksExistingLines) {
  TableSettings settings = smallTable();
  SheetStructure s(settings);
  s.resetExtent(5, 3);
  EXPECT_EQ(s.getRowSet(), (SheetStructure::NumberSet{0, 1, 2, 3, 4}));
  EXPECT_EQ(s.getColumnSet(), (SheetStructure::NumberSet{0, 1, 2}));

  // Both stop at the limits (100 x 10), however large the counts.
  struct Case {
    std::uint64_t rows, columns, rowsMarked, columnsMarked;
  };
  const Case cases[] = {{150, 40, 100, 10},
                        {100, 10, 100, 10},
                        {std::numeric_limits<std::uint64_t>::max(),
                         std::numeric_limits<std::uint64_t>::max(), 100, 10}};
  for (const Case& c : cases) {
    // Runs on the same structure each time, so a call has to replace the earlier marks. The last
    // case also needs the counts cut to the limits before any marking, or the loop would hardly
    // end.
    s.resetExtent(c.rows, c.columns);
    EXPECT_EQ(s.getRowSet().size(), c.rowsMarked) << c.rows;
    // Together with the size, finding the highest number shows that marking stopped right at the
    // limit.
    EXPECT_TRUE(s.getRowSet().contains(c.rowsMarked - 1));
    EXPECT_EQ(s.getColumnSet().size(), c.columnsMarked) << c.columns;
    EXPECT_TRUE(s.getColumnSet().contains(c.columnsMarked - 1));
  }

  // Zero counts clear the marks left by the loop above.
  s.resetExtent(0, 0);
  EXPECT_TRUE(s.getRowSet().empty());
  EXPECT_TRUE(s.getColumnSet().empty());
}

}  // namespace
}  // namespace tablarium
