#pragma once
// The query language's tokens and its lexer. The lexer never fails: bytes outside its rules are
// dropped and an unterminated string runs to the end of the text, so every syntax error is the
// parser's to report. Each step consumes at least one byte, so a text of n bytes gives at most
// n + 1 tokens.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/core/exceptions.h"

namespace tablarium {

enum class DSLTokenType : std::int32_t {
  JOIN,
  LEFT,
  RIGHT,
  INNER,
  SORT,
  FILTER,
  SELECT,
  GROUP,
  ON,
  TO,
  LIMIT,
  WHERE,
  BY,
  ASC,
  DESC,
  IN,
  NOT,
  AND,
  OR,  // keywords
  IDENTIFIER,
  NUMBER,
  STRING,
  EQUALS,
  NOT_EQUALS,
  LESS_THAN,
  GREATER_THAN,
  LESS_EQUALS,
  GREATER_EQUALS,
  DOT,
  SLASH,
  COLON,
  COMMA,
  LEFT_BRACKET,
  RIGHT_BRACKET,
  LEFT_PAREN,
  RIGHT_PAREN,
  NEWLINE,
  EOF_,
  UNKNOWN
};

// The member name ("JOIN", ..., "EOF", "UNKNOWN"): the kind's text in messages.
std::string_view tokenTypeName(DSLTokenType type) noexcept;

// Keyword type -> its lower-case text; matched case-insensitively against every identifier.
extern const std::array<std::pair<DSLTokenType, std::string_view>, 19> dslKeywords;

struct DSLToken {
  DSLTokenType type = DSLTokenType::EOF_;
  // Keywords and identifiers as written, a string's content with escapes resolved, a number's
  // digits, an operator's characters, "\n" for NEWLINE, empty for EOF.
  std::string text;
  std::uint64_t line = 1;    // 1-based
  std::uint64_t column = 1;  // 1-based, in bytes; a tab counts one

  // "Token(IDENTIFIER, 'Sales', 1:6)".
  std::string toString() const;
};

// A syntax failure with the line and column it lies at; toString gives
// "<kind> at <line>:<column>: <message>".
class DSLPositionedException : public SpreadsheetException {
 public:
  DSLPositionedException(std::string kind, const std::string& message, std::uint64_t line,
                         std::uint64_t column)
      : SpreadsheetException(ErrorCode::InvalidFormat, message),
        kind_(std::move(kind)),
        line_(line),
        column_(column) {}
  std::uint64_t line() const noexcept { return line_; }
  std::uint64_t column() const noexcept { return column_; }
  std::string toString() const;

 private:
  std::string kind_;
  std::uint64_t line_;
  std::uint64_t column_;
};

// Part of the interface for callers that report lexing problems; the lexer itself raises none.
class LexerException : public DSLPositionedException {
 public:
  LexerException(const std::string& message, std::uint64_t line, std::uint64_t column)
      : DSLPositionedException("LexerError", message, line, column) {}
};

// One lexer per text; tokenize is called once.
class DSLLexer {
 public:
  explicit DSLLexer(std::string source) : source_(std::move(source)) {}
  // Every token in source order, ending with exactly one EOF; never UNKNOWN.
  std::vector<DSLToken> tokenize();

 private:
  bool atEnd() const noexcept { return position_ >= source_.size(); }
  char peek(std::size_t ahead = 0) const noexcept {
    return position_ + ahead < source_.size() ? source_[position_ + ahead] : '\0';
  }
  char consume() noexcept;
  void skipBlanksAndComments() noexcept;
  DSLToken readToken();
  void readString(std::string& out);

  std::string source_;
  std::size_t position_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 1;
};

}  // namespace tablarium
