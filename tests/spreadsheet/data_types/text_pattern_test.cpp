#include "spreadsheet/data_types/text_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace tablarium {
namespace {

struct SearchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

// Expected answers are those of an ECMAScript engine's RegExp test with no flags, except that a
// character is a code point (not a UTF-16 unit).
const SearchCase kSearchCases[] = {
    // Unanchored search, anchors.
    {"\\d", "a1b", true},
    {"^\\d+$", "12a", false},
    {"^\\d+$", "123", true},
    {"^$", "", true},
    {"", "anything", true},
    {"b", "abc", true},
    {"^b", "abc", false},
    {"b$", "abc", false},
    {"c$", "abc", true},
    {"^abc$", "abc\n", false},  // no multi-line mode
    // Alternation and groups.
    {"^(?:red|green)$", "green", true},
    {"^(?:red|green)$", "blue", false},
    {"^(red|gr(e|a)y)$", "gray", true},
    {"^a|b$", "xxb", true},
    {"^(a|)$", "", true},
    {"x(|y)z", "xz", true},
    // Quantifiers, greedy and lazy alike.
    {"^a*$", "", true},
    {"^a+$", "", false},
    {"^ab?c$", "ac", true},
    {"^ab?c$", "abbc", false},
    {"^a{3}$", "aaa", true},
    {"^a{3}$", "aaaa", false},
    {"^a{2,}$", "aaaaa", true},
    {"^a{2,}$", "a", false},
    {"^a{2,3}$", "aaa", true},
    {"^a{2,3}$", "aaaa", false},
    {"^a{0}$", "", true},
    {"^a+?$", "aaa", true},
    {"^(?:ab)*c$", "ababc", true},
    {"^(?:a*)*$", "aaa", true},
    {"^(?:a?)*b$", "aaab", true},
    {"^(a*)*b$", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},  // no exponential blow-up
    // A brace that is not a quantifier is an ordinary character.
    {"a{", "a{", true},
    {"a{,2}", "a{,2}", true},
    {"x}", "x}", true},
    {"]", "]", true},
    // Dot and code points.
    {"^.$", "\xD0\xB6", true},  // one Cyrillic letter is one character
    {"^.{3}$", "\xD0\xBA\xD0\xBE\xD1\x82", true},
    {"^.$", "\xF0\x9F\x98\x80", true},  // one code point outside the basic plane
    {"^.$", "\n", false},
    {"^.$", "\r", false},
    {"^[\xD0\xB0-\xD1\x8F]+$", "\xD0\xBA\xD0\xBE\xD1\x82", true},
    {"^[\xD0\xB0-\xD1\x8F]+$", "cat", false},
    // Classes.
    {"^[abc]+$", "cab", true},
    {"^[^abc]+$", "xyz", true},
    {"^[^abc]+$", "xaz", false},
    {"^[a-c-]+$", "a-c", true},
    {"^[-a]$", "-", true},
    {"^[\\d-x]+$", "1-x", true},  // a class escape cannot bound a range: the dash is literal
    {"^[\\d-x]+$", "w", false},
    {"[]", "a", false},
    {"^[^]$", "\n", true},
    {"^[\\]]$", "]", true},
    {"^[\\b]$", "\b", true},
    {"^[\\w]+$", "a_9", true},
    {"^[\\W]$", "a", false},
    {"^[\\s]$", "\t", true},
    {"^[\\S]$", " ", false},
    {"^[\\101]$", "A", true},  // octal inside a class
    // Class escapes.
    {"^\\d$", "\xD9\xA3", false},  // ARABIC-INDIC DIGIT THREE is not \d
    {"^\\D$", "x", true},
    {"^\\w+$", "abc_XYZ_019", true},
    {"^\\w$", "\xC3\xA9", false},  // \w is ASCII only
    {"^\\W$", "\xC3\xA9", true},
    {"^\\s$", "\xC2\xA0", true},      // NO-BREAK SPACE
    {"^\\s$", "\xE3\x80\x80", true},  // IDEOGRAPHIC SPACE
    {"^\\s$", "\xEF\xBB\xBF", true},  // ZERO WIDTH NO-BREAK SPACE
    {"^\\s$", "\xC2\x85", false},     // NEXT LINE is not \s
    {"^\\S$", "x", true},
    // Assertions.
    {"\\bcat\\b", "a cat!", true},
    {"\\bcat\\b", "concat", false},
    {"\\Bcat", "concat", true},
    {"^\\b$", "", false},
    {"^\\B$", "", true},
    // Escapes.
    {"^\\x41\\u0042$", "AB", true},
    {"^\\uD83D\\uDE00$", "\xF0\x9F\x98\x80", true},
    {"^\\t\\n\\r\\f\\v$", "\t\n\r\f\v", true},
    {"^\\cJ$", "\n", true},
    {"^\\c$", "\\c", true},  // not a control escape: backslash then c
    {"^\\.\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|\\^\\$\\\\$", ".*+?()[]{}|^$\\", true},
    {"^\\xZ$", "xZ", true},  // not a hex escape: the letter itself
    {"^\\q$", "q", true},    // identity escape
    // Invalid UTF-8 in the text reads as U+FFFD, one per byte.
    {"^.$", "\xFF", true},
    {"^..$", "\xC3", false},
};

TEST(TextPatternTest, SearchTable) {
  for (const auto& c : kSearchCases) {
    TextPattern p(c.pattern);
    ASSERT_TRUE(p.valid()) << c.pattern << ": " << p.error();
    EXPECT_EQ(p.search(c.text), c.matches) << "pattern " << c.pattern << " text " << c.text;
  }
}

TEST(TextPatternTest, FindAgreesWithSearch) {
  for (const auto& c : kSearchCases) {
    TextPattern p(c.pattern);
    EXPECT_EQ(p.find(c.text).has_value(), c.matches) << "pattern " << c.pattern;
  }
}

TEST(TextPatternTest, FindGivesTheLeftmostPreferredMatchInBytes) {
  struct Case {
    const char* pattern;
    const char* text;
    std::size_t from;
    std::size_t start;
    std::size_t length;
  };
  const Case cases[] = {
      {"b+", "abbbc", 0, 1, 3},   // greedy
      {"b+?", "abbbc", 0, 1, 1},  // lazy
      {"a|ab", "xab", 0, 1, 1},   // first alternative wins
      {"ab|a", "xab", 0, 1, 2},
      {"x*", "abc", 0, 0, 0},     // empty match at the start
      {"c", "abcabc", 3, 5, 1},   // from a later byte
      {"\\bb", "ab b", 1, 3, 1},  // the word boundary sees the character before `from`
      {"\\u00e9+", "x\xc3\xa9\xc3\xa9y", 0, 1, 4},  // bytes, not code points
  };
  for (const Case& c : cases) {
    const auto m = TextPattern(c.pattern).find(c.text, c.from);
    ASSERT_TRUE(m.has_value()) << c.pattern;
    EXPECT_EQ(m->start, c.start) << c.pattern;
    EXPECT_EQ(m->length, c.length) << c.pattern;
  }
  EXPECT_FALSE(TextPattern("^a").find("aa", 1).has_value());  // ^ needs the text's start
}

TEST(TextPatternTest, IgnoreCaseFoldsCharactersAndClasses) {
  EXPECT_FALSE(TextPattern("abc").search("xABCx"));
  EXPECT_TRUE(TextPattern("abc", true).search("xABCx"));
  EXPECT_TRUE(TextPattern("^[a-c]+$", true).search("AbC"));
  EXPECT_TRUE(TextPattern("\u00e9t\u00e9", true).search("\xc3\x89T\xc3\x89"));  // ÉTÉ
  EXPECT_FALSE(TextPattern("[^a]", true).search("A"));
}

TEST(TextPatternTest, NulCharacter) {
  TextPattern p("^a\\0b$");
  ASSERT_TRUE(p.valid());
  EXPECT_TRUE(p.search(std::string("a\0b", 3)));
  EXPECT_FALSE(p.search("ab"));
}

TEST(TextPatternTest, InvalidPatternsMatchNothing) {
  const char* kInvalid[] = {
      "(",
      "a)",
      "[a",
      "a**",
      "*a",
      "+",
      "?",
      "a{3,2}",
      "{2}",
      "^*",
      "$+",
      "\\b?",
      "[z-a]",
      "\\",
      "a|\\",
      "(?=a)",
      "(?!a)",
      "(?<=a)",
      "(?<!a)",
      "(?<n>a)",
      "(a)\\1",
      "\\01",
      "(?x)",
      "a{2}{3}",
      "(?:a{1000}){1000}",  // too large once counted repetitions are written out
  };
  for (const char* pattern : kInvalid) {
    TextPattern p(pattern);
    EXPECT_FALSE(p.valid()) << pattern;
    EXPECT_FALSE(p.error().empty()) << pattern;
    EXPECT_FALSE(p.search("")) << pattern;
    EXPECT_FALSE(p.search("aaa")) << pattern;
  }
}

TEST(TextPatternTest, DeepNestingIsRefusedNotOverflowed) {
  std::string deep(TextPattern::kMaxNesting + 1, '(');
  deep += "a";
  deep.append(TextPattern::kMaxNesting + 1, ')');
  EXPECT_FALSE(TextPattern(deep).valid());

  std::string ok(TextPattern::kMaxNesting - 1, '(');
  ok += "a";
  ok.append(TextPattern::kMaxNesting - 1, ')');
  TextPattern p(ok);
  ASSERT_TRUE(p.valid()) << p.error();
  EXPECT_TRUE(p.search("xa"));
}

// Patterns that exhaust a backtracking engine's stack or time: a 2 MB text with a pattern that
// must walk all of it, and empty loops repeated thousands of times.
TEST(TextPatternTest, LongTextsAndEmptyLoopsRunInBoundedStack) {
  const std::string longText(2'000'000, 'a');
  EXPECT_TRUE(TextPattern("^.*$").search(longText));
  EXPECT_FALSE(TextPattern("a.*b").search(longText));
  EXPECT_FALSE(TextPattern("^(?:a|aa)+$").search(longText + "b"));
  EXPECT_TRUE(TextPattern("^(?:|b){3000}a").search("aaa"));
}

TEST(TextPatternTest, LargeCountedRepetitionWithinLimit) {
  TextPattern p("^\\d{1,2000}$");
  ASSERT_TRUE(p.valid()) << p.error();
  EXPECT_TRUE(p.search(std::string(2000, '7')));
  EXPECT_FALSE(p.search(std::string(2001, '7')));
}

}  // namespace
}  // namespace tablarium
