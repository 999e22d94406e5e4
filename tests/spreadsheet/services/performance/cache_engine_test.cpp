// The cell-value cache: what it serves, what it re-reads, and that it stays within its limit.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log.h"
#include "spreadsheet/core/i_sheet_revision.h"
#include "spreadsheet/services/performance/cache_engine.h"
#include "spreadsheet/services/performance/trace_switch.h"
#include "tests/support/cell_map_sheet.h"

namespace tablarium {
namespace {

// A map of cells that counts reads and can be told to fail on one address.
class CountingStorage : public testing::CellMapSheet<ICellStorage> {
 public:
  CountingStorage() : CellMapSheet("S") {}
  std::unordered_map<CellAddress, Cell> getAllCells() const override {
    return {cells_.begin(), cells_.end()};
  }
  Cell getCellAt(const CellAddress& a) const override { return getCell(a); }
  void putCell(const CellAddress& a, const Cell& c) override { cells_[a] = c; }
  std::pair<std::uint64_t, std::uint64_t> getStorageExtent() const override { return {0, 0}; }
  Cell getCell(const CellAddress& a) const override {
    if (failAt && *failAt == a) throw std::runtime_error("read failed");
    return CellMapSheet::getCell(a);
  }
  std::optional<CellAddress> failAt;
};

CellAddress A(const char* text) {
  return CellAddress::parse(text);
}

std::uint64_t entries(const CacheEngine& cache) {
  const CacheStatistics s = cache.getStatistics();
  return s.valueEntries + s.formulaEntries;
}

TEST(CacheEngineTest, RangeReadIsRowMajorAndServesHitsWithoutReadingAgain) {
  CountingStorage sheet;
  sheet.setCellValue(A("A1"), CellValue("a1"));
  sheet.setCellValue(A("B1"), CellValue("b1"));
  sheet.setCellValue(A("A2"), CellValue(std::int64_t{2}));
  sheet.setCellValue(A("B3"), CellValue("b3"));
  CacheEngine cache(sheet, 100);

  const std::vector<CellValue> first = cache.getCellValuesCachedRange(0, 0, 2, 1);
  const std::vector<std::string> expected = {"a1", "b1", "2", "", "", "b3"};
  ASSERT_EQ(first.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(first[i].toString(), expected[i]);
  EXPECT_EQ(sheet.reads(), 6u);
  EXPECT_EQ(entries(cache), 6u);

  // The cache does not watch the sheet: a change shows only after invalidation.
  sheet.setCellValue(A("A2"), CellValue("new"));
  sheet.resetReads();
  EXPECT_EQ(cache.getCellValuesCachedRange(0, 0, 2, 1)[2].toString(), "2");
  EXPECT_EQ(cache.getCellValue(A("A2")).toString(), "2");
  EXPECT_EQ(sheet.reads(), 0u);

  cache.invalidateCell(A("A2"));
  EXPECT_EQ(cache.getStatistics().invalidEntries, 1u);
  EXPECT_EQ(cache.getCellValuesCachedRange(0, 0, 2, 1)[2].toString(), "new");
  EXPECT_EQ(sheet.reads(), 1u);
  EXPECT_EQ(cache.getStatistics().invalidEntries, 0u);

  EXPECT_THROW(cache.getCellValuesCachedRange(2, 0, 1, 0), std::invalid_argument);
}

TEST(CacheEngineTest, EvictsTheLeastRecentlyReadCellWhateverReadStoredIt) {
  CountingStorage sheet;
  CacheEngine cache(sheet, 3);
  cache.getCellValuesCachedRange(0, 0, 2, 0);  // A1, A2, A3 through a range read
  cache.getCellValue(A("A1"));                 // A1 is now the most recent
  cache.getCellValue(A("A1"));
  cache.getCellValue(A("A4"));  // evicts A2
  EXPECT_EQ(entries(cache), 3u);

  sheet.resetReads();
  cache.getCellValues({A("A1"), A("A3"), A("A4")});
  EXPECT_EQ(sheet.reads(), 0u);
  cache.getCellValue(A("A2"));
  EXPECT_EQ(sheet.reads(), 1u);
  EXPECT_EQ(entries(cache), 3u);

  // A smaller limit evicts at once, oldest first; the newest stays.
  cache.setMaxEntries(1);
  EXPECT_EQ(entries(cache), 1u);
  sheet.resetReads();
  cache.getCellValue(A("A2"));
  EXPECT_EQ(sheet.reads(), 0u);
}

TEST(CacheEngineTest, StaysWithinItsLimitWhileScrollingAMillionRows) {
  CountingStorage sheet;
  constexpr std::uint64_t kLimit = 10000;
  CacheEngine cache(sheet, kLimit);
  std::uint64_t most = 0;
  auto window = [&](std::uint64_t row, std::uint64_t col) {
    const auto values = cache.getCellValuesCachedRange(row, col, row + 49, col + 19);
    ASSERT_EQ(values.size(), 1000u);
    most = std::max(most, entries(cache));
  };
  for (std::uint64_t row = 0; row + 50 <= 1'000'000; row += 500) window(row, 0);
  std::mt19937_64 random(7);
  for (int i = 0; i < 300; ++i) window(random() % 999'950, random() % 200);
  EXPECT_LE(most, kLimit);
  EXPECT_EQ(entries(cache), kLimit);

  // The window read last is whole in the cache, so reading it again costs no sheet read.
  window(123'456, 10);
  sheet.resetReads();
  window(123'456, 10);
  EXPECT_EQ(sheet.reads(), 0u);

  // A read larger than the limit still answers every cell and leaves the limit.
  EXPECT_EQ(cache.getCellValuesCachedRange(0, 0, 199, 99).size(), 20000u);
  EXPECT_EQ(entries(cache), kLimit);
  cache.clear();
  EXPECT_EQ(entries(cache), 0u);
}

TEST(CacheEngineTest, InvalidationByRangeColumnAndRowAndRemovalOfInvalidEntries) {
  CountingStorage sheet;
  CacheEngine cache(sheet, 100);
  cache.getCellValuesCachedRange(0, 0, 3, 3);  // A1:D4, 16 entries
  cache.invalidateRange(CellRange::parse("B2:C3"));
  EXPECT_EQ(cache.getStatistics().invalidEntries, 4u);
  // A whole column spans far more addresses than the cache holds.
  cache.invalidateRange(CellRange(CellAddress(0, 3), CellAddress(1'048'575, 3)));
  EXPECT_EQ(cache.getStatistics().invalidEntries, 8u);
  cache.invalidateColumn(0);
  cache.invalidateRow(3);
  const CacheStatistics s = cache.getStatistics();
  EXPECT_EQ(s.invalidEntries, 8u + 4u + 2u);
  EXPECT_EQ(s.validValueEntries, 2u);  // B1 and C1
  EXPECT_DOUBLE_EQ(s.validRatio, 2.0 / 16.0);

  cache.removeInvalidEntries();
  EXPECT_EQ(entries(cache), 2u);
  sheet.resetReads();
  cache.getCellValue(A("B1"));
  cache.getCellValue(A("C1"));
  EXPECT_EQ(sheet.reads(), 0u);

  cache.clear();
  const CacheStatistics empty = cache.getStatistics();
  EXPECT_EQ(empty.valueEntries + empty.formulaEntries + empty.invalidEntries, 0u);
  EXPECT_TRUE(std::isnan(empty.validRatio));
}

TEST(CacheEngineTest, RefreshCellKeepsFormulaCellsApartAndIsStaleComparesTheirText) {
  CountingStorage sheet;
  Cell formula(CellValue(std::int64_t{3}));
  formula.setFormula("=1+2");
  sheet.setCell(A("C1"), formula);
  sheet.setCellValue(A("D1"), CellValue("plain"));
  CacheEngine cache(sheet, 100);

  EXPECT_TRUE(cache.isStale(A("C1"), "=1+2"));
  cache.refreshCell(A("C1"));
  cache.refreshCell(A("D1"));
  cache.refreshCell(A("E1"));  // empty: nothing stored
  EXPECT_FALSE(cache.isStale(A("C1"), "=1+2"));
  EXPECT_TRUE(cache.isStale(A("C1"), "=1+3"));
  EXPECT_TRUE(cache.isStale(A("D1"), ""));  // only a value entry
  CacheStatistics s = cache.getStatistics();
  EXPECT_EQ(s.formulaEntries, 1u);
  EXPECT_EQ(s.valueEntries, 1u);

  // An invalid formula entry is still compared by its text.
  cache.invalidateCell(A("C1"));
  EXPECT_FALSE(cache.isStale(A("C1"), "=1+2"));
  // Eviction reaches formula entries too.
  cache.setMaxEntries(0);
  EXPECT_EQ(entries(cache), 0u);
}

TEST(CacheEngineTest, RowCacheKeepsAHundredRowsAndSurvivesClear) {
  CountingStorage sheet;
  sheet.setCellValue(A("C2"), CellValue("c2"));
  CacheEngine cache(sheet, 100);
  EXPECT_EQ(cache.getRowCachedValue(1, 2, 4).toString(), "c2");
  EXPECT_EQ(sheet.reads(), 5u);
  cache.clear();
  sheet.resetReads();
  EXPECT_EQ(cache.getRowCachedValue(1, 4, 4).toString(), "");
  EXPECT_EQ(sheet.reads(), 0u);
  // A column beyond the stored row reads the row again, as far as that column.
  cache.getRowCachedValue(1, 7, 4);
  EXPECT_EQ(sheet.reads(), 8u);

  cache.invalidateColumn(2);  // the row cache stays
  sheet.resetReads();
  cache.getRowCachedValue(1, 2, 4);
  EXPECT_EQ(sheet.reads(), 0u);
  cache.invalidateRow(1);
  cache.getRowCachedValue(1, 2, 2);
  EXPECT_EQ(sheet.reads(), 3u);

  for (std::uint64_t row = 10; row < 110; ++row) cache.getRowCachedValue(row, 0, 0);
  sheet.resetReads();
  cache.getRowCachedValue(1, 0, 0);  // the earliest row left for the 101st
  EXPECT_EQ(sheet.reads(), 1u);
  cache.getRowCachedValue(109, 0, 0);
  cache.getRowCachedValue(11, 0, 0);
  EXPECT_EQ(sheet.reads(), 1u);
  cache.getRowCachedValue(10, 0, 0);  // left when row 1 came back
  EXPECT_EQ(sheet.reads(), 2u);
}

TEST(CacheEngineTest, AFailedReadPassesThroughAndLeavesTheCacheWithinItsLimit) {
  CountingStorage sheet;
  sheet.failAt = A("B3");
  CacheEngine cache(sheet, 4);
  EXPECT_THROW(cache.getCellValuesCachedRange(0, 0, 4, 1), std::runtime_error);
  EXPECT_LE(entries(cache), 4u);
  EXPECT_THROW(cache.getCellValue(A("B3")), std::runtime_error);
  sheet.failAt.reset();
  EXPECT_EQ(cache.getCellValuesCachedRange(0, 0, 4, 1).size(), 10u);
  EXPECT_EQ(entries(cache), 4u);
}

TEST(CacheEngineTest, TimingLinesOnlyWithTheTraceSwitchOn) {
  CountingStorage sheet;
  CacheEngine cache(sheet, 10);
  platform::ScopedLogCapture capture(true);
  cache.getCellValuesCachedRange(0, 0, 1, 1);
  EXPECT_TRUE(capture.lines().empty());

  setViewportTraceEnabled(true);
  cache.clear();
  cache.getCellValuesCachedRange(0, 0, 3, 3);
  setViewportTraceEnabled(false);
  const std::vector<std::string> lines = capture.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "[CACHE DEBUG] getCellValuesCachedRange START: rows 0-3, cols 0-3");
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "[CACHE DEBUG] Phase 2: Fetching 16 cache misses"),
      lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[CACHE DEBUG] Phase 3: Cache eviction (cache size: 10, max: 10)"),
            lines.end());
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           return l.rfind("[CACHE DEBUG] Evicted 6 entries in ", 0) == 0;
                         }),
            lines.end());
}

}  // namespace
}  // namespace tablarium

namespace tablarium {
namespace {

// CountingStorage with revisions: a write bumps the revision and stamps its column; cells whose
// text starts with "=" count as computed by a formula.
class RevisedStorage : public CountingStorage, public ICellRevisions {
 public:
  void write(const char* a1, const char* text) {
    cells_[A(a1)] = Cell(CellValue(text));
    columnChanged_[A(a1).col.asInt()] = ++revision_;
  }
  std::uint64_t revision() const override { return revision_; }
  CellValue readCellValue(const CellAddress& a, bool& computed) const override {
    CellValue v = getCellValue(a);
    computed = v.toString().rfind('=', 0) == 0;
    return v;
  }
  std::uint64_t storedRevision(const CellAddress& a) const override {
    const auto it = columnChanged_.find(a.col.asInt());
    return it == columnChanged_.end() ? 0 : it->second;
  }

 private:
  std::uint64_t revision_ = 1;
  std::map<std::int32_t, std::uint64_t> columnChanged_;
};

// A formula's copy holds only at the revision it was read at, a stored value while its column is
// unchanged; both through single and range reads.
TEST(CacheEngineTest, CopiesAreCheckedAgainstTheSourcesRevisions) {
  RevisedStorage sheet;
  sheet.write("A1", "=formula");
  sheet.write("B1", "plain");
  sheet.write("C1", "other");
  CacheEngine cache(sheet, 100);
  for (const char* a1 : {"A1", "B1", "C1"}) cache.getCellValue(A(a1));
  sheet.resetReads();

  sheet.write("C5", "elsewhere");  // column C only
  EXPECT_EQ(cache.getCellValue(A("A1")).toString(), "=formula");
  EXPECT_EQ(cache.getCellValue(A("B1")).toString(), "plain");
  EXPECT_EQ(sheet.reads(), 1u);  // the formula's value was read again, B1 came from the copy
  sheet.write("C1", "new");
  sheet.write("B1", "plain 2");
  const std::vector<CellValue> row = cache.getCellValuesCachedRange(0, 0, 0, 2);
  EXPECT_EQ(row[1].toString(), "plain 2");
  EXPECT_EQ(row[2].toString(), "new");
  sheet.resetReads();
  cache.getCellValuesCachedRange(0, 0, 0, 2);
  EXPECT_EQ(sheet.reads(), 0u);  // nothing changed since: all three from the cache
}

}  // namespace
}  // namespace tablarium
