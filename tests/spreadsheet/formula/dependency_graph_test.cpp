/*
 * Pins down how DependencyGraph turns formula text into links between cells, and what can be read
 * back from them. The tests fill a graph through setFormula, then ask which cells depend on a
 * given one, directly or through others, in what order the nodes stand, and whether a new formula
 * would close a loop. Formulas come before the cells they refer to, so a caller that evaluates
 * must walk the order backwards. An empty order from a graph that has nodes signals a cycle.
 */
#include "spreadsheet/formula/dependency_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tablarium {
namespace {

CellAddress at(const char* a1) {
  return CellAddress::parse(a1);
}

// Keeps order and duplicates, because some tests compare the exact sequence.
std::vector<std::string> texts(const std::vector<CellAddress>& cells) {
  std::vector<std::string> out;
  for (const CellAddress& c : cells) out.push_back(c.toString());
  return out;
}

using Texts = std::vector<std::string>;

// Whether `before` comes before `after` in the list (both must be present).
::testing::AssertionResult precedes(const Texts& order, const std::string& before,
                                    const std::string& after) {
  const auto b = std::find(order.begin(), order.end(), before);
  const auto a = std::find(order.begin(), order.end(), after);
  if (b == order.end() || a == order.end())
    return ::testing::AssertionFailure() << before << " or " << after << " missing";
  if (b < a) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << after << " comes before " << before;
}

TEST(DependencyGraph, RecordsEachReferenceOnceAndForgetsReplacedFormulas) {
  DependencyGraph g;
  // Three mentions of one cell, one in lower case, must give a single link. B1 holds no formula
  // but still gets a node, because A1 refers to it.
  g.setFormula(at("A1"), "=B1+B1+b1");
  EXPECT_EQ(texts(g.getDependents(at("B1"))), Texts{"A1"});
  EXPECT_EQ(texts(g.topologicalOrder()), (Texts{"A1", "B1"}));

  // The range is spread into its cells, so B2 gains A1 as a dependent although the formula never
  // names it.
  g.setFormula(at("A1"), "=SUM(B1:B3)+C1");
  for (const char* cell : {"B1", "B2", "B3", "C1"})
    EXPECT_EQ(texts(g.getDependents(at(cell))), Texts{"A1"}) << cell;

  // A plain text removes A1 from every dependents list and drops its node, since nothing depends on
  // it.
  g.setFormula(at("A1"), "plain text");
  for (const char* cell : {"B1", "B2", "B3", "C1"})
    EXPECT_TRUE(g.getDependents(at(cell)).empty()) << cell;
  // The four cells left have no links among them, so their relative order means nothing; sorting
  // makes the comparison stable.
  Texts order = texts(g.topologicalOrder());
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (Texts{"B1", "B2", "B3", "C1"}));
}

TEST(DependencyGraph, KeepsANodeOthersStillReferTo) {
  DependencyGraph g;
  g.setFormula(at("A1"), "=B1");
  g.setFormula(at("B1"), "=C1");
  // Removal drops B1's link to C1, but the link from A1 to B1 belongs to A1's formula and stays.
  g.removeCell(at("B1"));
  EXPECT_TRUE(g.getDependents(at("C1")).empty());
  EXPECT_EQ(texts(g.getDependents(at("B1"))), Texts{"A1"});
  EXPECT_TRUE(precedes(texts(g.topologicalOrder()), "A1", "B1"));

  g.setFormula(at("D1"), "=D1");  // refers to itself
  EXPECT_EQ(texts(g.getDependents(at("D1"))), Texts{"D1"});
  g.removeCell(at("D1"));
  EXPECT_TRUE(g.getDependents(at("D1")).empty());
  // The order would be empty if the loop from D1 to itself had outlived the removal.
  EXPECT_FALSE(g.topologicalOrder().empty());
}

TEST(DependencyGraph, SwallowsUnreadableFormulasAndReferences) {
  DependencyGraph g;
  EXPECT_NO_THROW(g.setFormula(at("A1"), "=#1"));
  EXPECT_EQ(texts(g.topologicalOrder()), Texts{"A1"});  // a node without dependencies

  g.setFormula(at("B1"), "=A0+C1");  // A0 names no cell
  EXPECT_EQ(texts(g.getDependents(at("C1"))), Texts{"B1"});
  EXPECT_EQ(g.topologicalOrder().size(), 3u);

  g.setFormula(at("D1"), "=SUM(C1");  // parse error: no references
  EXPECT_EQ(texts(g.getDependents(at("C1"))), Texts{"B1"});
  // B1 refers to C1, so a readable =B1 would close a loop; the text with "$" yields no references,
  // hence false and no throw.
  EXPECT_NO_THROW(EXPECT_FALSE(g.wouldCreateCycle(at("C1"), "=$B$1")));
}

TEST(DependencyGraph, RefusesFormulasThatCloseACycle) {
  DependencyGraph g;
  g.setFormula(at("A1"), "=B1");
  g.setFormula(at("E1"), "=F1");
  g.setFormula(at("F1"), "=E1");  // a cycle apart from A1
  struct Case {
    const char* cell;
    const char* formula;
    bool cycle;
  };
  // The answer is true when the walk from the formula's references meets the cell itself or any
  // other loop: C1 is outside the E1-F1 loop, yet =E1 counts. Text without "=" has no references.
  const Case cases[] = {
      {"B1", "=A1", true},   {"B1", "=C1", false},        {"A1", "=A1", true},
      {"A1", "=a1+1", true}, {"B1", "=SUM(A1:A2)", true}, {"B1", "A1", false},
      {"C1", "=E1", true},   {"A1", "=B1", false},        {"B1", "=#1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(g.wouldCreateCycle(at(c.cell), c.formula), c.cycle) << c.cell << " " << c.formula;
  }
  EXPECT_EQ(texts(g.getDependents(at("B1"))), Texts{"A1"});  // the test changed nothing
}

TEST(DependencyGraph, OrdersFormulasBeforeTheCellsTheyReferTo) {
  DependencyGraph g;
  g.setFormula(at("A1"), "=B1");
  g.setFormula(at("B1"), "=C1*2");
  EXPECT_EQ(texts(g.topologicalOrder()), (Texts{"A1", "B1", "C1"}));

  g.setFormula(at("D1"), "=A1+E1");
  g.setFormula(at("E1"), "=C1");
  const Texts order = texts(g.topologicalOrder());
  ASSERT_EQ(order.size(), 5u);
  EXPECT_TRUE(precedes(order, "D1", "A1"));
  EXPECT_TRUE(precedes(order, "D1", "E1"));
  EXPECT_TRUE(precedes(order, "A1", "B1"));
  EXPECT_TRUE(precedes(order, "B1", "C1"));
  EXPECT_TRUE(precedes(order, "E1", "C1"));

  // Closes the loop D1, A1, B1, C1, D1; one loop empties the whole order, not just its own part.
  g.setFormula(at("C1"), "=D1");
  EXPECT_TRUE(g.topologicalOrder().empty());
  g.setFormula(at("C1"), "7");
  EXPECT_EQ(g.topologicalOrder().size(), 5u);
}

TEST(DependencyGraph, ListsDependentsOncePerPath) {
  DependencyGraph g;
  g.setFormula(at("B1"), "=A1");
  g.setFormula(at("C1"), "=A1*3");
  g.setFormula(at("D1"), "=B1+C1");
  // Depth first: B1 is followed by its own dependent D1 before C1 is visited, and D1 shows up
  // again through C1. Callers must cope with repeats.
  EXPECT_EQ(texts(g.getDependents(at("A1"))), (Texts{"B1", "D1", "C1", "D1"}));
  EXPECT_TRUE(g.getDependents(at("D1")).empty());
  EXPECT_TRUE(g.getDependents(at("Z9")).empty());
}

TEST(DependencyGraph, WalksLongChainsWithoutRunningOutOfStack) {
  constexpr int kCells = 100000;
  DependencyGraph g;
  // A1 refers to A2 and so on up to A100000, which has no formula. That leaves one valid order,
  // and a walk recursing once per cell would go 100,000 calls deep.
  for (int r = 1; r < kCells; ++r)
    g.setFormula(CellAddress(r - 1, 0), "=A" + std::to_string(r + 1) + "+1");
  const std::vector<CellAddress> order = g.topologicalOrder();
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kCells));
  for (int r = 0; r < kCells; ++r) ASSERT_EQ(order[static_cast<std::size_t>(r)], CellAddress(r, 0));
  EXPECT_EQ(g.getDependents(CellAddress(kCells - 1, 0)).size(),
            static_cast<std::size_t>(kCells - 1));
  EXPECT_TRUE(g.wouldCreateCycle(CellAddress(kCells - 1, 0), "=A1"));
  EXPECT_FALSE(g.wouldCreateCycle(CellAddress(0, 1), "=A1"));
}

TEST(DependencyGraph, CycleTestDoesNotRetraceSharedCells) {
  // Every cell refers to the next two: the number of paths doubles with each cell, so a search
  // that retraces shared cells would not finish.
  DependencyGraph g;
  for (int r = 1; r <= 80; ++r) {
    g.setFormula(CellAddress(r - 1, 0),
                 "=A" + std::to_string(r + 1) + "+A" + std::to_string(r + 2));
  }
  // A false answer needs the full search, as nothing can end it early.
  EXPECT_FALSE(g.wouldCreateCycle(at("B1"), "=A1"));
  EXPECT_TRUE(g.wouldCreateCycle(at("A82"), "=A1"));
  // B1 leads nowhere, so the loop is found only if the second reference is followed too.
  EXPECT_TRUE(g.wouldCreateCycle(at("A82"), "=B1+A1"));
}

}  // namespace
}  // namespace tablarium
