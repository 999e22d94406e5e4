#pragma once
// Hints to the system about how large buffers are used.
#include <cstddef>
#include <utility>
#include <vector>

namespace tablarium::platform {

// Asks for [data, data + bytes) to be backed by large pages where the system offers them, before
// the buffer is first written: filling a buffer of hundreds of megabytes page by page costs more
// than the copy itself. Only a hint: nothing happens for small buffers or where it is refused.
void adviseLargePages(void* data, std::size_t bytes) noexcept;

// Hands memory the allocator holds free back to the system, where the allocator can: the
// column copies and sort buffers of an index build leave hundreds of megabytes free but
// resident. Takes a moment; for after large frees, not for hot paths.
void releaseFreeMemory() noexcept;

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

}  // namespace tablarium::platform
