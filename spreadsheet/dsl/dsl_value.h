#pragma once
// The query language's value: null, text, number, 32-bit integer, boolean or a list of values,
// and the comparison the interpreter filters, joins and sorts by.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tablarium {

struct DSLValue;
using DSLValueList = std::vector<DSLValue>;

struct DSLValue {
  using Data = std::variant<std::monostate, std::string, double, std::int32_t, bool, DSLValueList>;
  Data data;

  DSLValue() = default;
  explicit DSLValue(std::string text) : data(std::move(text)) {}
  explicit DSLValue(double number) : data(number) {}
  explicit DSLValue(std::int32_t integer) : data(integer) {}
  explicit DSLValue(bool flag) : data(flag) {}
  explicit DSLValue(DSLValueList list) : data(std::move(list)) {}

  bool isNull() const noexcept { return std::holds_alternative<std::monostate>(data); }
  const DSLValueList* list() const noexcept { return std::get_if<DSLValueList>(&data); }
};

// Numbers as printf's %g (6 significant digits: 1234567 -> "1.23457e+06"), integers in decimal,
// booleans "true"/"false", texts as they are, null and lists "null".
std::string dslValueText(const DSLValue& value);

// A value reduced to what the comparison looks at: its text form, and the number that text reads
// as in full (the engine's strict decimal conversion, so "nan" and "inf" stay texts and the
// order is consistent). Made once per value so that sorting and hashing do not format again.
struct DSLCompareKey {
  enum class Kind : std::uint8_t { Null, Number, Text };
  Kind kind = Kind::Null;
  double number = 0.0;  // Number only; -0 is kept as 0
  std::string text;     // the text form (Number and Text)
};

DSLCompareKey dslCompareKey(const DSLValue& value);
// -1, 0 or +1: null first; two numbers by value; otherwise the text forms byte by byte.
int dslCompare(const DSLCompareKey& a, const DSLCompareKey& b) noexcept;
int dslCompare(const DSLValue& a, const DSLValue& b);

// Equal under dslCompare exactly when equal here, so equal values hash alike. The hash of a
// number is a bijection of the number's bits.
bool dslKeyEqual(const DSLCompareKey& a, const DSLCompareKey& b) noexcept;
std::size_t dslKeyHash(const DSLCompareKey& key) noexcept;

}  // namespace tablarium
