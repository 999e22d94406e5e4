#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/services/cache/index_cache_manager.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"

namespace tablarium {
namespace {
namespace fs = std::filesystem;

class IndexCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = platform::tempDirectory() /
            platform::pathFromUtf8(
                "idxcache-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
    root_ = base_ / platform::pathFromUtf8("кэш");
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path writeData(const std::string& name, const std::string& content) {
    const fs::path p = base_ / platform::pathFromUtf8(name);
    platform::atomicReplace(p, content);
    return p;
  }

  fs::path base_;
  fs::path root_;
};

const std::vector<std::uint8_t> kBytes = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(IndexCacheNames, CompactHashBase62) {
  EXPECT_EQ(IndexCacheManager::compactHash("FFFFFFFFFFFFFFFF0000000000000000"), "lYGhA16ahyf");
  EXPECT_EQ(IndexCacheManager::compactHash("0123456789abcdef"), "63uFdvrkbZ");
  EXPECT_EQ(IndexCacheManager::compactHash("000000000000003D"), "000000000Z");
  EXPECT_EQ(IndexCacheManager::compactHash("zz"), "0000000000");  // non-digits count as 0
  EXPECT_TRUE(IndexCacheManager::isCompactHashName("lYGhA16ahyf"));
  for (const char* bad : {"..", "../0000000", "0000000000/", "short", "000000000000", "00000 0000"})
    EXPECT_FALSE(IndexCacheManager::isCompactHashName(bad)) << bad;
}

TEST_F(IndexCacheTest, SameContentUnderANewNameHitsAndOneChangedByteMisses) {
  IndexCacheManager cache(root_);
  const fs::path a = writeData("данные.csv", "a,b\n1,2\n");
  const fs::path b = writeData("copy.csv", "a,b\n1,2\n");
  const fs::path c = writeData("changed.csv", "a,b\n1,3\n");
  cache.saveIndexes(a, IndexCacheManager::fileHash(a), kBytes, 1, 2);
  EXPECT_EQ(cache.loadIndexes(b, IndexCacheManager::fileHash(b)), kBytes);
  EXPECT_FALSE(cache.loadIndexes(c, IndexCacheManager::fileHash(c)));
  EXPECT_EQ(cache.getStats().hits, 1);
  EXPECT_EQ(cache.getStats().misses, 1);
  EXPECT_EQ(cache.getStats().entryCount, 1);

  // Counters survive a new instance through cache.json.
  cache.saveIndexes(a, IndexCacheManager::fileHash(a), kBytes, 1, 2);
  IndexCacheManager again(root_);
  EXPECT_EQ(again.getStats().hits, 1);
  EXPECT_EQ(again.getStats().misses, 1);

  cache.setEnabled(false);
  EXPECT_FALSE(cache.loadIndexes(b, IndexCacheManager::fileHash(b)));
  EXPECT_EQ(cache.getStats().misses, 1);  // a disabled cache counts nothing
}

TEST_F(IndexCacheTest, TruncatedOrAlteredIndexBytesAreAMissAndTheEntryGoes) {
  const fs::path data = writeData("t.csv", "x\n1\n");
  const std::string digest = IndexCacheManager::fileHash(data);
  const fs::path idx = root_ / IndexCacheManager::compactHash(digest) / "indexes.idx";
  for (const std::string& damaged :
       {std::string("\x01\x02\x03", 3), std::string("\x01\x02\x03\x04\x05\x06\x07\x09", 8)}) {
    IndexCacheManager cache(root_);
    cache.saveIndexes(data, digest, kBytes, 1, 1);
    platform::atomicReplace(idx, damaged);
    const std::int64_t misses = cache.getStats().misses;
    EXPECT_FALSE(cache.loadIndexes(data, digest));
    EXPECT_EQ(cache.getStats().misses, misses + 1);
    EXPECT_FALSE(fs::exists(idx));
    // The rebuilt entry is used again.
    cache.saveIndexes(data, digest, kBytes, 1, 1);
    EXPECT_EQ(cache.loadIndexes(data, digest), kBytes);
  }
}

TEST_F(IndexCacheTest, BigIndexBytesAndEntriesKeepingTheWholeFileDigestAreChecked) {
  const fs::path data = writeData("w.csv", "x\n2\n");
  const std::string digest = IndexCacheManager::fileHash(data);
  const fs::path dir = root_ / IndexCacheManager::compactHash(digest);
  // Several pieces of the piecewise digest, one byte changed in the last.
  std::vector<std::uint8_t> big((std::size_t{9} << 20) + 5);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + i / 4093);
  IndexCacheManager cache(root_);
  cache.saveIndexes(data, digest, big, 1, 1);
  EXPECT_EQ(cache.loadIndexes(data, digest), big);
  std::vector<std::uint8_t> altered = big;
  altered.back() ^= 1;
  platform::atomicReplace(
      dir / "indexes.idx",
      std::string_view(reinterpret_cast<const char*>(altered.data()), altered.size()));
  EXPECT_FALSE(cache.loadIndexes(data, digest));

  // An entry written with the whole file's MD5 still loads, and is still checked.
  for (const bool intact : {true, false}) {
    cache.saveIndexes(data, digest, kBytes, 1, 1);
    Json meta = parseJsonText(platform::readWholeFile(dir / "meta.json"));
    meta.erase("index_digest");
    meta["index_md5"] = platform::md5Hex(std::string_view(
        reinterpret_cast<const char*>(kBytes.data()), kBytes.size() - (intact ? 0 : 1)));
    platform::atomicReplace(dir / "meta.json", writeJsonText(meta));
    if (intact) {
      EXPECT_EQ(cache.loadIndexes(data, digest), kBytes);
    } else {
      EXPECT_FALSE(cache.loadIndexes(data, digest));
    }
  }
}

TEST_F(IndexCacheTest, RestoredIndexesAnswerLikeTheBuiltOnes) {
  AsyncIndexManager built(1);
  built.buildIndex(0, {CellValue(3.0), CellValue(1.0), CellValue(2.0)}, kIndexTypeNumber);
  const fs::path data = writeData("n.csv", "n\n3\n1\n2\n");
  const std::string digest = IndexCacheManager::fileHash(data);
  IndexCacheManager cache(root_);
  cache.saveIndexes(data, digest, built.serialize(), 3, 1);
  const auto bytes = cache.loadIndexes(data, digest);
  ASSERT_TRUE(bytes);
  AsyncIndexManager restored(1);
  ASSERT_TRUE(restored.deserialize(*bytes));
  EXPECT_EQ(restored.searchRange(0, CellValue(2.0), CellValue(3.0)), (IndexRows{0, 2}));
}

TEST_F(IndexCacheTest, CleanupDropsEntriesUnusedForThirtyDays) {
  platform::ManualClock clock(std::chrono::system_clock::now(), std::chrono::steady_clock::now());
  platform::ScopedClockOverride use(clock);
  IndexCacheManager cache(root_);
  const fs::path oldFile = writeData("old.csv", "old\n");
  const fs::path newFile = writeData("new.csv", "new\n");
  const std::string oldDigest = IndexCacheManager::fileHash(oldFile);
  const std::string newDigest = IndexCacheManager::fileHash(newFile);
  cache.saveIndexes(oldFile, oldDigest, kBytes, 1, 1);
  clock.advance(std::chrono::hours(24 * 20));
  cache.saveIndexes(newFile, newDigest, kBytes, 1, 1);
  clock.advance(std::chrono::hours(24 * 11));  // old: 31 days, new: 11 days
  cache.cleanup();
  EXPECT_FALSE(fs::exists(root_ / IndexCacheManager::compactHash(oldDigest)));
  EXPECT_EQ(cache.loadIndexes(newFile, newDigest), kBytes);
  const Json info = parseJsonText(platform::readWholeFile(root_ / "cache.json"));
  ASSERT_EQ(info["entries"].size(), 1u);
  EXPECT_EQ(info["entries"][0]["compact_hash"], IndexCacheManager::compactHash(newDigest));
  EXPECT_GT(cache.getStats().lastCleanup, 0);
}

TEST_F(IndexCacheTest, TamperedCacheJsonTouchesNothingOutsideTheRoot) {
  const fs::path outside = base_ / "outside";
  fs::create_directories(outside / "sub");
  platform::atomicReplace(outside / "meta.json", "keep");
  platform::atomicReplace(outside / "sub" / "indexes.idx", "keep");
  IndexCacheManager cache(root_);
  const fs::path data = writeData("d.csv", "d\n");
  const std::string digest = IndexCacheManager::fileHash(data);
  cache.saveIndexes(data, digest, kBytes, 1, 1);
  const fs::path entry = root_ / IndexCacheManager::compactHash(digest);
  platform::atomicReplace(entry / "planted.txt", "keep");
  fs::create_directories(entry / "indexes");
  platform::atomicReplace(entry / "indexes" / "col_0123456789AB_art.idx", "x");
  platform::atomicReplace(entry / "indexes" / "notes.idx", "keep");
  std::error_code ec;
  fs::create_directory_symlink(outside, root_ / "AAAAAAAAAA", ec);
  const bool linked = !ec;

  Json info = parseJsonText(platform::readWholeFile(root_ / "cache.json"));
  const std::string old = "2000-01-01T00:00:00";
  info["entries"] = Json::array();
  for (const std::string& target :
       {std::string("../outside"), platform::pathToUtf8(outside), std::string(".."),
        std::string("AAAAAAAAAA"), IndexCacheManager::compactHash(digest)}) {
    info["entries"].push_back({{"compact_hash", target}, {"last_accessed", old}});
  }
  platform::atomicReplace(root_ / "cache.json", writeJsonText(info));
  platform::atomicReplace(
      entry / "index_map.json",
      R"({"indexes":{"x":{"indexes":{"art":{"fileName":"../../outside/meta.json"}}}}})");
  cache.cleanup();
  cache.clearAll();

  EXPECT_EQ(platform::readWholeFile(outside / "meta.json"), "keep");
  EXPECT_EQ(platform::readWholeFile(outside / "sub" / "indexes.idx"), "keep");
  if (linked) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(root_ / "AAAAAAAAAA")));
  }
  // Only the cache's own files went.
  EXPECT_EQ(platform::readWholeFile(entry / "planted.txt"), "keep");
  EXPECT_EQ(platform::readWholeFile(entry / "indexes" / "notes.idx"), "keep");
  EXPECT_FALSE(fs::exists(entry / "meta.json"));
  EXPECT_FALSE(fs::exists(entry / "indexes" / "col_0123456789AB_art.idx"));
  EXPECT_FALSE(fs::exists(root_ / "cache.json"));
  EXPECT_EQ(cache.getStats().entryCount, 0);
}

}  // namespace
}  // namespace tablarium
