#pragma once
// Which cells each formula cell refers to, and which formula cells refer to each cell; on that
// record: would a new formula close a cycle, an order in which every formula cell comes before
// the cells it refers to, and every cell that depends on a given one.
//
// Self-contained: it parses formulas with its own parser and knows cells only by address. Parse
// failures and malformed references are swallowed (the formula simply has fewer references).
// Every walk keeps its own stack, so long chains of formulas cannot exhaust the call stack.
// Not thread-safe: the caller serialises access.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/formula/formula_parser.h"

namespace tablarium {

struct DependencyNode {
  CellAddress address;
  std::vector<CellAddress> dependencies;  // each once, in the order the formula's tree yields them
  std::vector<CellAddress> dependents;    // each once, in order of arrival
};

class DependencyGraph {
 public:
  DependencyGraph() = default;
  virtual ~DependencyGraph() = default;
  DependencyGraph(const DependencyGraph&) = delete;
  DependencyGraph& operator=(const DependencyGraph&) = delete;

  // Records the cell's (new) formula. Text not beginning with "=" only forgets the old one.
  virtual void setFormula(const CellAddress& address, std::string_view formula);
  // Forgets the cell's references; its node stays while other cells still refer to it.
  virtual void removeCell(const CellAddress& address);
  // Whether giving the cell this formula would reach a cycle (through the cell or not). The graph
  // is not changed.
  virtual bool wouldCreateCycle(const CellAddress& address, std::string_view formula);
  // Every known cell, each formula cell before the cells it refers to; empty when there is a cycle.
  virtual std::vector<CellAddress> topologicalOrder() const;
  // Depth-first from the cell through its dependents: a cell reached along several paths is
  // listed once per path; the cell itself only when a cycle leads back to it.
  virtual std::vector<CellAddress> getDependents(const CellAddress& address) const;

 private:
  std::vector<CellAddress> referencesOf(std::string_view formula);
  DependencyNode& nodeFor(const CellAddress& address);
  const DependencyNode* find(const std::string& key) const;

  std::unordered_map<std::string, DependencyNode> nodes_;  // keyed by A1 text
  FormulaParser parser_;
};

}  // namespace tablarium
