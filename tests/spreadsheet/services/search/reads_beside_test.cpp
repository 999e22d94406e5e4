// Pieces of a read shared with the pool's helpers, alone or by a crew kept across reads: every
// piece taken runs once, inside its call, and a deadline or a failing piece ends the read as
// promised, however the helpers came and went between reads and in whatever order a crew takes
// a row's pieces.
#include "spreadsheet/services/search/reads_beside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/task_pool.h"

namespace tablarium {
namespace {

using Clock = std::chrono::steady_clock;

// One read's record, kept until the end of the test so that a piece run late is counted, not a
// crash.
struct Tally {
  explicit Tally(std::size_t count) : runs(count) {}
  std::vector<std::atomic<int>> runs;
  std::atomic<bool> open{true};
  std::atomic<int> late{0};
  std::function<void(std::size_t)> piece;
};

TEST(PiecesBeside, EveryPieceTakenRunsOnceWithinItsCall) {
  platform::TaskPool& pool = platform::TaskPool::shared();
  struct Case {
    std::size_t count;
    std::size_t width;
    bool pastDeadline;  // only the first row of pieces is read
    std::chrono::microseconds pauseBefore;
    const char* what;
  };
  using std::chrono::microseconds;
  const Case cases[] = {
      {64 * 4, 4, false, microseconds(0), "back to back"},
      {1, 1, false, microseconds(0), "one piece"},
      {17 * 8, 17, true, microseconds(0), "deadline past"},
      {17 * 8 + 5, 17, false, microseconds(0), "last row short"},
      {256, 4, false, microseconds(5000), "after a pause the helpers left"},
      {40, 8, true, microseconds(5000), "deadline past after a pause"},
  };
  std::deque<Tally> tallies;
  for (const bool withCrew : {true, false}) {
    PieceCrew crew;
    for (int round = 0; round < 3; ++round) {
      for (const Case& c : cases) {
        std::this_thread::sleep_for(c.pauseBefore);
        Tally& t = tallies.emplace_back(c.count);
        const std::size_t width = c.width;
        t.piece = [&t, width](std::size_t i) {
          if (!t.open.load()) ++t.late;
          ++t.runs[i];
          // Long enough for helpers to take pieces beside the caller; later columns of a row
          // longer, so a crew takes a row's pieces in another order than their own.
          const auto spin = std::chrono::microseconds(3 + 2 * (i % width));
          for (const auto until = Clock::now() + spin; Clock::now() < until;) {
          }
        };
        std::optional<Clock::time_point> deadline;
        if (c.pastDeadline) deadline = Clock::now();
        const std::size_t read = readPiecesBeside(pool, c.count, c.width, pool.threadCount(),
                                                  deadline, t.piece, withCrew ? &crew : nullptr);
        t.open.store(false);
        const std::size_t expected = c.pastDeadline ? c.width : c.count;
        EXPECT_EQ(read, expected) << c.what << " crew " << withCrew;
        for (std::size_t i = 0; i < c.count; ++i)
          ASSERT_EQ(t.runs[i].load(), i < expected ? 1 : 0)
              << c.what << " piece " << i << " crew " << withCrew;
      }
    }
  }
  // Helpers still spinning have had time to run anything stale.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (const Tally& t : tallies) EXPECT_EQ(t.late.load(), 0);
}

// A piece that throws ends its read with that exception once the pieces taken are done; the
// crew's next read is whole.
TEST(PiecesBeside, AFailingPieceIsRethrownAndTheCrewReadsOn) {
  platform::TaskPool& pool = platform::TaskPool::shared();
  PieceCrew crew;
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> running{0};
    std::atomic<int> stray{0};
    const std::function<void(std::size_t)> failing = [&](std::size_t i) {
      ++running;
      if (i == 37) throw std::runtime_error("piece 37");
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      --running;
    };
    EXPECT_THROW(readPiecesBeside(pool, 200, 4, pool.threadCount(), std::nullopt, failing, &crew),
                 std::runtime_error);
    // Nothing of the failed read is still running once it returned.
    EXPECT_EQ(running.load(), 1);  // the failed piece never came back down
    std::vector<std::atomic<int>> runs(300);
    const std::function<void(std::size_t)> counting = [&](std::size_t i) {
      if (running.load() != 1) ++stray;
      ++runs[i];
    };
    EXPECT_EQ(readPiecesBeside(pool, 300, 3, pool.threadCount(), std::nullopt, counting, &crew),
              300U);
    for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
    EXPECT_EQ(stray.load(), 0);
  }
}

}  // namespace
}  // namespace tablarium
