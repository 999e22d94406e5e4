/*
 * Builds the tree by recursive descent with one token of lookahead, held in current_. Each level
 * parses its operands through the next tighter one, from comparison through additive,
 * multiplicative and unary to primary, and parentheses and arguments start again at comparison.
 * Every parse method expects current_ to be its first token and leaves it on the first token it
 * did not use. Failures are thrown from any depth, and parse turns them into a ParseError node.
 */
#include "spreadsheet/formula/formula_parser.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/unicode.h"
#include "spreadsheet/core/exceptions.h"

namespace tablarium {
namespace {

[[noreturn]] void fail(std::string message) {
  throw InvalidFormulaException(std::move(message));
}

bool isComparison(TokenType t) noexcept {
  return t == TokenType::Equal || t == TokenType::NotEqual || t == TokenType::LessThan ||
         t == TokenType::GreaterThan || t == TokenType::LessEqual || t == TokenType::GreaterEqual;
}

}  // namespace

ASTNode FormulaParser::parse(std::string_view formula) {
  if (formula.empty() || formula == "=") return ASTNode(NodeType::StringLiteral);
  // Stripped before the trim, so an equals sign after leading blanks is not removed.
  if (formula.front() == '=') formula.remove_prefix(1);
  const std::string_view text = platform::trimWhiteSpace(formula);

  // A parse that failed midway threw past the decrements and left the count raised.
  nesting_ = 0;
  lexer_ = std::make_unique<Lexer>(text);  // a bad first token escapes from here
  current_ = lexer_->current();
  try {
    ASTNode tree = parseComparison();
    // In =1 2 the expression ends after 1, and the leftover 2 is an error.
    if (current_.type != TokenType::EOF_)
      fail("Unexpected token at position " + std::to_string(current_.position));
    return tree;
  } catch (const std::exception& e) {
    return ASTNode(NodeType::ParseError, e.what());
  }
}

void FormulaParser::advance() {
  current_ = lexer_->next();
}

// Callers lower the count again once the nested part is parsed. Level 256 passes and level 257
// fails.
void FormulaParser::enter() {
  // Checked on the way down, before the stack grows further.
  if (++nesting_ > kMaxFormulaDepth) fail(std::string(kFormulaTooDeepMessage));
}

ASTNode FormulaParser::binary(ASTNode left, std::string op, ASTNode right) {
  ASTNode out(NodeType::BinaryOp, {}, std::move(op));
  out.children.reserve(2);
  out.children.push_back(std::move(left));
  out.children.push_back(std::move(right));
  return out;
}

// Comparisons bind loosest and chain to the left: 1<2<3 is (1<2)<3.
ASTNode FormulaParser::parseComparison() {
  ASTNode left = parseAdditive();
  while (isComparison(current_.type)) {
    // Copied before advance overwrites current_.
    std::string op = current_.value;
    advance();
    left = binary(std::move(left), std::move(op), parseAdditive());
  }
  return left;
}

// Folding each result into left makes 10-3-2 mean (10-3)-2. The right operand comes from the
// tighter level, so 1+2*3 keeps 2*3 together.
ASTNode FormulaParser::parseAdditive() {
  ASTNode left = parseMultiplicative();
  while (current_.type == TokenType::Plus || current_.type == TokenType::Minus) {
    std::string op = current_.value;
    advance();
    left = binary(std::move(left), std::move(op), parseMultiplicative());
  }
  return left;
}

ASTNode FormulaParser::parseMultiplicative() {
  ASTNode left = parseUnary();
  while (current_.type == TokenType::Multiply || current_.type == TokenType::Divide) {
    std::string op = current_.value;
    advance();
    left = binary(std::move(left), std::move(op), parseUnary());
  }
  return left;
}

// Minus binds tighter than the binary operators: -2*3 is (-2)*3. Each further minus recurses, so
// --5 takes two nesting levels. A leading plus has no rule and fails in parsePrimary.
ASTNode FormulaParser::parseUnary() {
  if (current_.type != TokenType::Minus) return parsePrimary();
  advance();
  enter();
  ASTNode operand = parseUnary();
  --nesting_;
  ASTNode out(NodeType::UnaryOp, {}, "-");
  out.children.push_back(std::move(operand));
  return out;
}

ASTNode FormulaParser::parsePrimary() {
  switch (current_.type) {
    case TokenType::Number: {
      ASTNode out(NodeType::NumberLiteral, current_.value);
      advance();
      return out;
    }
    case TokenType::String: {
      ASTNode out(NodeType::StringLiteral, current_.value);
      advance();
      return out;
    }
    case TokenType::Identifier: {
      std::string name = current_.value;
      advance();
      // Tested before the parenthesis check, so TRUE needs none; in =TRUE() the parenthesis is
      // left over and parse reports it.
      if (name == "TRUE" || name == "FALSE")
        return ASTNode(NodeType::BooleanLiteral, std::move(name));
      if (current_.type != TokenType::LeftParen) fail("Expected '(' after function name: " + name);
      return parseFunctionCall(std::move(name));
    }
    case TokenType::CellRef: {
      ASTNode out(NodeType::CellReference, current_.value);
      advance();
      return out;
    }
    case TokenType::Range: {
      ASTNode out(NodeType::RangeReference, current_.value);
      advance();
      return out;
    }
    case TokenType::LeftParen: {
      advance();
      enter();
      ASTNode inner = parseComparison();
      --nesting_;
      expect(TokenType::RightParen);
      // Parentheses get no node of their own; the grouping shows only in the tree's shape.
      return inner;
    }
    default:
      // Also reached when an operand is missing at the end, as in =1+.
      fail("Unexpected token: " + current_.value);
  }
}

ASTNode FormulaParser::parseFunctionCall(std::string name) {
  expect(TokenType::LeftParen);
  enter();
  ASTNode call(NodeType::FunctionCall, std::move(name));
  // An empty argument list gives a call without children. After a comma an argument is required,
  // so a closing parenthesis there fails in parsePrimary.
  if (current_.type != TokenType::RightParen) {
    for (;;) {
      call.children.push_back(parseComparison());
      if (current_.type != TokenType::Comma) break;
      advance();
    }
  }
  --nesting_;
  expect(TokenType::RightParen);
  return call;
}

void FormulaParser::expect(TokenType type) {
  if (current_.type != type) {
    fail("Expected " + tokenTypeToString(type) + " but got " + tokenTypeToString(current_.type));
  }
  advance();
}

}  // namespace tablarium
