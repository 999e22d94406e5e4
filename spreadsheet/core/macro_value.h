#pragma once
// MacroValue: the dynamically typed value that macros and the database layer pass around. It is
// empty, or holds null, a text, a 32- or 64-bit integer, a 32- or 64-bit float or a boolean.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tablarium {

class MacroValue {
 public:
  enum class Kind : std::int32_t { Empty, Null, Text, Int32, Int64, Float32, Float64, Boolean };

  MacroValue() noexcept = default;
  static MacroValue null() noexcept {
    MacroValue v;
    v.v_ = nullptr;
    return v;
  }
  explicit MacroValue(std::string text) : v_(std::move(text)) {}
  explicit MacroValue(std::string_view text) : v_(std::string(text)) {}
  explicit MacroValue(const char* text) : v_(std::string(text)) {}
  explicit MacroValue(std::int32_t n) noexcept : v_(n) {}
  explicit MacroValue(std::int64_t n) noexcept : v_(n) {}
  explicit MacroValue(float x) noexcept : v_(x) {}
  explicit MacroValue(double x) noexcept : v_(x) {}
  explicit MacroValue(bool b) noexcept : v_(b) {}

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  bool isEmpty() const noexcept { return kind() == Kind::Empty; }
  bool isNull() const noexcept { return kind() == Kind::Null; }
  // The payload when it is exactly of kind T, else null.
  template <class T>
  const T* getIf() const noexcept {
    return std::get_if<T>(&v_);
  }
  // Fails with "Type mismatch: MacroValue holds <kind>, not a boolean".
  bool asBoolean() const;

  // What the value becomes as a cell text or a context variable: "" when empty, "null", the text,
  // the decimal integer, the shortest text that reads back as the same float, "true"/"false".
  std::string toText() const;

  friend bool operator==(const MacroValue&, const MacroValue&) = default;

 private:
  std::variant<std::monostate, std::nullptr_t, std::string, std::int32_t, std::int64_t, float,
               double, bool>
      v_;
};

// "Empty", "Null", "Text", "Int32", "Int64", "Float32", "Float64", "Boolean".
std::string_view macroValueKindName(MacroValue::Kind kind) noexcept;

}  // namespace tablarium
