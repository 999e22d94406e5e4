#pragma once
// The engine's own exception classes: a message and the source position where it was raised.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <version>
#ifdef __cpp_lib_source_location
#include <source_location>
#endif

namespace tablarium {

#ifdef __cpp_lib_source_location
using SourceLocation = std::source_location;
#else
// clang 14 over libstdc++ 12 (the fuzz build) has no std::source_location; the same from the
// compiler's builtins.
class SourceLocation {
 public:
  static constexpr SourceLocation current(
      const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
      std::uint_least32_t line = __builtin_LINE(),
      std::uint_least32_t column = __builtin_COLUMN()) noexcept {
    SourceLocation l;
    l.file_ = file;
    l.function_ = function;
    l.line_ = line;
    l.column_ = column;
    return l;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
};
#endif

class SpreadsheetException : public std::runtime_error {
 public:
  explicit SpreadsheetException(const std::string& message,
                                SourceLocation where = SourceLocation::current())
      : std::runtime_error(message), where_(where) {}
  const SourceLocation& where() const noexcept { return where_; }

 private:
  SourceLocation where_;
};

// Message "Circular reference detected: " + text.
class CircularReferenceException : public SpreadsheetException {
 public:
  explicit CircularReferenceException(const std::string& text,
                                      SourceLocation where = SourceLocation::current())
      : SpreadsheetException("Circular reference detected: " + text, where) {}
};

class InvalidAddressException : public SpreadsheetException {
 public:
  using SpreadsheetException::SpreadsheetException;
};

class InvalidRangeException : public SpreadsheetException {
 public:
  using SpreadsheetException::SpreadsheetException;
};

}  // namespace tablarium
