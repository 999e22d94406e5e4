// The in-memory index cache: compression boundary, age limit on an injected clock, LRU eviction,
// replacement, restore.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/clock.h"
#include "spreadsheet/services/cache/index_memory_cache.h"
#include "spreadsheet/services/indexing/columns/compact_column_indexes.h"

namespace tablarium {
namespace {

using namespace std::chrono_literals;

// An index whose byte form is `n` repeated bytes: the cache only stores and returns it.
class BytesIndex final : public IColumnIndex {
 public:
  // One byte value repeated compresses well, so the 1025-byte index ends up smaller than its
  // input, which the size check in the first test relies on.
  explicit BytesIndex(std::size_t n) : bytes_(n, 0x5a) {}
  void build(const ColumnValues&) override {}
  IndexRows find(const CellValue&) const override { return {}; }
  IndexRows findRange(const CellValue&, const CellValue&) const override { return {}; }
  IndexRows findContaining(std::string_view) const override { return {}; }
  void markDirty() override {}
  bool isDirty() const override { return false; }
  void clear() override {}
  ColumnIndexStats getStats() const override { return {}; }
  std::int32_t getColumnType() const override { return kIndexTypeText; }
  bool supportsRangeQuery() const override { return false; }
  bool supportsTextSearch() const override { return false; }
  IndexBytes serialize() const override { return bytes_; }
  void deserialize(const IndexBytes& b) override { bytes_ = b; }

 private:
  IndexBytes bytes_;
};

// Each test gets a fresh fixture, so its clock starts at zero and moves only when advanced.
// override_ is initialised from clock, so clock must stay declared first.
struct IndexMemoryCache : ::testing::Test {
  platform::ManualClock clock{platform::WallTime{}, platform::MonotonicTime{}};
  platform::ScopedClockOverride override_{clock};
};

TEST_F(IndexMemoryCache, CompressesOnlyAbove1024BytesAndReturnsTheOriginalBytes) {
  struct Case {
    std::size_t size;
    bool compression;
    bool stored_compressed;
  };
  // 1024 bytes is the largest size kept raw and 1025 the first one compressed; 5000 with
  // compression off shows that the switch wins over the size.
  const Case cases[] = {{1024, true, false}, {1025, true, true}, {5000, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    IndexCache cache(1 << 20, 10, 1h);
    cache.setCompression(c.compression);
    cache.put("S", 0, std::make_shared<BytesIndex>(c.size), 1);
    const IndexCacheEntry* e = cache.peek("S", 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->compressed, c.stored_compressed);
    // The recorded size must drop below the input size exactly when the entry was compressed, and
    // the memory total must count that stored size.
    EXPECT_EQ(e->sizeBytes < c.size, c.stored_compressed);
    EXPECT_EQ(cache.getMemoryUsage(), e->sizeBytes);
    // Small entries are stored raw: reading them back must not try to inflate them.
    EXPECT_EQ(cache.getSerialized("S", 0), IndexBytes(c.size, 0x5a));
  }
}

TEST_F(IndexMemoryCache, EntriesExpireCountedFromCreation) {
  IndexCache cache(1 << 20, 10, 10s);
  cache.put("S", 1, std::make_shared<BytesIndex>(10), 1);
  clock.advance(6s);
  EXPECT_NE(cache.get("S", 1), nullptr);  // an access does not extend the life
  clock.advance(4s);
  // 6 s + 4 s makes the age exactly 10 s, so expiry needs an age strictly above the limit; one
  // more millisecond is enough.
  EXPECT_NE(cache.getSerialized("S", 1), std::nullopt);  // exactly the limit: still alive
  clock.advance(1ms);
  EXPECT_EQ(cache.get("S", 1), nullptr);
  EXPECT_EQ(cache.getEntryCount(), 0u);
  EXPECT_EQ(cache.getMemoryUsage(), 0u);
  // The two get calls are the lookups; the getSerialized call between them is not counted. The
  // expired entry counts both as a miss and as an expiration.
  const MemoryIndexCacheStats s = cache.getStats();
  EXPECT_EQ(s.lookups, 2u);
  EXPECT_EQ(s.hits, 1u);
  EXPECT_EQ(s.misses, 1u);
  EXPECT_EQ(s.expirations, 1u);
}

TEST_F(IndexMemoryCache, EvictsTheLeastRecentlyUsed) {
  IndexCache cache(1 << 20, 2, 1h);
  cache.put("S", 0, std::make_shared<BytesIndex>(10), 1);
  cache.put("S", 1, std::make_shared<BytesIndex>(10), 1);
  ASSERT_NE(cache.get("S", 0), nullptr);  // column 1 is now the oldest in use
  cache.put("T", 0, std::make_shared<BytesIndex>(10), 1);
  EXPECT_NE(cache.peek("S", 0), nullptr);
  EXPECT_EQ(cache.peek("S", 1), nullptr);
  EXPECT_EQ(cache.getStats().evictions, 1u);

  // The byte budget evicts too.
  IndexCache small(25, 10, 1h);
  small.put("S", 0, std::make_shared<BytesIndex>(10), 1);
  small.put("S", 1, std::make_shared<BytesIndex>(10), 1);
  // Two entries of 10 bytes fit in 25, but a third would make 30, so the oldest, column 0, goes
  // and 20 bytes remain.
  small.put("S", 2, std::make_shared<BytesIndex>(10), 1);
  EXPECT_EQ(small.peek("S", 0), nullptr);
  EXPECT_EQ(small.getMemoryUsage(), 20u);
}

TEST_F(IndexMemoryCache, ReplacingKeepsOneEntryAndRemovalsFreeMemory) {
  IndexCache cache(1 << 20, 2, 1h);
  cache.put("S", 0, std::make_shared<BytesIndex>(10), 1);
  cache.put("T", 0, std::make_shared<BytesIndex>(5), 1);
  // The cache is already at its limit of two, so counting the replacement as an extra entry would
  // evict T. The old 10 bytes come off: 30 + 5 = 35.
  cache.put("S", 0, std::make_shared<BytesIndex>(30), 1);
  EXPECT_EQ(cache.getEntryCount(), 2u);  // the other entry survives the replacement
  EXPECT_EQ(cache.getMemoryUsage(), 35u);
  EXPECT_EQ(cache.getStats().evictions, 0u);
  cache.removeSheet("S");
  EXPECT_EQ(cache.getMemoryUsage(), 5u);
  cache.remove("T", 0);
  // Removing a key that is already gone must do nothing; subtracting its 5 bytes twice would
  // corrupt the memory total.
  cache.remove("T", 0);
  EXPECT_EQ(cache.getEntryCount(), 0u);
  EXPECT_EQ(cache.getMemoryUsage(), 0u);
}

TEST_F(IndexMemoryCache, RestoreBuildsTheIndexKindFromItsType) {
  CompactRangeIndex numbers;
  numbers.build({CellValue(3), CellValue(1), CellValue(2)});
  CompactTextIndex words;
  words.build({CellValue("pear"), CellValue("apple")});

  IndexCache cache(1 << 20, 10, 1h);
  // The number before the bytes selects the kind to rebuild, 2 for the range index and 3 for the
  // text index, so it has to match the index that was serialized.
  cache.restore("S", 0, 2, numbers.serialize());
  cache.restore("S", 1, 3, words.serialize());
  auto r = cache.get("S", 0);
  auto t = cache.get("S", 1);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(r->supportsRangeQuery());
  // Both bounds are inclusive: of the values 3, 1, 2 in rows 0 to 2, those in rows 0 and 2 lie
  // within 2..3.
  EXPECT_EQ(r->findRange(CellValue(2), CellValue(3)), (IndexRows{0, 2}));
  EXPECT_NE(dynamic_cast<CompactTextIndex*>(t.get()), nullptr);
  EXPECT_EQ(t->find(CellValue("apple")), IndexRows{1});
  EXPECT_EQ(cache.getStats().restores, 2u);
}

}  // namespace
}  // namespace tablarium
