#pragma once
// A column's declared type: the kind its values should have, the rules and display settings of
// that kind, and the check, conversion and display of a value against them.
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {

class TextPattern;

// The answer of a check. convertedValue is a suggested replacement for some failures, otherwise
// the empty value.
struct TypeCheckResult {
  bool valid = true;
  std::string message;
  CellValue convertedValue;

  static TypeCheckResult pass() { return {}; }
  static TypeCheckResult fail(std::string message, CellValue suggestion = CellValue()) {
    return {false, std::move(message), std::move(suggestion)};
  }
  friend bool operator==(const TypeCheckResult&, const TypeCheckResult&) = default;
};

struct BooleanFormat {
  std::string trueValue = "true";
  std::string falseValue = "false";
  bool caseSensitive = false;

  BooleanFormat() = default;
  BooleanFormat(std::string trueText, std::string falseText, bool isCaseSensitive)
      : trueValue(std::move(trueText)),
        falseValue(std::move(falseText)),
        caseSensitive(isCaseSensitive) {}
  friend bool operator==(const BooleanFormat&, const BooleanFormat&) = default;
};

// decimalPlaces is clamped (clampDecimalPlaces) by the factories, by setNumberFormat and where
// it is used, so a record filled in by hand cannot ask for more than kMaxDecimalPlaces.
struct NumberFormat {
  std::int32_t decimalPlaces = 2;
  bool useThousandsSeparator = true;
  std::string thousandsSeparator = ",";
  std::string decimalSeparator = ".";
  bool allowNegative = true;
  double minValue = std::numeric_limits<double>::lowest();
  double maxValue = std::numeric_limits<double>::max();

  static NumberFormat integer();
  static NumberFormat decimal(std::int32_t places);
  // Bounds 0 to 100.
  static NumberFormat percentage(std::int32_t places);
  // The symbol is not kept: the record has no place for it.
  static NumberFormat currency(std::string_view symbol, std::int32_t places);
  friend bool operator==(const NumberFormat&, const NumberFormat&) = default;
};

// The patterns travel with the column for its callers; checks and display here do not apply them.
struct DateTimeFormat {
  std::string dateFormat = "yyyy-MM-dd";
  std::string timeFormat = "HH:mm:ss";
  std::string dateTimeFormat = "yyyy-MM-dd HH:mm:ss";
  // Carried, compared and copied only.
  bool firstOptionFlag = true;
  bool secondOptionFlag = true;
  std::optional<std::chrono::system_clock::time_point> firstTimeBound;
  std::optional<std::chrono::system_clock::time_point> secondTimeBound;

  static DateTimeFormat forDate(std::string pattern);
  static DateTimeFormat forTime(std::string pattern);
  static DateTimeFormat forDateTime(std::string pattern);
  friend bool operator==(const DateTimeFormat&, const DateTimeFormat&) = default;
};

// Lengths count code points.
struct TextFormat {
  std::uint64_t minLength = 0;
  std::uint64_t maxLength = std::numeric_limits<std::uint64_t>::max();
  std::string pattern;  // regular expression searched for in the text; empty: none
  bool trimWhitespace = true;
  bool allowEmpty = true;
  std::vector<std::string> allowedValues;  // empty: any value

  friend bool operator==(const TextFormat&, const TextFormat&) = default;
};

using ColumnFormat = std::variant<BooleanFormat, NumberFormat, DateTimeFormat, TextFormat>;

class ColumnTypeSpec {
 public:
  // Any code is kept as given; the format is the default record of its kind (a text format for
  // Empty, Error, Formula, GeoPoint and codes outside the enumeration).
  explicit ColumnTypeSpec(CellType type);

  // The setters store the record whatever the type is.
  ColumnTypeSpec& setBooleanFormat(BooleanFormat format);
  ColumnTypeSpec& setNumberFormat(NumberFormat format);
  ColumnTypeSpec& setDateTimeFormat(DateTimeFormat format);
  ColumnTypeSpec& setTextFormat(TextFormat format);
  ColumnTypeSpec& setStrictMode(bool strict);
  ColumnTypeSpec& setErrorMessage(std::string message);

  CellType getType() const noexcept { return type_; }
  const ColumnFormat& getFormat() const noexcept { return format_; }
  bool isStrictMode() const noexcept { return strictMode_; }
  const std::string& getErrorMessage() const noexcept { return errorMessage_; }

  // A failed check is an answer, not an exception. Throws std::logic_error only when the type
  // needs a format record that the type spec does not hold (a setter put another kind there).
  TypeCheckResult validate(const CellValue& value) const;
  // The value moved toward the column's kind; the value unchanged when it cannot be.
  CellValue convert(const CellValue& value) const;
  // The value's text as the column shows it.
  std::string formatValue(const CellValue& value) const;

 private:
  TypeCheckResult validateBoolean(const CellValue& value) const;
  TypeCheckResult validateNumber(const CellValue& value) const;
  TypeCheckResult validateDate(const CellValue& value) const;
  TypeCheckResult validateText(const CellValue& value) const;
  std::string formatNumber(const CellValue& value) const;

  CellType type_;
  ColumnFormat format_;
  bool strictMode_ = true;
  std::string errorMessage_;
  // The text format's pattern compiled once; copies of the type spec share it.
  std::shared_ptr<const TextPattern> pattern_;
};

}  // namespace tablarium
