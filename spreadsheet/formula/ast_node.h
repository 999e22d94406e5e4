#pragma once
// The syntax tree of one formula. A tree is owned by whoever holds its root and is not changed
// after the parser builds it, so one tree can be read by several threads at once. Trees can be
// long (a chain of additions is as deep as it is long), so destruction is iterative and copying
// is not offered.
#include <cstdint>
#include <string>
#include <vector>

namespace tablarium {

enum class NodeType : std::int32_t {
  NumberLiteral = 0,  // value: the number as written
  StringLiteral,      // value: the string's content
  BooleanLiteral,     // value: "TRUE" or "FALSE"
  CellReference,      // value: the reference as written ("a1", "B7")
  RangeReference,     // value: the range as written ("A1:B10")
  FunctionCall,       // value: the upper-case name; children: the arguments
  BinaryOp,           // op: "+" "-" "*" "/" "=" "<>" "<" ">" "<=" ">="; children: left, right
  UnaryOp,            // op: "-"; children: the operand
  ParseError,         // value: the failure's message
};

struct ASTNode {
  NodeType type = NodeType::StringLiteral;
  std::string value;
  std::string op;
  std::vector<ASTNode> children;

  ASTNode() = default;
  explicit ASTNode(NodeType t, std::string v = {}, std::string o = {})
      : type(t), value(std::move(v)), op(std::move(o)) {}
  ASTNode(ASTNode&&) noexcept = default;
  ASTNode& operator=(ASTNode&&) noexcept = default;
  ASTNode(const ASTNode&) = delete;
  ASTNode& operator=(const ASTNode&) = delete;
  ~ASTNode();
};

}  // namespace tablarium
