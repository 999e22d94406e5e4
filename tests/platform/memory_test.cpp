#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace tablarium::platform {
namespace {

constexpr std::size_t kPiece = 2344;  // the sparse store's block

// Each piece filled with its own byte; a piece that overlaps another or its slab's bookkeeping
// shows up as a changed byte.
void fill(void* p, std::size_t n, unsigned char byte) {
  std::memset(p, byte, n);
}
bool intact(const void* p, std::size_t n, unsigned char byte) {
  const auto* c = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (c[i] != byte) return false;
  return true;
}

TEST(SlabPool, PiecesAreDistinctAlignedAndSlabsGoBackWhenEmpty) {
  SlabPool pool(kPiece);
  const std::size_t count = pool.piecesPerSlab() * 5 / 2;
  std::vector<void*> pieces;
  for (std::size_t i = 0; i < count; ++i) {
    void* p = pool.allocate();
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
    fill(p, kPiece, static_cast<unsigned char>(i));
    pieces.push_back(p);
  }
  EXPECT_EQ(std::set<void*>(pieces.begin(), pieces.end()).size(), count);
  for (std::size_t i = 0; i < count; ++i)
    ASSERT_TRUE(intact(pieces[i], kPiece, static_cast<unsigned char>(i))) << i;
  const bool slabs = pool.slabCount() != 0;  // none under the address sanitizer
  if (slabs) {
    EXPECT_EQ(pool.slabCount(), 3u);
  }

  // A piece handed back from a full slab is the next one handed out.
  void* middle = pieces[pool.piecesPerSlab() / 2];
  pool.deallocate(middle);
  void* again = pool.allocate();
  if (slabs) {
    EXPECT_EQ(again, middle);
  }
  pieces[pool.piecesPerSlab() / 2] = again;

  for (void* p : pieces) pool.deallocate(p);
  if (slabs) {
    EXPECT_EQ(pool.slabCount(), 1u);  // one empty slab is kept
  }
  void* first = pool.allocate();
  fill(first, kPiece, 0xAB);
  EXPECT_TRUE(intact(first, kPiece, 0xAB));
  if (slabs) {
    EXPECT_EQ(pool.slabCount(), 1u);
  }
  pool.deallocate(first);
}

TEST(SlabPool, ThreadsTakingAndGivingBackKeepTheirPiecesApart) {
  SlabPool pool(kPiece);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, &failures, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      std::vector<std::pair<void*, unsigned char>> held;
      for (int i = 0; i < 6000; ++i) {
        if (held.empty() || rng() % 3 != 0) {
          const auto byte = static_cast<unsigned char>(rng());
          void* p = pool.allocate();
          fill(p, kPiece, byte);
          held.emplace_back(p, byte);
        } else {
          const std::size_t at = rng() % held.size();
          if (!intact(held[at].first, kPiece, held[at].second)) ++failures[static_cast<size_t>(t)];
          pool.deallocate(held[at].first);
          held[at] = held.back();
          held.pop_back();
        }
      }
      for (auto [p, byte] : held) {
        if (!intact(p, kPiece, byte)) ++failures[static_cast<size_t>(t)];
        pool.deallocate(p);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  EXPECT_LE(pool.slabCount(), 1u);
}

// Pieces taken many at once are distinct, aligned and apart from single ones, across slab ends,
// and go back one by one; threads taking runs side by side (each run crossing slabs) keep their
// pieces apart too.
TEST(SlabPool, ManyPiecesTakenAtOnceAreDistinctAndGoBackOneByOne) {
  SlabPool pool(kPiece);
  const std::size_t perSlab = pool.piecesPerSlab();
  for (const std::size_t count : {std::size_t{1}, perSlab - 1, perSlab, 2 * perSlab + 3}) {
    void* single = pool.allocate();
    fill(single, kPiece, 0xEE);
    std::vector<void*> pieces(count);
    pool.allocate(pieces);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(pieces[i]) % 8, 0u) << count;
      fill(pieces[i], kPiece, static_cast<unsigned char>(i));
    }
    std::set<void*> distinct(pieces.begin(), pieces.end());
    distinct.insert(single);
    EXPECT_EQ(distinct.size(), count + 1) << count;
    EXPECT_TRUE(intact(single, kPiece, 0xEE)) << count;
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_TRUE(intact(pieces[i], kPiece, static_cast<unsigned char>(i))) << count << " " << i;
    for (void* p : pieces) pool.deallocate(p);
    pool.deallocate(single);
    if (pool.slabCount() != 0) {  // none under the address sanitizer
      EXPECT_EQ(pool.slabCount(), 1u) << count;
    }
  }

  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, &failures, perSlab, t] {
      std::vector<void*> run(perSlab / 3 + 1);
      for (int round = 0; round < 12; ++round) {
        pool.allocate(run);
        const auto byte = static_cast<unsigned char>(t * 16 + round);
        for (void* p : run) fill(p, kPiece, byte);
        std::this_thread::yield();
        for (void* p : run) {
          if (!intact(p, kPiece, byte)) ++failures[static_cast<std::size_t>(t)];
          pool.deallocate(p);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  EXPECT_LE(pool.slabCount(), 1u);
}

}  // namespace
}  // namespace tablarium::platform

// Grown side by side or plainly, a byte array keeps what it held and is zero past it.
TEST(ResizeZeroedSideBySide, KeepsTheOldBytesAndZeroesTheNew) {
  struct Case {
    std::size_t held, size;
  };
  const Case cases[] = {{0, 0}, {3, 10}, {0, 40u << 20}, {5000, (40u << 20) + 7}, {100, 50}};
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes(c.held);
    for (std::size_t i = 0; i < c.held; ++i) bytes[i] = static_cast<unsigned char>(i % 251 + 1);
    tablarium::platform::resizeZeroedSideBySide(bytes, c.size);
    ASSERT_EQ(bytes.size(), c.size);
    for (std::size_t i = 0; i < std::min(c.held, c.size); ++i) {
      ASSERT_EQ(bytes[i], i % 251 + 1) << c.held << " " << c.size << " at " << i;
    }
    for (std::size_t i = c.held; i < c.size; ++i) {
      ASSERT_EQ(bytes[i], 0) << c.held << " " << c.size << " at " << i;
    }
  }
}
