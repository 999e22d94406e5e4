#include "platform/md5.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/crc32.h"
#include "platform/files.h"

namespace tablarium::platform {
namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Eight messages side by side, one per lane: the same 64 steps on vectors of words. Plain
// vector extensions, so both targets build it from the same source.
constexpr std::size_t kLanes = 8;
using Lanes = std::uint32_t __attribute__((vector_size(kLanes * 4)));

// One of the 64 steps, on a word or on a vector of them. The four words take turns as the one
// written, so naming them by the step number lets the whole block unroll into straight code with
// every operand known at compile time.
template <int I, class W>
inline void step(W (&v)[4], const W (&m)[16]) {
  constexpr int kTurn = I % 4;
  W& a = v[(4 - kTurn) % 4];
  const W b = v[(5 - kTurn) % 4];
  const W c = v[(6 - kTurn) % 4];
  const W d = v[(7 - kTurn) % 4];
  W f;
  int g;
  if constexpr (I < 16) {
    f = d ^ (b & (c ^ d));
    g = I;
  } else if constexpr (I < 32) {
    f = c ^ (d & (b ^ c));
    g = (5 * I + 1) % 16;
  } else if constexpr (I < 48) {
    f = b ^ c ^ d;
    g = (3 * I + 5) % 16;
  } else {
    f = c ^ (b | ~d);
    g = (7 * I) % 16;
  }
  const W x = a + f + kSine[I] + m[g];
  a = b + ((x << kShift[I]) | (x >> (32 - kShift[I])));
}

template <class W, std::size_t... I>
inline void steps(W (&v)[4], const W (&m)[16], std::index_sequence<I...>) {
  (step<static_cast<int>(I)>(v, m), ...);
}

inline std::uint32_t littleWord(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// One 64-byte block of each lane's message.
void laneBlocks(Lanes (&state)[4], const unsigned char* const (&blocks)[kLanes]) {
  Lanes m[16];
  for (int w = 0; w < 16; ++w) {
    for (std::size_t l = 0; l < kLanes; ++l) m[w][l] = littleWord(blocks[l] + 4 * w);
  }
  Lanes v[4] = {state[0], state[1], state[2], state[3]};
  steps(v, m, std::make_index_sequence<64>{});
  for (int i = 0; i < 4; ++i) state[i] += v[i];
}

}  // namespace

void md5Alike(const std::uint8_t* const* pieces, std::size_t count, std::size_t length,
              Md5Digest* out) {
  const std::size_t whole = length / 64;
  const std::size_t rest = length % 64;
  // The tail and padding, the same length in every lane: one block, or two past 55 bytes.
  const std::size_t tailBlocks = rest < 56 ? 1 : 2;
  const std::uint64_t bits = std::uint64_t{length} * 8;
  for (std::size_t first = 0; first < count; first += kLanes) {
    const std::size_t used = std::min(kLanes, count - first);
    // Unused lanes repeat the first piece; their digests are dropped.
    const auto piece = [&](std::size_t l) {
      return reinterpret_cast<const unsigned char*>(pieces[first + (l < used ? l : 0)]);
    };
    Lanes state[4];
    const std::uint32_t init[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (int i = 0; i < 4; ++i) {
      for (std::size_t l = 0; l < kLanes; ++l) state[i][l] = init[i];
    }
    const unsigned char* blocks[kLanes];
    for (std::size_t b = 0; b < whole; ++b) {
      for (std::size_t l = 0; l < kLanes; ++l) blocks[l] = piece(l) + 64 * b;
      laneBlocks(state, blocks);
    }
    unsigned char tails[kLanes][128];
    for (std::size_t l = 0; l < kLanes; ++l) {
      unsigned char* t = tails[l];
      std::memset(t, 0, sizeof tails[l]);
      if (rest > 0) std::memcpy(t, piece(l) + 64 * whole, rest);
      t[rest] = 0x80;
      for (std::size_t i = 0; i < 8; ++i) {
        t[64 * tailBlocks - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
      }
    }
    for (std::size_t b = 0; b < tailBlocks; ++b) {
      for (std::size_t l = 0; l < kLanes; ++l) blocks[l] = tails[l] + 64 * b;
      laneBlocks(state, blocks);
    }
    for (std::size_t l = 0; l < used; ++l) {
      for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
          out[first + l][i * 4 + j] = static_cast<std::uint8_t>(state[i][l] >> (8 * j));
    }
  }
}

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::block(const unsigned char* p) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = littleWord(p + 4 * i);
  std::uint32_t v[4] = {state_[0], state_[1], state_[2], state_[3]};
  steps(v, m, std::make_index_sequence<64>{});
  state_[0] += v[0];
  state_[1] += v[1];
  state_[2] += v[2];
  state_[3] += v[3];
}

void Md5::update(std::string_view bytes) {
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  length_ += n;
  if (buffered_ > 0) {
    const std::size_t take = std::min(n, sizeof buffer_ - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    if (buffered_ < sizeof buffer_) return;
    block(buffer_);
    buffered_ = 0;
  }
  for (; n >= 64; p += 64, n -= 64) block(p);
  if (n > 0) std::memcpy(buffer_, p, n);
  buffered_ = n;
}

Md5Digest Md5::finish() {
  const std::uint64_t bits = length_ * 8;
  unsigned char pad[72] = {0x80};
  // Pad to 56 bytes modulo 64, then the length in bits, little-endian.
  const std::size_t padLen = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
  for (std::size_t i = 0; i < 8; ++i) pad[padLen + i] = static_cast<unsigned char>(bits >> (8 * i));
  update(std::string_view(reinterpret_cast<const char*>(pad), padLen + 8));
  Md5Digest out;
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j)
      out[i * 4 + j] = static_cast<std::uint8_t>(state_[i] >> (8 * j));
  return out;
}

Md5Digest md5(std::string_view bytes) {
  Md5 h;
  h.update(bytes);
  return h.finish();
}

Md5Digest md5File(const std::filesystem::path& path) {
  return *md5File(path, nullptr);
}

std::optional<Md5Digest> md5File(const std::filesystem::path& path,
                                 const std::function<bool()>& stop, std::uint32_t* crc) {
  // Read through a handle shared for deletion: a digest taken in the background (the index
  // cache's) must never make a save that replaces the file fail on Windows.
  const InputFile in(path);
  if (crc != nullptr) *crc = 0;
  Md5 h;
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  constexpr std::uint64_t kChunksPerCheck = 16;  // a megabyte: about 2 ms of hashing
  std::vector<char> chunk(kChunk);
  for (std::uint64_t at = 0, chunks = 0;; ++chunks) {
    if (stop && chunks % kChunksPerCheck == 0 && stop()) return std::nullopt;
    const std::size_t got = in.readAt(at, chunk.data(), chunk.size());
    if (got == 0) break;
    h.update(std::string_view(chunk.data(), got));
    if (crc != nullptr) *crc = crc32(std::string_view(chunk.data(), got), *crc);
    at += got;
  }
  return h.finish();
}

std::string md5Hex(const Md5Digest& digest) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(32, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::string md5Hex(std::string_view bytes) {
  return md5Hex(md5(bytes));
}

std::string md5FileHex(const std::filesystem::path& path) {
  return md5Hex(md5File(path));
}

}  // namespace tablarium::platform
