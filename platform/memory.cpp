#include "platform/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/task_pool.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(_WIN32)
#include <windows.h>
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
// Under the address sanitizer slab pieces are allocations of their own, which it checks.
#if defined(__SANITIZE_ADDRESS__)
#define TABLARIUM_CHECKED_PIECES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABLARIUM_CHECKED_PIECES 1
#endif
#endif

void resizeZeroedSideBySide(std::vector<unsigned char>& bytes, std::size_t size) {
  static constexpr std::size_t kPiece = std::size_t{8} << 20;
#if defined(TABLARIUM_CHECKED_PIECES)
  // Checked containers may not be written past their size.
  const bool plain = true;
#else
  const bool plain = false;
#endif
  if (plain || size <= bytes.size() || size - bytes.size() < 2 * kPiece) {
    bytes.resize(size);
    return;
  }
  const std::size_t from = bytes.size();
  bytes.reserve(size);
  adviseLargePages(bytes.data(), bytes.capacity());
  // The room is the vector's own storage; writing it first only faults its pages in.
  unsigned char* room = bytes.data() + from;
  const std::size_t length = size - from;
  TaskPool::shared().parallelFor(0, (length + kPiece - 1) / kPiece, 1,
                                 [room, length](std::size_t lo, std::size_t hi) {
                                   for (std::size_t k = lo; k < hi; ++k) {
                                     const std::size_t first = k * kPiece;
                                     std::memset(room + first, 0, std::min(kPiece, length - first));
                                   }
                                 });
  bytes.resize(size);
}

void releaseFreeMemory() noexcept {
#if defined(__GLIBC__) && !defined(TABLARIUM_OWN_ALLOCATOR)
  ::malloc_trim(0);
#endif
}

namespace {

constexpr std::size_t kSlabBytes = std::size_t{2} << 20;
// Each piece is preceded by its slab's address.
constexpr std::size_t kPrefix = sizeof(void*);

std::size_t roundUp(std::size_t n, std::size_t to) noexcept {
  return (n + to - 1) / to * to;
}

// A slab aligned to its size, so that the system can back it with one large page.
void* mapSlab() {
#if defined(__linux__)
  void* raw =
      ::mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (begin + kSlabBytes - 1) & ~(kSlabBytes - 1);
  if (aligned > begin) ::munmap(raw, aligned - begin);
  if (const std::uintptr_t tail = begin + 2 * kSlabBytes - (aligned + kSlabBytes); tail > 0)
    ::munmap(reinterpret_cast<void*>(aligned + kSlabBytes), tail);
#if defined(MADV_HUGEPAGE)
  ::madvise(reinterpret_cast<void*>(aligned), kSlabBytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
#elif defined(_WIN32)
  // Without large pages every 4 KiB page faults on first touch, one trap each, and under the
  // pool's lock when a piece's prefix is written. Locking the slab once faults all its pages in
  // with one call (under Wine, one mlock); unlocked at once, it stays ordinary memory. Where the
  // lock is refused (the working set's quota) the pages fault in as before.
  void* slab = ::VirtualAlloc(nullptr, kSlabBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (slab == nullptr) throw std::bad_alloc();
  if (::VirtualLock(slab, kSlabBytes)) ::VirtualUnlock(slab, kSlabBytes);
  return slab;
#else
  return ::operator new(kSlabBytes);
#endif
}

void unmapSlab(void* slab) noexcept {
#if defined(__linux__)
  ::munmap(slab, kSlabBytes);
#elif defined(_WIN32)
  ::VirtualFree(slab, 0, MEM_RELEASE);
#else
  ::operator delete(slab);
#endif
}

}  // namespace

struct SlabPool::Slab {
  Slab* prev = nullptr;  // in the list of slabs with room
  Slab* next = nullptr;
  bool listed = false;
  void* free = nullptr;    // pieces handed back, each holding the next
  std::size_t carved = 0;  // pieces taken from the untouched end so far
  std::size_t live = 0;

  char* slot(std::size_t i, std::size_t stride) noexcept {
    return reinterpret_cast<char*>(this) + roundUp(sizeof(Slab), kPrefix) + i * stride;
  }
};

SlabPool::SlabPool(std::size_t pieceBytes)
    : pieceBytes_(std::max(pieceBytes, sizeof(void*))),
      stride_(roundUp(pieceBytes_, kPrefix) + kPrefix),
      perSlab_((kSlabBytes - roundUp(sizeof(Slab), kPrefix)) / stride_) {
  if (perSlab_ == 0) throw std::invalid_argument("SlabPool: piece larger than a slab");
}

SlabPool::~SlabPool() {
  while (roomy_ != nullptr) {
    Slab* s = roomy_;
    unlink(s);
    unmapSlab(s);
  }
  if (spare_ != nullptr) unmapSlab(spare_);
}

void SlabPool::link(Slab* s) noexcept {
  s->prev = nullptr;
  s->next = roomy_;
  if (roomy_ != nullptr) roomy_->prev = s;
  roomy_ = s;
  s->listed = true;
}

void SlabPool::unlink(Slab* s) noexcept {
  if (s->prev != nullptr) s->prev->next = s->next;
  if (s->next != nullptr) s->next->prev = s->prev;
  if (roomy_ == s) roomy_ = s->next;
  s->prev = s->next = nullptr;
  s->listed = false;
}

void SlabPool::addRoom(std::unique_lock<Mutex>& lock) {
  if (spare_ != nullptr) {
    link(std::exchange(spare_, nullptr));
    return;
  }
  lock.unlock();
  Slab* fresh = nullptr;
  try {
    fresh = new (mapSlab()) Slab();
  } catch (...) {
    lock.lock();
    throw;
  }
  lock.lock();
  ++slabs_;
  link(fresh);
}

void SlabPool::releaseSlab(Slab* s) noexcept {
  s->~Slab();
  unmapSlab(s);
  --slabs_;
}

void* SlabPool::take() noexcept {
  Slab* s = roomy_;
  char* piece;
  if (s->free != nullptr) {
    piece = static_cast<char*>(s->free);
    s->free = *reinterpret_cast<void**>(piece);
  } else {
    char* slot = s->slot(s->carved++, stride_);
    *reinterpret_cast<Slab**>(slot) = s;
    piece = slot + kPrefix;
  }
  ++s->live;
  if (s->free == nullptr && s->carved == perSlab_) unlink(s);
  return piece;
}

void SlabPool::giveBack(void* piece) noexcept {
  Slab* s = *reinterpret_cast<Slab**>(static_cast<char*>(piece) - kPrefix);
  *reinterpret_cast<void**>(piece) = s->free;
  s->free = piece;
  --s->live;
  if (s->live == 0) {
    if (s->listed) unlink(s);
    if (spare_ == nullptr) {
      // Kept fresh: the next slab asked for starts carving from its beginning again.
      s->free = nullptr;
      s->carved = 0;
      spare_ = s;
    } else {
      releaseSlab(s);
    }
    return;
  }
  if (!s->listed) link(s);
}

void* SlabPool::allocate() {
  void* piece = nullptr;
  allocate(std::span<void*>(&piece, 1));
  return piece;
}

void SlabPool::allocate(std::span<void*> pieces) {
  std::size_t taken = 0;
#if defined(TABLARIUM_CHECKED_PIECES)
  try {
    for (; taken < pieces.size(); ++taken) pieces[taken] = ::operator new(pieceBytes_);
  } catch (...) {
    while (taken > 0) ::operator delete(pieces[--taken]);
    throw;
  }
#else
  std::unique_lock lock(mutex_);
  try {
    for (; taken < pieces.size(); ++taken) {
      if (roomy_ == nullptr) addRoom(lock);
      pieces[taken] = take();
    }
  } catch (...) {
    while (taken > 0) giveBack(pieces[--taken]);
    throw;
  }
#endif
}

void SlabPool::deallocate(void* piece) noexcept {
#if defined(TABLARIUM_CHECKED_PIECES)
  ::operator delete(piece);
#else
  if (piece == nullptr) return;
  std::lock_guard lock(mutex_);
  giveBack(piece);
#endif
}

std::size_t SlabPool::slabCount() const {
  std::lock_guard lock(mutex_);
  return slabs_;
}

}  // namespace tablarium::platform
