/*
 * Cuts formula texts into tokens and compares them with an expected string, which pins type, value
 * and position together. The lexer reads its first token while it is being constructed, so
 * current() is valid at once and a bad first character throws from the constructor. A bad
 * character further on throws from the next() call that reaches it.
 */
#include "spreadsheet/formula/lexer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tablarium {
namespace {

// "Type:value@position" for every token up to and including EOF.
std::string tokens(const std::string& text) {
  Lexer lexer(text);
  std::string out;
  // The loop has no end condition because the EOF token must be written before leaving; testing
  // for it in the header would drop it from the text.
  for (FormulaToken t = lexer.current();; t = lexer.next()) {
    out += tokenTypeToString(t.type) + ":" + t.value + "@" + std::to_string(t.position) + " ";
    if (t.type == TokenType::EOF_) break;
  }
  // Removes the trailing space. The text can't be empty here, as at least the EOF token was
  // written.
  out.pop_back();
  return out;
}

TEST(Lexer, CutsTextIntoTokens) {
  // Positions count from 0. In "1.2.3" the second dot ends the number, giving 1.2 at 6 and .3 at
  // 9. Identifiers come out in upper case while ranges keep theirs. "A1:B" is no range, since B
  // has no row number, so it falls into three tokens.
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF:@0"},
      {" \t\r\n", "EOF:@4"},
      {"1. .5 1.2.3", "Number:1.@0 Number:.5@3 Number:1.2@6 Number:.3@9 EOF:@11"},
      {"007", "Number:007@0 EOF:@3"},
      {"sum(a1:b2)", "Identifier:SUM@0 LeftParen:(@3 Range:a1:b2@4 RightParen:)@9 EOF:@10"},
      {"AA10:c3x", "Range:AA10:c3@0 Identifier:X@7 EOF:@8"},
      {"A1: A1:B A1:1",
       "CellRef:A1@0 Colon::@2 CellRef:A1@4 Colon::@6 Identifier:B@7 CellRef:A1@9 Colon::@11 "
       "Number:1@12 EOF:@13"},
      {"A1B LOG10", "CellRef:A1@0 Identifier:B@2 CellRef:LOG10@4 EOF:@9"},
      {"<= <> < >= > = + - * / ,",
       "LessEqual:<=@0 NotEqual:<>@3 LessThan:<@6 GreaterEqual:>=@8 GreaterThan:>@11 Equal:=@13 "
       "Plus:+@15 "
       "Minus:-@17 Multiply:*@19 Divide:/@21 Comma:,@23 EOF:@24"},
      {"< =", "LessThan:<@0 Equal:=@2 EOF:@3"},
      {"\"a\\\"b\\c\"", "String:a\"b\\c@0 EOF:@8"},
      {"\"\"\"x\"", "String:@0 String:x@2 EOF:@5"},
      {"x\"\"", "Identifier:X@0 String:@1 EOF:@3"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(tokens(text), expected) << text;
}

TEST(Lexer, KeepsReturningEofAtTheEnd) {
  Lexer lexer("1");
  EXPECT_EQ(lexer.next().type, TokenType::EOF_);
  EXPECT_EQ(lexer.next().type, TokenType::EOF_);
  EXPECT_EQ(lexer.current().position, 1u);
}

TEST(Lexer, FailsOnCharactersThatStartNoToken) {
  const std::pair<const char*, const char*> cases[] = {
      {"$A$1", "Unexpected character: $"}, {"!", "Unexpected character: !"},
      {"&", "Unexpected character: &"},    {"%", "Unexpected character: %"},
      {"^", "Unexpected character: ^"},    {";", "Unexpected character: ;"},
      {".", "Unexpected character: ."},    {"\"abc", "Unterminated string"},
      {"\"ab\\\"", "Unterminated string"},
  };
  for (const auto& [text, message] : cases) {
    try {
      Lexer lexer(text);
      // Reached only when the constructor accepted the text.
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), message) << text;
    }
  }
  // The valid "1" lets the constructor succeed, so the throw must come from next().
  Lexer later("1 #");
  EXPECT_THROW(later.next(), std::runtime_error);
}

TEST(Lexer, TokenTypeNames) {
  EXPECT_EQ(tokenTypeToString(TokenType::EOF_), "EOF");
  EXPECT_EQ(tokenTypeToString(TokenType::GreaterEqual), "GreaterEqual");
  EXPECT_EQ(tokenTypeToString(TokenType::Colon), "Colon");
  EXPECT_EQ(tokenTypeToString(static_cast<TokenType>(20)), "cast(TokenType)20");
  EXPECT_EQ(tokenTypeToString(static_cast<TokenType>(-1)), "cast(TokenType)-1");
}

}  // namespace
}  // namespace tablarium
