#pragma once
// Recursive-descent parser of formula text into an ASTNode tree.
//
// parse() reports every failure after the first token as a tree of one ParseError node carrying
// the message; a failure while reading the first token ("Unexpected character: ...",
// "Unterminated string") is thrown as InvalidFormulaException. Nesting (parentheses, unary minus
// and function calls) is at most kMaxFormulaDepth levels; deeper is the ParseError "Formula is
// nested too deeply". An operator chain is built in a loop and adds no nesting, so
// =A1+A2+...+A10000 parses: its tree is as high as the chain is long, and readers must walk a left
// operand chain without recursing once per operator.
//
// A parser holds the state of the parse in progress: one parser serves one thread at a time.
#include <cstddef>
#include <memory>
#include <string_view>

#include "spreadsheet/formula/ast_node.h"
#include "spreadsheet/formula/formula_token.h"
#include "spreadsheet/formula/lexer.h"

namespace tablarium {

inline constexpr int kMaxFormulaDepth = 256;
inline constexpr std::string_view kFormulaTooDeepMessage = "Formula is nested too deeply";

class FormulaParser {
 public:
  FormulaParser() = default;
  virtual ~FormulaParser() = default;

  // The tree of a formula; the leading "=" is optional. "" and "=" give an empty StringLiteral.
  virtual ASTNode parse(std::string_view formula);

 private:
  ASTNode parseComparison();
  ASTNode parseAdditive();
  ASTNode parseMultiplicative();
  ASTNode parseUnary();
  ASTNode parsePrimary();
  ASTNode parseFunctionCall(std::string name);
  void expect(TokenType type);
  void advance();
  static ASTNode binary(ASTNode left, std::string op, ASTNode right);
  void enter();

  std::unique_ptr<Lexer> lexer_;
  FormulaToken current_;
  int nesting_ = 0;
};

}  // namespace tablarium
