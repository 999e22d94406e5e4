#pragma once
// What several benchmark programs share: loading a CSV file into a sheet through the engine's own
// import, the process's resident memory and CPU time (Linux and Windows).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// windows.h comes first.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include "platform/log.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::bench {

// Imports `path` with header and type detection, logging off; prints the error and returns
// false when the import fails.
inline bool loadCsv(Sheet& sheet, const char* path) {
  platform::setLogEnabled(false);
  PersistenceService persistence;
  const Result<void> loaded = persistence.importCSV(sheet, path, true, true, nullptr, {});
  if (!loaded.isOk()) std::fprintf(stderr, "%s\n", loaded.errorText().c_str());
  return loaded.isOk();
}

// Resident and peak resident set in bytes (on Windows the working set and its peak).
inline std::pair<std::uint64_t, std::uint64_t> residentBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return {0, 0};
  return {counters.WorkingSetSize, counters.PeakWorkingSetSize};
#else
  std::ifstream in("/proc/self/status");
  std::string line;
  std::uint64_t rss = 0, peak = 0;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stoull(line.substr(6)) * 1024;
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stoull(line.substr(6)) * 1024;
  }
  return {rss, peak};
#endif
}

// CPU seconds (user + system) of the calling thread, or of the whole process.
inline double cpuSeconds(bool wholeProcess) {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  const BOOL ok = wholeProcess
                      ? ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)
                      : ::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user);
  if (!ok) return 0.0;
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
#else
  rusage u{};
  getrusage(wholeProcess ? RUSAGE_SELF : RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
#endif
}

// CPU seconds (user and system) the process has used so far, all threads together: a figure a
// busy machine moves less than wall time.
inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Milliseconds one call of f takes.
template <class F>
double timeMs(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// `a` and `b` measured in turns, `repeats` times each, the first of a pair swapped every round so
// neither always runs on a warmer cache: the samples of a, then those of b.
template <class A, class B>
std::pair<std::vector<double>, std::vector<double>> pairedSamples(int repeats, A&& a, B&& b) {
  std::vector<double> first, second;
  for (int i = 0; i < repeats; ++i) {
    if (i % 2 == 0) {
      first.push_back(timeMs(a));
      second.push_back(timeMs(b));
    } else {
      second.push_back(timeMs(b));
      first.push_back(timeMs(a));
    }
  }
  return {std::move(first), std::move(second)};
}

}  // namespace tablarium::bench
