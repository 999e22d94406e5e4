#include "spreadsheet/services/indexing/fuzzy/edit_distance.h"

#include <gtest/gtest.h>

#include <random>

#include "hmt_test_util.h"
#include "spreadsheet/services/indexing/fuzzy/edit_distance_cache.h"

namespace tablarium::hmt {
namespace {

using fixture::osaOracle;

TEST(EditDistance, TableOfCases) {
  struct Case {
    const char* a;
    const char* b;
    int k;
    int expected;
  };
  const Case cases[] = {
      {"abc", "abc", 3, 0},
      {"abc", "acb", 3, 1},        // one transposition
      {"ca", "abc", 3, 3},         // the swapped pair is not edited again
      {"", "h\xC3\xA9llo", 3, 4},  // five code points, capped at k + 1
      {"", "h\xC3\xA9llo", 9, 5},
      {"h\xC3\xA9llo", "", 9, 5},
      {"flaw", "lawn", 3, 2},
      {"flaw", "lawn", 1, 2},               // 2 = k + 1
      {"abcdefghij", "abcdefghijk", 3, 1},  // 10 x 11: the band
      {"abcdefghij", "abcdefghik", 3, 1},   // 10 x 10: full rows
      {"abcdefghij", "bacdefghji", 3, 2},
      {"abcdefghij", "jihgfedcba", 3, 4},   // band, beyond k
      {"abcdefghij", "jihgfedcba", 20, 9},  // rows, no cut-off reached
      {"abcd", "abcdefgh", 3, 4},           // length difference 4
      {"abcd", "abcdefgh", 4, 4},
      {"\xC3\xA9", "e\xCC\x81", 3, 2},                   // not normalised here: 1 vs 2 code points
      {"\xF0\x9F\x98\x80x", "x\xF0\x9F\x98\x80", 3, 1},  // non-BMP swap
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", 3, 1},    // differ in the last byte only
      {"Smith", "smith", 0, 1},                          // case-sensitive
      {"a", "b", 0, 1},
      {"ab", "ba", 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(boundedEditDistance(c.a, c.b, static_cast<std::uint8_t>(c.k)), c.expected)
        << c.a << " / " << c.b << " k=" << c.k;
    const OsaQuery q(c.a);
    EXPECT_EQ(q.distance(c.b, static_cast<std::uint32_t>(c.k)),
              static_cast<std::uint32_t>(c.expected))
        << "kernel " << c.a << " / " << c.b << " k=" << c.k;
  }
}

// Both strategies of the pair function and the kernel (short queries bit-parallel, long ones
// banded) against the plain table, on texts that differ by a few random edits.
TEST(EditDistance, MatchesOracleOnRandomTexts) {
  std::mt19937_64 rng(7);
  const std::string alphabets[] = {"ab", "abcdefgh", "a\xC3\xA9\xF0\x9F\x98\x80z"};
  auto mutate = [&](std::u32string s, const std::u32string& letters) {
    for (std::size_t e = rng() % 5; e > 0; --e) {
      const std::size_t at = s.empty() ? 0 : rng() % s.size();
      switch (rng() % 4) {
        case 0:
          s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), letters[rng() % letters.size()]);
          break;
        case 1:
          if (!s.empty()) s.erase(at, 1);
          break;
        case 2:
          if (!s.empty()) s[at] = letters[rng() % letters.size()];
          break;
        default:
          if (at + 1 < s.size()) std::swap(s[at], s[at + 1]);
      }
    }
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string& alpha = alphabets[round % 3];
    const std::u32string letters = platform::utf8Decode(alpha);
    std::u32string base;
    const std::size_t len = round % 10 == 0 ? 60 + rng() % 40 : rng() % 14;
    for (std::size_t i = 0; i < len; ++i) base.push_back(letters[rng() % letters.size()]);
    const std::string a = platform::utf8Encode(base);
    const std::string b = platform::utf8Encode(mutate(base, letters));
    const std::uint32_t truth = osaOracle(a, b);
    ASSERT_LE(classBound(letterClasses(a), letterClasses(b)), truth) << a << " / " << b;
    for (std::uint32_t k = 0; k <= 6; ++k) {
      const std::uint32_t want = std::min(truth, k + 1);
      ASSERT_EQ(boundedEditDistance(a, b, static_cast<std::uint8_t>(k)), want) << a << " / " << b;
      ASSERT_EQ(OsaQuery(a).distance(b, k), want) << a << " / " << b << " k=" << k;
      ASSERT_EQ(OsaQuery(b).distance(a, k), want) << b << " / " << a << " k=" << k;
    }
  }
}

TEST(EditDistance, KernelHandlesInvalidBytesAsReplacementCharacters) {
  // One byte per code point but not ASCII: each stray byte is U+FFFD.
  const std::string stray =
      "a\x80"
      "b";
  EXPECT_EQ(OsaQuery("a\xEF\xBF\xBD"
                     "b")
                .distance(stray, 3),
            0u);
  EXPECT_EQ(OsaQuery("axb").distance(stray, 3), 1u);
  EXPECT_EQ(OsaQuery(std::string(70, 'a')).distance(std::string(69, 'a') + "\xFF", 3), 1u);
}

TEST(DistanceCache, PairIsSymmetricAndLeastRecentlyUsedIsEvicted) {
  StringPool pool;
  std::vector<std::uint32_t> ids;
  for (const char* t :
       {"alpha", "alpah", "beta", "gamma", "delta", "omega", "sigma", "tau", "pi", "rho"})
    ids.push_back(pool.add(t));

  DistanceCache cache(100);
  EXPECT_EQ(cache.distance(pool, ids[5], ids[9]), kTreeFar);
  const std::uint64_t uses = cache.useCounter();
  EXPECT_EQ(cache.distance(pool, ids[9], ids[5]), kTreeFar);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.useCounter(), uses + 1);  // a hit
  EXPECT_EQ(cache.distance(pool, ids[0], ids[1]), 1);
  EXPECT_EQ(cache.distance(pool, ids[3], ids[3]), 0);
  EXPECT_EQ(cache.size(), 2u);  // the same identifier is not looked up

  DistanceCache small(2);
  const auto p = DistanceCache::pairKey(ids[0], ids[1]);
  const auto q = DistanceCache::pairKey(ids[2], ids[3]);
  const auto r = DistanceCache::pairKey(ids[4], ids[5]);
  small.distance(pool, ids[0], ids[1]);
  small.distance(pool, ids[2], ids[3]);
  small.distance(pool, ids[1], ids[0]);  // P used again
  small.distance(pool, ids[4], ids[5]);
  EXPECT_TRUE(small.contains(p));
  EXPECT_FALSE(small.contains(q));
  EXPECT_TRUE(small.contains(r));
  small.clear();
  EXPECT_EQ(small.size(), 0u);
  EXPECT_EQ(small.useCounter(), 0u);
}

}  // namespace
}  // namespace tablarium::hmt
