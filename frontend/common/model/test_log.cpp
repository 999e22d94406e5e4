/*
 * Writes event lines to one file that stays open from TestLog_OpenPath to TestLog_Close. The mutex
 * guards the file and the start time, while the atomic flag lets TestLog_Write return without
 * locking when the log is off. Opening again closes the earlier file and restarts the clock.
 */
#include "frontend/common/model/test_log.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "frontend/common/model/file_open.h"

namespace {

std::mutex g_testLock;
std::FILE* g_testFile = nullptr;
std::atomic<bool> g_testEnabled{false};
std::chrono::steady_clock::time_point g_testStart;

}  // namespace

bool TestLog_OpenPath(const char* utf8Path) {
  std::lock_guard<std::mutex> hold(g_testLock);
  if (g_testFile != nullptr) std::fclose(g_testFile);
  g_testFile = OpenForWrite(utf8Path);
  g_testStart = std::chrono::steady_clock::now();
  // A failed open leaves the flag false, so later writes return at once.
  g_testEnabled = g_testFile != nullptr;
  return g_testEnabled;
}

bool TestLog_Open() {
  return TestLog_OpenPath(GetEnvironmentUtf8(kTestLogVariable).c_str());
}

bool TestLog_Enabled() {
  return g_testEnabled;
}

double TestLog_Now() {
  std::lock_guard<std::mutex> hold(g_testLock);
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - g_testStart;
  return elapsed.count();
}

void TestLog_Write(const char* format, ...) {
  if (!g_testEnabled) return;
  std::lock_guard<std::mutex> hold(g_testLock);
  // Checked again under the lock, because another thread may close the log after the flag was
  // read.
  if (g_testFile == nullptr) return;
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - g_testStart;
  std::fprintf(g_testFile, "[%9.1f] ", elapsed.count());
  va_list args;
  va_start(args, format);
  std::vfprintf(g_testFile, format, args);
  va_end(args);
  std::fputc('\n', g_testFile);
  // Flushed so that a process watching the file sees the event without waiting for the buffer to
  // fill.
  std::fflush(g_testFile);
}

void TestLog_Close() {
  std::lock_guard<std::mutex> hold(g_testLock);
  if (g_testFile != nullptr) std::fclose(g_testFile);
  g_testFile = nullptr;
  g_testEnabled = false;
}
