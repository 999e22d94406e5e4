/*
 * Checks the saved form of the fuzzy index: its exact bytes, its checksum, and the refusal of
 * damaged files and damaged node structures. Some tests edit nodes in memory and call validate,
 * others edit the serialized bytes and read them back. A file ends in a CRC of all bytes before
 * it, so a test aiming at a later check must first renew that CRC. Reading also checks the
 * structure, which is why a bad root in a file raises the same exception type as a bad node in
 * memory.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "hmt_test_util.h"
#include "platform/files.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

namespace tablarium::hmt {
namespace {

using namespace fixture;

// Gives a path without creating anything, so a test that saves there removes the file itself.
std::filesystem::path scratchFile(const std::string& name) {
  return platform::tempDirectory() / ("tablarium_hmt_" + name);
}

// Takes the checksum straight from zlib, with its usual start value 0, as a yardstick for the
// trailer that the index writes.
std::uint32_t zlibCrc(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

TEST(HMTFile, EmptyIndexWritesTheFixedBytesAndZlibCrc) {
  HMTIndex index;
  const auto path = scratchFile("empty.hmt");
  index.saveToFile(path);
  const std::string bytes = platform::readWholeFile(path);
  std::filesystem::remove(path);

  // The length 68 has to be given because the text contains zero bytes and would otherwise end at
  // the first one. It is made up of 56 bytes of header, 8 of strings and 4 of nodes; the checksum
  // brings the file to 72.
  const std::string body(
      "HMT1"
      "\x01\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x38\x00\x00\x00\x00\x00\x00\x00"  // strings at 56
      "\x08\x00\x00\x00\x00\x00\x00\x00"  // 8 bytes of strings
      "\x40\x00\x00\x00\x00\x00\x00\x00"  // nodes at 64
      "\x04\x00\x00\x00\x00\x00\x00\x00"  // 4 bytes of nodes
      "\xFF\xFF\xFF\xFF"                  // no root
      "\x00\x00\x00\x00"                  // no entries
      "\x00\x00\x00\x00\x00\x00\x00\x00"  // no references, no data
      "\x00\x00\x00\x00",                 // no nodes
      68);
  ASSERT_EQ(bytes.size(), 72u);
  EXPECT_EQ(bytes.substr(0, 68), body);
  const std::uint32_t crc = zlibCrc(body);
  // The checksum is stored low byte first, and each cast keeps just the lowest eight bits of the
  // shifted value.
  const std::string trailer{static_cast<char>(crc), static_cast<char>(crc >> 8),
                            static_cast<char>(crc >> 16), static_cast<char>(crc >> 24)};
  EXPECT_EQ(bytes.substr(68), trailer);
}

TEST(HMTFile, BuiltIndexValidatesAndReadsBackToTheSameBytes) {
  HMTIndex index;
  const std::vector<Row> rows = makeColumn(ColumnKind::ShortCode, 6000, 3);
  buildFrom(index, rows);
  // An insert and a search after the bulk build make sure that the index validated and saved is
  // one that has been in use.
  index.insert("ABBA", 6000);
  index.fuzzySearch("ABC", 2);
  ASSERT_NO_THROW(index.validate());
  const std::string bytes = index.serialize();
  // Puts the last four bytes together, low byte first. Going through unsigned char matters: a byte
  // of 0x80 or more in a signed char would be widened with ones and spoil the higher bytes.
  EXPECT_EQ(
      zlibCrc(std::string_view(bytes).substr(0, bytes.size() - 4)),
      static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[bytes.size() - 4])) |
          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[bytes.size() - 3])) << 8 |
          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[bytes.size() - 2])) << 16 |
          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[bytes.size() - 1])) << 24);

  const auto copy = HMTIndex::fromBytes(bytes);
  EXPECT_EQ(copy->serialize(), bytes);
  EXPECT_EQ(copy->entryCount(), 6001u);
  for (const char* q : {"ABC", "DDAB", ""})
    EXPECT_EQ(rowsOf(copy->fuzzySearch(q, 2)), rowsOf(index.fuzzySearch(q, 2))) << q;
}

TEST(HMTFile, CorruptedNodesFailValidationWithTheirMessage) {
  HMTIndex index;
  buildFrom(index, makeColumn(ColumnKind::ShortCode, 6000, 3));
  ASSERT_NO_THROW(index.validate());
  NodeArray& nodes = index.mutableNodes();
  const std::uint32_t root = index.root();
  // The damage below needs a child node, so 6000 rows must have split the root.
  ASSERT_EQ(nodes[root].kind, kInternalNode);
  const std::uint32_t child = nodes[root].children[0];

  const std::uint8_t saved = nodes[child].parentDistance;
  // The stored distance is now one too large. Validation works out the real distance again and
  // reports it as expected, with the stored one as got.
  nodes[child].parentDistance = static_cast<std::uint8_t>(saved + 1);
  try {
    index.validate();
    FAIL() << "a wrong parent distance validated";
  } catch (const ValidationException& e) {
    EXPECT_EQ(e.nodeId(), child);
    EXPECT_EQ(std::string(e.what()), "Validation failed at node " + std::to_string(child) +
                                         ": Invalid distanceToParent: expected " +
                                         std::to_string(saved) + ", got " +
                                         std::to_string(saved + 1));
  }
  // Undone first, so that the next failure can come from the pivot alone.
  nodes[child].parentDistance = saved;

  // Far above any number that an index of 6000 rows could have handed out.
  nodes[child].pivot = 999'999;
  EXPECT_THROW(index.validate(), ValidationException);
}

TEST(HMTFile, BKNodeWithTwoParentsIsACycle) {
  HMTIndex index;
  for (const char* t : {"abc", "abd", "abe", "xbc", "zzzzz", "abcd", "ab", "bac"})
    index.insert(t, 0);
  NodeArray& nodes = index.mutableNodes();
  DistanceCache cache(100);
  // Turns the root leaf into BK mode by hand: build the tree from its entries, attach it, switch
  // the mode, then clear the entries. The tree must be built first because it is made from those
  // entries. Validating afterwards shows that the result is sound before it is damaged.
  const std::uint32_t bkRoot = buildBKTreeFromLeaf(index.root(), nodes, index.stringPool(), cache);
  nodes[index.root()].bkRoot = bkRoot;
  nodes[index.root()].leafMode = kBKMode;
  nodes[index.root()].entries.clear();
  ASSERT_NO_THROW(index.validate());
  // The swap in "bac" counts as one edit, so it is within distance 1 like the other six.
  ASSERT_EQ(index.fuzzySearch("abc", 1).size(), 7u);  // all but zzzzz

  std::uint32_t bk = kNoId, other = kNoId, freeSlot = 0;
  // Looks for a BK node with a child, then for a different BK node with a free slot among its
  // first four. The loop ends once the second is found, so the one with a child has to come
  // earlier; the assertions below stop the test if it did not.
  for (std::uint32_t i = 0; i < nodes.size() && other == kNoId; ++i) {
    if (nodes[i].kind != kBKNode) continue;
    const auto& slots = nodes[i].slots;
    if (bk == kNoId && std::any_of(slots.begin(), slots.end(), [](auto s) { return s != kNoId; })) {
      bk = i;
      continue;
    }
    for (std::uint32_t s = 0; s < 4 && other == kNoId; ++s)
      if (slots[s] == kNoId) {
        other = i;
        freeSlot = s;
      }
  }
  ASSERT_NE(bk, kNoId);
  ASSERT_NE(other, kNoId);
  const auto& bkSlots = nodes[bk].slots;
  const std::uint32_t shared =
      *std::find_if(bkSlots.begin(), bkSlots.end(), [](auto s) { return s != kNoId; });
  // The child can now be reached over two links. Validation reports the node it meets a second
  // time, which is the shared child and not either parent.
  nodes[other].slots[freeSlot] = shared;
  EXPECT_THROW(
      {
        try {
          index.validate();
        } catch (const ValidationException& e) {
          EXPECT_EQ(e.detail(), "Cycle detected");
          EXPECT_EQ(e.nodeId(), shared);
          // Passes the exception on after looking at its details, since EXPECT_THROW has to see it
          // leave the block.
          throw;
        }
      },
      ValidationException);
  // With the extra link gone the index validates again, so that link was the sole cause.
  nodes[other].slots[freeSlot] = kNoId;
  EXPECT_NO_THROW(index.validate());
}

TEST(HMTFile, TextsTooLongForTheFileAreRefused) {
  HMTIndex index;
  // 65,535 is the largest length that fits in 16 bits, and this text is one byte longer. Building
  // accepts it; the limit applies when saving.
  buildFrom(index, {{std::string(65'536, 'a'), 0}});
  try {
    index.saveToFile(scratchFile("long.hmt"));
    FAIL() << "saved a text the file cannot hold";
  } catch (const HMTException& e) {
    EXPECT_STREQ(e.what(), "Cannot save the fuzzy index: it holds a text longer than 65,535 bytes");
  }
  HMTIndex fits;
  buildFrom(fits, {{std::string(65'535, 'a'), 0}});
  EXPECT_NO_THROW(fits.serialize());
}

TEST(HMTFile, ReaderRefusesDamagedFiles) {
  HMTIndex index;
  buildFrom(index, makeColumn(ColumnKind::Random, 300, 4));
  const std::string good = index.serialize();
  // Adds a fresh checksum to an altered body, so that the reader gets past the checksum and meets
  // the damage itself.
  auto withCrc = [](std::string body) {
    const std::uint32_t crc = zlibCrc(body);
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>(crc >> (8 * i)));
    return body;
  };
  const std::string body = good.substr(0, good.size() - 4);

  std::string flipped = good;
  // The old checksum is kept here, so a single changed bit is enough for refusal.
  flipped[100] = static_cast<char>(flipped[100] ^ 1);
  EXPECT_THROW(HMTIndex::fromBytes(flipped), CorruptedIndexException);
  EXPECT_THROW(HMTIndex::fromBytes(good.substr(0, 40)), InvalidFormatException);
  std::string version = body;
  // Byte 4 is the low byte of the version, right after the four letters at the start.
  version[4] = 2;
  EXPECT_THROW(HMTIndex::fromBytes(withCrc(version)), IncompatibleVersionException);
  // A node count far beyond the bytes that follow.
  std::string count = body;
  // The nodes follow the 56-byte header and the strings, whose size is stored from byte 24 on.
  // Just its two low bytes are read, so this holds while the strings take less than 65,536 bytes.
  const std::size_t nodeOffset =
      56 + static_cast<unsigned char>(body[24]) +
      (static_cast<std::size_t>(static_cast<unsigned char>(body[25])) << 8);
  // The node section begins with its count, low byte first, so 0x7F in the fourth byte makes it at
  // least 2,130,706,432.
  count[nodeOffset + 3] = '\x7F';
  EXPECT_THROW(HMTIndex::fromBytes(withCrc(count)), CorruptedIndexException);
  // A root past the nodes: the structure check says so.
  std::string root = body;
  // Bytes 48 to 51 hold the root, low byte first. These four give 65,536, more than the nodes of
  // an index of 300 rows.
  root[48] = '\x00';
  root[49] = '\x00';
  root[50] = '\x01';
  root[51] = '\x00';
  EXPECT_THROW(HMTIndex::fromBytes(withCrc(root)), ValidationException);
  EXPECT_NO_THROW(HMTIndex::fromBytes(good));
}

}  // namespace
}  // namespace tablarium::hmt
