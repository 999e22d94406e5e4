// The C++ allocation functions on Windows. The C runtime's heap there takes one lock for every
// allocation and free, and under Wine a contended lock costs microseconds: the import, the save
// and the index builds, which allocate from every core at once, spent much of their time waiting
// on it. Small pieces come from per-thread free lists here instead; larger ones, and every piece
// once the reserved range is used up, from malloc as before. Only in a program: a DLL, which its
// host may unload while its threads live on, allocates from malloc alone.
#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kSpanBytes = std::size_t{64} << 10;
constexpr std::size_t kCommitBytes = std::size_t{1} << 20;
constexpr std::size_t kReserveBytes = std::size_t{16} << 30;  // address space only
constexpr std::size_t kSpans = kReserveBytes / kSpanBytes;
constexpr std::size_t kLargestSmall = 512;
constexpr int kClasses = 20;          // 16 to 256 bytes by 16, then 320 to 512 by 64
constexpr std::uint32_t kBatch = 32;  // pieces moved between a thread and the shared lists at once

constexpr int classOf(std::size_t n) noexcept {
  if (n <= 256) return n == 0 ? 0 : static_cast<int>((n + 15) / 16) - 1;
  return 16 + static_cast<int>((n - 257) / 64);
}

constexpr std::size_t classBytes(int c) noexcept {
  return c < 16 ? static_cast<std::size_t>(c + 1) * 16
                : 256 + static_cast<std::size_t>(c - 15) * 64;
}

static_assert(classOf(kLargestSmall) == kClasses - 1 && classBytes(kClasses - 1) == kLargestSmall);

// A free piece holds the next piece of its batch; a batch's first piece also holds the next batch.
struct FreePiece {
  FreePiece* next;
  FreePiece* nextBatch;
};

// A slim lock: constant-initialised, and under Wine it waits on a futex, not on the server.
struct Lock {
  explicit Lock(SRWLOCK& l) noexcept : lock(l) { ::AcquireSRWLockExclusive(&lock); }
  ~Lock() { ::ReleaseSRWLockExclusive(&lock); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  SRWLOCK& lock;
};

struct SharedLists {
  SRWLOCK mutex = SRWLOCK_INIT;
  FreePiece* batches = nullptr;
};

// The range pieces are carved from. Constant-initialised, so that allocations made while other
// statics are being set up find it ready.
struct Region {
  std::atomic<int> state{0};  // 0: not set up yet, 1: small pieces here, 2: malloc alone
  std::atomic<char*> base{nullptr};
  DWORD cacheSlot = FLS_OUT_OF_INDEXES;
  SRWLOCK carveMutex = SRWLOCK_INIT;
  bool reserveFailed = false;
  std::size_t spansUsed = 0;
  std::size_t committed = 0;
  char* cursor[kClasses] = {};
  char* limit[kClasses] = {};
  SharedLists shared[kClasses];
  std::uint8_t spanClass[kSpans] = {};
};

constinit Region region;

bool owns(const void* p, std::size_t& span) noexcept {
  const char* base = region.base.load(std::memory_order_acquire);
  if (base == nullptr) return false;
  // Compared as numbers: a piece of malloc's is no part of the range.
  const std::uintptr_t offset =
      reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(base);
  if (offset >= kReserveBytes) return false;  // below the range wraps round to a large offset
  span = static_cast<std::size_t>(offset / kSpanBytes);
  return true;
}

// kBatch fresh pieces of class c linked as one batch, or null when the range is used up.
FreePiece* carve(int c) {
  const std::size_t bytes = classBytes(c);
  char* first = nullptr;
  {
    Lock lock(region.carveMutex);
    if (region.reserveFailed) return nullptr;
    char* base = region.base.load(std::memory_order_relaxed);
    if (region.cursor[c] == nullptr ||
        static_cast<std::size_t>(region.limit[c] - region.cursor[c]) < kBatch * bytes) {
      // A span holds one class; its tail too short for a batch is left unused.
      const std::size_t spansNeeded = (kBatch * bytes + kSpanBytes - 1) / kSpanBytes;
      if (region.spansUsed + spansNeeded > kSpans) {
        region.reserveFailed = true;
        return nullptr;
      }
      char* start = base + region.spansUsed * kSpanBytes;
      const std::size_t end = (region.spansUsed + spansNeeded) * kSpanBytes;
      if (end > region.committed) {
        const std::size_t grow = (std::max)(kCommitBytes, end - region.committed);
        const std::size_t commitTo = (std::min)(kReserveBytes, region.committed + grow);
        if (::VirtualAlloc(base + region.committed, commitTo - region.committed, MEM_COMMIT,
                           PAGE_READWRITE) == nullptr)
          return nullptr;
        region.committed = commitTo;
      }
      for (std::size_t s = 0; s < spansNeeded; ++s)
        region.spanClass[region.spansUsed + s] = static_cast<std::uint8_t>(c);
      region.spansUsed += spansNeeded;
      region.cursor[c] = start;
      region.limit[c] = start + spansNeeded * kSpanBytes;
    }
    first = region.cursor[c];
    region.cursor[c] += kBatch * bytes;
  }
  for (std::uint32_t i = 0; i + 1 < kBatch; ++i) {
    reinterpret_cast<FreePiece*>(first + i * bytes)->next =
        reinterpret_cast<FreePiece*>(first + (i + 1) * bytes);
  }
  reinterpret_cast<FreePiece*>(first + (kBatch - 1) * bytes)->next = nullptr;
  return reinterpret_cast<FreePiece*>(first);
}

FreePiece* takeSharedBatch(int c) {
  SharedLists& s = region.shared[c];
  Lock lock(s.mutex);
  FreePiece* batch = s.batches;
  if (batch != nullptr) s.batches = batch->nextBatch;
  return batch;
}

// `count` pieces linked by next, given back as one batch of the shared list.
void giveSharedBatch(int c, FreePiece* batch) noexcept {
  SharedLists& s = region.shared[c];
  Lock lock(s.mutex);
  batch->nextBatch = s.batches;
  s.batches = batch;
}

struct ThreadCache {
  FreePiece* head[kClasses] = {};
  std::uint32_t count[kClasses] = {};
};

// Windows calls back at the exit of each thread that set a value: its pieces go to the shared
// lists, in batches that may be short.
void WINAPI flushThreadCache(void* data) noexcept {
  auto* cache = static_cast<ThreadCache*>(data);
  if (cache == nullptr) return;
  for (int c = 0; c < kClasses; ++c) {
    while (cache->head[c] != nullptr) {
      FreePiece* batch = cache->head[c];
      FreePiece* last = batch;
      for (std::uint32_t i = 1; i < kBatch && last->next != nullptr; ++i) last = last->next;
      cache->head[c] = last->next;
      last->next = nullptr;
      giveSharedBatch(c, batch);
    }
  }
  ::HeapFree(::GetProcessHeap(), 0, cache);
}

bool inMainProgram() noexcept {
  HMODULE self = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&region), &self))
    return false;
  return self == ::GetModuleHandleW(nullptr);
}

// Whether small pieces come from here; the first call sets the range up.
bool smallPiecesOn() noexcept {
  const int state = region.state.load(std::memory_order_acquire);
  if (state != 0) return state == 1;
  Lock lock(region.carveMutex);
  if (region.state.load(std::memory_order_relaxed) == 0) {
    void* base = inMainProgram()
                     ? ::VirtualAlloc(nullptr, kReserveBytes, MEM_RESERVE, PAGE_NOACCESS)
                     : nullptr;
    if (base != nullptr) region.cacheSlot = ::FlsAlloc(flushThreadCache);
    if (base != nullptr) region.base.store(static_cast<char*>(base), std::memory_order_release);
    region.state.store(base != nullptr ? 1 : 2, std::memory_order_release);
  }
  return region.state.load(std::memory_order_relaxed) == 1;
}

// The calling thread's cache; null when none can be had (the pieces then go by the shared lists).
ThreadCache* threadCache() noexcept {
  const DWORD slot = region.cacheSlot;
  if (slot == FLS_OUT_OF_INDEXES) return nullptr;
  auto* cache = static_cast<ThreadCache*>(::FlsGetValue(slot));
  if (cache != nullptr) return cache;
  cache = static_cast<ThreadCache*>(
      ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ThreadCache)));
  if (cache == nullptr) return nullptr;
  if (!::FlsSetValue(slot, cache)) {
    ::HeapFree(::GetProcessHeap(), 0, cache);
    return nullptr;
  }
  return cache;
}

void* allocateSmall(std::size_t n) noexcept {
  const int c = classOf(n);
  ThreadCache* cache = threadCache();
  if (cache != nullptr && cache->head[c] != nullptr) {
    FreePiece* p = cache->head[c];
    cache->head[c] = p->next;
    --cache->count[c];
    return p;
  }
  FreePiece* batch = takeSharedBatch(c);
  if (batch == nullptr) batch = carve(c);
  if (batch == nullptr) return std::malloc(n == 0 ? 1 : n);
  if (cache == nullptr) {
    // No cache to keep the rest: one piece is used, the others go back.
    if (batch->next != nullptr) giveSharedBatch(c, batch->next);
    return batch;
  }
  cache->head[c] = batch->next;
  std::uint32_t kept = 0;
  for (FreePiece* p = batch->next; p != nullptr; p = p->next) ++kept;
  cache->count[c] = kept;
  return batch;
}

void freePiece(void* p, std::size_t span) noexcept {
  const int c = region.spanClass[span];
  auto* piece = static_cast<FreePiece*>(p);
  ThreadCache* cache = threadCache();
  if (cache == nullptr) {
    piece->next = nullptr;
    giveSharedBatch(c, piece);
    return;
  }
  piece->next = cache->head[c];
  cache->head[c] = piece;
  if (++cache->count[c] < 2 * kBatch) return;
  // The newest kBatch stay here; the older ones go to the shared list for other threads.
  FreePiece* last = piece;
  for (std::uint32_t i = 1; i < kBatch; ++i) last = last->next;
  giveSharedBatch(c, last->next);
  last->next = nullptr;
  cache->count[c] = kBatch;
}

void* allocate(std::size_t n) noexcept {
  return n <= kLargestSmall && smallPiecesOn() ? allocateSmall(n) : std::malloc(n == 0 ? 1 : n);
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  std::size_t span = 0;
  if (owns(p, span)) {
    freePiece(p, span);
  } else {
    std::free(p);
  }
}

void* allocateOrThrow(std::size_t n) {
  for (;;) {
    if (void* p = allocate(n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t n) {
  return allocateOrThrow(n);
}
void* operator new[](std::size_t n) {
  return allocateOrThrow(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocateOrThrow(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocateOrThrow(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}

#endif  // _WIN32
