/*
 * Checks two column indexes, one ordered by value and one for booleans, through their answers and
 * their exact payload bytes. The tests build an index from a column of cells, serialize it, read
 * it back and compare both with hand-written bytes, a plain scan of the column or each other. A
 * cell's position in the column is its row number, and cells of another type than the index's are
 * left out. The two refuse bad payloads differently: the range index returns false, the boolean
 * index throws, and both must then still hold their earlier content. Random data comes from fixed
 * seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "index_test_util.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/indexing/columns/compact_records.h"

namespace tablarium {
namespace compact_records_test {

using index_test::bytes;
using index_test::concat;

// The position of a number in the list becomes its row number, which is what the expected row
// lists in the tests count on.
ColumnValues numbers(std::initializer_list<double> list) {
  ColumnValues out;
  for (double d : list) out.emplace_back(d);
  return out;
}

TEST(RangeIndex, BucketsAndScaledBounds) {
  RangeIndex same;
  // With a single distinct value the span from minimum to maximum is zero. Everything then falls
  // into bucket 0, so the mask is 1.
  same.build(numbers({4, 4, 4}), kIndexTypeNumber);
  EXPECT_EQ(same.bucketMask(), 1);

  RangeIndex spread;
  spread.build(numbers({0, 5, 10}), kIndexTypeNumber);
  // The mask has one bit per occupied bucket, 16 in all. The minimum takes bucket 0, the maximum
  // takes the last bucket, 15, rather than one past it, and the midpoint 5 lands in 7, not 8.
  EXPECT_EQ(spread.bucketMask(), (1 << 0) | (1 << 7) | (1 << 15));
  EXPECT_EQ(spread.minScaled(), 0u);
  EXPECT_EQ(spread.maxScaled(), 10000u);

  struct Case {
    double value;
    std::uint32_t scaled;
  };
  // Scaling multiplies by 1000, cuts off the fraction and keeps 32 bits, so -2.0 becomes -2000 in
  // two's complement and 1.9999 becomes 1999. The largest result is 4294967295; 4294967.3 would
  // give 4294967300, which does not fit. That value, one whose product lies below -2^31, and NaN
  // all give 0x80000000.
  const Case cases[] = {{-2.0, 0xFFFFF830u},         {1.9999, 1999u},
                        {4294967.2955, 4294967295u}, {4294967.3, 0x80000000u},
                        {-2147483.65, 0x80000000u},  {std::nan(""), 0x80000000u}};
  for (const auto& c : cases) EXPECT_EQ(RangeIndex::scaled(c.value), c.scaled) << c.value;
}

TEST(RangeIndex, LookupsKeepRowOrderAndSkipOtherTypes) {
  ColumnValues column = numbers({5, 1, 5, 3});
  // The column is now 5, 1, "5", 5, 3 and an empty cell. The text and the empty cell keep their
  // row numbers but are not indexed, so the numbers sit in rows 0, 1, 3 and 4.
  column.insert(column.begin() + 2, CellValue("5"));
  column.emplace_back();
  RangeIndex index;
  index.build(column, kIndexTypeNumber);
  EXPECT_EQ(index.rows(), (IndexRows{0, 1, 3, 4}));
  EXPECT_EQ(index.find(CellValue(5.0)), (IndexRows{0, 3}));
  // Matches come back by row, not by value: 5, 5 and 3 are in rows 0, 3 and 4. Both bounds are
  // included, and a lower bound above the upper one gives no rows instead of an error.
  EXPECT_EQ(index.findRange(CellValue(2.0), CellValue(5.0)), (IndexRows{0, 3, 4}));
  EXPECT_EQ(index.findRange(CellValue(5.0), CellValue(2.0)), IndexRows{});
  EXPECT_THROW(index.find(CellValue("5")), std::runtime_error);  // Type mismatch in CellValue.get

  RangeIndex untouched;
  // With no cells to index, the build leaves the type and the minimum as in a fresh index, even
  // though the date type was asked for.
  untouched.build({}, kIndexTypeDate);
  EXPECT_EQ(untouched.columnType(), kIndexTypeNumber);
  EXPECT_EQ(untouched.minScaled(), RangeIndex::kFreshMinScaled);
}

// Rows running on one by one (a column without gaps below its header) are kept as their first
// row only; rows with a gap take the place of the value order's positions, so they cost no more;
// rows out of order in a payload are kept one by one beside the positions. All answer alike and
// travel alike.
TEST(RangeIndex, RowsWithAndWithoutGapsAnswerAlike) {
  ColumnValues headed = numbers({30, 10, 20, 10});
  headed.insert(headed.begin(), CellValue("amount"));
  ColumnValues gapped = headed;
  // The empty cell goes in at row 2, so 30 stays in row 1 while 10, 20 and 10 move to rows 3, 4
  // and 5. The values and their order are the same as in the headed column; just the rows differ.
  gapped.insert(gapped.begin() + 2, CellValue());
  struct Case {
    const char* name;
    ColumnValues column;
    IndexRows rows, tens, upToTwenty;
  };
  const Case cases[] = {
      {"headed", headed, {1, 2, 3, 4}, {2, 4}, {2, 3, 4}},
      {"gapped", gapped, {1, 3, 4, 5}, {3, 5}, {3, 4, 5}},
  };
  for (const Case& c : cases) {
    RangeIndex index;
    index.build(c.column, kIndexTypeNumber);
    RangeIndex back;
    ASSERT_TRUE(back.deserialize(index.serialize())) << c.name;
    // The built index and the one read from its payload must answer alike, so a difference in how
    // either keeps its rows would show here.
    for (const RangeIndex* x : {&index, &back}) {
      EXPECT_EQ(x->rows(), c.rows) << c.name;
      EXPECT_EQ(x->find(CellValue(10.0)), c.tens) << c.name;
      EXPECT_EQ(x->findRange(CellValue(0.0), CellValue(20.0)), c.upToTwenty) << c.name;
    }
    EXPECT_EQ(back.serialize(), index.serialize()) << c.name;
  }
  RangeIndex a, b;
  a.build(cases[0].column, kIndexTypeNumber);
  b.build(cases[1].column, kIndexTypeNumber);
  EXPECT_EQ(a.memoryBytes(), b.memoryBytes());

  // A payload whose rows run backwards is not taken for a run.
  const IndexBytes backwardsBytes = bytes({0,    0, 0x03, 0xE8, 0, 0, 0x7D, 0x00, 2, 0, 0,
                                           0,    2, 0x3F, 0xF0, 0, 0, 0,    0,    0, 0,  // 1
                                           0x40, 0, 0,    0,    0, 0, 0,    0,           // 2
                                           0,    0, 0,    3,    0, 0, 0,    2});
  RangeIndex backwards;
  // The payload holds minimum 1000 (0x03E8), maximum 2000 shifted left by four (0x7D00) with no
  // mask bits, then the values 1 and 2 in rows 3 and 2. Treating the rows as a run from the first
  // one would turn them into 3 and 4, so the order given must survive both reading and writing.
  ASSERT_TRUE(backwards.deserialize(backwardsBytes));
  EXPECT_EQ(backwards.serialize(), backwardsBytes);
  EXPECT_EQ(backwards.rows(), (IndexRows{3, 2}));
  EXPECT_EQ(backwards.find(CellValue(2.0)), (IndexRows{2}));
}

TEST(RangeIndex, LeapDaysHaveTheirOwnDayNumber) {
  const Date feb29{2024, 2, 29}, mar1{2024, 3, 1}, feb28{2023, 2, 28}, mar1b{2023, 3, 1};
  EXPECT_EQ(RangeIndex::dayNumber({1970, 1, 1}), 0);
  EXPECT_EQ(RangeIndex::dayNumber(mar1) - RangeIndex::dayNumber(feb29), 1);
  EXPECT_EQ(RangeIndex::dayNumber(mar1b) - RangeIndex::dayNumber(feb28), 1);
  // The year 2000 is a leap year although it is divisible by 100, so February 29 lies between
  // these two dates and they are two days apart.
  EXPECT_EQ(RangeIndex::dayNumber({2000, 3, 1}) - RangeIndex::dayNumber({2000, 2, 28}), 2);

  RangeIndex dates;
  dates.build({CellValue(Date{2024, 2, 28}), CellValue(feb29), CellValue(mar1)}, kIndexTypeDate);
  EXPECT_EQ(dates.findRange(CellValue(Date{2024, 1, 1}), CellValue(feb29)), (IndexRows{0, 1}));
  EXPECT_EQ(dates.find(CellValue(mar1)), (IndexRows{2}));

  RangeIndex stamps;
  stamps.build({CellValue(DateTime{feb29, {23, 59, 59}}), CellValue(DateTime{mar1, {0, 0, 0}})},
               kIndexTypeDateTime);
  // Both bounds are included to the second: 23:59:59 on the leap day matches, while midnight one
  // second later belongs to March 1 and does not.
  EXPECT_EQ(stamps.findRange(CellValue(DateTime{feb29, {0, 0, 0}}),
                             CellValue(DateTime{feb29, {23, 59, 59}})),
            (IndexRows{0}));
}

// Columns of each shape the by-value order is made for differently: a few distinct integers,
// cents over a wide span, values that no small power of ten makes whole, integers spanning more
// than 2^32, and values in order already; NaN and -0 mixed in.
TEST(RangeIndex, EveryValueShapeOrdersLikeAScan) {
  std::mt19937_64 rng(7);
  const auto pick = [&rng](std::uint64_t n) { return static_cast<double>(rng() % n); };
  struct Case {
    const char* name;
    std::function<double(std::size_t)> value;
  };
  // The values reach the edges of each shape. Small integers run from -5 to 14, wide cents from
  // -10 to 1999989.99, and the multiples of 1e7 up to 9.99e9, above 2^32. The last case mixes
  // 1e300 with zero and the two smallest positive doubles, so no common scale can hold them
  // exactly.
  const Case cases[] = {
      {"small integers", [&](std::size_t) { return pick(20) - 5; }},
      {"tenths with -0", [&](std::size_t i) { return i % 9 == 0 ? -0.0 : -pick(50) / 10; }},
      {"cents, wide span", [&](std::size_t) { return (pick(200000000) - 1000) / 100; }},
      {"thousandths", [&](std::size_t) { return pick(5000) / 1000; }},
      {"thirds", [&](std::size_t) { return pick(300) / 3; }},
      {"beyond 2^32", [&](std::size_t) { return pick(1000) * 1e7; }},
      {"ascending", [&](std::size_t i) { return static_cast<double>(i / 3) / 4; }},
      {"huge and tiny", [&](std::size_t i) { return i % 2 ? 1e300 : 5e-324 * pick(3); }},
  };
  for (const Case& c : cases) {
    ColumnValues column;
    for (std::size_t i = 0; i < 3000; ++i) {
      // NaN and empty cells are placed at fixed intervals in place of a value. A NaN is an indexed
      // number that matches no query, whereas an empty cell is not indexed at all.
      if (i % 97 == 5) {
        column.emplace_back(std::nan(""));
      } else if (i % 101 == 7) {
        column.emplace_back();
      } else {
        column.emplace_back(c.value(i));
      }
    }
    RangeIndex index;
    index.build(column, kIndexTypeNumber);
    RangeIndex back;
    ASSERT_TRUE(back.deserialize(index.serialize())) << c.name;
    for (int q = 0; q < 40; ++q) {
      // Bounds are drawn from the column itself so that exact matches and values right at the edge
      // of a range come up often. If the drawn cell holds no number, the fallback is used.
      const auto valueAt = [&](double otherwise) {
        const CellValue& v = column[rng() % column.size()];
        return v.isNumber() ? v.asNumber() : otherwise;
      };
      double lo = valueAt(0.0), hi = valueAt(1e300);
      // Bounds are put in order in every fifth query only. The others may stay reversed, where the
      // scan finds nothing and the index must agree.
      if (q % 5 == 0 && lo > hi) std::swap(lo, hi);
      IndexRows inRange, equal;
      for (std::size_t i = 0; i < column.size(); ++i) {
        if (!column[i].isNumber()) continue;
        const double v = column[i].asNumber();
        // The scan sets the meaning the index must follow. Comparisons with NaN are false, so a
        // NaN cell or bound matches nothing, and -0 equals 0, so a search for either finds both.
        // Rows are gathered in ascending order.
        if (lo <= v && v <= hi) inRange.push_back(i);
        if (v == lo) equal.push_back(i);
      }
      for (const RangeIndex* x : {&index, &back}) {
        EXPECT_EQ(x->findRange(CellValue(lo), CellValue(hi)), inRange) << c.name << " " << lo;
        EXPECT_EQ(x->find(CellValue(lo)), equal) << c.name << " " << lo;
      }
    }
  }
}

TEST(RangePayload, GoldenBytesAndRoundTrip) {
  RangeIndex index;
  index.build({CellValue(1.5), CellValue(), CellValue(-2.0)}, kIndexTypeNumber);
  // Numbers are written high byte first. 1500 shifted left by four is 0x5DC0, and the bucket of
  // the maximum, 15, sets the top bit of the low four, giving 0x5DC8. The two doubles follow in
  // row order, then their rows 0 and 2; the empty cell in row 1 leaves no trace.
  const IndexBytes expected = bytes({0xFF, 0xFF, 0xF8, 0x30,     // min -2000
                                     0x00, 0x00, 0x5D, 0xC8,     // max 1500 << 4 | mask bits 15-12
                                     2,    0,    0,    0,    2,  // type, count
                                     0x3F, 0xF8, 0,    0,    0, 0, 0, 0, 0xC0, 0, 0, 0,
                                     0,    0,    0,    0,    0, 0, 0, 0, 0,    0, 0, 2});
  EXPECT_EQ(index.serialize(), expected);
  RangeIndex back;
  ASSERT_TRUE(back.deserialize(expected));
  EXPECT_EQ(back.values(), index.values());
  EXPECT_EQ(back.rows(), index.rows());
  // The built index also has bit 0 set for its minimum, but that bit is not among the four
  // written, so the mask read back differs from the one built.
  EXPECT_EQ(back.bucketMask(), 0x8000);  // only the top four bits travel
  EXPECT_EQ(back.find(CellValue(-2.0)), (IndexRows{2}));

  // A maximum above 2^28 / 1000 loses its top bits, never its values.
  RangeIndex big;
  big.build(numbers({1, 300000}), kIndexTypeNumber);
  RangeIndex bigBack;
  ASSERT_TRUE(bigBack.deserialize(big.serialize()));
  // 300000 scales to 300000000, above the 28-bit limit of 268435455, so the header returns
  // 31564544. The maximum read from a payload can therefore be smaller than the real one and must
  // not be used to rule out values.
  EXPECT_EQ(bigBack.maxScaled(), 300000000u & 0x0FFFFFFFu);
  EXPECT_EQ(bigBack.values(), big.values());

  // The 8-byte header of an old empty index reads as an empty number index.
  RangeIndex old;
  old.build(numbers({7}), kIndexTypeTime);
  // These eight bytes stop before the type and count fields. Reading them succeeds and replaces
  // whatever the index held.
  ASSERT_TRUE(old.deserialize(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0})));
  EXPECT_TRUE(old.values().empty());
  EXPECT_EQ(old.columnType(), kIndexTypeNumber);
}

// The payload as a reader expects it, from the values and rows in row order.
IndexBytes rangePayload(const RangeIndex& header, const std::vector<double>& values,
                        const std::vector<std::uint32_t>& rows) {
  // Minimum, maximum, mask and type are taken from the given index and not worked out from the
  // values, so a caller can pair a header with values it does not describe.
  IndexBytes out;
  const auto put = [&out](std::uint64_t v, int bytesLong) {
    // Writes the high byte first: 1000 in four bytes becomes 0, 0, 0x03, 0xE8.
    for (int b = bytesLong - 1; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  };
  put(header.minScaled(), 4);
  put((header.maxScaled() & 0x0FFFFFFFu) << 4 | ((header.bucketMask() >> 12) & 0xFu), 4);
  put(static_cast<std::uint64_t>(header.columnType()), 1);
  put(values.size(), 4);
  for (const double v : values) {
    std::uint64_t bits = 0;
    // Copying the raw bits keeps the sign of zero and the payload of a NaN, which a conversion by
    // value would lose.
    std::memcpy(&bits, &v, sizeof bits);
    put(bits, 8);
  }
  for (const std::uint32_t r : rows) put(r, 4);
  return out;
}

// The values travel in row order, bit for bit (NaN payloads and -0 included), whichever way the
// index keeps its rows: running on, with gaps, far apart (as a payload may hold them) or out of
// order.
TEST(RangePayload, ValuesTravelInRowOrderBitForBit) {
  const double quietNan = std::nan("7");
  // The two NaNs differ in sign and in the payload asked for, so replacing them with one standard
  // NaN would change the bytes.
  const double otherNan = -std::nan("12");
  std::mt19937 rng(3);
  struct Case {
    const char* name;
    std::vector<double> values;
    std::vector<std::uint32_t> rows;  // ascending unless the case says otherwise
  };
  std::vector<Case> cases;
  for (const bool gaps : {false, true}) {
    for (const bool decimals : {false, true}) {
      Case c{gaps ? (decimals ? "gaps, decimals" : "gaps, doubles")
                  : (decimals ? "running, decimals" : "running, doubles"),
             {},
             {}};
      // Rows start at 1 because row 0 is filled with a text header when the column is built below.
      std::uint32_t row = 1;
      for (int i = 0; i < 700; ++i) {
        // Quarters become whole numbers when multiplied by 100. Multiples of 2^-40 would need up
        // to 40 decimal places, so they have to be kept as doubles.
        double v = decimals ? static_cast<double>(rng() % 300) / 4 : std::ldexp(rng() % 1000, -40);
        if (i % 50 == 3) v = -0.0;
        if (i % 70 == 9) v = i % 140 == 9 ? quietNan : otherNan;
        c.values.push_back(v);
        c.rows.push_back(row);
        // With gaps the next row is one to three further on, so some neighbours still follow each
        // other directly.
        row += gaps ? 1 + static_cast<std::uint32_t>(rng() % 3) : 1;
      }
      cases.push_back(c);
    }
  }
  cases.push_back({"far apart", {2.5, -0.0, quietNan, 2.5}, {7, 100000, 3000000000u, 4000000000u}});
  cases.push_back({"out of order", {1.0, otherNan, -0.0, 1.0}, {9, 4, 6, 5}});

  for (const Case& c : cases) {
    // The index read from the payload writes it back unchanged.
    RangeIndex header;
    // This index lends just its header, with minimum 0 and maximum 1000, to values that may lie
    // outside it. The reader has to keep the header it was given, or the bytes written back would
    // differ.
    header.build(numbers({0.0, 1.0}), kIndexTypeNumber);
    const IndexBytes payload = rangePayload(header, c.values, c.rows);
    RangeIndex read;
    ASSERT_TRUE(read.deserialize(payload)) << c.name;
    EXPECT_EQ(read.serialize(), payload) << c.name;
    EXPECT_EQ(read.serializedSize(), payload.size()) << c.name;

    // An index built from a column writes its values in the column's order.
    if (!std::is_sorted(c.rows.begin(), c.rows.end()) || c.rows.back() > 100000) continue;
    // Only ascending rows that end at 100000 or below get here. A column has to hold a cell for
    // every row up to the last, and it cannot express rows out of order.
    ColumnValues column(c.rows.back() + 1);
    column[0] = CellValue("header");
    for (std::size_t i = 0; i < c.rows.size(); ++i) column[c.rows[i]] = CellValue(c.values[i]);
    RangeIndex built;
    built.build(column, kIndexTypeNumber);
    // The expected header comes from the built index itself, so this comparison checks the type's
    // place, the count, the values and the rows, not whether the bounds are right.
    EXPECT_EQ(built.serialize(), rangePayload(built, c.values, c.rows)) << c.name;
  }
}

// An index read from its payload keeps what its build kept, place by place and byte for byte,
// for every way to the value order (values in order, counted, sorted by key), every split of the
// whole values, NaN in and after them, rows running on or with gaps, and the shapes only the
// general way takes (-0, values not whole, a span past 2^32).
TEST(RangePayload, AReadIndexKeepsWhatItsBuildKept) {
  std::mt19937_64 rng(11);
  const auto pick = [&rng](std::uint64_t n) { return static_cast<double>(rng() % n); };
  const double nan = std::nan("");
  struct Case {
    const char* name;
    std::function<double(std::size_t)> value;
  };
  // 7919 and 3000 share no factor, so i * 7919 % 3000 yields each number from 0 to 2999 exactly
  // once: a shuffle without repeats. The time stamps are large but span less than a million, which
  // separates the size of values from their spread.
  const Case cases[] = {
      {"ids", [](std::size_t i) { return static_cast<double>(i + 1); }},
      {"ascending with repeats", [](std::size_t i) { return static_cast<double>(i / 3) / 4; }},
      {"ascending, NaN after",
       [&](std::size_t i) { return i < 2990 ? static_cast<double>(i) * 2 : nan; }},
      {"ascending, NaN inside",
       [&](std::size_t i) { return i % 400 == 9 ? nan : static_cast<double>(i) * 2; }},
      {"few integers", [&](std::size_t) { return pick(20) - 5; }},
      {"shuffled ids", [](std::size_t i) { return static_cast<double>((i * 7919) % 3000); }},
      {"shuffled ids, one twice",
       [](std::size_t i) {
         // The place that would hold 1500 gets 1501 instead, so 1501 occurs twice and 1500 is
         // missing, while the count stays 3000.
         return static_cast<double>((i * 7919) % 3000 == 1500 ? 1501 : (i * 7919) % 3000);
       }},
      {"hundredths", [&](std::size_t i) { return i % 300 == 1 ? nan : pick(50000) / 100; }},
      {"wide hundredths", [&](std::size_t) { return (pick(100000) - 2000) / 100; }},
      {"time stamps", [&](std::size_t i) { return i % 500 == 3 ? nan : 1.4e9 + pick(1000000); }},
      {"-0 among them", [&](std::size_t i) { return i % 9 == 0 ? -0.0 : pick(50); }},
      {"thirds", [&](std::size_t) { return pick(300) / 3; }},
      {"beyond 2^32", [&](std::size_t) { return pick(1000) * 1e7; }},
  };
  for (const Case& c : cases) {
    for (const bool gaps : {false, true}) {
      const std::string name = std::string(c.name) + (gaps ? ", gaps" : "");
      ColumnValues column{CellValue("header")};
      for (std::size_t i = 0; i < 3000; ++i) {
        // An empty cell goes in before every seventh value or so, which shifts the rows of all
        // later values by one more.
        if (gaps && i % 7 == 2) column.emplace_back();
        column.emplace_back(c.value(i));
      }
      RangeIndex built;
      built.build(column, kIndexTypeNumber);
      RangeIndex read;
      ASSERT_TRUE(read.deserialize(built.serialize())) << name;
      EXPECT_EQ(read.serialize(), built.serialize()) << name;
      // Equal memory use shows that reading picked the same compact form as building; equal
      // answers alone would not reveal a larger one.
      EXPECT_EQ(read.memoryBytes(), built.memoryBytes()) << name;
      ASSERT_EQ(read.decimalPlaces(), built.decimalPlaces()) << name;
      if (built.decimalPlaces() >= 0) {
        EXPECT_EQ(read.lowestWhole(), built.lowestWhole()) << name;
        EXPECT_EQ(read.highestWhole(), built.highestWhole()) << name;
      }
      struct Place {
        // The value is compared as bits because a NaN is not equal to itself and -0 equals 0. As
        // doubles, matching NaNs would fail and a lost sign would pass.
        std::uint64_t bits;
        std::int64_t whole;
        IndexRow row;
        bool operator==(const Place&) const = default;
      };
      const auto places = [](const RangeIndex& index) {
        std::vector<Place> out;
        // Walks the places in the order the index keeps them and records value, whole number and
        // row, so two indexes with the same answers but another order inside are told apart.
        index.forEachPlace(0, index.size(), [&](double v, std::int64_t whole, std::size_t p) {
          out.push_back({std::bit_cast<std::uint64_t>(v), whole, index.rowAt(p)});
        });
        return out;
      };
      EXPECT_TRUE(places(read) == places(built)) << name;
    }
  }
}

TEST(RangePayload, MalformedPayloadsAreRefused) {
  RangeIndex good;
  good.build(numbers({1, 2}), kIndexTypeNumber);
  const IndexBytes valid = good.serialize();
  std::vector<IndexBytes> cases;
  for (std::size_t n = 0; n < valid.size(); ++n) {
    // Two values make 37 bytes: 13 of header, 16 of values and 8 of rows. Each shorter length is
    // tried except eight, which is accepted as the header of an empty index.
    if (n != 8) cases.emplace_back(valid.begin(), valid.begin() + static_cast<long>(n));
  }
  cases.push_back(concat({valid, bytes({0})}));                                 // trailing
  cases.push_back(bytes({0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF}));  // huge count
  cases.push_back(bytes({0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0}));              // type 7
  for (const auto& c : cases) {
    // Each case starts from a filled copy, so the checks after the refusal show that nothing was
    // overwritten before the payload was found bad.
    RangeIndex index = good;
    EXPECT_FALSE(index.deserialize(c)) << c.size() << " bytes";
    EXPECT_EQ(index.values(), good.values());
    EXPECT_EQ(index.rows(), good.rows());
  }
}

TEST(BoolPayload, GoldenBytesAndMalformedInput) {
  BoolIndex index;
  index.build({CellValue(true), CellValue(false), CellValue(), CellValue(true), CellValue("x")});
  EXPECT_EQ(index.find(CellValue(true)), (IndexRows{0, 3}));
  EXPECT_EQ(index.find(CellValue(false)), (IndexRows{1}));
  // A value of another type finds no rows here, while the range index throws for it.
  EXPECT_EQ(index.find(CellValue(1.0)), IndexRows{});
  // Unlike the range payload, this one puts the low byte first: 5 cells in total, 2 true rows (0
  // and 3), then 1 false row (1). The total also counts the empty and the text cell.
  const IndexBytes expected =
      bytes({5, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_EQ(index.serialize(), expected);
  BoolIndex back;
  back.deserialize(expected);
  EXPECT_EQ(back.trueRows(), index.trueRows());
  EXPECT_EQ(back.falseRows(), index.falseRows());
  EXPECT_EQ(back.rowCount(), 5u);

  struct Case {
    IndexBytes data;
    const char* message;
  };
  // The cuts follow the layout of the 24 bytes. Three counts need at least 12; true rows fill
  // bytes 8 to 15, the false count 16 to 19 and the false row 20 to 23. So 15, 18 and 23 bytes
  // each end inside a different field and name it in the message.
  const Case cases[] = {
      {IndexBytes(expected.begin(), expected.begin() + 11), "Invalid BoolIndex data: too short"},
      {IndexBytes(expected.begin(), expected.begin() + 15),
       "Invalid BoolIndex data: unexpected end while reading true rows"},
      {bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
       "Invalid BoolIndex data: unexpected end while reading true rows"},
      {IndexBytes(expected.begin(), expected.begin() + 18),
       "Invalid BoolIndex data: unexpected end while reading false count"},
      {IndexBytes(expected.begin(), expected.begin() + 23),
       "Invalid BoolIndex data: unexpected end while reading false rows"},
      {concat({expected, bytes({9})}), "Invalid BoolIndex data: trailing bytes"},
  };
  for (const auto& c : cases) {
    BoolIndex target = index;
    try {
      target.deserialize(c.data);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const SpreadsheetException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(target.trueRows(), index.trueRows());
    EXPECT_EQ(target.rowCount(), index.rowCount());
  }
}

}  // namespace compact_records_test
}  // namespace tablarium
