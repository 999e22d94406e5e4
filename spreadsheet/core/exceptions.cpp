/*
 * Maps an exception to a code and text by rethrowing it and letting the first matching handler
 * answer. The pointer must not be null, as std::rethrow_exception requires.
 */
#include "spreadsheet/core/exceptions.h"

namespace tablarium {

ExceptionReport describeException(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const SpreadsheetException& ex) {
    return {ex.code(), ex.what()};
  } catch (const std::invalid_argument& ex) {
    return {ErrorCode::InvalidValue, ex.what()};
  } catch (const std::out_of_range& ex) {
    return {ErrorCode::OutOfRange, ex.what()};
  } catch (const std::length_error& ex) {
    return {ErrorCode::OutOfRange, ex.what()};
  } catch (const std::exception& ex) {
    // Must follow the handlers above, whose types all derive from std::exception.
    return {ErrorCode::InternalError, ex.what()};
  } catch (...) {
    return {ErrorCode::InternalError, "Unknown exception"};
  }
}

}  // namespace tablarium
