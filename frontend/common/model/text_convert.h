#pragma once
// UTF-8 <-> UTF-16 at the engine boundary. The front-end holds UTF-16 text in wchar_t strings
// (16 bits on Windows; natively wchar_t is wider but still holds UTF-16 code units, so the pure
// tests see the same units as the program). The conversion is the project's own rather than the
// code-page functions, so both targets give the same answers: bytes that start no well-formed
// sequence and unpaired surrogates become U+FFFD, and output is cut at the last whole character
// that fits.
#include <cstddef>
#include <string>
#include <string_view>

namespace tablarium::frontend {

// Writes at most capacity - 1 units and a terminator into out (nothing when capacity is 0);
// returns the units written, the terminator not counted.
std::size_t Utf8ToUtf16(std::string_view in, wchar_t* out, std::size_t capacity);
std::size_t Utf16ToUtf8(std::wstring_view in, char* out, std::size_t capacity);

std::wstring Utf8ToWide(std::string_view in);
// Replaces out's text, reusing its storage.
void Utf8ToWide(std::string_view in, std::wstring& out);
std::string WideToUtf8(std::wstring_view in);

}  // namespace tablarium::frontend

// The engine wrapper's conversion pair: results live in per-thread buffers of 4096 units (4095
// and a terminator) and stay valid until the next conversion of the same kind on that thread.
// A null input gives null.
inline constexpr std::size_t kConversionBufferSize = 4096;
const wchar_t* Utf8ToUtf16Static(const char* s);
char* Utf16ToUtf8Static(const wchar_t* s);
