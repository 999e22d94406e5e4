#pragma once
// Recursive-descent parser of formula text into an ASTNode tree.
//
// parse() reports every failure after the first token as a tree of one ParseError node carrying
// the message; a failure while reading the first token ("Unexpected character: ...",
// "Unterminated string") is thrown as std::runtime_error. Trees are at most kMaxFormulaDepth
// levels high (parentheses, unary minus, function calls and operator chains all count); a deeper
// formula is the ParseError "Formula is nested too deeply", so every reader of a tree can recurse.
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
  struct Parsed {
    ASTNode node;
    int height = 1;
  };

  Parsed parseComparison();
  Parsed parseAdditive();
  Parsed parseMultiplicative();
  Parsed parseUnary();
  Parsed parsePrimary();
  Parsed parseFunctionCall(std::string name);
  void expect(TokenType type);
  void advance();
  Parsed binary(Parsed left, std::string op, Parsed right);
  void enter();

  std::unique_ptr<Lexer> lexer_;
  FormulaToken current_;
  int nesting_ = 0;
};

}  // namespace tablarium
