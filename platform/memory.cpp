#include "platform/memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tablarium::platform {

void adviseLargePages(void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < 2 * kLargePage) return;
  // Only whole large pages inside the buffer: the advice must not reach memory around it.
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (last > first) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

// Under a sanitizer the allocator is the sanitizer's own: glibc's arenas were never set up, and
// trimming them crashes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TABLARIUM_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TABLARIUM_OWN_ALLOCATOR 1
#endif
#endif

void releaseFreeMemory() noexcept {
#if defined(__GLIBC__) && !defined(TABLARIUM_OWN_ALLOCATOR)
  ::malloc_trim(0);
#endif
}

}  // namespace tablarium::platform
