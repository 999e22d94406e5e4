/*
 * Converts, validates, changes case in, trims and cuts UTF-8 text, with per-code-point data looked
 * up in tables. Text is read forwards through utf8Next, or through decodeAt directly where the
 * byte length or the difference between valid and invalid matters, and new UTF-8 is written
 * through utf8Append. The case functions treat ASCII by arithmetic and take other code points from
 * their table record, whose flags send a few on to the special-case list. No state is kept between
 * calls. Malformed input does not stop a conversion: each offending byte turns into U+FFFD, while
 * the functions that return views leave the bytes as they are.
 */
#include "platform/unicode.h"

#include <algorithm>

#include "platform/unicode_detail.h"
#include "platform/unicode_tables.h"

namespace tablarium::platform {

using unicode_detail::asciiPrefixLength;
using unicode_detail::decodeAt;
namespace tables = unicode_tables;

namespace {

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The code point that ends at `end` (a character boundary), decoding backwards; `begin` bounds
// the search. Sets `length` to its byte count.
char32_t decodeBefore(std::string_view s, std::size_t begin, std::size_t end, std::size_t& length) {
  // Needs end > begin. Steps back over at most three continuation bytes, then decodes forwards and
  // accepts the result only if it ends exactly at `end`. For 41 80 with end = 2, p stops at 41,
  // whose length 1 is not 2, so 80 counts as a stray byte.
  std::size_t p = end - 1;
  while (p > begin && end - p < 4 && isContinuation(static_cast<unsigned char>(s[p]))) --p;
  const auto d = decodeAt(s.substr(0, end), p);
  if (d.length == end - p) {
    length = d.length;
    return d.cp;
  }
  length = 1;  // a stray byte, read forwards as U+FFFD on its own
  return kReplacementCharacter;
}

template <class Char16>
void appendUtf16(std::basic_string<Char16>& out, char32_t cp) {
  // Expects a code point utf8Next can return, so no surrogate and nothing above U+10FFFF. U+1F600
  // less 0x10000 is 0xF600: its top ten bits 0x3D give D83D, its low ten bits 0x200 give DE00.
  if (cp < 0x10000) {
    out.push_back(static_cast<Char16>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<Char16>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<Char16>(0xDC00 + (cp & 0x3FF)));
  }
}

template <class Char16>
std::basic_string<Char16> toUtf16(std::string_view s) {
  std::basic_string<Char16> out;
  // Enough for any input: sequences of one to three bytes and stray bytes give one unit, four
  // bytes give two.
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<Char16>(b));
      ++pos;
    } else {
      appendUtf16(out, utf8Next(s, pos));
    }
  }
  return out;
}

template <class Char16>
std::string fromUtf16(std::basic_string_view<Char16> s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t unit = static_cast<std::uint16_t>(s[i]);
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < s.size() &&
               static_cast<std::uint16_t>(s[i + 1]) >= 0xDC00 &&
               static_cast<std::uint16_t>(s[i + 1]) < 0xE000) {
      const char32_t low = static_cast<std::uint16_t>(s[++i]);
      // The increment above has consumed the low half as well. D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = U+1F600.
      utf8Append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      utf8Append(out, unit);  // an unpaired surrogate becomes U+FFFD there
    }
  }
  return out;
}

// The table must be sorted by code point. The result is not checked, so callers test kSpecialUpper
// or kSpecialLower first; another code point would get a wrong entry or one past the end.
const tables::SpecialCase& specialCase(char32_t cp) {
  const auto* end = tables::kSpecialCases + tables::kSpecialCaseCount;
  // Only called for code points flagged as having one, so the search always finds it.
  return *std::lower_bound(tables::kSpecialCases, end, cp,
                           [](const tables::SpecialCase& e, char32_t c) { return e.cp < c; });
}

// A zero ends a list shorter than three.
void appendList(std::string& out, const char32_t (&cps)[3]) {
  for (char32_t cp : cps) {
    if (cp == 0) break;
    utf8Append(out, cp);
  }
}

char32_t withDelta(char32_t cp, std::int32_t delta) {
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + delta);
}

constexpr std::uint16_t kCasedOrIgnorable = tables::kCased | tables::kCaseIgnorable;

// Whether the flags of the text so far end with a cased letter followed only by case-ignorable
// code points (the first half of the final-sigma condition).
bool afterCased(bool before, std::uint16_t flags) {
  // A cased code point sets the state, an ignorable one keeps it and any other clears it. One that
  // is both counts as cased, as it does in casedFollows.
  return (flags & tables::kCased) || ((flags & tables::kCaseIgnorable) && before);
}

// The second half: a cased letter follows after case-ignorable code points only.
bool casedFollows(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    const auto flags = tables::record(utf8Next(s, pos)).flags;
    if (flags & tables::kCased) return true;
    if (!(flags & tables::kCaseIgnorable)) return false;
  }
  return false;
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}
char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
}

}  // namespace

char32_t unicode_detail::utf8NextMultiByte(std::string_view s, std::size_t& pos) {
  if (pos >= s.size()) return kReplacementCharacter;
  const auto d = decodeAt(s, pos);
  // A malformed sequence still advances by one byte, which is what ends the callers' loops. E2 82
  // 41 reads as U+FFFD, U+FFFD, 'A'.
  pos += d.length == 0 ? 1 : d.length;
  return d.cp;
}

std::u32string utf8Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(utf8Next(s, pos));
  return out;
}

void utf8Append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  // Replaced before the length is chosen, so that the three-byte form is written.
  if ((cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) cp = kReplacementCharacter;
  char buf[4];
  std::size_t n;
  if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    n = 4;
  }
  // Each trailing byte takes six bits, highest first. U+20AC has lead E2, then shifts of 6 and 0
  // give 82 and AC.
  for (std::size_t i = 1; i < n; ++i) {
    buf[i] = static_cast<char>(0x80 | ((cp >> (6 * (n - 1 - i))) & 0x3F));
  }
  out.append(buf, n);
}

std::string utf8Encode(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) utf8Append(out, cp);
  return out;
}

bool utf8IsValid(std::string_view s) {
  std::size_t pos = asciiPrefixLength(s);
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    // utf8Next would not do here: it returns U+FFFD both for a bad byte and for a properly encoded
    // U+FFFD.
    const auto d = decodeAt(s, pos);
    if (d.length == 0) return false;
    pos += d.length;
  }
  return true;
}

std::string utf8Sanitize(std::string_view s) {
  if (utf8IsValid(s)) return std::string(s);
  std::string out;
  // A replaced byte grows from one byte to three, so the spare room covers four of them; beyond
  // that the string reallocates.
  out.reserve(s.size() + 8);
  std::size_t pos = 0;
  while (pos < s.size()) utf8Append(out, utf8Next(s, pos));
  return out;
}

bool isAscii(std::string_view s) {
  return asciiPrefixLength(s) == s.size();
}

std::size_t utf8Length(std::string_view s) {
  std::size_t pos = asciiPrefixLength(s);
  std::size_t count = pos;
  while (pos < s.size()) {
    utf8Next(s, pos);
    ++count;
  }
  return count;
}

std::u16string utf8ToUtf16(std::string_view s) {
  return toUtf16<char16_t>(s);
}
std::string utf16ToUtf8(std::u16string_view s) {
  return fromUtf16(s);
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == 2);
std::wstring utf8ToWide(std::string_view s) {
  return toUtf16<wchar_t>(s);
}
std::string wideToUtf8(std::wstring_view s) {
  return fromUtf16(s);
}
#endif

char32_t simpleUpper(char32_t cp) {
  // The subtraction is unsigned, so anything below 'a' wraps to a huge value and one comparison
  // checks both ends of the range.
  if (cp < 0x80) return cp - 'a' < 26 ? cp - 0x20 : cp;
  return withDelta(cp, tables::record(cp).upperDelta);
}

char32_t simpleLower(char32_t cp) {
  if (cp < 0x80) return cp - 'A' < 26 ? cp + 0x20 : cp;
  return withDelta(cp, tables::record(cp).lowerDelta);
}

std::string toUpper(std::string_view s) {
  const std::size_t ascii = asciiPrefixLength(s);
  std::string out(s);
  std::transform(out.data(), out.data() + ascii, out.data(), asciiUpper);
  // Drops the tail not yet mapped but keeps the buffer, which the appends below fill again.
  out.resize(ascii);
  std::size_t pos = ascii;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      out.push_back(asciiUpper(s[pos++]));
      continue;
    }
    const char32_t cp = utf8Next(s, pos);
    const auto& r = tables::record(cp);
    if (r.flags & tables::kSpecialUpper) {
      appendList(out, specialCase(cp).upper);
    } else {
      utf8Append(out, withDelta(cp, r.upperDelta));
    }
  }
  return out;
}

std::string toLower(std::string_view s) {
  const std::size_t ascii = asciiPrefixLength(s);
  std::string out(s);
  std::transform(out.data(), out.data() + ascii, out.data(), asciiLower);
  out.resize(ascii);
  if (ascii == s.size()) return out;

  // Scans backwards to the nearest code point that decides the state. After "ab " the space stops
  // it at once and a following sigma is not final.
  bool cased = false;  // the ASCII prefix's part of the final-sigma state
  for (std::size_t i = ascii; i-- > 0;) {
    const auto flags = tables::record(static_cast<unsigned char>(s[i])).flags;
    if (!(flags & kCasedOrIgnorable)) break;
    if (flags & tables::kCased) {
      cased = true;
      break;
    }
  }
  std::size_t pos = ascii;
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out.push_back(asciiLower(s[pos++]));
      cased = afterCased(cased, tables::record(b).flags);
      continue;
    }
    const char32_t cp = utf8Next(s, pos);
    const auto& r = tables::record(cp);
    if (cp == 0x03A3) {  // capital sigma: final form at the end of a word
      // `pos` is already past the sigma and `cased` does not yet include it, so both tests see
      // only its neighbours. A sigma standing alone therefore becomes U+03C3, and one ending a
      // word U+03C2.
      utf8Append(out, cased && !casedFollows(s, pos) ? 0x03C2 : 0x03C3);
    } else if (r.flags & tables::kSpecialLower) {
      appendList(out, specialCase(cp).lower);
    } else {
      utf8Append(out, withDelta(cp, r.lowerDelta));
    }
    cased = afterCased(cased, r.flags);
  }
  return out;
}

// `s` must not view `out`, whose buffer may move as it grows. Parts join up to the mapping of the
// whole only if the text was split between code points, since a divided sequence turns into
// U+FFFD.
void appendLowerEachCodePoint(std::string& out, std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      out.push_back(asciiLower(s[pos++]));
      continue;
    }
    const char32_t cp = utf8Next(s, pos);
    const auto& r = tables::record(cp);
    if (r.flags & tables::kSpecialLower) {
      appendList(out, specialCase(cp).lower);
    } else {
      utf8Append(out, withDelta(cp, r.lowerDelta));
    }
  }
}

bool isWhiteSpace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || cp - 0x09 < 5;
  return (tables::record(cp).flags & tables::kWhiteSpace) != 0;
}

std::string_view trimWhiteSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    // A separate cursor, so that the first code point to keep is not skipped. If all is white
    // space, `begin` reaches the end and the result is empty.
    std::size_t next = begin;
    if (!isWhiteSpace(utf8Next(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t length;
    if (!isWhiteSpace(decodeBefore(s, begin, end, length))) break;
    end -= length;
  }
  return s.substr(begin, end - begin);
}

std::string_view utf8CutAt(std::string_view s, std::size_t maxBytes) {
  if (maxBytes >= s.size()) return s;
  // Looks for a lead byte whose sequence crosses the cut; three steps suffice as no sequence
  // exceeds four bytes. For 61 E2 82 AC and maxBytes 3, E2 is found at back = 2 with length 3, so
  // only 61 is kept. A malformed lead has length 0 and leaves the cut at maxBytes.
  for (std::size_t back = 1; back <= 3 && back <= maxBytes; ++back) {
    const std::size_t lead = maxBytes - back;
    if (isContinuation(static_cast<unsigned char>(s[lead]))) continue;
    if (decodeAt(s, lead).length > back) return s.substr(0, lead);
    break;
  }
  return s.substr(0, maxBytes);
}

}  // namespace tablarium::platform
