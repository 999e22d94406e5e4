/*
 * Checks how failures are described and how exceptions become values. ErrorInfo renders a code, a
 * message and optional extras as one line, and Result holds either a value or such an ErrorInfo.
 * Exceptions reach a Result by two routes: tryRun runs an action and wraps what it throws under
 * InternalError, while describeException maps a caught exception to a code and text that failure
 * also uses. The last test drives both routes from one table.
 */
#include "spreadsheet/core/result.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/core/number_parse.h"
#include "test_util.h"

namespace tablarium {
namespace {

// The line is built as [code] message (third field) at fourth field. An empty third or fourth
// field drops out together with its brackets or its "at", so no stray blanks remain.
TEST(ErrorInfo, Text) {
  EXPECT_EQ((ErrorInfo{ErrorCode::NotFound, "Sheet not found", "", ""}).toString(),
            "[NotFound] Sheet not found");
  EXPECT_EQ((ErrorInfo{ErrorCode::NotFound, "Sheet not found", "x", "A1"}).toString(),
            "[NotFound] Sheet not found (x) at A1");
  EXPECT_EQ((ErrorInfo{ErrorCode::InvalidValue, "m", "", "L"}).toString(), "[InvalidValue] m at L");
  EXPECT_EQ((ErrorInfo{ErrorCode::IOError, "m", "d", ""}).toString(), "[IOError] m (d)");
  // The named codes end at 13, so 14 falls back to the cast form with its number.
  EXPECT_EQ((ErrorInfo{static_cast<ErrorCode>(14), "m", "", ""}).toString(),
            "[cast(const(ErrorCode))14] m");
  const char* names[] = {"None",           "InvalidAddress",   "InvalidRange",
                         "InvalidValue",   "InvalidFormula",   "CircularReference",
                         "DivisionByZero", "InvalidOperation", "OutOfRange",
                         "NotFound",       "AccessDenied",     "InvalidFormat",
                         "IOError",        "InternalError"};
  // Casting the loop index ties each name to its number, from None at 0 to InternalError at 13, so
  // reordering the enumerators fails here.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(errorCodeName(static_cast<ErrorCode>(i)), names[i]);
  EXPECT_EQ(errorCodeName(static_cast<ErrorCode>(-1)), "cast(const(ErrorCode))-1");
}

TEST(Result, OkAndErr) {
  const auto ok = Result<CellValue>::ok(CellValue(3.0));
  EXPECT_TRUE(ok.isOk());
  EXPECT_EQ(ok.value(), CellValue(3.0));
  // Reading the error of a successful Result does not throw; it gives a default ErrorInfo and an
  // empty text.
  EXPECT_EQ(ok.errorText(), "");
  EXPECT_EQ(ok.error(), ErrorInfo{});
  EXPECT_EQ(Result<void>::ok().errorText(), "");

  // A failure built from a message alone gets the code InvalidOperation, and value() throws with
  // the whole error text after its own prefix.
  const auto bad = Result<CellAddress>::err("Bad");
  EXPECT_FALSE(bad.isOk());
  EXPECT_FALSE(static_cast<bool>(bad));
  EXPECT_EQ(bad.error().code, ErrorCode::InvalidOperation);
  EXPECT_EQ(bad.errorText(), "[InvalidOperation] Bad");
  EXPECT_THROW_MSG(bad.value(), "Attempt to get value from failed Result: [InvalidOperation] Bad");
  EXPECT_THROW_MSG(Result<void>::err("Bad").value(),
                   "Attempt to get value from failed Result: [InvalidOperation] Bad");

  const auto coded =
      Result<std::string>::failure(ErrorCode::NotFound, "Sheet not found", "x", "A1");
  EXPECT_EQ(coded.errorText(), "[NotFound] Sheet not found (x) at A1");
  EXPECT_EQ(Result<int>::ok(5).value(), 5);
  EXPECT_EQ(Result<std::string>::ok("moved").value(), "moved");
}

TEST(Result, TryRun) {
  // The explicit int return type matters: a lambda that only throws would otherwise deduce void
  // and be taken as a void action.
  const auto boom = Result<int>::tryRun([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_FALSE(boom.isOk());
  EXPECT_EQ(boom.errorText(), "[InternalError] Operation failed (boom)");
  EXPECT_EQ(boom.error().location, "");

  const auto named = Result<void>::tryRun([] { throw std::runtime_error("disk"); }, "Save failed");
  EXPECT_EQ(named.errorText(), "[InternalError] Save failed (disk)");

  const auto list = Result<std::vector<int>>::tryRun([] { return std::vector<int>{1, 2, 3}; });
  ASSERT_TRUE(list.isOk());
  EXPECT_EQ(list.value(), (std::vector<int>{1, 2, 3}));

  int ran = 0;
  // An action without a return value also fits a Result of int, which then holds 0. The counter
  // shows that the action ran exactly once.
  const auto voidAction = Result<int>::tryRun([&] { ++ran; });
  EXPECT_TRUE(voidAction.isOk());
  EXPECT_EQ(voidAction.value(), 0);
  EXPECT_EQ(ran, 1);

  // Engine failures inside the action become results too.
  const auto parse =
      Result<CellAddress>::tryRun([] { return CellAddress::parse("A0"); }, "Bad address");
  EXPECT_EQ(parse.errorText(), "[InternalError] Bad address (Row number must be positive: A0)");
  const auto odd = Result<void>::tryRun([] { throw 42; });
  EXPECT_FALSE(odd.isOk());
  EXPECT_EQ(odd.error().message, "Operation failed");
}

TEST(Exceptions, MessagesAndPosition) {
  try {
    // The position has to point at the throw expression in this test, not at the exception class,
    // which is why the file name is compared.
    throw CircularReferenceException("A1 -> B1 -> A1");
  } catch (const SpreadsheetException& e) {
    EXPECT_EQ(std::string(e.what()), "Circular reference detected: A1 -> B1 -> A1");
    EXPECT_GT(e.where().line(), 0u);
    EXPECT_NE(std::string(e.where().file_name()).find("result_test.cpp"), std::string::npos);
  }
  EXPECT_THROW_MSG(throw InvalidAddressException("bad address"), "bad address");
}

// Each engine failure carries its kind; the texts are the ones the failures always had.
TEST(Exceptions, EveryFailureHasItsCode) {
  struct Case {
    const char* what;
    void (*fail)();
    ErrorCode code;
    const char* text;
  };
  // Malformed integer text maps to InvalidFormat, but a well-formed number that does not fit maps
  // to InvalidValue: 2147483648 is one more than the largest 32-bit integer. Standard exceptions
  // map by type, with length_error and out_of_range sharing OutOfRange, while runtime_error and a
  // thrown int end as InternalError.
  const Case cases[] = {
      {"address", [] { CellAddress::parse("A0"); }, ErrorCode::InvalidAddress,
       "Row number must be positive: A0"},
      {"column letters", [] { CellAddress::parse("1A"); }, ErrorCode::InvalidAddress,
       "Invalid cell address format: 1A"},
      {"empty range", [] { CellRange::parse(""); }, ErrorCode::InvalidRange, "Empty cell range"},
      {"range corner", [] { CellRange::parse("A1:B0"); }, ErrorCode::InvalidRange,
       "Row number must be positive: B0"},
      {"integer text", [] { parseInt32("12a"); }, ErrorCode::InvalidFormat,
       "Unexpected 'a' when converting from type string to type int"},
      {"integer overflow", [] { parseInt32("2147483648"); }, ErrorCode::InvalidValue,
       "Overflow in integral conversion"},
      {"enumeration name", [] { parseCellType("Nope"); }, ErrorCode::InvalidFormat,
       "CellType does not have a member named 'Nope'"},
      {"value of another type", [] { (void)CellValue("t").asNumber(); }, ErrorCode::InvalidValue,
       "CellValue is not a number"},
      {"month",
       [] {
         (void)Date{2024, 13, 1}.toDayNumber();
       },
       ErrorCode::InvalidValue, "13 is not a valid month of the year."},
      {"JSON kind", [] { (void)jsonString(parseJsonText("1")); }, ErrorCode::InvalidFormat,
       "JSONValue is not a string"},
      {"JSON number", [] { (void)jsonFloatText(std::numeric_limits<double>::quiet_NaN()); },
       ErrorCode::InvalidValue,
       "Cannot encode NaN. Consider passing the specialFloatLiterals flag."},
      {"cycle", [] { throw CircularReferenceException("A1"); }, ErrorCode::CircularReference,
       "Circular reference detected: A1"},
      {"file", [] { throw FileException("Cannot open file: x.csv"); }, ErrorCode::IOError,
       "Cannot open file: x.csv"},
      {"engine, no kind", [] { throw SpreadsheetException("plain"); }, ErrorCode::InternalError,
       "plain"},
      {"invalid argument", [] { throw std::invalid_argument("arg"); }, ErrorCode::InvalidValue,
       "arg"},
      {"length", [] { throw std::length_error("long"); }, ErrorCode::OutOfRange, "long"},
      {"out of range", [] { throw std::out_of_range("far"); }, ErrorCode::OutOfRange, "far"},
      {"other", [] { throw std::runtime_error("boom"); }, ErrorCode::InternalError, "boom"},
      {"not an exception", [] { throw 42; }, ErrorCode::InternalError, "Unknown exception"},
  };
  for (const Case& c : cases) {
    std::exception_ptr caught;
    // The catch-all is needed because one row throws an int. The assertion after it ends the test
    // if nothing was thrown, since the rest works on the caught exception.
    try {
      c.fail();
    } catch (...) {
      caught = std::current_exception();
    }
    ASSERT_TRUE(caught) << c.what;
    const ExceptionReport report = describeException(caught);
    EXPECT_EQ(report.code, c.code) << c.what;
    EXPECT_EQ(report.text, c.text) << c.what;
    // A Result built from the exception carries both; tryRun keeps its own code.
    const auto result = Result<int>::failure(caught);
    EXPECT_EQ(result.error(), (ErrorInfo{c.code, c.text, "", ""})) << c.what;
    EXPECT_EQ(Result<void>::failure(caught).error().code, c.code) << c.what;
    // This calls the row's function a second time. The exception text now lands in the third
    // field, behind the given message: the first row reads "[InternalError] Failed (Row number
    // must be positive: A0)".
    const auto ran = Result<void>::tryRun(c.fail, "Failed");
    EXPECT_EQ(ran.error(), (ErrorInfo{ErrorCode::InternalError, "Failed", c.text, ""})) << c.what;
  }
  // Callers that catch the standard kinds still catch engine exceptions.
  EXPECT_THROW(CellAddress::parse("A0"), std::runtime_error);
}

}  // namespace
}  // namespace tablarium
