// The program's allocation functions (on Windows the per-thread small pieces): every size class
// and the sizes around its edges, pieces freed by other threads than their makers, and threads
// that end with pieces in their caches.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace tablarium::platform {
namespace small_allocator_test {

struct Piece {
  unsigned char* p;
  std::size_t n;
  unsigned char byte;
};

Piece make(std::size_t n, unsigned char byte) {
  auto* p = static_cast<unsigned char*>(::operator new(n));
  std::memset(p, byte, n);
  return {p, n, byte};
}

bool intact(const Piece& piece) {
  for (std::size_t i = 0; i < piece.n; ++i)
    if (piece.p[i] != piece.byte) return false;
  return true;
}

TEST(SmallAllocator, EverySizeIsAlignedDistinctAndKeepsItsBytes) {
  std::vector<Piece> pieces;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t n = 0; n <= 1100; ++n)
      pieces.push_back(make(n, static_cast<unsigned char>(n)));
  }
  std::set<const void*> seen;
  for (const Piece& piece : pieces) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece.p) % alignof(std::max_align_t), 0u);
    EXPECT_TRUE(seen.insert(piece.p).second) << "size " << piece.n;
  }
  // Freeing every other piece and filling the room again must leave the others alone.
  for (std::size_t i = 0; i < pieces.size(); i += 2) ::operator delete(pieces[i].p);
  for (std::size_t i = 0; i < pieces.size(); i += 2) pieces[i] = make(pieces[i].n, 0xA5);
  for (const Piece& piece : pieces) EXPECT_TRUE(intact(piece)) << "size " << piece.n;
  for (const Piece& piece : pieces) ::operator delete(piece.p);
}

TEST(SmallAllocator, PiecesMadeOnOneThreadAreFreedAndReusedOnOthers) {
  constexpr std::size_t kThreads = 6;
  constexpr int kPerThread = 20000;
  std::vector<std::vector<Piece>> made(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kPerThread; ++i)
        made[t].push_back(make(static_cast<std::size_t>(8 + (i * 37) % 600),
                               static_cast<unsigned char>(static_cast<int>(t) * 31 + i)));
    });
  }
  for (auto& th : threads) th.join();
  threads.clear();
  // Each thread frees another's pieces, makes new ones and checks its own, then ends with pieces
  // left in its cache.
  std::atomic<int> damaged{0};
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, &damaged, t] {
      std::vector<Piece>& theirs = made[(t + 1) % kThreads];
      for (const Piece& piece : theirs) {
        if (!intact(piece)) ++damaged;
        ::operator delete(piece.p);
      }
      theirs.clear();
      std::vector<Piece> mine;
      for (int i = 0; i < kPerThread; ++i)
        mine.push_back(make(static_cast<std::size_t>(1 + i % 512), static_cast<unsigned char>(i)));
      for (const Piece& piece : mine) {
        if (!intact(piece)) ++damaged;
      }
      for (std::size_t i = 0; i < mine.size(); i += 3) ::operator delete(mine[i].p);
      for (std::size_t i = 0; i < mine.size(); ++i) {
        if (i % 3 != 0) ::operator delete(mine[i].p);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(damaged.load(), 0);
  // What the ended threads kept is used again here.
  std::vector<Piece> again;
  for (int i = 0; i < 50000; ++i)
    again.push_back(make(static_cast<std::size_t>(1 + i % 512), static_cast<unsigned char>(i)));
  std::set<const void*> seen;
  for (const Piece& piece : again) {
    EXPECT_TRUE(intact(piece));
    EXPECT_TRUE(seen.insert(piece.p).second);
  }
  for (const Piece& piece : again) ::operator delete(piece.p);
}

TEST(SmallAllocator, ArraysNothrowAndContainersGoThroughTheSameFunctions) {
  auto* a = new int[100];
  for (int i = 0; i < 100; ++i) a[i] = i;
  auto* b = new (std::nothrow) char[300];
  ASSERT_NE(b, nullptr);
  std::memset(b, 7, 300);
  EXPECT_EQ(a[99], 99);
  delete[] a;
  delete[] b;
  std::vector<std::unique_ptr<std::vector<int>>> nested;
  for (int i = 0; i < 1000; ++i)
    nested.push_back(std::make_unique<std::vector<int>>(static_cast<std::size_t>(i % 200), i));
  for (std::size_t i = 0; i < nested.size(); ++i) {
    ASSERT_EQ(nested[i]->size(), i % 200);
    if (!nested[i]->empty()) {
      EXPECT_EQ(nested[i]->back(), static_cast<int>(i));
    }
  }
}

}  // namespace small_allocator_test
}  // namespace tablarium::platform
