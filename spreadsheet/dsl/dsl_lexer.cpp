/*
 * Cuts query text into tokens in a single forward pass. tokenize loops: it skips blanks and
 * comments, lets readToken turn the bytes at the current position into one token, and drops that
 * token if it came out UNKNOWN. The position moves only through consume, which keeps position_,
 * line_ and column_ in step, so a token's place is read off before its first byte is taken. Of the
 * two tables, the type names depend on the order of DSLTokenType, while the keywords carry their
 * type with them.
 */
#include "spreadsheet/dsl/dsl_lexer.h"

#include <algorithm>

namespace tablarium {

namespace {

// Indexed by the enumerator's value, so the order must be that of DSLTokenType: a new enumerator
// needs its name at the same place here.
constexpr std::array<std::string_view, 39> kTypeNames = {"JOIN",         "LEFT",
                                                         "RIGHT",        "INNER",
                                                         "SORT",         "FILTER",
                                                         "SELECT",       "GROUP",
                                                         "ON",           "TO",
                                                         "LIMIT",        "WHERE",
                                                         "BY",           "ASC",
                                                         "DESC",         "IN",
                                                         "NOT",          "AND",
                                                         "OR",           "IDENTIFIER",
                                                         "NUMBER",       "STRING",
                                                         "EQUALS",       "NOT_EQUALS",
                                                         "LESS_THAN",    "GREATER_THAN",
                                                         "LESS_EQUALS",  "GREATER_EQUALS",
                                                         "DOT",          "SLASH",
                                                         "COLON",        "COMMA",
                                                         "LEFT_BRACKET", "RIGHT_BRACKET",
                                                         "LEFT_PAREN",   "RIGHT_PAREN",
                                                         "NEWLINE",      "EOF",
                                                         "UNKNOWN"};

// These tests are plain ASCII and independent of the locale. The bytes of a multi-byte UTF-8
// letter match none of them, so outside strings and comments such a letter is dropped byte by
// byte.
bool isDigit(char c) noexcept {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isWordChar(char c) noexcept {
  return isLetter(c) || isDigit(c) || c == '_';
}

}  // namespace

// The texts must be lower case, since readToken lowers a word before comparing it; an entry with a
// capital would never match.
const std::array<std::pair<DSLTokenType, std::string_view>, 19> dslKeywords = {{
    {DSLTokenType::JOIN, "join"},     {DSLTokenType::LEFT, "left"},
    {DSLTokenType::RIGHT, "right"},   {DSLTokenType::INNER, "inner"},
    {DSLTokenType::SORT, "sort"},     {DSLTokenType::FILTER, "filter"},
    {DSLTokenType::SELECT, "select"}, {DSLTokenType::GROUP, "group"},
    {DSLTokenType::ON, "on"},         {DSLTokenType::TO, "to"},
    {DSLTokenType::LIMIT, "limit"},   {DSLTokenType::WHERE, "where"},
    {DSLTokenType::BY, "by"},         {DSLTokenType::ASC, "asc"},
    {DSLTokenType::DESC, "desc"},     {DSLTokenType::IN, "in"},
    {DSLTokenType::NOT, "not"},       {DSLTokenType::AND, "and"},
    {DSLTokenType::OR, "or"},
}};

// The cast turns a negative value into a huge index, so the one bound check covers values outside
// the enumeration on both sides.
std::string_view tokenTypeName(DSLTokenType type) noexcept {
  const auto i = static_cast<std::size_t>(type);
  return i < kTypeNames.size() ? kTypeNames[i] : std::string_view("UNKNOWN");
}

std::string DSLToken::toString() const {
  return "Token(" + std::string(tokenTypeName(type)) + ", '" + text + "', " + std::to_string(line) +
         ":" + std::to_string(column) + ")";
}

std::string DSLPositionedException::toString() const {
  return kind_ + " at " + std::to_string(line_) + ":" + std::to_string(column_) + ": " + what();
}

// The caller must have checked that a byte is left, as the read itself is unchecked. The line
// changes after the '\n' is taken, so in "a\nb" the break is at 1:2 and b at 2:1.
char DSLLexer::consume() noexcept {
  const char c = source_[position_++];
  if (c == '\n') {
    ++line_;
    column_ = 1;
  } else {
    ++column_;
  }
  return c;
}

// A line break is not a blank here but a token of its own. A comment therefore stops before its
// '\n': "a # x\nb" still gives a, NEWLINE, b.
void DSLLexer::skipBlanksAndComments() noexcept {
  while (!atEnd()) {
    const char c = peek();
    if (c == ' ' || c == '\t' || c == '\r') {
      consume();
    } else if (c == '#') {
      while (!atEnd() && peek() != '\n') consume();
    } else {
      return;
    }
  }
}

// Appends the content up to the closing quote, which is consumed but not kept. A raw line break
// inside the quotes is content too, and consume still counts the line.
void DSLLexer::readString(std::string& out) {
  consume();  // the opening quote
  while (!atEnd()) {
    const char c = consume();
    if (c == '"') return;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash as the last byte of the text has nothing to escape and is left out.
    if (atEnd()) return;
    const char e = consume();
    out.push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e);
  }
}

// Must be called before the end of the text and after blanks are skipped. The first byte alone
// picks the branch, and each branch consumes at least that byte, which keeps tokenize from looping
// forever.
DSLToken DSLLexer::readToken() {
  DSLToken token;
  token.line = line_;
  token.column = column_;
  const std::size_t start = position_;
  const char c = peek();
  const auto single = [&](DSLTokenType type) {
    consume();
    token.type = type;
    token.text.assign(1, c);
  };
  // Takes the longer operator when '=' follows at once: "<=" is one token, while "< =" is
  // LESS_THAN and then EQUALS.
  const auto pair = [&](DSLTokenType withEquals, DSLTokenType alone) {
    consume();
    if (peek() == '=' && !atEnd()) {
      consume();
      token.type = withEquals;
      token.text = {c, '='};
    } else {
      token.type = alone;
      token.text.assign(1, c);
    }
  };
  if (c == '\n') {
    single(DSLTokenType::NEWLINE);
  } else if (c == '"') {
    token.type = DSLTokenType::STRING;
    readString(token.text);
  } else if (isDigit(c)) {
    while (!atEnd() && isDigit(peek())) consume();
    // The dot belongs to the number only when a digit follows. "1.5.2" gives NUMBER 1.5, DOT,
    // NUMBER 2, and "3." gives NUMBER 3 and DOT.
    if (peek() == '.' && position_ + 1 < source_.size() && isDigit(peek(1))) {
      consume();
      while (!atEnd() && isDigit(peek())) consume();
    }
    token.type = DSLTokenType::NUMBER;
    token.text = source_.substr(start, position_ - start);
  } else if (isLetter(c) || c == '_') {
    consume();
    while (!atEnd() && isWordChar(peek())) consume();
    token.text = source_.substr(start, position_ - start);
    // Only this copy is lowered, so the token's text stays as written. The whole word is compared,
    // so "Order" is an identifier although it begins with a keyword.
    std::string lower = token.text;
    for (char& ch : lower)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    token.type = DSLTokenType::IDENTIFIER;
    const auto keyword = std::find_if(dslKeywords.begin(), dslKeywords.end(),
                                      [&](const auto& k) { return k.second == lower; });
    if (keyword != dslKeywords.end()) token.type = keyword->first;
  } else if (c == '>') {
    pair(DSLTokenType::GREATER_EQUALS, DSLTokenType::GREATER_THAN);
  } else if (c == '<') {
    pair(DSLTokenType::LESS_EQUALS, DSLTokenType::LESS_THAN);
  } else if (c == '!') {
    // A '!' without '=' has no meaning of its own and is dropped by tokenize as UNKNOWN.
    pair(DSLTokenType::NOT_EQUALS, DSLTokenType::UNKNOWN);
  } else {
    switch (c) {
      case '=':
        single(DSLTokenType::EQUALS);
        break;
      case '.':
        single(DSLTokenType::DOT);
        break;
      case '/':
        single(DSLTokenType::SLASH);
        break;
      case ':':
        single(DSLTokenType::COLON);
        break;
      case ',':
        single(DSLTokenType::COMMA);
        break;
      case '[':
        single(DSLTokenType::LEFT_BRACKET);
        break;
      case ']':
        single(DSLTokenType::RIGHT_BRACKET);
        break;
      case '(':
        single(DSLTokenType::LEFT_PAREN);
        break;
      case ')':
        single(DSLTokenType::RIGHT_PAREN);
        break;
      default:
        single(DSLTokenType::UNKNOWN);
        break;
    }
  }
  return token;
}

std::vector<DSLToken> DSLLexer::tokenize() {
  std::vector<DSLToken> tokens;
  while (true) {
    skipBlanksAndComments();
    if (atEnd()) break;
    DSLToken token = readToken();
    if (token.type != DSLTokenType::UNKNOWN) tokens.push_back(std::move(token));
  }
  // The end token lies just past the last byte, which gives errors about a text that stops too
  // early a place to point to.
  DSLToken end;
  end.type = DSLTokenType::EOF_;
  end.line = line_;
  end.column = column_;
  tokens.push_back(std::move(end));
  return tokens;
}

}  // namespace tablarium
