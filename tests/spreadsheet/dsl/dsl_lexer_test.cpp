/*
 * Pins down how DSLLexer cuts text into tokens by rendering each token list as one string of
 * kinds, texts and start positions and comparing it whole. A second test feeds it all byte values,
 * and a third checks the text forms of tokens and errors and the size of the keyword table.
 */
#include "spreadsheet/dsl/dsl_lexer.h"

#include <gtest/gtest.h>

#include <string>

namespace tablarium {
namespace {

// "TYPE:text@line:column" for every token, EOF included.
std::string tokens(const std::string& text) {
  std::string out;
  for (const DSLToken& t : DSLLexer(text).tokenize()) {
    // Only a token that is exactly a newline is escaped; a line break inside a quoted string stays
    // raw.
    std::string shown = t.text == "\n" ? "\\n" : t.text;
    out += std::string(tokenTypeName(t.type)) + ":" + shown + "@" + std::to_string(t.line) + ":" +
           std::to_string(t.column) + " ";
  }
  // Drops the trailing space. This needs a non-empty string, which the EOF token provides even for
  // empty text.
  out.pop_back();
  return out;
}

TEST(DSLLexer, CutsTextIntoTokens) {
  // Columns count bytes from 1, so a two-byte letter that yields no token still moves the next one
  // to column 3. A number takes a dot only when a digit follows: "12." gives NUMBER and DOT. A
  // quoted string is placed at its opening quote, may span lines, and runs to the end of input if
  // never closed.
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF:@1:1"},
      {"  # only a comment", "EOF:@1:19"},
      {"join/LEFT [", "JOIN:join@1:1 SLASH:/@1:5 LEFT:LEFT@1:6 LEFT_BRACKET:[@1:11 EOF:@1:12"},
      {"a # comment\nb", "IDENTIFIER:a@1:1 NEWLINE:\\n@1:12 IDENTIFIER:b@2:1 EOF:@2:2"},
      {"12.5 12. .5", "NUMBER:12.5@1:1 NUMBER:12@1:6 DOT:.@1:8 DOT:.@1:10 NUMBER:5@1:11 EOF:@1:12"},
      {"-3 +x*'y'", "NUMBER:3@1:2 IDENTIFIER:x@1:5 IDENTIFIER:y@1:8 EOF:@1:10"},
      {"x != y ! z",
       "IDENTIFIER:x@1:1 NOT_EQUALS:!=@1:3 IDENTIFIER:y@1:6 IDENTIFIER:z@1:10 EOF:@1:11"},
      {"== <> <= >= >",
       "EQUALS:=@1:1 EQUALS:=@1:2 LESS_THAN:<@1:4 GREATER_THAN:>@1:5 "
       "LESS_EQUALS:<=@1:7 GREATER_EQUALS:>=@1:10 GREATER_THAN:>@1:13 EOF:@1:14"},
      {"\"a\\\"b\" \"x\\ty\\q\"",
       "STRING:a\"b@1:1 STRING:x\ty"
       "q@1:8 EOF:@1:16"},
      {"\"two\nlines\" z", "STRING:two\nlines@1:1 IDENTIFIER:z@2:8 EOF:@2:9"},
      {"\"open \\", "STRING:open @1:1 EOF:@1:8"},
      {"\"unterminated", "STRING:unterminated@1:1 EOF:@1:14"},
      {"Sales_2024 2024Sales",
       "IDENTIFIER:Sales_2024@1:1 NUMBER:2024@1:12 IDENTIFIER:Sales@1:16 EOF:@1:21"},
      {"In NOT sOrT Where", "IN:In@1:1 NOT:NOT@1:4 SORT:sOrT@1:8 WHERE:Where@1:13 EOF:@1:18"},
      {"\ta\tb", "IDENTIFIER:a@1:2 IDENTIFIER:b@1:4 EOF:@1:5"},
      {"a\r\nb\r\n", "IDENTIFIER:a@1:1 NEWLINE:\\n@1:3 IDENTIFIER:b@2:1 NEWLINE:\\n@2:3 EOF:@3:1"},
      {"(a,b):[c]",
       "LEFT_PAREN:(@1:1 IDENTIFIER:a@1:2 COMMA:,@1:3 IDENTIFIER:b@1:4 "
       "RIGHT_PAREN:)@1:5 COLON::@1:6 LEFT_BRACKET:[@1:7 IDENTIFIER:c@1:8 "
       "RIGHT_BRACKET:]@1:9 EOF:@1:10"},
      {"\xc3\xa9t\xc3\xa9", "IDENTIFIER:t@1:3 EOF:@1:6"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(tokens(text), expected) << text;
}

TEST(DSLLexer, EveryByteEndsInOneEofAndNoUnknown) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Doubling the input lets the quote in the first copy find its closing quote in the second. The
  // # right after that one then starts a comment that runs to the end.
  const auto list = DSLLexer(all + all).tokenize();
  ASSERT_FALSE(list.empty());
  // At most one token per byte plus the EOF: 512 bytes allow 513.
  EXPECT_LE(list.size(), 2 * all.size() + 1);
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    EXPECT_NE(list[i].type, DSLTokenType::EOF_);
    EXPECT_NE(list[i].type, DSLTokenType::UNKNOWN);
  }
  EXPECT_EQ(list.back().type, DSLTokenType::EOF_);
}

TEST(DSLLexer, TextForms) {
  DSLToken t{DSLTokenType::IDENTIFIER, "Sales", 1, 6};
  EXPECT_EQ(t.toString(), "Token(IDENTIFIER, 'Sales', 1:6)");
  EXPECT_EQ(LexerException("bad", 2, 3).toString(), "LexerError at 2:3: bad");
  EXPECT_EQ(tokenTypeName(DSLTokenType::GREATER_EQUALS), "GREATER_EQUALS");
  // A keyword added to or removed from the table has to be matched here.
  EXPECT_EQ(dslKeywords.size(), 19u);
}

}  // namespace
}  // namespace tablarium
