#pragma once
// The engine's own exception classes: a message and the source position where it was raised.
#include <source_location>
#include <stdexcept>
#include <string>

namespace tablarium {

class SpreadsheetException : public std::runtime_error {
 public:
  explicit SpreadsheetException(const std::string& message,
                                std::source_location where = std::source_location::current())
      : std::runtime_error(message), where_(where) {}
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

// Message "Circular reference detected: " + text.
class CircularReferenceException : public SpreadsheetException {
 public:
  explicit CircularReferenceException(const std::string& text,
                                      std::source_location where = std::source_location::current())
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
