#pragma once
// The engine's own exception classes: a message, the kind of failure as an ErrorCode, and the
// source position where it was raised. Every class derives from std::runtime_error, so callers
// that catch that still catch them all; describeException gives the code of any exception.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <version>
#ifdef __cpp_lib_source_location
#include <source_location>
#endif

#include "spreadsheet/core/error_code.h"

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

// Code InternalError unless one is given.
class SpreadsheetException : public std::runtime_error {
 public:
  explicit SpreadsheetException(const std::string& message,
                                SourceLocation where = SourceLocation::current())
      : SpreadsheetException(ErrorCode::InternalError, message, where) {}
  SpreadsheetException(ErrorCode code, const std::string& message,
                       SourceLocation where = SourceLocation::current())
      : std::runtime_error(message), code_(code), where_(where) {}
  ErrorCode code() const noexcept { return code_; }
  const SourceLocation& where() const noexcept { return where_; }

 private:
  ErrorCode code_;
  SourceLocation where_;
};

template <ErrorCode Code>
class CodedException : public SpreadsheetException {
 public:
  explicit CodedException(const std::string& message,
                          SourceLocation where = SourceLocation::current())
      : SpreadsheetException(Code, message, where) {}
};

// Message "Circular reference detected: " + text.
class CircularReferenceException : public CodedException<ErrorCode::CircularReference> {
 public:
  explicit CircularReferenceException(const std::string& text,
                                      SourceLocation where = SourceLocation::current())
      : CodedException("Circular reference detected: " + text, where) {}
};

// A cell address or index that is malformed or outside the sheet.
class InvalidAddressException : public CodedException<ErrorCode::InvalidAddress> {
 public:
  using CodedException::CodedException;
};

// A range text or range that is malformed.
class InvalidRangeException : public CodedException<ErrorCode::InvalidRange> {
 public:
  using CodedException::CodedException;
};

// Text that does not have the form its reader expects (a number, a name, a date, JSON).
class InvalidFormatException : public CodedException<ErrorCode::InvalidFormat> {
 public:
  using CodedException::CodedException;
};

// A value that has the right form but not an allowed content (a month 13, an overflowing
// number, a value of another type than asked for).
class InvalidValueException : public CodedException<ErrorCode::InvalidValue> {
 public:
  using CodedException::CodedException;
};

// A file that cannot be opened, read or written.
class FileException : public CodedException<ErrorCode::IOError> {
 public:
  using CodedException::CodedException;
};

// A formula text that does not parse (an unexpected character, an unterminated string).
class InvalidFormulaException : public CodedException<ErrorCode::InvalidFormula> {
 public:
  using CodedException::CodedException;
};

// An operation the object cannot do in its present state (no selection, no sheet, a failed
// Result asked for its value).
class InvalidOperationException : public CodedException<ErrorCode::InvalidOperation> {
 public:
  using CodedException::CodedException;
};

// A size or count past a limit the engine keeps (cells of a sheet, bytes of a package).
class OutOfRangeException : public CodedException<ErrorCode::OutOfRange> {
 public:
  using CodedException::CodedException;
};

// A named thing that is not there (a member of an archive).
class NotFoundException : public CodedException<ErrorCode::NotFound> {
 public:
  using CodedException::CodedException;
};

struct ExceptionReport {
  ErrorCode code = ErrorCode::InternalError;
  std::string text;
};

// The code and message of any exception: an engine exception's own code; InvalidValue for
// std::invalid_argument, OutOfRange for std::out_of_range and std::length_error, InternalError
// for any other (text "Unknown exception" for one that is not a std::exception).
ExceptionReport describeException(std::exception_ptr e);

}  // namespace tablarium
