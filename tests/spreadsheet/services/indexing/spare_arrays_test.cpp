// The large arrays a batch of column builds lets go of: kept only where the thread keeps them,
// handed to the next copy empty, and all handed back when the batch is over.
#include "spreadsheet/services/indexing/columns/spare_arrays.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "spreadsheet/services/indexing/columns/compact_column.h"
#include "spreadsheet/services/indexing/manager/index_build_queue.h"

namespace tablarium {
namespace {

// Above the size worth keeping.
constexpr std::size_t kLarge = std::size_t{1} << 20;  // doubles: 8 MiB

TEST(SpareArraysTest, KeptOnlyWhereTheThreadKeepsThemAndLargeEnough) {
  spare_arrays::drop();
  struct Case {
    bool keep;
    std::size_t count;
    bool kept;
  };
  const Case cases[] = {{false, kLarge, false}, {true, kLarge, true}, {true, 1000, false}};
  const spare_arrays::Gathering gathering;
  for (const Case& c : cases) {
    std::vector<double> v(c.count, 2.5);
    {
      const spare_arrays::Keeping keeping(c.keep);
      spare_arrays::give(v);
    }
    EXPECT_EQ(spare_arrays::bytes(), c.kept ? c.count * sizeof(double) : 0U) << c.count;
    // What is not kept stays as it was.
    EXPECT_EQ(v.size(), c.kept ? 0U : c.count);
    spare_arrays::drop();
  }
}

TEST(SpareArraysTest, AKeptArrayGoesEmptyToTheNextThatFitsAndAFewAtMost) {
  spare_arrays::drop();
  const spare_arrays::Gathering gathering;
  const spare_arrays::Keeping keeping(true);
  std::vector<std::uint32_t> given(kLarge, 7);
  const std::uint32_t* memory = given.data();
  spare_arrays::give(given);
  std::vector<std::uint32_t> tooBig;
  spare_arrays::reserve(tooBig, 2 * kLarge);
  EXPECT_NE(tooBig.data(), memory);
  std::vector<std::uint32_t> fits;
  spare_arrays::reserve(fits, kLarge);
  EXPECT_EQ(fits.data(), memory);
  EXPECT_TRUE(fits.empty());
  EXPECT_GE(fits.capacity(), kLarge);
  EXPECT_EQ(spare_arrays::bytes(), 0U);

  for (int k = 0; k < 6; ++k) {
    std::vector<std::uint8_t> v(8 * kLarge);
    spare_arrays::give(v);
  }
  EXPECT_EQ(spare_arrays::bytes(), 4 * 8 * kLarge);
  spare_arrays::drop();
  EXPECT_EQ(spare_arrays::bytes(), 0U);
}

// Nothing is kept once no copies are to be taken, and what was kept goes when the last of them is.
TEST(SpareArraysTest, KeptOnlyWhileCopiesAreToBeTaken) {
  spare_arrays::drop();
  const spare_arrays::Keeping keeping(true);
  std::vector<double> v(kLarge);
  spare_arrays::give(v);
  EXPECT_EQ(v.size(), kLarge);
  EXPECT_EQ(spare_arrays::bytes(), 0U);
  {
    const spare_arrays::Gathering outer;
    {
      const spare_arrays::Gathering inner;
      spare_arrays::give(v);
    }
    EXPECT_EQ(spare_arrays::bytes(), kLarge * sizeof(double));
  }
  EXPECT_EQ(spare_arrays::bytes(), 0U);
}

// A column copy let go of where spares are kept leaves its arrays; the next copy built in them
// holds its own values only.
TEST(SpareArraysTest, AColumnCopyBuiltInAnotherCopysArraysHoldsItsOwnValues) {
  spare_arrays::drop();
  const auto column = [](std::size_t rows, double step, std::size_t gapEvery) {
    ColumnValues values(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      if (gapEvery == 0 || r % gapEvery != 0) values[r] = CellValue(static_cast<double>(r) * step);
    }
    return values;
  };
  const spare_arrays::Gathering gathering;
  {
    const spare_arrays::Keeping keeping(true);
    // Gaps, so that its positions are kept too.
    const CompactColumn first(column(kLarge + 10, 1.5, 3));
  }
  EXPECT_GT(spare_arrays::bytes(), 0U);
  const ColumnValues values = column(kLarge, -0.25, 4);
  const CompactColumn reused(values);
  EXPECT_EQ(spare_arrays::bytes(), 0U);  // taken, positions too (a gap at row 0)
  spare_arrays::drop();
  const CompactColumn fresh(values);
  EXPECT_EQ(reused.size(), fresh.size());
  EXPECT_EQ(reused.types(), fresh.types());
  EXPECT_EQ(reused.numbers(), fresh.numbers());
  for (std::size_t i = 0; i < fresh.types().size(); ++i)
    ASSERT_EQ(reused.positionAt(i), fresh.positionAt(i)) << i;
}

// The build queue keeps what its builds let go of while more builds of a batch follow, and hands
// all of it back once they do not, even while copies are still to be taken.
TEST(SpareArraysTest, TheBuildQueueKeepsSparesOnlyWhileMoreBuildsFollow) {
  spare_arrays::drop();
  std::atomic<bool> more{true};
  std::atomic<std::size_t> keptBetween{0};
  const spare_arrays::Gathering gathering;
  {
    IndexBuildQueue queue(1, [&] { return more.load(); });
    queue.submit(
        [] {
          ColumnValues values(kLarge);
          for (std::size_t r = 0; r < values.size(); ++r) values[r] = CellValue(1.0);
          const CompactColumn copy(values);
        },
        false);
    // One worker: this runs once the first task has let go of everything.
    queue.submit([&] { keptBetween = spare_arrays::bytes(); }, false);
    queue.submit([&] { more = false; }, false);
    queue.join();
  }
  EXPECT_GE(keptBetween.load(), kLarge * sizeof(double));
  EXPECT_EQ(spare_arrays::bytes(), 0U);
}

}  // namespace
}  // namespace tablarium
