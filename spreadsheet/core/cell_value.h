#pragma once
// CellValue: what one cell holds, with its display options. 32 bytes, cheap to copy.
//
// Layout (see the static_asserts below):
//   [0, 24)  payload. Number: double at 0. Boolean: bool at 0, then its raw text inline when it
//            fits (length at 1, up to 14 bytes at 2). Error: ErrorType at 0. Date/Time at 0.
//            DateTime: date at 0, time at 12 (only while the value has no extras). GeoPoint:
//            lat, lon at 0. Text: up to 23 bytes inline with the length in byte 23, or a pointer
//            to one shared immutable, reference-counted buffer at 0.
//   [16, 24) pointer to the shared immutable Extras block when the value has one (then a
//            DateTime lives in the block and a Text always uses the shared buffer).
//   [24, 28) decimalPlaces.  28: type.  29: precision.  30: flags.  31: coordSystem | coordType<<4.
// Extras holds the rare fields: formula, a raw text that does not fit, the geo label, and
// enumeration values outside their members. Every buffer is immutable once shared, so copies are
// independent of their source.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tablarium {

enum class CellType : std::int32_t {
  Empty = 0,
  Text = 1,
  Number = 2,
  Boolean = 3,
  Date = 4,
  Time = 5,
  DateTime = 6,
  Error = 7,
  Formula = 8,
  GeoPoint = 9,
};

// Printed as "#" + name + "!". NULL is a macro, hence NULL_ (its name is still "NULL").
enum class ErrorType : std::int32_t { REF = 0, DIV0, VALUE, NAME, NUM, NA, NULL_, TYPE, CYCLE };

enum class NumberPrecision : std::int32_t { Auto = 0, Integer, Decimal2, Decimal4, Scientific };

// The most fixed decimal places a number or a column may ask for: a count read from a file such
// as 2147483647 would otherwise allocate gigabytes each time the number is shown.
inline constexpr std::int32_t kMaxDecimalPlaces = 30;
// A count of decimal places as kept: larger ones are kMaxDecimalPlaces, negative ones -1 (none).
constexpr std::int32_t clampDecimalPlaces(std::int64_t places) noexcept {
  return places > kMaxDecimalPlaces ? kMaxDecimalPlaces
                                    : (places < 0 ? -1 : static_cast<std::int32_t>(places));
}
enum class CoordinateSystem : std::int32_t { WGS84 = 0, GCJ02, BD09, UTM };
enum class GeoCoordinateType : std::int32_t { Point = 0, Latitude, Longitude };

// Member names; a value outside the members gives "cast(const(CellType))" + number and so on.
std::string cellTypeName(CellType t);
std::string errorTypeName(ErrorType t);
std::string precisionName(NumberPrecision p);
std::string coordinateSystemName(CoordinateSystem c);
std::string coordinateTypeName(GeoCoordinateType c);
// The name as written into formatted text ("cast(CellType)" + number outside the members).
std::string formatCellType(CellType t);

// Case-sensitive; the longest member name that prefixes the text is taken. Fails with
// "<Enum> does not have a member named '<text>'" or, with text left over,
// "Unexpected '<c>' when converting from type string to type <Enum>".
CellType parseCellType(std::string_view text);
ErrorType parseErrorType(std::string_view text);
NumberPrecision parseNumberPrecision(std::string_view text);
CoordinateSystem parseCoordinateSystem(std::string_view text);
GeoCoordinateType parseGeoCoordinateType(std::string_view text);
// The type whose member name is exactly `name`; nullopt for any other text.
std::optional<CellType> cellTypeNamed(std::string_view name);

// Nothing checks the parts of a date or time when they are made.
struct Date {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::string toString() const;  // "%04d-%02d-%02d"
  // Days since 1 January of year 1 (which is day 1), proleptic Gregorian. Fails with
  // "<m> is not a valid month of the year." or "<d> is not a valid day in <m> in <y>".
  std::int64_t toDayNumber() const;
  friend bool operator==(const Date&, const Date&) = default;
};

struct Time {
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
  std::string toString() const;  // "%02d:%02d:%02d"
  friend bool operator==(const Time&, const Time&) = default;
};

struct DateTime {
  Date date;
  Time time;
  std::string toString() const;  // date "T" time
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

struct GeoPoint {
  double lat = 0.0;
  double lon = 0.0;
  std::string label;
  std::string toString() const;  // "label (%.6f, %.6f)" or "(%.6f, %.6f)"
  friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// A dynamically typed payload as the command and facade layers pass it around.
using CellVariant = std::variant<std::monostate, std::int64_t, std::int32_t, double, float,
                                 std::string, bool, ErrorType, Date, Time, DateTime, GeoPoint>;

class CellValue {
 public:
  // The empty value.
  CellValue() noexcept { resetToEmpty(); }
  static CellValue empty() noexcept { return CellValue(); }

  // Number from an integer: stored as a double, precision Integer.
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> &&
           !std::is_same_v<I, char>) explicit CellValue(I integer) noexcept
      : CellValue(static_cast<double>(integer), NumberPrecision::Integer) {}
  // Number with its display options (a plain number: Auto, false, -1); decimalPlaces is clamped.
  explicit CellValue(double number, NumberPrecision precision = NumberPrecision::Auto,
                     bool isCurrency = false, std::int32_t decimalPlaces = -1) noexcept;
  // Text.
  explicit CellValue(std::string_view text, bool isJson = false);
  explicit CellValue(const std::string& text, bool isJson = false)
      : CellValue(std::string_view(text), isJson) {}
  explicit CellValue(const char* text, bool isJson = false)
      : CellValue(std::string_view(text), isJson) {}
  // Boolean; the raw text is "true" or "false" unless given.
  explicit CellValue(bool b) noexcept;
  CellValue(bool b, std::string_view rawText);
  explicit CellValue(const Date& d) noexcept;
  explicit CellValue(const Time& t) noexcept;
  explicit CellValue(const DateTime& dt) noexcept;
  explicit CellValue(ErrorType e) noexcept;
  explicit CellValue(const GeoPoint& p, CoordinateSystem system = CoordinateSystem::WGS84,
                     GeoCoordinateType coordType = GeoCoordinateType::Point);

  static CellValue makeError(ErrorType e) noexcept { return CellValue(e); }
  // Type Formula holding the formula text and no payload.
  static CellValue makeFormula(std::string_view formula);
  // Integers -> Number (Integer precision), reals -> Number (Auto), text, boolean, error, date,
  // time, date-time and geo point -> their own types; no payload -> empty.
  static CellValue fromVariant(const CellVariant& v);
  // The payload alone (monostate, double, std::string, bool, ErrorType, Date, Time, DateTime or
  // GeoPoint).
  CellVariant toVariant() const;

  CellValue(const CellValue& o) noexcept {
    std::memcpy(static_cast<void*>(this), &o, sizeof(*this));
    if (flags_ & kOwnsMask) addRefs();
  }
  CellValue(CellValue&& o) noexcept {
    std::memcpy(static_cast<void*>(this), &o, sizeof(*this));
    o.resetToEmpty();
  }
  CellValue& operator=(const CellValue& o) noexcept {
    if (this != &o) {
      CellValue tmp(o);
      swap(tmp);
    }
    return *this;
  }
  CellValue& operator=(CellValue&& o) noexcept {
    if (this != &o) {
      CellValue tmp(std::move(o));
      swap(tmp);
    }
    return *this;
  }
  ~CellValue() {
    if (flags_ & kOwnsMask) releaseRefs();
  }
  void swap(CellValue& o) noexcept {
    alignas(8) unsigned char tmp[32];
    std::memcpy(tmp, static_cast<void*>(this), 32);
    std::memcpy(static_cast<void*>(this), &o, 32);
    std::memcpy(static_cast<void*>(&o), tmp, 32);
  }

  // Type tests.
  CellType getType() const noexcept { return static_cast<CellType>(type_); }
  // Type Empty and no formula text.
  bool isEmpty() const noexcept { return type_ == 0 && !(flags_ & kHasFormula); }
  bool isNumber() const noexcept { return getType() == CellType::Number; }
  bool isText() const noexcept { return getType() == CellType::Text; }
  bool isError() const noexcept { return getType() == CellType::Error; }
  bool isBoolean() const noexcept { return getType() == CellType::Boolean; }
  bool isDate() const noexcept { return getType() == CellType::Date; }  // false for DateTime
  // True when the value carries an out-of-line block (formula, long raw text, geo label, ...).
  bool hasExtras() const noexcept { return (flags_ & kHasExtras) != 0; }

  // Typed accessors: "CellValue is not a number" and so on for another type.
  double asNumber() const {
    if (getType() != CellType::Number) throwNotA(CellType::Number);
    return p_.number;
  }
  bool asBoolean() const {
    if (getType() != CellType::Boolean) throwNotA(CellType::Boolean);
    return p_.boolRaw.value;
  }
  Date asDate() const;
  Time asTime() const;
  DateTime asDateTime() const;
  // Text: the payload text; any other type: the display text.
  std::string asText() const { return isText() ? std::string(textView()) : toString(); }
  // The payload text of a Text value without a copy; empty for other types.
  std::string_view textView() const noexcept {
    if (getType() != CellType::Text) return {};
    if (flags_ & kTextShared) return std::string_view(p_.shared->data(), p_.shared->size);
    return std::string_view(p_.inlineText,
                            static_cast<unsigned char>(p_.inlineText[kInlineTextCapacity]));
  }
  // Number: the value; Boolean: 1.0 or 0.0; everything else 0.0.
  double toDouble() const noexcept {
    if (getType() == CellType::Number) return p_.number;
    if (getType() == CellType::Boolean) return p_.boolRaw.value ? 1.0 : 0.0;
    return 0.0;
  }
  // The payload when it is exactly of kind T (double, std::string, bool, Date, Time, DateTime,
  // ErrorType, GeoPoint); otherwise "Type mismatch in CellValue.get". Every other T (a 64-bit
  // integer, calendar types) always fails.
  template <class T>
  T get() const {
    throwTypeMismatch();
  }

  // Fields.
  NumberPrecision precision() const noexcept;
  bool isCurrency() const noexcept { return (flags_ & kCurrency) != 0; }
  std::int32_t decimalPlaces() const noexcept { return clampDecimalPlaces(decimalPlaces_); }
  bool isJson() const noexcept { return (flags_ & kJson) != 0; }
  void setIsJson(bool on) noexcept {
    flags_ = static_cast<std::uint8_t>(on ? (flags_ | kJson) : (flags_ & ~kJson));
  }
  std::string_view formula() const noexcept;
  void setFormula(std::string_view formula);
  std::string_view rawText() const noexcept;
  void setRawText(std::string_view rawText);
  CoordinateSystem coordSystem() const noexcept;
  GeoCoordinateType coordType() const noexcept;

  // Display text.
  std::string toString() const;
  std::string displayText() const { return toString(); }
  // Appends the display text (no temporary string for the common types).
  void appendDisplayText(std::string& out) const;

  // All ten fields equal; payloads compared by value.
  bool operator==(const CellValue& o) const noexcept;
  std::size_t hash() const noexcept;

 private:
  struct SharedText;
  struct Extras;

  static constexpr std::size_t kInlineTextCapacity = 23;
  static constexpr std::size_t kInlineRawCapacity = 14;

  enum Flag : std::uint8_t {
    kCurrency = 1u << 0,
    kJson = 1u << 1,
    kHasExtras = 1u << 2,
    kTextShared = 1u << 3,
    kHasFormula = 1u << 4,   // formula text (in Extras) is not empty
    kRawInExtras = 1u << 5,  // raw text lives in Extras (a Boolean's short raw text is inline)
    kWideEnums = 1u << 6,    // precision/coordSystem/coordType come from Extras
    kOwnsMask = kHasExtras | kTextShared,
  };

  struct SharedText {
    // Immutable once made; only the count changes.
    mutable std::atomic<std::uint64_t> refs;
    std::size_t size;
    const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  };

  union Payload {
    Payload() noexcept : number(0.0) {}
    double number;
    ErrorType error;
    Date date;
    Time time;
    struct {
      double lat, lon;
    } geo;
    struct {
      Date date;
      Time time;
    } dateTime;  // only without extras
    char inlineText[kInlineTextCapacity + 1];
    struct {
      bool value;
      std::uint8_t rawSize;
      char raw[kInlineRawCapacity];
    } boolRaw;
    const SharedText* shared;
    struct {
      unsigned char pad[16];
      const Extras* extras;
    } x;
  };

  void resetToEmpty() noexcept {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    decimalPlaces_ = -1;
  }
  void addRefs() const noexcept;
  void releaseRefs() noexcept;
  const Extras* extras() const noexcept { return (flags_ & kHasExtras) ? p_.x.extras : nullptr; }
  Extras makeExtrasCopy() const;
  void adoptExtras(Extras&& e);
  void setTextStorage(std::string_view text);
  void moveTextOutOfLine();
  void setPrecision(NumberPrecision p);
  void setCoords(CoordinateSystem s, GeoCoordinateType t);
  [[noreturn]] static void throwNotA(CellType t);
  [[noreturn]] static void throwTypeMismatch();

  Payload p_;
  std::int32_t decimalPlaces_;
  std::uint8_t type_;
  std::int8_t precision_;
  std::uint8_t flags_;
  std::uint8_t coords_;
};

static_assert(sizeof(CellValue) == 32, "CellValue must stay 32 bytes");

template <>
double CellValue::get<double>() const;
template <>
std::string CellValue::get<std::string>() const;
template <>
bool CellValue::get<bool>() const;
template <>
Date CellValue::get<Date>() const;
template <>
Time CellValue::get<Time>() const;
template <>
DateTime CellValue::get<DateTime>() const;
template <>
ErrorType CellValue::get<ErrorType>() const;
template <>
GeoPoint CellValue::get<GeoPoint>() const;

}  // namespace tablarium

template <>
struct std::hash<tablarium::CellValue> {
  std::size_t operator()(const tablarium::CellValue& v) const noexcept { return v.hash(); }
};
