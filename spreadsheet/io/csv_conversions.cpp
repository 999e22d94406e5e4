#include "spreadsheet/io/csv_conversions.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <stdexcept>

#include "spreadsheet/core/date_time_text.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/io/csv_text.h"

namespace tablarium {
namespace {

inline bool isDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}

inline char asciiLower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive for ASCII letters. Full Unicode lower-casing maps no other character onto
// the ASCII letters of the words compared here, so this answers as lower-casing first would.
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view lowerWord) noexcept {
  if (a.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != lowerWord[i]) return false;
  }
  return true;
}

std::size_t skipDigits(std::string_view t, std::size_t i) noexcept {
  while (i < t.size() && isDigit(t[i])) ++i;
  return i;
}

bool sameBits(double a, double b) noexcept {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Fraction digits of a plain decimal "[+-]?digits(.digits)?", or -1 for any other form.
int plainFractionDigits(std::string_view t) noexcept {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  const std::size_t intEnd = skipDigits(t, i);
  if (intEnd == i) return -1;
  if (intEnd == t.size()) return 0;
  if (t[intEnd] != '.') return -1;
  const std::size_t fracEnd = skipDigits(t, intEnd + 1);
  if (fracEnd != t.size() || fracEnd == intEnd + 1) return -1;
  return static_cast<int>(fracEnd - intEnd - 1);
}

}  // namespace

bool matchesInferredNumber(std::string_view t) noexcept {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  std::size_t j = skipDigits(t, i);
  if (j == i) return false;
  if (j < t.size() && t[j] == '.') {
    const std::size_t k = skipDigits(t, j + 1);
    if (k == j + 1) return false;
    j = k;
  }
  if (j < t.size() && (t[j] == 'e' || t[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    const std::size_t m = skipDigits(t, k);
    if (m == k) return false;
    j = m;
  }
  return j == t.size();
}

bool matchesIsoDate(std::string_view t) noexcept {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (!isDigit(t[i])) return false;
  }
  return true;
}

namespace {

enum class NumberForm { Shortest, Fixed, Unknown };

// Decides without formatting whether `t` (a plain decimal that converted) is the shortest exact
// text of its value or its fixed form with `digits` fraction digits. Up to 15 significant
// digits a decimal survives the trip through a double, so the fixed form always rebuilds it;
// the shortest form is then the same text unless the fraction ends in a zero or the exponent
// form is shorter (to_chars prefers fixed on a tie).
NumberForm classifyNumberText(std::string_view t, int& digits) noexcept {
  std::size_t i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (negative) ++i;
  const std::size_t intBegin = i;
  const std::size_t intEnd = skipDigits(t, i);
  if (intEnd == intBegin) return NumberForm::Unknown;
  std::size_t fracBegin = intEnd;
  std::size_t fracEnd = intEnd;
  if (intEnd < t.size()) {
    if (t[intEnd] != '.') return NumberForm::Unknown;
    fracBegin = intEnd + 1;
    fracEnd = skipDigits(t, fracBegin);
    if (fracEnd != t.size() || fracEnd == fracBegin) return NumberForm::Unknown;
  }
  if (intEnd - intBegin > 1 && t[intBegin] == '0') return NumberForm::Unknown;  // "007"
  digits = static_cast<int>(fracEnd - fracBegin);
  // First and last non-zero digit across the integer and fraction parts.
  std::size_t first = std::string_view::npos;
  std::size_t last = std::string_view::npos;
  for (std::size_t k = intBegin; k < fracEnd; ++k) {
    if (k == intEnd) continue;
    if (t[k] != '0') {
      if (first == std::string_view::npos) first = k;
      last = k;
    }
  }
  if (first == std::string_view::npos) {  // zero
    return (digits == 0) ? NumberForm::Shortest : NumberForm::Fixed;
  }
  const std::size_t lastDigit = fracEnd - 1;
  const bool crossesPoint = first < intEnd && lastDigit > intEnd;
  const std::size_t sigAll = lastDigit - first + 1 - (crossesPoint ? 1 : 0);
  if (sigAll > 15) return NumberForm::Unknown;
  const long exponent = first < intEnd ? static_cast<long>(intEnd - first) - 1
                                       : -static_cast<long>(first - fracBegin) - 1;
  if (exponent < -300) return NumberForm::Unknown;  // subnormals hold fewer digits
  if (digits > 0 && t[fracEnd - 1] == '0') return NumberForm::Fixed;
  const bool lastCrossesPoint = first < intEnd && last > intEnd;
  const std::size_t sig = last - first + 1 - (lastCrossesPoint ? 1 : 0);
  const long absExp = exponent < 0 ? -exponent : exponent;
  const std::size_t sciLength =
      (negative ? 1 : 0) + sig + (sig > 1 ? 1 : 0) + 2 + (absExp >= 100 ? 3 : 2);
  return t.size() <= sciLength ? NumberForm::Shortest : NumberForm::Fixed;
}

}  // namespace

bool numberForm(double value, std::string_view text, RawTextForm& form) noexcept {
  form = RawTextForm::None;
  int digits = 0;
  switch (classifyNumberText(text, digits)) {
    case NumberForm::Shortest:
      return true;
    case NumberForm::Fixed:
      if (digits > kMaxRawFixedDigits) return false;
      form = fixedRawTextForm(digits);
      return true;
    case NumberForm::Unknown:
      break;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  if (res.ec == std::errc() &&
      std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)) == text)
    return true;
  digits = plainFractionDigits(text);
  if (digits >= 0 && digits <= kMaxRawFixedDigits && text.size() < sizeof buf) {
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    if (res.ec == std::errc() &&
        std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)) == text) {
      form = fixedRawTextForm(digits);
      return true;
    }
  }
  return false;
}

namespace {

// "-?digits(.digits)?" of at most 15 digits, the shape nearly every number in a file has, read
// and classified in one pass; false for any other text. The digits make an exact integer and a
// power of ten up to 10^15 is exact, so one division gives the correctly rounded value, as the
// full conversion would. `rebuilt` tells whether the text is the value's shortest form or, with
// `form`, its fixed form (as classifyNumberText decides); otherwise only the raw text gives it.
bool fastPlainDecimal(std::string_view t, double& out, bool& rebuilt, RawTextForm& form) noexcept {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = t.data();
  const char* const end = p + t.size();
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  std::uint64_t m = 0;
  int digits = 0;
  int firstNonZero = -1;
  int lastNonZero = -1;
  const char* const intBegin = p;
  for (; p < end && isDigit(*p); ++p, ++digits) {
    if (*p != '0') {
      if (firstNonZero < 0) firstNonZero = digits;
      lastNonZero = digits;
    }
    m = m * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  const int intDigits = digits;
  if (intDigits == 0 || intDigits > 15) return false;
  if (p < end) {
    if (*p != '.') return false;
    ++p;
    for (; p < end && isDigit(*p); ++p, ++digits) {
      if (digits == 15) return false;
      if (*p != '0') {
        if (firstNonZero < 0) firstNonZero = digits;
        lastNonZero = digits;
      }
      m = m * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p != end || digits == intDigits) return false;
  }
  const int fraction = digits - intDigits;
  const double x = static_cast<double>(m) / kPowers[fraction];
  out = negative ? -x : x;
  form = RawTextForm::None;
  rebuilt = true;
  if (intDigits > 1 && *intBegin == '0') {
    rebuilt = false;  // "007"
  } else if (m == 0) {
    if (fraction > 0) form = fixedRawTextForm(fraction);
  } else if (fraction > 0 && end[-1] == '0') {
    form = fixedRawTextForm(fraction);
  } else {
    // The exponent form is shorter when trailing zeros of an integer make it so ("100000");
    // to_chars takes the fixed form on a tie. Exponents stay below 100 here.
    const int significant = lastNonZero - firstNonZero + 1;
    const std::size_t sciLength =
        (negative ? 1 : 0) + static_cast<std::size_t>(significant) + (significant > 1 ? 1 : 0) + 4;
    if (t.size() > sciLength) form = fixedRawTextForm(fraction);
  }
  return true;
}

}  // namespace

CellValue numberFromText(double value, std::string_view text, RawTextForm& form) {
  if (numberForm(value, text, form)) return CellValue(value);
  CellValue v(value);
  v.setRawText(text);
  return v;
}

CellValue numberFromText(double value, std::string_view text) {
  RawTextForm form = RawTextForm::None;
  CellValue v = numberFromText(value, text, form);
  applyRawTextForm(v, form);
  return v;
}

void appendShortestNumber(std::string& out, double value) {
  char buf[64];
  // A whole number is written with its digits unless the exponent form is shorter, which takes
  // more than four trailing zeros (five with two or more other digits: a tie goes to the digits).
  // The integer conversion costs a fraction of the general one.
  if (value != 0 && value > -1e15 && value < 1e15) {
    const auto whole = static_cast<std::int64_t>(value);
    if (static_cast<double>(whole) == value) {
      const auto res = std::to_chars(buf, buf + sizeof buf, whole);
      const char* last = res.ptr - 1;
      int zeros = 0;
      while (*last == '0') {
        --last;
        ++zeros;
      }
      const long others = last - buf + 1 - (whole < 0 ? 1 : 0);
      if (zeros <= 4 || (zeros == 5 && others > 1)) {
        out.append(buf, static_cast<std::size_t>(res.ptr - buf));
        return;
      }
    }
  }
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void appendNumberText(std::string& out, const CellValue& number, std::string_view raw) {
  const double x = number.toDouble();
  double back = 0;
  if (!raw.empty() && parseStrictDouble(raw, back) && sameBits(back, x)) {
    out.append(raw);
    return;
  }
  appendShortestNumber(out, x);
}

bool parseCsvBoolean(std::string_view text) {
  const std::string_view t = trimCsvText(text);
  for (const std::string_view word : {"true", "yes", "y", "1", "on", "t", "male"}) {
    if (equalsIgnoreAsciiCase(t, word)) return true;
  }
  return false;
}

int inferredBooleanWord(std::string_view t) noexcept {
  if (t.empty() || t.size() > 6) return -1;
  for (const std::string_view word : {"true", "yes", "y", "on", "male"}) {
    if (equalsIgnoreAsciiCase(t, word)) return 1;
  }
  for (const std::string_view word : {"false", "no", "n", "off", "female"}) {
    if (equalsIgnoreAsciiCase(t, word)) return 0;
  }
  return -1;
}

namespace {

inline int twoDigits(const char* p) noexcept {
  return (p[0] - '0') * 10 + (p[1] - '0');
}

bool allDigits(const char* p, std::initializer_list<int> at) noexcept {
  for (const int i : at) {
    if (!isDigit(p[i])) return false;
  }
  return true;
}

// "yyyy-mm-dd" and "hh:mm:ss" exactly, the forms files nearly always hold.
bool fastDate(std::string_view t, Date& out) noexcept {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  const char* p = t.data();
  if (!allDigits(p, {0, 1, 2, 3, 5, 6, 8, 9})) return false;
  out.year = twoDigits(p) * 100 + twoDigits(p + 2);
  out.month = twoDigits(p + 5);
  out.day = twoDigits(p + 8);
  return true;
}

bool fastTime(std::string_view t, Time& out) noexcept {
  if (t.size() != 8 || t[2] != ':' || t[5] != ':') return false;
  const char* p = t.data();
  if (!allDigits(p, {0, 1, 3, 4, 6, 7})) return false;
  out.hour = twoDigits(p);
  out.minute = twoDigits(p + 3);
  out.second = twoDigits(p + 6);
  return true;
}

}  // namespace

// Year first and digits only, so that a day-first "05-01-2024" is not year 5, day 2024; times
// of exactly three parts; date and time joined by one "T", or else by one blank.
constexpr DateTextRules kCsvDate{true};
constexpr TimeTextRules kCsvTime{false};

bool tryParseCsvDate(std::string_view text, Date& out) noexcept {
  return fastDate(text, out) || readDateText(text, out, kCsvDate);
}

bool tryParseCsvTime(std::string_view text, Time& out) noexcept {
  return fastTime(text, out) || readTimeText(text, out, kCsvTime);
}

bool tryParseCsvDateTime(std::string_view text, DateTime& out) noexcept {
  if (text.size() == 19 && (text[10] == 'T' || text[10] == ' ') &&
      fastDate(text.substr(0, 10), out.date) && fastTime(text.substr(11), out.time))
    return true;
  return readDateTimeText(text, out, DateTimeJoin::TOrBlank, kCsvDate, kCsvTime);
}

CellValue parseCsvDate(std::string_view text) {
  Date d;
  if (!tryParseCsvDate(text, d)) throw InvalidFormatException("Invalid date format");
  return CellValue(d);
}

CellValue parseCsvTime(std::string_view text) {
  Time t;
  if (!tryParseCsvTime(text, t)) throw InvalidFormatException("Invalid time format");
  return CellValue(t);
}

CellValue parseCsvDateTime(std::string_view text) {
  DateTime dt;
  if (!tryParseCsvDateTime(text, dt)) throw InvalidFormatException("Invalid datetime format");
  return CellValue(dt);
}

CellValue dateFromText(const Date& d, std::string_view text) {
  CellValue v(d);
  // The usual "yyyy-mm-dd" is its own display; anything else is compared.
  Date fast;
  if (!(fastDate(text, fast) && fast == d) && d.toString() != text) v.setRawText(text);
  return v;
}

CellValue timeFromText(const Time& t, std::string_view text) {
  CellValue v(t);
  Time fast;
  if (!(fastTime(text, fast) && fast == t) && t.toString() != text) v.setRawText(text);
  return v;
}

CellValue dateTimeFromText(const DateTime& dt, std::string_view text, RawTextForm& form) {
  form = RawTextForm::None;
  CellValue v(dt);
  DateTime fast;
  if (text.size() == 19 && fastDate(text.substr(0, 10), fast.date) &&
      fastTime(text.substr(11), fast.time) && fast == dt) {
    // Both fixed-width parts print back as they were read.
    if (text[10] == ' ') form = RawTextForm::DateTimeSpace;
    if (text[10] == ' ' || text[10] == 'T') return v;
  }
  if (dt.toString() == text) return v;
  std::string spaced;
  if (appendRawTextForm(spaced, v, RawTextForm::DateTimeSpace) && spaced == text) {
    form = RawTextForm::DateTimeSpace;
    return v;
  }
  v.setRawText(text);
  return v;
}

CellValue dateTimeFromText(const DateTime& dt, std::string_view text) {
  RawTextForm form = RawTextForm::None;
  CellValue v = dateTimeFromText(dt, text, form);
  applyRawTextForm(v, form);
  return v;
}

void appendDateText(std::string& out, const CellValue& value, std::string_view raw) {
  if (!raw.empty()) {
    bool same = false;
    switch (value.getType()) {
      case CellType::Date: {
        Date d;
        same = tryParseCsvDate(raw, d) && d == value.asDate();
        break;
      }
      case CellType::Time: {
        Time t;
        same = tryParseCsvTime(raw, t) && t == value.asTime();
        break;
      }
      case CellType::DateTime: {
        DateTime dt;
        same = tryParseCsvDateTime(raw, dt) && dt == value.asDateTime();
        break;
      }
      default:
        break;
    }
    if (same) {
      out.append(raw);
      return;
    }
  }
  value.appendDisplayText(out);
}

namespace {
struct ErrorLiteral {
  std::string_view text;
  ErrorType type;
};
constexpr ErrorLiteral kErrorLiterals[] = {
    {"#N/A", ErrorType::NA},       {"#NUM!", ErrorType::NUM},    {"#REF!", ErrorType::REF},
    {"#NAME?", ErrorType::NAME},   {"#NULL!", ErrorType::NULL_}, {"#TYPE!", ErrorType::TYPE},
    {"#CYCLE!", ErrorType::CYCLE}, {"#DIV/0!", ErrorType::DIV0}, {"#VALUE!", ErrorType::VALUE},
};
}  // namespace

ErrorType errorTypeFromLiteral(std::string_view text) noexcept {
  for (const ErrorLiteral& e : kErrorLiterals) {
    if (e.text == text) return e.type;
  }
  return ErrorType::VALUE;
}

std::string_view errorLiteral(ErrorType e) noexcept {
  for (const ErrorLiteral& l : kErrorLiterals) {
    if (l.type == e) return l.text;
  }
  return "#VALUE!";
}

CellValue errorFromText(std::string_view text) {
  CellValue v = CellValue::makeError(errorTypeFromLiteral(text));
  if (v.toString() != text) v.setRawText(text);
  return v;
}

namespace {

// The number of `t` when it has the quick shape; false otherwise, with nothing set.
bool setQuickNumber(ConvertedField& out, std::string_view t) {
  double x = 0;
  bool rebuilt = false;
  if (!fastPlainDecimal(t, x, rebuilt, out.form)) return false;
  if (rebuilt) {
    out.kind = ConvertedField::Kind::Number;
    out.number = x;
  } else {
    out.kind = ConvertedField::Kind::Value;
    out.form = RawTextForm::None;
    out.value = CellValue(x);
    out.value.setRawText(t);
  }
  return true;
}

void setNumber(ConvertedField& out, double x, std::string_view t) {
  if (numberForm(x, t, out.form)) {
    out.kind = ConvertedField::Kind::Number;
    out.number = x;
  } else {
    out.kind = ConvertedField::Kind::Value;
    out.value = CellValue(x);
    out.value.setRawText(t);
  }
}

void setValue(ConvertedField& out, CellValue&& v) {
  out.kind = ConvertedField::Kind::Value;
  out.value = std::move(v);
}

}  // namespace

CellValue ConvertedField::toValueWithSource() const {
  CellValue v = toValue();
  switch (v.getType()) {
    case CellType::Text:
    case CellType::Number:
    case CellType::Date:
    case CellType::Time:
    case CellType::DateTime:
      if (!source.empty()) v.setRawText(source);
      break;
    default:
      break;  // a boolean's or an error's raw text is what it shows
  }
  return v;
}

CellValue ConvertedField::toValue() const {
  switch (kind) {
    case Kind::Empty:
      return CellValue();
    case Kind::Text:
      return CellValue(text);
    case Kind::Number: {
      CellValue v(number);
      applyRawTextForm(v, form);
      return v;
    }
    case Kind::Boolean:
      return CellValue(boolean, text);
    case Kind::Date:
      return CellValue(date);
    case Kind::DateTime: {
      CellValue v(dateTime);
      applyRawTextForm(v, form);
      return v;
    }
    case Kind::Value:
      break;
  }
  return value;
}

namespace {

// The value's text: a quoted field as it stands, another one trimmed, with the field's own text
// kept as the source when trimming changed it.
std::string_view fieldValueText(std::string_view field, bool quoted, ConvertedField& out) {
  out.form = RawTextForm::None;
  out.kind = ConvertedField::Kind::Empty;
  out.source = {};
  if (quoted) return field;
  const std::string_view t = trimCsvText(field);
  if (t.size() != field.size()) out.source = field;
  return t;
}

}  // namespace

void convertByType(std::string_view field, CellType type, ConvertedField& out, bool quoted) {
  const std::string_view t = fieldValueText(field, quoted, out);
  if (t.empty() || type == CellType::Empty) return;
  switch (type) {
    case CellType::Number: {
      if (setQuickNumber(out, t)) return;
      double x = 0;
      if (parseStrictDouble(t, x)) return setNumber(out, x, t);
      break;
    }
    case CellType::Boolean:
      out.kind = ConvertedField::Kind::Boolean;
      out.boolean = parseCsvBoolean(t);
      out.text = t;
      return;
    case CellType::Date: {
      Date d;
      if (fastDate(t, out.date)) {
        out.kind = ConvertedField::Kind::Date;  // its own display
        return;
      }
      if (tryParseCsvDate(t, d)) return setValue(out, dateFromText(d, t));
      break;
    }
    case CellType::Time: {
      Time tm;
      if (tryParseCsvTime(t, tm)) return setValue(out, timeFromText(tm, t));
      break;
    }
    case CellType::DateTime: {
      DateTime dt;
      if (tryParseCsvDateTime(t, dt)) {
        CellValue v = dateTimeFromText(dt, t, out.form);
        if (v.rawText().empty()) {
          out.kind = ConvertedField::Kind::DateTime;
          out.dateTime = dt;
          return;
        }
        return setValue(out, std::move(v));
      }
      break;
    }
    case CellType::Error:
      return setValue(out, errorFromText(t));
    case CellType::Text:
    case CellType::Formula:
    case CellType::GeoPoint:
    default:
      break;
  }
  out.kind = ConvertedField::Kind::Text;
  out.text = t;
}

void convertByInference(std::string_view field, ConvertedField& out, bool quoted) {
  const std::string_view t = fieldValueText(field, quoted, out);
  if (t.empty()) return;
  const char c = t.front();
  if (isDigit(c) || c == '-') {
    if (setQuickNumber(out, t)) return;
    double x = 0;
    if (matchesInferredNumber(t) && parseStrictDouble(t, x)) return setNumber(out, x, t);
    if (fastDate(t, out.date)) {  // exactly the \d{4}-\d{2}-\d{2} form, its own display
      out.kind = ConvertedField::Kind::Date;
      return;
    }
  } else {
    const int word = inferredBooleanWord(t);
    if (word >= 0) {
      out.kind = ConvertedField::Kind::Boolean;
      out.boolean = word == 1;
      out.text = t;
      return;
    }
  }
  out.kind = ConvertedField::Kind::Text;
  out.text = t;
}

CellValue parseFieldByType(std::string_view field, CellType type) {
  ConvertedField f;
  convertByType(field, type, f);
  return f.toValue();
}

CellValue inferValue(std::string_view field) {
  ConvertedField f;
  convertByInference(field, f);
  return f.toValue();
}

}  // namespace tablarium
