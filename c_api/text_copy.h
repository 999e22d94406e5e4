#pragma once
// Copies texts into the fixed fields and caller buffers of the C records: the one place where
// text leaves the engine. The store keeps a file's bytes as they were (an unedited save writes
// them back unchanged), but a host may decode strictly, so what goes out is always valid UTF-8:
// each byte that does not belong to a well-formed sequence comes out as U+FFFD, as the platform's
// decoder reads it. A cut never splits a character either.
#include <cstddef>
#include <string_view>

namespace tablarium::capi {

// Writes as much of `text` as fits in `room` bytes, made valid as above and cut on a character
// boundary; no NUL. Returns the number of bytes written.
std::size_t copyValidUtf8(char* out, std::size_t room, std::string_view text) noexcept;

// The size in bytes of `text` made valid as above.
std::size_t validUtf8Size(std::string_view text) noexcept;

// Writes at most capacity - 1 bytes of `text` (made valid and cut as above) and a NUL; the rest
// of the field is zero-filled. Nothing for a capacity of 0.
void copyText(char* field, std::size_t capacity, std::string_view text) noexcept;

template <std::size_t N>
void copyText(char (&field)[N], std::string_view text) noexcept {
  copyText(field, N, text);
}

}  // namespace tablarium::capi
