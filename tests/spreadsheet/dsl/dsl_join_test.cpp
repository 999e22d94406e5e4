/*
 * Checks joinSources against a slow nested-loop oracle on random tables, then checks its row cap
 * and its refusal of an operator other than equality. The joined table and the oracle's answer are
 * both reduced to lists of strings such as "3+7", so one comparison covers which rows pair up,
 * their order and the unmatched left rows. That reduction needs the random tables to carry their
 * own row number as a value, under key 0 on the left side and key 100 on the right.
 */
#include "spreadsheet/dsl/dsl_join.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tablarium {
namespace {

// The pairwise definition, tested pair by pair, as the oracle of the hashed join.
std::vector<std::string> nestedLoop(const DSLSourceRows& a, const DSLSourceRows& b,
                                    const std::vector<DSLJoinKeys>& conditions, bool left) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    bool matched = false;
    for (std::size_t j = 0; j < b.rows.size(); ++j) {
      bool all = true;
      for (const DSLJoinKeys& c : conditions) {
        // A condition may be written from either side. When its left alias is not a's, the keys
        // swap: {"b", 102, "=", "a", 2} reads key 2 from a and key 102 from b. The operator and
        // foreign aliases go unnoticed here, so the caller must pass only equalities between these
        // two sources.
        const bool forward = c.leftAlias == a.alias;
        const DSLValue* x = a.rows.find(i, forward ? c.leftKey : c.rightKey);
        const DSLValue* y = b.rows.find(j, forward ? c.rightKey : c.leftKey);
        // A missing cell stands for null, and null equals null, so two rows that both lack the key
        // match on it.
        all = all && dslCompare(x ? *x : DSLValue(), y ? *y : DSLValue()) == 0;
      }
      if (!all) continue;
      out.push_back(std::to_string(i) + "+" + std::to_string(j));
      matched = true;
    }
    // A left join keeps an unmatched left row alone, as "3" without a plus sign; an inner join
    // drops it.
    if (!matched && left) out.push_back(std::to_string(i));
  }
  return out;
}

// Each output row named by the rows it joins, found through the row number key 0 and 100.
std::vector<std::string> named(const DSLRowTable& rows) {
  std::vector<std::string> out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto number = [&](std::uint32_t key) {
      // A missing key gives an empty string, which is how the absent right side of an unmatched
      // row shows. std::get throws on another type, so row numbers must be stored as std::int32_t.
      const DSLValue* v = rows.find(r, key);
      return v ? std::to_string(std::get<std::int32_t>(v->data)) : std::string();
    };
    const std::string b = number(100);
    out.push_back(number(0) + (b.empty() ? "" : "+" + b));
  }
  return out;
}

TEST(DSLJoin, HashedJoinMatchesThePairwiseDefinition) {
  // The fixed seed draws the same tables on each run, so a round named in a failure can be
  // reproduced.
  std::mt19937 random(47);
  // Keys that are equal across kinds ("10" and 10, 1e3 and "1000"), missing, or nearly equal
  // past six digits.
  const std::vector<DSLValue> domain = {DSLValue(10.0),
                                        DSLValue(std::string("10")),
                                        DSLValue(1000.0),
                                        DSLValue(std::string("1e3")),
                                        DSLValue(std::string("x")),
                                        DSLValue(std::string("X")),
                                        DSLValue(1234567.0),
                                        DSLValue(1234568.0),
                                        DSLValue(true),
                                        DSLValue(std::string("true")),
                                        DSLValue(-0.0),
                                        DSLValue(0.0)};
  for (int round = 0; round < 200; ++round) {
    DSLSourceRows a{"a", {}}, b{"b", {}};
    for (DSLSourceRows* side : {&a, &b}) {
      const std::uint32_t base = side == &a ? 0 : 100;
      // Zero to eleven rows, so empty sides occur too.
      const int n = static_cast<int>(random() % 12);
      for (int i = 0; i < n; ++i) {
        side->rows.startRow(static_cast<std::uint64_t>(i));
        side->rows.set(base, DSLValue(std::int32_t{i}));
        for (std::uint32_t k = 1; k <= 2; ++k)
          if (random() % 5 != 0) side->rows.set(base + k, domain[random() % domain.size()]);
      }
    }
    std::vector<DSLJoinKeys> conditions = {{"a", 1, "=", "b", 101}};
    if (round % 3 == 1) conditions.push_back({"b", 102, "=", "a", 2});
    if (round % 3 == 2) conditions.push_back({"a", 2, "=", "c", 9});  // names another alias
    // A condition on alias c concerns neither source. The oracle gets the list without it, which
    // requires the join to ignore it as well.
    std::vector<DSLJoinKeys> applicable(conditions.begin(),
                                        conditions.begin() + (round % 3 == 1 ? 2 : 1));
    for (const bool left : {false, true}) {
      EXPECT_EQ(
          named(joinSources({a, b}, conditions, left ? DSLJoinKind::Left : DSLJoinKind::Inner)),
          nestedLoop(a, b, applicable, left))
          << "round " << round << (left ? " left" : " inner");
    }
  }
}

TEST(DSLJoin, ResultsOverTheCapAreRefusedBeforeTheyAreBuilt) {
  // Four rows a side; key 1 is the same in every row, key 2 splits them in halves.
  DSLSourceRows a{"a", {}}, b{"b", {}};
  for (DSLSourceRows* side : {&a, &b}) {
    for (std::int32_t i = 0; i < 4; ++i) {
      side->rows.startRow(static_cast<std::uint64_t>(i));
      side->rows.set(1, DSLValue(7.0));
      side->rows.set(2, DSLValue(std::int32_t{i % 2}));
    }
  }
  const std::vector<DSLJoinKeys> none;
  const std::vector<DSLJoinKeys> few = {{"a", 1, "=", "b", 1}};
  const std::vector<DSLJoinKeys> two = {{"a", 1, "=", "b", 1}, {"b", 2, "=", "a", 2}};
  // No condition gives the full product, 4 x 4 = 16, and so does key 1 alone. With key 2 added,
  // each half joins 2 x 2, which makes 8. A cap equal to the result size passes and one less
  // fails, so the limit is inclusive.
  const struct {
    const std::vector<DSLJoinKeys>* conditions;
    std::uint64_t maxRows;
    const char* expected;
  } cases[] = {
      {&none, 16, "16"},
      {&none, 15, "Join result exceeds 15 rows"},
      {&few, 16, "16"},
      {&few, 15, "Join result exceeds 15 rows"},
      {&two, 8, "8"},  // the first key bounds it at 16; the second leaves 8
      {&two, 7, "Join result exceeds 7 rows"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = std::to_string(
          joinSources({a, b}, *c.conditions, DSLJoinKind::Inner, {c.maxRows, {}}).size());
    } catch (const InterpreterException& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << c.conditions->size() << " conditions, " << c.maxRows;
  }
  // The second limit is a callback. Its exception must end even this small join, so the join has
  // to call it at least once.
  const DSLJoinLimits stop{kMaxJoinRows, [] { throw InterpreterException("stopped"); }};
  EXPECT_THROW(joinSources({a, b}, few, DSLJoinKind::Left, stop), InterpreterException);
}

TEST(DSLJoin, OnlyEqualityIsTested) {
  DSLSourceRows a{"a", {}}, b{"b", {}};
  a.rows.startRow(0);
  a.rows.set(1, DSLValue(1.0));
  b.rows.startRow(0);
  b.rows.set(2, DSLValue(1.0));
  // The throw shows that "<" is refused outright, not evaluated into an empty result.
  EXPECT_THROW(joinSources({a, b}, {{"a", 1, "<", "b", 2}}, DSLJoinKind::Inner),
               InterpreterException);
}

}  // namespace
}  // namespace tablarium
