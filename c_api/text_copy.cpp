#include "c_api/text_copy.h"

#include <cstring>

namespace tablarium::capi {

std::size_t utf8CutLength(std::string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  // Step back over continuation bytes to the lead byte of the character that straddles the cut.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
  return cut;
}

void copyText(char* field, std::size_t capacity, std::string_view text) noexcept {
  if (field == nullptr || capacity == 0) return;
  const std::size_t n = utf8CutLength(text, capacity - 1);
  if (n != 0) std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, capacity - n);
}

}  // namespace tablarium::capi
