#include "platform/md5.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/uuid.h"

namespace tablarium::platform {
namespace {

struct Vector {
  std::string input;
  const char* hex;
};

// RFC 1321 appendix A.5, and a long input that crosses many blocks.
const Vector kVectors[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
    {std::string(1'000'000, 'a'), "7707D6AE4E027C70EEA2A935C2296F21"},
};

TEST(Md5, Rfc1321Vectors) {
  for (const auto& v : kVectors) EXPECT_EQ(md5Hex(v.input), v.hex) << v.input.substr(0, 80);
}

// Feeding in pieces must not depend on where the pieces fall against the 64-byte blocks; the
// padding boundary (55/56/64 bytes) is where hand-written MD5 usually goes wrong.
TEST(Md5, PiecesGiveTheSameDigestAsOneCall) {
  std::string data;
  for (int i = 0; i < 200; ++i) data.push_back(static_cast<char>(i * 37 + 11));
  for (std::size_t len : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
    const std::string_view whole(data.data(), len);
    const auto expected = md5(whole);
    for (std::size_t piece : {1u, 3u, 63u, 64u, 65u}) {
      Md5 h;
      for (std::size_t at = 0; at < len; at += piece) h.update(whole.substr(at, piece));
      EXPECT_EQ(h.finish(), expected) << "length " << len << ", pieces of " << piece;
    }
  }
}

// Several ranges of one length hashed side by side give each range's own digest, for every
// count of ranges around the lane width and lengths around the padding boundaries.
TEST(Md5, AlikeRangesGiveEachRangesDigest) {
  std::vector<std::string> data(17);
  for (std::size_t k = 0; k < data.size(); ++k) {
    for (std::size_t i = 0; i < 5000; ++i)
      data[k].push_back(static_cast<char>(i * 37 + 11 * k + i / 251));
  }
  for (std::size_t len : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 4999u}) {
    for (std::size_t count : {1u, 3u, 7u, 8u, 9u, 17u}) {
      std::vector<const std::uint8_t*> pieces;
      for (std::size_t k = 0; k < count; ++k) {
        pieces.push_back(reinterpret_cast<const std::uint8_t*>(data[k].data()));
      }
      std::vector<Md5Digest> out(count);
      md5Alike(pieces.data(), count, len, out.data());
      for (std::size_t k = 0; k < count; ++k) {
        EXPECT_EQ(out[k], md5(std::string_view(data[k].data(), len)))
            << "length " << len << ", range " << k << " of " << count;
      }
    }
  }
}

TEST(Md5, FileDigestEqualsBytesDigest) {
  const auto dir = tempDirectory() / pathFromUtf8("tablarium-md5-" + randomUuid());
  std::filesystem::create_directories(dir);
  std::string data;
  for (unsigned i = 0; i < 300'000; ++i) data.push_back(static_cast<char>((i * 7919u) >> 3));
  data.append("\r\n\x1a\0end", 7);  // bytes a text-mode read would change
  const auto file = dir / pathFromUtf8("контроль.bin");
  atomicReplace(file, data);
  EXPECT_EQ(md5FileHex(file), md5Hex(data));
  const auto empty = dir / pathFromUtf8("empty");
  atomicReplace(empty, std::string_view{});
  EXPECT_EQ(md5FileHex(empty), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_THROW(md5File(dir / "missing"), std::runtime_error);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tablarium::platform
