#pragma once
// A byte budget over tagged blocks. A request beyond the budget is refused with "Out of memory":
// blocks that callers hold are never taken back behind their backs.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace tablarium::api::performance_api {

struct MemoryRegion {
  void* address = nullptr;
  std::uint64_t size = 0;
  std::string tag;
  platform::WallTime allocatedAt{};

  friend bool operator==(const MemoryRegion&, const MemoryRegion&) = default;
};

struct MemoryStats {
  std::uint64_t used = 0;
  std::uint64_t available = 0;
  std::uint64_t limit = 0;
  std::uint64_t regionCount = 0;
};

class MemoryManager {
 public:
  static constexpr std::uint64_t kDefaultLimit = 1'073'741'824;

  explicit MemoryManager(std::uint64_t limit = kDefaultLimit) : limit_(limit) {}
  // Releases the blocks still held.
  ~MemoryManager();
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;

  // Throws SpreadsheetException "Out of memory" when the block would pass the limit.
  void* allocate(std::uint64_t size, const std::string& tag);
  // A block this manager did not hand out, or already freed, changes nothing.
  void free(void* block);
  MemoryStats getMemoryStats() const;
  std::vector<MemoryRegion> regions() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::vector<MemoryRegion> regions_;
};

}  // namespace tablarium::api::performance_api
