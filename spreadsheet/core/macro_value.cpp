/*
 * Gives a macro value its text forms: the name of its kind, used in type mismatch messages, and
 * its content as a string.
 */
#include "spreadsheet/core/macro_value.h"

#include <charconv>
#include <iterator>

#include "spreadsheet/core/exceptions.h"

namespace tablarium {

std::string_view macroValueKindName(MacroValue::Kind kind) noexcept {
  // Indexed by the enum's numeric value, so the order must follow MacroValue::Kind; a kind past
  // the end yields "Unknown".
  static constexpr std::string_view kNames[] = {"Empty", "Null",    "Text",    "Int32",
                                                "Int64", "Float32", "Float64", "Boolean"};
  const auto i = static_cast<std::size_t>(kind);
  return i < std::size(kNames) ? kNames[i] : std::string_view("Unknown");
}

bool MacroValue::asBoolean() const {
  if (const bool* b = getIf<bool>()) return *b;
  throw InvalidValueException("Type mismatch: MacroValue holds " +
                              std::string(macroValueKindName(kind())) + ", not a boolean");
}

namespace {

template <class N>
std::string numberText(N n) {
  char buf[40];
  // With no precision given, to_chars writes the shortest text that reads back to the same value
  // in the type N. A float 0.1 therefore gives "0.1", which widening to double first would lose.
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string MacroValue::toText() const {
  switch (kind()) {
    case Kind::Empty:
      return {};
    case Kind::Null:
      return "null";
    case Kind::Text:
      return *getIf<std::string>();
    case Kind::Int32:
      return numberText(*getIf<std::int32_t>());
    case Kind::Int64:
      return numberText(*getIf<std::int64_t>());
    case Kind::Float32:
      return numberText(*getIf<float>());
    case Kind::Float64:
      return numberText(*getIf<double>());
    case Kind::Boolean:
      return *getIf<bool>() ? "true" : "false";
  }
  return {};
}

}  // namespace tablarium
