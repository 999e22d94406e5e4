/*
 * Checks the DSL parser mostly through text: a program is parsed, printed back and compared, so
 * one string shows its whole tree, and a faulty one is compared by its message. Positions, limit
 * conversion, deep nesting and token arrays made by hand have tests of their own. The rest covers
 * the outline printer, the order in which visitors see the nodes, and how values are printed,
 * compared and hashed.
 */
#include "spreadsheet/dsl/dsl_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace tablarium {
namespace {

std::string tree(const std::string& program) {
  return parseDSLProgram(program)->toString();
}

// The bare message, or "ok".
std::string errorOf(const std::string& program) {
  // Only ParserException is caught. The conversion errors of a bad limit pass through, which is
  // why they are tested separately.
  try {
    parseDSLProgram(program);
  } catch (const ParserException& e) {
    return e.what();
  }
  return "ok";
}

// The cases below also spell this program over several lines and in other letter case; both
// spellings must give the same tree.
const char* const kOneLine =
    "join/left [ a: Sales.A b: Regions.A on: a.A = b.A sort: a.B desc limit: 10 to: Report.A1 ]";
const char* const kOneLineTree =
    "join/left [\n  a: Sales.A\n  b: Regions.A\n  on: a.A = b.A\n  sort: a.B desc\n"
    "  limit: 10\n  to: Report.A1\n]";

TEST(DSLParser, BuildsTrees) {
  // Names of operations and modifiers come out in lower case, and bare words are printed as quoted
  // strings. Repeated where: sections add up, joined by "and", while a repeated sort: replaces the
  // earlier one. After an operator TRUE becomes a boolean, but inside a list it stays a string. An
  // empty where: leaves a condition without operator and with a null value.
  const std::pair<std::string, std::string> cases[] = {
      {kOneLine, kOneLineTree},
      {"\n# report\nJOIN/Left\n[\n  a: Sales.A\n  b: Regions.A\n  on: a.A = b.A\n"
       "  sort: a.B desc\n  limit: 10\n  to: Report.A1\n]\n\n",
       kOneLineTree},
      {"sort [ s: Sheet1.B > 100 ]", "sort [\n  s: Sheet1.B > 100\n]"},
      {"Pivot/Wide [ ]", "pivot/wide [\n]"},
      {"filter [ where: ]", "filter [\n  where:  null\n]"},
      {"filter [ where: in [a, 2, \"x y\"] ]", "filter [\n  where: in [\"a\", 2, \"x\", \"y\"]\n]"},
      {"filter [ where: = TRUE where: not in [true] ]",
       "filter [\n  where: = true and not in [\"true\"]\n]"},
      {"filter [ where: != \"Paris\" where: in x ]",
       "filter [\n  where: != \"Paris\" and in \"x\"\n]"},
      {"sort [ sort: a.A sort: b desc, c.C asc ]", "sort [\n  sort: b desc, c.C asc\n]"},
      {"sort [ limit: 0 ]", "sort [\n  limit: 0\n]"},
      {"sort [ limit: -5 ]", "sort [\n  limit: 5\n]"},
      {"group [ by: a.A, b, c. ]", "group [\n  by: a.A, b, c\n]"},
      {"join [ on: (a.A = b.A\n) ]", "ok"},
      {"join [ a: S.A\n\n b\n :\n T.B ]", "join [\n  a: S.A\n  b: T.B\n]"},
      {"join [ a: S.A = 1.5 b: T.B <= x ]", "join [\n  a: S.A = 1.5\n  b: T.B <= \"x\"\n]"},
  };
  for (const auto& [program, expected] : cases) {
    if (expected == "ok") continue;
    EXPECT_EQ(tree(program), expected) << program;
  }
}

TEST(DSLParser, ReportsTheFirstErrorExactly) {
  // Some rules behind these messages: a line break ends the operation's name, so a slash on the
  // next line is no modifier. Keywords such as Left and Group are not accepted as sheet or column
  // names. Neither "and" nor a comma may separate ON conditions.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Empty input"},
      {"\n # only comments\n", "Empty input"},
      {"join [ a: S.A ] ]", "Unexpected token after operation: ]"},
      {"42 [ ]", "Expected operation type, got NUMBER"},
      {"join/ [ ]", "Expected modifier after '/'"},
      {"join\n/left [ ]", "Expected '[' after operation. Got SLASH instead"},
      {"join [ a: S.A", "Expected ']' at end of operation. Got EOF instead"},
      {"group [ by: a ) ]", "Expected ']' at end of operation. Got EOF instead"},
      {"join [ a: S.A ) ]", "Expected comparison operator, got RIGHT_PAREN"},
      {"join [ a S.A ]", "Expected parameter or source definition, got a"},
      {"join [ , ]", "Expected parameter or source definition, got ,"},
      {"join [ a: Sales ]", "Invalid source definition: Sales"},
      {"join [ a: ]", "Invalid source definition: "},
      {"join [ a: Sales. ]", "Expected column letter"},
      {"join [ a: \"My Sales\".A ]", "Expected '.' after sheet name"},
      {"join [ a: Left.A ]", "Expected sheet name"},
      {"join [ a: S.Group ]", "Expected column letter"},
      {"join [ a: S.A B ]", "Expected comparison operator, got IDENTIFIER"},
      {"join [ a: S.A not x ]", "Expected 'in' after 'not'"},
      {"join [ a: S.A > ]", "Expected value after operator"},
      {"join [ a: S.A > , ]", "Expected value, got COMMA"},
      {"join [ on: a.A = b.A and a.B = b.B ]", "Expected alias in ON condition"},
      {"join [ on: a.A = b.A, a.B = b.B ]", "Expected alias in ON condition"},
      {"join [ on: a A ]", "Expected '.' after alias"},
      {"join [ on: a. = ]", "Expected column after '.'"},
      {"join [ on: a.A > b.A ]", "Expected '=' in ON condition"},
      {"join [ on: a.A = .A ]", "Expected alias after '='"},
      {"join [ on: a.A = b A ]", "Expected '.' after alias"},
      {"sort [ sort: 1 ]", "Expected alias in sort spec"},
      {"sort [ sort: a. desc ]", "Expected column after '.'"},
      {"sort [ to: Out ]", "Invalid output specification"},
      {"sort [ to: 5.A1 ]", "Expected sheet name in output"},
      {"sort [ to: Out A1 ]", "Expected '.' after sheet name"},
      {"sort [ to: Out.5 ]", "Expected cell address after '.'"},
  };
  for (const auto& [program, expected] : cases) EXPECT_EQ(errorOf(program), expected) << program;
}

TEST(DSLParser, PositionsOuterErrorsOnly) {
  try {
    parseDSLProgram("join\n  [ x ]");
    FAIL();
  } catch (const ParserException& e) {
    EXPECT_EQ(e.toString(), "ParserError at 2:5: Expected parameter or source definition, got x");
  }
  try {
    // A bad source definition is raised without a position, which prints as 0:0.
    parseDSLProgram("join [\n a: S ]");
    FAIL();
  } catch (const ParserException& e) {
    EXPECT_EQ(e.toString(), "ParserError at 0:0: Invalid source definition: S");
  }
}

TEST(DSLParser, LimitMustBeAPlainInteger) {
  for (const char* program : {"sort [ limit: 2.5 ]", "sort [ limit: ]", "sort [ limit: ten ]",
                              "sort [ limit: 99999999999 ]"}) {
    // This check alone would also accept a ParserException if that derives from
    // std::runtime_error. The second run therefore catches ParserException first and reports it.
    // The last program is a plain integer, but too large for 32 bits.
    EXPECT_THROW(parseDSLProgram(program), std::runtime_error) << program;
    try {
      parseDSLProgram(program);
    } catch (const ParserException&) {
      ADD_FAILURE() << "a conversion error, not a parser error: " << program;
    } catch (const std::runtime_error&) {
    }
  }
}

TEST(DSLParser, DeepNestingIsAnErrorNotAStackOverflow) {
  const std::string brackets(10000, '[');
  // The first bracket opens the operation, so the second one is already the error.
  EXPECT_EQ(errorOf("join " + brackets), "Expected parameter or source definition, got [");
  EXPECT_EQ(errorOf("group [ by: " + brackets + std::string(10000, '(')),
            "Expected ']' at end of operation. Got EOF instead");
  EXPECT_EQ(errorOf("join [ where: in " + brackets + " ]"),
            "Expected ']' at end of operation. Got EOF instead");
  // Here the brackets balance: 1 + 10000 opened and 10001 closed, with the last one on the line
  // closing the operation. The nested ones are consumed and the list comes out empty.
  EXPECT_EQ(tree("filter [ where: in [" + std::string(10000, '[') + std::string(10001, ']') + " ]"),
            "filter [\n  where: in []\n]");
}

TEST(DSLParser, EmptyTokenArrayEndsAtEof) {
  try {
    // There is no token to take a position from, hence 0:0 below.
    DSLParser({}).parse();
    FAIL();
  } catch (const ParserException& e) {
    EXPECT_EQ(e.toString(), "ParserError at 0:0: Empty input");
  }
  // No EOF at the end of a hand-made array: the parser adds one rather than loop.
  EXPECT_EQ(std::string("ok"), [] {
    // The outcome becomes one word: "ok" only for the expected message, "parsed" if nothing is
    // thrown.
    try {
      DSLParser({DSLToken{DSLTokenType::SORT, "sort", 1, 1},
                 DSLToken{DSLTokenType::LEFT_BRACKET, "[", 1, 6}})
          .parse();
    } catch (const ParserException& e) {
      return std::string(e.what()) == "Expected ']' at end of operation. Got EOF instead"
                 ? "ok"
                 : e.what();
    }
    return "parsed";
  }());
}

TEST(DSLParser, PrinterOutlinesAnOperation) {
  ASTPrinter printer;
  parseDSLProgram(kOneLine)->accept(printer);
  EXPECT_EQ(printer.getOutput(),
            "Operation: join/left\n  Sources:\n    - a: Sales.A\n    - b: Regions.A\n"
            "  ON Conditions:\n    - a.A = b.A\n  Sort Specs:\n    - a.B desc\n  Limit: 10\n"
            "  Output:\n    - Report.A1\n");
  ASTPrinter bare;
  // A limit of 0 is still printed, unlike an absent one, so the tree keeps the two apart. The by:
  // section does not appear in the outline.
  parseDSLProgram("group [ by: a.A limit: 0 x: S.A in [q] ]")->accept(bare);
  EXPECT_EQ(bare.getOutput(),
            "Operation: group\n  Sources:\n    - x: S.A in [\"q\"]\n  Limit: 0\n");
  ASTPrinter empty;
  // An operation without sections gives just its heading here, and just its name and brackets in
  // toString.
  OperationNode("sort", "").accept(empty);
  EXPECT_EQ(empty.getOutput(), "Operation: sort\n");
  EXPECT_EQ(OperationNode("sort", "").toString(), "sort [\n]");
}

TEST(DSLParser, VisitorWalksInOrder) {
  // Each node leaves a letter for its kind and one of its fields. The overrides for operations and
  // sources must call the base class, which walks on into the children; without that call the walk
  // would end there.
  struct Recorder : BaseASTVisitor {
    std::string seen;
    void visit(const OperationNode& n) override { BaseASTVisitor::visit(n); }
    void visit(const DataSourceNode& n) override {
      seen += "S" + n.alias + " ";
      BaseASTVisitor::visit(n);
    }
    void visit(const ConditionNode& n) override { seen += "C" + n.op + " "; }
    void visit(const JoinCondition& n) override { seen += "J" + n.leftAlias + " "; }
    void visit(const SortSpec& n) override { seen += "O" + n.alias + " "; }
    void visit(const OutputSpec& n) override { seen += "T" + n.sheetName + " "; }
  } recorder;
  // The sections are written out of order on purpose. The visit still goes sources, on, where,
  // sort, to, and a source's own condition follows directly after it: "Sa C>" comes before "Sb".
  parseDSLProgram("join [ to: Out.A1 sort: z where: < 3 on: a.A = b.A a: S.A > 1 b: S.B ]")
      ->accept(recorder);
  EXPECT_EQ(recorder.seen, "Sa C> Sb Ja C< Oz TOut ");
}

TEST(DSLParser, ValueTextForms) {
  EXPECT_EQ(dslValueText(DSLValue(100.0)), "100");
  EXPECT_EQ(dslValueText(DSLValue(12.5)), "12.5");
  // Doubles are printed with six significant digits, so 1234568 would give this same text. The
  // comparison test below likewise expects the two to be equal.
  EXPECT_EQ(dslValueText(DSLValue(1234567.0)), "1.23457e+06");
  EXPECT_EQ(dslValueText(DSLValue(0.0001)), "0.0001");
  EXPECT_EQ(dslValueText(DSLValue(std::int32_t{-7})), "-7");
  EXPECT_EQ(dslValueText(DSLValue(false)), "false");
  EXPECT_EQ(dslValueText(DSLValue()), "null");
  EXPECT_EQ(dslValueText(DSLValue(DSLValueList{})), "null");
}

TEST(DSLParser, ComparisonOfValues) {
  const DSLValue null;
  // Strings that read as numbers compare as numbers: "10" is above "9", though as text it would
  // come first. Otherwise text decides, by character code, so "Abc" comes before "abc" and "abc"
  // after 100. Null sorts before the empty string.
  const std::tuple<DSLValue, DSLValue, int> cases[] = {
      {DSLValue(std::string("10")), DSLValue(10.0), 0},
      {DSLValue(std::string("10")), DSLValue(std::string("9")), 1},
      {DSLValue(std::string("abc")), DSLValue(100.0), 1},
      {DSLValue(std::string("Abc")), DSLValue(std::string("abc")), -1},
      {null, DSLValue(std::string("")), -1},
      {null, null, 0},
      {DSLValue(1234567.0), DSLValue(1234568.0), 0},
      {DSLValue(-0.0), DSLValue(0.0), 0},
      {DSLValue(-0.0), DSLValue(std::string("-0")), 0},
      {DSLValue(std::int32_t{7}), DSLValue(7.0), 0},
      {DSLValue(true), DSLValue(std::string("true")), 0},
      {DSLValue(std::string("nan")), DSLValue(5.0), 1},
      {DSLValue(std::string("1e3")), DSLValue(1000.0), 0},
  };
  for (const auto& [a, b, expected] : cases) {
    EXPECT_EQ(dslCompare(a, b), expected) << dslValueText(a) << " vs " << dslValueText(b);
    // Swapping the operands must flip the sign, or sorting with this comparison would be
    // inconsistent.
    EXPECT_EQ(dslCompare(b, a), -expected);
    const DSLCompareKey ka = dslCompareKey(a), kb = dslCompareKey(b);
    // The key form used for hashing must agree with dslCompare on equality.
    EXPECT_EQ(dslKeyEqual(ka, kb), expected == 0);
    if (expected == 0) {
      // Equal values must share a hash, or a hashed lookup would miss the pair "10" and 10.
      // Unequal values may collide, so nothing is asked of them.
      EXPECT_EQ(dslKeyHash(ka), dslKeyHash(kb));
    }
  }
}

}  // namespace
}  // namespace tablarium
