#include "spreadsheet/services/search/row_bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace tablarium {
namespace {

// The rows a shift leaves, one row at a time: the reference for the word-wise shift.
std::set<std::uint64_t> shiftedModel(const std::set<std::uint64_t>& rows, std::uint64_t at,
                                     std::uint64_t inserted, std::uint64_t removed) {
  std::set<std::uint64_t> out;
  for (const std::uint64_t row : rows) {
    if (row < at) {
      out.insert(row);
    } else if (row - at >= removed) {
      out.insert(row - removed + inserted);
    }
  }
  return out;
}

TEST(RowBitmap, ShiftsLikeTheRowByRowModel) {
  std::mt19937_64 random(42);
  // Densities from a few scattered rows to nearly every row; bands across block edges (4096).
  for (const unsigned percent : {1U, 30U, 97U}) {
    RowBitmap bitmap;
    std::set<std::uint64_t> model;
    for (std::uint64_t row = 0; row < 20000; ++row) {
      if (random() % 100 < percent) {
        bitmap.insert(row);
        model.insert(row);
      }
    }
    for (int step = 0; step < 200; ++step) {
      const std::uint64_t at = random() % 21000;
      const std::uint64_t count = 1 + random() % (step % 4 == 0 ? 6000 : 70);
      const bool insert = random() % 2 == 0;
      SCOPED_TRACE(testing::Message()
                   << percent << "% " << (insert ? "insert " : "delete ") << count << " at " << at);
      bitmap.shift(at, insert ? count : 0, insert ? 0 : count);
      model = shiftedModel(model, at, insert ? count : 0, insert ? 0 : count);
      ASSERT_EQ(bitmap.size(), model.size());
      ASSERT_EQ(bitmap.toVector(), std::vector<std::uint64_t>(model.begin(), model.end()));
      // Keeps the table from emptying or growing without end.
      if (model.size() < 100 || model.size() > 30000) break;
    }
  }
}

}  // namespace
}  // namespace tablarium
