#pragma once
// Copies texts into the fixed fields and caller buffers of the C records. A cut never splits a
// UTF-8 sequence: a host that shows the field must not meet half a character.
#include <cstddef>
#include <string_view>

namespace tablarium::capi {

// The length of the longest prefix of `text` of at most `limit` bytes that ends on a character
// boundary.
std::size_t utf8CutLength(std::string_view text, std::size_t limit) noexcept;

// Writes at most capacity - 1 bytes of `text` (cut as above) and a NUL; the rest of the field
// is zero-filled. Nothing for a capacity of 0.
void copyText(char* field, std::size_t capacity, std::string_view text) noexcept;

template <std::size_t N>
void copyText(char (&field)[N], std::string_view text) noexcept {
  copyText(field, N, text);
}

}  // namespace tablarium::capi
