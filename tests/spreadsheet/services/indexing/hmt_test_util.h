/*
 * Generates repeatable columns, loads them into an index and works out the right answers by brute
 * force. A test makes rows from a seed, builds with buildFrom or buildSharingTexts, and compares
 * the index's results with oracleSearch over distances from oracleDistances. Both sides pass
 * through rowsOf before they are compared. The row number ties the two together, as it is stored
 * as the entry's external identifier.
 */
#pragma once
// Columns and a brute-force answer for the fuzzy-index tests.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unicode.h"
#include "spreadsheet/services/indexing/fuzzy/distinct_text_adder.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

namespace tablarium::hmt::fixture {

// Plain optimal string alignment over code points, no cut-off: obviously right, slow.
inline std::uint32_t osaOracle(std::string_view a, std::string_view b) {
  // Decoding first makes an edit cost one per code point; on raw bytes, replacing "e" by a
  // two-byte letter would cost 2.
  const std::u32string x = platform::utf8Decode(a), y = platform::utf8Decode(b);
  const std::size_t m = x.size(), n = y.size(), w = n + 1;
  // One block for the table: the differential tests call this per row and query, and an
  // allocation per table row is most of their time under the sanitizers.
  std::vector<std::uint32_t> d((m + 1) * w);
  // Maps a cell to the flat block with w cells per row: for n = 3, cell (2, 1) is d[9].
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return d[i * w + j]; };
  // The borders are distances to an empty string, so an empty input gives the other one's length.
  for (std::size_t i = 0; i <= m; ++i) at(i, 0) = static_cast<std::uint32_t>(i);
  for (std::size_t j = 0; j <= n; ++j) at(0, j) = static_cast<std::uint32_t>(j);
  for (std::size_t i = 1; i <= m; ++i)
    for (std::size_t j = 1; j <= n; ++j) {
      const std::uint32_t c = x[i - 1] == y[j - 1] ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + c});
      // Two swapped neighbours count as one edit: "ab" to "ba" costs 1 here instead of two
      // replacements. The swap builds on the cell before both letters, so a swapped pair is not
      // edited again.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + c);
    }
  return at(m, n);
}

struct Row {
  std::string text;
  std::uint64_t row;
};

// Every row within k of the query, sorted by distance then row; distances[i] per row precomputed.
inline std::vector<SearchResult> oracleSearch(const std::vector<Row>& rows,
                                              const std::vector<std::uint32_t>& distances,
                                              std::uint32_t k) {
  // distances must run parallel to rows, one value for each. The narrowing to eight bits is exact
  // as long as k is at most 255, since larger distances are filtered out first.
  std::vector<SearchResult> out;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (distances[i] <= k)
      out.push_back({kNoId, rows[i].row, static_cast<std::uint8_t>(distances[i])});
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::uint32_t> oracleDistances(const std::vector<Row>& rows,
                                                  std::string_view query) {
  // Query and rows are both brought to NFC, so a letter with a combining accent is at distance 0
  // from its precomposed form.
  const std::string q = platform::toNfc(query);
  std::vector<std::uint32_t> d;
  d.reserve(rows.size());
  for (const Row& r : rows) d.push_back(osaOracle(platform::toNfc(r.text), q));
  return d;
}

// (row, distance) pairs: string identifiers differ between the index and the oracle.
inline std::vector<std::pair<std::uint64_t, std::uint8_t>> rowsOf(
    const std::vector<SearchResult>& r) {
  // The order is kept, so comparing two of these lists also checks how the index sorted its
  // results.
  std::vector<std::pair<std::uint64_t, std::uint8_t>> out;
  for (const SearchResult& s : r) out.emplace_back(s.externalId, s.distance);
  return out;
}

enum class ColumnKind { Random, ShortCode, Duplicates, Combining };

inline std::string randomWord(std::mt19937_64& rng, std::string_view alphabet, std::size_t lo,
                              std::size_t hi) {
  // Both ends of the length range are included. The alphabet must not be empty, or size() - 1
  // wraps round, and must be ASCII, because single bytes are picked.
  std::uniform_int_distribution<std::size_t> len(lo, hi), pick(0, alphabet.size() - 1);
  std::string s;
  for (std::size_t i = len(rng); i > 0; --i) s.push_back(alphabet[pick(rng)]);
  return s;
}

inline std::string makeText(ColumnKind kind, std::mt19937_64& rng) {
  switch (kind) {
    case ColumnKind::Random:
      return randomWord(rng, "abcdefghijklmnopqrstuvwxyzAB", 3, 12);
    case ColumnKind::ShortCode:
      // There are only 4 + 16 + 64 + 256 + 1024 = 1364 such codes, so a column of 3,000 rows is
      // bound to repeat some.
      return randomWord(rng, "ABCD", 1, 5);
    case ColumnKind::Duplicates: {
      static const char* const names[] = {"Smith",  "Smyth",  "Jones",  "Brown", "Browne",
                                          "Taylor", "Tailor", "Wilson", "Evans", "Thomas"};
      std::string s = names[rng() % 10];
      // About one name in four gets a random letter in one place, which yields near misses beside
      // the exact repeats.
      if (rng() % 4 == 0) s[rng() % s.size()] = static_cast<char>('a' + rng() % 26);
      return s;
    }
    case ColumnKind::Combining: {
      // Precomposed and decomposed letters, non-BMP characters.
      static const char* const parts[] = {
          "e", "\xC3\xA9",         "e\xCC\x81",        "u\xCC\x88", "\xC3\xBC",
          "n", "\xF0\x9F\x98\x80", "\xF0\x90\x8D\x88", "a",         "o"};
      std::string s;
      for (std::size_t i = 2 + rng() % 6; i > 0; --i) s += parts[rng() % 10];
      return s;
    }
  }
  return {};
}

inline std::vector<Row> makeColumn(ColumnKind kind, std::size_t n, std::uint64_t seed) {
  // One generator feeds the whole column, so the same kind, size and seed give the same rows again
  // with the same standard library.
  std::mt19937_64 rng(seed);
  std::vector<Row> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) rows.push_back({makeText(kind, rng), i});
  return rows;
}

inline void buildFrom(HMTIndex& index, const std::vector<Row>& rows) {
  std::vector<Entry> entries;
  entries.reserve(rows.size());
  // The text goes into the index's own pool before build, because an entry carries only the
  // identifier. Repeated texts are added again for each row.
  for (const Row& r : rows) entries.push_back({index.stringPool().add(r.text), r.row});
  index.build(entries);
}

// As the column builds do it: equal texts share one pool identifier.
inline void buildSharingTexts(HMTIndex& index, const std::vector<Row>& rows) {
  std::vector<Entry> entries;
  entries.reserve(rows.size());
  // The lambda states its return type because a deduced one would be a std::string copy, and a
  // view of that would dangle. The views point into rows.
  DistinctTextAdder adder(index.stringPool(),
                          [&rows](std::size_t i) -> std::string_view { return rows[i].text; });
  for (std::size_t i = 0; i < rows.size(); ++i) entries.push_back({adder.add(i), rows[i].row});
  index.build(entries);
}

struct Shape {
  std::size_t internal = 0, leaves = 0, bkNodes = 0, listEntries = 0;
};
inline Shape shapeOf(const HMTIndex& index) {
  Shape s;
  // Counts what the node array holds, without asking whether a node can be reached from the root.
  for (const Node& n : index.nodes()) {
    if (n.kind == kInternalNode) ++s.internal;
    if (n.kind == kLeafNode) ++s.leaves;
    if (n.kind == kBKNode) ++s.bkNodes;
    // Entries of leaves in other modes are left out of this sum.
    if (n.kind == kLeafNode && n.leafMode == kListMode) s.listEntries += n.entries.size();
  }
  return s;
}

}  // namespace tablarium::hmt::fixture
