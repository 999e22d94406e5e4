// The order a run of swaps and moves leaves a span in, against a list of the lines moved one by
// one.
#include "spreadsheet/storage/line_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace line_order_test {

using tablarium::LineOrder;

// Random swaps and moves within a span that does not start at 0, checked after every one; short
// spans make the runs cut at their ends and meet again, long ones keep many runs apart.
TEST(LineOrder, SwapsAndMovesMatchTheLinesMovedOneByOne) {
  constexpr std::uint64_t kFirst = 1000;
  for (const std::uint64_t count : {1u, 2u, 7u, 300u}) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      std::mt19937 random(seed);
      LineOrder order(kFirst, count);
      std::vector<std::uint32_t> reference(count);
      std::iota(reference.begin(), reference.end(), 0u);
      std::string trail;
      for (int step = 0; step < 200; ++step) {
        const std::uint64_t a = random() % count;
        const std::uint64_t b = random() % count;
        if (random() % 2 == 0) {
          order.swap(kFirst + a, kFirst + b);
          std::swap(reference[a], reference[b]);
          trail += " swap " + std::to_string(a) + "," + std::to_string(b);
        } else {
          order.move(kFirst + a, kFirst + b);
          const std::uint32_t line = reference[a];
          reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(a));
          reference.insert(reference.begin() + static_cast<std::ptrdiff_t>(b), line);
          trail += " move " + std::to_string(a) + "," + std::to_string(b);
        }
        ASSERT_EQ(order.sources(), reference)
            << "count " << count << ", seed " << seed << ":" << trail;
      }
    }
  }
}

// A span of a million lines keeps its untouched runs whole.
TEST(LineOrder, ALongSpanMovedAtBothEnds) {
  constexpr std::uint64_t kCount = 1'000'000;
  LineOrder order(5, kCount);
  order.move(5 + kCount - 1, 5);  // the last line to the front
  order.swap(5 + 1, 5 + kCount - 1);
  const std::vector<std::uint32_t> sources = order.sources();
  ASSERT_EQ(sources.size(), kCount);
  EXPECT_EQ(sources[0], kCount - 1);
  EXPECT_EQ(sources[1], kCount - 2);
  EXPECT_EQ(sources[2], 1u);
  EXPECT_EQ(sources[kCount - 2], kCount - 3);
  EXPECT_EQ(sources[kCount - 1], 0u);
}

}  // namespace line_order_test
