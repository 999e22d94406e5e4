// Finds over columns of numbers, dates, times and date-times that their range indexes answer, and
// over columns of texts that their chunk lists' distinct texts answer, each distinct value shown
// once: the same hits, in the same order, as a plain scan of the
// cells, through edits, hidden rows and automatic indexing switched off; and an index that is
// out of date without knowing it never gives a hit the cell does not show.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"
#include "spreadsheet/services/search/range_index_hits.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/support/plain_find_scan.h"

namespace tablarium {
namespace {

class EveryFifthRowHidden : public IRowVisibility {
 public:
  bool isRowVisible(std::uint64_t row) const override { return row % 5 != 3; }
  bool hidesAnyRow() const override { return true; }
};

std::vector<std::string> hitNames(const std::vector<CellAddress>& hits) {
  std::vector<std::string> out;
  for (const CellAddress& a : hits) out.push_back(a.toString());
  return out;
}

struct IndexedCase {
  const char* name;
  bool answered;  // by its range index while that is current (the texts: by their own)
  CellValue (*at)(int r);
};

// Past one piece of rows read side by side, so that the range indexes are asked.
constexpr int kIndexedRows = 66000;

const IndexedCase kIndexedCases[] = {
    // Whole numbers with repeats, negative ones.
    {"whole", true,
     [](int r) { return CellValue(static_cast<double>((r * 7919LL) % 20011) * (r % 4 ? 1 : -1)); }},
    // Two places; a gap now and then.
    {"price", true,
     [](int r) {
       return r % 997 == 1 ? CellValue() : CellValue(static_cast<double>(r % 5000 - 1000) / 100);
     }},
    {"date", true,
     [](int r) {
       return CellValue(Date{1990 + r % 60, 1 + r % 12, 1 + r * 7 % 28});
     }},
    {"time", true,
     [](int r) {
       return CellValue(Time{r % 24, r * 7 % 60, r * 13 % 60});
     }},
    {"stamp", true,
     [](int r) {
       return CellValue(DateTime{Date{2016 + r % 5, 1 + r % 12, 1 + r % 31 % 28},
                                 Time{r * 5 % 24, r * 11 % 60, r % 60}});
     }},
    // Days and clock times of no calendar: the index counts 2021-02-30 as 2021-03-02 and 24:00
    // as the next day's midnight, so these columns are read.
    {"no calendar day", false,
     [](int r) {
       return r % 1001 == 0 ? CellValue(Date{2021, 2, 30}) : CellValue(Date{2021, 3, 1 + r % 3});
     }},
    {"no clock time", false,
     [](int r) {
       return CellValue(DateTime{Date{2020, 1, 1 + r % 2}, Time{r % 999 == 0 ? 24 : r % 24, 0, 0}});
     }},
    // Texts repeated (each distinct one kept once by the index), mixed case and non-ASCII, a gap
    // now and then.
    {"word", false,
     [](int r) {
       static const char* const kWords[] = {"Stamp T2", "ÄT42x", "order 42", "t-0", "plain", "ÉTÉ"};
       return r % 501 == 0 ? CellValue()
                           : CellValue(std::string(kWords[r % 6]) + std::to_string(r % 7));
     }},
    // Numbers with a precision or a currency of their own.
    {"formatted", false,
     [](int r) {
       const double v = static_cast<double>(r % 1000) / 8;
       return r % 2 == 0 ? CellValue(v, NumberPrecision::Integer)
                         : CellValue(v, NumberPrecision::Auto, true);
     }},
};

class RangeIndexFind : public ::testing::Test {
 protected:
  void SetUp() override {
    sheet_.setAutoIndexing(false);
    sheet_.setHeaderRow(true, 0);
    for (int c = 0; c < width(); ++c) {
      sheet_.setCellValue(CellAddress(0, c), CellValue(std::string(kIndexedCases[c].name))).value();
      for (int r = 1; r <= kIndexedRows; ++r) {
        const CellValue v = kIndexedCases[c].at(r);
        if (!v.isEmpty()) sheet_.setCellValue(CellAddress(r, c), v).value();
      }
    }
    indexes_ = sheet_.getIndexManager();
    ASSERT_NE(indexes_->backgroundManager(), nullptr);
    for (int c = 0; c < width(); ++c) build(c);
    sheet_.setAutoIndexing(true);
  }

  static int width() { return static_cast<int>(std::size(kIndexedCases)); }
  static int answerable() {
    return static_cast<int>(std::count_if(std::begin(kIndexedCases), std::end(kIndexedCases),
                                          [](const IndexedCase& c) { return c.answered; }));
  }
  void build(int c) {
    indexes_->buildIndex(static_cast<std::uint64_t>(c),
                         sheet_.getColumnDataForIndex(static_cast<std::uint64_t>(c)),
                         kIndexHintDetect);
    indexes_->backgroundManager()->waitForRebuilds();
  }

  // Every query, case and whole-cell choice gives the scan's hits in its order, with at least
  // `leastAnswered` columns answered by their range indexes and, while `textAnswered`, the texts
  // by their distinct texts (for short queries, which the substring pre-filter cannot narrow);
  // after the first stages, `fewer` queries.
  // The scan is the engine's without indexes, which other tests hold to the plainest scan.
  void expectScanHits(const char* stage, int leastAnswered, bool textAnswered,
                      const IRowVisibility* rows = nullptr, bool fewer = false) {
    SearchEngine engine(&sheet_, indexes_, rows);
    SearchEngine plain(&sheet_, nullptr, rows);
    const std::vector<std::string> queries =
        fewer ? std::vector<std::string>{"42", "2%1", "t2"}
              : std::vector<std::string>{"42", "-0", "02-30", "t2", "2%1", "", "T00"};
    for (const std::string& q : queries) {
      const bool letters = q.find_first_of("tT") != std::string::npos;
      for (const bool cs : {false, true}) {
        if (cs && !letters) continue;  // folding changes no other query
        for (const bool whole : {false, true}) {
          const std::string what = std::string(stage) + " '" + q + "' cs " + std::to_string(cs) +
                                   " whole " + std::to_string(whole);
          const auto expected = hitNames(plain.find(q, cs, whole));
          EXPECT_EQ(hitNames(engine.find(q, cs, whole)), expected) << what;
          const FindStats stats = engine.lastFindStats();
          // Texts of digits, '-' and '%' alone can be shown by every column, so none is skipped.
          const bool everyColumnRead = q.find_first_not_of("0123456789-%") == std::string::npos;
          if (everyColumnRead && (!whole || q.find('%') == std::string::npos)) {
            EXPECT_GE(stats.numberIndexColumns, static_cast<std::uint64_t>(leastAnswered)) << what;
          }
          if (textAnswered && !whole && !q.empty() && q.size() < 3) {
            EXPECT_EQ(stats.distinctTextColumns, 1U) << what;
          }
        }
      }
    }
  }

  Sheet sheet_{"S"};
  std::shared_ptr<IIndexManager> indexes_;
};

TEST_F(RangeIndexFind, AnswersAreTheScansThroughEditsAndHiddenRows) {
  expectScanHits("fresh", answerable(), true);
  EveryFifthRowHidden hidden;
  expectScanHits("hidden rows", answerable(), true, &hidden);
  // Edited columns are read until their indexes have seen the edits; the others still answer.
  sheet_.setCellValue(CellAddress(500, 2), CellValue(Date{2042, 4, 2})).value();
  sheet_.setCellValue(CellAddress(700, 4), CellValue("T00 text")).value();
  sheet_.setCellValue(CellAddress(900, 0), CellValue(424242.0)).value();
  sheet_.setCellValue(CellAddress(1100, 7), CellValue("new T42 text")).value();
  expectScanHits("edited", answerable() - 3, false, nullptr, true);
  build(0);
  build(2);
  build(7);
  expectScanHits("rebuilt", answerable() - 1, true, nullptr, true);
}

// Unmerging gives back the cells the merge cleared; an index built in between lacks them, so
// their column is read again, not answered from it.
TEST_F(RangeIndexFind, CellsAnUnmergeGivesBackAreFound) {
  sheet_.setCellValue(CellAddress(11, 0), CellValue(4242.0)).value();
  sheet_.setCellValue(CellAddress(12, 0), CellValue(-42.0)).value();
  const CellRange merged(CellAddress(10, 0), CellAddress(12, 0));
  ASSERT_TRUE(sheet_.mergeCells(merged));
  build(0);
  ASSERT_TRUE(sheet_.unmergeCells(merged));
  SearchEngine engine(&sheet_, indexes_, nullptr);
  SearchEngine plain(&sheet_, nullptr, nullptr);
  const std::vector<std::string> hits = hitNames(engine.find("42", false, false));
  EXPECT_EQ(hits, hitNames(plain.find("42", false, false)));
  EXPECT_NE(std::find(hits.begin(), hits.end(), "A13"), hits.end());
}

// Off, an edit still marks its column's index: the column is read, the current ones answer.
TEST_F(RangeIndexFind, CurrentIndexesAnswerWithAutomaticIndexingOff) {
  sheet_.setAutoIndexing(false);
  sheet_.setCellValue(CellAddress(1234, 3), CellValue(Time{4, 42, 0})).value();
  sheet_.setCellValue(CellAddress(4321, 1), CellValue(-0.5)).value();
  expectScanHits("off, edited", answerable() - 2, true, nullptr, true);
}

// Writes the indexes are told to take as seen (as a package load's are) leave them out of date
// without a mark: every hit is still one the cell shows now.
TEST_F(RangeIndexFind, AnOutOfDateIndexGivesNoHitTheCellDoesNotShow) {
  sheet_.setAutoIndexing(false, {}, SheetIndexUpkeep::WritesWhileOff::Indexed);
  for (int r = 1; r <= 2000; ++r) {
    sheet_.setCellValue(CellAddress(r, 0), CellValue(7.0)).value();
    sheet_.setCellValue(CellAddress(r, 2), CellValue(Date{1999, 9, 9})).value();
  }
  SearchEngine engine(&sheet_, indexes_, nullptr);
  for (const std::string q : {"42", "-1", "1991"}) {
    const auto hits = hitNames(engine.find(q, false, false));
    EXPECT_GE(engine.lastFindStats().numberIndexColumns, 2U) << q;
    std::vector<std::string> all = test_support::plainFindScan(sheet_, q, false, false);
    std::vector<std::string> sortedHits = hits;
    std::sort(all.begin(), all.end());
    std::sort(sortedHits.begin(), sortedHits.end());
    std::vector<std::string> wrong;
    std::set_difference(sortedHits.begin(), sortedHits.end(), all.begin(), all.end(),
                        std::back_inserter(wrong));
    EXPECT_TRUE(wrong.empty()) << q << ": " << (wrong.empty() ? "" : wrong.front());
  }
}

// Numbers whose shown texts take every form a query of digits meets: signs, one to three places,
// whole numbers of seven digits and more, some shown with an exponent ("4.2e+06", "1.42e+06").
CellValue formsOfNumbers(int c, int r) {
  static const double kWhole[] = {1000000, 1420000, 1200000, 1042000, 1142424, 1000042, 1004200};
  switch (c) {
    case 0:  // whole, past a million, a few below zero
      return CellValue(r % 50 == 0  ? kWhole[r / 50 % 7]
                       : r % 3 == 0 ? -static_cast<double>(r % 5000)
                                    : static_cast<double>((r * 7919LL) % 1200007));
    case 1:  // three places, a few below zero, a gap now and then
      return r % 499 == 0
                 ? CellValue()
                 : CellValue(static_cast<double>((r * 104729LL) % 1100003 - 100000) / 1000);
    default:  // one place, few values
      return CellValue(static_cast<double>(r % 900) / 10);
  }
}

// Dates, times and date-times whose texts take every run a query of digits meets: years below
// 1000 and past 9999 (shown another way), the last day and second of a year. The last column's
// date-times span fewer seconds than 2^32, so their index keeps them as whole seconds, before
// and after 1970, with the first and last second of a day.
CellValue formsOfCalendar(int c, int r) {
  const int year = r % 97 == 0 ? 10042 : r % 89 == 0 ? 42 : 1990 + r % 60;
  switch (c) {
    case 0:
      return CellValue(Date{year, 1 + r % 12, 1 + r * 5 % 28});
    case 1:
      return CellValue(Time{r % 24, r * 7 % 60, r * 13 % 60});
    case 3: {
      const Date d{1940 + r % 60, 1 + r % 12, 1 + r % 3};
      const Time t = r % 7 == 0   ? Time{0, 0, 0}
                     : r % 7 == 1 ? Time{23, 59, 59}
                                  : Time{r * 5 % 24, r * 11 % 60, r * 17 % 60};
      return CellValue(DateTime{d, t});
    }
    default:
      return r % 501 == 0 ? CellValue(DateTime{Date{1999, 12, 31}, Time{23, 59, 59}})
                          : CellValue(DateTime{Date{year, 1 + r % 12, 1 + r % 31 % 28},
                                               Time{r * 5 % 24, r * 11 % 60, r % 60}});
  }
}

// Builds a sheet of `columns` columns of kIndexedRows rows from `at`, indexes each, and holds the
// indexed find of each query, in part and whole, to the scan's: fresh, with hidden rows, after an
// edit of the first two columns (read until their indexes see it) and after rebuilding them.
void expectDigitFindsAreScans(int columns, CellValue (*at)(int c, int r),
                              const std::vector<std::string>& queries,
                              const CellValue (&edits)[2]) {
  Sheet sheet("S");
  sheet.setAutoIndexing(false);
  sheet.setHeaderRow(true, 0);
  for (int c = 0; c < columns; ++c) {
    sheet.setCellValue(CellAddress(0, c), CellValue("n" + std::to_string(c))).value();
    for (int r = 1; r <= kIndexedRows; ++r) {
      const CellValue v = at(c, r);
      if (!v.isEmpty()) sheet.setCellValue(CellAddress(r, c), v).value();
    }
  }
  const std::shared_ptr<IIndexManager> indexes = sheet.getIndexManager();
  const auto build = [&](int c) {
    indexes->buildIndex(static_cast<std::uint64_t>(c),
                        sheet.getColumnDataForIndex(static_cast<std::uint64_t>(c)),
                        kIndexHintDetect);
    indexes->backgroundManager()->waitForRebuilds();
  };
  for (int c = 0; c < columns; ++c) build(c);
  sheet.setAutoIndexing(true);
  const auto expectScanHits = [&](const char* stage, const IRowVisibility* rows, int answered) {
    SearchEngine engine(&sheet, indexes, rows);
    SearchEngine plain(&sheet, nullptr, rows);
    for (const std::string& q : queries) {
      for (const bool whole : {false, true}) {
        const std::string what = std::string(stage) + " '" + q + "' whole " + std::to_string(whole);
        EXPECT_EQ(hitNames(engine.find(q, false, whole)), hitNames(plain.find(q, false, whole)))
            << what;
        EXPECT_EQ(engine.lastFindStats().numberIndexColumns, static_cast<std::uint64_t>(answered))
            << what;
      }
    }
  };
  expectScanHits("fresh", nullptr, columns);
  EveryFifthRowHidden hidden;
  expectScanHits("hidden rows", &hidden, columns);
  sheet.setCellValue(CellAddress(77, 0), edits[0]).value();
  sheet.setCellValue(CellAddress(78, 1), edits[1]).value();
  expectScanHits("edited", nullptr, columns - 2);
  build(0);
  build(1);
  expectScanHits("rebuilt", nullptr, columns);
}

// A query of digits over numbers kept as whole decimals reads only the values that can show it,
// and over dates and times matches their runs of digits without showing them; the answers stay
// the scan's.
TEST(RangeIndexFindDigits, AnswersAreTheScansOverEveryFormOfNumber) {
  const CellValue edits[2] = {CellValue(4200000.0), CellValue(-0.042)};
  expectDigitFindsAreScans(
      3, formsOfNumbers, {"42", "0", "00", "4", "042", "420", "06", "1000", "4242424", "5"}, edits);
}

TEST(RangeIndexFindDigits, AnswersAreTheScansOverEveryRunOfADate) {
  const CellValue edits[2] = {CellValue(Date{4242, 4, 2}), CellValue(Time{4, 42, 0})};
  expectDigitFindsAreScans(
      4, formsOfCalendar,
      {"42", "0", "4", "12", "31", "59", "1999", "0042", "10042", "2359", "235", "194", "03"},
      edits);
}

// Every value whose shown text holds the query lies in the intervals, whenever they are given;
// they are given for the queries the forms allow.
TEST(RangeIndexFindDigits, IntervalsHoldEveryValueThatShowsTheQuery) {
  struct Case {
    int column;
    int places;
    const char* query;
    bool whole;
    bool given;  // an exponent "e+06" could hold "06" and "6"
  };
  // Not given either past as many intervals as values ("0").
  const Case cases[] = {
      {0, 0, "42", false, true},     {0, 0, "0", false, false},  {0, 0, "042", false, true},
      {0, 0, "1142424", true, true}, {0, 0, "06", false, false}, {0, 0, "6", false, false},
      {1, 3, "42", false, true},     {1, 3, "0", false, false},  {1, 3, "999", false, true},
      {1, 3, "42", true, true},      {2, 1, "5", false, true},   {2, 1, "89", false, true},
      {2, 1, "042", true, true},     {2, 1, "4%", false, false}, {2, 1, "4.2", false, false},
  };
  for (const Case& k : cases) {
    ColumnValues values;
    for (int r = 1; r <= 20000; ++r) values.push_back(formsOfNumbers(k.column, r));
    RangeIndex index;
    index.build(values, kIndexTypeNumber);
    ASSERT_EQ(index.decimalPlaces(), k.places) << k.column;
    const std::string what = std::to_string(k.column) + " '" + k.query + "'";
    const ShownTextMatch match(k.query, false, k.whole);
    WholeSpans spans;
    const bool given = wholesThatMayShow(index, match, index.size(), spans);
    ASSERT_EQ(given, k.given) << what;
    if (!given) continue;
    // Joined where they overlap, so that the one before a value is the only one that can hold it.
    std::sort(spans.begin(), spans.end());
    WholeSpans joined;
    for (const auto& span : spans) {
      if (!joined.empty() && span.first <= joined.back().second + 1) {
        joined.back().second = std::max(joined.back().second, span.second);
      } else {
        joined.push_back(span);
      }
    }
    std::string scratch;
    for (const CellValue& v : values) {
      if (v.isEmpty() || !match.matches(v.toString(), scratch)) continue;
      const auto whole =
          static_cast<std::int64_t>(std::llround(v.asNumber() * std::pow(10, k.places)));
      const auto after =
          std::upper_bound(joined.begin(), joined.end(), std::make_pair(whole, INT64_MAX));
      EXPECT_TRUE(after != joined.begin() && std::prev(after)->second >= whole)
          << what << ": " << v.toString();
    }
  }
}

// The arithmetic answer for a whole number, wherever one is given, is the shown text's; it is
// given for every whole number below a million and a query of one to six digits.
TEST(ShownTextMatchNumber, AgreesWithTheShownText) {
  std::vector<double> numbers = {-0.0, 999999, -999999, 1000000, 4200000, 0.5, -4.2, 1e20};
  for (int n = -1100; n <= 1100; ++n) numbers.push_back(n);
  for (int n = 0; n < 2000; ++n) numbers.push_back((n * 7919) % 1000000);
  struct Query {
    const char* text;
    bool whole;
    bool given;
  };
  const Query queries[] = {{"0", false, true},        {"00", false, true}, {"05", false, true},
                           {"4", false, true},        {"42", false, true}, {"999999", false, true},
                           {"1000000", false, false}, {"42", true, false}, {"4.2", false, false},
                           {"4%", false, false}};
  std::string scratch;
  for (const Query& q : queries) {
    const ShownTextMatch match(q.text, false, q.whole);
    for (const double x : numbers) {
      const std::optional<bool> held = match.matchesNumber(x);
      const bool wholeBelowMillion = std::abs(x) < 1e6 && std::trunc(x) == x;
      EXPECT_EQ(held.has_value(), q.given && wholeBelowMillion) << q.text << " " << x;
      if (held) {
        EXPECT_EQ(*held, match.matches(CellValue(x).toString(), scratch)) << q.text << " " << x;
      }
    }
  }
}

// The same for dates and times matched run by run: given for a calendar date of years 0 to 9999
// and a clock time, and then the shown text's answer.
TEST(ShownTextMatchNumber, DatesAndTimesAgreeWithTheShownText) {
  std::vector<CellValue> values;
  for (int r = 0; r < 3000; ++r) {
    const Date d{r % 7 == 0 ? r % 50 : 1995 + r % 60, 1 + r % 12, 1 + r * 5 % 28};
    const Time t{r % 24, r * 7 % 60, r * 13 % 60};
    values.emplace_back(d);
    values.emplace_back(t);
    values.emplace_back(DateTime{d, t});
  }
  const CellValue others[] = {CellValue(Date{10042, 1, 1}), CellValue(Date{2023, 2, 29}),
                              CellValue(Time{24, 0, 0}), CellValue(Date{-42, 4, 2}),
                              CellValue(DateTime{Date{2020, 1, 1}, Time{12, 60, 0}})};
  for (const CellValue& v : others) values.push_back(v);
  std::string scratch;
  for (const char* q : {"0", "4", "42", "12", "2020", "0042", "00", "31", "1231", "4.2"}) {
    const ShownTextMatch match(q, false, false);
    const bool digits = std::string_view(q).find('.') == std::string_view::npos;
    for (const CellValue& v : values) {
      const std::optional<bool> held = match.matchesCalendar(v);
      bool calendarYear = partsAreCalendarTime(v);
      if (v.getType() == CellType::Date)
        calendarYear &= v.asDate().year >= 0 && v.asDate().year <= 9999;
      if (v.getType() == CellType::DateTime) {
        calendarYear &= v.asDateTime().date.year >= 0 && v.asDateTime().date.year <= 9999;
      }
      EXPECT_EQ(held.has_value(), digits && calendarYear) << q << " " << v.toString();
      if (held) {
        EXPECT_EQ(*held, match.matches(v.toString(), scratch)) << q << " " << v.toString();
      }
    }
  }
}

TEST(ShownTextOfIndexValue, ShowsWhatACellOfTheValueShows) {
  struct Case {
    CellValue cell;
    std::int32_t type;
    double value;
  };
  const Case cases[] = {
      {CellValue(Date{1970, 1, 1}), kIndexTypeDate, 0},
      {CellValue(Date{2024, 2, 29}), kIndexTypeDate, 19782},
      {CellValue(Date{1969, 12, 31}), kIndexTypeDate, -1},
      {CellValue(Date{-1, 3, 1}), kIndexTypeDate, -719834},
      {CellValue(Time{0, 0, 0}), kIndexTypeTime, 0},
      {CellValue(Time{23, 59, 59}), kIndexTypeTime, 86399},
      {CellValue(DateTime{Date{1969, 12, 31}, Time{23, 0, 1}}), kIndexTypeDateTime, -3599},
      {CellValue(DateTime{Date{2016, 1, 31}, Time{12, 17, 25}}), kIndexTypeDateTime, 1454242645},
      {CellValue(-0.0), kIndexTypeNumber, -0.0},
      {CellValue(1e20), kIndexTypeNumber, 1e20},
  };
  for (const Case& c : cases) {
    std::string shown;
    ASSERT_TRUE(shownTextOfIndexValue(c.type, c.value, shown)) << c.cell.toString();
    EXPECT_EQ(shown, c.cell.toString());
    EXPECT_TRUE(partsAreCalendarTime(c.cell)) << c.cell.toString();
  }
  // No calendar date or clock time holds these.
  std::string shown;
  EXPECT_FALSE(shownTextOfIndexValue(kIndexTypeTime, 86400, shown));
  EXPECT_FALSE(shownTextOfIndexValue(kIndexTypeDate, 0.5, shown));
  EXPECT_FALSE(shownTextOfIndexValue(kIndexTypeBoolean, 1, shown));
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(partsAreCalendarTime(CellValue(Date{2023, 2, 29})));
  EXPECT_FALSE(partsAreCalendarTime(CellValue(Time{12, 60, 0})));
  EXPECT_FALSE(partsAreCalendarTime(CellValue(DateTime{Date{2020, 1, 1}, Time{24, 0, 0}})));
}

}  // namespace
}  // namespace tablarium
