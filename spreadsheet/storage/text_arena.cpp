#include "spreadsheet/storage/text_arena.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tablarium {

TextArena::Ref TextArena::add(std::string_view text) {
  if (text.size() > kMaxText) throw std::length_error("Text too long for the column arena");
  const std::size_t need = prefixSize(text.size()) + text.size();
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < need) {
    // A fresh chunk; the tail of the previous one stays unused.
    std::uint32_t cap = nextChunk_;
    if (need > cap) {
      cap = static_cast<std::uint32_t>(need);
    } else if (nextChunk_ < kMaxChunk) {
      nextChunk_ *= 2;
    }
    Chunk c;
    c.data.reset(new char[cap]);
    c.capacity = cap;
    chunks_.push_back(std::move(c));
    reservedBytes_ += cap;
  }
  Chunk& c = chunks_.back();
  const Ref ref = (static_cast<Ref>(chunks_.size() - 1) << 32) | c.used;
  unsigned char* p = reinterpret_cast<unsigned char*>(c.data.get()) + c.used;
  std::size_t len = text.size();
  while (len >= 0x80) {
    *p++ = static_cast<unsigned char>(len | 0x80u);
    len >>= 7;
  }
  *p++ = static_cast<unsigned char>(len);
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  c.used += static_cast<std::uint32_t>(need);
  liveBytes_ += need;
  return ref;
}

void TextArena::release(Ref ref) noexcept {
  const std::size_t len = get(ref).size();
  const std::size_t bytes = prefixSize(len) + len;
  liveBytes_ -= bytes;
  deadBytes_ += bytes;
}

}  // namespace tablarium
