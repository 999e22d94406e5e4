/*
 * Checks the logging macros from the outside: what text a line gets, which stream it belongs to,
 * and when its arguments are evaluated. Most tests put a ScopedLogCapture in place first, log
 * through the macros, then compare what the capture holds with exact strings. The stream test goes
 * without one and reads the process's real stdout and stderr instead.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace tablarium::platform {
namespace {

TEST(Log, LinesAreTagPlusMessage) {
  ScopedLogCapture capture;
  const std::string sheet = "Лист1";
  TBL_LOGF("[SHEET WARNING] ", "storage.getCell([%d,%d]) took %d ms", 3, 4, 12);
  TBL_LOGF("[SHEET ERROR] ", "Formula evaluation failed at [%d,%d]: %s", 0, 7, "bad ref");
  TBL_LOG("[INFO] ", "Indexes loaded for sheet '", sheet, "'");
  // The uint8_t must come out as the number 200, not as a character, and the size_t is 2^64 - 1,
  // which a signed conversion would print as -1.
  TBL_LOG("[DEBUG] ", "row ", 42, ' ', -7LL, ' ', std::size_t{18'446'744'073'709'551'615u}, ' ',
          std::uint8_t{200}, ' ', 0.1, ' ', 2.0, ' ', -1.5e300);
  TBL_LOG("[LoadCSV]");  // a tag alone
  TBL_ERRLOGF("[CSVTypeDetector] ", "ERROR: %s", "cannot read");
  TBL_ERRLOG("Warning: Error during cascade delete cleanup: ", std::string_view("boom"));
  TBL_LOGF("[Cache] ", "Removed old cache: %s (%.1f MB)", "ab12", 3.26);

  const std::vector<LogRecord> expected = {
      {LogStream::Out, "[SHEET WARNING] storage.getCell([3,4]) took 12 ms"},
      {LogStream::Out, "[SHEET ERROR] Formula evaluation failed at [0,7]: bad ref"},
      {LogStream::Out, "[INFO] Indexes loaded for sheet 'Лист1'"},
      {LogStream::Out, "[DEBUG] row 42 -7 18446744073709551615 200 0.1 2 -1.5e+300"},
      {LogStream::Out, "[LoadCSV]"},
      {LogStream::Err, "[CSVTypeDetector] ERROR: cannot read"},
      {LogStream::Err, "Warning: Error during cascade delete cleanup: boom"},
      {LogStream::Out, "[Cache] Removed old cache: ab12 (3.3 MB)"},
  };
  // Compares order and stream as well as text; the records hold no trailing newline.
  EXPECT_EQ(capture.records(), expected);
}

TEST(Log, LongFormattedLineIsWhole) {
  ScopedLogCapture capture;
  // The whole line is 10 + 5000 + 3 = 5013 characters, so formatting into a small fixed buffer
  // would cut it.
  const std::string big(5000, 'z');
  TBL_LOGF("[WARNING] ", "%s|%d", big.c_str(), 99);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "[WARNING] " + big + "|99");
}

TEST(Log, SwitchedOffLinesAreNotEvenFormatted) {
  int evaluated = 0;
  auto expensive = [&evaluated] {
    ++evaluated;
    return std::string("text");
  };
  {
    ScopedLogCapture capture(/*enable=*/false);
    EXPECT_FALSE(logEnabled());
    // The argument has a side effect, so the count stays 0 only if the switch is tested before the
    // arguments are evaluated.
    TBL_LOG("[DEBUG] ", expensive());
    TBL_LOGF("[DEBUG] ", "%s", expensive().c_str());
    TBL_ERRLOG("[ERROR] ", expensive());
    TBL_ERRLOGF("[ERROR] ", "%s", expensive().c_str());
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(capture.records().empty());

    ScopedLogCapture inner(/*enable=*/true);  // nests, and restores the switch when done
    TBL_LOG("[DEBUG] ", expensive());
    EXPECT_EQ(inner.lines(), std::vector<std::string>{"[DEBUG] text"});
  }
  EXPECT_TRUE(logEnabled());
}

TEST(Log, StandardStreamsByDefault) {
  testing::internal::CaptureStdout();
  TBL_LOG("[DEBUG] ", "to stdout ", 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[DEBUG] to stdout 1\n");

  testing::internal::CaptureStderr();
  TBL_ERRLOGF("[EventQueue] ", "Queue full! Dropping event (type=%d)", 3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[EventQueue] Queue full! Dropping event (type=3)\n");
}

TEST(Log, LinesFromManyThreadsStayWhole) {
  ScopedLogCapture capture;
  constexpr int kThreads = 8, kLines = 500;
  {
    // The jthreads join when this block ends, so all lines are in before they are read below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) TBL_LOG("[INFO] ", "thread ", t, " line ", i, " end");
      });
    }
  }
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kLines});
  std::vector<int> next(kThreads, 0);  // each thread's lines arrive in its own order
  for (const auto& l : lines) {
    int t = -1, i = -1;
    // sscanf returns 2 once both numbers are read, even if " end" is missing, hence the full
    // comparison below.
    ASSERT_EQ(std::sscanf(l.c_str(), "[INFO] thread %d line %d end", &t, &i), 2) << l;
    ASSERT_TRUE(t >= 0 && t < kThreads) << l;
    EXPECT_EQ(l, "[INFO] thread " + std::to_string(t) + " line " + std::to_string(i) + " end");
    // The counter demands 0, 1, 2... from each thread, so a lost, repeated or reordered line shows
    // up here.
    EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++);
  }
}

}  // namespace
}  // namespace tablarium::platform
