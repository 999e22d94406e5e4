/*
 * Runs the conditional-formatting manager against an in-memory sheet and compares the styles,
 * cache counts and change events with expected ones. Editing the sheet does not inform the
 * manager, so tests either rely on a lookup noticing the changed value or call the notification
 * methods themselves. The first fixture covers rules, merging, events, the cache and range
 * adjustment without an index. The second adds a column snapshot and shows that styles stay the
 * same whether or not the index is asked. Rules are evaluated as soon as they are added unless
 * setAutoEvaluate(false) was called, and the cache counts depend on that.
 */
#include "spreadsheet/formatting/conditional_formatting_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cf_fakes.h"

namespace tablarium {
namespace conditional_formatting_manager_test {

using testing::ScanIndexManager;
using testing::ValueSheet;
using Op = ConditionalCondition::Operator;

constexpr Color kRed{255, 0, 0, 255};
constexpr Color kBlue{0, 0, 255, 255};
constexpr Color kGreen{0, 128, 0, 255};
// In a merge, opaque black from a later rule leaves the earlier colour in place.
constexpr Color kBlack{0, 0, 0, 255};

// The type stays at its default; the tests need it to be CellValue, because conditions of other
// types match nothing.
ConditionalCondition cond(Op op, std::vector<CellValue> values = {}) {
  ConditionalCondition c;
  c.op = op;
  c.values = std::move(values);
  return c;
}

// The has-flags are set along with the values because styles are compared as a whole and a merge
// takes flags from the first matching rule only. Without bold, hasFontBold stays false as well.
ConditionalStyle background(Color c, bool bold = false) {
  ConditionalStyle s;
  s.backgroundColor = c;
  s.hasBackgroundColor = true;
  s.fontBold = bold;
  s.hasFontBold = bold;
  return s;
}

CellRange range(const char* text) {
  return CellRange::parse(text);
}
CellAddress at(const char* text) {
  return CellAddress::parse(text);
}

// Copies the fields out of the event, which the callback receives by reference, so that tests can
// inspect them after the call has returned.
struct Recorded {
  ChangeType type;
  std::string ruleId;
  CellRange range;
  std::string details;
  std::string description;
};

class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest() : manager(sheet) {
    // The two checks in the callback run for each event raised in this fixture's tests, including
    // tests that never look at events.
    manager.setChangeCallback([this](const ConditionalFormatChangedEvent& e) {
      EXPECT_EQ(e.getType(), EventType::ConditionalFormatChanged);
      EXPECT_FALSE(e.isCancelable());
      events.push_back(
          {e.getChangeType(), e.getRuleId(), e.getRange(), e.getDetails(), e.getDescription()});
    });
  }
  // Shows whether evaluation took place without calling getCellFormat, which would add an entry
  // itself.
  std::uint64_t cached() const { return manager.getStatistics().cachedCells; }

  // Declared before manager, which is constructed from it; members are destroyed in reverse order,
  // so the sheet outlives the manager.
  ValueSheet sheet;
  ConditionalFormattingManager manager;
  std::vector<Recorded> events;
};

TEST_F(ManagerTest, NoRulesGivesTheDefaultStyleAndCachesIt) {
  EXPECT_EQ(manager.getCellFormat(at("C3")), ConditionalStyle{});
  // A cell that no rule covers takes up a cache entry too.
  EXPECT_EQ(cached(), 1u);
  EXPECT_TRUE(events.empty());
}

TEST_F(ManagerTest, PrioritiesMergingAndStopIfTrue) {
  sheet.set("A1", CellValue(5.0));
  // Added lowest priority first: the list is ordered by priority, not by insertion.
  const std::string blue = manager.addRule(range("A1:A3"), cond(Op::GreaterThan, {CellValue(1.0)}),
                                           background(kBlue, true), "", 1);
  const std::string red =
      manager.addRule(range("A1:B2"), cond(Op::IsNotEmpty), background(kRed), "", 10);
  const auto rules = manager.getAllRules();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].id, red);
  EXPECT_EQ(rules[1].id, blue);

  // A1 holds 5, so both rules match. Red comes first with priority 10, then blue replaces the
  // background and adds bold. A higher priority alone does not protect a colour; the stop flag
  // does.
  ConditionalStyle merged = manager.getCellFormat(at("A1"));
  EXPECT_EQ(merged.backgroundColor, kBlue);
  EXPECT_TRUE(merged.fontBold);
  EXPECT_FALSE(merged.hasFontBold);  // flags come from the first matching rule only

  // Red now ends the evaluation of A1 before blue is reached. The value of A1 has not changed, so
  // the merged style cached just above has to be discarded by this call or it would be returned
  // again.
  ASSERT_TRUE(manager.setRuleStopIfTrue(red, true));
  ConditionalStyle stopped = manager.getCellFormat(at("A1"));
  EXPECT_EQ(stopped, background(kRed));

  // A cell the higher rule does not cover gets the lower rule alone.
  sheet.set("A3", CellValue(2.0));
  EXPECT_EQ(manager.getCellFormat(at("A3")), background(kBlue, true));
  // A covered cell that matches nothing keeps the defaults.
  EXPECT_EQ(manager.getCellFormat(at("B2")), ConditionalStyle{});
}

TEST_F(ManagerTest, LaterRulesOnlyAddColoursThatAreNotOpaqueBlackAndFontFlags) {
  sheet.set("B2", CellValue("x"));
  ConditionalStyle first;
  first.fontColor = kGreen;
  first.hasFontColor = true;
  first.fontStrikethrough = true;
  first.hasFontStrikethrough = true;
  ConditionalStyle second;
  second.fontColor = kBlack;  // cannot override the green
  second.hasFontColor = true;
  // hasBackgroundColor is left alone here, yet the red still gets through: for later rules the
  // merge looks at the colour, not at its flag.
  second.backgroundColor = kRed;
  second.fontItalic = true;
  second.fontUnderline = true;
  second.extraText = "ignored";
  second.hasExtraText = true;
  ConditionalStyle third;
  third.backgroundColor = kBlack;  // cannot override the red
  third.fontColor = kBlue;
  manager.addRule(range("B2"), cond(Op::IsNotEmpty), first, "", 3);
  manager.addRule(range("B2"), cond(Op::Equal, {CellValue("x")}), second, "", 2);
  manager.addRule(range("B1:B5"), cond(Op::StartsWith, {CellValue("x")}), third, "", 1);

  // Starting from first is right because flags and extra text come from it alone. The font goes
  // green, stays green past second's black, then turns blue through third. The background turns
  // red through second and survives third's black. Italic and underline are added by second.
  ConditionalStyle expected = first;
  expected.fontColor = kBlue;
  expected.backgroundColor = kRed;
  expected.fontItalic = true;
  expected.fontUnderline = true;
  EXPECT_EQ(manager.getCellFormat(at("B2")), expected);
}

TEST_F(ManagerTest, RuleOperationsNotifyAndReevaluate) {
  sheet.set("A1", CellValue(3.0));
  const std::string id =
      manager.addRule(range("A1:A2"), cond(Op::Equal, {CellValue(3.0)}), background(kRed), "", 0);
  // The shape of a version 4 UUID: 32 hex digits and 4 hyphens, with the version digit at index
  // 14.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  // The empty description passed to addRule is replaced by a generated one, while the text "empty
  // cells" given further down is kept.
  EXPECT_EQ(manager.getAllRules()[0].description, "Format cells where value equals 3");
  EXPECT_EQ(manager.getAllRules()[0].columnKeys, std::vector<std::string>{"0"});
  EXPECT_EQ(cached(), 2u);  // evaluated at once
  EXPECT_EQ(manager.getCellFormat(at("A1")), background(kRed));

  ASSERT_TRUE(manager.setRuleEnabled(id, false));
  EXPECT_EQ(manager.getCellFormat(at("A1")), ConditionalStyle{});
  // This lookup leaves disabled rules out, unlike the range lookup after it.
  EXPECT_TRUE(manager.getRulesForCell(at("A1")).empty());
  EXPECT_EQ(manager.getRulesForRange(range("A2:C9")).size(), 1u);  // disabled rules included
  ASSERT_TRUE(manager.setRuleEnabled(id, true));

  // A1 holds 3, which matched Equal 3 but is not less than 2, so the update must also drop the red
  // style cached for it.
  ASSERT_TRUE(manager.updateRule(id, cond(Op::LessThan, {CellValue(2.0)}), background(kBlue)));
  EXPECT_EQ(manager.getAllRules()[0].description, "Format cells where value less than 2");
  EXPECT_EQ(manager.getCellFormat(at("A1")), ConditionalStyle{});
  sheet.set("A2", CellValue(1.0));
  EXPECT_EQ(manager.getCellFormat(at("A2")), background(kBlue));

  const std::string described =
      manager.addRule(range("C1:D2"), cond(Op::IsEmpty), background(kGreen), "empty cells", -5);
  // Priority -5 sorts behind the first rule's 0, so the new rule is at index 1.
  EXPECT_EQ(manager.getAllRules()[1].description, "empty cells");
  manager.removeRules(range("C1:D1"));  // not the exact range: nothing
  EXPECT_EQ(manager.getAllRules().size(), 2u);
  manager.removeRules(range("C1:D2"));
  EXPECT_EQ(manager.getAllRules().size(), 1u);

  // An unknown id gives false, and the list of expected events below has no entry for these four
  // calls.
  EXPECT_FALSE(manager.removeRule("no-such-id"));
  EXPECT_FALSE(manager.updateRule("no-such-id", cond(Op::IsEmpty), {}));
  EXPECT_FALSE(manager.setRuleEnabled("no-such-id", true));
  EXPECT_FALSE(manager.setRuleStopIfTrue("no-such-id", true));
  ASSERT_TRUE(manager.removeRule(id));
  // Both rules are gone by now, yet this call still raises its event, the last one expected.
  manager.clearAllRules();
  EXPECT_EQ(cached(), 0u);

  const CellRange a12 = range("A1:A2");
  const CellRange c1d2 = range("C1:D2");
  // The whole sequence is compared, so an extra, missing or reordered event fails. Each toggle and
  // the update count once, and removeRules reports the one rule whose range matched exactly.
  const std::vector<std::tuple<ChangeType, std::string, CellRange>> expected = {
      {ChangeType::RuleAdded, id, a12},         {ChangeType::RuleToggled, id, a12},
      {ChangeType::RuleToggled, id, a12},       {ChangeType::RuleModified, id, a12},
      {ChangeType::RuleAdded, described, c1d2}, {ChangeType::RuleRemoved, described, c1d2},
      {ChangeType::RuleRemoved, id, a12},       {ChangeType::AllRulesCleared, "", CellRange()},
  };
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].type, std::get<0>(expected[i])) << i;
    EXPECT_EQ(events[i].ruleId, std::get<1>(expected[i])) << i;
    EXPECT_EQ(events[i].range, std::get<2>(expected[i])) << i;
  }
  EXPECT_EQ(events[0].description, "ConditionalFormat RuleAdded (rule: " + id + ")");
  EXPECT_EQ(events.back().description, "ConditionalFormat AllRulesCleared");
  EXPECT_EQ(changeTypeToString(static_cast<ChangeType>(8)), "cast(const(ChangeType))8");
}

TEST_F(ManagerTest, CacheFollowsCellValuesAndIsBoundedAt10000) {
  manager.addRule(range("A1:A5"), cond(Op::GreaterThan, {CellValue(10.0)}), background(kRed), "",
                  0);
  // Leaves an entry for the empty A1 in the cache, which the edit below makes outdated.
  EXPECT_EQ(manager.getCellFormat(at("A1")), ConditionalStyle{});
  // Changed behind the manager's back: the cached entry no longer matches the value.
  sheet.set("A1", CellValue(11.0));
  EXPECT_EQ(manager.getCellFormat(at("A1")), background(kRed));

  manager.clearAllRules();
  // 10001 different addresses, rows 0 to 99 with 100 columns each and one cell in row 100. That is
  // one more than the limit, so the count must stop at 10000.
  for (int i = 0; i < 10001; ++i) manager.getCellFormat(CellAddress(i / 100, i % 100));
  EXPECT_EQ(cached(), 10000u);
}

TEST_F(ManagerTest, CellAndRangeNotifications) {
  manager.addRule(range("B2:B4"), cond(Op::Equal, {CellValue("hit")}), background(kRed), "", 0);
  // Drops the RuleAdded event, so the sizes below count notifications only.
  events.clear();

  // A cell under no enabled rule: nothing happens.
  sheet.set("A1", CellValue("hit"));
  manager.onCellValueChanged(at("A1"), CellValue(), CellValue("hit"));
  EXPECT_TRUE(events.empty());

  sheet.set("B3", CellValue("hit"));
  // Called by hand because writing to the sheet raises nothing. The event's range is the single
  // cell B3, not the rule's range.
  manager.onCellValueChanged(at("B3"), CellValue(), CellValue("hit"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, ChangeType::CellValueChanged);
  EXPECT_EQ(events[0].range, range("B3:B3"));
  EXPECT_EQ(events[0].description, "ConditionalFormat CellValueChanged");
  EXPECT_EQ(manager.getCellFormat(at("B3")), background(kRed));

  // The event carries the full modified range, although only B2:B4 lies under a rule.
  manager.onRangeModified(range("A1:C9"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].type, ChangeType::RangeModified);
  EXPECT_EQ(events[1].range, range("A1:C9"));

  // Meets the rule in B4 alone; B3 must keep its style all the same.
  manager.refreshIntersecting(range("B4:Z9"));
  EXPECT_EQ(events.size(), 2u);  // refreshing does not notify
  EXPECT_EQ(manager.getCellFormat(at("B3")), background(kRed));
}

TEST_F(ManagerTest, RangeChangesEvaluateOnlyCellsUnderRules) {
  manager.addRule(range("B2:C3"), cond(Op::IsEmpty), background(kRed), "", 1);
  manager.addRule(range("C3:D3"), cond(Op::IsEmpty), background(kBlue), "", 0);
  // Adding the rules has already read cells, so only the difference from this point counts.
  const std::uint64_t reads = sheet.reads();
  // A whole-sheet clear: only the five cells under rules are evaluated again.
  manager.onRangeModified(CellRange(CellAddress(0, 0), CellAddress(kMaxIndex, 16383)));
  // B2:C3 has four cells and C3:D3 adds only D3, because C3 lies under both rules: five in all.
  EXPECT_EQ(cached(), 5u);
  // Allows one read beyond the five cells, so walking through the whole range fails here.
  EXPECT_LE(sheet.reads() - reads, 6u);
  EXPECT_EQ(manager.getCellFormat(at("D3")), background(kBlue));
  EXPECT_EQ(manager.getCellFormat(at("A1")), ConditionalStyle{});
}

TEST_F(ManagerTest, RemoveRulesForColumnDropsThatColumnsCacheOnly) {
  manager.addRule(range("A1:D9"), cond(Op::IsEmpty), background(kRed), "", 0);
  manager.addRule(range("F1:F2"), cond(Op::IsEmpty), background(kBlue), "", 0);
  // Four columns of nine rows plus the two cells of column F: 36 + 2.
  EXPECT_EQ(cached(), 38u);
  events.clear();
  manager.removeRulesForColumn(7);  // no rule covers H
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(manager.getAllRules().size(), 2u);

  // Column 2 is C, inside A1:D9. The rule is removed as a whole, not cut down to its other
  // columns.
  manager.removeRulesForColumn(2);
  ASSERT_EQ(manager.getAllRules().size(), 1u);
  EXPECT_EQ(manager.getAllRules()[0].range, range("F1:F2"));
  // Only the nine entries of column C are dropped, which leaves 29.
  EXPECT_EQ(cached(), 38u - 9u);
  // The column event stands for the removal; no RuleRemoved comes with it.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, ChangeType::ColumnTypeChanged);
  EXPECT_EQ(events[0].details, "Column 2");
  EXPECT_EQ(events[0].range, CellRange());
  EXPECT_EQ(events[0].description, "ConditionalFormat ColumnTypeChanged - Column 2");
}

TEST(ConditionalFormattingManager, RowAndColumnAdjustment) {
  // An insertion moves each end of the range that lies at or after the position. A2:A5 is rows
  // 1-4, so inserting 3 rows at 2 moves only the end and gives rows 1-7, A2:A8. A4:A11 starts at
  // row 3, so both ends move.
  const struct {
    const char* before;
    // Zero-based index of the first row or column inserted or deleted.
    std::int32_t position;
    // Signed count, negative for a deletion; its sign has to agree with insert.
    std::int32_t delta;
    bool insert;
    bool columns;
    const char* after;  // nullptr: the rule is removed
  } cases[] = {
      {"A4:A11", 5, -2, false, false, "A4:A9"},  // rows 3-10 -> 3-8
      {"A7:A11", 5, -2, false, false, "A6:A9"},  // rows 6-10 -> 5-8
      {"A6:B7", 5, -2, false, false, nullptr},   // rows 5-6 wholly deleted
      {"A1:A1", 0, -1, false, false, nullptr},   // row 0 deleted at position 0
      {"A1:A5", 0, -1, false, false, "A1:A4"},
      {"A2:A3", 5, -2, false, false, "A2:A3"},  // above the deleted rows
      {"A4:A11", 2, 3, true, false, "A7:A14"},  // rows inserted above
      {"A1:A2", 2, 3, true, false, "A1:A2"},    // rows inserted below
      {"A2:A5", 2, 3, true, false, "A2:A8"},    // inside: the range grows
      {"B1:D1", 2, -1, false, true, "B1:C1"},   // column C deleted
      {"C1:C4", 2, -1, false, true, nullptr},   // only column C: removed
      {"B1:D1", 0, 2, true, true, "D1:F1"},
  };
  for (const auto& c : cases) {
    // Each case gets its own sheet and manager, so a rule left by one case cannot affect the next.
    ValueSheet s;
    ConditionalFormattingManager m(s);
    m.addRule(range(c.before), cond(Op::IsEmpty), background(kRed), "", 0);
    if (c.columns) {
      m.adjustRangesForColumns(c.position, c.delta, c.insert);
    } else {
      m.adjustRangesForRows(c.position, c.delta, c.insert);
    }
    const auto rules = m.getAllRules();
    if (c.after == nullptr) {
      EXPECT_TRUE(rules.empty()) << c.before;
      continue;
    }
    ASSERT_EQ(rules.size(), 1u) << c.before;
    EXPECT_EQ(rules[0].range, range(c.after)) << c.before;
    // The keys have to follow the range: when B1:D1 moves to D1:F1 they change from 1, 2, 3 to 3,
    // 4, 5.
    EXPECT_EQ(rules[0].columnKeys, columnKeysOf(rules[0].range)) << c.before;
  }
}

TEST_F(ManagerTest, AdjustmentReevaluatesWithoutNotifying) {
  sheet.set("A9", CellValue(1.0));
  manager.addRule(range("A1:A5"), cond(Op::IsNotEmpty), background(kRed), "", 0);
  events.clear();
  // Caches A9 as unformatted. Its value stays the same from here on, so the red expected below can
  // only appear if the adjustment discards this entry.
  EXPECT_EQ(manager.getCellFormat(at("A9")), ConditionalStyle{});
  // Only the rule moves; the sheet's values stay where they are, so A9 still holds 1.
  manager.adjustRangesForRows(0, 5, true);  // the rule now covers A6:A10
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(manager.getCellFormat(at("A9")), background(kRed));
  EXPECT_EQ(cached(), 5u);  // emptied, then the rule's range evaluated again
}

TEST_F(ManagerTest, AutoEvaluateAndStatistics) {
  // With evaluation off, adding and toggling rules leaves the cache empty, which the count below
  // confirms.
  manager.setAutoEvaluate(false);
  manager.addRule(range("A1:B3"), cond(Op::IsEmpty), background(kRed), "", 0);
  const std::string off =
      manager.addRule(range("B2:D2"), cond(Op::IsEmpty), background(kBlue), "", 0);
  manager.addRule(range("K1"), cond(Op::IsEmpty), background(kBlue), "", 0);
  manager.setRuleEnabled(off, false);
  EXPECT_EQ(cached(), 0u);
  manager.setAutoEvaluate(true);  // the cache is empty: every enabled rule is evaluated
  const ConditionalFormatStatistics stats = manager.getStatistics();
  EXPECT_EQ(stats.totalRules, 3u);
  EXPECT_EQ(stats.enabledRules, 2u);
  // A1:B3 has six cells and K1 is the seventh. The disabled B2:D2 adds nothing, so C2 and D2 are
  // absent here and columns 2 and 3 are absent below.
  EXPECT_EQ(stats.cachedCells, 7u);
  EXPECT_EQ(stats.coveredCells, 7u);
  std::vector<std::string> columns = stats.columns;
  // Sorted so that the test does not depend on the order of the columns. The keys are text, and
  // "10" sorts after "1".
  std::sort(columns.begin(), columns.end());
  EXPECT_EQ(columns, (std::vector<std::string>{"0", "1", "10"}));
}

TEST_F(ManagerTest, ReadersShareTheCache) {
  // The rule covers 8 x 2000 = 16000 cells, more than the 10000 the cache may hold, so its cells
  // cannot all be cached at once.
  manager.addRule(range("A1:H2000"), cond(Op::IsEmpty), background(kRed), "", 0);
  std::vector<std::thread> readers;
  // One counter per thread, so no two threads write the same element and no lock is needed.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    readers.emplace_back([&, t] {
      // Threads walk the rows in steps of 7, each offset by its own number: i = 300 in thread 1
      // reads row 2101 % 2000 = 101, column 4.
      for (int i = 0; i < 20000; ++i)
        if (manager.getCellFormat(CellAddress((i * 7 + t) % 2000, i % 8)) != background(kRed))
          ++wrong[static_cast<std::size_t>(t)];
    });
  }
  // The counters may be read only after all threads have been joined.
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  EXPECT_LE(cached(), 10000u);
}

// The column index only speeds up range evaluation: with or without it, and even when it is
// stale, every cell gets the style that its value calls for.
class IndexedManagerTest : public ::testing::Test {
 protected:
  IndexedManagerTest() {
    // Twelve values repeated ten times fill rows 0 to 119, so row % 12 tells which value a cell
    // holds. The mix of numbers, texts, a date, a boolean and a gap is deliberate: the text "100"
    // and the number 10 must not be confused.
    const CellValue column[] = {CellValue(10.0),
                                CellValue(11.0),
                                CellValue(9.0),
                                CellValue("abc"),
                                CellValue("xbcx"),
                                CellValue("bc"),
                                CellValue(Date{2024, 5, 1}),
                                CellValue(),
                                CellValue(10.0),
                                CellValue(true),
                                CellValue("100"),
                                CellValue(3.0)};
    for (int copy = 0; copy < 10; ++copy)
      for (int i = 0; i < 12; ++i) sheet.set(CellAddress(copy * 12 + i, 0), column[i]);
    // A match outside the indexed column must be found even when column A is answered by the
    // index.
    sheet.set("B5", CellValue(10.0));  // column B has no index
  }
  ValueSheet sheet;
};

TEST_F(IndexedManagerTest, AnswersAreTheSameWithAndWithoutAnIndex) {
  const CellRange rows = range("A1:B120");  // 240 cells: a large range
  // GreaterThan 10 is a demanding case: the text "abc" matches by display text, but the index's
  // range query returns numbers only. A cell missing from the hits may therefore still match.
  const std::vector<ConditionalCondition> conditions = {
      cond(Op::Equal, {CellValue(10.0)}),
      cond(Op::Equal, {CellValue("bc")}),
      cond(Op::GreaterThan, {CellValue(10.0)}),
      cond(Op::LessThan, {CellValue(10.0)}),
      cond(Op::GreaterThan, {CellValue("abc")}),
      cond(Op::Between, {CellValue(9.0), CellValue(10.0)}),
      cond(Op::Contains, {CellValue("bc")}),
      cond(Op::StartsWith, {CellValue("1")}),
      cond(Op::LessThan, {CellValue(Date{2025, 1, 1})}),
      cond(Op::IsEmpty),
      cond(Op::Equal),
  };
  for (const ConditionalCondition& condition : conditions) {
    const std::string what = describeCondition(condition);
    // A new index for each condition starts the query count at zero.
    auto index = std::make_shared<ScanIndexManager>(sheet);
    index->index(0);
    ConditionalFormattingManager plain(sheet);
    ConditionalFormattingManager indexed(sheet, index);
    plain.addRule(rows, condition, background(kRed), "", 0);
    indexed.addRule(rows, condition, background(kRed), "", 0);
    // Contains is tested cell by cell: the pattern query cannot find every cell containing a text.
    const bool asksIndex =
        condition.op != Op::Contains && condition.op != Op::IsEmpty && !condition.values.empty();
    // IsEmpty cannot be answered by this index, since empty cells have no row in it, and Equal
    // without a value has nothing to look up.
    EXPECT_EQ(index->queries() > 0, asksIndex) << what;
    for (std::int32_t r = 0; r < 120; ++r) {
      for (std::int32_t c = 0; c < 2; ++c) {
        const CellAddress a(r, c);
        // The expected style comes from the cell's current value, so an error shared by both
        // managers is still caught.
        const ConditionalStyle expected = evaluateCondition(condition, sheet.getCellValue(a))
                                              ? background(kRed)
                                              : ConditionalStyle{};
        EXPECT_EQ(plain.getCellFormat(a), expected) << what << " " << a.toString();
        EXPECT_EQ(indexed.getCellFormat(a), expected) << what << " " << a.toString();
      }
    }
  }
}

TEST_F(IndexedManagerTest, IndexHitsAreConfirmed) {
  auto index = std::make_shared<ScanIndexManager>(sheet);
  index->index(0);
  ConditionalFormattingManager manager(sheet, index);
  // The range query includes its bound: the cells holding 10 are dropped by the check.
  const auto greater = manager.findMatchingCells(cond(Op::GreaterThan, {CellValue(10.0)}), 0);
  // Only 11, at position 1 of the twelve values, is a number above 10, and it occurs ten times.
  // Texts such as "abc" would satisfy the condition as well but are not returned: the method gives
  // confirmed index hits, not each matching cell.
  EXPECT_EQ(greater.size(), 10u);
  for (const std::uint64_t row : greater) EXPECT_EQ(row % 12, 1u);
  EXPECT_TRUE(
      manager.findMatchingCells(cond(Op::Equal, {CellValue(10.0)}), 1).empty());  // no index on B

  // Stale index: a cell changed after the build still gets its right style, and a cell that no
  // longer matches loses it.
  sheet.set("A4", CellValue(10.0));   // was "abc"
  sheet.set("A13", CellValue(-1.0));  // was 10
  // 120 cells are enough for the index to be used. Its snapshot lacks A4 among the hits for 10 and
  // still lists A13, so this covers both a missed match and a false one.
  manager.addRule(range("A1:A120"), cond(Op::Equal, {CellValue(10.0)}), background(kRed), "", 0);
  EXPECT_EQ(manager.getCellFormat(at("A4")), background(kRed));
  EXPECT_EQ(manager.getCellFormat(at("A13")), ConditionalStyle{});
  EXPECT_EQ(manager.getCellFormat(at("A1")), background(kRed));
}

TEST_F(IndexedManagerTest, IndexPathKeepsPrioritiesAndStopIfTrue) {
  auto index = std::make_shared<ScanIndexManager>(sheet);
  index->index(0);
  ConditionalFormattingManager manager(sheet, index);
  // Held off until both rules and the stop flag are in place, so the first evaluation already sees
  // the final rules.
  manager.setAutoEvaluate(false);
  const std::string red = manager.addRule(range("A1:A120"), cond(Op::Equal, {CellValue(10.0)}),
                                          background(kRed), "", 5);
  manager.addRule(range("A1:A120"), cond(Op::Between, {CellValue(9.0), CellValue(11.0)}),
                  background(kBlue, true), "", 1);
  manager.setRuleStopIfTrue(red, true);
  manager.setAutoEvaluate(true);  // evaluates both rule ranges through the index
  // A second pass must replace the cached styles, not merge into them.
  manager.reevaluateAll();        // and once more over warm entries
  EXPECT_GT(index->queries(), 0);
  // A1 holds 10 and stops at red. A2 holds 11 and A3 holds 9, so Equal fails, and they get blue
  // because both bounds of Between are included.
  EXPECT_EQ(manager.getCellFormat(at("A1")), background(kRed));
  EXPECT_EQ(manager.getCellFormat(at("A2")), background(kBlue, true));
  EXPECT_EQ(manager.getCellFormat(at("A3")), background(kBlue, true));
}

TEST_F(IndexedManagerTest, OnlyRangesOverAHundredCellsUseTheIndex) {
  auto index = std::make_shared<ScanIndexManager>(sheet);
  index->index(0);
  ConditionalFormattingManager manager(sheet, index);
  // 10 x 10 is exactly 100 cells and not yet large; one more row gives 110.
  EXPECT_FALSE(manager.isLargeRange(range("A1:J10")));
  EXPECT_TRUE(manager.isLargeRange(range("A1:J11")));
  // Evaluated at once as it is added, but with 100 cells it does not ask the index.
  manager.addRule(range("A1:A100"), cond(Op::Equal, {CellValue(10.0)}), background(kRed), "", 0);
  EXPECT_EQ(index->queries(), 0);
  // The size that counts is that of the range passed in: 101 cells, although the rule covers only
  // 100. One rule costs one query.
  manager.evaluateRange(range("A1:A101"));
  EXPECT_EQ(index->queries(), 1);
  // With the index switched off, the same range leaves the count at 1.
  manager.setUseIndex(false);
  manager.evaluateRange(range("A1:A101"));
  EXPECT_EQ(index->queries(), 1);
}

}  // namespace conditional_formatting_manager_test
}  // namespace tablarium
