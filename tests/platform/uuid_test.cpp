/*
 * Draws 2000 identifiers from randomUuid, holds each to the 36-character lower-case text form,
 * then checks that none repeats.
 */
#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tablarium::platform {
namespace {

TEST(Uuid, VersionFourTextForm) {
  std::set<std::string> seen;
  std::set<char> variants;
  for (int n = 0; n < 2000; ++n) {
    const std::string u = randomUuid();
    ASSERT_EQ(u.size(), 36u) << u;
    for (std::size_t i = 0; i < u.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        ASSERT_EQ(u[i], '-') << u;
      } else {
        ASSERT_TRUE((u[i] >= '0' && u[i] <= '9') || (u[i] >= 'a' && u[i] <= 'f')) << u;
      }
    }
    // Index 14 holds the version digit; index 19 holds the variant, whose top two bits are fixed
    // at 10, which leaves 8, 9, a or b.
    ASSERT_EQ(u[14], '4') << u;
    ASSERT_TRUE(u[19] == '8' || u[19] == '9' || u[19] == 'a' || u[19] == 'b') << u;
    variants.insert(u[19]);
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 2000u);   // no repeats
  EXPECT_EQ(variants.size(), 4u);  // the random bits around the fixed ones are random
}

}  // namespace
}  // namespace tablarium::platform
