/*
 * Tests the performance API, its virtual tables and the memory manager against a real Sheet. The
 * fixture puts a recording cell API between the tables and the sheet, so a test can tell a cache
 * hit from a sheet read by comparing the recorded reads with the statistics. It also overrides the
 * platform clock, so batch times and cache ages advance by exact amounts. Where prefetch is on,
 * waitForPrefetch has to come before the recorded reads are inspected, because pool tasks append
 * to the same list. The concurrency test uses the plain cell API and checks sums and limits that
 * hold whatever the thread timing.
 */
#include "spreadsheet/api/performance_api/performance_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/api/cell_api/cell_api.h"
#include "spreadsheet/api/performance_api/memory_manager.h"
#include "spreadsheet/core/address_walk.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::api::performance_api {
namespace {

using std::chrono::seconds;

CellAddress A(const char* text) {
  return CellAddress::parse(text);
}
CellRange R(const char* text) {
  return CellRange::parse(text);
}

// The real cell API over a sheet, noting every state it reads.
class CountingCells : public cell_api::CellAPI {
 public:
  // The lambda keeps a reference to the sheet, so the sheet must outlive this object.
  explicit CountingCells(Sheet& sheet) : CellAPI([&sheet] { return &sheet; }) {}
  // The address is noted under the lock, but the lock is released before the base class reads the
  // cell. Parallel reads therefore still overlap instead of being queued up by the recorder.
  CellState getCellState(const CellAddress& address) override {
    {
      std::lock_guard<std::mutex> lock(readsMutex);
      reads.push_back(address);
    }
    return CellAPI::getCellState(address);
  }
  std::size_t readCount() {
    std::lock_guard<std::mutex> lock(readsMutex);
    return reads.size();
  }
  std::mutex readsMutex;
  // Guarded by readsMutex while tasks may be running. The order of entries depends on thread
  // timing, so tests look at the set, the maximum or the count and not at positions.
  std::vector<CellAddress> reads;
};

std::vector<std::string> addressesOf(const std::vector<CellState>& states) {
  std::vector<std::string> out;
  for (const CellState& s : states) out.push_back(s.address.toString());
  return out;
}

class PerformanceApiTest : public ::testing::Test {
 protected:
  // Prefetch would add background reads and make readCount unpredictable, so tests that count
  // exact reads start from this config.
  VirtualTableConfig noPrefetch() const {
    VirtualTableConfig config;
    config.prefetch = false;
    return config;
  }

  // Declaration order matters for the members below. The clock override is in place before the API
  // is built, and because destruction runs in reverse, the API goes first, while the cells, sheet
  // and pool it refers to still exist.
  platform::ManualClock clock{platform::WallTime(seconds(1'700'000'000)),
                              platform::MonotonicTime(seconds(1))};
  platform::ScopedClockOverride useClock{clock};
  platform::TaskPool pool{3};
  Sheet sheet{"S"};
  CountingCells cells{sheet};
  PerformanceAPI api{cells, pool};
};

TEST_F(PerformanceApiTest, ModesSetTheDefaultConfigOfNewAndExistingTables) {
  VirtualTable& before = api.createVirtualTable(VirtualTableConfig{});
  EXPECT_EQ(before.config(), VirtualTableConfig{});
  api.setMode(PerformanceMode::LowMemory);
  EXPECT_EQ(api.getMode(), PerformanceMode::LowMemory);
  // Changing the mode reaches back into a table created earlier: both its cell limit and its
  // prefetch flag now differ from the defaults it started with.
  EXPECT_EQ(before.config().maxCachedCells, 5000u);
  EXPECT_FALSE(before.config().prefetch);
  // A config equal to the default-constructed one is taken as "use the mode's default", while the
  // config below, which differs in one field, keeps its own radius.
  EXPECT_EQ(api.createVirtualTable(VirtualTableConfig{}).config(), api.defaultTableConfig());
  VirtualTableConfig own;
  own.prefetchRadius = 2;
  EXPECT_EQ(api.createVirtualTable(own).config().prefetchRadius, 2u);
  // A value outside the enum must be rejected before any state changes, so the mode set earlier
  // survives the throw.
  EXPECT_THROW(api.setMode(static_cast<PerformanceMode>(9)), std::invalid_argument);
  EXPECT_EQ(api.getMode(), PerformanceMode::LowMemory);
}

TEST_F(PerformanceApiTest, BatchesCountAndTimeWhatTheyRan) {
  BatchContext a = api.beginBatch("a");
  BatchContext b = api.beginBatch("b");
  EXPECT_TRUE(api.inBatch());
  a.operationCount = 7;
  clock.advance(seconds(2));
  api.endBatch(a);
  EXPECT_TRUE(api.inBatch());
  api.endBatch(a);  // no longer active: ignored
  api.endBatch(b);
  EXPECT_FALSE(api.inBatch());
  // The exception passes through to the caller, yet the batch is closed on the way out. It adds no
  // time, since the clock stands still.
  EXPECT_THROW(api.batch([] { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_FALSE(api.inBatch());
  const PerformanceStats stats = api.getStatistics();
  EXPECT_EQ(stats.batchOperations, 7u);
  // Overlapping batches are summed, not merged: a and b each ran for the same two seconds, which
  // gives four. The repeated endBatch(a) added neither time nor another seven operations.
  EXPECT_EQ(stats.totalBatchTime, seconds(4));
  EXPECT_EQ(stats.averageOperationTime, std::chrono::nanoseconds(0));  // no table reads
}

TEST_F(PerformanceApiTest, TableHitsWithinTheTimeToLiveAndMissesAfter) {
  VirtualTableConfig config = noPrefetch();
  config.timeToLive = seconds(10);
  VirtualTable& table = api.createVirtualTable(config);
  sheet.setCellValue(A("B2"), CellValue(5));
  EXPECT_EQ(table.getCell(A("B2")).value, CellValue(5));
  clock.advance(seconds(9));
  EXPECT_EQ(table.getCell(A("B2")).value, CellValue(5));
  EXPECT_EQ(cells.readCount(), 1u);
  // The hit at nine seconds did not renew the entry. Had it done so, the entry would be two
  // seconds old here and still valid.
  clock.advance(seconds(2));  // eleven seconds after the store
  table.getCell(A("B2"));
  EXPECT_EQ(cells.readCount(), 2u);
  PerformanceStats stats = api.getStatistics();
  EXPECT_EQ(stats.cacheHits, 1u);
  EXPECT_EQ(stats.cacheMisses, 2u);
  EXPECT_EQ(stats.totalOperations, 3u);
  EXPECT_EQ(api.getStatistics().totalOperations, stats.totalOperations);  // reading changes nothing

  // Without a timeToLive of its own this table keeps entries however old they get. It also has its
  // own cache, so its first read of C3 is the third sheet read, and the second adds none.
  VirtualTable& forever = api.createVirtualTable(noPrefetch());
  forever.getCell(A("C3"));
  clock.advance(seconds(100000));
  forever.getCell(A("C3"));
  EXPECT_EQ(cells.readCount(), 3u);

  api.clearCaches();
  EXPECT_FALSE(table.isCached(A("B2")));
  api.resetStatistics();
  EXPECT_EQ(api.getStatistics().cacheMisses, 0u);
}

TEST_F(PerformanceApiTest, FullTableEvictsOneEntryInRecencyOrOldestStoreOrder) {
  VirtualTableConfig config = noPrefetch();
  config.maxCachedCells = 3;
  VirtualTable& lru = api.createVirtualTable(config);
  lru.getCell(A("A1"));
  lru.getCell(A("A2"));
  lru.getCell(A("A3"));
  lru.getCell(A("A1"));  // now the most recent
  // The table is full with A1, A2 and A3. The repeated read moved A1 to the front, leaving A2 as
  // the least recently used and so the one to go.
  lru.getCell(A("A4"));
  EXPECT_TRUE(lru.isCached(A("A1")));
  EXPECT_FALSE(lru.isCached(A("A2")));
  EXPECT_EQ(lru.statistics().cachedItems, 3u);

  // With lruOrder off the victim is the entry stored earliest. The clock step after each read
  // gives B1, B2 and B3 distinct store times, so there is no tie to break.
  config.lruOrder = false;
  VirtualTable& byAge = api.createVirtualTable(config);
  for (const char* a : {"B1", "B2", "B3"}) {
    byAge.getCell(A(a));
    clock.advance(seconds(1));
  }
  byAge.getCell(A("B1"));  // a hit does not renew the store time
  byAge.getCell(A("B4"));
  EXPECT_FALSE(byAge.isCached(A("B1")));
  EXPECT_TRUE(byAge.isCached(A("B2")));
}

TEST_F(PerformanceApiTest, PrefetchReadsTheNeighbourhoodInsideItsBounds) {
  VirtualTableConfig config;
  config.prefetchRadius = 1;
  VirtualTable& table = api.createVirtualTable(config);
  table.getCell(A("A1"));
  table.waitForPrefetch();
  std::set<std::string> read;
  for (const CellAddress& a : cells.reads) read.insert(a.toString());
  // A radius of 1 around A1 would span rows and columns -1 to 1. Clipping at zero leaves the four
  // cells of A1:B2.
  EXPECT_EQ(read, (std::set<std::string>{"A1", "A2", "B1", "B2"}));
  table.getCell(A("B2"));  // prefetched: a hit, nothing read
  EXPECT_EQ(cells.readCount(), 4u);
  EXPECT_EQ(table.statistics().cacheHits, 1u);
  // Prefetched cells do not count as misses: four cells were read from the sheet, but only the
  // direct read of A1 missed.
  EXPECT_EQ(table.statistics().cacheMisses, 1u);

  config.prefetchRadius = 10;
  VirtualTable& wide = api.createVirtualTable(config);
  cells.reads.clear();
  // Rows are zero-based with 999,999 as the last. A radius of 10 would reach row 1,000,005, so the
  // lower edge is clipped here just as the upper edge was above.
  wide.getCell(CellAddress(999'995, 0));
  wide.waitForPrefetch();
  std::int32_t highest = 0;
  for (const CellAddress& a : cells.reads) highest = std::max(highest, a.row.asInt());
  EXPECT_EQ(highest, 999'999);
  EXPECT_EQ(cells.readCount(), 15u * 11u);  // rows 999,985..999,999, columns A..K
}

TEST_F(PerformanceApiTest, RangesComeBackInRowOrderSerialOrParallel) {
  VirtualTable& table = api.createVirtualTable(noPrefetch());
  for (const char* range : {"A1:J100", "A1:K91"}) {  // 1,000 and 1,001 cells
    const CellRange r = R(range);
    std::uint64_t count = 0;
    const std::vector<CellState> states = table.getRange(r, count);
    // The count covers the whole range, empty cells included, as the sheet holds no values in this
    // test.
    ASSERT_EQ(count, static_cast<std::uint64_t>(r.cellCount64()));
    std::vector<std::string> expected;
    forEachAddress(r, [&](const CellAddress& a) { expected.push_back(a.toString()); });
    // Results must be placed by address and not by completion order, so that a parallel read gives
    // the same sequence as the serial walk.
    EXPECT_EQ(addressesOf(states), expected) << range;
  }
}

TEST_F(PerformanceApiTest, CellStatesComeFromTheFirstEnabledTableElseFromTheSheet) {
  sheet.setCellValue(A("A1"), CellValue(1));
  sheet.setCellValue(A("B2"), CellValue("x"));
  std::uint64_t count = 0;
  // With no table yet, the answer comes from the sheet and lists just the filled cells. It
  // bypasses getCellState, which is why the recorder sees no reads.
  std::vector<CellState> states = api.getCellStates(R("A1:B2"), count);
  EXPECT_EQ(addressesOf(states), (std::vector<std::string>{"A1", "B2"}));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(states[1].type, CellType::Text);
  EXPECT_EQ(cells.readCount(), 0u);

  VirtualTable& disabled = api.createVirtualTable(noPrefetch());
  disabled.setEnabled(false);
  VirtualTable& enabled = api.createVirtualTable(noPrefetch());
  // Through a table the same range yields all four cells, empty ones included. The disabled table
  // was created first but is passed over, and its statistics stay at zero.
  states = api.getCellStates(R("A1:B2"), count);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(enabled.statistics().totalOperations, 4u);
  EXPECT_EQ(disabled.statistics().totalOperations, 0u);
}

TEST_F(PerformanceApiTest, RangeOperationsWriteAndCountEachCell) {
  // Three cells but two values: the surplus cell is left alone rather than cleared, and the
  // operation count follows the values written.
  api.setRangeValues(R("A1:C1"), {CellValue(1), CellValue(2)});
  EXPECT_EQ(sheet.getCellValue(A("B1")), CellValue(2));
  EXPECT_FALSE(sheet.hasValue(A("C1")));  // no value left for it
  EXPECT_EQ(api.getStatistics().batchOperations, 2u);

  // Above the threshold the work runs as a parallel loop, with the same count.
  api.setMode(PerformanceMode::Speed);
  std::vector<CellValue> values(1500, CellValue(7));
  // The same shortfall on the large range: 1,500 values for 2,000 cells, so writing stops after
  // D1500.
  api.setRangeValues(R("D1:D2000"), values);
  EXPECT_EQ(sheet.getCellValue(A("D1500")), CellValue(7));
  EXPECT_FALSE(sheet.hasValue(A("D1501")));
  api.fillRange(R("E1:F1000"), CellValue("f"));
  EXPECT_EQ(sheet.getCellValue(A("F1000")), CellValue("f"));
  // The counts accumulate over calls and modes: 2 from the first call, 1,500 values, then two
  // columns of 1,000 rows.
  EXPECT_EQ(api.getStatistics().batchOperations, 2u + 1500u + 2000u);

  api.setMode(PerformanceMode::LowMemory);
  sheet.setCellValue(A("A2"), CellValue(3));
  // The top left cell of the range lands on H5, so A2 goes to H6. All four cells count, although
  // B2 is empty.
  api.copyRange(R("A1:B2"), A("H5"));
  EXPECT_EQ(sheet.getCellValue(A("H5")), CellValue(1));
  EXPECT_EQ(sheet.getCellValue(A("H6")), CellValue(3));
  // Changing the type converts the stored value, so the number 3 becomes the text "3".
  api.setRangeTypes(R("A1:A2"), CellType::Text);
  EXPECT_EQ(sheet.getCellValue(A("A2")), CellValue("3"));
  EXPECT_EQ(api.getStatistics().batchOperations, 3502u + 4u + 2u);
  EXPECT_FALSE(api.inBatch());
}

TEST(MemoryManagerTest, RefusesBeyondTheLimitWithoutTouchingHeldBlocks) {
  MemoryManager memory(1000);
  auto* held = static_cast<char*>(memory.allocate(600, "held"));
  std::memset(held, 'x', 600);
  void* other = memory.allocate(300, "other");
  try {
    // 900 of the 1,000 bytes are in use, so 200 more must fail. FAIL() returns from the test by
    // default, so reaching it is not mistaken for the expected exception.
    memory.allocate(200, "too much");
    FAIL() << "allocated past the limit";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Out of memory");
  }
  EXPECT_THROW(memory.allocate(5000, "beyond the limit alone"), std::exception);
  EXPECT_EQ(memory.getMemoryStats().regionCount, 2u);
  EXPECT_EQ(memory.getMemoryStats().used, 900u);
  EXPECT_EQ(held[0], 'x');
  EXPECT_EQ(held[599], 'x');

  int notOurs = 0;
  // A pointer the manager did not hand out is ignored and leaves the totals unchanged.
  memory.free(&notOurs);
  EXPECT_EQ(memory.getMemoryStats().used, 900u);
  memory.free(other);
  // The second free of the same block has no effect. Available is 1000 - 600 = 400; counting the
  // block twice would give 700.
  memory.free(other);
  EXPECT_EQ(memory.getMemoryStats().available, 400u);
  // Exactly the remaining 400 bytes fit, so the limit itself is inclusive.
  EXPECT_NE(memory.allocate(400, "fits"), nullptr);
  EXPECT_EQ(memory.regions().size(), 2u);
}

// Reads beside prefetch tasks and parallel row reads; run under ThreadSanitizer too.
TEST(VirtualTableConcurrencyTest, PrefetchBesideReadsKeepsTheTableConsistent) {
  Sheet sheet("S");
  // Row r holds its number in column r % 20, so values can be predicted from the address.
  for (int r = 0; r < 200; ++r) sheet.setCellValue(CellAddress(r, r % 20), CellValue(r));
  cell_api::CellAPI cells([&sheet] { return &sheet; });
  platform::TaskPool pool(3);
  PerformanceAPI api(cells, pool);
  VirtualTableConfig config;
  config.prefetchRadius = 2;
  // Fewer than the 1,200 cells of the range below, so entries are evicted while other threads read
  // and prefetch.
  config.maxCachedCells = 500;
  VirtualTable& table = api.createVirtualTable(config);
  std::thread other([&] {
    for (int i = 0; i < 300; ++i) table.getCell(CellAddress((i * 7) % 200, i % 20));
  });
  for (int i = 0; i < 3; ++i) {
    const std::vector<CellState> states =
        table.getRange(CellRange(CellAddress(0, 0), CellAddress(199, 5)));
    ASSERT_EQ(states.size(), 1200u);
    // The range is six columns wide, so row 3 starts at index 18 and column D is 18 + 3 = 21.
    EXPECT_EQ(states[21].value, CellValue(3));  // row 3 holds its number in column D
  }
  other.join();
  // Joining first matters: the other thread can start prefetches until it ends, and the statistics
  // are read once both are finished.
  table.waitForPrefetch();
  const PerformanceStats stats = table.statistics();
  // How reads split into hits and misses varies with timing, but the sum is fixed at 3,600 range
  // reads plus 300 single ones.
  EXPECT_EQ(stats.cacheHits + stats.cacheMisses, stats.totalOperations);
  EXPECT_EQ(stats.totalOperations, 3u * 1200u + 300u);
  EXPECT_LE(stats.cachedItems, 500u);
}

}  // namespace
}  // namespace tablarium::api::performance_api
