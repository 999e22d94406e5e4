/*
 * Checks the trees FormulaParser builds by flattening them to short text and comparing that with
 * the expected form. Parsing fails in two ways, and callers must handle both: a bad first token
 * throws std::runtime_error, while later trouble comes back as a lone ParseError node that
 * replaces the whole tree. The remaining tests separate nesting, which is limited to
 * kMaxFormulaDepth, from long operator chains, which are not limited by it.
 */
#include "spreadsheet/formula/formula_parser.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "spreadsheet/formula/lexer.h"

namespace tablarium {
namespace {

// Appends the parts (g++ 12 warns falsely on "literal" + std::string temporaries).
std::string cat(std::initializer_list<std::string_view> parts) {
  // The views may point into temporaries such as the result of a nested dump call; these live
  // until the caller's full expression ends, so the text must be copied here.
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// Compact text of a tree: (op left right), NAME(args), "string", ref:A1, range:A1:B2, error:msg.
std::string dump(const ASTNode& n) {
  // There is no default case, which lets the compiler warn when a node type is added but not
  // handled.
  switch (n.type) {
    case NodeType::NumberLiteral:
      return n.value;
    case NodeType::StringLiteral:
      return cat({"\"", n.value, "\""});
    case NodeType::BooleanLiteral:
      return cat({"bool:", n.value});
    case NodeType::CellReference:
      return cat({"ref:", n.value});
    case NodeType::RangeReference:
      return cat({"range:", n.value});
    case NodeType::ParseError:
      return cat({"error:", n.value});
    case NodeType::UnaryOp:
      // at() throws on a missing child, so a malformed tree fails the test instead of reading out
      // of bounds.
      return cat({"(neg ", dump(n.children.at(0)), ")"});
    case NodeType::BinaryOp:
      return cat({"(", n.op, " ", dump(n.children.at(0)), " ", dump(n.children.at(1)), ")"});
    case NodeType::FunctionCall: {
      std::string s = n.value + "(";
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        if (i) s += ' ';
        s += dump(n.children[i]);
      }
      return s + ")";
    }
  }
  return "?";
}

// Uses a new parser for each text, so no case can influence the next. Exceptions pass through to
// the test.
std::string parsed(const std::string& text) {
  return dump(FormulaParser().parse(text));
}

struct Case {
  const char* text;
  const char* tree;
};

TEST(FormulaParser, BuildsTreesAndReportsErrors) {
  // Error positions count from zero in the text after "=" and leading blanks, which is why "=1 2"
  // and "= 1 2" both report 2. Unary minus binds tighter than "*", comparisons bind loosest, and
  // equal operators group from the left. Letters followed by digits read as a cell, so LOG10 is
  // taken as a reference and the "(" at position 5 is the surprise.
  const Case cases[] = {
      {"", "\"\""},
      {"=", "\"\""},
      {"=   ", "error:Unexpected token: "},
      {"1+2", "(+ 1 2)"},
      {"=1+2", "(+ 1 2)"},
      {"=1+2*3", "(+ 1 (* 2 3))"},
      {"=(1+2)*3", "(* (+ 1 2) 3)"},
      {"=-2*3", "(* (neg 2) 3)"},
      {"=--1", "(neg (neg 1))"},
      {"=+1", "error:Unexpected token: +"},
      {"=8-2-1", "(- (- 8 2) 1)"},
      {"=1<2<3", "(< (< 1 2) 3)"},
      {"=1<=2", "(<= 1 2)"},
      {"=1<>2", "(<> 1 2)"},
      {"=1>=2=TRUE", "(= (>= 1 2) bool:TRUE)"},
      {"=1+2>3*4", "(> (+ 1 2) (* 3 4))"},
      {"=1< =2", "error:Unexpected token: ="},
      {"=1 2", "error:Unexpected token at position 2"},
      {"= 1 2", "error:Unexpected token at position 2"},
      {"=sum(a1:b2)", "SUM(range:a1:b2)"},
      {"=SUM()", "SUM()"},
      {"=If(A1, \"x\", -B2)", "IF(ref:A1 \"x\" (neg ref:B2))"},
      {"=MAX(1,SUM(2,3))", "MAX(1 SUM(2 3))"},
      {"=A1:", "error:Unexpected token at position 2"},
      {"=A1:B", "error:Unexpected token at position 2"},
      {"=A1B", "error:Unexpected token at position 2"},
      {"=LOG10(1)", "error:Unexpected token at position 5"},
      {"=true", "bool:TRUE"},
      {"=False", "bool:FALSE"},
      {"=TRUE()", "error:Unexpected token at position 4"},
      {"=FOO", "error:Expected '(' after function name: FOO"},
      {"=SUM(1 2)", "error:Expected RightParen but got Number"},
      {"=SUM(1,2", "error:Expected RightParen but got EOF"},
      {"=SUM(1,)", "error:Unexpected token: )"},
      {"=(1", "error:Expected RightParen but got EOF"},
      {"=)", "error:Unexpected token: )"},
      {"=1.5.2", "error:Unexpected token at position 3"},
      {"=\"a\\\"b\"", "\"a\"b\""},
      {"=\"a\"\"b\"", "error:Unexpected token at position 3"},
      {"=\"x\" ", "\"x\""},
      {"=1+#", "error:Unexpected character: #"},
      {"=1+\"abc", "error:Unterminated string"},
      {"=1+\xC3\xA9", "error:Unexpected character: \xC3"},
      // Unicode white space is trimmed around the formula, though the lexer skips only ASCII
      // blanks.
      {"=\xC2\xA0"
       "1+2\xE2\x80\x83",
       "(+ 1 2)"},
      {"=1+\xC2\xA0"
       "2",
       "error:Unexpected character: \xC2"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.tree) << c.text;
}

TEST(FormulaParser, FailureInFirstTokenIsThrown) {
  // Compare "=#1" here with "=1+#" above: the same character throws when it comes first and
  // becomes a ParseError node later on.
  const std::pair<const char*, const char*> cases[] = {
      {"=#1", "Unexpected character: #"},
      {"=$A$1", "Unexpected character: $"},
      {"=\"abc", "Unterminated string"},
      {"&", "Unexpected character: &"},
  };
  for (const auto& [text, message] : cases) {
    try {
      FormulaParser().parse(text);
      // Reached only if parse returned normally.
      ADD_FAILURE() << text << " did not throw";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), message) << text;
    }
  }
}

TEST(FormulaParser, ParserIsReusableAfterFailure) {
  FormulaParser parser;
  // One parser goes through a reported error, then a thrown one, and must still start the third
  // formula from a fresh state.
  EXPECT_EQ(dump(parser.parse("=SUM(1,")), "error:Unexpected token: ");
  EXPECT_THROW(parser.parse("=$A1"), std::runtime_error);
  EXPECT_EQ(dump(parser.parse("=a1*2")), "(* ref:a1 2)");
}

// The count must not be negative, since the cast would turn it into a huge size.
std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FormulaParser, DeepFormulasAreParseErrorsNotCrashes) {
  // Far beyond the limit: a parser that recursed this deep without counting could exhaust the
  // stack. Each form nests through a different construct: parentheses, unary minus, call arguments
  // and the right operand of a product.
  const int n = 100000;
  const std::string tooDeep = cat({"error:", kFormulaTooDeepMessage});
  EXPECT_EQ(parsed(cat({"=", repeat("(", n), "1", repeat(")", n)})), tooDeep);
  EXPECT_EQ(parsed(cat({"=", repeat("-", n), "1"})), tooDeep);
  EXPECT_EQ(parsed(cat({"=", repeat("SUM(", n), "1", repeat(")", n)})), tooDeep);
  EXPECT_EQ(parsed(cat({"=", repeat("1*(", n), "1", repeat(")", n)})), tooDeep);
  // Unclosed parentheses fail on depth before the missing ")" is noticed.
  EXPECT_EQ(parsed(cat({"=", repeat("(", n)})), tooDeep);
}

// The left operand chain of a tree, from the root down: the operators met and the leaf at its end.
std::string leftChain(const ASTNode& root) {
  // Walks in a loop because dump recurses once per level, which would be thousands of calls deep
  // on these chains.
  std::string ops;
  const ASTNode* node = &root;
  while (node->type == NodeType::BinaryOp) {
    ops += node->op;
    // A chain grouped from the left has a single leaf on the right of each operator; anything else
    // means the grouping went wrong.
    if (node->children.at(1).type != NodeType::CellReference &&
        node->children.at(1).type != NodeType::NumberLiteral)
      return "right operand is not a leaf";
    node = &node->children.at(0);
  }
  return ops + " " + dump(*node);
}

TEST(FormulaParser, LongOperatorChainsAreNotNesting) {
  // =A1+A2+...+A10000: a chain of 9,999 additions, grouped from the left.
  std::string sum = "=A1";
  for (int i = 2; i <= 10000; ++i) sum += cat({"+A", std::to_string(i)});
  EXPECT_EQ(leftChain(FormulaParser().parse(sum)), cat({repeat("+", 9999), " ref:A1"}));
  EXPECT_EQ(leftChain(FormulaParser().parse(cat({"=2", repeat("*3/4", 5000)}))),
            cat({repeat("/*", 5000), " 2"}));
  // The same chains inside real nesting are fine too.
  EXPECT_EQ(FormulaParser().parse(cat({"=SUM((1", repeat("+1", 100000), "))"})).type,
            NodeType::FunctionCall);
  // The tree is also destroyed within this statement, so tearing down a chain of 100,000 levels
  // has to work as well.
  EXPECT_EQ(FormulaParser().parse(cat({"=-(1", repeat("<1", 100000), ")"})).type,
            NodeType::UnaryOp);
}

TEST(FormulaParser, DepthLimitCountsNestingOnly) {
  const int d = kMaxFormulaDepth;
  struct Boundary {
    std::string open, close;
    NodeType inside;  // the root at the limit
  };
  // Parentheses leave no node of their own, and a run of minus signs applies only to the first 1,
  // so in both cases the root is the last addition of the body.
  for (const Boundary& b :
       {Boundary{"(", ")", NodeType::BinaryOp}, Boundary{"-", "", NodeType::BinaryOp},
        Boundary{"SUM(", ")", NodeType::FunctionCall}, Boundary{"1*(", ")", NodeType::BinaryOp}}) {
    // The 300 additions must not use up any depth: exactly d openers still parse, and one more
    // fails.
    const std::string body = cat({"1", repeat("+1", 300)});
    EXPECT_EQ(FormulaParser().parse(cat({"=", repeat(b.open, d), body, repeat(b.close, d)})).type,
              b.inside)
        << b.open;
    EXPECT_EQ(
        FormulaParser().parse(cat({"=", repeat(b.open, d + 1), body, repeat(b.close, d + 1)})).type,
        NodeType::ParseError)
        << b.open;
  }
}

}  // namespace
}  // namespace tablarium
