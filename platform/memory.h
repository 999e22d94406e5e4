#pragma once
// Hints to the system about how large buffers are used.
#include <cstddef>

namespace tablarium::platform {

// Asks for [data, data + bytes) to be backed by large pages where the system offers them, before
// the buffer is first written: filling a buffer of hundreds of megabytes page by page costs more
// than the copy itself. Only a hint: nothing happens for small buffers or where it is refused.
void adviseLargePages(void* data, std::size_t bytes) noexcept;

}  // namespace tablarium::platform
