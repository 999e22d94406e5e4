/*
 * Compares the index with a brute-force oracle and pins down its edge cases. The differential
 * suite builds one column per case and checks the rows found at three moments: as built, after
 * inserts, and after a rebuild. One row list, one query list and one set of oracle distances run
 * through all three, so rows may only be appended and each insert must go into both the index and
 * the list. The plain tests after it also look into the nodes, the string pool and the counters,
 * where answers alone would not show a difference.
 */
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

#include <gtest/gtest.h>

#include <memory>

#include "hmt_test_util.h"

namespace tablarium::hmt {
namespace {

using namespace fixture;

// Queries: texts of the column, typo'd texts, texts from elsewhere, the empty text.
std::vector<std::string> queriesFor(ColumnKind kind, const std::vector<Row>& rows,
                                    std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> out{""};
  for (int i = 0; i < 4; ++i) out.push_back(rows[rng() % rows.size()].text);
  for (int i = 0; i < 4; ++i) {
    std::string s = rows[rng() % rows.size()].text;
    // The swap works on bytes, not characters, so a text that starts with a multi-byte character
    // can give ill-formed UTF-8; index and oracle must agree on that too. A one-byte text only
    // gets the extra letter.
    if (s.size() > 1) std::swap(s[0], s[1]);
    s += static_cast<char>('a' + rng() % 3);
    out.push_back(s);
  }
  out.push_back(makeText(kind, rng));
  return out;
}

// `truths` holds each query's distances to the rows seen by the calls before, extended here by
// the rows added since: rows never change once added, and the oracle is most of these tests'
// time under the sanitizers.
void expectMatchesOracle(HMTIndex& index, const std::vector<Row>& rows,
                         const std::vector<std::string>& queries,
                         std::vector<std::vector<std::uint32_t>>& truths,
                         const std::string& label) {
  // The first call finds `truths` empty and makes one empty list per query. Lists are matched to
  // queries by position, so later calls must pass the same queries in the same order.
  truths.resize(queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const std::string& q = queries[i];
    std::vector<std::uint32_t>& truth = truths[i];
    // Measures only the rows past those already covered. With 900 rows the first call measures 900
    // per query, the call after 225 inserts measures 225, and the one after the rebuild measures
    // none.
    const std::vector<std::uint32_t> added = oracleDistances(
        std::vector<Row>(rows.begin() + static_cast<std::ptrdiff_t>(truth.size()), rows.end()), q);
    truth.insert(truth.end(), added.begin(), added.end());
    for (std::uint32_t k = 0; k <= 5; ++k) {
      const auto got = index.fuzzySearch(q, static_cast<std::uint8_t>(k));
      // A failed ASSERT returns from this helper only, so the calling test still goes on to its
      // next stage; the label tells which stage failed.
      ASSERT_EQ(rowsOf(got), rowsOf(oracleSearch(rows, truth, k)))
          << label << " query='" << q << "' k=" << k;
    }
  }
}

// One column under test. The size also feeds the random seed, so two cases of equal kind and size
// get the same rows: shared_code_leaf differs from code_leaf only in how its index is built.
struct DiffCase {
  ColumnKind kind;
  std::size_t size;
  // Becomes part of the test's name, so it must be unique in the suite and use only letters,
  // digits and underscores.
  const char* name;
  bool bkLeaves = false;     // the column's shape puts BK-trees under the leaves
  bool sharedTexts = false;  // built as the column builds do, equal texts sharing an identifier
};

class HMTIndexDifferential : public ::testing::TestWithParam<DiffCase> {};

// The index against the brute-force answer: as built, after inserts, after a rebuild.
TEST_P(HMTIndexDifferential, MatchesBruteForce) {
  const DiffCase c = GetParam();
  std::vector<Row> rows = makeColumn(c.kind, c.size, 11 + c.size);
  // Routing objects come from random samples, so a build of a BK-prone column can, rarely, end
  // with no leaf deep and tight enough: build again until the BK path is under test.
  std::unique_ptr<HMTIndex> built;
  Shape shape;
  // Only the build is repeated; the rows stay the same. Cases without bkLeaves stop after one
  // attempt, and if eight attempts give no BK nodes the check on bkNodes below fails.
  for (int attempt = 0; attempt < 8; ++attempt) {
    built = std::make_unique<HMTIndex>();
    if (c.sharedTexts) {
      buildSharingTexts(*built, rows);
    } else {
      buildFrom(*built, rows);
    }
    shape = shapeOf(*built);
    if (!c.bkLeaves || shape.bkNodes > 0) break;
  }
  // Bound only after the loop, because each attempt replaces the object that `built` owns.
  HMTIndex& index = *built;
  ASSERT_NO_THROW(index.validate());
  RecordProperty("shape", std::to_string(shape.internal) + " internal, " +
                              std::to_string(shape.leaves) + " leaves, " +
                              std::to_string(shape.bkNodes) + " BK nodes");
  // Both ends of the size range must give a single leaf: here the columns of 900 and of 60'000
  // rows. Those from 4000 to 8000 must be split into a tree.
  if (c.size >= 50'000 || c.size <= 1000) {
    EXPECT_EQ(shape.internal, 0u);
    EXPECT_EQ(shape.leaves, 1u);
  } else {
    EXPECT_GT(shape.internal, 0u);
  }
  if (c.bkLeaves) {
    EXPECT_GT(shape.bkNodes, 0u);
  }
  // Drawn once, before the inserts, because the distances kept in `truths` belong to exactly these
  // queries.
  const auto queries = queriesFor(c.kind, rows, c.size);
  std::vector<std::vector<std::uint32_t>> truths;
  expectMatchesOracle(index, rows, queries, truths, std::string(c.name) + " built");

  std::mt19937_64 rng(c.size * 3);
  // A quarter of the column, at most 300: 900 rows get 225 inserts, 4000 rows get 300 rather than
  // 1000.
  const std::size_t more = std::min<std::size_t>(300, c.size / 4);
  for (std::size_t i = 0; i < more; ++i) {
    // Every third insert repeats a text already in the list, possibly one inserted a moment ago.
    // The row number is the list's length before the push, so it goes up by one each time.
    Row r{i % 3 == 0 ? rows[rng() % rows.size()].text : makeText(c.kind, rng), rows.size()};
    index.insert(r.text, r.row);
    rows.push_back(r);
  }
  // Repeated texts must count as entries of their own, or this total falls short.
  EXPECT_EQ(index.entryCount(), rows.size());
  ASSERT_NO_THROW(index.validate());
  expectMatchesOracle(index, rows, queries, truths, std::string(c.name) + " after inserts");

  index.rebuild();
  ASSERT_NO_THROW(index.validate());
  expectMatchesOracle(index, rows, queries, truths, std::string(c.name) + " after rebuild");
}

INSTANTIATE_TEST_SUITE_P(
    Columns, HMTIndexDifferential,
    ::testing::Values(DiffCase{ColumnKind::Random, 900, "random_leaf"},
                      DiffCase{ColumnKind::Random, 6000, "random_tree"},
                      DiffCase{ColumnKind::ShortCode, 900, "code_leaf"},
                      DiffCase{ColumnKind::ShortCode, 8000, "code_tree", true},
                      DiffCase{ColumnKind::Duplicates, 5000, "duplicates_tree", true},
                      DiffCase{ColumnKind::Combining, 4000, "combining_tree"},
                      DiffCase{ColumnKind::Random, 60'000, "random_big_leaf"},
                      DiffCase{ColumnKind::ShortCode, 900, "shared_code_leaf", false, true},
                      DiffCase{ColumnKind::ShortCode, 8000, "shared_code_tree", true, true},
                      DiffCase{ColumnKind::Duplicates, 5000, "shared_duplicates_tree", true, true},
                      DiffCase{ColumnKind::Combining, 4000, "shared_combining_tree", false, true},
                      DiffCase{ColumnKind::Duplicates, 60'000, "shared_big_leaf", false, true}),
    [](const ::testing::TestParamInfo<DiffCase>& p) { return std::string(p.param.name); });

// Gives texts that all differ, each ending in its own row number: row 7 holds "text7".
std::vector<Row> numbered(std::size_t n) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < n; ++i) rows.push_back({"text" + std::to_string(i), i});
  return rows;
}

// Pins the lower limit exactly: 1000 entries still share one leaf, and the 1001st makes the build
// split.
TEST(HMTIndex, SizeDecidesBetweenOneLeafAndATree) {
  HMTIndex small, large;
  buildFrom(small, numbered(1000));
  buildFrom(large, numbered(1001));
  ASSERT_EQ(small.nodes().size(), 1u);
  EXPECT_EQ(small.nodes()[small.root()].kind, kLeafNode);
  EXPECT_EQ(small.nodes()[small.root()].entries.size(), 1000u);
  EXPECT_EQ(large.nodes()[large.root()].kind, kInternalNode);
  EXPECT_EQ(large.entryCount(), 1001u);
}

TEST(HMTIndex, DuplicateTextsKeepEveryRow) {
  // Deep, tight leaves become BK-trees; equal texts there once kept only the first row.
  HMTIndex index;
  const std::vector<Row> rows = makeColumn(ColumnKind::ShortCode, 8000, 5);
  buildFrom(index, rows);
  std::size_t checked = 0;
  for (const Node& n : index.nodes()) {
    // A child in slot 0 lies at distance 0 from the pivot, so such a node is known to have an
    // equal text below it. Five nodes are enough, since each check scans all 8000 rows.
    if (n.kind != kBKNode || n.slots[0] == kNoId || checked == 5) continue;
    const std::string text(index.stringPool().get(n.pivot));
    std::size_t expected = 0;
    for (const Row& r : rows) expected += r.text == text;
    EXPECT_EQ(index.exactSearch(text).size(), expected) << text;
    EXPECT_EQ(index.fuzzySearch(text, 0).size(), expected) << text;
    ++checked;
  }
  // Keeps the test from passing without having checked anything, should the build yield too few
  // such nodes.
  EXPECT_EQ(checked, 5u);
}

TEST(HMTIndex, EqualTextsAreStoredAndMeasuredOnce) {
  // Two NFC spellings of one text are told apart as they stand, then answer alike.
  const std::vector<Row> rows{{"Paris", 0},        {"Lyon", 1},  {"Paris", 2}, {"caf\xC3\xA9", 3},
                              {"cafe\xCC\x81", 4}, {"Paris", 5}, {"Lyon", 6}};
  HMTIndex index;
  buildSharingTexts(index, rows);
  // Seven rows need four identifiers: "Paris", "Lyon" and the two spellings of the accented word.
  // Equal texts are looked for by the bytes as given, before the pool brings them to form C.
  EXPECT_EQ(index.stringPool().size(), 4u);
  EXPECT_EQ(index.entryCount(), rows.size());
  const Node& leaf = index.nodes()[index.root()];
  ASSERT_TRUE(leaf.texts);
  std::size_t texts = 0, entries = 0;
  for (const auto& [length, group] : leaf.texts->byLength) {
    texts += group.textCount();
    entries += group.entries.size();
    // The last end must close the group's entry list, otherwise trailing entries would belong to
    // no text.
    ASSERT_EQ(group.entryEnds.back(), group.entries.size());
  }
  EXPECT_EQ(texts, 4u);
  EXPECT_EQ(entries, rows.size());
  const auto rowsFound = [&](const std::vector<SearchResult>& r) {
    std::vector<std::uint64_t> out;
    for (const SearchResult& x : r) out.push_back(x.externalId);
    return out;
  };
  EXPECT_EQ(rowsFound(index.exactSearch("Paris")), (std::vector<std::uint64_t>{0, 2, 5}));
  EXPECT_EQ(rowsFound(index.fuzzySearch("Pari", 1)), (std::vector<std::uint64_t>{0, 2, 5}));
  EXPECT_EQ(rowsFound(index.fuzzySearch("caf\xC3\xA9", 0)), (std::vector<std::uint64_t>{3, 4}));
  index.insert("Paris", 7);
  EXPECT_EQ(rowsFound(index.fuzzySearch("Paris", 0)), (std::vector<std::uint64_t>{0, 2, 5, 7}));
  // A file keeps the sharing: the inserted text is the only new identifier.
  const auto back = HMTIndex::fromBytes(index.serialize());
  EXPECT_EQ(back->stringPool().size(), 5u);
  EXPECT_EQ(rowsFound(back->fuzzySearch("Lyon", 1)), (std::vector<std::uint64_t>{1, 6}));
  EXPECT_EQ(rowsFound(back->fuzzySearch("Paris", 0)), (std::vector<std::uint64_t>{0, 2, 5, 7}));
}

// Once the query is composed, row 0 is equal to it, row 1 differs by one replaced letter and row 2
// by one added letter, so all three fall within distance 1. Counted as it stands, the accent would
// be a character of its own.
TEST(HMTIndex, QueryIsComparedInCompositionFormC) {
  HMTIndex index;
  buildFrom(index, {{"caf\xC3\xA9", 0}, {"cafe", 1}, {"cafe\xCC\x81s", 2}});
  const auto hits = index.fuzzySearch("cafe\xCC\x81", 1);  // decomposed é
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].externalId, 0u);
  EXPECT_EQ(hits[0].distance, 0);
  EXPECT_EQ(index.exactSearch("cafe\xCC\x81").size(), 1u);
}

TEST(HMTIndex, EmptyIndexAnswersNothingAndFirstInsertMakesALeaf) {
  HMTIndex index;
  EXPECT_TRUE(index.fuzzySearch("x", 3).empty());
  EXPECT_EQ(index.stringPool().size(), 0u);
  EXPECT_EQ(index.depth(), 0u);
  index.insert("hello", 7);
  ASSERT_EQ(index.nodes().size(), 1u);
  EXPECT_EQ(index.entryCount(), 1u);
  EXPECT_EQ(index.depth(), 1u);
  ASSERT_EQ(index.fuzzySearch("helo", 1).size(), 1u);
  EXPECT_EQ(index.fuzzySearch("helo", 1)[0].externalId, 7u);
}

// Rows are kept in 32 bits: the highest fits, one past it is refused before anything changes.
TEST(HMTIndex, RowsPastThirtyTwoBitsAreRefused) {
  HMTIndex index;
  index.insert("hello", UINT32_MAX);
  EXPECT_EQ(index.fuzzySearch("hello", 0).at(0).externalId, UINT32_MAX);
  // The sum is made in 64 bits on purpose: in 32 bits it would wrap to 0, which is a valid row.
  EXPECT_THROW(index.insert("world", std::uint64_t{UINT32_MAX} + 1), HMTException);
  EXPECT_EQ(index.entryCount(), 1u);
  // The refused text must not stay behind in the pool, so the row has to be checked before the
  // text is added.
  EXPECT_EQ(index.stringPool().size(), 1u);
  EXPECT_THROW((Entry{0, std::uint64_t{1} << 40}), HMTException);
}

// Removal reports false even for a text the index holds, and the entry can still be found
// afterwards.
TEST(HMTIndex, RemoveChangesNothingButTheCounter) {
  HMTIndex index;
  buildFrom(index, numbered(50));
  EXPECT_FALSE(index.remove("text1"));
  EXPECT_EQ(index.getChangesSinceRebalance(), 1u);
  EXPECT_EQ(index.exactSearch("text1").size(), 1u);
}

TEST(HMTIndex, EmptyBuildEmptiesTheIndex) {
  HMTIndex index;
  buildFrom(index, numbered(50));
  index.build({});
  EXPECT_EQ(index.entryCount(), 0u);
  EXPECT_EQ(index.root(), kNoId);
  EXPECT_TRUE(index.fuzzySearch("text1", 2).empty());
}

TEST(HMTIndex, CancelledBuildLeavesAnEmptyConsistentIndex) {
  HMTIndex index;
  buildFrom(index, numbered(50));
  std::vector<Entry> entries;
  // The identifiers come from this index's own pool. The same list is built again below, so a
  // cancelled build must leave the pool's texts in place.
  for (std::uint64_t r = 0; r < 20; ++r) entries.push_back({index.stringPool().add("again"), r});
  // Cancelling before the build shows that the request stays set until resetCancellation; the
  // build does not clear it on starting.
  index.cancel();
  try {
    index.build(entries);
    FAIL() << "build was not cancelled";
  } catch (const OperationCancelledException& e) {
    EXPECT_STREQ(e.what(), "Build cancelled");
  }
  // The 50 entries of the earlier build are gone as well: a cancelled build does not fall back to
  // the old contents.
  EXPECT_EQ(index.entryCount(), 0u);
  EXPECT_EQ(index.root(), kNoId);
  EXPECT_NO_THROW(index.validate());
  EXPECT_TRUE(index.fuzzySearch("again", 0).empty());
  index.resetCancellation();
  index.build(entries);
  EXPECT_EQ(index.entryCount(), 20u);
  EXPECT_EQ(index.fuzzySearch("again", 0).size(), 20u);
}

// 5000 entries are enough for a tree, so the build passes through more than the making of one
// leaf.
TEST(HMTIndex, BuildReportsItsPhasesInOrder) {
  HMTIndex index;
  std::vector<Entry> entries;
  for (std::uint64_t r = 0; r < 5000; ++r)
    entries.push_back({index.stringPool().add("t" + std::to_string(r)), r});
  std::vector<BuildProgress> seen;
  index.build(entries, [&](const BuildProgress& p) { seen.push_back(p); });
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front().phase, 0u);
  std::vector<std::uint32_t> phases;
  for (const BuildProgress& p : seen) {
    EXPECT_EQ(p.total, 5000u);
    // Runs of reports from one phase shrink to one number. A phase that came back later would be
    // listed again and break the comparison.
    if (phases.empty() || phases.back() != p.phase) phases.push_back(p.phase);
  }
  // Phase 3 is not among the reports of a build.
  EXPECT_EQ(phases, (std::vector<std::uint32_t>{0, 1, 2, 4}));
  EXPECT_EQ(seen.back().processed, 5000u);
}

// A cancelled search gives an empty answer instead of throwing, so a caller cannot tell it from a
// search without hits by the result alone.
TEST(HMTIndex, CancelledTokenStopsSequentialSearches) {
  HMTIndex index;
  buildFrom(index, numbered(200));
  index.cancel();
  EXPECT_TRUE(index.fuzzySearch("text1", 1).empty());
  index.resetCancellation();
  EXPECT_FALSE(index.fuzzySearch("text1", 1).empty());
}

TEST(HMTIndex, LongTextsAreKeptWhole) {
  HMTIndex index;
  // 70'003 bytes are more than a 16-bit length can express, so a length cut to that width would
  // show here.
  const std::string longText = std::string(70'000, 'x') + "end";
  buildFrom(index, {{longText, 0}, {"short", 1}});
  ASSERT_EQ(index.stringPool().get(index.nodes()[index.root()].entries[0].stringId).size(),
            longText.size());
  ASSERT_EQ(index.exactSearch(longText).size(), 1u);
  std::string typo = longText;
  typo[100] = 'y';
  const auto hits = index.fuzzySearch(typo, 2);
  ASSERT_EQ(hits.size(), 1u);
  // One replaced letter in 70'003 counts as distance 1, while "short" is far outside the limit of
  // 2.
  EXPECT_EQ(hits[0].distance, 1);
}

TEST(HMTIndex, StatsTextCountsNodesAndEntries) {
  HMTIndex index;
  buildFrom(index, numbered(10));
  const std::string stats = index.getStatsText();
  EXPECT_NE(stats.find("HMT Index Stats:\n  Total nodes: 1\n  - M-tree internal: 0\n"
                       "  - M-tree leaf: 1\n  - BK nodes: 0\n  Total entries: 10\n"),
            std::string::npos)
      << stats;
  EXPECT_NE(stats.find("Changes since rebalance: 0 / 1000"), std::string::npos) << stats;
}

}  // namespace
}  // namespace tablarium::hmt
