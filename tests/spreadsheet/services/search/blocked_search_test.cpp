// A find read in blocks of rows under a lock, each block's columns read in pieces side by side:
// the hits and their order are a plain scan's, whatever thread read which piece; a stop and an
// edit between blocks keep what the walk promises.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "spreadsheet/services/search/blocked_search.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/support/plain_find_scan.h"

namespace tablarium {
namespace {

// The lock a walk in blocks takes, over one sheet and its engine.
class SheetHolds final : public SearchHolds {
 public:
  SheetHolds(Sheet& sheet, SearchEngine& engine) : target_{&engine, &sheet, nullptr} {}
  void underHold(bool write, const std::function<void(const SearchTarget&)>& body) override {
    if (write) {
      std::unique_lock hold(lock_);
      body(target_);
    } else {
      std::shared_lock hold(lock_);
      body(target_);
    }
  }

 private:
  std::shared_mutex lock_;
  SearchTarget target_;
};

class OneRowHidden : public IRowVisibility {
 public:
  bool isRowVisible(std::uint64_t row) const override { return row != kHidden; }
  static constexpr std::uint64_t kHidden = 3000;
};

// Longer than a first block and the most a second can grow to (4,096 and 32,768 rows), so a walk
// told to stop after its second block has not finished by then, however fast its blocks read.
constexpr int kWalkRows = 40000;
// Rows of a column's pieces that meet (pieces of 1,024 rows, blocks of 4,096 at first), the
// first and last rows, and the hidden one.
constexpr int kNeedleRows[] = {1,    1023, 1024, 2047, 2048,         3000,
                               4095, 4096, 4097, 6143, kWalkRows - 1};

// A header, three text columns and one of numbers; "needle" at the rows above in turn in each
// text column, "hay" with the row's number elsewhere.
void fillWalk(Sheet& sheet) {
  sheet.setAutoIndexing(false);
  sheet.setHeaderRow(true, 0);
  for (int c = 0; c < 4; ++c)
    sheet.setCellValue(CellAddress(0, c), CellValue("needle head " + std::to_string(c))).value();
  for (int r = 1; r <= kWalkRows; ++r) {
    for (int c = 0; c < 3; ++c)
      sheet.setCellValue(CellAddress(r, c), CellValue("hay " + std::to_string(r % 97))).value();
    sheet.setCellValue(CellAddress(r, 3), CellValue(static_cast<double>(r))).value();
  }
  int k = 0;
  for (const int r : kNeedleRows)
    sheet.setCellValue(CellAddress(r, k++ % 3), CellValue("a Needle " + std::to_string(r))).value();
}

std::vector<std::string> namesOf(const std::vector<CellAddress>& hits) {
  std::vector<std::string> out;
  for (const CellAddress& a : hits) out.push_back(a.toString());
  return out;
}

// The plain scan's hits within rows first..last of `column` (every column when negative), the
// hidden row left out.
std::vector<std::string> scanned(const Sheet& sheet, const std::string& query, std::uint64_t first,
                                 std::uint64_t last, int column = -1) {
  std::vector<std::string> out;
  for (const std::string& name : test_support::plainFindScan(sheet, query, false, false)) {
    const CellAddress a = CellAddress::parse(name);
    const std::uint64_t row = a.row.value();
    if (row < first || row > last || row == OneRowHidden::kHidden) continue;
    if (column >= 0 && a.col.value() != static_cast<std::uint64_t>(column)) continue;
    out.push_back(name);
  }
  return out;
}

// The walk's sheet, its engine and the lock over them.
class BlockedFind : public ::testing::Test {
 protected:
  BlockedFind() { fillWalk(sheet); }

  Sheet sheet{"S"};
  OneRowHidden hidden;
  SearchEngine engine{&sheet, nullptr, &hidden};
  SheetHolds holds{sheet, engine};
};

TEST_F(BlockedFind, PiecesReadSideBySideGiveAPlainScansHitsInItsOrder) {
  // A rare text, one in every cell of some rows (many hits a piece), numbers' texts beside
  // texts' digits, and nothing.
  const char* queries[] = {"needle", "hay 5", "40", "zzz"};
  for (const char* q : queries) {
    for (const int column : {-1, 1}) {
      FindScope scope;
      if (column >= 0) scope.column = static_cast<std::uint64_t>(column);
      std::vector<CellAddress> hits;
      const BlockedFindEnd end = findInBlocks(
          holds, q, false, false, scope, false, [](double) { return true; },
          [](std::vector<CellAddress>&) {}, hits);
      EXPECT_EQ(end, BlockedFindEnd::Finished);
      EXPECT_EQ(namesOf(hits), scanned(sheet, q, 0, kWalkRows, column)) << q << " " << column;
    }
    // One block of rows, starting off a piece's edge, as the engine reads it: whole, or with
    // its time up from the start, a piece of rows alone.
    for (const auto& [from, to] :
         {std::pair<std::uint64_t, std::uint64_t>{1000, 5095}, {2048, 2048 + 65534}}) {
      bool indexed = false;
      ReadUntil whole{std::chrono::steady_clock::now() + std::chrono::hours(1), std::nullopt};
      EXPECT_EQ(namesOf(engine.findInRows(q, false, false, from, to, indexed, &whole)),
                scanned(sheet, q, from, to))
          << q << " from " << from;
      EXPECT_FALSE(whole.lastRowRead);
      EXPECT_TRUE(whole.inPieces);
      ReadUntil past{std::chrono::steady_clock::now(), std::nullopt};
      EXPECT_EQ(namesOf(engine.findInRows(q, false, false, from, to, indexed, &past)),
                scanned(sheet, q, from, from + 1023))
          << q << " from " << from;
      EXPECT_EQ(past.lastRowRead, std::optional<std::uint64_t>(from + 1023));
    }
  }
}

// A block is judged by what its columns hold over the pieces of rows around it; once a group of
// pieces is all known, a block reaching an end of the group joins it at once. A column of numbers
// with one text: every block holding the text's row reads the column, wherever it starts and ends.
TEST(BlocksOfAWalk, AColumnIsReadWhereverABlockHoldingItsTextStartsAndEnds) {
  constexpr std::uint64_t kPiece = 4096;         // rows a column's contents are learnt by
  constexpr std::uint64_t kGroup = 64 * kPiece;  // pieces joined together
  Sheet sheet("S");
  sheet.setAutoIndexing(false);
  for (std::uint64_t r = 0; r < kGroup + 2 * kPiece; r += kPiece / 2)
    sheet.setCellValue(CellAddress(r, 0), CellValue(static_cast<double>(r))).value();
  const std::uint64_t needle = 40 * kPiece + 7;
  sheet.setCellValue(CellAddress(needle, 0), CellValue("a needle")).value();
  SearchEngine engine{&sheet, nullptr, nullptr};
  bool indexed = false;
  // Every piece of the first group learnt, one block a piece.
  for (std::uint64_t p = 0; p < 64; ++p)
    engine.findInRows("needle", false, false, p * kPiece, p * kPiece + kPiece - 1, indexed);
  const std::pair<std::uint64_t, std::uint64_t> blocks[] = {
      {30 * kPiece + 5, kGroup - 1},  {40 * kPiece, kGroup - 1},  {0, 45 * kPiece},
      {0, 40 * kPiece + 10},          {30 * kPiece, kGroup + 10}, {39 * kPiece, 41 * kPiece},
      {41 * kPiece, kGroup + kPiece}, {0, 39 * kPiece + 99},
  };
  for (const auto& [first, last] : blocks) {
    const bool holds = first <= needle && needle <= last;
    EXPECT_EQ(namesOf(engine.findInRows("needle", false, false, first, last, indexed)),
              holds ? std::vector<std::string>{CellAddress(needle, 0).toString()}
                    : std::vector<std::string>{})
        << first << ".." << last;
  }
}

// The walk stops when told between blocks: the hits are those of the rows read by then, as the
// progress said; an edit between blocks is seen in the blocks still to come.
TEST_F(BlockedFind, AStopOrAnEditBetweenBlocks) {
  const auto rowsRead = [](double fraction) {
    return static_cast<std::uint64_t>(std::llround(fraction * (kWalkRows + 1))) - 1;
  };
  for (const int stopAfter : {1, 2}) {
    int calls = 0;
    double last = 0;
    std::vector<CellAddress> hits;
    const BlockedFindEnd end = findInBlocks(
        holds, "needle", false, false, {}, false,
        [&](double fraction) {
          EXPECT_GT(fraction, last);
          last = fraction;
          return ++calls < stopAfter;
        },
        [](std::vector<CellAddress>&) { ADD_FAILURE() << "finished a stopped walk"; }, hits);
    EXPECT_EQ(end, BlockedFindEnd::Stopped);
    if (stopAfter == 1) {
      // The first block: a whole piece of rows below the header at least, 4,096 rows at most.
      EXPECT_GE(rowsRead(last), 1024U);
      EXPECT_LE(rowsRead(last), 4095U);
    }
    EXPECT_EQ(namesOf(hits), scanned(sheet, "needle", 0, rowsRead(last))) << stopAfter;
  }
  // The first block (rows 0 to 1024 at least, 4095 at most) is read before the edit: of its
  // cells, one that stops matching is left out and one that starts matching is not seen; later
  // blocks are read as the edit left them.
  std::vector<CellAddress> hits;
  bool edited = false;
  findInBlocks(
      holds, "needle", false, false, {}, false,
      [&](double) {
        if (!edited) {
          sheet.setCellValue(CellAddress(1, 0), CellValue("hay")).value();
          sheet.setCellValue(CellAddress(500, 2), CellValue("needle 500")).value();
          sheet.setCellValue(CellAddress(4096, 1), CellValue("hay")).value();
          sheet.setCellValue(CellAddress(8000, 2), CellValue("needle 8000")).value();
        }
        edited = true;
        return true;
      },
      [](std::vector<CellAddress>&) {}, hits);
  std::vector<std::string> expected = scanned(sheet, "needle", 0, kWalkRows);
  std::erase(expected, CellAddress(500, 2).toString());
  EXPECT_EQ(namesOf(hits), expected);
}

// A writer editing all through the walks gets in between blocks; the pool's helpers, kept by the
// walk between its blocks, read only inside the walk's holds (the thread sanitizer's build runs
// this). The edits never touch a hit, so each walk gives the plain scan's hits.
TEST_F(BlockedFind, AWriterEditingBetweenBlocks) {
  const std::vector<std::string> expected = scanned(sheet, "needle", 0, kWalkRows);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int edit = 0; !done.load(); ++edit) {
      holds.underHold(true, [&](const SearchTarget& t) {
        const auto row = static_cast<std::uint64_t>(1 + edit * 37 % kWalkRows);
        t.sheet->setCellValue(CellAddress(row, 3), CellValue(edit + 0.5)).value();
      });
      std::this_thread::yield();
    }
  });
  for (int walk = 0; walk < 4; ++walk) {
    std::vector<CellAddress> hits;
    std::size_t finished = 0;
    const BlockedFindEnd end = findInBlocks(
        holds, "needle", false, false, {}, false, [](double) { return true; },
        [&](std::vector<CellAddress>& found) { finished = found.size(); }, hits);
    EXPECT_EQ(end, BlockedFindEnd::Finished);
    EXPECT_EQ(finished, expected.size());
    EXPECT_EQ(namesOf(hits), expected) << walk;
  }
  done.store(true);
  writer.join();
}

}  // namespace
}  // namespace tablarium
