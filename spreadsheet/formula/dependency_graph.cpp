/*
 * Records references between cells in both directions, in one map keyed by address text: the cells
 * a formula names go into its node's dependencies, and the formula's own address goes into the
 * dependents of each of them. setFormula drops the old edges before it adds new ones, which keeps
 * the two lists mirrored. The queries walk the map with explicit stacks: the cycle check and the
 * ordering follow dependencies, getDependents follows dependents. Their frames point into the
 * nodes' lists, so the map must not change during a walk.
 */
#include "spreadsheet/formula/dependency_graph.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "spreadsheet/formula/ast_node.h"

namespace tablarium {
namespace {

bool isFormula(std::string_view text) {
  return !text.empty() && text.front() == '=';
}

// Has static lifetime because walk frames keep a pointer to it for a cell without a node.
const std::vector<CellAddress> kNoCells;

}  // namespace

const DependencyNode* DependencyGraph::find(const std::string& key) const {
  const auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : &it->second;
}

DependencyNode& DependencyGraph::nodeFor(const CellAddress& address) {
  auto [it, added] = nodes_.try_emplace(address.toString());
  if (added) it->second.address = address;
  return it->second;
}

// Not const, since parsing changes parser_. A ParseError tree has no children and so yields no
// references; =A1+B1+A1 yields A1, B1.
std::vector<CellAddress> DependencyGraph::referencesOf(std::string_view formula) {
  std::vector<CellAddress> refs;
  std::unordered_set<std::string> seen;
  auto add = [&](const CellAddress& a) {
    if (seen.insert(a.toString()).second) refs.push_back(a);
  };

  ASTNode tree;
  try {
    tree = parser_.parse(formula);
  } catch (const std::exception&) {
    return refs;  // the first token was unreadable: no references
  }
  std::vector<const ASTNode*> pending{&tree};
  while (!pending.empty()) {
    const ASTNode* node = pending.back();
    pending.pop_back();
    switch (node->type) {
      case NodeType::RangeReference:
        try {
          CellRange::parse(node->value).forEachCell([&](const CellAddress& a) {
            add(a);
            return 0;
          });
        } catch (const std::exception&) {
          // a malformed range adds nothing further
        }
        break;
      case NodeType::CellReference:
        try {
          add(CellAddress::parse(node->value));
        } catch (const std::exception&) {
          // e.g. A0: not a cell
        }
        break;
      default:
        // Pushed right to left so that the leftmost child is popped first: =A1+B1*C1 yields A1,
        // B1, C1.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
          pending.push_back(&*it);
        break;
    }
  }
  return refs;
}

void DependencyGraph::setFormula(const CellAddress& address, std::string_view formula) {
  // Must come first: removeCell finds the dependents entries to erase through the old
  // dependencies, which the end of this method overwrites.
  removeCell(address);
  if (!isFormula(formula)) return;
  std::vector<CellAddress> refs = referencesOf(formula);
  for (const CellAddress& ref : refs) {
    std::vector<CellAddress>& dependents = nodeFor(ref).dependents;
    if (std::find(dependents.begin(), dependents.end(), address) == dependents.end())
      dependents.push_back(address);
  }
  // Runs even when refs is empty, so a cell holding =1 still gets a node and appears in
  // topologicalOrder.
  nodeFor(address).dependencies = std::move(refs);
}

void DependencyGraph::removeCell(const CellAddress& address) {
  const auto it = nodes_.find(address.toString());
  if (it == nodes_.end()) return;
  for (const CellAddress& dep : it->second.dependencies) {
    const auto d = nodes_.find(dep.toString());
    if (d == nodes_.end()) continue;
    std::vector<CellAddress>& dependents = d->second.dependents;
    dependents.erase(std::remove(dependents.begin(), dependents.end(), address), dependents.end());
  }
  // The node holds the dependents list that other cells' formulas are recorded in, so it can go
  // only when that list is empty.
  if (it->second.dependents.empty()) {
    nodes_.erase(it);
  } else {
    it->second.dependencies.clear();
  }
}

bool DependencyGraph::wouldCreateCycle(const CellAddress& address, std::string_view formula) {
  if (!isFormula(formula)) return false;
  const std::vector<CellAddress> refs = referencesOf(formula);

  // Depth-first with the cell's new references in place of its recorded ones. A cell whose
  // dependencies were searched to the end without finding the path is not searched again: the
  // answer (is any cycle reachable) does not depend on the path that reaches it.
  enum class State { OnPath, Done };
  std::unordered_map<std::string, State> state;
  struct Frame {
    const std::vector<CellAddress>* deps;
    std::size_t next;
    std::string key;
  };
  std::vector<Frame> stack;
  std::string start = address.toString();
  // The cell is on the path from the start, so its recorded dependencies are never read, and =A1
  // in A1 is found at the first step. With B1 holding =A1, testing =B1 for A1 goes A1, B1, A1 and
  // returns true.
  state.emplace(start, State::OnPath);
  stack.push_back({&refs, 0, std::move(start)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.deps->size()) {
      state[top.key] = State::Done;
      stack.pop_back();
      continue;
    }
    // The index is advanced and the key taken before the push below, which may move the stack's
    // storage and leave top dangling.
    std::string key = (*top.deps)[top.next++].toString();
    if (const auto s = state.find(key); s != state.end()) {
      if (s->second == State::OnPath) return true;
      continue;
    }
    const DependencyNode* node = find(key);
    if (node == nullptr) {
      state.emplace(std::move(key), State::Done);
      continue;
    }
    state.emplace(key, State::OnPath);
    stack.push_back({&node->dependencies, 0, std::move(key)});
  }
  return false;
}

// A cell is put out once everything it refers to is out, and the list is reversed at the end. With
// C1 holding =B1 and B1 holding =A1, the walk puts out A1, B1, C1 and the result is C1, B1, A1.
// Unrelated cells follow the map's unspecified order.
std::vector<CellAddress> DependencyGraph::topologicalOrder() const {
  std::unordered_map<std::string, bool> onStack;  // present: visited
  std::vector<CellAddress> out;
  out.reserve(nodes_.size());
  struct Frame {
    CellAddress address;
    const std::vector<CellAddress>* deps;
    std::size_t next;
    std::string key;
  };
  std::vector<Frame> stack;
  for (const auto& [rootKey, root] : nodes_) {
    if (onStack.contains(rootKey)) continue;
    onStack.emplace(rootKey, true);
    stack.push_back({root.address, &root.dependencies, 0, rootKey});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.deps->size()) {
        onStack[top.key] = false;
        out.push_back(top.address);
        stack.pop_back();
        continue;
      }
      const CellAddress dep = (*top.deps)[top.next++];
      std::string key = dep.toString();
      if (const auto v = onStack.find(key); v != onStack.end()) {
        // The partial order is dropped; an empty graph gives the same empty result.
        if (v->second) return {};  // cycle
        continue;
      }
      onStack.emplace(key, true);
      const DependencyNode* node = find(key);
      stack.push_back({dep, node != nullptr ? &node->dependencies : &kNoCells, 0, std::move(key)});
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Each cell reached is listed at every edge that leads to it but expanded only the first time,
// which also ends the walk on a cycle. If B1 and C1 refer to A1, and D1 to both, A1 gives B1, D1,
// C1, D1; a cell referring only to D1 would appear once.
std::vector<CellAddress> DependencyGraph::getDependents(const CellAddress& address) const {
  std::vector<CellAddress> out;
  std::unordered_set<std::string> visited;
  std::string startKey = address.toString();
  visited.insert(startKey);
  const DependencyNode* start = find(startKey);
  if (start == nullptr) return out;
  struct Frame {
    const std::vector<CellAddress>* dependents;
    std::size_t next;
  };
  std::vector<Frame> stack{{&start->dependents, 0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.dependents->size()) {
      stack.pop_back();
      continue;
    }
    const CellAddress& dependent = (*top.dependents)[top.next++];
    out.push_back(dependent);
    std::string key = dependent.toString();
    if (!visited.insert(key).second) continue;
    if (const DependencyNode* node = find(key)) stack.push_back({&node->dependents, 0});
  }
  return out;
}

}  // namespace tablarium
