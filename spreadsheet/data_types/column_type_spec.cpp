/*
 * Checks, converts and displays cell values according to a column's type and the one format record
 * it holds. The public operations settle empty values first, then switch on the type and read the
 * record that belongs to it. The type is fixed at construction while the record can be swapped for
 * another kind, so each reader has to deal with a mismatch: by throwing, by leaving the value
 * alone or by showing a marker. The compiled text pattern is replaced or dropped together with the
 * record, so the two stay in step.
 */
#include "spreadsheet/data_types/column_type_spec.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/unicode.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/data_types/text_pattern.h"

namespace tablarium {

namespace {

template <class T>
const T& requireFormat(const ColumnFormat& format, const char* name) {
  // The pointer form of get_if yields null on a mismatch, which lets the error name the record
  // that was expected.
  if (const T* f = std::get_if<T>(&format)) return *f;
  throw std::logic_error(std::string("The column's format record is not a ") + name);
}

// printf "%.*f"; a negative count gives six digits, as printf does.
std::string fixedText(int places, double x) {
  char small[128];
  // snprintf returns the length it needed even when the buffer was too small, so this call also
  // sizes the second one. The long path is real: 1e200 has 201 digits before its decimal point.
  const int n = std::snprintf(small, sizeof small, "%.*f", places, x);
  if (n < 0) throw InvalidValueException("Number cannot be formatted");
  if (static_cast<std::size_t>(n) < sizeof small)
    return std::string(small, static_cast<std::size_t>(n));
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  if (std::snprintf(big.data(), big.size(), "%.*f", places, x) != n) {
    throw InvalidValueException("Number cannot be formatted");
  }
  return std::string(big.data(), static_cast<std::size_t>(n));
}

std::string generalText(double x) {
  char buf[64];
  // %g keeps six significant digits, so 1234567 appears in a message as 1.23457e+06.
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

bool isTrueWord(std::string_view t) {
  return t == "true" || t == "1" || t == "yes" || t == "y" || t == "on";
}
bool isFalseWord(std::string_view t) {
  return t == "false" || t == "0" || t == "no" || t == "n" || t == "off";
}

// Digits grouped in threes from the right; a leading minus sign is not a digit.
std::string groupThousands(std::string_view integerPart, std::string_view separator) {
  std::string out;
  std::size_t start = 0;
  if (!integerPart.empty() && integerPart[0] == '-') {
    out.push_back('-');
    start = 1;
  }
  const std::size_t digits = integerPart.size() - start;
  for (std::size_t k = 0; k < digits; ++k) {
    // A separator goes in wherever a multiple of three digits remains. "-1234567" has seven
    // digits, so commas land before k = 1 (six left) and k = 4 (three left), giving -1,234,567.
    // The k > 0 test keeps one from leading a number such as 123.
    if (k > 0 && (digits - k) % 3 == 0) out.append(separator);
    out.push_back(integerPart[start + k]);
  }
  return out;
}

// The first `count` code points of the text.
std::string_view firstCodePoints(std::string_view text, std::uint64_t count) {
  std::size_t pos = 0;
  // Stepping by whole code points keeps the cut from splitting a character. The loop ends with the
  // text, so the default unlimited maxLength returns all of it.
  for (std::uint64_t k = 0; k < count && pos < text.size(); ++k) platform::utf8Next(text, pos);
  return text.substr(0, pos);
}

}  // namespace

NumberFormat NumberFormat::integer() {
  NumberFormat f;
  f.decimalPlaces = 0;
  return f;
}

NumberFormat NumberFormat::decimal(std::int32_t places) {
  NumberFormat f;
  f.decimalPlaces = clampDecimalPlaces(places);
  return f;
}

NumberFormat NumberFormat::percentage(std::int32_t places) {
  NumberFormat f;
  f.decimalPlaces = clampDecimalPlaces(places);
  // The bounds are compared with the value as it stands, without scaling by 100: 50 percent is 50,
  // and 150 fails the check.
  f.minValue = 0.0;
  f.maxValue = 100.0;
  return f;
}

NumberFormat NumberFormat::currency(std::string_view /*symbol*/, std::int32_t places) {
  NumberFormat f;
  f.decimalPlaces = clampDecimalPlaces(places);
  f.useThousandsSeparator = true;
  return f;
}

DateTimeFormat DateTimeFormat::forDate(std::string pattern) {
  DateTimeFormat f;
  f.dateFormat = std::move(pattern);
  return f;
}

DateTimeFormat DateTimeFormat::forTime(std::string pattern) {
  DateTimeFormat f;
  f.timeFormat = std::move(pattern);
  return f;
}

DateTimeFormat DateTimeFormat::forDateTime(std::string pattern) {
  DateTimeFormat f;
  f.dateTimeFormat = std::move(pattern);
  return f;
}

// Each case picks the record that the check for that type asks for, so a specification whose
// record is not swapped for another kind does not run into the mismatch error.
ColumnTypeSpec::ColumnTypeSpec(CellType type) : type_(type) {
  switch (type) {
    case CellType::Number:
      format_ = NumberFormat{};
      break;
    case CellType::Boolean:
      format_ = BooleanFormat{};
      break;
    case CellType::Date:
    case CellType::Time:
    case CellType::DateTime:
      format_ = DateTimeFormat{};
      break;
    default:
      format_ = TextFormat{};
      break;
  }
}

ColumnTypeSpec& ColumnTypeSpec::setBooleanFormat(BooleanFormat format) {
  format_ = std::move(format);
  // The compiled pattern belongs to the text record just replaced.
  pattern_.reset();
  return *this;
}

ColumnTypeSpec& ColumnTypeSpec::setNumberFormat(NumberFormat format) {
  format.decimalPlaces = clampDecimalPlaces(format.decimalPlaces);
  format_ = std::move(format);
  pattern_.reset();
  return *this;
}

ColumnTypeSpec& ColumnTypeSpec::setDateTimeFormat(DateTimeFormat format) {
  format_ = std::move(format);
  pattern_.reset();
  return *this;
}

ColumnTypeSpec& ColumnTypeSpec::setTextFormat(TextFormat format) {
  std::shared_ptr<const TextPattern> compiled;
  // Compiled before any member changes: if building the pattern throws, the old record and its
  // pattern remain a matching pair. Copies made earlier keep the pattern they share, since only
  // this object's pointer is replaced.
  if (!format.pattern.empty()) compiled = std::make_shared<const TextPattern>(format.pattern);
  format_ = std::move(format);
  pattern_ = std::move(compiled);
  return *this;
}

ColumnTypeSpec& ColumnTypeSpec::setStrictMode(bool strict) {
  strictMode_ = strict;
  return *this;
}

ColumnTypeSpec& ColumnTypeSpec::setErrorMessage(std::string message) {
  errorMessage_ = std::move(message);
  return *this;
}

TypeCheckResult ColumnTypeSpec::validate(const CellValue& value) const {
  // Only a Text column can refuse an empty value, and allowEmpty alone decides that: with
  // minLength 3 and allowEmpty true, an empty cell still passes. A record of another kind lets the
  // empty value pass here instead of throwing.
  if (value.isEmpty()) {
    if (type_ == CellType::Text) {
      const TextFormat* f = std::get_if<TextFormat>(&format_);
      if (f && !f->allowEmpty)
        return TypeCheckResult::fail("Empty values are not allowed in this column");
    }
    return TypeCheckResult::pass();
  }
  switch (type_) {
    case CellType::Text:
      return validateText(value);
    case CellType::Number:
      return validateNumber(value);
    case CellType::Boolean:
      return validateBoolean(value);
    case CellType::Date:
    case CellType::Time:
    case CellType::DateTime:
      return validateDate(value);
    default:
      return TypeCheckResult::pass();
  }
}

TypeCheckResult ColumnTypeSpec::validateBoolean(const CellValue& value) const {
  const auto& f = requireFormat<BooleanFormat>(format_, "BooleanFormat");
  const std::string shown = value.toString();
  std::string t(platform::trimWhiteSpace(shown));
  std::string trueText = f.trueValue;
  std::string falseText = f.falseValue;
  // The cell text and both accepted texts are lowered alike, so a record with "Yes" accepts "YES".
  if (!f.caseSensitive) {
    t = platform::toLower(t);
    trueText = platform::toLower(trueText);
    falseText = platform::toLower(falseText);
  }
  if (t == trueText || t == falseText) return TypeCheckResult::pass();
  // Strict mode ends here. Otherwise a common word still fails, but brings the boolean it stands
  // for as a suggestion: with the texts "in" and "out", "yes" fails and suggests true.
  if (strictMode_) {
    return TypeCheckResult::fail(errorMessage_.empty() ? "Value must be '" + f.trueValue +
                                                             "' or '" + f.falseValue + "'"
                                                       : errorMessage_);
  }
  if (isTrueWord(t))
    return TypeCheckResult::fail("Interpreting '" + t + "' as '" + f.trueValue + "'",
                                 CellValue(true));
  if (isFalseWord(t)) {
    return TypeCheckResult::fail("Interpreting '" + t + "' as '" + f.falseValue + "'",
                                 CellValue(false));
  }
  return TypeCheckResult::fail("Cannot interpret '" + t + "' as boolean");
}

TypeCheckResult ColumnTypeSpec::validateNumber(const CellValue& value) const {
  const auto& f = requireFormat<NumberFormat>(format_, "NumberFormat");
  double v = 0.0;
  // A value that cannot be read as a number must become a failed answer, so the exception stops
  // here.
  try {
    v = value.asNumber();
  } catch (const std::exception& e) {
    return TypeCheckResult::fail(std::string("Invalid number format: ") + e.what());
  }
  // NaN compares false with both bounds and would slip through the range test below.
  if (std::isnan(v)) return TypeCheckResult::fail("Invalid number");
  // The default bounds are the finite extremes of double, so infinity fails even when no range was
  // set.
  if (v < f.minValue || v > f.maxValue) {
    return TypeCheckResult::fail("Number must be between " + generalText(f.minValue) + " and " +
                                 generalText(f.maxValue));
  }
  if (!f.allowNegative && v < 0) return TypeCheckResult::fail("Negative numbers are not allowed");
  // Only a format with zero places demands whole numbers. With two places 1.239 passes here;
  // rounding it is left to convert.
  if (f.decimalPlaces != 0) return TypeCheckResult::pass();
  // Every double of 2^52 and beyond is whole, so this also holds past the 64-bit integer range.
  if (std::trunc(v) == v) return TypeCheckResult::pass();
  if (strictMode_) return TypeCheckResult::fail("Only integer values are allowed");
  const auto i = static_cast<std::int64_t>(v);  // |v| < 2^52 here
  return TypeCheckResult::fail("Rounding " + generalText(v) + " to " + std::to_string(i),
                               CellValue(i));
}

TypeCheckResult ColumnTypeSpec::validateDate(const CellValue& value) const {
  // The accessors are called only to see whether they throw; the values they return are dropped.
  try {
    if (type_ == CellType::Date) {
      (void)value.asDate();
    } else if (type_ == CellType::Time) {
      (void)value.asTime();
    } else {
      (void)value.asDateTime();
    }
  } catch (const std::exception& e) {
    return TypeCheckResult::fail(std::string("Invalid date/time: ") + e.what());
  }
  return TypeCheckResult::pass();
}

TypeCheckResult ColumnTypeSpec::validateText(const CellValue& value) const {
  const auto& f = requireFormat<TextFormat>(format_, "TextFormat");
  const std::string shown = value.toString();
  // Without trimming, t points into `shown`, so that string has to be a named local that outlives
  // it.
  const std::string_view t =
      f.trimWhitespace ? platform::trimWhiteSpace(shown) : std::string_view(shown);
  const std::uint64_t length = platform::utf8Length(t);
  if (length < f.minLength) {
    return TypeCheckResult::fail("Text must be at least " + std::to_string(f.minLength) +
                                 " characters long");
  }
  if (length > f.maxLength) {
    return TypeCheckResult::fail("Text must be no more than " + std::to_string(f.maxLength) +
                                 " characters long");
  }
  // The comparison is exact, including case. Only the cell text is trimmed, so with trimming on, a
  // listed value that itself has outer spaces cannot match.
  if (!f.allowedValues.empty()) {
    bool found = false;
    for (const auto& item : f.allowedValues) found = found || item == t;
    if (!found) {
      std::string list = "[";
      for (std::size_t k = 0; k < f.allowedValues.size(); ++k) {
        if (k > 0) list += ", ";
        list += '"' + f.allowedValues[k] + '"';
      }
      list += ']';
      return TypeCheckResult::fail("Value must be one of: " + list);
    }
  }
  if (!f.pattern.empty()) {
    // A pattern that does not compile matches nothing.
    const bool matched = pattern_ && pattern_->search(t);
    // The custom message replaces only this failure's text; the length and list failures above
    // keep their own.
    if (!matched) {
      return TypeCheckResult::fail(errorMessage_.empty() ? "Text does not match required pattern"
                                                         : errorMessage_);
    }
  }
  return TypeCheckResult::pass();
}

CellValue ColumnTypeSpec::convert(const CellValue& value) const {
  if (value.isEmpty()) return value;
  switch (type_) {
    case CellType::Text: {
      const auto& f = requireFormat<TextFormat>(format_, "TextFormat");
      const std::string shown = value.toString();
      std::string_view t =
          f.trimWhitespace ? platform::trimWhiteSpace(shown) : std::string_view(shown);
      // Only trimming and the maximum length are applied, so the result can still fail the check
      // on minimum length, listed values or pattern.
      return CellValue(firstCodePoints(t, f.maxLength));
    }
    case CellType::Number: {
      const NumberFormat* f = std::get_if<NumberFormat>(&format_);
      // A value that is not already a number comes back unchanged, even if it could be read as
      // one.
      if (!f || !value.isNumber()) return value;
      double v = value.asNumber();
      // A count still negative after clamping means no rounding at all.
      if (const std::int32_t places = clampDecimalPlaces(f->decimalPlaces); places >= 0) {
        const double scale = std::pow(10.0, places);
        const double scaled = v * scale;
        // Beyond 2^52 the scaled value is already whole (and adding 0.5 could round it up), and
        // an overflowing scale must not turn the value into infinity or NaN.
        if (std::isfinite(scale) && std::isfinite(scaled) &&
            std::fabs(scaled) < 4503599627370496.0) {
          // Halves go toward positive infinity: at zero places 2.5 becomes 3 and -2.5 becomes -2.
          // At two places 1.236 scales to about 123.6, floors to 124 after adding 0.5, and ends as
          // 1.24.
          v = std::floor(scaled + 0.5) / scale;
        }
      }
      // Clamping follows rounding because rounding can step over a bound: with one place and a
      // maximum of 1.25, the value 1.25 rounds to 1.3 and is brought back to 1.25. The result may
      // therefore have more decimals than the format asks for. NaN fails both comparisons and
      // stays NaN.
      if (v < f->minValue) {
        v = f->minValue;
      } else if (v > f->maxValue) {
        v = f->maxValue;
      }
      return CellValue(v, NumberPrecision::Auto, false, -1);
    }
    case CellType::Boolean: {
      const std::string shown = value.toString();
      const std::string t = platform::toLower(platform::trimWhiteSpace(shown));
      if (isTrueWord(t)) return CellValue(true);
      if (isFalseWord(t)) return CellValue(false);
      return value;
    }
    default:
      return value;
  }
}

std::string ColumnTypeSpec::formatNumber(const CellValue& value) const {
  const auto& f = requireFormat<NumberFormat>(format_, "NumberFormat");
  const double x = value.asNumber();
  // Caught before the printf step, whose own spellings of NaN and infinity would otherwise show in
  // the cell.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "\xE2\x88\x9E" : "-\xE2\x88\x9E";
  std::string s = fixedText(clampDecimalPlaces(f.decimalPlaces), x);
  if (!f.useThousandsSeparator) return s;
  const std::size_t point = s.find('.');
  // When there is no decimal point, `point` is npos and substr takes the whole string. With the
  // default separators and two places, 1234.5 becomes "1234.50", splits into "1234" and "50", and
  // comes out as 1,234.50.
  const std::string_view whole = std::string_view(s).substr(0, point);
  std::string out = groupThousands(whole, f.thousandsSeparator);
  if (point != std::string::npos && point + 1 < s.size()) {
    out += f.decimalSeparator;
    out.append(s, point + 1, std::string::npos);
  }
  return out;
}

std::string ColumnTypeSpec::formatValue(const CellValue& value) const {
  if (value.isEmpty()) return {};
  switch (type_) {
    case CellType::Number:
      // A value of the wrong kind keeps its own text and gains a marker, so the cell's content
      // stays visible.
      if (!value.isNumber()) return value.toString() + " [not number]";
      try {
        return formatNumber(value);
      } catch (const std::exception&) {
        // This also catches the mismatch error from requireFormat, so a foreign record shows as a
        // marker instead of an exception.
        return value.toString() + " [format error]";
      }
    case CellType::Boolean: {
      if (!value.isBoolean()) return value.toString() + " [not boolean]";
      const BooleanFormat* f = std::get_if<BooleanFormat>(&format_);
      if (!f) return value.toString() + " [format error]";
      return value.asBoolean() ? f->trueValue : f->falseValue;
    }
    case CellType::Date:
      // The value's own type decides, with no attempt to convert: text that could be read as a
      // date still gets the marker in a Date column. The same holds for the two cases below.
      return value.getType() == CellType::Date ? value.asDate().toString()
                                               : value.toString() + " [invalid date]";
    case CellType::Time:
      return value.getType() == CellType::Time ? value.asTime().toString()
                                               : value.toString() + " [invalid time]";
    case CellType::DateTime:
      return value.getType() == CellType::DateTime ? value.asDateTime().toString()
                                                   : value.toString() + " [invalid datetime]";
    default:
      return value.toString();
  }
}

}  // namespace tablarium
