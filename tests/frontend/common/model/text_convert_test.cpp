#include "frontend/common/model/text_convert.h"

#include <gtest/gtest.h>

#include <string>

namespace tablarium::frontend {
namespace {

TEST(TextConvert, Utf8ToUtf16DecodesAndReplacesInvalidBytes) {
  const struct {
    std::string in;
    std::wstring out;
  } cases[] = {
      {"abc", L"abc"},
      {"\xC3\xA9", std::wstring(1, wchar_t(0xE9))},
      {"\xE2\x82\xAC", std::wstring(1, wchar_t(0x20AC))},
      {"\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},  // surrogate pair
      {"a\xFF"
       "b",
       std::wstring{L'a', wchar_t(0xFFFD), L'b'}},
      {"\xC0\xAF", std::wstring(2, wchar_t(0xFFFD))},          // overlong '/'
      {"\x80", std::wstring(1, wchar_t(0xFFFD))},              // lone continuation byte
      {"\xE2\x82", std::wstring(2, wchar_t(0xFFFD))},          // cut short
      {"\xED\xA0\x80", std::wstring(3, wchar_t(0xFFFD))},      // an encoded surrogate
      {"\xF4\x90\x80\x80", std::wstring(4, wchar_t(0xFFFD))},  // above U+10FFFF
      {"ab\xC3\xA9\xFF", std::wstring{L'a', L'b', wchar_t(0xE9), wchar_t(0xFFFD)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Utf8ToWide(c.in), c.out);
    // Converting over an earlier, longer text leaves nothing of it behind.
    std::wstring reused(40, L'x');
    Utf8ToWide(c.in, reused);
    EXPECT_EQ(reused, c.out);
  }
}

TEST(TextConvert, Utf16ToUtf8EncodesAndReplacesUnpairedSurrogates) {
  const struct {
    std::wstring in;
    std::string out;
  } cases[] = {
      {L"abc", "abc"},
      {std::wstring(1, wchar_t(0xE9)), "\xC3\xA9"},
      {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
      {std::wstring{wchar_t(0xD83D), L'x'}, "\xEF\xBF\xBDx"},  // high surrogate alone
      {std::wstring{wchar_t(0xDE00)}, "\xEF\xBF\xBD"},         // low surrogate alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToUtf8(c.in), c.out);
  }
}

TEST(TextConvert, BoundedOutputStopsAtTheLastWholeCharacter) {
  wchar_t wide[3];
  // "a" + a pair: the pair needs two units, the buffer has room for two plus the terminator.
  EXPECT_EQ(Utf8ToUtf16("a\xF0\x9F\x98\x80", wide, 3), 1u);
  EXPECT_EQ(std::wstring(wide), L"a");
  char bytes[3];
  EXPECT_EQ(Utf16ToUtf8(L"a\u00E9", bytes, 3), 1u);  // the two bytes of é do not fit after "a"
  EXPECT_EQ(std::string(bytes), "a");
  EXPECT_EQ(Utf8ToUtf16("abc", wide, 0), 0u);  // no room even for the terminator
}

TEST(TextConvert, StaticBuffersCutLongTextsAndPassNull) {
  EXPECT_EQ(Utf8ToUtf16Static(nullptr), nullptr);
  EXPECT_EQ(Utf16ToUtf8Static(nullptr), nullptr);
  const std::string longText(5000, 'x');
  EXPECT_EQ(std::wstring(Utf8ToUtf16Static(longText.c_str())).size(), kConversionBufferSize - 1);
  const std::wstring longWide(5000, L'y');
  EXPECT_EQ(std::string(Utf16ToUtf8Static(longWide.c_str())).size(), kConversionBufferSize - 1);
}

}  // namespace
}  // namespace tablarium::frontend
