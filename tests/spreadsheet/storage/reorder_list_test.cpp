// The steps a redo keeps between the reorders as they were and as they are now.
#include "spreadsheet/storage/reorder_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace reorder_list_test {

using tablarium::bridgeSteps;
using tablarium::Reorder;
using tablarium::ReorderStep;
using Kind = ReorderStep::Kind;

// Lines 0 .. n - 1 of one axis moved one by one as the steps say.
std::vector<std::uint64_t> linesAfter(const std::vector<Reorder>& reorders, bool columns,
                                      std::size_t n) {
  std::vector<std::uint64_t> lines(n);
  std::iota(lines.begin(), lines.end(), std::uint64_t{0});
  const auto make = [&](const ReorderStep& step) {
    if (step.kind == Kind::None || step.onColumns() != columns) return;
    if (!step.isMove()) {
      std::swap(lines[step.a], lines[step.b]);
      return;
    }
    const std::uint64_t line = lines[step.a];
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(step.a));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(step.b), line);
  };
  for (const Reorder& reorder : reorders) {
    make(reorder.first);
    for (const ReorderStep& step : reorder.more) make(step);
  }
  return lines;
}

TEST(BridgeSteps, TakeTheLinesFromOneOrderToTheOther) {
  constexpr std::size_t kLines = 40;
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    const auto some = [&] {
      std::vector<Reorder> out(random() % 6);
      for (Reorder& reorder : out) {
        const Kind kinds[] = {Kind::SwapRows, Kind::MoveRow, Kind::SwapColumns, Kind::MoveColumn};
        reorder.first = {kinds[random() % 4], random() % kLines, random() % kLines};
      }
      return out;
    };
    const std::vector<Reorder> from = some();
    const std::vector<Reorder> to = some();
    std::vector<Reorder> bridged = from;
    for (const ReorderStep& step : bridgeSteps(from, to)) bridged.push_back({step, {}});
    for (const bool columns : {false, true}) {
      EXPECT_EQ(linesAfter(bridged, columns, kLines), linesAfter(to, columns, kLines))
          << "seed " << seed << (columns ? ", columns" : ", rows");
    }
  }
}

// A line put far from where the other order has it is one move, not a swap for every line
// between.
TEST(BridgeSteps, OneLineOutOfPlaceIsOneMove) {
  const std::vector<Reorder> from = {{{Kind::MoveRow, 3, 900'000}, {}}};
  const std::vector<Reorder> to = {{{Kind::SwapRows, 5, 6}, {}}};
  const std::vector<ReorderStep> bridge = bridgeSteps(from, to);
  std::vector<Reorder> bridged = from;
  for (const ReorderStep& step : bridge) bridged.push_back({step, {}});
  EXPECT_EQ(linesAfter(bridged, false, 900'001), linesAfter(to, false, 900'001));
  EXPECT_LE(bridge.size(), 3u);
}

}  // namespace reorder_list_test
