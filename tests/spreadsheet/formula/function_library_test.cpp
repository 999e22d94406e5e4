/*
 * Checks the built-in functions by running one table of calls and comparing each result as a short
 * text, so a whole-number result and a real one of equal value count as different. Small helpers
 * build the arguments, the loop passes them to the library by exact function name, and describe()
 * turns the answer into the text. A second test pins which names accept ranges.
 */
#include "spreadsheet/formula/function_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/spreadsheet/formula/value_description.h"

namespace tablarium {
namespace function_library_test {

using testing::describe;

CellValue num(double x) {
  return CellValue(x);
}
// Takes a 64-bit integer so that the value gets precision Integer: integer(2) is described as
// "int:2", while num(2.0) is "real:2".
CellValue integer(std::int64_t n) {
  return CellValue(n);
}
CellValue text(const char* s) {
  return CellValue(s);
}
CellValue err(ErrorType e) {
  return CellValue(e);
}
// An empty argument is not a zero. AVERAGE of kEmpty and 4 is 4, because the empty one is left out
// of the divisor, while AVERAGE of "abc" and 2 is 1, because the text counts as 0.
const CellValue kEmpty;

struct Case {
  const char* name;
  std::vector<CellValue> args;
  const char* expected;
};

// One real argument makes MIN and MAX real even when an integer wins: MIN of 1 and 1.5 is
// "real:1". Text without a number counts as 0, so MAX of "abc" and -1 is 0. The first error
// argument decides the result, except in COUNT, which counts errors as values.
TEST(FunctionLibrary, BuiltinsFollowTheirTables) {
  const FunctionLibrary lib;
  // NaN is not equal to zero, so IF takes it as true. MAX passes over it, yet it still makes the
  // result real.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"SUM", {}, "int:0"},
      {"SUM", {integer(1), integer(2), integer(3)}, "int:6"},
      {"SUM", {integer(1), num(2.5)}, "real:3.5"},
      {"SUM", {num(1.5), num(1.5)}, "real:3"},
      {"SUM", {num(2.0), num(3.0)}, "int:5"},  // whole reals sum to an integer
      {"SUM", {text("abc"), integer(1)}, "int:1"},
      {"SUM", {text(" 2 "), integer(1)}, "int:3"},
      {"SUM", {text("\t1.5\n"), integer(1)}, "real:2.5"},
      {"SUM", {text("   "), kEmpty, CellValue(true)}, "int:1"},
      {"SUM", {integer(1), err(ErrorType::DIV0), err(ErrorType::NAME)}, "error:DIV0"},
      {"SUM", {CellValue(Date{1900, 1, 1}), CellValue(Time{12, 0, 0})}, "real:2.5"},
      {"SUM", {CellValue(Date{2024, 2, 30})}, "error:VALUE"},
      {"SUM", {CellValue(GeoPoint{1.0, 2.0, ""})}, "error:VALUE"},
      {"SUM", {CellValue::makeFormula("=1")}, "error:VALUE"},
      // Beyond 64 bits the sum of whole numbers stays real instead of overflowing.
      {"SUM", {num(9e18), num(9e18)}, "real:1.8e+19"},

      {"AVERAGE", {}, "error:DIV0"},
      {"AVERAGE", {integer(1), integer(2)}, "real:1.5"},
      {"AVERAGE", {integer(2), integer(4)}, "real:3"},
      {"AVERAGE", {text("abc"), integer(2)}, "real:1"},
      {"AVERAGE", {kEmpty, kEmpty}, "error:DIV0"},
      {"AVERAGE", {kEmpty, integer(4)}, "real:4"},
      {"AVERAGE", {integer(4), err(ErrorType::NA)}, "error:NA"},

      {"MIN", {integer(3), num(1.5)}, "real:1.5"},
      {"MIN", {integer(3), integer(1)}, "int:1"},
      {"MIN", {integer(1), num(1.5)}, "real:1"},
      {"MIN", {kEmpty, integer(7)}, "int:7"},
      {"MIN", {integer(2), err(ErrorType::VALUE)}, "error:VALUE"},
      {"MAX", {}, "int:0"},
      {"MAX", {kEmpty}, "int:0"},
      {"MAX", {integer(-5), integer(-7)}, "int:-5"},
      {"MAX", {text("abc"), integer(-1)}, "int:0"},
      {"MAX", {num(nan), integer(-1)}, "real:-1"},

      {"COUNT", {}, "int:0"},
      {"COUNT", {integer(1), text("abc"), CellValue(true)}, "int:3"},
      {"COUNT", {integer(1), text("x"), kEmpty, kEmpty}, "int:2"},
      {"COUNT", {err(ErrorType::DIV0), CellValue(Date{2024, 1, 1})}, "int:2"},

      {"IF", {CellValue(true), text("a")}, "text:a"},
      {"IF", {CellValue(false), text("a")}, "bool:false"},
      {"IF", {CellValue(false), text("a"), text("b")}, "text:b"},
      {"IF", {text("FALSE"), integer(1), integer(2)}, "int:1"},
      {"IF", {text("0"), integer(1), integer(2)}, "int:1"},
      {"IF", {text(""), integer(1), integer(2)}, "int:2"},
      {"IF", {integer(0), integer(1), integer(2)}, "int:2"},
      {"IF", {num(nan), integer(1), integer(2)}, "int:1"},
      {"IF", {kEmpty, integer(1), integer(2)}, "int:2"},
      {"IF", {CellValue(Date{2024, 1, 1}), integer(1), integer(2)}, "int:1"},
      {"IF", {err(ErrorType::DIV0), integer(1), integer(2)}, "error:DIV0"},
      {"IF", {CellValue(true), err(ErrorType::NAME), integer(2)}, "error:NAME"},
      {"IF", {integer(1)}, "error:VALUE"},
      {"IF", {integer(1), integer(2), integer(3), integer(4)}, "error:VALUE"},

      {"FOO", {integer(1)}, "error:NAME"},
      {"sum", {integer(1)}, "error:NAME"},  // names are looked up exactly
  };
  for (const Case& c : cases) {
    std::string args;
    // Built for the failure message alone, since several rows share a function name.
    for (const CellValue& a : c.args) args += describe(a) + " ";
    EXPECT_EQ(describe(lib.call(c.name, c.args)), c.expected) << c.name << "(" << args << ")";
  }
}

TEST(FunctionLibrary, RangeAcceptanceByName) {
  const FunctionLibrary lib;
  for (const char* name : {"SUM", "AVERAGE", "MIN", "MAX", "COUNT"})
    EXPECT_TRUE(lib.acceptsRanges(name)) << name;
  // IF is a known function that takes no ranges; an unknown name, or one in the wrong case,
  // answers false instead of failing.
  for (const char* name : {"IF", "FOO", "sum", ""}) EXPECT_FALSE(lib.acceptsRanges(name)) << name;
}

}  // namespace function_library_test
}  // namespace tablarium
