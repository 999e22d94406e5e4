#include "spreadsheet/storage/text_arena.h"

#include <gtest/gtest.h>

#include <string>

namespace tablarium {
namespace {

// A text too long for a shared chunk has one of its own, and its memory goes when the text does:
// a long write undone (or failed part way) gives back what it took. Short texts stay dead bytes
// until a compaction.
TEST(TextArena, ReleasingATextAloneInItsChunkFreesTheChunk) {
  TextArena arena;
  const TextArena::Ref small = arena.add("small");
  const std::string longText(std::size_t{9} << 20, 'q');
  const TextArena::Ref first = arena.add(longText);
  const TextArena::Ref second = arena.add(longText);
  const TextArena::Ref after = arena.add("after");
  const std::uint64_t reserved = arena.reservedBytes();
  ASSERT_GE(reserved, 2 * longText.size());

  arena.release(first);
  EXPECT_LE(arena.reservedBytes(), reserved - longText.size());
  EXPECT_LT(arena.deadBytes(), 16u);
  EXPECT_EQ(arena.get(second), longText);
  EXPECT_EQ(arena.get(small), "small");
  EXPECT_EQ(arena.get(after), "after");

  arena.release(second);
  EXPECT_LE(arena.reservedBytes(), reserved - 2 * longText.size());
  arena.release(small);
  EXPECT_EQ(arena.deadBytes(), 6u);  // its length byte and five letters
  EXPECT_EQ(arena.get(arena.add(longText)), longText);
  EXPECT_EQ(arena.get(after), "after");
  EXPECT_EQ(arena.liveBytes(), 6u + 4 + longText.size());
}

}  // namespace
}  // namespace tablarium
