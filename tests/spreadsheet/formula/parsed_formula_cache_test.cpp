#include "spreadsheet/formula/parsed_formula_cache.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tablarium {
namespace {

TEST(ParsedFormulaCache, ParsesOnceAndStaysBounded) {
  ParsedFormulaCache cache(2, 1000);
  const auto a = cache.get("=1+2");
  EXPECT_EQ(a->type, NodeType::BinaryOp);
  EXPECT_EQ(cache.get("=1+2").get(), a.get());  // kept
  cache.get("=A1");
  cache.get("=1+2");  // now the most recently used
  cache.get("=B1");   // drops =A1
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.get("=1+2").get(), a.get());
  // A dropped tree stays valid for whoever holds it.
  const auto held = cache.get("=C1");
  cache.clear();
  EXPECT_EQ(held->value, "C1");
  EXPECT_EQ(cache.size(), 0u);
}

TEST(ParsedFormulaCache, TextBudgetAndFailures) {
  ParsedFormulaCache cache(100, 10);
  cache.get("=1+2+3");  // 6 bytes
  cache.get("=4+5");    // 4 bytes: exactly the budget
  EXPECT_EQ(cache.size(), 2u);
  cache.get("=6");  // over budget: the oldest goes
  EXPECT_EQ(cache.size(), 2u);
  const auto big = cache.get("=1+2+3+4+5+6");  // larger than the budget: parsed, not kept
  EXPECT_EQ(big->type, NodeType::BinaryOp);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.get("=1 2")->type, NodeType::ParseError);  // parse errors are trees like others
  EXPECT_THROW(cache.get("=$A1"), std::runtime_error);       // a first-token failure is not kept
  EXPECT_THROW(cache.get("=$A1"), std::runtime_error);
}

}  // namespace
}  // namespace tablarium
