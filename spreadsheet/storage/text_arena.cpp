#include "spreadsheet/storage/text_arena.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/memory.h"

namespace tablarium {

TextArena::Chunk& TextArena::room(std::size_t need) {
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
    platform::adviseLargePages(c.data.get(), cap);
    c.capacity = cap;
    chunks_.push_back(std::move(c));
    reservedBytes_ += cap;
  }
  return chunks_.back();
}

TextArena::Ref TextArena::add(std::string_view text) {
  if (text.size() > kMaxText) throw std::length_error("Text too long for the column arena");
  const std::size_t need = prefixSize(text.size()) + text.size();
  Chunk& c = room(need);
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

TextArena::Ref TextArena::addEncoded(std::string_view encoded) {
  if (encoded.size() >= (std::size_t{1} << 31))
    throw std::length_error("Text too long for the column arena");
  Chunk& c = room(encoded.size());
  const Ref ref = (static_cast<Ref>(chunks_.size() - 1) << 32) | c.used;
  if (!encoded.empty()) std::memcpy(c.data.get() + c.used, encoded.data(), encoded.size());
  c.used += static_cast<std::uint32_t>(encoded.size());
  liveBytes_ += encoded.size();
  return ref;
}

void TextArena::appendEncoded(std::string& out, std::string_view text) {
  std::size_t len = text.size();
  while (len >= 0x80) {
    out.push_back(static_cast<char>(len | 0x80u));
    len >>= 7;
  }
  out.push_back(static_cast<char>(len));
  out.append(text);
}

void TextArena::release(Ref ref) noexcept {
  const std::size_t len = get(ref).size();
  const std::size_t bytes = prefixSize(len) + len;
  liveBytes_ -= bytes;
  // A text alone in its chunk (a long one gets a chunk of its own) gives the memory back at
  // once: a long write undone or failed part way must not hold on to what it took.
  Chunk& c = chunks_[static_cast<std::size_t>(ref >> 32)];
  if ((ref & 0xffffffffu) == 0 && c.used == bytes && c.capacity == bytes) {
    reservedBytes_ -= c.capacity;
    c.data.reset();
    c.capacity = 0;
    c.used = 0;
    return;
  }
  deadBytes_ += bytes;
}

}  // namespace tablarium
