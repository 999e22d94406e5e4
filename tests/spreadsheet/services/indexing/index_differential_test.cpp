// Every index against a plain scan of random columns: non-ASCII texts, mixed case, duplicates,
// empty cells, other types mixed in, and dates around leap days.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

#include "platform/unicode.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/columns/compact_column_indexes.h"
#include "spreadsheet/services/indexing/manager/compact_index_manager.h"
#include "spreadsheet/services/indexing/text_keys/wildcard_match.h"

namespace tablarium {
namespace {

// Pieces chosen to collide on keys and to change under folding.
const char* const kPieces[] = {
    "a",        "A",           "b", "p",        "P",        "\xC3\xA9",         "\xC3\x89",
    "\xC3\x9F", "\xC4\xB0",    "i", "\xCE\xA3", "\xCF\x83", "\xF0\x9D\x92\xB3", "x",
    "k",        "\xE2\x84\xAA"};

// Joins zero to five pieces, so an empty text can come up, which is a different cell from one
// without a value.
std::string randomText(std::mt19937& rng) {
  std::string s;
  const int n = std::uniform_int_distribution<int>(0, 5)(rng);
  for (int i = 0; i < n; ++i) s += kPieces[rng() % std::size(kPieces)];
  return s;
}

ColumnValues randomTextColumn(std::mt19937& rng, std::size_t rows) {
  ColumnValues column;
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < rows; ++i) {
    // Out of ten draws, one gives an empty cell, one a number, two a repeat of an earlier text and
    // six a new text. Until a text has been seen, the repeats become new texts as well.
    const auto kind = rng() % 10;
    if (kind == 0) {
      column.emplace_back();
    } else if (kind == 1) {
      column.emplace_back(static_cast<double>(rng() % 5));
    } else if (kind < 4 && !seen.empty()) {
      column.emplace_back(seen[rng() % seen.size()]);  // duplicates
    } else {
      seen.push_back(randomText(rng));
      column.emplace_back(seen.back());
    }
  }
  return column;
}

// The expected answer for text lookups: matching rows in ascending order. Cells of other types and
// empty texts are passed over before pred is asked.
template <class Pred>
IndexRows scanTexts(const ColumnValues& column, Pred&& pred) {
  IndexRows rows;
  for (std::size_t i = 0; i < column.size(); ++i) {
    if (column[i].isText() && !column[i].textView().empty() && pred(column[i].textView())) {
      rows.push_back(i);
    }
  }
  return rows;
}

// The oracle for wildcards: "*" and "?" over code points, by recursion (fine for short texts).
bool globReference(const std::u32string& t, std::size_t ti, const std::u32string& p,
                   std::size_t pi) {
  if (pi == p.size()) return true;  // unanchored at the end
  if (p[pi] == U'*') {
    // The star may take nothing, or any run up to the end of the text, which is why k goes as far
    // as t.size().
    for (std::size_t k = ti; k <= t.size(); ++k) {
      if (globReference(t, k, p, pi + 1)) return true;
    }
    return false;
  }
  // The pattern still wants a character here and the text has none left.
  if (ti == t.size()) return false;
  return (p[pi] == U'?' || p[pi] == t[ti]) && globReference(t, ti + 1, p, pi + 1);
}

bool globAnywhere(const std::string& text, const std::string& pattern) {
  // An empty pattern matches empty text only. Without this line the recursion would accept it at
  // once for any text.
  if (pattern.empty()) return text.empty();
  const std::u32string t = platform::utf8Decode(text), p = platform::utf8Decode(pattern);
  // Trying each start leaves the match unanchored at the front. The position past the last
  // character counts too, so "*" also matches an empty text.
  for (std::size_t start = 0; start <= t.size(); ++start) {
    if (globReference(t, start, p, 0)) return true;
  }
  return false;
}

std::string randomQuery(std::mt19937& rng, const ColumnValues& column) {
  const CellValue& v = column[rng() % column.size()];
  // Three times in four a text cell supplies the query itself, so that many lookups have something
  // to find. The column must have rows, or the modulo above divides by zero.
  std::string q = v.isText() && rng() % 4 != 0 ? std::string(v.textView()) : randomText(rng);
  if (rng() % 2) q = platform::toUpper(q);
  return q;
}

TEST(IndexDifferential, TextLookupsEqualAScan) {
  // The seed is fixed, so a failing query comes up again on the next run.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 20; ++round) {
    const ColumnValues column = randomTextColumn(rng, 300);
    IndexManager built;
    built.buildColumnIndex(0, column, kIndexTypeText);
    // Chunk lists are not stored in the blob, so this copy has to reach the same answers as built
    // without them.
    IndexManager restored;  // key array only
    ASSERT_TRUE(restored.deserialize(built.serialize()));
    CompactTextIndex compact;
    compact.build(column);

    for (int q = 0; q < 40; ++q) {
      const std::string query = randomQuery(rng, column);
      const std::string folded = foldCase(query);
      const auto foldedOf = [](std::string_view t) { return foldCase(t); };
      // An empty query is expected to find no rows, even where the column holds empty texts.
      const IndexRows exact =
          query.empty() ? IndexRows{}
                        : scanTexts(column, [&](auto t) { return foldedOf(t) == folded; });
      EXPECT_EQ(built.searchExact(0, CellValue(query), column), exact) << query;
      EXPECT_EQ(restored.searchExact(0, CellValue(query), column), exact) << query;

      // The cut counts bytes, not letters: a lone four-byte letter is cut to 4 / 2 + 1 = 3 bytes,
      // so prefixes that end inside a letter are tried too. An empty query stays empty.
      const std::string prefix = query.substr(0, query.size() / 2 + 1);
      const std::string foldedPrefix = foldCase(prefix);
      const IndexRows starts = prefix.empty() ? IndexRows{} : scanTexts(column, [&](auto t) {
        return foldedOf(t).starts_with(foldedPrefix);
      });
      EXPECT_EQ(built.searchPrefix(0, prefix, column), starts) << prefix;
      EXPECT_EQ(restored.searchPrefix(0, prefix, column), starts) << prefix;
      const IndexRows contains = prefix.empty() ? IndexRows{} : scanTexts(column, [&](auto t) {
        return foldedOf(t).find(foldedPrefix) != std::string::npos;
      });
      EXPECT_EQ(built.searchContains(0, prefix, column), contains) << prefix;

      // CompactTextIndex: exact bytes first, else folded; contains over every row.
      const IndexRows sameBytes = scanTexts(column, [&](auto t) { return t == query; });
      // If the column holds both "A" and "a", the query "A" must give only the rows with "A". The
      // folded matches count only when no cell has the same bytes.
      EXPECT_EQ(compact.find(CellValue(query)), sameBytes.empty() ? exact : sameBytes) << query;
      if (!prefix.empty()) {
        EXPECT_EQ(compact.findContaining(prefix), contains) << prefix;
      }
      std::u32string chars = platform::utf8Decode(prefix);
      for (char32_t& c : chars) {
        // About a quarter of the characters become wildcards, split evenly between the two kinds.
        if (rng() % 4 == 0) c = rng() % 2 ? U'*' : U'?';
      }
      std::string pattern = platform::utf8Encode(chars);
      pattern = "*" + pattern;  // keep it a wildcard query
      IndexRows globbed;
      for (std::size_t i = 0; i < column.size(); ++i) {
        // A cell that is not text counts as an empty text here, so a bare "*" is expected to
        // return every row. This is why scanTexts, which skips such cells, is not used.
        const std::string text = column[i].isText() ? std::string(column[i].textView()) : "";
        // Neither side is folded before this check, so a wildcard query is expected to respect
        // case.
        if (globAnywhere(text, pattern)) globbed.push_back(i);
      }
      EXPECT_EQ(compact.findContaining(pattern), globbed) << pattern;
    }
  }
}

// A date as a tuple: the oracle orders dates without any day number.
std::tuple<int, int, int> parts(const Date& d) {
  // Tuples compare year, then month, then day, so a mistake in the index's day arithmetic cannot
  // creep into the expected answer.
  return {d.year, d.month, d.day};
}

TEST(IndexDifferential, RangeLookupsEqualAScan) {
  // Values whose sign and exponent bits differ from the common ones.
  const double kExtremes[] = {HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 5e-324, -5e-324};
  std::mt19937 rng(42);
  const auto randomDate = [&rng] {
    // Around leap days of leap and common years, century rules included.
    const int years[] = {1900, 2000, 2023, 2024, 2100};
    const int year = years[rng() % std::size(years)];
    const int month = 2 + static_cast<int>(rng() % 2);
    // Gives 26 to 29 February or 1 to 3 March, which keeps the dates close to the place where day
    // counts go wrong.
    const int day = month == 2 ? 26 + static_cast<int>(rng() % 4) : 1 + static_cast<int>(rng() % 3);
    Date d{year, month, day};
    // The 29th becomes the 28th in 1900, 2023 and 2100. In 2000, divisible by 400, and in 2024 it
    // stays.
    if (d.month == 2 && d.day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) {
      d.day = 28;
    }
    return d;
  };
  for (int round = 0; round < 20; ++round) {
    ColumnValues numbers, dates;
    for (int i = 0; i < 400; ++i) {
      // One draw sets the kind of both cells in a row. Ordinary numbers run from -5 to 7.25 in
      // quarters, which doubles hold exactly, so repeats and equal matches are common among 400
      // rows.
      const auto kind = rng() % 8;
      // NaN never matches and -0 equals 0.
      numbers.push_back(kind == 0                     ? CellValue()
                        : kind == 1                   ? CellValue("7")
                        : kind == 2 && rng() % 4 == 0 ? CellValue(std::nan(""))
                        : kind == 3 && rng() % 4 == 0 ? CellValue(-0.0)
                        : kind == 4 && rng() % 4 == 0
                            ? CellValue(kExtremes[rng() % std::size(kExtremes)])
                            : CellValue(static_cast<double>(rng() % 50) / 4.0 - 5.0));
      // A number in the date column is a cell the date index has to leave out.
      dates.push_back(kind == 0   ? CellValue()
                      : kind == 1 ? CellValue(3.0)
                                  : CellValue(randomDate()));
    }
    IndexManager m;
    m.buildColumnIndex(0, numbers, kIndexTypeNumber);
    m.buildColumnIndex(1, dates, kIndexTypeDate);
    IndexManager restored;
    ASSERT_TRUE(restored.deserialize(m.serialize()));
    CompactRangeIndex compactDates(kIndexTypeDate);
    compactDates.build(dates);

    for (int q = 0; q < 30; ++q) {
      // The bounds lie on the same quarter steps as the cells, so they often equal a stored value
      // and test that both ends are included.
      double lo = static_cast<double>(rng() % 50) / 4.0 - 5.0,
             hi = lo + static_cast<double>(rng() % 20) / 4.0;
      // Every seventh query has its bounds reversed. No value then passes the scan, unless the two
      // were equal.
      if (q % 7 == 0) std::swap(lo, hi);
      // Queries 1, 11 and 21 run from minus infinity to 1e300, so minus infinity is in range and
      // plus infinity is not. They also make the equality lookup search for minus infinity.
      if (q % 10 == 1) {
        lo = -HUGE_VAL;
        hi = 1e300;
      }
      IndexRows inRange, equal;
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        // The text "7" is skipped here even though it looks like a number, so it must not turn up
        // in the number index either.
        if (!numbers[i].isNumber()) continue;
        const double v = numbers[i].asNumber();
        // NaN fails these comparisons and so enters neither list, while -0.0 compares equal to
        // 0.0.
        if (lo <= v && v <= hi) inRange.push_back(i);
        if (v == lo) equal.push_back(i);
      }
      EXPECT_EQ(m.searchRange(0, CellValue(lo), CellValue(hi)), inRange);
      EXPECT_EQ(restored.searchRange(0, CellValue(lo), CellValue(hi)), inRange);
      EXPECT_EQ(m.searchExact(0, CellValue(lo), numbers), equal);

      // The two dates are drawn independently and may come out reversed, in which case the scan
      // expects an empty range.
      Date dlo = randomDate(), dhi = randomDate();
      IndexRows datesIn, datesEqual;
      for (std::size_t i = 0; i < dates.size(); ++i) {
        if (!dates[i].isDate()) continue;
        const auto p = parts(dates[i].asDate());
        if (parts(dlo) <= p && p <= parts(dhi)) datesIn.push_back(i);
        if (p == parts(dlo)) datesEqual.push_back(i);
      }
      EXPECT_EQ(m.searchRange(1, CellValue(dlo), CellValue(dhi)), datesIn) << dlo.toString();
      EXPECT_EQ(restored.searchRange(1, CellValue(dlo), CellValue(dhi)), datesIn);
      EXPECT_EQ(compactDates.findRange(CellValue(dlo), CellValue(dhi)), datesIn);
      // The equality lookup reuses the lower bound and must return every row that holds that date.
      EXPECT_EQ(m.searchExact(1, CellValue(dlo), dates), datesEqual) << dlo.toString();
    }
  }
}

}  // namespace
}  // namespace tablarium
