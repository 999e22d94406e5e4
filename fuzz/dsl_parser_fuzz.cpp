// Query program text lexed and parsed: a tree or a ParserException (or, for a limit, the integer
// conversion's error), never a crash; the lexer ends every text with one EOF.
#include <cstdlib>
#include <stdexcept>

#include "fuzz/fuzz_util.h"
#include "spreadsheet/dsl/dsl_parser.h"

using namespace tablarium;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::asText(data, size));
  const auto tokens = DSLLexer(text).tokenize();
  if (tokens.empty() || tokens.back().type != DSLTokenType::EOF_ || tokens.size() > text.size() + 1)
    std::abort();
  std::unique_ptr<DSLASTNode> tree;
  try {
    tree = DSLParser(tokens).parse();
  } catch (const std::runtime_error&) {
    return 0;
  }
  ASTPrinter printer;
  tree->accept(printer);
  (void)tree->toString();
  return 0;
}
