/*
 * Pins the default engine settings and the debug log that depends on them. The first test walks a
 * table of field addresses, sizes and values, so a changed default, type or declaration order
 * fails there. The second captures log lines and shows that output needs both the DEBUG field of
 * the settings in use and the logging switch of the platform.
 */
#include "spreadsheet/config/settings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace tablarium {
namespace {

TEST(EngineSettings, DefaultsInOrder) {
  const EngineSettings& s = engineSettings();
  using V = std::variant<bool, std::int64_t>;
  struct Row {
    // An untyped address lets one loop handle both kinds of field; the alternative held in value
    // decides which type is read from it.
    const void* field;
    std::size_t size;
    V value;
  };
  // Booleans are one byte, the others 64-bit integers, declared in this order.
  const Row rows[] = {
      {&s.DEBUG, sizeof s.DEBUG, false},
      {&s.VERBOSE_LOGGING, sizeof s.VERBOSE_LOGGING, false},
      {&s.AUTO_RECALCULATE, sizeof s.AUTO_RECALCULATE, true},
      {&s.UNDO_LIMIT, sizeof s.UNDO_LIMIT, std::int64_t{100}},
      {&s.RECALC_DELAY_MS, sizeof s.RECALC_DELAY_MS, std::int64_t{100}},
      {&s.MAX_ROWS, sizeof s.MAX_ROWS, std::int64_t{1'048'576}},
      {&s.MAX_COLUMNS, sizeof s.MAX_COLUMNS, std::int64_t{16'384}},
      {&s.MAX_FORMULA_LENGTH, sizeof s.MAX_FORMULA_LENGTH, std::int64_t{10'000}},
      {&s.CELL_CACHE_SIZE, sizeof s.CELL_CACHE_SIZE, std::int64_t{1'024}},
      {&s.IMPORT_BATCH_ROWS, sizeof s.IMPORT_BATCH_ROWS, std::int64_t{1'000}},
      {&s.MAX_SEARCH_RESULTS, sizeof s.MAX_SEARCH_RESULTS, std::int64_t{10'000}},
      {&s.ENABLE_MULTITHREADING, sizeof s.ENABLE_MULTITHREADING, true},
      {&s.AUTO_SAVE_INTERVAL_S, sizeof s.AUTO_SAVE_INTERVAL_S, std::int64_t{100}},
      {&s.ENABLE_FORMULA_CACHE, sizeof s.ENABLE_FORMULA_CACHE, true},
      {&s.ENABLE_COMPRESSION, sizeof s.ENABLE_COMPRESSION, true},
      {&s.READ_BUFFER_SIZE, sizeof s.READ_BUFFER_SIZE, std::int64_t{4'096}},
      {&s.WRITE_BUFFER_SIZE, sizeof s.WRITE_BUFFER_SIZE, std::int64_t{4'096}},
      {&s.MAX_MEMORY_BYTES, sizeof s.MAX_MEMORY_BYTES, std::int64_t{104'857'600}},
      {&s.WORKER_THREADS, sizeof s.WORKER_THREADS, std::int64_t{0}},
      {&s.PREFETCH_PAGES, sizeof s.PREFETCH_PAGES, std::int64_t{4}},
      {&s.PROGRESS_INTERVAL_ROWS, sizeof s.PROGRESS_INTERVAL_ROWS, std::int64_t{1'000}},
  };
  // Catches a row lost from the table, which the loop alone would not notice.
  static_assert(sizeof rows / sizeof rows[0] == 21);
  const char* previous = nullptr;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    const char* at = static_cast<const char*>(r.field);
    // Members declared later have higher addresses, so a row must lie above the one before it; the
    // first has nothing to compare with.
    EXPECT_TRUE(previous == nullptr || at > previous) << "row " << i + 1 << " out of order";
    previous = at;
    if (std::holds_alternative<bool>(r.value)) {
      EXPECT_EQ(r.size, 1u) << "row " << i + 1;
      EXPECT_EQ(*reinterpret_cast<const bool*>(at), std::get<bool>(r.value)) << "row " << i + 1;
    } else {
      EXPECT_EQ(r.size, 8u) << "row " << i + 1;
      EXPECT_EQ(*reinterpret_cast<const std::int64_t*>(at), std::get<std::int64_t>(r.value))
          << "row " << i + 1;
    }
  }
  // 100 * 1048576 = 104857600, so a change to one of the two defaults has to be matched in the
  // other.
  EXPECT_EQ(s.MAX_MEMORY_BYTES, 100 * s.MAX_ROWS);
}

TEST(EngineSettings, DebugLogObeysTheDebugSwitch) {
  platform::ScopedLogCapture capture;
  const std::string name = "Sheet1";
  debugLog("Creating sheet: ", name);  // the process block has DEBUG off
  EXPECT_TRUE(capture.lines().empty());

  // A separate block, so the settings of the process keep DEBUG off while this test logs.
  EngineSettings on;
  on.DEBUG = true;
  debugLogUnder(on, "Creating sheet: ", name);
  debugLogUnder(on, "a", "b", std::string("c"), 1);
  // Without arguments the prefix still goes out, trailing space included.
  debugLogUnder(on);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[DEBUG] Creating sheet: Sheet1",
                                                       "[DEBUG] abc1", "[DEBUG] "}));

  // The logging switch silences it too.
  platform::setLogEnabled(false);
  debugLogUnder(on, "silenced");
  // The switch is not tied to this test's objects, so it has to be turned back on for the tests
  // that run afterwards.
  platform::setLogEnabled(true);
  EXPECT_EQ(capture.lines().size(), 3u);
}

}  // namespace
}  // namespace tablarium
