// The compact entry list of a fuzzy leaf, and indexes built from it as the column builds do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hmt_test_util.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

namespace tablarium::hmt {
namespace {

using namespace fixture;

// Reads the list in three ways, by position, as a copied vector and by iterator, since each could
// decode the compact form wrongly on its own. The size is asserted first, so that no position past
// the end is read.
void expectHolds(const LeafEntries& list, const std::vector<Entry>& want, const char* name) {
  ASSERT_EQ(list.size(), want.size()) << name;
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(list[i], want[i]) << name << " at " << i;
  EXPECT_EQ(list.toVector(), want) << name;
  std::vector<Entry> walked;
  for (const Entry& e : list) walked.push_back(e);
  EXPECT_EQ(walked, want) << name;
}

TEST(LeafEntries, ReadsBackEveryEntryWhateverItsIdentifiersAndRows) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    // Holds the list to its compact forms. In the second case 1000 identifiers of three bytes
    // already use up the 3000 allowed, so consecutive rows must cost nothing extra.
    std::uint64_t bytesAtMost;  // what the list may hold for them
  };
  auto make = [](std::size_t n, auto id, auto row) {
    std::vector<Entry> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back({id(i), row(i)});
    return v;
  };
  const std::size_t n = 1000;
  // The cases push each width over its edge. With identifiers i * 300 the second entry (300) needs
  // two bytes, and entry 219 (65'700) is the first to need three. With i << 20, entry 16 is the
  // first past three bytes. The row 4'000'000'000 fits 32 bits only when they are unsigned.
  const std::vector<Case> cases = {
      {"few texts, rows running on",
       make(
           n, [](std::size_t i) { return static_cast<std::uint32_t>(i % 6); },
           [](std::size_t i) { return 100 + i; }),
       2 * n},
      {"identifiers widen to two, then three bytes",
       make(
           n, [](std::size_t i) { return static_cast<std::uint32_t>(i * 300); },
           [](std::size_t i) { return i; }),
       3 * n},
      {"identifiers past three bytes",
       make(
           n, [](std::size_t i) { return static_cast<std::uint32_t>(i << 20); },
           [](std::size_t i) { return i; }),
       4 * n},
      {"a gap in the rows",
       make(
           n, [](std::size_t i) { return static_cast<std::uint32_t>(i % 3); },
           [](std::size_t i) { return i < 500 ? i : i + 1; }),
       6 * n},
      {"rows backwards",
       make(
           n, [](std::size_t i) { return static_cast<std::uint32_t>(i); },
           [](std::size_t i) { return 5000 - i; }),
       8 * n},
      {"no identifier", {{kNoId, 0}, {0, 1}, {kNoId, 2}}, 64},
      {"one entry", {{7, 4'000'000'000u}}, 64},
  };
  for (const Case& c : cases) {
    // Pushing one by one makes the list change its form while it already holds entries; the
    // assigned list below gets all of them at once.
    LeafEntries pushed;
    for (const Entry& e : c.entries) pushed.push_back(e);
    expectHolds(pushed, c.entries, c.name);
    const LeafEntries assigned(c.entries);
    expectHolds(assigned, c.entries, c.name);
    EXPECT_LE(assigned.memoryBytes(), c.bytesAtMost) << c.name;

    LeafEntries copy = assigned;
    LeafEntries moved = std::move(copy);
    expectHolds(moved, c.entries, c.name);
    EXPECT_TRUE(copy.empty()) << c.name;  // a moved-from list is empty
    // The emptied list must work again from the start, with nothing left of the form its old
    // contents needed.
    copy.push_back({1, 9});
    expectHolds(copy, {{1, 9}}, c.name);

    // Appending after a reserve for smaller identifiers, and after the list was emptied.
    LeafEntries reserved;
    // The second argument is a hint and not a limit: most cases hold larger identifiers, and the
    // list must widen when they arrive.
    reserved.reserve(c.entries.size(), 1);
    reserved.insert(reserved.end(), c.entries.begin(), c.entries.end());
    expectHolds(reserved, c.entries, c.name);
    reserved.clear();
    // Fills the cleared list from another compact list, where the first insert read from a plain
    // vector.
    reserved.insert(reserved.end(), moved.begin(), moved.end());
    expectHolds(reserved, c.entries, c.name);
  }
}

// Reads `width` bytes, lowest first: 2C 01 gives 44 + 1 * 256 = 300. The cast to unsigned char
// keeps bytes from 80 upwards from being sign-extended into the higher bits. The width may be at
// most 8, and the range must lie within `bytes`.
std::uint64_t readLe(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < width; ++k)
    v |= std::uint64_t{static_cast<unsigned char>(bytes[at + k])} << (8 * k);
  return v;
}

// The reverse of readLe, used to spell out the expected file without the serializer's help. Bits
// above `width` bytes are dropped.
void putLe(std::string& out, std::uint64_t v, std::size_t width) {
  for (std::size_t k = 0; k < width; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
}

// A column as the builds hand it over: equal texts share an identifier, empty texts have no
// entry, so their rows leave gaps.
struct BuiltColumn {
  std::vector<Row> rows;  // the rows with a text
  // Runs parallel to `rows`, with the identifier in place of the text. It is a copy kept for the
  // tests, since the index takes over the list it is built from.
  std::vector<Entry> entries;
};

BuiltColumn buildLikeAColumn(HMTIndex& index, const std::vector<std::string>& texts) {
  BuiltColumn out;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (!texts[i].empty()) out.rows.push_back({texts[i], i});
  // The adder gets views into out.rows, so that vector must be complete before this point and must
  // not grow while the adder is in use. Its index is a position in out.rows, not a row number: the
  // texts "a", "", "b" give positions 0 and 1 for rows 0 and 2.
  DistinctTextAdder adder(index.stringPool(),
                          [&out](std::size_t i) -> std::string_view { return out.rows[i].text; });
  LeafEntries entries;
  for (std::size_t i = 0; i < out.rows.size(); ++i) {
    out.entries.push_back({adder.add(i), out.rows[i].row});
    entries.push_back(out.entries.back());
  }
  index.buildTaking(std::move(entries));
  return out;
}

TEST(LeafEntries, ALeafOfAColumnIsWrittenEntryByEntryInItsOrder) {
  // More rows than a leaf is ever split at, 300 texts (identifiers past one byte), every
  // seventh row empty, then two rows added by edits.
  std::vector<std::string> texts(60'000);
  for (std::size_t i = 0; i < texts.size(); ++i)
    texts[i] = i % 7 == 3 ? "" : "t" + std::to_string(i * 7919 % 300);
  // 8571 of the 60'000 texts are empty, which leaves 51'429 entries, and these must stay in one
  // leaf.
  HMTIndex index;
  BuiltColumn column = buildLikeAColumn(index, texts);
  index.insert("t5", 60'000);
  // Row 3 was empty in the column (3 % 7 == 3). Added after row 60'000, it also makes the rows run
  // backwards at the end of the list.
  index.insert("new", 3);
  ASSERT_EQ(index.nodes().size(), 1u);
  ASSERT_EQ(index.nodes()[0].kind, kLeafNode);
  // An insert gives its text a new identifier even if the pool has an equal one, so "t5" and "new"
  // hold the last two: 300 and 301 after the 300 of the build.
  const std::uint32_t added = static_cast<std::uint32_t>(index.stringPool().size());
  column.entries.push_back({added - 2, 60'000});
  column.entries.push_back({added - 1, 3});

  const std::string bytes = index.serialize();
  // The header holds the offset of the node section as eight bytes, starting at byte 32.
  const std::uint64_t nodeOffset = readLe(bytes, 32, 8);
  const Node& leaf = index.nodes()[0];
  std::string want;
  putLe(want, 1, 4);  // one node
  putLe(want, kLeafNode, 1);
  putLe(want, leaf.pivot, 4);
  putLe(want, leaf.radius, 1);
  putLe(want, 0, 1);
  putLe(want, kListMode, 1);
  putLe(want, column.entries.size(), 4);
  // Each entry takes twelve bytes in the file, four for the identifier and eight for the row,
  // however narrowly the list keeps them in memory.
  for (const Entry& e : column.entries) {
    putLe(want, e.stringId, 4);
    putLe(want, e.externalId, 8);
  }
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of over 600'000
  // bytes.
  EXPECT_TRUE(bytes.substr(static_cast<std::size_t>(nodeOffset), want.size()) == want);
  EXPECT_EQ(bytes.size(), nodeOffset + want.size() + 4);  // then only the checksum
  EXPECT_EQ(HMTIndex::fromBytes(bytes)->serialize(), bytes);
}

TEST(LeafEntries, IndexesOfColumnsAnswerAsTheBruteForce) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::string> queries;
  };
  auto column = [](std::size_t n, auto text) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(text(i));
    return v;
  };
  const char* const codes[] = {"Spain", "spain", "SPAIN", "Spain ", "Spa", "España"};
  // The first two columns are large enough for one big leaf. The last keeps only every fifth row,
  // 12'000 entries, and so is built as a tree.
  const std::vector<Case> cases = {
      {"six texts differing in case",
       column(60'000, [&](std::size_t i) { return std::string(codes[i * 31 % 6]); }),
       {"Spain", "spain", "Spian", "Espana"}},
      {"every text its own, identifiers past two bytes",
       column(70'000, [](std::size_t i) { return "w" + std::to_string(i * 13 % 70'000); }),
       {"w123", "w6999", "w7000x"}},
      {"mostly empty",
       column(
           60'000,
           [&](std::size_t i) { return i % 5 == 0 ? std::string(codes[i % 6]) : std::string(); }),
       {"Spain", "spa"}},
  };
  for (const Case& c : cases) {
    HMTIndex index;
    BuiltColumn built = buildLikeAColumn(index, c.texts);
    // Edits after the build: a new row and one again at a row already held.
    for (const auto& [text, row] :
         {std::pair<const char*, std::uint64_t>{"Spian", 70'001}, {"w124", 2}}) {
      index.insert(text, row);
      // The oracle must see the same edits. In the first two columns row 2 then stands in the list
      // twice, with its old text and with "w124", and each is matched on its own.
      built.rows.push_back({text, row});
    }
    for (const std::string& q : c.queries) {
      const std::vector<std::uint32_t> d = oracleDistances(built.rows, q);
      for (std::uint8_t k = 0; k <= 2; ++k)
        EXPECT_EQ(rowsOf(index.fuzzySearch(q, k)), rowsOf(oracleSearch(built.rows, d, k)))
            << c.name << " " << q << " k=" << int{k};
      std::vector<SearchResult> exact = index.exactSearch(q);
      // Brings the exact hits into the order of SearchResult before comparing, so this check does
      // not depend on the order exactSearch returns them in.
      std::sort(exact.begin(), exact.end());
      EXPECT_EQ(rowsOf(exact), rowsOf(oracleSearch(built.rows, d, 0))) << c.name << " " << q;
    }
    EXPECT_NO_THROW(index.validate()) << c.name;
  }
}

}  // namespace
}  // namespace tablarium::hmt
