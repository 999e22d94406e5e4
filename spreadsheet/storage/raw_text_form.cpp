/*
 * Turns a value plus a one-byte form into its raw text and back. Building renders the number or
 * date-time; recognising proposes a form from the raw text or the value's type, renders it again
 * and accepts it on an exact match, so a text the form cannot reproduce yields None. Both
 * directions use the same helpers and therefore agree.
 */
#include "spreadsheet/storage/raw_text_form.h"

#include <charconv>

namespace tablarium {
namespace {

// The largest finite double printed fixed has 309 integer digits.
constexpr std::size_t kFixedBuffer = 320 + kMaxRawFixedDigits + 8;

// The view points into the caller's buffer and lives no longer than it; an empty view means the
// text did not fit.
std::string_view renderFixed(char (&buf)[kFixedBuffer], double x, int digits) noexcept {
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, digits);
  if (res.ec != std::errc()) return {};
  return std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
}

// Fraction digits of "-?digits(.digits)?", else -1.
int fractionDigits(std::string_view t) noexcept {
  std::size_t i = t.empty() || t[0] != '-' ? 0 : 1;
  const std::size_t intBegin = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  // A digit is needed before the point and, if there is a point, after it: "6.00" gives 2 and "6"
  // gives 0, while ".5" and "6." give -1.
  if (i == intBegin) return -1;
  if (i == t.size()) return 0;
  if (t[i] != '.') return -1;
  const std::size_t fracBegin = ++i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i != t.size() || i == fracBegin) return -1;
  return static_cast<int>(i - fracBegin);
}

void appendDateTimeSpace(std::string& out, const DateTime& dt) {
  out += dt.date.toString();
  out += ' ';
  out += dt.time.toString();
}

}  // namespace

bool appendRawTextForm(std::string& out, const CellValue& plain, RawTextForm form) {
  if (form == RawTextForm::DateTimeSpace) {
    if (plain.getType() != CellType::DateTime) return false;
    appendDateTimeSpace(out, plain.asDateTime());
    return true;
  }
  const int k = rawFixedDigits(form);
  if (k < 0 || plain.getType() != CellType::Number) return false;
  char buf[kFixedBuffer];
  const std::string_view text = renderFixed(buf, plain.asNumber(), k);
  if (text.empty()) return false;
  out += text;
  return true;
}

void applyRawTextForm(CellValue& value, RawTextForm form) {
  if (form == RawTextForm::None) return;
  std::string text;
  if (appendRawTextForm(text, value, form)) value.setRawText(text);
}

RawTextForm rawTextFormOf(const CellValue& value) {
  const std::string_view raw = value.rawText();
  if (raw.empty()) return RawTextForm::None;
  if (value.getType() == CellType::Number) {
    const int k = fractionDigits(raw);
    if (k < 0 || k > kMaxRawFixedDigits) return RawTextForm::None;
    char buf[kFixedBuffer];
    // The digit count alone is not enough: "007" read as 7 has 0 fraction digits but renders as
    // "7", so it gets None. For "6.00" k is 2 and the text matches.
    return renderFixed(buf, value.asNumber(), k) == raw ? fixedRawTextForm(k) : RawTextForm::None;
  }
  if (value.getType() == CellType::DateTime) {
    std::string text;
    appendDateTimeSpace(text, value.asDateTime());
    return text == raw ? RawTextForm::DateTimeSpace : RawTextForm::None;
  }
  return RawTextForm::None;
}

}  // namespace tablarium
