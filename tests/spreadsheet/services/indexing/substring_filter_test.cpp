// The substring pre-filter: every block holding a match stays a candidate, whatever the case,
// script or kind of value; blocks without the query's trigrams are left out.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/columns/compact_column.h"
#include "spreadsheet/services/indexing/text_keys/substring_filter.h"

namespace tablarium {
namespace {

constexpr std::uint64_t kBlock = SubstringFilter::kBlockRows;

std::set<std::uint64_t> candidateRows(const SubstringFilter& filter, const std::string& folded,
                                      bool othersMayShow) {
  std::set<std::uint64_t> rows;
  filter.forEachCandidateRun(SubstringFilter::probe({folded}), othersMayShow,
                             [&](std::uint64_t first, std::uint64_t last) {
                               EXPECT_LE(first, last);
                               EXPECT_LT(last, filter.rowCount());
                               for (std::uint64_t r = first; r <= last; ++r) rows.insert(r);
                             });
  return rows;
}

TEST(SubstringFilterTest, KeepsEveryBlockHoldingAMatch) {
  // Mixed case, letters whose folding changes their length (İ, the Kelvin sign), broken UTF-8,
  // and numbers, dates and booleans, which are matched on their display texts.
  const std::vector<std::string> pieces = {"Grün",
                                           "STRASSE",
                                           "straße",
                                           "İst",
                                           "\xE2\x84\xAA"
                                           "elvin",
                                           "ΣΟΦΙΑ",
                                           "ab\xC3",
                                           "#2372",
                                           "x",
                                           "Peru",
                                           "日本語"};
  std::mt19937 rng(7);
  std::vector<CellValue> values;
  for (int r = 0; r < 5 * static_cast<int>(kBlock) + 17; ++r) {
    switch (rng() % 6) {
      case 0:
        values.emplace_back();
        break;
      case 1:
        values.emplace_back(static_cast<double>(rng() % 100000) / 8);
        break;
      case 2:
        values.emplace_back(
            Date{2000 + static_cast<int>(rng() % 30), 1 + static_cast<int>(rng() % 12), 1});
        break;
      case 3:
        values.emplace_back(rng() % 2 == 0, rng() % 2 == 0 ? "Ja" : "");
        break;
      default:
        values.emplace_back(pieces[rng() % pieces.size()] + pieces[rng() % pieces.size()] +
                            std::to_string(rng() % 1000));
    }
  }
  // Built from the values and from the index build's compact copy of them.
  const SubstringFilter fromValues(values);
  const SubstringFilter fromCopy{CompactColumn(values)};
  for (const SubstringFilter* filter : {&fromValues, &fromCopy}) {
    EXPECT_EQ(filter->rowCount(), values.size());
    // Every block holds a text here: at most a 512-byte bitmap, and four bytes and a bit, a
    // block (the short last block keeps its few trigrams' numbers).
    EXPECT_LE(filter->memoryBytes(), filter->blockCount() * (kBlock * 2 + 4) + 8);

    int queries = 0;
    for (std::size_t row = 0; row < values.size(); row += 13) {
      const std::string text = values[row].toString();
      if (text.size() < 4) continue;
      // A piece of the cell, upper-cased for half the rows: the folded query is what is looked for.
      const std::size_t from = rng() % (text.size() - 3);
      std::string query = text.substr(from, 3 + rng() % (text.size() - from - 2));
      if (row % 2 == 0)
        for (char& c : query) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      const std::string folded = foldCase(query);
      const std::set<std::uint64_t> rows = candidateRows(*filter, folded, true);
      for (std::uint64_t r = 0; r < values.size(); ++r) {
        if (values[r].isEmpty()) continue;
        if (foldCase(values[r].toString()).find(folded) == std::string::npos) continue;
        EXPECT_EQ(rows.count(r), 1U)
            << "row " << r << " '" << values[r].toString() << "' ~ '" << query << "'";
      }
      ++queries;
    }
    EXPECT_GT(queries, 50);
  }
}

// A column of numbers under a text header, as every number column of a loaded file is: only the
// header's block keeps its few trigrams, and the other blocks answer as blocks without texts.
TEST(SubstringFilterTest, NumbersUnderATextHeaderKeepOneBitmap) {
  std::vector<CellValue> values{CellValue("Amount")};
  for (std::size_t r = 0; r < 4 * kBlock; ++r) values.emplace_back(static_cast<double>(r));
  const SubstringFilter fromValues(values);
  const SubstringFilter fromCopy{CompactColumn(values)};
  for (const SubstringFilter* filter : {&fromValues, &fromCopy}) {
    ASSERT_EQ(filter->blockCount(), 5U);
    // "amount" has four trigrams: a count and four numbers of two bytes.
    EXPECT_EQ(filter->memoryBytes(), (1 + 4) * 2 + 5 * 4 + 8);
    const auto blocksOf = [&](const std::string& folded, bool othersMayShow) {
      std::set<std::uint64_t> blocks;
      for (const std::uint64_t r : candidateRows(*filter, folded, othersMayShow))
        blocks.insert(r / kBlock);
      return std::vector<std::uint64_t>(blocks.begin(), blocks.end());
    };
    EXPECT_EQ(blocksOf("amount", false), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(blocksOf("zzz", false), (std::vector<std::uint64_t>{}));
    EXPECT_EQ(blocksOf("zzz", true), (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
  }
}

// Blocks with few trigrams keep their numbers, blocks with many their bitmap: both find every
// text they hold and leave out a query none of them holds.
TEST(SubstringFilterTest, FewAndManyTrigramsAnswerAlike) {
  std::mt19937 rng(11);
  std::vector<CellValue> values;
  std::vector<std::vector<std::string>> words(9);
  for (std::size_t block = 0; block < words.size(); ++block) {
    for (std::size_t r = 0; r < kBlock; ++r) {
      if (r >= block * 40) {
        values.emplace_back();
        continue;
      }
      std::string word;
      for (int i = 0; i < 3; ++i) word.push_back(static_cast<char>('a' + rng() % 26));
      words[block].push_back(word);
      values.emplace_back(r % 2 == 0 ? word : std::string("X") + word);
    }
  }
  const SubstringFilter fromValues(values);
  const SubstringFilter fromCopy{CompactColumn(values)};
  for (const SubstringFilter* filter : {&fromValues, &fromCopy}) {
    for (std::size_t block = 0; block < words.size(); ++block) {
      for (const std::string& word : words[block]) {
        EXPECT_EQ(candidateRows(*filter, word, false).count(block * kBlock), 1U)
            << word << " in block " << block;
      }
    }
    EXPECT_TRUE(candidateRows(*filter, "98765", false).empty());
    // Less than a 512-byte bitmap for each of the eight blocks with texts: the smaller keep
    // their numbers.
    EXPECT_LT(filter->memoryBytes(), 8 * kBlock * 2);
  }
}

TEST(SubstringFilterTest, LeavesOutBlocksWithoutTheQuery) {
  std::vector<CellValue> values(4 * kBlock + 10);
  for (std::size_t r = 0; r < values.size(); ++r)
    values[r] = CellValue("row " + std::to_string(r % 50));
  values[kBlock + 5] = CellValue("promo code #23720");
  values[4 * kBlock + 3] = CellValue("Größe XL");
  // Numbers among the texts of blocks 2 and 3 (postal codes of a mixed column): candidates only
  // for a query numbers can show.
  values[2 * kBlock + 7] = CellValue(23720.0);
  values[3 * kBlock + 1] = CellValue(Date{2020, 1, 2});
  const SubstringFilter fromValues(values);
  const SubstringFilter fromCopy{CompactColumn(values)};

  struct Case {
    std::string folded;
    bool othersMayShow;
    std::vector<std::uint64_t> blocks;  // candidate blocks
  };
  const Case cases[] = {
      {"#23720", false, {1}},
      {"code #", false, {1}},
      {"größe", false, {4}},
      {"row 4", false, {0, 1, 2, 3}},
      {"zzz", false, {}},
      {"zzz", true, {2, 3}},
      {"237", true, {1, 2, 3}},
      {"#2", false, {0, 1, 2, 3, 4}},  // shorter than a trigram: nothing narrowed
  };
  for (const SubstringFilter* filter : {&fromValues, &fromCopy}) {
    for (const Case& c : cases) {
      std::set<std::uint64_t> blocks;
      for (const std::uint64_t r : candidateRows(*filter, c.folded, c.othersMayShow))
        blocks.insert(r / kBlock);
      EXPECT_EQ(std::vector<std::uint64_t>(blocks.begin(), blocks.end()), c.blocks)
          << c.folded << " others " << c.othersMayShow;
    }
  }
  // Pieces of a pattern must all be there.
  std::vector<std::uint64_t> runs;
  fromValues.forEachCandidateRun(SubstringFilter::probe({"promo", "720"}), false,
                                 [&](std::uint64_t first, std::uint64_t last) {
                                   runs.push_back(first);
                                   runs.push_back(last);
                                 });
  EXPECT_EQ(runs, (std::vector<std::uint64_t>{kBlock, 2 * kBlock - 1}));
}

// A column of more blocks than one task hashes is hashed in pieces side by side and laid end to
// end: every block answers as the one-pass filter of the same values does, whether it keeps a
// bitmap, bit numbers or nothing, in the first piece or a later one, and it holds the same bytes.
TEST(SubstringFilterTest, AColumnHashedInPiecesAnswersAsOnePass) {
  std::mt19937 rng(23);
  std::vector<std::string> words(3000);
  for (std::string& w : words) {
    for (int i = 0; i < 7; ++i) w.push_back(static_cast<char>('a' + rng() % 26));
  }
  words[5] = "Größe";
  const std::uint64_t blocks = 5 * 2048 / 2 + 3;  // two and a half pieces of 2048 blocks, and more
  std::vector<CellValue> values(blocks * kBlock - 100);
  for (std::uint64_t r = 0; r < values.size(); ++r) {
    const std::uint64_t block = r / kBlock;
    const std::uint64_t at = r % kBlock;
    if (block % 7 == 0) continue;  // no text: no bitmap
    if (block % 3 == 0) {
      values[r] = CellValue(words[rng() % words.size()]);  // many trigrams: a bitmap
    } else if (at < 2) {
      values[r] = CellValue(words[(block + at) % 40]);  // few trigrams: bit numbers
    } else if (block % 5 == 0 && at == 9) {
      values[r] = CellValue(static_cast<double>(block));
    }
  }
  const SubstringFilter onePass(values);
  const CompactColumn plain(values);
  const CompactColumn distinct = plain.withDistinctTexts();
  ASSERT_TRUE(distinct.texts());
  ASSERT_GT(distinct.texts()->distinctCount(), 0U);  // a block hashes a repeated text once
  std::vector<std::string> probes(words.begin(), words.begin() + 60);
  probes.push_back("größe");
  probes.push_back("zzzz");
  std::size_t candidates = 0;
  for (const CompactColumn* copy : {&plain, &distinct}) {
    const SubstringFilter inPieces(*copy);
    ASSERT_EQ(inPieces.blockCount(), blocks);
    EXPECT_EQ(inPieces.memoryBytes(), onePass.memoryBytes());
    for (const std::string& word : probes) {
      const SubstringFilter::Probe probe = SubstringFilter::probe({foldCase(word)});
      for (const bool others : {false, true}) {
        for (std::uint64_t b = 0; b < blocks; ++b) {
          const bool may = inPieces.blockMayHold(b, probe, others);
          ASSERT_EQ(may, onePass.blockMayHold(b, probe, others)) << word << " block " << b;
          candidates += may ? 1 : 0;
        }
      }
    }
  }
  // Neither every block nor none: the comparison tells blocks apart.
  EXPECT_GT(candidates, 0U);
  EXPECT_LT(candidates, 2 * probes.size() * 2 * blocks);
}

}  // namespace
}  // namespace tablarium
