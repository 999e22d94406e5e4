#pragma once
// The records of the performance API: modes and their settings, virtual-table settings, batches
// and statistics.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace tablarium::api::performance_api {

enum class PerformanceMode : std::int32_t {
  Balanced = 0,   // the mode at creation
  Speed = 1,      // bigger caches, parallel range work from small ranges on
  LowMemory = 2,  // small caches, no prefetch, everything on the caller's thread
};

struct ModeSettings {
  std::uint64_t cacheSize = 0;  // cells a virtual table may keep
  bool useParallel = false;
  std::uint64_t parallelThreshold = 0;  // cells or values above which range work runs in parallel
  bool prefetch = false;
};

struct VirtualTableConfig {
  std::uint64_t maxCachedCells = 50'000;
  std::chrono::nanoseconds timeToLive{0};  // 0: entries never expire
  bool lruOrder = true;
  bool prefetch = true;
  std::uint64_t prefetchRadius = 10;

  friend bool operator==(const VirtualTableConfig&, const VirtualTableConfig&) = default;
};

struct BatchContext {
  std::string name;
  std::uint64_t operationCount = 0;
  platform::WallTime startTime{};
  bool active = false;
};

struct PerformanceStats {
  std::uint64_t totalOperations = 0;  // cell reads served by virtual tables
  std::uint64_t batchOperations = 0;
  std::chrono::nanoseconds averageOperationTime{0};
  std::chrono::nanoseconds lastOperationTime{0};
  std::chrono::nanoseconds totalBatchTime{0};
  std::uint64_t cachedItems = 0;
  std::uint64_t cacheHits = 0;
  std::uint64_t cacheMisses = 0;
};

}  // namespace tablarium::api::performance_api
