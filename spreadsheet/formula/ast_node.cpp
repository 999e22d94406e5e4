#include "spreadsheet/formula/ast_node.h"

namespace tablarium {

ASTNode::~ASTNode() {
  if (children.empty()) return;
  // Flatten instead of recursing, so that a tree of any depth is freed on a bounded stack.
  std::vector<ASTNode> pending = std::move(children);
  while (!pending.empty()) {
    ASTNode last = std::move(pending.back());
    pending.pop_back();
    for (ASTNode& child : last.children) pending.push_back(std::move(child));
    last.children.clear();  // moved-from children own nothing
  }
}

}  // namespace tablarium
