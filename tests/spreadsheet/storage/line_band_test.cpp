// The band of lines a change takes away, against a sorted list of its lines moved one by one.
#include "spreadsheet/storage/line_band.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace line_band_test {

using tablarium::LineBand;

// Every line of the band, sorted, each reorder applied to each line.
class Reference {
 public:
  Reference(std::uint64_t first, std::uint64_t count) : at_(count) {
    std::iota(at_.begin(), at_.end(), first);
  }
  bool holds(std::uint64_t line) const { return std::binary_search(at_.begin(), at_.end(), line); }
  std::uint64_t rank(std::uint64_t line) const {
    return line -
           static_cast<std::uint64_t>(std::lower_bound(at_.begin(), at_.end(), line) - at_.begin());
  }
  void swap(std::uint64_t from, std::uint64_t to) {
    std::replace(at_.begin(), at_.end(), from, to);
    std::sort(at_.begin(), at_.end());
  }
  void move(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t& line : at_) {
      if (line == from) {
        line = to;
      } else if (from < to && line > from && line <= to) {
        --line;
      } else if (to < from && line >= to && line < from) {
        ++line;
      }
    }
    std::sort(at_.begin(), at_.end());
  }
  const std::vector<std::uint64_t>& lines() const { return at_; }

 private:
  std::vector<std::uint64_t> at_;
};

// Swaps as ReorderList makes them (a line of the band with one outside it) and moves of any
// line, on few lines so that runs are cut, shifted and cut again, each followed by every
// question about every line.
TEST(LineBand, RandomReordersMatchTheReference) {
  constexpr std::uint64_t kLines = 48;
  struct Start {
    std::uint64_t first;
    std::uint64_t count;
  };
  const Start starts[] = {{0, 0}, {7, 1}, {0, 12}, {5, 30}, {40, 8}, {1, 47}};
  for (const Start start : starts) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      std::mt19937 random(seed);
      const auto pick = [&](std::uint64_t bound) { return random() % bound; };
      LineBand band(start.first, start.count);
      Reference reference(start.first, start.count);
      std::string trail;
      for (int call = 0; call < 120; ++call) {
        const std::uint64_t a = pick(kLines);
        const std::uint64_t b = pick(kLines);
        if (random() % 2 == 0 && reference.holds(a) && !reference.holds(b)) {
          band.swap(a, b);
          reference.swap(a, b);
          trail += "swap " + std::to_string(a) + " " + std::to_string(b) + "; ";
        } else {
          band.move(a, b);
          reference.move(a, b);
          trail += "move " + std::to_string(a) + " " + std::to_string(b) + "; ";
        }
        SCOPED_TRACE("band " + std::to_string(start.first) + "+" + std::to_string(start.count) +
                     ", seed " + std::to_string(seed) + ": " + trail);
        ASSERT_EQ(band.empty(), reference.lines().empty());
        for (std::uint64_t line = 0; line <= kLines; ++line) {
          ASSERT_EQ(band.holds(line), reference.holds(line)) << "line " << line;
          ASSERT_EQ(band.rank(line), reference.rank(line)) << "line " << line;
        }
      }
    }
  }
}

// A band as large as a big insert answers at its ends and across its middle after reorders cut it.
TEST(LineBand, ALargeBandKeepsItsCountsAcrossCuts) {
  constexpr std::uint64_t kFirst = 2;
  constexpr std::uint64_t kCount = 400000;
  LineBand band(kFirst, kCount);
  // Each band line from the top exchanged with the line just past the band's end.
  for (std::uint64_t k = 0; k < 1000; ++k) band.swap(kFirst + k, kFirst + kCount + k);
  band.move(kFirst + kCount + 500, 0);  // a moved band line shifts those before it up
  EXPECT_TRUE(band.holds(0));
  EXPECT_FALSE(band.holds(kFirst));
  EXPECT_FALSE(band.holds(kFirst + 1000));
  EXPECT_TRUE(band.holds(kFirst + 1001));
  EXPECT_EQ(band.rank(kFirst + 1001), kFirst + 1001 - 1);
  EXPECT_EQ(band.rank(kFirst + kCount + 2000), kFirst + kCount + 2000 - kCount);
  EXPECT_TRUE(band.holds(kFirst + kCount + 999));
  EXPECT_FALSE(band.holds(kFirst + kCount + 1000));
}

}  // namespace line_band_test
