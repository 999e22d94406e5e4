#include "c_api/text_copy.h"

#include <cstring>

#include "platform/unicode.h"

namespace tablarium::capi {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Calls `piece` with each character of `text` as it goes out, the replacement for an invalid
// byte; stops when `piece` returns false.
template <class Piece>
void forEachValidPiece(std::string_view text, Piece&& piece) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    platform::utf8Next(text, next);
    // The decoder steps one byte over anything it cannot read; a lone byte above 0x7F is such.
    const bool invalid = next - pos == 1 && static_cast<unsigned char>(text[pos]) >= 0x80;
    if (!piece(invalid ? kReplacement : text.substr(pos, next - pos))) return;
    pos = next;
  }
}

}  // namespace

std::size_t copyValidUtf8(char* out, std::size_t room, std::string_view text) noexcept {
  // Almost every text is valid and fits: one copy.
  if (text.size() <= room && platform::utf8IsValid(text)) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return text.size();
  }
  std::size_t written = 0;
  forEachValidPiece(text, [&](std::string_view piece) {
    if (piece.size() > room - written) return false;
    std::memcpy(out + written, piece.data(), piece.size());
    written += piece.size();
    return true;
  });
  return written;
}

std::size_t validUtf8Size(std::string_view text) noexcept {
  if (platform::utf8IsValid(text)) return text.size();
  std::size_t size = 0;
  forEachValidPiece(text, [&](std::string_view piece) {
    size += piece.size();
    return true;
  });
  return size;
}

void copyText(char* field, std::size_t capacity, std::string_view text) noexcept {
  if (field == nullptr || capacity == 0) return;
  const std::size_t n = copyValidUtf8(field, capacity - 1, text);
  std::memset(field + n, 0, capacity - n);
}

}  // namespace tablarium::capi
