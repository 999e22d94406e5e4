#include "spreadsheet/dsl/dsl_value.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <functional>

#include "spreadsheet/core/number_parse.h"

namespace tablarium {

namespace {

std::string numberText(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string dslValueText(const DSLValue& value) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(double d) const { return numberText(d); }
    std::string operator()(std::int32_t i) const { return std::to_string(i); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(const DSLValueList&) const { return "null"; }
  };
  return std::visit(Visitor{}, value.data);
}

DSLCompareKey dslCompareKey(const DSLValue& value) {
  DSLCompareKey key;
  if (value.isNull()) return key;
  // Whole numbers of up to six digits print as themselves and read back unchanged; negative ones
  // (and -0, which prints "-0") take the general path.
  if (const auto* number = std::get_if<double>(&value.data);
      number != nullptr && *number > -1e6 && *number < 1e6 && *number == std::trunc(*number) &&
      !std::signbit(*number)) {
    key.kind = DSLCompareKey::Kind::Number;
    key.number = *number == 0.0 ? 0.0 : *number;
    key.text = std::to_string(static_cast<std::int64_t>(*number));
    return key;
  }
  key.text = dslValueText(value);
  double number = 0.0;
  if (parseStrictDouble(key.text, number)) {
    key.kind = DSLCompareKey::Kind::Number;
    key.number = number == 0.0 ? 0.0 : number;
  } else {
    key.kind = DSLCompareKey::Kind::Text;
  }
  return key;
}

int dslCompare(const DSLCompareKey& a, const DSLCompareKey& b) noexcept {
  using Kind = DSLCompareKey::Kind;
  if (a.kind == Kind::Null || b.kind == Kind::Null) {
    if (a.kind == b.kind) return 0;
    return a.kind == Kind::Null ? -1 : 1;
  }
  if (a.kind == Kind::Number && b.kind == Kind::Number)
    return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
  const int c = a.text.compare(b.text);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int dslCompare(const DSLValue& a, const DSLValue& b) {
  return dslCompare(dslCompareKey(a), dslCompareKey(b));
}

bool dslKeyEqual(const DSLCompareKey& a, const DSLCompareKey& b) noexcept {
  // Byte-equal texts read as the same number or both not at all, so a number never equals a
  // text here or under dslCompare.
  if (a.kind != b.kind) return false;
  if (a.kind == DSLCompareKey::Kind::Number) return a.number == b.number;
  return a.kind == DSLCompareKey::Kind::Null || a.text == b.text;
}

std::size_t dslKeyHash(const DSLCompareKey& key) noexcept {
  switch (key.kind) {
    case DSLCompareKey::Kind::Number: {
      // splitmix64's finalizer: every step is invertible, and the join's table takes low bits.
      std::uint64_t z = std::bit_cast<std::uint64_t>(key.number) + 0x9e3779b97f4a7c15ull;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      return static_cast<std::size_t>(z ^ (z >> 31));
    }
    case DSLCompareKey::Kind::Text:
      return std::hash<std::string>{}(key.text);
    default:
      return 0;
  }
}

}  // namespace tablarium
