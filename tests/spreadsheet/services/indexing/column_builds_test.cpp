#include "spreadsheet/services/indexing/builds/column_builds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "spreadsheet/data_types/column_type_spec.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/support/test_gate.h"

namespace tablarium {
namespace {

// Holds that give `sheet` and run `between(hold number)` before each read hold, standing in for
// what another thread does while no hold is taken; the builder holds numbered in `failing` throw.
class StepHolds final : public IndexHolds {
 public:
  explicit StepHolds(Sheet* active) : sheet(active) {}
  void underRead(const std::function<void(Sheet*)>& body) override {
    ++reads;
    if (between) between(reads);
    body(sheet);
  }
  void underBuild(const std::function<void(Sheet*)>& body) override {
    ++builds;
    if (failing.count(builds) != 0) throw std::runtime_error("out of memory");
    body(sheet);
  }

  Sheet* sheet;
  int reads = 0;
  int builds = 0;
  std::set<int> failing;
  std::function<void(int)> between;
};

constexpr std::uint64_t kRows = 2 * kCopyRowsPerHold + 10;

void fillColumn(Sheet& sheet) {
  for (std::uint64_t r = 0; r < kRows; ++r)
    ASSERT_TRUE(sheet.setCellValue(CellAddress(r, 0), CellValue("v" + std::to_string(r))).ok());
}

TEST(ColumnBuilds, CopyInStepsMatchesTheWholeColumnAndNotesEditsBetweenHolds) {
  Sheet sheet("S");
  fillColumn(sheet);
  StepHolds holds(&sheet);
  bool changed = true;
  const BuildTarget target = followColumn(&sheet, 0);
  ASSERT_NE(target, nullptr);
  const std::optional<ColumnValues> still = copyColumnInSteps(holds, *target, changed);
  ASSERT_TRUE(still.has_value());
  EXPECT_FALSE(changed);
  EXPECT_EQ(holds.reads, 3);  // one hold per block of rows
  EXPECT_EQ(*still, sheet.getColumnDataForIndex(0));

  // A row already copied changes before the second block: the copy keeps the old value there
  // and says the column moved under it.
  holds.reads = 0;
  holds.between = [&](int hold) {
    if (hold == 2) {
      ASSERT_TRUE(sheet.setCellValue(CellAddress(5, 0), CellValue("new")).ok());
    }
  };
  const std::optional<ColumnValues> moved = copyColumnInSteps(holds, *target, changed);
  ASSERT_TRUE(moved.has_value());
  EXPECT_TRUE(changed);
  ASSERT_EQ(moved->size(), kRows);
  EXPECT_EQ((*moved)[5], CellValue("v5"));

  // Another table swapped in between holds gives no copy at all.
  Sheet other("T");
  holds.reads = 0;
  holds.between = [&](int hold) {
    if (hold == 2) holds.sheet = &other;
  };
  EXPECT_FALSE(copyColumnInSteps(holds, *target, changed).has_value());
}

TEST(ColumnBuilds, BuildFromAMovedCopyLeavesTheColumnDirty) {
  Sheet sheet("S");
  StepHolds holds(&sheet);
  const ColumnValues values{CellValue("a"), CellValue("b")};
  AsyncIndexManagerAdapter* adapter = indexAdapter(&sheet);
  ASSERT_NE(adapter, nullptr);
  sheet.setColumnTypeSpec(0, ColumnTypeSpec(CellType::Text));
  const BuildTarget target = followColumn(&sheet, 0);
  EXPECT_EQ(buildFromCopy(holds, *target, values, 1, false), CopyBuildEnd::Built);
  EXPECT_FALSE(adapter->isDirty(0));
  EXPECT_TRUE(indexFlags(*adapter, 0).art);
  EXPECT_EQ(buildFromCopy(holds, *target, values, 1, true), CopyBuildEnd::Built);
  EXPECT_TRUE(adapter->isDirty(0));
  holds.sheet = nullptr;
  EXPECT_EQ(buildFromCopy(holds, *target, values, 1, false), CopyBuildEnd::NoManager);
}

// Columns inserted before, or the column deleted, between the holds of a copy: the copy is of the
// column's own cells wherever they are now, and its index goes onto that column or nowhere.
TEST(ColumnBuilds, ACopyFollowsItsColumnThroughShiftsBetweenHolds) {
  Sheet sheet("S");
  fillColumn(sheet);
  StepHolds holds(&sheet);
  sheet.setColumnTypeSpec(0, ColumnTypeSpec(CellType::Text));
  ASSERT_TRUE(sheet.setCellValue(CellAddress(0, 3), CellValue("other")).ok());
  const ColumnValues own = sheet.getColumnDataForIndex(0);
  const BuildTarget target = followColumn(&sheet, 0);
  holds.between = [&](int hold) {
    if (hold == 2) sheet.insertColumns(0, 2);
  };
  bool changed = true;
  const std::optional<ColumnValues> copy = copyColumnInSteps(holds, *target, changed);
  ASSERT_TRUE(copy.has_value());
  EXPECT_FALSE(changed) << "a move is no edit";
  EXPECT_EQ(*copy, own);
  EXPECT_EQ(targetColumn(&sheet, target), 2);
  // Moved again before the build goes in: it lands where the column is then.
  sheet.insertColumns(0, 1);
  EXPECT_EQ(buildFromCopy(holds, *target, *copy, 1, false), CopyBuildEnd::Built);
  AsyncIndexManagerAdapter* adapter = indexAdapter(&sheet);
  EXPECT_TRUE(indexFlags(*adapter, 3).art);
  for (std::int32_t c : {0, 1, 2, 4})
    EXPECT_FALSE(adapter->hasIndex(static_cast<std::uint64_t>(c))) << c;

  const BuildTarget deleted = followColumn(&sheet, 3);
  holds.reads = 0;
  holds.between = [&](int hold) {
    if (hold == 2) sheet.deleteColumns(3, 1);
  };
  EXPECT_FALSE(copyColumnInSteps(holds, *deleted, changed).has_value());
  EXPECT_EQ(buildFromCopy(holds, *deleted, *copy, 1, false), CopyBuildEnd::Gone);
  for (std::int32_t c = 0; c < 5; ++c)
    EXPECT_FALSE(adapter->hasIndex(static_cast<std::uint64_t>(c))) << c;
}

// Three text columns, each typed.
void typedColumns(Sheet& sheet) {
  for (std::uint64_t c = 0; c < 3; ++c) {
    sheet.setColumnTypeSpec(c, ColumnTypeSpec(CellType::Text));
    for (std::uint64_t r = 0; r < 4; ++r)
      ASSERT_TRUE(sheet.setCellValue(CellAddress(r, c), CellValue("v" + std::to_string(r))).ok());
  }
}

// A column whose build fails is built once more at the end and counted once, however often it
// failed: as built when the second build goes in, as failed (and listed once) when it fails too.
TEST(ColumnBuilds, TheBuildOfEveryColumnCountsEachColumnOnce) {
  struct Case {
    const char* name;
    std::set<int> failing;  // builder holds: columns 0, 1, 2, then the columns built again
    int successful;
    std::vector<std::int32_t> failedColumns;
    int builds;
  };
  const Case cases[] = {
      {"none fails", {}, 3, {}, 3},
      {"column 1 fails once", {2}, 3, {}, 4},
      {"columns 0 and 2 fail once", {1, 3}, 3, {}, 5},
      {"column 1 fails twice", {2, 4}, 2, {1}, 4},
      {"columns 0 and 2 fail twice", {1, 3, 4, 5}, 1, {0, 2}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet sheet("S");
    typedColumns(sheet);
    StepHolds holds(&sheet);
    holds.failing = c.failing;
    const AllColumnsOutcome outcome = buildAllColumns(holds, {});
    EXPECT_EQ(outcome.end, AllColumnsOutcome::End::Done);
    EXPECT_EQ(outcome.successful, c.successful);
    EXPECT_EQ(outcome.failed, static_cast<int>(c.failedColumns.size()));
    EXPECT_EQ(outcome.failedColumns, c.failedColumns);
    EXPECT_EQ(holds.builds, c.builds) << "a failed column is built once more";
  }
}

// A column whose background build is under way is left to it, not built a second time here.
TEST(ColumnBuilds, TheBuildOfEveryColumnLeavesAColumnToItsBackgroundBuild) {
  // Outlives the sheet, whose pool may still be in it.
  testing::TestGate gate;
  Sheet sheet("S");
  typedColumns(sheet);
  AsyncIndexManager& manager = indexAdapter(&sheet)->getAsyncManager();
  manager.setInstallHold([&](std::uint64_t column) {
    if (column == 1) gate.pass(std::chrono::seconds(60));
  });
  manager.forceAsyncBuild(1, std::make_shared<const CompactColumn>(sheet.getColumnDataForIndex(1)),
                          kIndexTypeText, false);
  ASSERT_TRUE(gate.awaitArrivals(1));
  StepHolds holds(&sheet);
  // Let go once columns 0 and 2 are built, so that the last pass finds the build under way.
  holds.between = [&](int) {
    if (holds.builds == 2) gate.open();
  };
  const AllColumnsOutcome outcome = buildAllColumns(holds, {});
  gate.open();
  EXPECT_EQ(outcome.successful, 3);
  EXPECT_EQ(outcome.failed, 0);
  EXPECT_EQ(holds.builds, 2) << "columns 0 and 2 only";
  for (std::uint64_t column = 0; column < 3; ++column)
    EXPECT_TRUE(indexAdapter(&sheet)->hasIndex(column)) << column;
}

}  // namespace
}  // namespace tablarium
