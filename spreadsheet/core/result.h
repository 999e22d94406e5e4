#pragma once
// Service-layer results: either a value or an error record.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "spreadsheet/core/error_code.h"
#include "spreadsheet/core/exceptions.h"

namespace tablarium {

struct ErrorInfo {
  ErrorCode code = ErrorCode::None;
  std::string message;
  std::string details;   // empty when there are none
  std::string location;  // empty when there is none

  // "[Code] message", then " (details)" and " at location" when not empty.
  std::string toString() const;
  friend bool operator==(const ErrorInfo&, const ErrorInfo&) = default;
};

namespace detail {
[[noreturn]] void throwFailedResultValue(const ErrorInfo& error);
inline std::string exceptionMessage(std::exception_ptr e) {
  return describeException(e).text;
}
// tryRun keeps code InternalError whatever the exception's own code; the exception's text goes
// into the details.
inline ErrorInfo tryRunError(std::string_view message, std::exception_ptr e) {
  return ErrorInfo{ErrorCode::InternalError,
                   message.empty() ? std::string("Operation failed") : std::string(message),
                   exceptionMessage(e),
                   {}};
}
}  // namespace detail

template <class T>
class Result {
 public:
  using value_type = T;

  static Result ok(T value) { return Result(true, std::move(value), ErrorInfo{}); }
  // Code InvalidOperation with the message.
  static Result err(std::string message) {
    return Result(false, T{}, ErrorInfo{ErrorCode::InvalidOperation, std::move(message), {}, {}});
  }
  // Any error record (for codes other than InvalidOperation).
  static Result failure(ErrorInfo error) { return Result(false, T{}, std::move(error)); }
  static Result failure(ErrorCode code, std::string message, std::string details = {},
                        std::string location = {}) {
    return failure(ErrorInfo{code, std::move(message), std::move(details), std::move(location)});
  }
  // The exception's code and text (describeException) as the error record.
  static Result failure(std::exception_ptr e) {
    ExceptionReport report = describeException(e);
    return failure(report.code, std::move(report.text));
  }
  // Runs the action: ok with what it returns (T's default for an action returning nothing);
  // any exception becomes code InternalError, the message (or "Operation failed"), and the
  // exception's message as details. Nothing is rethrown.
  template <class F>
  static Result tryRun(F&& action, std::string_view message = {}) noexcept {
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        std::forward<F>(action)();
        return ok(T{});
      } else {
        return ok(T(std::forward<F>(action)()));
      }
    } catch (...) {
      try {
        return failure(detail::tryRunError(message, std::current_exception()));
      } catch (...) {
        std::terminate();
      }
    }
  }

  bool isOk() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }
  // Fails with "Attempt to get value from failed Result: " + the error text.
  const T& value() const& {
    if (!ok_) detail::throwFailedResultValue(error_);
    return value_;
  }
  T& value() & {
    if (!ok_) detail::throwFailedResultValue(error_);
    return value_;
  }
  T&& value() && {
    if (!ok_) detail::throwFailedResultValue(error_);
    return std::move(value_);
  }
  const ErrorInfo& error() const noexcept { return error_; }
  ErrorInfo& error() noexcept { return error_; }
  // Empty when ok, else the error text.
  std::string errorText() const { return ok_ ? std::string() : error_.toString(); }

 private:
  Result(bool ok, T value, ErrorInfo error)
      : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}

  bool ok_ = false;
  T value_{};
  ErrorInfo error_;
};

template <>
class Result<void> {
 public:
  using value_type = void;

  static Result ok() { return Result(true, ErrorInfo{}); }
  static Result err(std::string message) {
    return Result(false, ErrorInfo{ErrorCode::InvalidOperation, std::move(message), {}, {}});
  }
  static Result failure(ErrorInfo error) { return Result(false, std::move(error)); }
  static Result failure(ErrorCode code, std::string message, std::string details = {},
                        std::string location = {}) {
    return failure(ErrorInfo{code, std::move(message), std::move(details), std::move(location)});
  }
  static Result failure(std::exception_ptr e) {
    ExceptionReport report = describeException(e);
    return failure(report.code, std::move(report.text));
  }
  template <class F>
  static Result tryRun(F&& action, std::string_view message = {}) noexcept {
    try {
      std::forward<F>(action)();
      return ok();
    } catch (...) {
      try {
        return failure(detail::tryRunError(message, std::current_exception()));
      } catch (...) {
        std::terminate();
      }
    }
  }

  bool isOk() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }
  // Checks only: fails like Result<T>::value on a failed result.
  void value() const {
    if (!ok_) detail::throwFailedResultValue(error_);
  }
  const ErrorInfo& error() const noexcept { return error_; }
  ErrorInfo& error() noexcept { return error_; }
  std::string errorText() const { return ok_ ? std::string() : error_.toString(); }

 private:
  Result(bool ok, ErrorInfo error) : ok_(ok), error_(std::move(error)) {}

  bool ok_ = false;
  ErrorInfo error_;
};

using VoidResult = Result<void>;

}  // namespace tablarium
