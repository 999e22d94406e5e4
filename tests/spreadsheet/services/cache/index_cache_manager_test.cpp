#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/services/cache/index_cache_manager.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"
#include "tests/support/test_data_dir.h"
#include "tests/support/test_folders.h"
#include "tests/support/test_gate.h"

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
  EXPECT_TRUE(IndexCacheManager::isCompactHashName("0000000000"));
  EXPECT_TRUE(IndexCacheManager::isCompactHashName("ZZZZZZZZZZ"));
  EXPECT_TRUE(IndexCacheManager::isCompactHashName("aZZZZZZZZZZ"));
  // Eleven digits only for what 16 hex digits reach, and never with a leading zero.
  for (const char* bad : {"..", "../0000000", "0000000000/", "short", "000000000000", "00000 0000",
                          "lYGhA16ahyg", "lYGhA16ai00", "0lYGhA16ahy", "Screenshots"})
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

  // Entries written before the quick check (the piecewise digest only) or before the piecewise
  // digest (the whole file's MD5 only) still load, and are still checked.
  std::vector<std::uint8_t> damaged = kBytes;
  damaged[3] ^= 0x40;
  for (const char* check : {"index_crc32", "index_digest", "index_md5"}) {
    for (const bool intact : {true, false}) {
      cache.saveIndexes(data, digest, kBytes, 1, 1);
      Json meta = parseJsonText(platform::readWholeFile(dir / "meta.json"));
      if (std::string(check) == "index_md5") {
        meta["index_md5"] = platform::md5Hex(
            std::string_view(reinterpret_cast<const char*>(kBytes.data()), kBytes.size()));
      }
      for (const char* other : {"index_crc32", "index_digest"})
        if (std::string(other) != check) meta.erase(other);
      platform::atomicReplace(dir / "meta.json", writeJsonText(meta));
      if (!intact) {
        platform::atomicReplace(
            dir / "indexes.idx",
            std::string_view(reinterpret_cast<const char*>(damaged.data()), damaged.size()));
      }
      EXPECT_EQ(cache.loadIndexes(data, digest),
                intact ? std::optional(kBytes) : std::optional<std::vector<std::uint8_t>>())
          << check << " " << intact;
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

// The columns of the cache entry kept in tests/data/index_cache, which an earlier build wrote:
// decimals out of order with gaps and a text among them, texts with case variants and empty
// cells, booleans with gaps, and ids in order.
void buildFixtureColumns(AsyncIndexManager& m) {
  const char* cities[] = {"Oslo", "oslo", "Lima", "Zürich", "", "Kyiv", "LIMA"};
  ColumnValues numbers, texts, flags, ids;
  for (int i = 0; i < 60; ++i) {
    if (i % 11 == 4) {
      numbers.push_back(CellValue());
    } else if (i == 17) {
      numbers.push_back(CellValue("n/a"));
    } else {
      numbers.push_back(CellValue(((i * 37) % 23 - 7) * 0.25));
    }
    texts.push_back(CellValue(cities[(i * 5) % 7]));
    flags.push_back(i % 9 == 8 ? CellValue() : CellValue(i % 3 == 0));
    ids.push_back(CellValue(static_cast<double>(i + 1)));
  }
  m.buildIndex(0, numbers, kIndexTypeNumber);
  m.buildIndex(1, texts, kIndexTypeText);
  m.buildIndex(2, flags, kIndexTypeBoolean);
  m.buildIndex(3, ids, kIndexTypeNumber);
}

constexpr const char* kFixtureDigest = "0123456789ABCDEF0123456789ABCDEF";

bool readInto(IndexCacheManager& cache, const fs::path& data, const std::string& digest,
              AsyncIndexManager& into) {
  IndexManager read;
  if (!cache.readIndexes(data, digest, [&read](const std::uint8_t* bytes, std::size_t size) {
        return read.deserialize(bytes, size);
      })) {
    return false;
  }
  into.adopt(std::move(read));
  return true;
}

TEST_F(IndexCacheTest, AnEntryWrittenEarlierLoadsAndTheSameIndexesAreWrittenByteForByte) {
  const fs::path fixture =
      platform::pathFromUtf8(std::string(testing::testDataDir()) + "/index_cache/63uFdvrkbZ");
  const std::string stored = platform::readWholeFile(fixture / "indexes.idx");
  AsyncIndexManager built(1);
  buildFixtureColumns(built);
  const IndexBytes bytes = built.serialize();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), stored);

  // Written now: the same file and the same digest in meta.json.
  const fs::path data = base_ / "fixture.csv";
  const fs::path written = base_ / "written";
  IndexCacheManager(written).saveIndexes(data, kFixtureDigest, bytes, 60, 4);
  EXPECT_EQ(platform::readWholeFile(written / "63uFdvrkbZ" / "indexes.idx"), stored);
  const auto digestOf = [](const fs::path& meta) {
    return jsonString(jsonRequire(parseJsonText(platform::readWholeFile(meta)), "index_digest"));
  };
  EXPECT_EQ(digestOf(written / "63uFdvrkbZ" / "meta.json"), digestOf(fixture / "meta.json"));

  // The earlier entry read back answers as the indexes built now.
  fs::create_directories(root_ / "63uFdvrkbZ");
  for (const char* name : {"meta.json", "indexes.idx"})
    fs::copy_file(fixture / name, root_ / "63uFdvrkbZ" / name);
  IndexCacheManager cache(root_);
  AsyncIndexManager restored(1);
  ASSERT_TRUE(readInto(cache, data, kFixtureDigest, restored));
  EXPECT_EQ(cache.getStats().hits, 1);
  for (const auto& [low, high] : {std::pair{-1.0, 1.0}, {-2.0, -0.25}, {3.75, 100.0}}) {
    const IndexRows expected = built.searchRange(0, CellValue(low), CellValue(high));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(restored.searchRange(0, CellValue(low), CellValue(high)), expected) << low;
  }
  EXPECT_EQ(restored.searchRange(3, CellValue(10.0), CellValue(20.0)),
            built.searchRange(3, CellValue(10.0), CellValue(20.0)));
  // Text keys give candidate rows; telling them apart takes the sheet's texts.
  const auto candidates = [](const AsyncIndexManager& m, const char* text) {
    IndexRows rows;
    m.withIndexes(
        [&](const IndexManager& live) { rows = live.textIndexes().at(1).findCandidates(text); });
    return rows;
  };
  for (const char* text : {"lima", "Oslo", "zürich", "Kyiv"}) {
    const IndexRows expected = candidates(built, text);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(candidates(restored, text), expected) << text;
  }
  for (const bool b : {true, false})
    EXPECT_EQ(restored.searchExact(2, CellValue(b)), built.searchExact(2, CellValue(b)));
}

// The bytes are read while they are checked: what the reader made counts only when they match.
TEST_F(IndexCacheTest, ReadIndexesHitsOnlyWhenTheBytesMatchAndTheReaderSucceeds) {
  const fs::path data = writeData("r.csv", "x\n1\n");
  const std::string digest = IndexCacheManager::fileHash(data);
  const fs::path idx = root_ / IndexCacheManager::compactHash(digest) / "indexes.idx";
  AsyncIndexManager built(1);
  buildFixtureColumns(built);
  const IndexBytes bytes = built.serialize();
  // A bit of the first decimal's mantissa (header, the entry's head, the range's head).
  IndexBytes altered = bytes;
  altered[5 + 10 + 13 + 3] ^= 0x10;
  struct Case {
    const char* what;
    const IndexBytes* stored;  // over the saved bytes when not null
    int reader;                // 0 reads, 1 refuses, 2 throws
    bool hit;
    bool entryKept;
  };
  const Case cases[] = {
      {"whole", nullptr, 0, true, true},
      {"one bit changed", &altered, 0, false, false},
      {"reader refuses", nullptr, 1, false, true},
      {"reader throws", nullptr, 2, false, true},
  };
  for (const Case& c : cases) {
    IndexCacheManager cache(root_);
    cache.saveIndexes(data, digest, bytes, 60, 4);
    if (c.stored != nullptr) {
      platform::atomicReplace(
          idx, std::string_view(reinterpret_cast<const char*>(c.stored->data()), c.stored->size()));
    }
    std::size_t seen = 0;
    const bool hit = cache.readIndexes(data, digest, [&](const std::uint8_t*, std::size_t size) {
      seen = size;
      if (c.reader == 2) throw std::runtime_error("reader failed");
      return c.reader == 0;
    });
    EXPECT_EQ(hit, c.hit) << c.what;
    EXPECT_EQ(seen, bytes.size()) << c.what;
    EXPECT_EQ(fs::exists(idx), c.entryKept) << c.what;
    EXPECT_EQ(cache.getStats().misses, c.entryKept ? 0 : 1) << c.what;
  }
  // The changed bit reads as an index blob, so only the check refuses it.
  IndexManager read;
  EXPECT_TRUE(read.deserialize(altered.data(), altered.size()));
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

Json readList(const fs::path& root) {
  return parseJsonText(platform::readWholeFile(root / "cache.json"));
}

std::set<std::string> listedNames(const fs::path& root) {
  std::set<std::string> names;
  const Json list = readList(root);
  for (const Json& e : list["entries"]) names.insert(e["compact_hash"].get<std::string>());
  return names;
}

std::set<std::string> entryFolders(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(root))
    if (e.is_directory()) names.insert(platform::pathToUtf8(e.path().filename()));
  return names;
}

// Several handles (tabs, processes) store entries at once, each through its own manager: every
// entry stays listed, and the total is what the folders hold.
TEST_F(IndexCacheTest, EntriesStoredAtOnceByManyHandlesAreAllListed) {
  constexpr int kHandles = 6;
  constexpr int kEach = 4;
  fs::create_directories(root_);
  std::vector<std::thread> threads;
  for (int t = 0; t < kHandles; ++t) {
    threads.emplace_back([&, t] {
      IndexCacheManager cache(root_);
      for (int i = 0; i < kEach; ++i) {
        const fs::path data = writeData("d" + std::to_string(t) + "_" + std::to_string(i) + ".csv",
                                        "x\n" + std::to_string(t * 100 + i) + "\n");
        cache.saveIndexes(data, IndexCacheManager::fileHash(data), kBytes, 1, 1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const std::set<std::string> folders = entryFolders(root_);
  EXPECT_EQ(folders.size(), static_cast<std::size_t>(kHandles * kEach));
  EXPECT_EQ(listedNames(root_), folders);
  std::int64_t total = 0;
  for (const std::string& name : folders) total += testing::filesSize(root_ / name);
  IndexCacheManager after(root_);
  after.cleanup();
  EXPECT_EQ(after.getStats().entryCount, kHandles * kEach);
  EXPECT_EQ(after.getStats().totalSizeBytes, total);
  EXPECT_EQ(readList(root_)["total_size_bytes"].get<std::int64_t>(), total);
}

// A cache.json that is lost or unreadable is listed again from the entries' meta.json, not
// started empty (which left every earlier folder unlisted).
TEST_F(IndexCacheTest, ALostListIsMadeAgainFromTheEntries) {
  IndexCacheManager cache(root_);
  std::set<std::string> saved;
  for (const char* name : {"a.csv", "b.csv"}) {
    const fs::path data = writeData(name, std::string(name) + "\n1\n");
    const std::string digest = IndexCacheManager::fileHash(data);
    cache.saveIndexes(data, digest, kBytes, 1, 1);
    saved.insert(IndexCacheManager::compactHash(digest));
  }
  for (const bool remove : {false, true}) {
    if (remove) {
      fs::remove(root_ / "cache.json");
    } else {
      platform::atomicReplace(root_ / "cache.json", "{\"entries\":[{\"compact_h");
    }
    const fs::path data = writeData(remove ? "d.csv" : "c.csv", remove ? "d\n" : "c\n");
    const std::string digest = IndexCacheManager::fileHash(data);
    IndexCacheManager(root_).saveIndexes(data, digest, kBytes, 1, 1);
    saved.insert(IndexCacheManager::compactHash(digest));
    EXPECT_EQ(listedNames(root_), saved) << remove;
    EXPECT_EQ(entryFolders(root_), saved) << remove;
  }
}

// Over the size limit the entries used least recently go (a load counts as a use), never one
// used within the last hour; indexes larger than the limit are not stored at all.
TEST_F(IndexCacheTest, OverTheLimitTheLeastRecentlyUsedGo) {
  platform::ManualClock clock(std::chrono::system_clock::now(), std::chrono::steady_clock::now());
  platform::ScopedClockOverride use(clock);
  IndexCacheManager cache(root_);
  std::map<std::string, std::pair<fs::path, std::string>> entries;
  for (const char* name : {"a", "b", "c", "d"}) {
    const fs::path data = writeData(std::string(name) + ".csv", std::string(name) + "\n");
    entries[name] = {data, IndexCacheManager::fileHash(data)};
  }
  const auto save = [&](const char* name) {
    cache.saveIndexes(entries[name].first, entries[name].second, kBytes, 1, 1);
    clock.advance(std::chrono::hours(24));
  };
  save("a");
  save("b");
  save("c");
  const std::int64_t three = cache.getStats().totalSizeBytes;
  ASSERT_GT(three, 0);
  cache.setSizeLimit(three + three / 6);  // room for three entries, not four
  EXPECT_TRUE(cache.loadIndexes(entries["a"].first, entries["a"].second));  // a used after b
  clock.advance(std::chrono::hours(24));
  save("d");
  const auto folder = [&](const char* name) {
    return IndexCacheManager::compactHash(entries[name].second);
  };
  EXPECT_EQ(entryFolders(root_), (std::set<std::string>{folder("a"), folder("c"), folder("d")}));
  EXPECT_EQ(listedNames(root_), entryFolders(root_));
  EXPECT_LE(cache.getStats().totalSizeBytes, cache.sizeLimit());
  EXPECT_EQ(cache.getStats().entryCount, 3);

  // Too small for even one: only the entry used within the hour stays.
  cache.setSizeLimit(1);
  clock.advance(std::chrono::minutes(30));
  cache.loadIndexes(entries["c"].first, entries["c"].second);
  cache.cleanup();
  EXPECT_EQ(entryFolders(root_), std::set<std::string>{folder("c")});
  // Indexes larger than the limit are not stored.
  cache.saveIndexes(entries["b"].first, entries["b"].second, kBytes, 1, 1);
  EXPECT_EQ(entryFolders(root_), std::set<std::string>{folder("c")});
}

// A folder of the cache's naming that the list does not name goes with the files the cache
// writes and the leftovers of its killed writes, once nothing in it changed for an hour; a
// folder changed lately stays (a save elsewhere may be writing it), and nothing else is touched.
TEST_F(IndexCacheTest, UnlistedFoldersOfTheCachesNamingGoOnceNobodyWritesThem) {
  IndexCacheManager cache(root_);
  const fs::path data = writeData("l.csv", "l\n");
  const std::string digest = IndexCacheManager::fileHash(data);
  cache.saveIndexes(data, digest, kBytes, 1, 1);
  const fs::path whole = root_ / "000000000a";
  const fs::path withPlanted = root_ / "000000000b";
  const fs::path lately = root_ / "000000000c";
  const fs::path foreign = root_ / "my folder";
  for (const fs::path& dir : {whole, withPlanted, lately, foreign}) {
    fs::create_directories(dir / "indexes");
    platform::atomicReplace(dir / "meta.json", "{}");
    platform::atomicReplace(dir / "indexes.idx", "idx");
    platform::atomicReplace(dir / ".indexes.idx.0123abcd.tmp", "partial");
    platform::atomicReplace(dir / "indexes" / "col_0123456789AB_art.idx", "c");
    platform::atomicReplace(dir / "indexes" / ".col_0123456789AB_art.idx.89ABCDEF.tmp", "c");
  }
  platform::atomicReplace(withPlanted / "planted.txt", "keep");
  platform::atomicReplace(root_ / "notes.txt", "keep");
  for (const fs::path& dir : {whole, withPlanted, foreign})
    testing::ageFolder(dir, std::chrono::hours(2));
  cache.cleanup();
  EXPECT_FALSE(fs::exists(whole));
  EXPECT_EQ(platform::readWholeFile(withPlanted / "planted.txt"), "keep");
  EXPECT_FALSE(fs::exists(withPlanted / "indexes.idx"));
  EXPECT_FALSE(fs::exists(withPlanted / "indexes"));
  EXPECT_TRUE(fs::exists(lately / ".indexes.idx.0123abcd.tmp"));
  EXPECT_EQ(testing::filesSize(foreign), 2 + 3 + 7 + 1 + 1);
  EXPECT_EQ(platform::readWholeFile(root_ / "notes.txt"), "keep");
  EXPECT_EQ(cache.loadIndexes(data, digest), kBytes);
  EXPECT_EQ(listedNames(root_), std::set<std::string>{IndexCacheManager::compactHash(digest)});
}

// A save stopped or failing part way takes back what it wrote: no folder, no list entry, no
// partial file, nothing counted. An entry there before stays while its index file is not yet
// replaced; once it is, the old meta.json no longer describes it and the entry goes.
TEST_F(IndexCacheTest, ASaveStoppedOrFailingPartWayLeavesNothingBehind) {
  // Three megabytes of the index file and then meta.json: the stop is asked four times.
  const std::vector<std::uint8_t> big((std::size_t{5} << 19) + 3, 7);
  struct Case {
    const char* what;
    int at;  // the stop's call that ends the save
    bool fails;
    bool earlier;  // an entry of the content is there before
    bool earlierStays;
  };
  const Case cases[] = {
      {"stopped before the first megabyte", 1, false, false, false},
      {"stopped after two megabytes", 3, false, false, false},
      {"stopped before meta.json", 4, false, false, false},
      {"failing part way", 2, true, false, false},
      {"stopped over an earlier entry", 2, false, true, true},
      {"failing over an earlier entry", 3, true, true, true},
      {"stopped over an earlier entry once replaced", 4, false, true, false},
  };
  const fs::path data = writeData("s.csv", "s\n1\n");
  const std::string digest = IndexCacheManager::fileHash(data);
  const std::string hash = IndexCacheManager::compactHash(digest);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexCacheManager cache(root_);
    cache.clearAll();
    if (c.earlier) cache.saveIndexes(data, digest, kBytes, 1, 1);
    int calls = 0;
    cache.saveIndexes(data, digest, big, 1, 1, [&] {
      if (++calls < c.at) return false;
      if (c.fails) throw std::bad_alloc();
      return true;
    });
    EXPECT_EQ(calls, c.at);
    if (c.earlierStays) {
      EXPECT_EQ(cache.loadIndexes(data, digest), kBytes);
      EXPECT_EQ(
          testing::filesSize(root_ / hash),
          static_cast<std::int64_t>(fs::file_size(root_ / hash / "meta.json") + kBytes.size()));
      continue;
    }
    EXPECT_FALSE(fs::exists(root_ / hash));
    EXPECT_EQ(listedNames(root_), std::set<std::string>{});
    IndexCacheManager after(root_);
    after.cleanup();
    EXPECT_EQ(after.getStats().totalSizeBytes, 0);
    EXPECT_FALSE(after.loadIndexes(data, digest));
  }
}

// What a process killed while it stored an entry leaves (a partial temporary file in a listed
// folder without meta.json, the list counting it) goes at the next cleanup, as do killed writes
// beside a whole entry; a folder whose write still runs, or that a save listed within the hour
// and has yet to finish, stays and counts nothing. A temporary file made within the last minute
// may be one whose writer has yet to lock it, so the killed ones here are older.
TEST_F(IndexCacheTest, CleanupRemovesWhatKilledWritesLeftAndCountsNoPartialFile) {
  IndexCacheManager cache(root_);
  const fs::path data = writeData("k.csv", "k\n");
  const std::string digest = IndexCacheManager::fileHash(data);
  const fs::path whole = root_ / IndexCacheManager::compactHash(digest);
  cache.saveIndexes(data, digest, kBytes, 1, 1);
  const std::int64_t wholeSize = testing::filesSize(whole);
  const std::string partial(1000, 'p');
  platform::atomicReplace(whole / ".indexes.idx.0123abcd.tmp", partial);
  fs::create_directories(whole / "indexes");
  platform::atomicReplace(whole / "indexes" / ".col_0123456789AB_art.idx.89ABCDEF.tmp", partial);

  const fs::path killed = root_ / "000000000a";        // the partial index file alone
  const fs::path killedAtMeta = root_ / "000000000b";  // index file, meta.json cut off
  const fs::path leftLong = root_ / "000000000c";      // index file, listed two hours ago
  const fs::path listedLately = root_ / "000000000d";  // index file, meta.json to come
  const fs::path writing = root_ / "000000000e";       // a write running
  const fs::path listedOnly = root_ / "000000000f";    // listed, no folder yet
  for (const fs::path& dir : {killed, killedAtMeta, leftLong, listedLately, writing})
    fs::create_directories(dir);
  platform::atomicReplace(killed / ".indexes.idx.0123abcd.tmp", partial);
  for (const fs::path& dir : {killedAtMeta, leftLong, listedLately})
    platform::atomicReplace(dir / "indexes.idx", partial);
  platform::atomicReplace(killedAtMeta / ".meta.json.0123abcd.tmp", "{\"md5");
  // A killed write's file is one nobody wrote for a while.
  const auto makeOld = [](const fs::path& file) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  for (const fs::path& file :
       {whole / ".indexes.idx.0123abcd.tmp",
        whole / "indexes" / ".col_0123456789AB_art.idx.89ABCDEF.tmp",
        killed / ".indexes.idx.0123abcd.tmp", killedAtMeta / ".meta.json.0123abcd.tmp"})
    makeOld(file);

  Json list = readList(root_);
  const auto listAt = [&list](const fs::path& dir, std::chrono::hours age) {
    list["entries"].push_back(
        {{"compact_hash", platform::pathToUtf8(dir.filename())},
         {"last_accessed", platform::formatLocalTime(platform::wallNow() - age)},
         {"size_bytes", 1000}});
  };
  for (const fs::path& dir : {killed, killedAtMeta, listedLately, writing, listedOnly})
    listAt(dir, std::chrono::hours(0));
  listAt(leftLong, std::chrono::hours(2));
  platform::atomicReplace(root_ / "cache.json", writeJsonText(list));

  // A write of its index file held open meanwhile.
  testing::TestGate started, finish;
  std::thread writer([&] {
    platform::replaceUnflushed(writing / "indexes.idx", [&](const platform::ChunkWriter& write) {
      write(partial);
      started.pass(std::chrono::seconds(0));
      finish.pass(std::chrono::seconds(30));
    });
  });
  ASSERT_TRUE(started.awaitArrivals(1));
  for (const auto& e : fs::directory_iterator(writing)) {
    std::error_code ec;  // Windows refuses while the writer holds the file: young, it stays too
    fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(1), ec);
  }
  cache.cleanup();
  finish.open();
  writer.join();

  for (const fs::path& dir : {killed, killedAtMeta, leftLong})
    EXPECT_FALSE(fs::exists(dir)) << platform::pathToUtf8(dir.filename());
  EXPECT_EQ(testing::filesSize(whole), wholeSize);
  EXPECT_EQ(cache.loadIndexes(data, digest), kBytes);
  EXPECT_EQ(platform::readWholeFile(listedLately / "indexes.idx"), partial);
  EXPECT_EQ(platform::readWholeFile(writing / "indexes.idx"), partial);
  const auto name = [](const fs::path& dir) { return platform::pathToUtf8(dir.filename()); };
  EXPECT_EQ(listedNames(root_), (std::set<std::string>{name(whole), name(listedLately),
                                                       name(writing), name(listedOnly)}));
  EXPECT_EQ(cache.getStats().totalSizeBytes, wholeSize);
  EXPECT_EQ(readList(root_)["total_size_bytes"].get<std::int64_t>(), wholeSize);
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
