/*
 * Turns the tokens of one query into an operation node. parse checks that a single operation fills
 * the input; parseOperation reads its head and then loops over the body, where each parseEntry
 * call consumes one name, colon and value. collectValue decides where a value ends and rebuilds it
 * as text, which the free read functions lex again into sources, conditions, sort keys or an
 * output cell. Those functions share no state with the parser: they index a token list of their
 * own and report errors through valueError.
 */
#include "spreadsheet/dsl/dsl_parser.h"

#include <charconv>

#include "spreadsheet/core/number_parse.h"

namespace tablarium {

namespace {

using T = DSLTokenType;
using Tokens = std::vector<DSLToken>;

// Changes ASCII letters only, whatever the locale, so the bytes of other characters pass through
// as they are.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Word tokens that may stand before a colon. A keyword missing here, such as FILTER or LEFT, can
// be neither a parameter nor a source alias.
bool isEntryName(T type) noexcept {
  return type == T::SORT || type == T::ON || type == T::TO || type == T::LIMIT ||
         type == T::WHERE || type == T::BY || type == T::IDENTIFIER;
}

std::string typeName(T type) {
  return std::string(tokenTypeName(type));
}

// Errors inside a value have no position of their own.
[[noreturn]] void valueError(const std::string& message) {
  // Token positions in a value count from the start of the rebuilt text, not of the program, so
  // passing them on would mislead.
  throw ParserException(message, 0, 0);
}

// A match on any type but EOF proves that another token follows, so callers may step their index
// by one after each call and still read t[i].
const DSLToken& need(const Tokens& t, std::size_t i, T type, const char* message) {
  if (t[i].type != type) valueError(message);
  return t[i];
}

// from_chars ignores the locale, so the decimal separator is a point on every machine.
double numberOf(const std::string& digits) {
  double x = 0.0;
  std::from_chars(digits.data(), digits.data() + digits.size(), x);
  return x;
}

// The inner levels read the lexer's tokens, which always end with EOF; indexes never pass it.
std::unique_ptr<ConditionNode> readCondition(const Tokens& t, std::size_t i) {
  while (t[i].type == T::NEWLINE) ++i;
  // A blank condition is no error; it yields a default-constructed node.
  if (t[i].type == T::EOF_) return std::make_unique<ConditionNode>();
  std::string op;
  switch (t[i].type) {
    case T::EQUALS:
      op = "=";
      break;
    case T::NOT_EQUALS:
      op = "!=";
      break;
    case T::LESS_THAN:
      op = "<";
      break;
    case T::GREATER_THAN:
      op = ">";
      break;
    case T::LESS_EQUALS:
      op = "<=";
      break;
    case T::GREATER_EQUALS:
      op = ">=";
      break;
    case T::IN:
      op = "in";
      break;
    case T::NOT:
      // Reading one token ahead stays in range because the last token is EOF, not NOT.
      if (t[i + 1].type != T::IN) valueError("Expected 'in' after 'not'");
      op = "not in";
      // Steps onto IN, so that the shared increment after the switch reaches the value for
      // one-word and two-word operators alike.
      ++i;
      break;
    default:
      valueError("Expected comparison operator, got " + typeName(t[i].type));
  }
  ++i;
  if (t[i].type == T::EOF_) valueError("Expected value after operator");
  const bool set = op == "in" || op == "not in";
  // Without a bracket, both set operators go on to the single-value code, so "in a" carries the
  // text "a" and not a list.
  if (set && t[i].type == T::LEFT_BRACKET) {
    DSLValueList items;
    // Commas are optional. "[a, 2]" gives the text "a" and the number 2; tokens of other types add
    // no item. The words true and false stay texts here, unlike in the single-value case below.
    for (++i; t[i].type != T::RIGHT_BRACKET && t[i].type != T::EOF_;) {
      if (t[i].type == T::IDENTIFIER || t[i].type == T::STRING) items.emplace_back(t[i].text);
      if (t[i].type == T::NUMBER) items.emplace_back(numberOf(t[i].text));
      ++i;
      if (t[i].type == T::COMMA) ++i;
    }
    return std::make_unique<ConditionNode>(op, DSLValue(std::move(items)));
  }
  const DSLToken& v = t[i];
  switch (v.type) {
    case T::IDENTIFIER: {
      // Letter case does not matter: True gives the boolean true, while other words keep their
      // spelling as text.
      const std::string l = lower(v.text);
      if (l == "true" || l == "false")
        return std::make_unique<ConditionNode>(op, DSLValue(l == "true"));
      return std::make_unique<ConditionNode>(op, DSLValue(v.text));
    }
    case T::NUMBER:
      return std::make_unique<ConditionNode>(op, DSLValue(numberOf(v.text)));
    case T::STRING:
      return std::make_unique<ConditionNode>(op, DSLValue(v.text));
    default:
      valueError("Expected value, got " + typeName(v.type));
  }
}

void readSource(const std::string& value, DataSourceNode& source) {
  const Tokens t = DSLLexer(value).tokenize();
  // The count includes EOF, so two tokens mean a lone word. "Sheet1.A" makes four; a fifth means
  // that something follows the column, and it is read as a filter from index 3.
  if (t.size() <= 2) valueError("Invalid source definition: " + value);
  source.sheetName = need(t, 0, T::IDENTIFIER, "Expected sheet name").text;
  need(t, 1, T::DOT, "Expected '.' after sheet name");
  source.column = need(t, 2, T::IDENTIFIER, "Expected column letter").text;
  if (t.size() >= 5) source.filter = readCondition(t, 3);
}

// Each condition takes seven tokens, as in "a.id = b.id", and the next one starts right behind it
// with no comma between. An empty value gives an empty list.
std::vector<std::unique_ptr<JoinCondition>> readOnList(const std::string& value) {
  const Tokens t = DSLLexer(value).tokenize();
  std::vector<std::unique_ptr<JoinCondition>> out;
  std::size_t i = 0;
  while (t[i].type != T::EOF_) {
    while (t[i].type == T::NEWLINE) ++i;
    auto c = std::make_unique<JoinCondition>();
    c->leftAlias = need(t, i++, T::IDENTIFIER, "Expected alias in ON condition").text;
    need(t, i++, T::DOT, "Expected '.' after alias");
    c->leftColumn = need(t, i++, T::IDENTIFIER, "Expected column after '.'").text;
    need(t, i++, T::EQUALS, "Expected '=' in ON condition");
    c->rightAlias = need(t, i++, T::IDENTIFIER, "Expected alias after '='").text;
    need(t, i++, T::DOT, "Expected '.' after alias");
    c->rightColumn = need(t, i++, T::IDENTIFIER, "Expected column after '.'").text;
    out.push_back(std::move(c));
  }
  return out;
}

// Reads "a.B desc, c" as alias a with column B, descending, then alias c with column and direction
// left at the SortSpec defaults. The comma is optional, since an alias starts the next item either
// way.
std::vector<std::unique_ptr<SortSpec>> readSortList(const std::string& value) {
  const Tokens t = DSLLexer(value).tokenize();
  std::vector<std::unique_ptr<SortSpec>> out;
  std::size_t i = 0;
  while (t[i].type != T::EOF_) {
    auto s = std::make_unique<SortSpec>();
    s->alias = need(t, i++, T::IDENTIFIER, "Expected alias in sort spec").text;
    if (t[i].type == T::DOT) {
      ++i;
      s->column = need(t, i++, T::IDENTIFIER, "Expected column after '.'").text;
    }
    if (t[i].type == T::ASC || t[i].type == T::DESC) s->ascending = t[i++].type == T::ASC;
    if (t[i].type == T::COMMA) ++i;
    out.push_back(std::move(s));
  }
  return out;
}

std::unique_ptr<OutputSpec> readOutput(const std::string& value) {
  const Tokens t = DSLLexer(value).tokenize();
  if (t.size() <= 2) valueError("Invalid output specification");
  auto out = std::make_unique<OutputSpec>();
  out->sheetName = need(t, 0, T::IDENTIFIER, "Expected sheet name in output").text;
  need(t, 1, T::DOT, "Expected '.' after sheet name");
  out->cell = need(t, 2, T::IDENTIFIER, "Expected cell address after '.'").text;
  return out;
}

// Raises no error of its own: tokens that cannot start an item are passed over. "a.B, c" gives
// "a.B" and "c"; the dot is rejoined without the blanks that collectValue put around it.
std::vector<std::string> readGroupBy(const std::string& value) {
  const Tokens t = DSLLexer(value).tokenize();
  std::vector<std::string> out;
  std::size_t i = 0;
  while (t[i].type != T::EOF_) {
    if (t[i].type != T::IDENTIFIER) {
      ++i;
      continue;
    }
    std::string item = t[i++].text;
    if (t[i].type == T::DOT) {
      ++i;
      if (t[i].type == T::IDENTIFIER) item += "." + t[i++].text;
    }
    out.push_back(std::move(item));
    if (t[i].type != T::EOF_) ++i;  // the separating comma
  }
  return out;
}

}  // namespace

// current() indexes tokens_ unchecked, so the list must not stay empty; the added end marker sees
// to that as well.
DSLParser::DSLParser(std::vector<DSLToken> tokens) : tokens_(std::move(tokens)) {
  if (tokens_.empty() || tokens_.back().type != T::EOF_) {
    DSLToken end;
    end.line = 0;
    end.column = 0;
    tokens_.push_back(std::move(end));
  }
}

// Stays on the last token, which is EOF, so current() remains valid however often this is called.
void DSLParser::advance() noexcept {
  if (position_ + 1 < tokens_.size()) ++position_;
}

void DSLParser::skipLineBreaks() noexcept {
  while (type() == T::NEWLINE && position_ + 1 < tokens_.size()) ++position_;
}

// Reports the position of the current token, so call it before advancing past the offending one.
void DSLParser::fail(const std::string& message) const {
  throw ParserException(message, current().line, current().column);
}

// Also passes the line breaks behind the token. A value may therefore start on the line after its
// colon, and parse finds EOF directly when only line breaks follow the closing bracket.
void DSLParser::expect(DSLTokenType expected, const std::string& message) {
  if (type() != expected) fail(message + ". Got " + typeName(type()) + " instead");
  advance();
  skipLineBreaks();
}

DSLTokenType DSLParser::nextSignificantType() const noexcept {
  std::size_t i = position_ + 1;
  while (i < tokens_.size() && tokens_[i].type == T::NEWLINE) ++i;
  return i < tokens_.size() ? tokens_[i].type : T::EOF_;
}

// Tells an entry's name from the same word inside a value: it needs a colon behind it, possibly
// after line breaks. parseOperation demands this before each entry, and collectValue ends a value
// on it.
bool DSLParser::startsEntry() const noexcept {
  return isEntryName(type()) && nextSignificantType() == T::COLON;
}

std::unique_ptr<DSLASTNode> DSLParser::parse() {
  skipLineBreaks();
  if (type() == T::EOF_) fail("Empty input");
  std::unique_ptr<OperationNode> operation = parseOperation();
  if (type() != T::EOF_) fail("Unexpected token after operation: " + current().text);
  return operation;
}

// The name is not checked against a list: an identifier that is no keyword becomes the operation
// name in lower case.
std::unique_ptr<OperationNode> DSLParser::parseOperation() {
  std::string name;
  switch (type()) {
    case T::JOIN:
      name = "join";
      break;
    case T::SORT:
      name = "sort";
      break;
    case T::FILTER:
      name = "filter";
      break;
    case T::SELECT:
      name = "select";
      break;
    case T::GROUP:
      name = "group";
      break;
    case T::IDENTIFIER:
      name = lower(current().text);
      break;
    default:
      fail("Expected operation type, got " + typeName(type()));
  }
  advance();
  std::string modifier;
  // The slash must follow the name on the same line, because line breaks are skipped only before
  // the bracket. "join/left [" gives the name "join" and the modifier "left"; without a slash the
  // modifier stays empty.
  if (type() == T::SLASH) {
    advance();
    const T m = type();
    if (m != T::LEFT && m != T::RIGHT && m != T::INNER && m != T::IDENTIFIER)
      fail("Expected modifier after '/'");
    modifier = lower(current().text);
    advance();
  }
  skipLineBreaks();
  expect(T::LEFT_BRACKET, "Expected '[' after operation");
  skipLineBreaks();
  auto operation = std::make_unique<OperationNode>(std::move(name), std::move(modifier));
  while (true) {
    // EOF takes this branch too, so that expect raises the error for the missing bracket instead
    // of the loop asking for another entry.
    if (type() == T::RIGHT_BRACKET || type() == T::EOF_) {
      expect(T::RIGHT_BRACKET, "Expected ']' at end of operation");
      return operation;
    }
    // A value ends at a line break outside brackets, so a following line that merely continues it
    // fails here.
    if (!startsEntry()) fail("Expected parameter or source definition, got " + current().text);
    parseEntry(*operation);
    skipLineBreaks();
  }
}

// Leaves the token that ended the value unread for the caller. Joining with single blanks turns
// "Sheet1.A" into "Sheet1 . A", so the inner readers must work on tokens and not on the original
// spacing.
std::string DSLParser::collectValue() {
  std::int64_t brackets = 0;
  std::int64_t parens = 0;
  std::string text;
  while (type() != T::EOF_) {
    const T t = type();
    if (brackets == 0 && parens == 0) {
      // These ends count only outside brackets and parentheses, so a list may span lines and its
      // own ']' does not close the body. In "a: S.A b: T.B" the first value stops before b, which
      // lets entries share a line.
      if (t == T::RIGHT_BRACKET || t == T::NEWLINE || startsEntry()) break;
      if (t == T::LEFT_BRACKET) ++brackets;
      if (t == T::LEFT_PAREN) ++parens;
      if (t == T::RIGHT_PAREN) --parens;
    } else {
      if (t == T::LEFT_BRACKET) ++brackets;
      if (t == T::RIGHT_BRACKET && brackets > 0) --brackets;
      if (t == T::LEFT_PAREN) ++parens;
      if (t == T::RIGHT_PAREN) --parens;
    }
    if (!text.empty()) text += ' ';
    text += current().text;
    advance();
  }
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

void DSLParser::parseEntry(OperationNode& operation) {
  if (!isEntryName(type())) fail("Expected parameter name, got " + typeName(type()));
  const std::string name = current().text;
  advance();
  skipLineBreaks();
  expect(T::COLON, "Expected ':' after parameter name");
  skipLineBreaks();
  const std::string value = collectValue();
  // Parameter names match in any letter case, but an alias keeps its spelling. Every name not
  // tested below is taken as a source alias, so "limt: 5" fails as an invalid source definition.
  const std::string key = lower(name);
  if (key == "by") {
    operation.groupBy = readGroupBy(value);
  } else if (key == "on") {
    operation.onConditions = readOnList(value);
  } else if (key == "to") {
    operation.output = readOutput(value);
  } else if (key == "sort") {
    operation.sortSpecs = readSortList(value);
  } else if (key == "limit") {
    operation.limit = parseInt32(value);
  } else if (key == "where") {
    // Conditions and sources accumulate in text order when repeated; for the other parameters the
    // last entry replaces earlier ones.
    operation.whereConditions.push_back(readCondition(DSLLexer(value).tokenize(), 0));
  } else {
    auto source = std::make_unique<DataSourceNode>();
    source->alias = name;
    readSource(value, *source);
    operation.sources.push_back(std::move(source));
  }
}

std::unique_ptr<OperationNode> parseDSLProgram(const std::string& text) {
  std::unique_ptr<DSLASTNode> node = DSLParser(DSLLexer(text).tokenize()).parse();
  // The cast is unchecked and relies on parse returning an OperationNode; release hands over
  // ownership, so the node is freed once.
  return std::unique_ptr<OperationNode>(static_cast<OperationNode*>(node.release()));
}

}  // namespace tablarium
