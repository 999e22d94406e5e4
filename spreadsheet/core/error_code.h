#pragma once
// The kinds of engine failure: the codes of a Result's error record and of engine exceptions.
#include <cstdint>
#include <string>

namespace tablarium {

enum class ErrorCode : std::int32_t {
  None = 0,
  InvalidAddress = 1,
  InvalidRange = 2,
  InvalidValue = 3,
  InvalidFormula = 4,
  CircularReference = 5,
  DivisionByZero = 6,
  InvalidOperation = 7,
  OutOfRange = 8,
  NotFound = 9,
  AccessDenied = 10,
  InvalidFormat = 11,
  IOError = 12,
  InternalError = 13,
};

// Member name; outside 0..13 "cast(const(ErrorCode))" + number.
std::string errorCodeName(ErrorCode code);

}  // namespace tablarium
