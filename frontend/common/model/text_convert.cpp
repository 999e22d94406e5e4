/*
 * Converts between UTF-8 and UTF-16 one code point at a time. A decoder reads a code point and
 * advances the input position; an encoder appends it only if it fits whole. The buffer functions
 * loop over the two and stop at the first refusal. The string functions size their output for the
 * worst case, so nothing is cut, while the Static pair writes into fixed buffers and may cut long
 * text.
 */
#include "frontend/common/model/text_convert.h"

#include <cstdint>

namespace tablarium::frontend {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at in[pos] and advances pos; a byte that starts no well-formed
// sequence (overlong, surrogate, above U+10FFFF, cut short) is U+FFFD and advances one byte.
char32_t NextUtf8(std::string_view in, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(in[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  // The smallest value that needs this many bytes. A lower result is an overlong form: C0 80
  // decodes to 0, which is below 0x80.
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1Fu, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0Fu, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07u, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  // Checked before the loop so that no byte past the end is read. Only the lead byte is consumed,
  // and the bytes after it are decoded on their own.
  if (pos + length > in.size()) {
    ++pos;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(in[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  return cp;
}

char32_t NextUtf16(std::wstring_view in, std::size_t& pos) {
  // Cut to 16 bits first, so that a wider or signed wchar_t compares as a code unit.
  const auto u = static_cast<char32_t>(static_cast<std::uint16_t>(in[pos++]));
  if (u < 0xD800 || u > 0xDFFF) return u;
  if (u <= 0xDBFF && pos < in.size()) {
    const auto low = static_cast<char32_t>(static_cast<std::uint16_t>(in[pos]));
    // pos moves past the second unit only when it completes the pair; otherwise that unit is
    // decoded by the next call.
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++pos;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return kReplacement;
}

// Appends cp's UTF-8 bytes when they fit before limit; false when they do not.
bool PutUtf8(char32_t cp, char* out, std::size_t& n, std::size_t limit) {
  char bytes[4];
  std::size_t k = 0;
  if (cp < 0x80) {
    bytes[k++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    bytes[k++] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[k++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For U+20AC the three groups are 0x2, 0x02 and 0x2C, which gives E2 82 AC.
    bytes[k++] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[k++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[k++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    bytes[k++] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[k++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[k++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[k++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  if (n + k > limit) return false;
  for (std::size_t i = 0; i < k; ++i) out[n++] = bytes[i];
  return true;
}

bool PutUtf16(char32_t cp, wchar_t* out, std::size_t& n, std::size_t limit) {
  if (cp < 0x10000) {
    if (n + 1 > limit) return false;
    out[n++] = static_cast<wchar_t>(cp);
    return true;
  }
  // Room for both halves is checked before either is written, so the output cannot end in half a
  // pair.
  if (n + 2 > limit) return false;
  cp -= 0x10000;
  out[n++] = static_cast<wchar_t>(0xD800 + (cp >> 10));
  out[n++] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  return true;
}

}  // namespace

std::size_t Utf8ToUtf16(std::string_view in, wchar_t* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < in.size();) {
    // One element is held back for the terminator, so a capacity of 1 gives an empty string.
    if (!PutUtf16(NextUtf8(in, pos), out, n, capacity - 1)) break;
  }
  out[n] = L'\0';
  return n;
}

std::size_t Utf16ToUtf8(std::wstring_view in, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < in.size();) {
    if (!PutUtf8(NextUtf16(in, pos), out, n, capacity - 1)) break;
  }
  out[n] = '\0';
  return n;
}

void Utf8ToWide(std::string_view in, std::wstring& out) {
  // Cell texts are short and mostly ASCII: widened in place, in out's storage when it is large
  // enough (assigning from char iterators would build a temporary string).
  out.resize(in.size() + 1);  // never more units than bytes, and the terminator
  std::size_t ascii = 0;
  for (; ascii < in.size(); ++ascii) {
    const auto b = static_cast<unsigned char>(in[ascii]);
    if (b >= 0x80) break;
    out[ascii] = static_cast<wchar_t>(b);
  }
  if (ascii < in.size()) {
    // The ASCII prefix ends on a character boundary, so the rest can be converted separately. The
    // returned count leaves out the terminator, and the resize below cuts it off.
    ascii += Utf8ToUtf16(in.substr(ascii), out.data() + ascii, out.size() - ascii);
  }
  out.resize(ascii);
}

std::wstring Utf8ToWide(std::string_view in) {
  std::wstring out;
  Utf8ToWide(in, out);
  return out;
}

std::string WideToUtf8(std::wstring_view in) {
  std::string out(in.size() * 3 + 1, '\0');  // a unit gives at most three bytes
  out.resize(Utf16ToUtf8(in, out.data(), out.size()));
  return out;
}

}  // namespace tablarium::frontend

const wchar_t* Utf8ToUtf16Static(const char* s) {
  thread_local wchar_t buffer[kConversionBufferSize];
  if (s == nullptr) return nullptr;
  tablarium::frontend::Utf8ToUtf16(s, buffer, kConversionBufferSize);
  return buffer;
}

char* Utf16ToUtf8Static(const wchar_t* s) {
  thread_local char buffer[kConversionBufferSize];
  if (s == nullptr) return nullptr;
  tablarium::frontend::Utf16ToUtf8(s, buffer, kConversionBufferSize);
  return buffer;
}
