#pragma once
// printf-equivalent number formatting that prints the same text on every target (MinGW's printf
// differs in exponent digits and in how it spells NaN and infinity). Not-a-number prints as "nan"
// or "-nan" (by its sign bit) and infinities as "inf" or "-inf", in every conversion.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tablarium {

// "%.*f"; a negative digit count means 6, as in printf.
void appendFixed(std::string& out, double x, int digits);
// "%.*g" (precision 0 counts as 1).
void appendGeneral(std::string& out, double x, int significant = 6);
// "%.6g" when that text reads back as exactly x, else the shortest text that does (in the same
// style: "1504824", "0.30000000000000004", "1.2345678901234567e+30"). How a number shows when no
// format is asked for: the person sees the number that is stored.
void appendAutoNumber(std::string& out, double x);
// The text appendAutoNumber gives for whole / 10^places (places 0 to 4, |whole| below 2^51, the
// division exact), written into `out` straight from the digits: its length, or 0, having written
// nothing, where this shortcut does not know the text (a magnitude under 0.001, an exponent form
// of a fraction, ...). For a column of decimals shown once per distinct value.
std::size_t autoTextOfDecimal(std::int64_t whole, unsigned places, char (&out)[32]) noexcept;
// "%.*e"; a negative digit count means 6.
void appendScientific(std::string& out, double x, int digits = 6);
// "%d", or "%0<width>d" when width > 0.
void appendInteger(std::string& out, std::int64_t v, int zeroPadWidth = 0);

std::string formatFixed(double x, int digits);
std::string formatGeneral(double x, int significant = 6);
std::string formatScientific(double x, int digits = 6);
std::string formatAutoNumber(double x);

// x truncated toward zero to a 64-bit integer, when that is defined (finite and inside the
// 64-bit range).
bool truncateToInt64(double x, std::int64_t& out);

}  // namespace tablarium
