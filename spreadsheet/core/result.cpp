/*
 * Renders error codes and records as text, and throws when a value is read from a failed Result.
 * The exception embeds the record's toString, so a change to that layout also changes the
 * exception messages.
 */
#include "spreadsheet/core/result.h"

#include <array>
#include <stdexcept>

namespace tablarium {

std::string errorCodeName(ErrorCode code) {
  // Indexed by the numeric code, so the order must follow the enum's values.
  static constexpr std::array<const char*, 14> kNames = {
      "None",           "InvalidAddress",    "InvalidRange",   "InvalidValue",
      "InvalidFormula", "CircularReference", "DivisionByZero", "InvalidOperation",
      "OutOfRange",     "NotFound",          "AccessDenied",   "InvalidFormat",
      "IOError",        "InternalError"};
  const auto v = static_cast<std::int32_t>(code);
  if (v >= 0 && v < static_cast<std::int32_t>(kNames.size()))
    return kNames[static_cast<std::size_t>(v)];
  // A code outside the table keeps its number: 14 gives "cast(const(ErrorCode))14".
  return "cast(const(ErrorCode))" + std::to_string(v);
}

std::string ErrorInfo::toString() const {
  std::string s = "[";
  s += errorCodeName(code);
  s += "] ";
  s += message;
  if (!details.empty()) {
    s += " (";
    s += details;
    s += ')';
  }
  if (!location.empty()) {
    s += " at ";
    s += location;
  }
  return s;
}

namespace detail {

void throwFailedResultValue(const ErrorInfo& error) {
  throw InvalidOperationException("Attempt to get value from failed Result: " + error.toString());
}

}  // namespace detail
}  // namespace tablarium
