/*
 * Checks the CRC-32 function against well-known check values and shows that a sum can be carried
 * from one piece of input to the next.
 */
#include "platform/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace tablarium::platform {
namespace {

TEST(Crc32, KnownVectors) {
  struct Case {
    std::string_view input;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) EXPECT_EQ(crc32(c.input), c.crc) << c.input;
}

TEST(Crc32, PiecewiseEqualsWhole) {
  const std::string text = "123456789";
  const auto first = crc32(std::string_view(text).substr(0, 4));
  // The first piece's result goes in as the start value: "1234", then "56789".
  EXPECT_EQ(crc32(std::string_view(text).substr(4), first), 0xCBF43926u);
}

}  // namespace
}  // namespace tablarium::platform
