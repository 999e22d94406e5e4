// The index cache entry an export leaves to be stored after it returned: edits and closes never
// wait for it, and a store whose table was written since stops at its next step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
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
#include "tests/support/test_gate.h"

namespace c_api_cache_store_test {
namespace {

namespace fs = std::filesystem;
using tablarium::testing::returnsWithin;
using tablarium::testing::TestGate;

constexpr std::chrono::seconds kBound{5};
constexpr int32_t kColumn = 1, kDigest = 2, kEntry = 3, kWrite = 4;

// The steps a store took, and where one of them is held: the `call`-th step of kind `step`
// waits at the gate (at most 30 s).
struct StepLog {
  StepLog() = default;
  StepLog(int32_t heldStep, int heldCall, TestGate* heldGate,
          std::chrono::seconds heldFor = std::chrono::seconds(30))
      : step(heldStep), call(heldCall), gate(heldGate), bound(heldFor) {}
  int32_t step = 0;
  int call = 0;
  TestGate* gate = nullptr;
  std::chrono::seconds bound{30};
  std::mutex mutex;
  std::vector<int32_t> steps;
  std::optional<std::size_t> heldAt;  // index in `steps` of the held one

  static void record(void* user, int32_t step) {
    auto& log = *static_cast<StepLog*>(user);
    bool hold = false;
    {
      std::lock_guard<std::mutex> lock(log.mutex);
      log.steps.push_back(step);
      int seen = 0;
      for (int32_t s : log.steps) seen += s == step ? 1 : 0;
      if (step == log.step && seen == log.call && !log.heldAt) {
        log.heldAt = log.steps.size() - 1;
        hold = true;
      }
    }
    if (hold) log.gate->pass(log.bound);
  }
  // The steps taken after the held one.
  std::vector<int32_t> after() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!heldAt) return steps;
    return {steps.begin() + static_cast<std::ptrdiff_t>(*heldAt) + 1, steps.end()};
  }
  bool took(int32_t kind) {
    std::lock_guard<std::mutex> lock(mutex);
    for (int32_t s : steps)
      if (s == kind) return true;
    return false;
  }
};

// A table of four indexed columns (text, number, boolean, text), so that a store takes several
// columns, in a cache folder of the test's own.
class CApiCacheStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ss_initialize(), 0);
    static const fs::path base = fs::temp_directory_path();  // before the variables change
    dir_ = base / ("tablarium_cachestore_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "cache");
    cacheFolder_.emplace(dir_ / "cache");
    const fs::path source = dir_ / "data.csv";
    {
      std::ofstream out(source, std::ios::binary);
      out << "name,amount,active,city\n";
      for (int r = 0; r < 40000; ++r) {
        out << "name" << r % 211 << "," << r * 0.5 << "," << (r % 3 == 0 ? "true" : "false")
            << ",city" << r % 17 << "\n";
      }
    }
    h_ = ss_create();
    ASSERT_NE(h_, nullptr);
    ASSERT_EQ(ss_load_csv(h_, source.string().c_str()), 0) << ss_get_last_error(h_);
    ASSERT_EQ(ss_build_all_indexes(h_), 0) << ss_get_last_error(h_);
    ASSERT_EQ(ss_cache_clear(h_), 0);
  }
  void TearDown() override {
    if (h_ != nullptr) ss_destroy(h_);
    fs::remove_all(dir_);
    cacheFolder_.reset();
  }
  int32_t entries() {
    SS_IndexCacheStats stats{};
    EXPECT_EQ(ss_cache_get_stats(h_, &stats), 0);  // after the store
    return stats.entry_count;
  }
  std::string saved() const { return (dir_ / "saved.csv").string(); }

  fs::path dir_;
  SpreadsheetWrapper* h_ = nullptr;
  std::optional<tablarium::testing::OwnCacheFolder> cacheFolder_;
};

// A cell typed while the store is between two columns of the indexes: the edit and a read after
// it return while the store is still held there, also while another thread reads the cache's
// counters or folder (which wait for the store), and the store then stops, storing nothing.
TEST_F(CApiCacheStore, AnEditWhileTheStoreTakesTheIndexesDoesNotWaitForIt) {
  struct Case {
    const char* beside;
    int32_t (*read)(SpreadsheetWrapper* h);
  };
  const Case cases[] = {
      {"alone", nullptr},
      {"a read of the counters",
       [](SpreadsheetWrapper* h) {
         SS_IndexCacheStats stats{};
         return ss_cache_get_stats(h, &stats);
       }},
      {"a read of the folder",
       [](SpreadsheetWrapper* h) {
         char folder[1024];
         return ss_cache_get_root_dir(h, folder, sizeof folder);
       }},
  };
  int row = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beside);
    ASSERT_EQ(ss_cache_clear(h_), 0);
    TestGate gate;
    StepLog log(kColumn, 2, &gate);
    ASSERT_EQ(ss_test_export_store_steps(h_, &StepLog::record, &log), 0);
    ASSERT_EQ(ss_export_csv(h_, saved().c_str()), 0) << ss_get_last_error(h_);
    ASSERT_TRUE(gate.awaitArrivals(1));
    SpreadsheetWrapper* h = h_;
    std::thread reader;
    if (c.read != nullptr) {
      reader = std::thread([&c, h] { EXPECT_EQ(c.read(h), 0); });
      // Time for the reader to come to its wait for the store: the edit must not queue behind it.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ++row;
    const bool edited = returnsWithin(kBound, [h, row] {
      EXPECT_EQ(ss_set_cell_text(h, row, 0, "edited"), 0);
      SS_CellValue v{};
      EXPECT_EQ(ss_get_cell(h, row, 0, &v), 0);
      EXPECT_STREQ(v.text, "edited");
    });
    EXPECT_TRUE(edited) << "the edit waited for the cache store";
    gate.open();
    if (reader.joinable()) reader.join();
    EXPECT_EQ(entries(), 0);
    EXPECT_EQ(log.after(), std::vector<int32_t>{}) << "the store went on after the edit";
    ASSERT_EQ(ss_test_export_store_steps(h_, nullptr, nullptr), 0);
  }
}

// Wherever the table is written while its save's store runs, the store takes no further step
// (no index, no digest) and stores nothing; left alone, it stores the entry.
TEST_F(CApiCacheStore, AStoreWhoseTableWasWrittenStopsAtItsNextStep) {
  enum Change { kNone, kEdit, kFileReplaced };
  struct Case {
    const char* where;
    int32_t step;
    int call;
    Change change;
    int32_t entries;
  };
  const Case cases[] = {
      {"before any work", kColumn, 1, kEdit, 0},
      {"between columns", kColumn, 3, kEdit, 0},
      {"while digesting", kDigest, 1, kEdit, 0},
      {"before the entry", kEntry, 1, kEdit, 0},
      {"unwritten", kEntry, 1, kNone, 1},
      // The saved file replaced by another content: its digest must not take the table's
      // indexes.
      {"file replaced before any work", kColumn, 1, kFileReplaced, 0},
      {"file replaced while digesting", kDigest, 2, kFileReplaced, 0},
      {"file replaced before the entry", kEntry, 1, kFileReplaced, 0},
  };
  int row = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_EQ(ss_cache_clear(h_), 0);
    TestGate gate;
    StepLog log(c.step, c.call, &gate);
    ASSERT_EQ(ss_test_export_store_steps(h_, &StepLog::record, &log), 0);
    ASSERT_EQ(ss_export_csv(h_, saved().c_str()), 0) << ss_get_last_error(h_);
    ASSERT_TRUE(gate.awaitArrivals(1));
    if (c.change == kEdit) {
      ASSERT_EQ(ss_set_cell_text(h_, ++row, 3, "written"), 0);
    } else if (c.change == kFileReplaced) {
      std::ofstream(saved(), std::ios::binary | std::ios::trunc) << "x\n1\n";
    }
    gate.open();
    EXPECT_EQ(entries(), c.entries);
    ASSERT_EQ(ss_test_export_store_steps(h_, nullptr, nullptr), 0);
    if (c.change == kEdit) {
      EXPECT_EQ(log.after(), std::vector<int32_t>{});
      if (c.step == kColumn) {
        EXPECT_FALSE(log.took(kDigest)) << "the written file was digested";
      }
    } else if (c.change == kNone) {
      EXPECT_TRUE(log.took(kDigest));
    } else if (c.step == kColumn) {
      EXPECT_FALSE(log.took(kDigest)) << "the replaced file was digested";
    }
  }
}

// The cache folder's entry folders and files, cache.json and its lock aside.
std::vector<std::string> cacheContents(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name != "cache.json" && name != "cache.lock") found.push_back(name);
  }
  return found;
}

// A store stopped while it writes its entry, by an edit or by a close (which waits for it to
// stop), takes back what it wrote: the partial index file, the entry's folder and its line in
// cache.json.
TEST_F(CApiCacheStore, AStoreStoppedWhileItWritesItsEntryLeavesNothing) {
  const fs::path cache = dir_ / "cache" / "tablarium";
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "edited");
    ASSERT_EQ(ss_cache_clear(h_), 0);
    TestGate gate;
    // A close cannot open the gate itself: the store is let go after a while.
    StepLog log(kWrite, 1, &gate, std::chrono::seconds(close ? 2 : 30));
    ASSERT_EQ(ss_test_export_store_steps(h_, &StepLog::record, &log), 0);
    ASSERT_EQ(ss_export_csv(h_, saved().c_str()), 0) << ss_get_last_error(h_);
    ASSERT_TRUE(gate.awaitArrivals(1));
    bool partial = false;
    for (const std::string& name : cacheContents(cache))
      partial = partial || name.starts_with(".indexes.idx.");
    EXPECT_TRUE(partial) << "held before the index file was begun";
    if (close) {
      ss_destroy(h_);
      h_ = nullptr;
    } else {
      ASSERT_EQ(ss_set_cell_text(h_, 7, 1, "edited"), 0);
      gate.open();
      EXPECT_EQ(entries(), 0);
    }
    EXPECT_EQ(cacheContents(cache), std::vector<std::string>{});
    std::ifstream in(cache / "cache.json", std::ios::binary);
    const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(list.find("compact_hash"), std::string::npos) << list;
    if (!close) {
      ASSERT_EQ(ss_test_export_store_steps(h_, nullptr, nullptr), 0);
    }
  }
}

// A close while the store is held, in the indexes or in the digest, returns without waiting for
// it; the store then stops on its own.
TEST_F(CApiCacheStore, ClosingWhileTheStoreIsHeldReturnsAtOnce) {
  struct Case {
    const char* where;
    int32_t step;
    int call;
  };
  const Case cases[] = {{"between columns", kColumn, 2}, {"while digesting", kDigest, 2}};
  // Outlive the test: a store the close left may still pass them.
  static TestGate gates[2];
  static StepLog logs[2];
  for (std::size_t k = 0; k < 2; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.where);
    SpreadsheetWrapper* h = h_;
    if (k > 0) {
      // A table of its own, loaded from the file the first case saved.
      h = ss_create();
      ASSERT_NE(h, nullptr);
      ASSERT_EQ(ss_load_csv(h, (dir_ / "closed0.csv").string().c_str()), 0) << ss_get_last_error(h);
      ASSERT_EQ(ss_build_all_indexes(h), 0) << ss_get_last_error(h);
    }
    logs[k].step = c.step;
    logs[k].call = c.call;
    logs[k].gate = &gates[k];
    ASSERT_EQ(ss_test_export_store_steps(h, &StepLog::record, &logs[k]), 0);
    ASSERT_EQ(ss_export_csv(h, (dir_ / ("closed" + std::to_string(k) + ".csv")).string().c_str()),
              0);
    ASSERT_TRUE(gates[k].awaitArrivals(1));
    const bool closed = returnsWithin(kBound, [h] { ss_destroy(h); });
    if (h == h_) h_ = nullptr;
    EXPECT_TRUE(closed) << "ss_destroy waited for the cache store";
    gates[k].open();
  }
}

}  // namespace
}  // namespace c_api_cache_store_test
