#pragma once
// Tokens of formula text, as the lexer hands them to the parser.
#include <cstdint>
#include <string>

namespace tablarium {

enum class TokenType : std::int32_t {
  EOF_ = 0,  // "EOF" is a macro of <cstdio>; the name it prints is still "EOF"
  Number,
  String,
  Identifier,
  CellRef,
  Range,
  Plus,
  Minus,
  Multiply,
  Divide,
  Equal,
  NotEqual,
  LessThan,
  GreaterThan,
  LessEqual,
  GreaterEqual,
  LeftParen,
  RightParen,
  Comma,
  Colon,
};

// The member's name; a value outside the members gives "cast(TokenType)" + its number.
std::string tokenTypeToString(TokenType type);

struct FormulaToken {
  TokenType type = TokenType::EOF_;
  // Number: as written. String: the unescaped content. Identifier: upper-cased. CellRef and
  // Range: as written. Operators: their text. EOF: empty.
  std::string value;
  // Byte offset of the token's first character (a string's opening quote; EOF: the input length).
  std::uint64_t position = 0;
};

}  // namespace tablarium
