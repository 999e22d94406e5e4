#pragma once
// The query language's parser, in two levels. The outer level reads the operation name, its
// modifier and the bracketed body as entries (name, ":", value) and joins each value's tokens back
// into text; the inner level lexes that text once more and reads it by the entry's grammar. No
// rule recurses, so nesting depth costs no stack: brackets inside a value are only counted.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/dsl/dsl_ast.h"
#include "spreadsheet/dsl/dsl_lexer.h"

namespace tablarium {

// what() is the bare message; errors inside a value carry line 0 and column 0. toString gives
// "ParserError at <line>:<column>: <message>".
class ParserException : public DSLPositionedException {
 public:
  ParserException(const std::string& message, std::uint64_t line, std::uint64_t column)
      : DSLPositionedException("ParserError", message, line, column) {}
};

class DSLParser {
 public:
  // An array that does not end with EOF gets one (line 0, column 0), so that no loop can run
  // past the end.
  explicit DSLParser(std::vector<DSLToken> tokens);
  // Always an OperationNode. Raises ParserException; a limit that is not a plain integer raises
  // the engine's integer conversion error.
  std::unique_ptr<DSLASTNode> parse();

 private:
  const DSLToken& current() const noexcept { return tokens_[position_]; }
  DSLTokenType type() const noexcept { return current().type; }
  void advance() noexcept;
  void skipLineBreaks() noexcept;
  void expect(DSLTokenType type, const std::string& message);
  [[noreturn]] void fail(const std::string& message) const;
  // The type of the next token after the current one that is not NEWLINE.
  DSLTokenType nextSignificantType() const noexcept;
  bool startsEntry() const noexcept;
  std::unique_ptr<OperationNode> parseOperation();
  void parseEntry(OperationNode& operation);
  std::string collectValue();

  std::vector<DSLToken> tokens_;
  std::size_t position_ = 0;
};

// Parses program text; the interpreter and the macro engine's syntax check both start here.
std::unique_ptr<OperationNode> parseDSLProgram(const std::string& text);

}  // namespace tablarium
