#pragma once
// Unicode text handling with identical answers on both targets: tables generated from the
// Unicode Character Database 15.0 (scripts/gen_unicode_tables.py), no ICU and no OS calls.
// All functions are pure and safe to call from any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace tablarium::platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point starting at `s[pos]` and advances `pos`. Never fails: every byte that
// does not start a well-formed sequence (overlong forms, surrogates and values above U+10FFFF
// included) becomes U+FFFD and advances by one byte. At or past the end it returns U+FFFD and
// leaves `pos` alone.
inline char32_t utf8Next(std::string_view s, std::size_t& pos);
std::u32string utf8Decode(std::string_view s);
void utf8Append(std::string& out, char32_t cp);  // surrogates and > U+10FFFF append U+FFFD
std::string utf8Encode(std::u32string_view cps);
bool utf8IsValid(std::string_view s);
std::string utf8Sanitize(std::string_view s);  // invalid bytes replaced by U+FFFD
std::size_t utf8Length(std::string_view s);    // code points, as utf8Next counts them

// UTF-8 <-> UTF-16. Unpaired surrogates and invalid bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);
#ifdef _WIN32
std::wstring utf8ToWide(std::string_view s);
std::string wideToUtf8(std::wstring_view s);
#endif

// Simple (one to one) case mapping of one code point, UnicodeData.txt fields 12 and 14.
char32_t simpleUpper(char32_t cp);
char32_t simpleLower(char32_t cp);
// Full case mapping of a text: SpecialCasing's unconditional mappings (ß -> SS, İ -> i̇) and the
// final-sigma rule for lower case; every other code point by its simple mapping. Invalid bytes
// come out as U+FFFD, as in every function here that returns a new text.
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);
// The same full lower-case mapping, code point by code point, without the final-sigma context:
// the mapping of a text is then the concatenation of the mappings of its parts, which prefix and
// substring lookups over lower-cased keys rely on. Appends to `out`.
void appendLowerEachCodePoint(std::string& out, std::string_view s);

// Normalization Form C. Text already in NFC comes back unchanged after a quick check.
std::string toNfc(std::string_view s);
// Whether every byte is ASCII: such a text is its own NFC form, with no copy needed.
bool isAscii(std::string_view s);

// The White_Space property (PropList.txt) and trimming by it at both ends.
bool isWhiteSpace(char32_t cp);
std::string_view trimWhiteSpace(std::string_view s);

// The longest prefix of `s` of at most `maxBytes` bytes that does not end inside a UTF-8
// sequence.
std::string_view utf8CutAt(std::string_view s, std::size_t maxBytes);

namespace unicode_detail {
char32_t utf8NextMultiByte(std::string_view s, std::size_t& pos);
}

// Inline so that the common ASCII byte costs no call.
inline char32_t utf8Next(std::string_view s, std::size_t& pos) {
  if (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) {
    return static_cast<unsigned char>(s[pos++]);
  }
  return unicode_detail::utf8NextMultiByte(s, pos);
}

}  // namespace tablarium::platform
