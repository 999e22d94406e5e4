/*
 * Checks how IndexCacheManager stores, describes, reloads and removes the index files of single
 * table columns. The fixture gives each test its own folder with a small CSV file, whose hash
 * names the cache entry that the tests then inspect on disk. A test saves columns through the
 * manager, then either compares what the manager returns with index_map.json, or alters the files
 * in place and checks which loads refuse them and what gets deleted. The column id links these
 * steps, since it appears in the file names, the map and the load calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/md5.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/services/cache/index_cache_manager.h"

namespace tablarium {
namespace {
namespace fs = std::filesystem;

class ColumnCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = platform::tempDirectory() /
            platform::pathFromUtf8(
                "colcache-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run with the same seed and test name gets the same path, so whatever an aborted run left
    // is cleared before anything is written.
    fs::remove_all(base_);
    fs::create_directories(base_);
    root_ = base_ / "root";
    data_ = base_ / "data.csv";
    platform::atomicReplace(data_, "name,price\nbolt,2\n");
    // The hash is taken from the file's content, so data.csv has to be written first.
    digest_ = IndexCacheManager::fileHash(data_);
    entry_ = root_ / IndexCacheManager::compactHash(digest_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // Saves `bytes` for a column named `name` of `type` with kind `kind`.
  void save(IndexCacheManager& cache, std::int64_t column, const std::string& name,
            const std::string& kind, const std::string& type,
            const std::vector<std::uint8_t>& bytes) {
    cache.saveColumnIndex(data_, digest_, column, name, "sample", kind, bytes, type, 7, 11, {}, {},
                          {});
  }
  // Uses the same "sample" text as save(), because the sample is part of the id; with another text
  // the lookups would miss the saved column.
  std::string id(const std::string& name, const std::string& type) const {
    return IndexCacheManager::columnId(name, type, "sample");
  }
  Json readMap() const { return parseJsonText(platform::readWholeFile(entry_ / "index_map.json")); }

  fs::path base_, root_, data_, entry_;
  std::string digest_;
};

const std::vector<std::uint8_t> kArt = {1, 2, 3};
const std::vector<std::uint8_t> kHmt = {4, 5, 6, 7};
const std::vector<std::uint8_t> kRange = {8, 9};

TEST(ColumnCacheNames, ColumnIdAndTypeCompatibility) {
  const std::string noBytes = platform::md5Hex(std::string_view());
  // The id is "col_" and the first 12 hex digits of an MD5 over the lowercased name, the type and
  // the MD5 of the sample. An absent sample still contributes its own digest.
  EXPECT_EQ(IndexCacheManager::columnId("Price", "number", ""),
            "col_" + platform::md5Hex("price|number|" + noBytes).substr(0, 12));
  // Only the first 1024 sample bytes count; the name is compared without case.
  const std::string longSample(2000, 'x');
  // Cyrillic names check that case folding goes beyond ASCII.
  EXPECT_EQ(IndexCacheManager::columnId("Город", "text", longSample),
            IndexCacheManager::columnId("ГОРОД", "text", longSample.substr(0, 1024)));
  EXPECT_NE(IndexCacheManager::columnId("a", "text", "1"),
            IndexCacheManager::columnId("a", "text", "2"));

  struct Case {
    const char* kind;
    const char* type;
    bool ok;
  };
  // The kind is matched without case but the type is not: "HMT" with "text" passes while "hmt"
  // with "Text" fails. An unknown kind suits no type.
  for (const Case& c :
       {Case{"art", "string", true}, Case{"HMT", "text", true}, Case{"hmt", "Text", false},
        Case{"bool", "boolean", true}, Case{"bool", "bool", true}, Case{"range", "datetime", true},
        Case{"range", "text", false}, Case{"art", "number", false}, Case{"../x", "text", false}}) {
    EXPECT_EQ(IndexCacheManager::isTypeCompatible(c.kind, c.type), c.ok) << c.kind << " " << c.type;
  }
}

TEST_F(ColumnCacheTest, SavedColumnsLoadBackAndTheMapDescribesThem) {
  IndexCacheManager cache(root_);
  // Both saves share name, type and sample, so they land under one column id as two kinds, and the
  // second must not displace the first.
  save(cache, 0, "Name", "art", "text", kArt);
  save(cache, 0, "Name", "hmt", "text", kHmt);
  HMTInfo hmt;
  hmt.nodeCount = 3;  // average left unknown (NaN)
  NumericInfo numeric{-1.5, 9.0, true};
  cache.saveColumnIndex(data_, digest_, 1, "Price", "sample", "range", kRange, "number", 2, 5, hmt,
                        numeric, {});

  const std::string name = id("Name", "text");
  const std::string price = id("Price", "number");
  EXPECT_EQ(cache.loadColumnIndex(data_, digest_, name, "art"), kArt);
  const auto all = cache.loadAllColumnIndexes(data_, digest_, name);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at("hmt"), kHmt);
  EXPECT_FALSE(cache.loadColumnIndex(data_, digest_, name, "bool"));
  EXPECT_EQ(cache.getStats().hits, 0);  // single columns count nothing

  const auto map = cache.loadIndexMap(data_, digest_);
  ASSERT_TRUE(map);
  EXPECT_EQ(cache.getStats().hits, 1);
  EXPECT_EQ(map->statistics.totalIndexes, 3);
  // Three art bytes, four hmt bytes and two range bytes make 9.
  EXPECT_EQ(map->statistics.totalSizeBytes, 9);
  // The two saves through the helper count 11 ms each and the range save 5 ms, so 27.
  EXPECT_EQ(map->statistics.totalBuildTimeMs, 27);
  EXPECT_EQ(map->columnMapping.at(0), name);
  EXPECT_EQ(map->columnMapping.at(1), price);
  const SingleIndexInfo& range = map->indexes.at(price).indexes.at("range");
  EXPECT_EQ(range.fileName, price + "_range.idx");
  // The literal holds the same two bytes as kRange: the stored hash is the MD5 of the index file's
  // content.
  EXPECT_EQ(range.indexHash, platform::md5Hex(std::string("\x08\x09")));
  EXPECT_EQ(range.numericInfo.min, -1.5);
  EXPECT_TRUE(range.numericInfo.hasNegative);
  EXPECT_EQ(range.hmtInfo.nodeCount, 3);
  // NaN equals nothing, itself included, so an unknown average can only be tested this way after
  // its trip through JSON.
  EXPECT_TRUE(std::isnan(range.hmtInfo.avgDistance));
  // Looks at the raw JSON: numeric details that were not supplied are left out, not written as
  // defaults.
  EXPECT_FALSE(readMap()["indexes"][name]["indexes"]["art"].contains("numericInfo"));

  // A meta.json was written for the entry, and the whole-table load still misses (no indexes).
  EXPECT_TRUE(fs::exists(entry_ / "meta.json"));
  EXPECT_FALSE(cache.loadIndexes(data_, digest_));

  cache.setEnabled(false);
  EXPECT_FALSE(cache.loadColumnIndex(data_, digest_, name, "art"));
  EXPECT_FALSE(cache.loadIndexMap(data_, digest_));
  EXPECT_EQ(cache.getStats().hits, 1);
}

TEST_F(ColumnCacheTest, AKindThatDoesNotSuitTheTypeIsRefusedWithARecommendation) {
  IndexCacheManager cache(root_);
  platform::ScopedLogCapture log;
  save(cache, 0, "Name", "range", "text", kRange);
  EXPECT_FALSE(fs::exists(entry_ / "index_map.json"));
  // is_empty throws for a missing path, so this also expects the folder to exist even though the
  // index was refused.
  EXPECT_TRUE(fs::is_empty(entry_ / "indexes"));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[Cache] ERROR: Index type 'range' is not compatible with data type 'text'");
  EXPECT_EQ(lines[1], "[Cache] Recommended index types for text: [\"hmt\", \"art\"]");
}

TEST_F(ColumnCacheTest, CorruptedFilesAreRemovedBySingleLoadsAndSkippedByAllKinds) {
  IndexCacheManager cache(root_);
  save(cache, 0, "Name", "art", "text", kArt);
  save(cache, 0, "Name", "hmt", "text", kHmt);
  const std::string name = id("Name", "text");
  const fs::path art = entry_ / "indexes" / (name + "_art.idx");
  // The same length as kArt with only the last byte changed from 3 to 4, so a size check alone
  // would not notice.
  platform::atomicReplace(art, "\x01\x02\x04");
  const auto all = cache.loadAllColumnIndexes(data_, digest_, name);
  EXPECT_EQ(all.size(), 1u);
  // Loading all kinds leaves the damaged file in place; the single load below is what deletes it.
  EXPECT_TRUE(fs::exists(art));
  EXPECT_FALSE(cache.loadColumnIndex(data_, digest_, name, "art"));
  EXPECT_FALSE(fs::exists(art));
  EXPECT_EQ(cache.loadColumnIndex(data_, digest_, name, "hmt"), kHmt);
}

TEST_F(ColumnCacheTest, RemovalAndRenumberingKeepTheMappingConsistent) {
  IndexCacheManager cache(root_);
  save(cache, 0, "Name", "art", "text", kArt);
  save(cache, 0, "Name", "hmt", "text", kHmt);
  save(cache, 1, "Price", "range", "number", kRange);
  const std::string name = id("Name", "text");
  const std::string price = id("Price", "number");

  cache.removeColumnIndex(data_, digest_, name, "art");
  EXPECT_FALSE(fs::exists(entry_ / "indexes" / (name + "_art.idx")));
  Json map = readMap();
  EXPECT_TRUE(map["indexes"][name]["indexes"].contains("hmt"));
  EXPECT_FALSE(map["columnMapping"].contains("0"));  // dropped although hmt remains
  EXPECT_EQ(map["statistics"]["totalIndexes"], 2);

  // The new mapping replaces the old one whole: price moves from 1 to 0, name gets a position
  // again at 4, and the id without saved indexes is dropped.
  cache.updateColumnMapping(data_, digest_, {{price, 0}, {name, 4}, {"col_000000000000", 9}});
  map = readMap();
  EXPECT_EQ(map["columnMapping"], (Json{{"0", price}, {"4", name}}));
  // The position is kept twice, in columnMapping and in the column's own record, and both have to
  // move together.
  EXPECT_EQ(map["indexes"][price]["currentColumnIndex"], 0);

  // An empty kind removes every kind of the column. The next call removes price's last remaining
  // kind by name, which must make the column's record disappear too.
  cache.removeColumnIndex(data_, digest_, name, "");
  cache.removeColumnIndex(data_, digest_, price, "range");
  map = readMap();
  EXPECT_TRUE(map["indexes"].empty());
  EXPECT_TRUE(map["columnMapping"].empty());
  EXPECT_EQ(map["statistics"]["totalIndexes"], 0);
  EXPECT_TRUE(fs::is_empty(entry_ / "indexes"));
}

TEST_F(ColumnCacheTest, PlantedNamesInTheIndexMapReachNothingOutside) {
  const fs::path outside = base_ / "outside.idx";
  platform::atomicReplace(outside, "keep");
  IndexCacheManager cache(root_);
  save(cache, 0, "Name", "art", "text", kArt);
  const std::string name = id("Name", "text");
  // Seen from the entry's "indexes" folder, three steps up lead to base_, so the path names the
  // real outside.idx. Hash and size match its content "keep", so a content check would accept it
  // and only the check of names can refuse.
  const std::string art =
      "{\"indexType\":\"art\",\"fileName\":\"../../../outside.idx\","
      "\"indexHash\":\"" +
      platform::md5Hex(std::string("keep")) +
      "\",\"fileSizeBytes\":4,\"recordCount\":1,\"buildTimeMs\":1,"
      "\"createdAt\":\"x\",\"lastModified\":\"x\"}";
  auto column = [&](const std::string& columnId, const std::string& kind) {
    return "{\"" + columnId + "\":{\"columnId\":\"" + columnId +
           "\",\"currentColumnIndex\":0,\"columnName\":\"n\",\"columnHash\":\"h\",\"dataType\":"
           "\"text\",\"createdAt\":\"x\",\"lastModified\":\"x\",\"indexes\":{\"" +
           kind + "\":" + art + "}}}";
  };
  // One planted value at a time: the column id, then the kind, then the file name alone under a
  // valid id and kind.
  for (const auto& [columnId, kind] : {std::pair<std::string, std::string>{"../../outside", "art"},
                                       {name, "../../../outside"},
                                       {name, "art"}}) {
    // Written anew on each pass, since the removals of the pass before may have changed the map.
    platform::atomicReplace(
        entry_ / "index_map.json",
        "{\"created\":\"x\",\"lastModified\":\"x\",\"indexes\":" + column(columnId, kind) + "}");
    EXPECT_TRUE(cache.loadAllColumnIndexes(data_, digest_, columnId).empty());
    EXPECT_FALSE(cache.loadColumnIndex(data_, digest_, columnId, kind));
    cache.removeColumnIndex(data_, digest_, columnId, "");
    cache.removeColumnIndex(data_, digest_, columnId, kind);
    EXPECT_EQ(platform::readWholeFile(outside), "keep");
  }
  // Nor through a linked "indexes" folder.
  save(cache, 0, "Name", "art", "text", kArt);
  const fs::path elsewhere = base_ / "elsewhere";
  fs::create_directories(elsewhere);
  // Carries the very name the cache gives its own file, so only the link sets it apart from a
  // regular entry.
  platform::atomicReplace(elsewhere / (name + "_art.idx"), "keep");
  fs::remove_all(entry_ / "indexes");
  std::error_code ec;
  fs::create_directory_symlink(elsewhere, entry_ / "indexes", ec);
  // Creating links can need a privilege, as on Windows; without it this part is skipped instead of
  // failing.
  if (!ec) {
    EXPECT_FALSE(cache.loadColumnIndex(data_, digest_, name, "art"));
    cache.removeColumnIndex(data_, digest_, name, "");
    EXPECT_EQ(platform::readWholeFile(elsewhere / (name + "_art.idx")), "keep");
  }

  // A map with a name the cache would not make is no map at all.
  const std::int64_t misses = cache.getStats().misses;
  platform::atomicReplace(entry_ / "index_map.json",
                          "{\"created\":\"x\",\"lastModified\":\"x\",\"indexes\":" +
                              column("../../outside", "art") + "}");
  EXPECT_FALSE(cache.loadIndexMap(data_, digest_));
  EXPECT_EQ(cache.getStats().misses, misses + 1);
}

TEST_F(ColumnCacheTest, AMapOfOtherContentIsAMissAndTheEntryGoes) {
  IndexCacheManager cache(root_);
  save(cache, 0, "Name", "art", "text", kArt);
  Json meta = parseJsonText(platform::readWholeFile(entry_ / "meta.json"));
  // The folder name is made from only the first 16 hex digits of the digest, so different contents
  // could share a folder. The full MD5 in meta.json tells them apart; here it differs while the
  // map and the index file stay intact.
  meta["md5"] = std::string(32, '0');
  platform::atomicReplace(entry_ / "meta.json", writeJsonText(meta));
  EXPECT_FALSE(cache.loadIndexMap(data_, digest_));
  EXPECT_EQ(cache.getStats().misses, 1);
  EXPECT_FALSE(fs::exists(entry_ / "index_map.json"));
  EXPECT_FALSE(fs::exists(entry_ / "indexes" / (id("Name", "text") + "_art.idx")));
}

}  // namespace
}  // namespace tablarium
