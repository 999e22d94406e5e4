#include "spreadsheet/formula/formula_parser.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/unicode.h"

namespace tablarium {
namespace {

[[noreturn]] void fail(std::string message) {
  throw std::runtime_error(std::move(message));
}

bool isComparison(TokenType t) noexcept {
  return t == TokenType::Equal || t == TokenType::NotEqual || t == TokenType::LessThan ||
         t == TokenType::GreaterThan || t == TokenType::LessEqual || t == TokenType::GreaterEqual;
}

}  // namespace

ASTNode FormulaParser::parse(std::string_view formula) {
  if (formula.empty() || formula == "=") return ASTNode(NodeType::StringLiteral);
  if (formula.front() == '=') formula.remove_prefix(1);
  const std::string_view text = platform::trimWhiteSpace(formula);

  nesting_ = 0;
  lexer_ = std::make_unique<Lexer>(text);  // a bad first token escapes from here
  current_ = lexer_->current();
  try {
    Parsed tree = parseComparison();
    if (current_.type != TokenType::EOF_)
      fail("Unexpected token at position " + std::to_string(current_.position));
    return std::move(tree.node);
  } catch (const std::exception& e) {
    return ASTNode(NodeType::ParseError, e.what());
  }
}

void FormulaParser::advance() {
  current_ = lexer_->next();
}

void FormulaParser::enter() {
  // Checked on the way down, before the stack grows further.
  if (++nesting_ > kMaxFormulaDepth) fail(std::string(kFormulaTooDeepMessage));
}

FormulaParser::Parsed FormulaParser::binary(Parsed left, std::string op, Parsed right) {
  const int height = 1 + std::max(left.height, right.height);
  if (height > kMaxFormulaDepth) fail(std::string(kFormulaTooDeepMessage));
  Parsed out{ASTNode(NodeType::BinaryOp, {}, std::move(op)), height};
  out.node.children.reserve(2);
  out.node.children.push_back(std::move(left.node));
  out.node.children.push_back(std::move(right.node));
  return out;
}

FormulaParser::Parsed FormulaParser::parseComparison() {
  Parsed left = parseAdditive();
  while (isComparison(current_.type)) {
    std::string op = current_.value;
    advance();
    left = binary(std::move(left), std::move(op), parseAdditive());
  }
  return left;
}

FormulaParser::Parsed FormulaParser::parseAdditive() {
  Parsed left = parseMultiplicative();
  while (current_.type == TokenType::Plus || current_.type == TokenType::Minus) {
    std::string op = current_.value;
    advance();
    left = binary(std::move(left), std::move(op), parseMultiplicative());
  }
  return left;
}

FormulaParser::Parsed FormulaParser::parseMultiplicative() {
  Parsed left = parseUnary();
  while (current_.type == TokenType::Multiply || current_.type == TokenType::Divide) {
    std::string op = current_.value;
    advance();
    left = binary(std::move(left), std::move(op), parseUnary());
  }
  return left;
}

FormulaParser::Parsed FormulaParser::parseUnary() {
  if (current_.type != TokenType::Minus) return parsePrimary();
  advance();
  enter();
  Parsed operand = parseUnary();
  --nesting_;
  if (operand.height + 1 > kMaxFormulaDepth) fail(std::string(kFormulaTooDeepMessage));
  Parsed out{ASTNode(NodeType::UnaryOp, {}, "-"), operand.height + 1};
  out.node.children.push_back(std::move(operand.node));
  return out;
}

FormulaParser::Parsed FormulaParser::parsePrimary() {
  switch (current_.type) {
    case TokenType::Number: {
      Parsed out{ASTNode(NodeType::NumberLiteral, current_.value)};
      advance();
      return out;
    }
    case TokenType::String: {
      Parsed out{ASTNode(NodeType::StringLiteral, current_.value)};
      advance();
      return out;
    }
    case TokenType::Identifier: {
      std::string name = current_.value;
      advance();
      if (name == "TRUE" || name == "FALSE")
        return Parsed{ASTNode(NodeType::BooleanLiteral, std::move(name))};
      if (current_.type != TokenType::LeftParen) fail("Expected '(' after function name: " + name);
      return parseFunctionCall(std::move(name));
    }
    case TokenType::CellRef: {
      Parsed out{ASTNode(NodeType::CellReference, current_.value)};
      advance();
      return out;
    }
    case TokenType::Range: {
      Parsed out{ASTNode(NodeType::RangeReference, current_.value)};
      advance();
      return out;
    }
    case TokenType::LeftParen: {
      advance();
      enter();
      Parsed inner = parseComparison();
      --nesting_;
      expect(TokenType::RightParen);
      return inner;
    }
    default:
      fail("Unexpected token: " + current_.value);
  }
}

FormulaParser::Parsed FormulaParser::parseFunctionCall(std::string name) {
  expect(TokenType::LeftParen);
  enter();
  Parsed call{ASTNode(NodeType::FunctionCall, std::move(name))};
  if (current_.type != TokenType::RightParen) {
    for (;;) {
      Parsed arg = parseComparison();
      call.height = std::max(call.height, arg.height + 1);
      call.node.children.push_back(std::move(arg.node));
      if (current_.type != TokenType::Comma) break;
      advance();
    }
  }
  if (call.height > kMaxFormulaDepth) fail(std::string(kFormulaTooDeepMessage));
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
