/*
 * Decides whether a value satisfies a rule. Operands are stored as text and parsed again on each
 * call, then the kind picks what is measured: the number, the display text or its length. Numbers
 * and lengths share one comparison template, instantiated for double and for unsigned integers.
 */
#include "spreadsheet/api/validation_api/validation_api_records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/unicode.h"

namespace tablarium::api::validation_api {

namespace {

// The whole text must be the number; "inf" and "nan" read as the builders write them.
std::optional<double> readDouble(const std::string& text) {
  double out = 0.0;
  const char* last = text.data() + text.size();
  // Parsing stops at the first character that does not fit, so "12abc" ends early and is refused
  // by the check on end; a leading space or plus sign is refused as well.
  const auto [end, ec] = std::from_chars(text.data(), last, out, std::chars_format::general);
  if (text.empty() || ec != std::errc() || end != last) return std::nullopt;
  return out;
}

std::optional<std::uint64_t> readUnsigned(const std::string& text) {
  std::uint64_t out = 0;
  const char* last = text.data() + text.size();
  // A minus sign or a number beyond 64 bits is an error here, so "-1" gives no value.
  const auto [end, ec] = std::from_chars(text.data(), last, out);
  if (text.empty() || ec != std::errc() || end != last) return std::nullopt;
  return out;
}

// Comparisons with NaN are false, except NotEqual, as the built-in operators give them.
template <class T>
bool compare(ValidationOperator op, T x, T a, T b) {
  switch (op) {
    case ValidationOperator::Between:
      // Both bounds are included: with 1 and 10, the values 1 and 10 pass here and fail
      // NotBetween. The single-operand cases ignore b.
      return a <= x && x <= b;
    case ValidationOperator::NotBetween:
      return x < a || x > b;
    case ValidationOperator::Equal:
      return x == a;
    case ValidationOperator::NotEqual:
      return x != a;
    case ValidationOperator::GreaterThan:
      return x > a;
    case ValidationOperator::LessThan:
      return x < a;
    case ValidationOperator::GreaterThanOrEqual:
      return x >= a;
    case ValidationOperator::LessThanOrEqual:
      return x <= a;
  }
  return false;
}

}  // namespace

bool ValidationRule::validate(const CellValue& value) const {
  // Comes before the kind is looked at, so a blank passes even a minimum text length of 5.
  if (allowEmpty && value.isEmpty()) return true;
  switch (type) {
    case ValidationType::Any:
    case ValidationType::Date:
    case ValidationType::Time:
    case ValidationType::Custom:
      return true;
    case ValidationType::WholeNumber:
    case ValidationType::Decimal: {
      const double x = value.toDouble();
      // 2.5 truncates to 2 and fails; NaN fails too, as it never equals itself.
      if (type == ValidationType::WholeNumber && std::trunc(x) != x) return false;
      const std::optional<double> a = readDouble(formula1);
      // A missing upper bound becomes NaN, which leaves single-operand operators working, makes
      // Between fail and reduces NotBetween to x < a.
      const std::optional<double> b =
          formula2.empty() ? std::optional<double>(std::nan("")) : readDouble(formula2);
      if (!a || !b) return false;
      return compare(op, x, *a, *b);
    }
    case ValidationType::List: {
      const std::string text = value.toString();
      // An exact match on the text, case and spaces included.
      return std::find(listValues.begin(), listValues.end(), text) != listValues.end();
    }
    case ValidationType::TextLength: {
      const std::uint64_t n = platform::utf8Length(value.toString());
      const std::optional<std::uint64_t> lo = readUnsigned(formula1);
      // Integers have no NaN, so a missing upper bound counts as 0; Between then passes only
      // length 0, and only when the lower bound is 0.
      const std::optional<std::uint64_t> hi =
          formula2.empty() ? std::optional<std::uint64_t>(0) : readUnsigned(formula2);
      if (!lo || !hi) return false;
      return compare(op, n, *lo, *hi);
    }
  }
  return false;
}

}  // namespace tablarium::api::validation_api
