/*
 * Cuts a formula's text into tokens on demand, one at a time. The constructor and next both run
 * readToken, which skips blanks, notes the start and picks a reader by the first character. The
 * reader fills currentToken_ and moves pos_ past what it consumed. Only one token is held, so a
 * reference returned by next shows the new token after the following call.
 */
#include "spreadsheet/formula/lexer.h"

#include <stdexcept>
#include <string>

#include "spreadsheet/core/exceptions.h"

namespace tablarium {
namespace {

bool isDigitChar(char c) noexcept {
  return c >= '0' && c <= '9';
}
bool isLetterChar(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

Lexer::Lexer(std::string_view input) : input_(input) {
  readToken();
}

const FormulaToken& Lexer::next() {
  readToken();
  return currentToken_;
}

void Lexer::readToken() {
  while (pos_ < input_.size() && isBlank(input_[pos_])) ++pos_;
  // Set before any reader runs: the readers do not touch position, and several append to value,
  // which must therefore start empty.
  currentToken_.position = pos_;
  currentToken_.value.clear();
  if (pos_ >= input_.size()) {
    currentToken_.type = TokenType::EOF_;
    return;
  }
  const char c = input_[pos_];
  // A point starts a number only when a digit follows, so .5 is a Number while a lone point falls
  // through to the throw below.
  if (isDigitChar(c) || (c == '.' && pos_ + 1 < input_.size() && isDigitChar(input_[pos_ + 1])))
    return readNumber();
  if (c == '"') return readString();
  if (isLetterChar(c)) return readIdentifier();

  // The zero character stands for the end of the text, so a final "<" is read as LessThan.
  const char after = pos_ + 1 < input_.size() ? input_[pos_ + 1] : '\0';
  auto single = [&](TokenType t, std::size_t len) {
    currentToken_.type = t;
    currentToken_.value.push_back(c);
    if (len == 2) currentToken_.value.push_back(after);
    pos_ += len;
  };
  switch (c) {
    case '(':
      return single(TokenType::LeftParen, 1);
    case ')':
      return single(TokenType::RightParen, 1);
    case '*':
      return single(TokenType::Multiply, 1);
    case '+':
      return single(TokenType::Plus, 1);
    case ',':
      return single(TokenType::Comma, 1);
    case '-':
      return single(TokenType::Minus, 1);
    case '/':
      return single(TokenType::Divide, 1);
    case ':':
      return single(TokenType::Colon, 1);
    case '=':
      return single(TokenType::Equal, 1);
    case '<':
      // The longer operators are tried first; otherwise "<=" would come out as LessThan and then
      // Equal.
      if (after == '=') return single(TokenType::LessEqual, 2);
      if (after == '>') return single(TokenType::NotEqual, 2);
      return single(TokenType::LessThan, 1);
    case '>':
      if (after == '=') return single(TokenType::GreaterEqual, 2);
      return single(TokenType::GreaterThan, 1);
    default:
      // Outside ASCII this is the character's first byte only.
      throw InvalidFormulaException(std::string("Unexpected character: ") + c);
  }
}

// Takes neither sign nor exponent: -2 is Minus and 2, and 1e5 is the Number 1 followed by the
// CellRef e5. A trailing point, as in "5.", stays in the value.
void Lexer::readNumber() {
  const std::uint64_t start = pos_;
  bool seenPoint = false;
  while (pos_ < input_.size()) {
    const char c = input_[pos_];
    if (isDigitChar(c)) {
      ++pos_;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
      ++pos_;
    } else {
      break;
    }
  }
  currentToken_.type = TokenType::Number;
  currentToken_.value.assign(input_.substr(start, pos_ - start));
}

void Lexer::readString() {
  ++pos_;  // opening quote
  std::string& out = currentToken_.value;
  while (pos_ < input_.size()) {
    const char c = input_[pos_];
    if (c == '"') {
      ++pos_;
      currentToken_.type = TokenType::String;
      return;
    }
    // Only a backslash right before a quote is dropped; any other backslash is kept as content.
    if (c == '\\' && pos_ + 1 < input_.size() && input_[pos_ + 1] == '"') {
      out.push_back('"');
      pos_ += 2;
      continue;
    }
    out.push_back(c);
    ++pos_;
  }
  throw InvalidFormulaException("Unterminated string");
}

// Letters alone make an Identifier, so sum gives SUM; letters followed by digits make a CellRef,
// and a colon with a second such pair makes a Range.
void Lexer::readIdentifier() {
  const std::uint64_t start = pos_;
  auto skip = [&](bool (*pred)(char) noexcept) {
    const std::uint64_t from = pos_;
    while (pos_ < input_.size() && pred(input_[pos_])) ++pos_;
    return pos_ - from;
  };
  skip(isLetterChar);
  if (pos_ >= input_.size() || !isDigitChar(input_[pos_])) {
    currentToken_.type = TokenType::Identifier;
    for (std::uint64_t i = start; i < pos_; ++i) {
      const char c = input_[i];
      currentToken_.value.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return;
  }
  skip(isDigitChar);
  currentToken_.type = TokenType::CellRef;
  if (pos_ < input_.size() && input_[pos_] == ':') {
    const std::uint64_t colon = pos_;
    ++pos_;
    // A failed second half may already have consumed letters, which is why pos_ is put back: A1:B
    // gives CellRef, Colon and Identifier.
    if (skip(isLetterChar) > 0 && skip(isDigitChar) > 0) {
      currentToken_.type = TokenType::Range;
    } else {
      pos_ = colon;  // A1: stays a reference; the colon is read next
    }
  }
  currentToken_.value.assign(input_.substr(start, pos_ - start));
}

}  // namespace tablarium
