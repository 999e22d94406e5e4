#pragma once
// Append-only byte arena for the texts of one stored column. A text is kept as a LEB128 length
// followed by its bytes and named by a 64-bit reference (chunk index << 32 | offset). Chunks
// start small so that a lone cell costs little, and double up to 8 MiB; a text larger than a
// chunk gets a chunk of its own, freed when the text is released. Other released texts only count
// as dead bytes: the owner rewrites the live texts into a fresh arena when wantsCompaction() says
// the garbage outweighs them.
//
// Ownership and threads: each stored column of the sparse store owns one arena, moved with the
// column and never copied. A view returned by get() stays valid until the arena is compacted
// (replaced) or destroyed; add() never moves existing bytes. No locks: reads may run on several
// threads at once while nobody adds, writes need the store owner's exclusive hold.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tablarium {

class TextArena {
 public:
  using Ref = std::uint64_t;

  // The longest text the arena takes; longer ones are kept elsewhere by the owner.
  static constexpr std::size_t kMaxText = std::size_t{1} << 30;

  TextArena() = default;
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(TextArena&&) noexcept = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  Ref add(std::string_view text);
  // Takes texts already laid out as the arena keeps them (each its length, then its bytes),
  // kept together in one chunk; the text at offset k of `encoded` is then named by the returned
  // reference + k. `encoded` must hold whole texts and be shorter than 2^31 bytes.
  Ref addEncoded(std::string_view encoded);
  // Appends `text` laid out as the arena keeps it.
  static void appendEncoded(std::string& out, std::string_view text);
  // The extent of the laid-out text starting at `p`: its length and the bytes its length takes.
  static std::string_view decodedAt(const char* p) noexcept {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    std::size_t len = 0;
    unsigned shift = 0;
    while (*u & 0x80u) {
      len |= static_cast<std::size_t>(*u++ & 0x7fu) << shift;
      shift += 7;
    }
    len |= static_cast<std::size_t>(*u++) << shift;
    return {reinterpret_cast<const char*>(u), len};
  }
  std::string_view get(Ref ref) const noexcept {
    const Chunk& c = chunks_[static_cast<std::size_t>(ref >> 32)];
    return decodedAt(c.data.get() + (ref & 0xffffffffu));
  }
  // Where the text is kept (its length first), without reading it: to ask the memory for it early.
  const char* address(Ref ref) const noexcept {
    return chunks_[static_cast<std::size_t>(ref >> 32)].data.get() + (ref & 0xffffffffu);
  }
  // The text is no longer referenced; its bytes become garbage.
  void release(Ref ref) noexcept;

  bool empty() const noexcept { return liveBytes_ == 0; }
  std::uint64_t liveBytes() const noexcept { return liveBytes_; }
  std::uint64_t deadBytes() const noexcept { return deadBytes_; }
  // Bytes held by the chunks, used or not.
  std::uint64_t reservedBytes() const noexcept { return reservedBytes_; }
  bool wantsCompaction() const noexcept {
    return deadBytes_ >= kCompactionFloor && deadBytes_ > liveBytes_;
  }
  void clear() noexcept { *this = TextArena(); }

 private:
  struct Chunk {
    std::unique_ptr<char[]> data;
    std::uint32_t used = 0;
    std::uint32_t capacity = 0;
  };
  static constexpr std::uint32_t kFirstChunk = 1024;
  // Chunks this large are backed by large pages: a column of a 1 GB file fills hundreds of
  // megabytes, and taking them page by page cost more than copying the texts.
  static constexpr std::uint32_t kMaxChunk = 8u << 20;
  static constexpr std::uint64_t kCompactionFloor = 64 * 1024;

  // Bytes of the length prefix of a text of `len` bytes.
  static std::size_t prefixSize(std::size_t len) noexcept {
    std::size_t n = 1;
    while (len >= 0x80) {
      len >>= 7;
      ++n;
    }
    return n;
  }

  // Room for `need` bytes at the end of the last chunk.
  Chunk& room(std::size_t need);

  std::vector<Chunk> chunks_;
  std::uint32_t nextChunk_ = kFirstChunk;
  std::uint64_t liveBytes_ = 0;
  std::uint64_t deadBytes_ = 0;
  std::uint64_t reservedBytes_ = 0;
};

}  // namespace tablarium
