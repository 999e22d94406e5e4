/*
 * Runs the UTF-8, UTF-16, case, white space, cutting and NFC functions against tables of
 * hand-picked inputs, and backs some tables with sweeps over the whole code point range. Inputs
 * are mostly raw bytes, while expected texts are often written as code points and turned into
 * bytes by the encoder under test, so the decode and append tables, which spell out bytes, are
 * what the others rest on. Broken input is part of the contract throughout: it gives replacement
 * characters or is kept as it stands, depending on the function. The NFC sweep also reads a data
 * file and fails if that cannot be opened.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_data_dir.h"

namespace tablarium::platform {
namespace {

using namespace std::string_view_literals;

// In the decode table one R stands for one rejected byte, not for one broken sequence.
constexpr char32_t R = kReplacementCharacter;

std::string enc(std::u32string_view cps) {
  return utf8Encode(cps);
}

bool isSurrogate(char32_t cp) {
  // The range is half open: 0xDFFF is the last surrogate and 0xE000 an ordinary code point again.
  return cp >= 0xD800 && cp < 0xE000;
}

TEST(Unicode, DecodeTable) {
  struct Case {
    std::string_view bytes;
    std::u32string expected;
    bool valid;
  };
  // The sv suffix keeps the literal's length, so the NUL in "a\0b" counts as a character. Valid
  // rows sit at the edges of the encoded lengths, such as C2 80 and DF BF for two bytes. A
  // rejected sequence is replaced byte by byte: ED A0 80 gives three R, and E2 82 before an A
  // gives two and leaves the A intact.
  const Case cases[] = {
      {""sv, U"", true},
      {"a\0b"sv, std::u32string(U"a\0b"sv), true},
      {"\xC2\x80"sv, U"\u0080", true},
      {"\xDF\xBF"sv, U"\u07FF", true},
      {"\xE0\xA0\x80"sv, U"\u0800", true},
      {"\xED\x9F\xBF"sv, U"\uD7FF", true},
      {"\xEE\x80\x80"sv, U"\uE000", true},
      {"\xEF\xBF\xBF"sv, U"\uFFFF", true},
      {"\xF0\x90\x80\x80"sv, U"\U00010000", true},
      {"\xF0\x9F\x98\x80"sv, U"\U0001F600", true},
      {"\xF4\x8F\xBF\xBF"sv, U"\U0010FFFF", true},
      // Overlong forms.
      {"\xC0\x80"sv, {R, R}, false},
      {"\xC1\xBF"sv, {R, R}, false},
      {"\xE0\x80\xAF"sv, {R, R, R}, false},
      {"\xE0\x9F\xBF"sv, {R, R, R}, false},
      {"\xF0\x80\x80\xAF"sv, {R, R, R, R}, false},
      {"\xF0\x8F\xBF\xBF"sv, {R, R, R, R}, false},
      // Surrogates and values past U+10FFFF.
      {"\xED\xA0\x80"sv, {R, R, R}, false},
      {"\xED\xBF\xBF"sv, {R, R, R}, false},
      {"\xED\xA0\xBD\xED\xB8\x80"sv, {R, R, R, R, R, R}, false},
      {"\xF4\x90\x80\x80"sv, {R, R, R, R}, false},
      {"\xF5\x80\x80\x80"sv, {R, R, R, R}, false},
      {"\xF8\x88\x80\x80\x80"sv, {R, R, R, R, R}, false},
      {"\xFC\x84\x80\x80\x80\x80"sv, {R, R, R, R, R, R}, false},
      {"\xFE\xFF"sv, {R, R}, false},
      // Stray continuation bytes and truncated sequences.
      {"\x80"sv, {R}, false},
      {"\xBF\x80"sv, {R, R}, false},
      {"\xE2\x82"sv, {R, R}, false},
      {"\xE2\x82"
       "A"sv,
       {R, R, U'A'},
       false},
      {"\xF0\x9F\x98"sv, {R, R, R}, false},
      {"\xF0\x9F\x98"
       "\xC3\xA9"sv,
       {R, R, R, U'\u00E9'},
       false},
      {"a\xC3"sv, {U'a', R}, false},
      {"\xEF\xBF\xBD"sv, {R}, true},  // U+FFFD itself is valid
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(utf8Decode(c.bytes), c.expected);
    // Length is in code points after replacement, so E2 82 41 counts as 3.
    EXPECT_EQ(utf8Length(c.bytes), c.expected.size());
    // Validity needs its own column: EF BF BD decodes to R just as a bad byte does, yet is valid.
    EXPECT_EQ(utf8IsValid(c.bytes), c.valid);
    // Sanitizing must match decoding and encoding again. A bad byte grows to three, so the two
    // bytes 61 C3 become the four bytes 61 EF BF BD.
    EXPECT_EQ(utf8Sanitize(c.bytes), enc(c.expected));
  }
}

TEST(Unicode, NextAtEndDoesNotMove) {
  std::size_t pos = 2;
  // At the end the result is the same R a bad byte gives, so a caller has to compare the position
  // with the size to know when to stop.
  EXPECT_EQ(utf8Next("ab", pos), R);
  EXPECT_EQ(pos, 2u);
}

TEST(Unicode, AppendTable) {
  struct Case {
    char32_t cp;
    std::string_view bytes;
  };
  // Rows sit on both sides of each change in length: 0x7F takes one byte and 0x80 two, 0xFFFF
  // three and 0x10000 four. Surrogates and values above 0x10FFFF are written as U+FFFD.
  const Case cases[] = {
      {0, "\0"sv},
      {0x7F, "\x7F"sv},
      {0x80, "\xC2\x80"sv},
      {0x7FF, "\xDF\xBF"sv},
      {0x800, "\xE0\xA0\x80"sv},
      {0xD7FF, "\xED\x9F\xBF"sv},
      {0xD800, "\xEF\xBF\xBD"sv},
      {0xDFFF, "\xEF\xBF\xBD"sv},
      {0xE000, "\xEE\x80\x80"sv},
      {0xFFFF, "\xEF\xBF\xBF"sv},
      {0x10000, "\xF0\x90\x80\x80"sv},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"sv},
      {0x110000, "\xEF\xBF\xBD"sv},
      {0xFFFFFFFF, "\xEF\xBF\xBD"sv},
  };
  for (const auto& c : cases) {
    // Starting from a non-empty string shows that the bytes are added behind what is already
    // there.
    std::string out = "x";
    utf8Append(out, c.cp);
    std::string expected = "x";
    expected += c.bytes;
    EXPECT_EQ(out, expected) << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(Unicode, EveryScalarValueRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // A surrogate is appended as U+FFFD and so could not come back as itself.
    if (isSurrogate(cp)) continue;
    std::string bytes;
    utf8Append(bytes, cp);
    const std::u16string units = utf8ToUtf16(bytes);
    // Code points from 0x10000 up need a surrogate pair. ASSERT ends the test at the first
    // mismatch, where EXPECT could report over a million.
    ASSERT_EQ(units.size(), cp < 0x10000 ? 1u : 2u) << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(utf8Decode(bytes), std::u32string(1, cp));
    ASSERT_EQ(utf16ToUtf8(units), bytes);
  }
}

TEST(Unicode, Utf8ToUtf16Table) {
  struct Case {
    std::string_view bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {""sv, u""},
      {"abc"sv, u"abc"},
      {"\xC3\xA9\xE2\x82\xAC"sv, u"\u00E9\u20AC"},
      {"\xF0\x9F\x98\x80"sv, {0xD83D, 0xDE00}},
      {"\xF4\x8F\xBF\xBF"sv, {0xDBFF, 0xDFFF}},
      {"a\xF0\x9F\x98"sv, {u'a', 0xFFFD, 0xFFFD, 0xFFFD}},
      {"\xED\xA0\xBD\xED\xB8\x80"sv, std::u16string(6, 0xFFFD)},  // encoded surrogates
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToUtf16(c.bytes), c.units) << ::testing::PrintToString(std::string(c.bytes));
  }
}

TEST(Unicode, Utf16ToUtf8Table) {
  struct Case {
    std::u16string units;
    std::string_view bytes;
  };
  // A half without its partner becomes one U+FFFD and must not swallow the unit after it: in D83D
  // D83D DE00 the first is replaced, and the second still pairs with DE00.
  const Case cases[] = {
      {u"", ""sv},
      {{u'a', 0, u'b'}, "a\0b"sv},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"sv},
      {{0xD800, 0xDC00}, "\xF0\x90\x80\x80"sv},
      {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"sv},
      {{0xD83D}, "\xEF\xBF\xBD"sv},
      {{0xDE00}, "\xEF\xBF\xBD"sv},
      {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {{0xD83D, u'a'},
       "\xEF\xBF\xBD"
       "a"sv},
      {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"sv},
      {{u'a', 0xDC00, u'b'},
       "a\xEF\xBF\xBD"
       "b"sv},
      {{0xFFFF}, "\xEF\xBF\xBF"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16ToUtf8(c.units), c.bytes) << ::testing::PrintToString(c.units);
  }
}

#ifdef _WIN32
// Windows has a 16-bit wchar_t, so the emoji is expected as a surrogate pair; where wchar_t has 32
// bits this expectation would not hold.
TEST(Unicode, WideStrings) {
  const std::string text = "caf\xC3\xA9 \xF0\x9F\x98\x80";
  const std::wstring wide = utf8ToWide(text);
  EXPECT_EQ(wide, std::wstring(L"caf\u00E9 \xD83D\xDE00"));
  EXPECT_EQ(wideToUtf8(wide), text);
  EXPECT_EQ(wideToUtf8(std::wstring(1, wchar_t(0xDC00))), "\xEF\xBF\xBD");
}
#endif

TEST(Unicode, SimpleCaseTable) {
  struct Case {
    char32_t cp, upper, lower;
  };
  // Simple mapping gives one code point for one, so sharp s stays as it is here, though toUpper
  // turns it into SS. The mappings are not inverses either: U+1E9E lowers to U+00DF, which does
  // not go back up to it.
  const Case cases[] = {
      {U'a', U'A', U'a'},  // ASCII
      {U'Z', U'Z', U'z'},
      {U'1', U'1', U'1'},
      {0x00DF, 0x00DF, 0x00DF},        // sharp s has no single upper-case letter
      {0x1E9E, 0x1E9E, 0x00DF},        // capital sharp s
      {0x00FF, 0x0178, 0x00FF},        // y with diaeresis: upper case lies in another block
      {0x0131, U'I', 0x0131},          // dotless i
      {0x0130, 0x0130, U'i'},          // capital I with dot above
      {0x017F, U'S', 0x017F},          // long s
      {0x212A, 0x212A, U'k'},          // Kelvin sign
      {0x01C5, 0x01C4, 0x01C6},        // title-case digraph
      {0x03A3, 0x03A3, 0x03C3},        // sigma
      {0x03C2, 0x03A3, 0x03C2},        // final sigma
      {0x0416, 0x0416, 0x0436},        // Cyrillic
      {0x2C65, 0x023A, 0x2C65},        // a with stroke
      {0x10D0, 0x1C90, 0x10D0},        // Georgian
      {0x10400, 0x10400, 0x10428},     // Deseret
      {0x10428, 0x10400, 0x10428},     // Deseret small
      {0x1E943, 0x1E921, 0x1E943},     // Adlam
      {0x4E00, 0x4E00, 0x4E00},        // uncased
      {0xFFFD, 0xFFFD, 0xFFFD},        // replacement character
      {0x110000, 0x110000, 0x110000},  // beyond Unicode
  };
  for (const auto& c : cases) {
    EXPECT_EQ(simpleUpper(c.cp), c.upper) << std::hex << static_cast<unsigned>(c.cp);
    EXPECT_EQ(simpleLower(c.cp), c.lower) << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(Unicode, FullCaseTable) {
  struct Case {
    std::u32string text, upper, lower;
  };
  // Full mapping can change the length: U+FB01 becomes the two letters FI, and U+0390 becomes
  // three code points. U+0130 lowers to i plus U+0307, where simpleLower gives the i alone.
  const Case cases[] = {
      {U"", U"", U""},
      {U"Hello, World 42!", U"HELLO, WORLD 42!", U"hello, world 42!"},
      {U"Stra\u00DFe", U"STRASSE", U"stra\u00DFe"},
      {U"\u1E9E", U"\u1E9E", U"\u00DF"},
      {U"\u0131\u017F", U"IS", U"\u0131\u017F"},
      {U"\u0130stanbul", U"\u0130STANBUL", U"i\u0307stanbul"},
      {U"\uFB01", U"FI", U"\uFB01"},
      {U"\u0149", U"\u02BCN", U"\u0149"},
      {U"\u0390", U"\u0399\u0308\u0301", U"\u0390"},
      {U"\u1FB3", U"\u0391\u0399", U"\u1FB3"},
      {U"\u01C5", U"\u01C4", U"\u01C6"},
      {U"\u041F\u0440\u0438\u0432\u0435\u0442", U"\u041F\u0420\u0418\u0412\u0415\u0422",
       U"\u043F\u0440\u0438\u0432\u0435\u0442"},
      {U"\U00010400\U00010428", U"\U00010400\U00010400", U"\U00010428\U00010428"},
      {U"\u03C3\u03C2", U"\u03A3\u03A3", U"\u03C3\u03C2"},
      {U"caf\u00E9 \U0001F600", U"CAF\u00C9 \U0001F600", U"caf\u00E9 \U0001F600"},
  };
  for (const auto& c : cases) {
    const std::string text = enc(c.text);
    EXPECT_EQ(toUpper(text), enc(c.upper)) << text;
    EXPECT_EQ(toLower(text), enc(c.lower)) << text;
  }
}

TEST(Unicode, FinalSigma) {
  struct Case {
    std::u32string text, lower;
  };
  // Capital sigma becomes U+03C2 at the end of a word, that is with a cased letter before it and
  // none after, looking past case-ignorable characters on both sides. In the row with an
  // apostrophe the search skips it, finds U+0391 behind and so picks U+03C3. A space is not
  // skipped, so a sigma after "A " has no letter before it.
  const Case cases[] = {
      {U"\u03A3", U"\u03C3"},  // nothing cased before
      {U"\u03A3\u0391\u03A3", U"\u03C3\u03B1\u03C2"},
      {U"\u039F\u0394\u039F\u03A3 \u039F\u0394\u039F\u03A3",
       U"\u03BF\u03B4\u03BF\u03C2 \u03BF\u03B4\u03BF\u03C2"},
      {U"\u0391\u03A3.", U"\u03B1\u03C2."},
      {U"\u0391.\u03A3", U"\u03B1.\u03C2"},  // a full stop is case-ignorable
      {U"\u0391\u03A3'\u0391", U"\u03B1\u03C3'\u03B1"},
      {U"\u0391\u0301\u03A3", U"\u03B1\u0301\u03C2"},
      {U"\u0391\u03A3\u0301", U"\u03B1\u03C2\u0301"},
      {U"\u03A3\u03A3", U"\u03C3\u03C2"},
      {U"1\u03A3", U"1\u03C3"},
      {U"A\u03A3", U"a\u03C2"},  // cased letter in the ASCII prefix
      {U"A'\u03A3", U"a'\u03C2"},
      {U"A \u03A3", U"a \u03C3"},
      {U"\u0391\u03A3\U0001F600", U"\u03B1\u03C2\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toLower(enc(c.text)), enc(c.lower)) << enc(c.text);
  }
}

TEST(Unicode, CaseMappingOfInvalidBytes) {
  // The literal is split because a hex escape takes in all hex digits that follow, and b would be
  // read as one. The same holds for A, a and b in the tables above.
  EXPECT_EQ(toUpper("a\xFF"
                    "b"),
            "A\xEF\xBF\xBD"
            "B");
  EXPECT_EQ(toLower("\xCE\xA3\xC3"), "\xCF\x83\xEF\xBF\xBD");  // U+FFFD is not cased
}

TEST(Unicode, WhiteSpaceTable) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                             0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Near misses: 0x08 and 0x0E lie just outside the run 0x09 to 0x0D, and the zero-width
  // characters 0x200B, 0x2060 and 0xFEFF do not count as white space.
  const char32_t others[] = {0x00,   0x08,   0x0E,   0x1C,   0x1F,   U'a',
                             0x180E, 0x200B, 0x2060, 0xFEFF, 0xFFFD, 0x110000};
  for (char32_t cp : spaces) EXPECT_TRUE(isWhiteSpace(cp)) << std::hex << unsigned(cp);
  for (char32_t cp : others) EXPECT_FALSE(isWhiteSpace(cp)) << std::hex << unsigned(cp);
}

TEST(Unicode, TrimTable) {
  struct Case {
    std::string_view text, trimmed;
  };
  // Trimming removes whole characters and leaves other bytes alone, so a bad byte stays as it is
  // instead of turning into U+FFFD. The scan from the back must tell C2 85, which is a space, from
  // a single 85, which is kept.
  const Case cases[] = {
      {""sv, ""sv},
      {"   "sv, ""sv},
      {" a "sv, "a"sv},
      {"\t\n a b \r\n"sv, "a b"sv},
      {"\xC2\xA0x\xE3\x80\x80"sv, "x"sv},            // no-break and ideographic spaces
      {"\xE2\x80\xA8\xE2\x80\xA9\xC2\x85"sv, ""sv},  // line and paragraph separators, NEL
      {"\xE2\x80\x8Bx\xE2\x80\x8B"sv, "\xE2\x80\x8Bx\xE2\x80\x8B"sv},  // zero width space
      {" \xFF "sv, "\xFF"sv},
      {"x\xE3\x80"sv, "x\xE3\x80"sv},  // truncated ideographic space
      {"\x80\x80\x80\x80 "sv, "\x80\x80\x80\x80"sv},
      {" \x85"sv, "\x85"sv},  // a lone continuation byte, not NEL
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trimWhiteSpace(c.text), c.trimmed) << ::testing::PrintToString(std::string(c.text));
  }
}

TEST(Unicode, CutTable) {
  const std::string_view mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv;  // 1+2+3+4 bytes
  struct Case {
    std::string_view text;
    std::size_t maxBytes, length;
  };
  // The length is the last character boundary at or below the limit. For mixed these lie at 0, 1,
  // 3, 6 and 10, so a limit of 5 gives 3 and 9 gives 6; a limit past the end returns the whole
  // text.
  const Case cases[] = {
      {mixed, 0, 0},
      {mixed, 1, 1},
      {mixed, 2, 1},
      {mixed, 3, 3},
      {mixed, 4, 3},
      {mixed, 5, 3},
      {mixed, 6, 6},
      {mixed, 7, 6},
      {mixed, 9, 6},
      {mixed, 10, 10},
      {mixed, 99, 10},
      {"\xE2\x82"
       "A"sv,
       1, 1},  // a broken sequence is a run of single bad bytes
      {"\x80\x80\x80"sv, 2, 2},
      {"\xF0\x9F\x98"sv, 2, 2},
      {"\xC3\xA9\xC3\xA9"sv, 3, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8CutAt(c.text, c.maxBytes), c.text.substr(0, c.length))
        << ::testing::PrintToString(std::string(c.text)) << " at " << c.maxBytes;
  }
}

TEST(Unicode, CutNeverSplitsACharacter) {
  const std::string_view text =
      "x\xC3\xA9\xFF\xE2\x82\xAC\x80\xF0\x9F\x98\x80\xE2\x82\xF4\x8F\xBF\xBF\xC3"sv;
  const std::u32string all = utf8Decode(text);
  // Runs one past the size to cover a limit larger than the text.
  for (std::size_t n = 0; n <= text.size() + 1; ++n) {
    const auto cut = utf8CutAt(text, n);
    EXPECT_LE(cut.size(), n);
    const std::u32string part = utf8Decode(cut);
    // A split character would show up here: cutting C3 A9 after its first byte decodes to U+FFFD,
    // where the whole text has U+00E9.
    EXPECT_EQ(part, all.substr(0, part.size())) << n;
    // The character after the cut would not have fitted.
    std::size_t next = cut.size();
    // When the whole text was returned, there is no following character to measure.
    if (next < text.size()) {
      utf8Next(text, next);
      EXPECT_GT(next, n) << n;
    }
  }
}

// Turns code points in hex, separated by spaces, into UTF-8. Reading stops at the first thing that
// is not a number, so "0044 0307;0044" yields two code points and ignores what follows the
// semicolon.
std::string fromHex(std::string_view field) {
  std::istringstream in{std::string(field)};
  std::string out;
  unsigned long cp;
  while (in >> std::hex >> cp) utf8Append(out, static_cast<char32_t>(cp));
  return out;
}

// Conformance with the Unicode normalization test: c2 == NFC(c1) == NFC(c2) for every line, and
// every code point not listed as a source in part 1 is its own NFC.
TEST(Unicode, NfcConformance) {
  std::ifstream file(
      std::string(tablarium::testing::testDataDir()) + "/unicode/normalization_test.txt",
      std::ios::binary);
  ASSERT_TRUE(file) << "missing normalization_test.txt";
  // One flag for each code point from 0 to 0x10FFFF, so that a decoded code point can index it
  // directly.
  std::vector<bool> listed(0x110000);
  int part = -1;
  std::size_t lines = 0, part1Lines = 0, failures = 0;
  std::string joinedSources, joinedNfc;  // one long text: NFC splits it into segments
  std::string line;
  while (std::getline(file, line)) {
    // Binary mode leaves a carriage return in place, and it would keep an otherwise empty line
    // from being skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("@Part", 0) == 0) {
      part = line[5] - '0';
      continue;
    }
    const auto semicolon = line.find(';');
    // Without this stop a line lacking a semicolon would pass its own source as the expected text,
    // because npos + 1 wraps to 0.
    ASSERT_NE(semicolon, std::string::npos) << line;
    const std::string source = fromHex(std::string_view(line).substr(0, semicolon));
    // The rest of the line may hold more fields; fromHex ends at the next semicolon and so returns
    // only the second one.
    const std::string nfc = fromHex(std::string_view(line).substr(semicolon + 1));
    ++lines;
    if (part == 1) {
      ++part1Lines;
      const std::u32string cps = utf8Decode(source);
      // Also guards cps[0] below against an empty source.
      ASSERT_EQ(cps.size(), 1u) << line;
      listed[cps[0]] = true;
    }
    if (toNfc(source) != nfc || toNfc(nfc) != nfc) {
      // Counting goes on after the twentieth message, so the total checked below is complete while
      // the output stays short.
      if (++failures <= 20) ADD_FAILURE() << "part " << part << ": " << line;
    }
    joinedSources += source + ' ';  // nothing composes with a space
    joinedNfc += nfc + ' ';
  }
  EXPECT_EQ(failures, 0u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both very long texts.
  EXPECT_TRUE(toNfc(joinedSources) == joinedNfc);
  // The lower bounds catch a shortened or wrongly parsed file, which could otherwise pass with
  // hardly a line tested.
  EXPECT_GT(lines, 19000u);
  EXPECT_GT(part1Lines, 17000u);

  failures = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Listed code points were compared with their expected form above; the remaining ones must
    // come back unchanged.
    if (isSurrogate(cp) || listed[cp]) continue;
    std::string text;
    utf8Append(text, cp);
    // The counter only moves when the text has changed, since && skips its right side otherwise.
    if (toNfc(text) != text && ++failures <= 20) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << " changed";
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(Unicode, NfcTable) {
  // A long run of marks in reverse order must still be sorted (and quickly).
  std::u32string marks = U"a";
  std::u32string sorted = U"\u00E1";
  for (int i = 0; i < 1000; ++i) marks += U"\u0301\u0316";
  // U+0316 has the lower combining class, so all 1000 of them move in front of the U+0301 marks.
  // They do not block the first U+0301 from joining the a, which makes U+00E1 and leaves 999.
  sorted += std::u32string(1000, U'\u0316') + std::u32string(999, U'\u0301');

  struct Case {
    std::string text, nfc;
  };
  // U+AC00 takes one U+11A8 to become U+AC01; a second has no place in the syllable and stays. In
  // the row with FF the replacement character stands between e and the mark, so these do not
  // combine.
  const Case cases[] = {
      {"", ""},
      {"plain ASCII text", "plain ASCII text"},
      {enc(U"e\u0301"), enc(U"\u00E9")},
      {enc(U"Ame\u0301lie cafe\u0301 \u212B"), enc(U"Am\u00E9lie caf\u00E9 \u00C5")},
      {enc(U"\u1100\u1161\u11A8"), enc(U"\uAC01")},
      {enc(U"\uAC00\u11A8\u11A8"), enc(U"\uAC01\u11A8")},
      {enc(U"\u0958"), enc(U"\u0915\u093C")},  // excluded from composition
      {enc(U"\u0301e"), enc(U"\u0301e")},      // a mark without a starter stays
      {"e\xFF\xCC\x81", enc(U"e\uFFFD\u0301")},
      {"\xC3\xA9\xCC", enc(U"\u00E9\uFFFD")},
      {enc(marks), enc(sorted)},
  };
  for (const auto& c : cases) {
    // Only the first 40 bytes are printed, as the row of marks is 4001 bytes long.
    EXPECT_EQ(toNfc(c.text), c.nfc) << ::testing::PrintToString(c.text.substr(0, 40));
  }
  // The quick answer that a text needs no normalising, a word of eight bytes at a time.
  EXPECT_TRUE(isAscii(""));
  // At 34 bytes this covers four full words and a rest of two.
  EXPECT_TRUE(isAscii("plain ASCII text, more than a word"));
  // The first byte above 0x7F is at offset 18, behind two full words and in the shorter rest.
  EXPECT_FALSE(isAscii("a whole word then \xC3\xA9"));
  EXPECT_FALSE(isAscii("\x80"));
}

}  // namespace
}  // namespace tablarium::platform
