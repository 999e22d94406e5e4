#pragma once
// Hints to the system about how large buffers are used.
#include <cstddef>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/sync.h"

namespace tablarium::platform {

// Asks for [data, data + bytes) to be backed by large pages where the system offers them, before
// the buffer is first written: filling a buffer of hundreds of megabytes page by page costs more
// than the copy itself. Only a hint: nothing happens for small buffers or where it is refused.
void adviseLargePages(void* data, std::size_t bytes) noexcept;

// Hands memory the allocator holds free back to the system, where the allocator can: the
// column copies and sort buffers of an index build leave hundreds of megabytes free but
// resident. Takes a moment; for after large frees, not for hot paths.
void releaseFreeMemory() noexcept;

// `bytes` resized to `size` zero bytes, its new pages first written side by side on the shared
// task pool: a blob of hundreds of megabytes otherwise has each page faulted in and cleared by
// one thread, which costs more than filling it.
void resizeZeroedSideBySide(std::vector<unsigned char>& bytes, std::size_t size);

// Room for `count` elements in `v`, advised as above. What `v` holds already is kept.
template <class Vector>
void reserveLargePages(Vector& v, std::size_t count) {
  v.reserve(count);
  adviseLargePages(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}

// The last buffer of `spares`, kept for use again, or a new empty one when there is none: buffers
// that go round keep their room, which fresh ones would fill and fault in page by page each time.
template <class T>
T takeSpare(std::vector<T>& spares) {
  if (spares.empty()) return T();
  T spare = std::move(spares.back());
  spares.pop_back();
  return spare;
}

// Pieces of one size carved from 2 MiB slabs that ask for large pages. A store that makes
// hundreds of thousands of blocks of a few kilobytes otherwise pays a page fault for each 4 KiB it
// touches first, which on a 1 GB import cost a third of its time. An empty slab goes back to the
// system at once, except one kept for the next piece.
//
// Threads: allocate and deallocate may be called from any thread (one mutex, held only to take
// or give back pieces: a new slab is mapped and first touched outside it, since faulting in a
// large page can take milliseconds). Every piece must be handed back before the pool is destroyed.
// Pieces are aligned to 8 bytes. Under the address sanitizer each piece is an allocation of
// its own, so that use after free and leaks are still found.
class SlabPool {
 public:
  explicit SlabPool(std::size_t pieceBytes);
  ~SlabPool();
  SlabPool(const SlabPool&) = delete;
  SlabPool& operator=(const SlabPool&) = delete;

  void* allocate();  // throws std::bad_alloc
  // Fills `pieces` under one hold of the lock for many pieces; on a throw none is taken.
  void allocate(std::span<void*> pieces);
  void deallocate(void* piece) noexcept;

  std::size_t slabCount() const;  // slabs held, the kept empty one included
  std::size_t piecesPerSlab() const noexcept { return perSlab_; }

 private:
  struct Slab;
  // A slab with room linked in; may let go of the lock meanwhile.
  void addRoom(std::unique_lock<Mutex>& lock);
  void* take() noexcept;                // from the first roomy slab; the lock held
  void giveBack(void* piece) noexcept;  // the lock held
  void link(Slab* s) noexcept;
  void unlink(Slab* s) noexcept;
  void releaseSlab(Slab* s) noexcept;

  std::size_t pieceBytes_;
  std::size_t stride_;
  std::size_t perSlab_;
  mutable Mutex mutex_;
  Slab* roomy_ = nullptr;  // slabs with a free piece, newest first
  Slab* spare_ = nullptr;  // an empty slab kept
  std::size_t slabs_ = 0;
};

}  // namespace tablarium::platform
