/*
 * Hands out heap blocks against a byte budget, keeping one record per block held. The used total
 * and the records change together under one mutex.
 */
#include "spreadsheet/api/performance_api/memory_manager.h"

#include <algorithm>
#include <new>

#include "spreadsheet/core/exceptions.h"

namespace tablarium::api::performance_api {

namespace {
using Lock = std::lock_guard<std::mutex>;
}

MemoryManager::~MemoryManager() {
  for (const MemoryRegion& region : regions_) ::operator delete(region.address);
}

void* MemoryManager::allocate(std::uint64_t size, const std::string& tag) {
  Lock lock(mutex_);
  // Subtracting from the limit avoids the overflow that used_ + size could hit. With a limit of
  // 100 and 60 used, 40 passes and 41 throws.
  if (size > limit_ - std::min(used_, limit_)) throw SpreadsheetException("Out of memory");
  void* block = ::operator new(static_cast<std::size_t>(std::max<std::uint64_t>(size, 1)));
  try {
    // Recording can itself throw, so the block is released again and used_ grows only once the
    // record exists.
    regions_.push_back(MemoryRegion{block, size, tag, platform::wallNow()});
  } catch (...) {
    ::operator delete(block);
    throw;
  }
  used_ += size;
  return block;
}

void MemoryManager::free(void* block) {
  Lock lock(mutex_);
  const auto it = std::find_if(regions_.begin(), regions_.end(),
                               [block](const MemoryRegion& r) { return r.address == block; });
  if (it == regions_.end()) return;
  ::operator delete(it->address);
  used_ -= it->size;
  regions_.erase(it);
}

MemoryStats MemoryManager::getMemoryStats() const {
  Lock lock(mutex_);
  return MemoryStats{used_, limit_ - std::min(used_, limit_), limit_, regions_.size()};
}

std::vector<MemoryRegion> MemoryManager::regions() const {
  Lock lock(mutex_);
  return regions_;
}

}  // namespace tablarium::api::performance_api
