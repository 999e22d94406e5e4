#pragma once
// Cuts formula text into tokens. A Lexer reads one text, owned by the caller, which must outlive
// it. Failures are InvalidFormulaException with "Unexpected character: <c>" or "Unterminated
// string". Not thread-safe; one lexer serves one parse.
#include <cstdint>
#include <string_view>

#include "spreadsheet/formula/formula_token.h"

namespace tablarium {

class Lexer {
 public:
  // Reads the first token at once, so a bad first character fails here.
  explicit Lexer(std::string_view input);
  virtual ~Lexer() = default;

  // The last token read.
  virtual const FormulaToken& current() const noexcept { return currentToken_; }
  // Reads and returns the following token; after the end every call gives EOF again.
  virtual const FormulaToken& next();

 private:
  void readToken();
  void readNumber();
  void readString();
  void readIdentifier();

  std::string_view input_;
  std::uint64_t pos_ = 0;
  FormulaToken currentToken_;
};

}  // namespace tablarium
