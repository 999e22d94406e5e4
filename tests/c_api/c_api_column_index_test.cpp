// Column indexes, their background builds, the index cache and column types, through the
// exported functions on a loaded file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "c_api/tablarium.h"
#include "tests/c_api_host/test_hooks.h"
#include "tests/support/test_folders.h"

namespace {

namespace fs = std::filesystem;

void waitComplete(AsyncOperation* op) {
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Flags {
  int32_t hmt = -1, art = -1, range = -1, boolean = -1;
  bool operator==(const Flags&) const = default;
};

// Columns: 0 text, 1 number, 2 boolean, 3 date, 4 text.
class CApiColumnIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ss_initialize(), 0);
    static const fs::path base = fs::temp_directory_path();  // before the variables change
    dir_ = base / ("tablarium_colidx_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "cache");
    // The test's entries stay in its own folder.
    cacheFolder_.emplace(dir_ / "cache");
    path_ = (dir_ / "data.csv").string();
    std::ofstream out(path_, std::ios::binary);
    out << "name,amount,active,day,city\n";
    for (int r = 0; r < 200; ++r) {
      out << "name" << r % 13 << "," << r * 1.5 << "," << (r % 2 == 0 ? "true" : "false")
          << ",2024-01-" << (r % 28 + 10 < 10 ? "0" : "") << (r % 18 + 10) << ",city" << r % 5
          << "\n";
    }
    out.close();
    h_ = ss_create();
    ASSERT_NE(h_, nullptr);
    ASSERT_EQ(ss_load_csv(h_, path_.c_str()), 0) << ss_get_last_error(h_);
  }
  void TearDown() override {
    ss_destroy(h_);
    fs::remove_all(dir_);
    // Later tests in this program must not see a temporary folder that is gone.
    cacheFolder_.reset();
  }

  Flags flags(int32_t col) {
    Flags f;
    EXPECT_EQ(ss_get_column_indexes(h_, col, &f.hmt, &f.art, &f.range, &f.boolean), 0);
    return f;
  }

  fs::path dir_;
  std::string path_;
  SpreadsheetWrapper* h_ = nullptr;
  std::optional<tablarium::testing::OwnCacheFolder> cacheFolder_;
};

TEST_F(CApiColumnIndex, LoadedColumnsCarryTheirTypes) {
  const int32_t expected[] = {1, 2, 3, 4, 1};
  for (int32_t c = 0; c < 5; ++c) {
    int32_t type = 0;
    ASSERT_EQ(ss_get_column_type(h_, c, &type), 0);
    EXPECT_EQ(type, expected[c]) << "column " << c;
  }
}

// Every kind against every column type, starting from a column without indexes.
TEST_F(CApiColumnIndex, KindByColumnTypeTable) {
  const std::string text = "ART index can only be built on text/string columns";
  const std::string hmtText = "HMT index can only be built on text/string columns";
  const std::string boolText = "Bool index can only be built on boolean columns";
  const std::string rangeText =
      "Range index can only be built on numeric, date, time, or datetime columns";
  const std::string unknown = "Unknown index type. Valid types: hmt, art, range, bool";
  struct Case {
    int32_t col;
    const char* kind;
    int32_t code;
    std::string message;
    Flags after;
  };
  const Case cases[] = {
      {0, "art", 0, "", {0, 1, 0, 0}},
      // The column stays recorded as text after its indexes went, so the fuzzy index builds.
      {0, "hmt", 0, "", {1, 0, 0, 0}},
      {0, "bool", -14, boolText, {0, 0, 0, 0}},
      {0, "range", -14, rangeText, {0, 0, 0, 0}},
      {1, "range", 0, "", {0, 0, 1, 0}},
      {1, "art", -14, text, {0, 0, 0, 0}},
      {1, "hmt", -14, hmtText, {0, 0, 0, 0}},
      {1, "bool", -14, boolText, {0, 0, 0, 0}},
      {2, "bool", 0, "", {0, 0, 0, 1}},
      {2, "range", -14, rangeText, {0, 0, 0, 0}},
      {3, "range", 0, "", {0, 0, 1, 0}},
      {3, "art", -14, text, {0, 0, 0, 0}},
      {0, "HMT", -16, unknown, {0, 0, 0, 0}},
      {0, "", -16, unknown, {0, 0, 0, 0}},
      {1, "index", -16, unknown, {0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.col) + " " + k.kind);
    ASSERT_EQ(ss_remove_column_index(h_, k.col, nullptr), 0);
    EXPECT_EQ(ss_build_index_with_type(h_, k.col, k.kind), k.code);
    EXPECT_EQ(ss_get_last_error(h_), k.message);
    EXPECT_EQ(flags(k.col), k.after);
  }
  // With the compact text index in place the fuzzy build takes.
  ASSERT_EQ(ss_build_column_index(h_, 0), 0);
  ASSERT_EQ(ss_build_index_with_type(h_, 0, "hmt"), 0);
  EXPECT_EQ(flags(0), (Flags{1, 1, 0, 0}));
  EXPECT_EQ(ss_has_hmt_index(h_, 0), 1);
  // One kind goes, the others stay; the empty kind is no kind.
  EXPECT_EQ(ss_remove_column_index(h_, 0, "hmt"), 0);
  EXPECT_EQ(flags(0), (Flags{0, 1, 0, 0}));
  EXPECT_EQ(ss_remove_column_index(h_, 0, ""), -16);
  EXPECT_EQ(ss_remove_art_index(h_, 0), 0);
  EXPECT_EQ(ss_has_art_index(h_, 0), 0);
}

TEST_F(CApiColumnIndex, SynchronousBuildsAndQueries) {
  const std::string noSpec = "Column has no type specification. Cannot build index.";
  EXPECT_EQ(ss_build_column_index(h_, 40), -11);
  EXPECT_EQ(ss_get_last_error(h_), noSpec);
  EXPECT_EQ(ss_build_column_index(h_, -1), -11);
  EXPECT_EQ(ss_build_column_index(h_, 1), 0);
  EXPECT_EQ(ss_has_column_index(h_, 1), 1);
  EXPECT_EQ(ss_has_column_index(h_, 40), 0);

  ASSERT_EQ(ss_build_column_index(h_, 0), 0);
  ASSERT_EQ(ss_build_column_index(h_, 4), 0);
  const int32_t cols[] = {0, -1, 4};
  EXPECT_EQ(ss_build_hmt_indexes(h_, cols, 3), -2);
  EXPECT_EQ(ss_has_hmt_index(h_, 0), 1);
  EXPECT_EQ(ss_has_hmt_index(h_, 4), 0);
  EXPECT_EQ(ss_build_hmt_indexes(h_, nullptr, 1), -1);

  int32_t a = 0;
  EXPECT_EQ(ss_get_column_indexes(h_, 0, &a, &a, &a, nullptr), -1);
  EXPECT_EQ(ss_get_column_indexes(h_, -1, nullptr, &a, &a, &a), -2);
  EXPECT_DOUBLE_EQ(ss_get_index_rebuild_progress(h_), 1.0);
  EXPECT_DOUBLE_EQ(ss_get_index_rebuild_progress(nullptr), -1.0);
  EXPECT_EQ(ss_is_index_rebuilding(h_), 0);
  SS_IndexManagerStatus st{};
  EXPECT_EQ(ss_get_indexing_status(h_, &st), 0);
  EXPECT_EQ(ss_get_indexing_status(h_, nullptr), -1);

  // Every typed column builds; the fuzzy indexes follow the text columns.
  ASSERT_EQ(ss_remove_column_index(h_, 0, nullptr), 0);
  EXPECT_EQ(ss_build_all_indexes_without_hmt(h_), 0);
  EXPECT_EQ(ss_build_all_hmt_indexes(h_), 0);
  EXPECT_EQ(flags(0), (Flags{1, 1, 0, 0}));
  EXPECT_EQ(flags(4).hmt, 1);
  EXPECT_EQ(flags(2), (Flags{0, 0, 0, 1}));
}

TEST_F(CApiColumnIndex, AllIndexesNeedATypedColumn) {
  for (int32_t c = 0; c < 5; ++c) ASSERT_EQ(ss_clear_column_type_spec(h_, c), 0);
  EXPECT_EQ(ss_build_all_indexes(h_), -11);
  EXPECT_STREQ(ss_get_last_error(h_),
               "No columns with type specifications found. No indexes built.");
  EXPECT_EQ(ss_build_all_hmt_indexes(h_), -11);
  EXPECT_STREQ(ss_get_last_error(h_), "No text columns found. No HMT indexes built.");
}

// The cache answers for the file as loaded, and only while the sheet is unchanged.
TEST_F(CApiColumnIndex, CacheReusedForTheUnchangedFileAndBypassedAfterAnEdit) {
  char root[512];
  ASSERT_EQ(ss_cache_get_root_dir(h_, root, sizeof root), 0);
  EXPECT_EQ(std::string(root).rfind((dir_ / "cache").string(), 0), 0u) << root;
  EXPECT_EQ(ss_cache_is_enabled(h_), 1);
  ASSERT_EQ(ss_cache_clear(h_), 0);

  ASSERT_EQ(ss_build_all_indexes(h_), 0);  // builds and stores
  SS_IndexCacheStats before{};
  ASSERT_EQ(ss_cache_get_stats(h_, &before), 0);
  EXPECT_GE(before.entry_count, 1);

  for (int32_t c = 0; c < 5; ++c) ASSERT_EQ(ss_remove_column_index(h_, c, nullptr), 0);
  ASSERT_EQ(ss_build_all_indexes(h_), 0);  // reloaded
  SS_IndexCacheStats reloaded{};
  ASSERT_EQ(ss_cache_get_stats(h_, &reloaded), 0);
  EXPECT_EQ(reloaded.hits, before.hits + 1);
  EXPECT_EQ(ss_has_column_index(h_, 1), 1);

  // An edit: the cached indexes no longer fit the sheet.
  ASSERT_EQ(ss_set_cell_number(h_, 5, 1, 123456.0), 0);
  for (int32_t c = 0; c < 5; ++c) ASSERT_EQ(ss_remove_column_index(h_, c, nullptr), 0);
  ASSERT_EQ(ss_build_all_indexes(h_), 0);
  SS_IndexCacheStats edited{};
  ASSERT_EQ(ss_cache_get_stats(h_, &edited), 0);
  EXPECT_EQ(edited.hits, reloaded.hits);
  EXPECT_EQ(edited.misses, reloaded.misses);
  EXPECT_EQ(ss_has_column_index(h_, 1), 1);

  EXPECT_EQ(ss_cache_set_enabled(h_, 0), 0);
  EXPECT_EQ(ss_cache_is_enabled(h_), 0);
  EXPECT_EQ(ss_cache_set_enabled(h_, 2), 0);
  EXPECT_EQ(ss_cache_is_enabled(h_), 1);
  char one[1] = {'x'};
  EXPECT_EQ(ss_cache_get_root_dir(h_, one, 1), 0);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(ss_cache_get_root_dir(h_, one, 0), -1);
  EXPECT_EQ(ss_cache_get_stats(h_, nullptr), -1);
  EXPECT_EQ(ss_cache_cleanup(h_), 0);
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two exports at once while a thread reads cells: both files whole and alike, no read fails, one
// cache entry for their content, and a new handle opening a written file restores its indexes
// from that entry instead of building them.
TEST_F(CApiColumnIndex, ExportsBesideReadsLeaveOneCacheEntryANewHandleRestores) {
  constexpr int kRows = 20000;
  const fs::path source = dir_ / "big.csv";
  {
    std::ofstream out(source, std::ios::binary);
    out << "name,amount,active\n";
    for (int r = 0; r < kRows; ++r)
      out << "name" << r % 97 << "," << r * 0.25 << "," << (r % 3 == 0 ? "true" : "false") << "\n";
  }
  ASSERT_EQ(ss_load_csv(h_, source.string().c_str()), 0) << ss_get_last_error(h_);
  ASSERT_EQ(ss_build_all_indexes(h_), 0) << ss_get_last_error(h_);
  ASSERT_EQ(ss_cache_clear(h_), 0);

  const fs::path written[2] = {dir_ / "a.csv", dir_ / "b.csv"};
  std::atomic<int> exporting{2};
  std::atomic<int> reads{0}, failedReads{0};
  std::thread reader([&] {
    for (int i = 0; exporting.load() > 0 || i < 200; ++i) {
      const int32_t row = 1 + (i * 37) % kRows;
      SS_CellValue v{};
      if (ss_get_cell(h_, row, 0, &v) != 0 || v.text != "name" + std::to_string((row - 1) % 97))
        ++failedReads;
      ++reads;
    }
  });
  int32_t results[2] = {-1, -1};
  std::thread exporters[2];
  for (int i = 0; i < 2; ++i) {
    exporters[i] = std::thread([&, i] {
      results[i] = ss_export_csv(h_, written[i].string().c_str());
      --exporting;
    });
  }
  for (std::thread& t : exporters) t.join();
  reader.join();
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(failedReads.load(), 0);

  const std::string first = readBytes(written[0]);
  EXPECT_EQ(first, readBytes(written[1]));
  std::string lines = first;
  lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());  // CR LF on Windows
  EXPECT_EQ(lines, readBytes(source));

  SS_IndexCacheStats stats{};
  ASSERT_EQ(ss_cache_get_stats(h_, &stats), 0);  // after the stores still running
  EXPECT_EQ(stats.entry_count, 1);

  SpreadsheetWrapper* fresh = ss_create();
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(ss_load_csv(fresh, written[1].string().c_str()), 0) << ss_get_last_error(fresh);
  SS_IndexCacheStats before{}, after{};
  ASSERT_EQ(ss_cache_get_stats(fresh, &before), 0);
  EXPECT_EQ(ss_build_all_indexes(fresh), 0) << ss_get_last_error(fresh);
  ASSERT_EQ(ss_cache_get_stats(fresh, &after), 0);
  EXPECT_EQ(after.hits, before.hits + 1);
  EXPECT_EQ(after.entry_count, 1);
  EXPECT_EQ(ss_has_column_index(fresh, 1), 1);
  ss_destroy(fresh);
}

void plant(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A save's route through the cache mends what earlier runs left: a folder of the cache's naming
// that cache.json does not name goes once nothing in it changed for an hour (one changed lately
// may be being written), a listed entry that is not used lately goes while the total is over
// the limit, and the total is measured again. Nothing of anyone else's is touched.
TEST_F(CApiColumnIndex, SaveRouteRemovesUnlistedFoldersAndMendsTheTotal) {
  ASSERT_EQ(ss_cache_clear(h_), 0);
  ASSERT_EQ(ss_build_all_indexes(h_), 0) << ss_get_last_error(h_);
  char rootText[1024];
  ASSERT_EQ(ss_cache_get_root_dir(h_, rootText, sizeof rootText), 0);
  const fs::path root(rootText);
  std::string listed;  // the entry the build stored
  for (const auto& e : fs::directory_iterator(root))
    if (e.is_directory()) listed = e.path().filename().string();
  ASSERT_FALSE(listed.empty());

  // Unlisted, of the cache's naming: a whole entry and a killed write's leftover, unchanged for
  // two hours; and one written to just now.
  const fs::path orphan = root / "0000000042";
  fs::create_directories(orphan / "indexes");
  plant(orphan / "meta.json", R"({"compact_hash":"0000000042"})");
  plant(orphan / "indexes.idx", std::string(4000, 'i'));
  plant(orphan / ".indexes.idx.0123abcd.tmp", std::string(3000, 't'));
  plant(orphan / "indexes" / "col_0123456789AB_art.idx", "c");
  tablarium::testing::ageFolder(orphan, std::chrono::hours(2));
  const fs::path writing = root / "0000000043";
  fs::create_directories(writing);
  plant(writing / ".indexes.idx.89abcdef.tmp", std::string(2000, 'w'));
  // Someone else's: folders of other names (one as long as the cache's), a file.
  const fs::path foreign[] = {root / "holiday photos", root / "Screenshots"};
  for (const fs::path& dir : foreign) {
    fs::create_directories(dir);
    plant(dir / "meta.json", "mine");
    tablarium::testing::ageFolder(dir, std::chrono::hours(2));
  }
  plant(root / "notes.txt", "mine");
  // Listed, used two days ago, larger than the limit (a file with a hole: no disk taken).
  const fs::path stale = root / "0000000044";
  fs::create_directories(stale);
  plant(stale / "indexes.idx", "");
  fs::resize_file(stale / "indexes.idx", SS_INDEX_CACHE_LIMIT_BYTES + 1);
  // A wrong total and count in the list.
  const auto readList = [&] {
    std::ifstream in(root / "cache.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string list = readList();
  const std::string entries = "\"entries\":[";
  const std::size_t at = list.find(entries);
  ASSERT_NE(at, std::string::npos) << list;
  const auto twoDaysAgo = std::chrono::system_clock::now() - std::chrono::hours(48);
  char when[32];
  const std::time_t t = std::chrono::system_clock::to_time_t(twoDaysAgo);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", std::localtime(&t));
  list.insert(at + entries.size(),
              std::string(R"({"compact_hash":"0000000044","last_accessed":")") + when +
                  R"(","original_path":"x"},)");
  for (const char* key : {"\"total_size_bytes\":", "\"entry_count\":"}) {
    const std::size_t k = list.find(key);
    ASSERT_NE(k, std::string::npos) << list;
    list.replace(k, list.find_first_of(",}", k) - k, std::string(key) + "7777777");
  }
  plant(root / "cache.json", list);

  // The window's save: the written file's entry is renewed, and the cache cleaned.
  ASSERT_EQ(ss_export_csv(h_, (dir_ / "saved.csv").string().c_str()), 0) << ss_get_last_error(h_);
  SS_IndexCacheStats stats{};
  ASSERT_EQ(ss_cache_get_stats(h_, &stats), 0);  // after the store

  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(writing / ".indexes.idx.89abcdef.tmp"));
  for (const fs::path& dir : foreign) EXPECT_EQ(readBytes(dir / "meta.json"), "mine");
  EXPECT_EQ(readBytes(root / "notes.txt"), "mine");
  // The build's entry, and the saved file's where its bytes differ (lines end in CR LF there).
  std::int64_t total = 0;
  int32_t count = 0;
  for (const auto& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (!e.is_directory() || name == "0000000043" || name == "holiday photos" ||
        name == "Screenshots")
      continue;
    EXPECT_TRUE(fs::exists(e.path() / "indexes.idx")) << name;
    total += tablarium::testing::filesSize(e.path());
    ++count;
  }
  EXPECT_TRUE(fs::exists(root / listed / "indexes.idx"));
  EXPECT_EQ(stats.entry_count, count);
  EXPECT_EQ(stats.total_size_bytes, static_cast<std::uint64_t>(total));
  EXPECT_LE(stats.total_size_bytes, static_cast<std::uint64_t>(SS_INDEX_CACHE_LIMIT_BYTES));
  list = readList();
  EXPECT_NE(list.find("\"total_size_bytes\":" + std::to_string(stats.total_size_bytes)),
            std::string::npos)
      << list;
  EXPECT_EQ(list.find("0000000044"), std::string::npos) << list;

  // Once it too is unchanged for an hour, the folder nobody writes goes as well.
  tablarium::testing::ageFolder(writing, std::chrono::hours(2));
  ASSERT_EQ(ss_cache_cleanup(h_), 0);
  EXPECT_FALSE(fs::exists(writing));
  for (const fs::path& dir : foreign) EXPECT_TRUE(fs::exists(dir / "meta.json"));
  EXPECT_TRUE(fs::exists(root / listed / "indexes.idx"));
}

// The export returns once the file is written, while its indexes may still be serialised for
// the cache. Held back until the export returned, they are serialised after a later edit or
// without one: with the edit in them they do not describe the written file, and no entry is
// stored; without it the entry is stored. The file holds what was written either way.
TEST_F(CApiColumnIndex, IndexesSerialisedAfterAnEditLeaveNoCacheEntry) {
  ASSERT_EQ(ss_build_all_indexes(h_), 0) << ss_get_last_error(h_);
  const std::string original = readBytes(path_);
  struct Case {
    bool edit;
    int32_t entries;
  };
  for (const Case c : {Case{false, 1}, Case{true, 0}}) {
    SCOPED_TRACE(c.edit ? "edited" : "unchanged");
    ASSERT_EQ(ss_cache_clear(h_), 0);
    std::atomic<bool> go{false};
    ASSERT_EQ(ss_test_before_export_serialises(
                  h_,
                  [](void* user) {
                    auto& released = *static_cast<std::atomic<bool>*>(user);
                    while (!released.load())
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  },
                  &go),
              0);
    const fs::path out = dir_ / "saved.csv";
    ASSERT_EQ(ss_export_csv(h_, out.string().c_str()), 0) << ss_get_last_error(h_);
    if (c.edit) {
      ASSERT_EQ(ss_set_cell_text(h_, 5, 0, "edited"), 0);
    }
    go.store(true);
    SS_IndexCacheStats stats{};
    ASSERT_EQ(ss_cache_get_stats(h_, &stats), 0);  // after the store
    EXPECT_EQ(stats.entry_count, c.entries);
    ASSERT_EQ(ss_test_before_export_serialises(h_, nullptr, nullptr), 0);
    std::string written = readBytes(out);
    written.erase(std::remove(written.begin(), written.end(), '\r'), written.end());
    EXPECT_EQ(written, original);
  }
  SS_CellValue v{};
  ASSERT_EQ(ss_get_cell(h_, 5, 0, &v), 0);
  EXPECT_STREQ(v.text, "edited");
}

// A load told to wait builds no index after its data is in until it is told to begin: it sends
// nothing more and stays incomplete meanwhile; once told, every typed column is indexed.
TEST_F(CApiColumnIndex, LoadAskedToWaitIndexesOnceToldToBegin) {
  struct Seen {
    std::atomic<int> calls{0};
    std::atomic<int> dataReadyAt{-1};  // the call that first reported the data in
  } seen;
  SS_LoadParams params{};
  params.path = path_.c_str();
  params.flags = SS_LOAD_BUILD_INDEXES | SS_LOAD_INDEXES_WHEN_ASKED;
  params.user_data = &seen;
  params.callback = [](SS_CSVLoadStatus* status, void* data) {
    auto& s = *static_cast<Seen*>(data);
    const int call = s.calls.fetch_add(1);
    int none = -1;
    if (status->csv_data_ready) s.dataReadyAt.compare_exchange_strong(none, call);
  };
  AsyncOperation* op = nullptr;
  ASSERT_EQ(ss_load_csv_async(h_, &params, &op), 0) << ss_get_last_error(h_);
  while (seen.dataReadyAt.load() < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(seen.calls.load(), seen.dataReadyAt.load() + 1);
  EXPECT_EQ(ss_async_is_complete(op), 0);
  for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(ss_has_column_index(h_, c), 0) << c;
  SS_CellValue v{};
  ASSERT_EQ(ss_get_cell(h_, 3, 4, &v), 0);  // the data is readable meanwhile
  EXPECT_STREQ(v.text, "city2");

  EXPECT_EQ(ss_load_begin_indexing(op), 0);
  EXPECT_EQ(ss_load_begin_indexing(op), 0);  // a second word changes nothing
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ss_async_get_result(op), 0);
  ss_async_destroy(op);
  for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(ss_has_column_index(h_, c), 1) << c;
  EXPECT_EQ(ss_load_begin_indexing(nullptr), -1);
}

TEST_F(CApiColumnIndex, ColumnTypesAndFormats) {
  EXPECT_EQ(ss_set_column_number_format(h_, 1, "Currency", 2, nullptr), -15);
  EXPECT_STREQ(ss_get_last_error(h_),
               "Invalid format type. Use: integer, decimal, currency, percentage, or scientific");
  EXPECT_EQ(ss_set_column_number_format(h_, 1, "currency", 2, nullptr), 0);
  int32_t type = 0;
  EXPECT_EQ(ss_get_column_type(h_, 1, &type), 0);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(ss_set_column_date_format(h_, 3, ""), -15);
  EXPECT_STREQ(ss_get_last_error(h_), "Format string cannot be empty");
  EXPECT_EQ(ss_set_column_time_format(h_, -1, "HH:mm"), -12);

  EXPECT_EQ(ss_set_column_type(h_, 7, 9), 0);
  EXPECT_EQ(ss_get_column_type(h_, 7, &type), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(ss_get_column_type(h_, 8, &type), -13);
  EXPECT_STREQ(ss_get_last_error(h_), "Column has no type specification");
  int32_t has = -1;
  EXPECT_EQ(ss_column_has_type_spec(h_, 8, &has), 0);
  EXPECT_EQ(has, 0);

  // A cell whose display text is 5 bytes: 6 bytes fit, 5 do not.
  ASSERT_EQ(ss_set_cell_text(h_, 1, 8, "hello"), 0);
  char buf[6];
  EXPECT_EQ(ss_get_cell_formatted(h_, 1, 8, buf, 6), 0);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(ss_get_cell_formatted(h_, 1, 8, buf, 5), -17);
  EXPECT_STREQ(ss_get_last_error(h_), "Buffer too small. Need 6 bytes, have 5");

  SS_ValidationResult v{};
  EXPECT_EQ(ss_validate_cell(h_, 1, 8, &v), 0);
  EXPECT_TRUE(v.valid);
  ASSERT_EQ(ss_set_column_type(h_, 8, 2), 0);
  EXPECT_EQ(ss_validate_cell(h_, 1, 8, &v), 0);
  EXPECT_FALSE(v.valid);
  EXPECT_NE(v.message[0], '\0');

  int32_t valid = -1, invalid = -1;
  ASSERT_EQ(ss_set_cell_text(h_, 2, 3, "not a date"), 0);
  EXPECT_EQ(ss_convert_column_date_format(h_, 3, "yyyy-MM-dd", nullptr, &valid, &invalid), 0);
  EXPECT_GE(valid, 199);
  EXPECT_GE(invalid, 1);
  EXPECT_EQ(ss_convert_column_date_format(h_, 3, "dd.MM.yyyy", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ss_get_column_type(h_, 3, &type), 0);
  EXPECT_EQ(type, 4);
}

struct Transitions {
  std::mutex m;
  std::vector<std::pair<int32_t, int32_t>> seen;
  std::vector<int32_t> types;
  SpreadsheetWrapper* h = nullptr;
  std::atomic<int> exportFailures{0};
};

// Calls exports of the same handle, reader and writer side: a callback made under the data lock
// would never return.
void recordAndCallBack(AsyncOperation*, int32_t type, int32_t from, int32_t to,
                       const SS_IndexingStatus* status, void* user) {
  auto* t = static_cast<Transitions*>(user);
  if (ss_has_column_index(t->h, 0) < 0) t->exportFailures.fetch_add(1);
  if (ss_set_cell_text(t->h, 150, 9, "from callback") != 0) t->exportFailures.fetch_add(1);
  std::lock_guard<std::mutex> lock(t->m);
  t->seen.emplace_back(from, to);
  t->types.push_back(type);
  if (status->phase != to) t->exportFailures.fetch_add(1);
}

TEST_F(CApiColumnIndex, PhasedWorkersCallBackOutsideTheDataLock) {
  struct Start {
    int32_t type;
    int32_t (*start)(SpreadsheetWrapper*, AsyncOperation**);
  };
  const Start starts[] = {
      {6, [](SpreadsheetWrapper* h,
             AsyncOperation** op) { return ss_build_art_index_async(h, 0, op); }},
      {3, [](SpreadsheetWrapper* h,
             AsyncOperation** op) { return ss_rebuild_column_index_async(h, 0, nullptr, op); }},
      {4, [](SpreadsheetWrapper* h,
             AsyncOperation** op) { return ss_rebuild_all_indexes_async(h, op); }},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.type);
    // The callback is set after the start, so a quick build can end before it is in place and
    // the callback sees nothing: start again until one run sees at least the last step.
    bool sawSteps = false;
    for (int attempt = 0; attempt < 50 && !sawSteps; ++attempt) {
      Transitions t;
      t.h = h_;
      AsyncOperation* op = nullptr;
      ASSERT_EQ(s.start(h_, &op), 0);
      ASSERT_EQ(ss_async_set_indexing_callback(op, recordAndCallBack, &t), 0);
      waitComplete(op);
      EXPECT_EQ(ss_async_get_result(op), 0);
      SS_IndexingStatus st{};
      ASSERT_EQ(ss_get_indexing_status_extended(op, &st), 0);
      EXPECT_EQ(st.phase, 3);
      EXPECT_FLOAT_EQ(st.progress, 1.0f);
      ss_async_destroy(op);
      EXPECT_EQ(t.exportFailures.load(), 0);
      if (t.seen.empty()) continue;
      sawSteps = true;
      // What it saw is a tail of the sequence, each step at most once, ending in (2, 3).
      const std::vector<std::pair<int32_t, int32_t>> all = {{0, 1}, {1, 2}, {2, 3}};
      ASSERT_LE(t.seen.size(), all.size());
      const std::vector<std::pair<int32_t, int32_t>> tail(
          all.end() - static_cast<long>(t.seen.size()), all.end());
      EXPECT_EQ(t.seen, tail);
      for (int32_t type : t.types) EXPECT_EQ(type, s.type);
    }
    EXPECT_TRUE(sawSteps);
  }
  EXPECT_EQ(flags(0).art, 1);
  EXPECT_EQ(ss_has_column_index(h_, 3), 1);
}

TEST_F(CApiColumnIndex, ColumnAndTypedBackgroundBuilds) {
  AsyncOperation* op = nullptr;
  EXPECT_EQ(ss_build_index_with_type_async(h_, 1, "hmt", &op), -14);
  EXPECT_STREQ(ss_get_last_error(h_), "hmt index can only be built on text/string columns");
  EXPECT_EQ(op, nullptr);
  EXPECT_EQ(ss_build_index_with_type_async(h_, 1, "Hmt", &op), -16);
  EXPECT_EQ(ss_build_art_index_async(h_, 1, &op), -14);
  EXPECT_EQ(ss_build_hmt_index_async(h_, -1, &op), -2);

  ASSERT_EQ(ss_remove_column_index(h_, 3, nullptr), 0);
  ASSERT_EQ(ss_build_index_with_type_async(h_, 3, "range", &op), 0);
  SS_IndexingStatus st{};
  ASSERT_EQ(ss_get_indexing_status_extended(op, &st), 0);
  EXPECT_EQ(st.op_type, 7);
  waitComplete(op);
  EXPECT_EQ(ss_async_get_result(op), 0);
  EXPECT_FLOAT_EQ(ss_async_get_progress(op), 1.0f);
  ss_async_destroy(op);
  EXPECT_EQ(flags(3).range, 1);

  // A number column has no text index: the fuzzy build builds nothing and says so.
  ASSERT_EQ(ss_build_hmt_index_async(h_, 1, &op), 0);
  waitComplete(op);
  EXPECT_EQ(ss_async_get_result(op), -11);
  char why[128] = "";
  ASSERT_EQ(ss_async_get_error(op, why, sizeof why), 0);
  EXPECT_STREQ(why, "Column is not indexed as text. No HMT index built.");
  ASSERT_EQ(ss_get_indexing_status_extended(op, &st), 0);
  EXPECT_EQ(st.completed_columns, 0);
  ss_async_destroy(op);
  EXPECT_EQ(ss_has_hmt_index(h_, 1), 0);

  ASSERT_EQ(ss_build_column_index_async(h_, 40, &op), 0);
  waitComplete(op);
  EXPECT_EQ(ss_async_get_result(op), -11);
  ss_async_destroy(op);
}

TEST_F(CApiColumnIndex, AllColumnsBuildSkipsUntypedColumnsAndCancels) {
  ASSERT_EQ(ss_clear_column_type_spec(h_, 2), 0);
  ASSERT_EQ(ss_clear_column_type_spec(h_, 4), 0);
  AsyncOperation* op = nullptr;
  ASSERT_EQ(ss_build_all_indexes_async(h_, &op), 0);
  waitComplete(op);
  EXPECT_EQ(ss_async_get_result(op), 0);
  EXPECT_FLOAT_EQ(ss_async_get_progress(op), 1.0f);
  EXPECT_EQ(ss_async_get_total_rows(op), 5);
  ss_async_destroy(op);

  ASSERT_EQ(ss_build_all_indexes_async(h_, &op), 0);
  ss_async_cancel(op);
  waitComplete(op);
  const int32_t r = ss_async_get_result(op);
  EXPECT_TRUE(r == -11 || r == 0) << r;
  if (r == -11) {
    EXPECT_LT(ss_async_get_rows_processed(op), 5);
  }
  ss_async_destroy(op);
}

// The handle goes while background builds run: they finish against it, then it is freed.
TEST_F(CApiColumnIndex, DestroyDuringBuilds) {
  const int32_t live = ss_test_live_handles();
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(ss_load_csv(h, path_.c_str()), 0);
  AsyncOperation* a = nullptr;
  AsyncOperation* b = nullptr;
  ASSERT_EQ(ss_rebuild_all_indexes_async(h, &a), 0);
  ASSERT_EQ(ss_build_all_indexes_async(h, &b), 0);
  ss_destroy(h);
  waitComplete(a);
  waitComplete(b);
  ss_async_destroy(a);
  ss_async_destroy(b);
  EXPECT_EQ(ss_test_live_handles(), live);
}

// Two background builds beside index queries, edits and window reads (run under TSan too).
TEST_F(CApiColumnIndex, BuildsBesideQueriesEditsAndReads) {
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread reader([&] {
    std::vector<SS_CellValue> window(50 * 5);
    while (!stop.load()) {
      SS_Range r{0, 0, 49, 4};
      int32_t n = 0;
      if (ss_get_range_values(h_, &r, window.data(), 250, &n) != 0) failures.fetch_add(1);
      if (ss_has_column_index(h_, 0) < 0 || ss_has_hmt_index(h_, 0) < 0 ||
          ss_has_art_index(h_, 4) < 0)
        failures.fetch_add(1);
    }
  });
  for (int round = 0; round < 3; ++round) {
    AsyncOperation* a = nullptr;
    AsyncOperation* b = nullptr;
    ASSERT_EQ(ss_build_all_indexes_async(h_, &a), 0);
    ASSERT_EQ(ss_rebuild_column_index_async(h_, 0, "art", &b), 0);
    for (int i = 0; i < 30; ++i)
      ASSERT_EQ(ss_set_cell_text(h_, 1 + i, 0, ("edited" + std::to_string(i)).c_str()), 0);
    waitComplete(a);
    waitComplete(b);
    EXPECT_EQ(ss_async_get_result(a), 0);
    EXPECT_EQ(ss_async_get_result(b), 0);
    ss_async_destroy(a);
    ss_async_destroy(b);
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ss_has_column_index(h_, 0), 1);
}

}  // namespace

// Imports keep rows past the address limit; the date check counts them too.
TEST(CApiColumnTypes, DateFormatCountsReachTheLastStoredRow) {
#if defined(_WIN32) || !defined(NDEBUG)
  GTEST_SKIP() << "a file past the row limit takes too long to load here";
#else
  ASSERT_EQ(ss_initialize(), 0);
  const fs::path file =
      fs::temp_directory_path() / ("tablarium_dates_" + std::to_string(::getpid()) + ".csv");
  constexpr int kRows = 1048576 + 24;
  {
    std::ofstream out(file, std::ios::binary);
    out << "day\n";
    for (int r = 0; r < kRows; ++r) out << (r >= kRows - 4 ? "soon" : "2024-03-05") << "\n";
  }
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(ss_load_csv(h, file.string().c_str()), 0);
  int32_t valid = 0, invalid = 0;
  ASSERT_EQ(ss_convert_column_date_format(h, 0, "yyyy-MM-dd", nullptr, &valid, &invalid), 0);
  EXPECT_EQ(invalid, 4);
  EXPECT_EQ(valid, kRows - 4);
  ss_destroy(h);
  fs::remove(file);
#endif
}
