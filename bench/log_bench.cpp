// What a diagnostic line costs while logging is switched off, against an empty loop and a plain
// branch on an atomic flag; and, for scale, what a line costs when it is written (to /dev/null).
// The "allocs" counter is heap allocations per iteration.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/log.h"
#include "spreadsheet/config/settings.h"

namespace {

std::atomic<std::size_t> allocations{0};

std::atomic<bool> plainFlag{false};

[[gnu::noinline]] void plainSink(std::size_t i, const std::string& s) {
  benchmark::DoNotOptimize(i);
  benchmark::DoNotOptimize(s);
}

void reportAllocs(benchmark::State& state, std::size_t before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

const std::string sheetName = "Sheet1";

void EmptyLoop(benchmark::State& state) {
  const auto before = allocations.load();
  std::size_t i = 0;
  for (auto _ : state) {
    ++i;
    benchmark::DoNotOptimize(i);
  }
  reportAllocs(state, before);
}

void PlainBranch(benchmark::State& state) {
  const auto before = allocations.load();
  std::size_t i = 0;
  for (auto _ : state) {
    ++i;
    if (plainFlag.load(std::memory_order_relaxed)) [[unlikely]]
      plainSink(i, sheetName);
    benchmark::DoNotOptimize(i);
  }
  reportAllocs(state, before);
}

void DisabledConcatLine(benchmark::State& state) {
  tablarium::platform::setLogEnabled(false);
  const auto before = allocations.load();
  std::size_t i = 0;
  for (auto _ : state) {
    ++i;
    TBL_LOG("[DEBUG] ", "Sheet '", sheetName, "' row ", i, " value ", 3.25);
    benchmark::DoNotOptimize(i);
  }
  reportAllocs(state, before);
  tablarium::platform::setLogEnabled(true);
}

void DisabledFormattedLine(benchmark::State& state) {
  tablarium::platform::setLogEnabled(false);
  const auto before = allocations.load();
  std::size_t i = 0;
  for (auto _ : state) {
    ++i;
    TBL_LOGF("[SHEET WARNING] ", "storage.getCell([%zu,%d]) took %d ms", i, 4, 12);
    benchmark::DoNotOptimize(i);
  }
  reportAllocs(state, before);
  tablarium::platform::setLogEnabled(true);
}

// debugLog with the settings' DEBUG off (the logging switch stays on).
void DebugLogWithDebugOff(benchmark::State& state) {
  const auto before = allocations.load();
  std::size_t i = 0;
  for (auto _ : state) {
    ++i;
    tablarium::debugLog("Creating sheet: ", sheetName);
    benchmark::DoNotOptimize(i);
  }
  reportAllocs(state, before);
}

// Standard output is pointed at /dev/null while the loop runs.
class StdoutToNull {
 public:
  StdoutToNull() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~StdoutToNull() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

void EnabledConcatLineToDevNull(benchmark::State& state) {
  StdoutToNull redirect;
  const auto before = allocations.load();
  std::size_t i = 0;
  for (auto _ : state) {
    ++i;
    TBL_LOG("[DEBUG] ", "Sheet '", sheetName, "' row ", i, " value ", 3.25);
    benchmark::DoNotOptimize(i);
  }
  reportAllocs(state, before);
}

void EnabledFormattedLineToDevNull(benchmark::State& state) {
  StdoutToNull redirect;
  const auto before = allocations.load();
  std::size_t i = 0;
  for (auto _ : state) {
    ++i;
    TBL_LOGF("[SHEET WARNING] ", "storage.getCell([%zu,%d]) took %d ms", i, 4, 12);
    benchmark::DoNotOptimize(i);
  }
  reportAllocs(state, before);
}

}  // namespace

BENCHMARK(EmptyLoop);
BENCHMARK(PlainBranch);
BENCHMARK(DisabledConcatLine);
BENCHMARK(DisabledFormattedLine);
BENCHMARK(DebugLogWithDebugOff);
BENCHMARK(EnabledConcatLineToDevNull);
BENCHMARK(EnabledFormattedLineToDevNull);

// Counting replacements; kept out of line so the compiler does not pair its own idea of `new`
// with the `free` inside.
[[gnu::noinline]] void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

BENCHMARK_MAIN();
