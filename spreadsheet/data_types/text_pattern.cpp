/*
 * Turns a regular expression into a small program and runs that program over UTF-8 text without
 * backtracking. Parser reads the decoded pattern into a vector of Nodes and fills the character
 * classes, and Compiler flattens the tree into instructions that end in Match. The constructor
 * runs both and keeps the message of a failure in error_. search and find walk the text one
 * character at a time with a list of threads, which are positions in the program: consumes decides
 * which threads survive a character, and addThread extends them through the instructions that
 * consume nothing. Both borrow the same per-thread lists from searchScratch, which empties them
 * first.
 */
#include "spreadsheet/data_types/text_pattern.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/thread_scratch.h"
#include "platform/unicode.h"

namespace tablarium {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
// Before the first and after the last character of the text.
constexpr char32_t kNoChar = 0xFFFFFFFF;
// Means "no upper limit" in a Repeat, and "no assertion found" in term(). braceQuantifier caps
// written counts one below it, so a literal number is never mistaken for either.
constexpr std::uint32_t kUnbounded = std::numeric_limits<std::uint32_t>::max();

// Thrown by Parser and Compiler to abandon a pattern at any depth; the TextPattern constructor
// catches it and stores its text as the error.
struct PatternError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using CharClass = TextPattern::CharClass;

// Sorts the ranges and merges those that overlap or touch. complement and the binary search in
// consumesExactly both depend on this form.
void normalize(CharClass& c) {
  std::sort(c.begin(), c.end());
  CharClass out;
  for (const auto& r : c) {
    // The + 1 joins neighbours as well: a-c followed by d-f becomes a-f.
    if (!out.empty() && r.first <= out.back().second + 1) {
      // A range may lie inside the previous one: after 0-9, the range 2-4 must not shorten the end
      // to 4.
      out.back().second = std::max(out.back().second, r.second);
    } else {
      out.push_back(r);
    }
  }
  c = std::move(out);
}

// Collects the gaps between the ranges, so the input must be sorted and disjoint. For 0-9 the
// result is 0 to 0x2F and 0x3A to 0x10FFFF; an empty class gives every code point, and a full one
// gives an empty class.
CharClass complement(const CharClass& normalized) {
  CharClass out;
  char32_t next = 0;
  for (const auto& r : normalized) {
    // The test also keeps r.first - 1 from wrapping around when a range starts at 0.
    if (r.first > next) out.emplace_back(next, r.first - 1);
    next = r.second + 1;
  }
  // When the last range ends at kMaxCodePoint, next is one past it and there is no tail to add.
  if (next <= kMaxCodePoint) out.emplace_back(next, kMaxCodePoint);
  return out;
}

CharClass digitClass() {
  return {{U'0', U'9'}};
}
CharClass wordClass() {
  return {{U'0', U'9'}, {U'A', U'Z'}, {U'_', U'_'}, {U'a', U'z'}};
}
// White space and line terminators as the pattern language defines \s.
CharClass spaceClass() {
  return {{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A},
          {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
}
CharClass dotClass() {
  return complement({{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}});
}

// The same ASCII set as wordClass(), so \b and \w agree on what a word is. An accented letter
// counts as a non-word character for both.
bool isWordChar(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         c == U'_';
}

// Returns 0 to 15, or -1 for a character that is not a hex digit; callers test the sign before
// using the value.
int hexValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

bool isAsciiLetter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool isDigit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// One node of the syntax tree. Kids are indexes into the shared node vector rather than pointers,
// so they stay valid while the vector grows.
struct Node {
  enum Kind : std::uint8_t { Empty, Char, Class, Assert, Concat, Alt, Repeat };
  Kind kind = Empty;
  char32_t cp = 0;                  // Char
  std::uint32_t index = 0;          // Class: class index; Assert: the Op
  std::uint32_t min = 0, max = 0;   // Repeat
  bool lazy = false;                // Repeat: fewer repetitions preferred
  std::vector<std::uint32_t> kids;  // Concat, Alt, Repeat (one kid)
};

// One class atom: a single character or, for \d and the like, a set.
struct ClassAtom {
  bool isSet = false;
  char32_t cp = 0;
  CharClass set;
};

// Recursive-descent parser over the pattern's code points, with i_ as the read position. The
// grammar methods return the index of the node they built. A failure throws and leaves nodes_ and
// classes_ partly filled, so the caller must discard them.
class Parser {
 public:
  Parser(std::string_view pattern, std::vector<Node>& nodes, std::vector<CharClass>& classes,
         bool ignoreCase)
      : p_(platform::utf8Decode(pattern)),
        nodes_(nodes),
        classes_(classes),
        ignoreCase_(ignoreCase) {}

  std::uint32_t parse() {
    const std::uint32_t root = disjunction();
    // disjunction() stops only at the end or at a ')' that no open group claimed.
    if (i_ < p_.size()) fail("unmatched ')'");
    return root;
  }

 private:
  [[noreturn]] static void fail(const char* what) { throw PatternError(what); }

  bool at(char32_t c) const { return i_ < p_.size() && p_[i_] == c; }
  // compare clips the piece at the end of the pattern, so a shorter remainder is simply unequal.
  // i_ may equal the size but must not exceed it.
  bool atText(std::u32string_view s) const { return p_.compare(i_, s.size(), s) == 0; }

  std::uint32_t add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }
  std::uint32_t addChar(char32_t c) {
    Node n;
    n.kind = Node::Char;
    n.cp = c;
    return add(std::move(n));
  }
  std::uint32_t addClass(CharClass c) {
    normalize(c);
    classes_.push_back(std::move(c));
    Node n;
    n.kind = Node::Class;
    n.index = static_cast<std::uint32_t>(classes_.size() - 1);
    return add(std::move(n));
  }
  // The Op travels in Node::index as a number; Compiler::emit casts it back.
  std::uint32_t addAssert(TextPattern::Op op) {
    Node n;
    n.kind = Node::Assert;
    n.index = static_cast<std::uint32_t>(op);
    return add(std::move(n));
  }

  // Parses alternatives separated by '|'. It is entered for the whole pattern and again for each
  // group, so depth_ bounds the parser's recursion, and with it the depth of the tree that
  // Compiler::emit recurses over.
  std::uint32_t disjunction() {
    if (++depth_ > TextPattern::kMaxNesting) fail("groups nested too deeply");
    std::vector<std::uint32_t> alts{alternative()};
    while (at(U'|')) {
      ++i_;
      alts.push_back(alternative());
    }
    --depth_;
    // A single alternative needs no Alt node, so plain groups leave no trace in the tree.
    if (alts.size() == 1) return alts[0];
    Node n;
    n.kind = Node::Alt;
    n.kids = std::move(alts);
    return add(std::move(n));
  }

  std::uint32_t alternative() {
    Node n;
    n.kind = Node::Concat;
    while (i_ < p_.size() && p_[i_] != U'|' && p_[i_] != U')') n.kids.push_back(term());
    // An empty alternative, as in "a|" or "()", becomes an Empty node, which emits no instruction
    // and so matches the empty text.
    if (n.kids.empty()) return add(Node{});
    if (n.kids.size() == 1) return n.kids[0];
    return add(std::move(n));
  }

  // Parses one assertion, or one atom with its optional quantifier.
  std::uint32_t term() {
    std::uint32_t assertion = kUnbounded;
    if (at(U'^')) {
      ++i_;
      assertion = addAssert(TextPattern::Op::AssertBegin);
    } else if (at(U'$')) {
      ++i_;
      assertion = addAssert(TextPattern::Op::AssertEnd);
    } else if (atText(U"\\b")) {
      // Taken here, before atom(), because atomEscape() would read \b as an escaped letter b.
      i_ += 2;
      assertion = addAssert(TextPattern::Op::AssertWordBoundary);
    } else if (atText(U"\\B")) {
      i_ += 2;
      assertion = addAssert(TextPattern::Op::AssertNotWordBoundary);
    } else if (atText(U"(?=") || atText(U"(?!") || atText(U"(?<")) {
      fail("lookaround is not supported");
    }
    if (assertion != kUnbounded) {
      std::uint32_t lo = 0, hi = 0;
      // An assertion cannot be repeated, so "^*" and "^{2}" are refused. "^{" passes, since
      // braceQuantifier finds no complete quantifier and leaves the brace for the next term.
      if (at(U'*') || at(U'+') || at(U'?') || braceQuantifier(lo, hi)) fail("nothing to repeat");
      return assertion;
    }

    const std::uint32_t atomNode = atom();
    std::uint32_t lo = 0, hi = 0;
    if (at(U'*')) {
      ++i_;
      lo = 0, hi = kUnbounded;
    } else if (at(U'+')) {
      ++i_;
      lo = 1, hi = kUnbounded;
    } else if (at(U'?')) {
      ++i_;
      lo = 0, hi = 1;
    } else if (!braceQuantifier(lo, hi)) {
      return atomNode;
    }
    Node n;
    // A '?' right after a quantifier makes it lazy: in "a+?" the '+' is consumed above and the '?'
    // here.
    if (at(U'?')) {
      ++i_;
      n.lazy = true;
    }
    n.kind = Node::Repeat;
    n.min = lo;
    n.max = hi;
    n.kids.push_back(atomNode);
    return add(std::move(n));
  }

  // {n}, {n,} or {n,m} at the current position; consumes it and returns true when there is one.
  // Anything else leaves the position alone (a lone "{" is then an ordinary character).
  bool braceQuantifier(std::uint32_t& lo, std::uint32_t& hi) {
    if (!at(U'{')) return false;
    std::size_t j = i_ + 1;
    auto number = [&](std::uint32_t& out) {
      if (j >= p_.size() || !isDigit(p_[j])) return false;
      std::uint64_t v = 0;
      while (j < p_.size() && isDigit(p_[j])) {
        // Saturates instead of overflowing. v stays below 2^32, so v * 10 + 9 always fits in 64
        // bits, and a longer run of digits is still read to its end.
        v = std::min<std::uint64_t>(v * 10 + (p_[j] - U'0'), kUnbounded - 1);
        ++j;
      }
      out = static_cast<std::uint32_t>(v);
      return true;
    };
    std::uint32_t a = 0, b = 0;
    if (!number(a)) return false;
    if (j < p_.size() && p_[j] == U'}') {
      b = a;
    } else if (j < p_.size() && p_[j] == U',') {
      ++j;
      if (j < p_.size() && p_[j] == U'}') {
        // "{3,}" gives lo 3 and hi kUnbounded, which also passes the order check below.
        b = kUnbounded;
      } else if (!number(b) || j >= p_.size() || p_[j] != U'}') {
        return false;
      }
    } else {
      return false;
    }
    if (a > b) fail("numbers out of order in {} quantifier");
    // The position moves only once the whole quantifier has been read. Until then j does the
    // scanning, so a false return leaves i_ on the brace.
    i_ = j + 1;
    lo = a;
    hi = b;
    return true;
  }

  // Needs i_ to be inside the pattern. alternative() ensures this and stops at '|' and ')', so
  // neither of them arrives here.
  std::uint32_t atom() {
    const char32_t c = p_[i_];
    switch (c) {
      case U'.':
        ++i_;
        return addClass(dotClass());
      case U'(': {
        if (atText(U"(?:")) {
          i_ += 3;
        } else if (atText(U"(?")) {
          fail("invalid group");
        } else {
          ++i_;
        }
        // The group's contents end at the ')' that is checked next. The inner node is returned as
        // it is, so a quantifier after the group repeats the whole of it.
        const std::uint32_t inner = disjunction();
        if (!at(U')')) fail("missing ')'");
        ++i_;
        return inner;
      }
      case U'[':
        ++i_;
        return characterClass();
      case U'\\':
        ++i_;
        return atomEscape();
      case U'*':
      case U'+':
      case U'?':
        // Reached when a quantifier has no atom before it, as at the start of a pattern or at the
        // second star of "a**".
        fail("nothing to repeat");
      case U'{': {
        std::uint32_t lo = 0, hi = 0;
        if (braceQuantifier(lo, hi)) fail("nothing to repeat");
        ++i_;
        return addChar(c);
      }
      default:
        ++i_;
        return addChar(c);
    }
  }

  // \x, \u and \c forms shared by atoms and classes; false when the escape letter is not one.
  bool numericEscape(char32_t letter, char32_t& out) {
    if (letter == U'x') {
      // With too few or wrong digits nothing is consumed, and the caller falls back to the letter
      // itself: "\xZ1" reads as x, Z, 1.
      if (i_ + 2 <= p_.size() && hexValue(p_[i_]) >= 0 && hexValue(p_[i_ + 1]) >= 0) {
        out = static_cast<char32_t>(hexValue(p_[i_]) * 16 + hexValue(p_[i_ + 1]));
        i_ += 2;
        return true;
      }
      return false;
    }
    if (letter == U'u') {
      auto four = [&](std::size_t at, char32_t& v) {
        if (at + 4 > p_.size()) return false;
        v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
          const int h = hexValue(p_[at + k]);
          if (h < 0) return false;
          v = v * 16 + static_cast<char32_t>(h);
        }
        return true;
      };
      char32_t v = 0;
      if (!four(i_, v)) return false;
      i_ += 4;
      char32_t low = 0;
      // A surrogate pair written as two escapes stands for one character.
      if (v >= 0xD800 && v <= 0xDBFF && atText(U"\\u") && four(i_ + 2, low) && low >= 0xDC00 &&
          low <= 0xDFFF) {
        i_ += 6;
        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
      }
      out = v;
      return true;
    }
    return false;
  }

  std::uint32_t atomEscape() {
    if (i_ >= p_.size()) fail("\\ at end of pattern");
    const char32_t c = p_[i_++];
    switch (c) {
      case U'd':
        return addClass(digitClass());
      case U'D':
        return addClass(complement(digitClass()));
      case U'w':
        return addClass(wordClass());
      case U'W':
        return addClass(complement(wordClass()));
      case U's': {
        CharClass s = spaceClass();
        normalize(s);
        return addClass(s);
      }
      case U'S': {
        CharClass s = spaceClass();
        normalize(s);
        return addClass(complement(s));
      }
      case U'f':
        return addChar(0x0C);
      case U'n':
        return addChar(0x0A);
      case U'r':
        return addChar(0x0D);
      case U't':
        return addChar(0x09);
      case U'v':
        return addChar(0x0B);
      case U'c':
        // The remainder gives the control code: \cJ is 74 % 32 = 10, a line feed, and \cj is 106 %
        // 32 = 10 as well.
        if (i_ < p_.size() && isAsciiLetter(p_[i_])) return addChar(p_[i_++] % 32);
        // Not a control escape: a backslash, and the "c" is read again as itself.
        --i_;
        return addChar(U'\\');
      case U'0':
        if (i_ < p_.size() && isDigit(p_[i_])) fail("back-references are not supported");
        return addChar(0);
      default:
        break;
    }
    if (isDigit(c)) fail("back-references are not supported");
    char32_t v = 0;
    if (numericEscape(c, v)) return addChar(v);
    return addChar(c);  // identity escape
  }

  // Reads one member of a bracketed class, which may turn out to be either end of a range. The
  // caller has checked that a character is left. Escapes differ from atomEscape() here: \b is a
  // backspace and digits are octal.
  ClassAtom classAtom() {
    ClassAtom a;
    const char32_t c = p_[i_++];
    if (c != U'\\') {
      a.cp = c;
      return a;
    }
    if (i_ >= p_.size()) fail("\\ at end of pattern");
    const char32_t e = p_[i_++];
    auto set = [&](CharClass s, bool negate) {
      normalize(s);
      a.isSet = true;
      a.set = negate ? complement(s) : std::move(s);
      return a;
    };
    switch (e) {
      case U'd':
        return set(digitClass(), false);
      case U'D':
        return set(digitClass(), true);
      case U'w':
        return set(wordClass(), false);
      case U'W':
        return set(wordClass(), true);
      case U's':
        return set(spaceClass(), false);
      case U'S':
        return set(spaceClass(), true);
      case U'b':
        a.cp = 0x08;
        return a;
      case U'f':
        a.cp = 0x0C;
        return a;
      case U'n':
        a.cp = 0x0A;
        return a;
      case U'r':
        a.cp = 0x0D;
        return a;
      case U't':
        a.cp = 0x09;
        return a;
      case U'v':
        a.cp = 0x0B;
        return a;
      case U'c':
        if (i_ < p_.size() && (isAsciiLetter(p_[i_]) || isDigit(p_[i_]) || p_[i_] == U'_')) {
          a.cp = p_[i_++] % 32;
        } else {
          --i_;
          a.cp = U'\\';
        }
        return a;
      default:
        break;
    }
    if (e >= U'0' && e <= U'7') {
      // Octal escape inside a class, up to 0377.
      std::uint32_t v = e - U'0';
      for (int k = 0; k < 2 && i_ < p_.size() && p_[i_] >= U'0' && p_[i_] <= U'7'; ++k) {
        const std::uint32_t w = v * 8 + (p_[i_] - U'0');
        // Stops before the value passes 255: \101 gives 65, while \400 gives 32 from "40" and
        // leaves the last 0 as a separate member.
        if (w > 0377) break;
        v = w;
        ++i_;
      }
      a.cp = v;
      return a;
    }
    char32_t v = 0;
    a.cp = numericEscape(e, v) ? v : e;
    return a;
  }

  // Parses a class after its '['. "[]" ends at once with no ranges and matches no character, while
  // "[^]" is its complement and matches any character.
  std::uint32_t characterClass() {
    bool negate = false;
    if (at(U'^')) {
      negate = true;
      ++i_;
    }
    CharClass ranges;
    auto put = [&](const ClassAtom& a) {
      if (a.isSet) {
        ranges.insert(ranges.end(), a.set.begin(), a.set.end());
      } else {
        ranges.emplace_back(a.cp, a.cp);
      }
    };
    for (;;) {
      if (i_ >= p_.size()) fail("missing ']'");
      if (p_[i_] == U']') {
        ++i_;
        break;
      }
      const ClassAtom from = classAtom();
      // A dash forms a range only if something other than ']' follows, so in "[a-]" it is an
      // ordinary member.
      if (at(U'-') && i_ + 1 < p_.size() && p_[i_ + 1] != U']') {
        ++i_;
        const ClassAtom to = classAtom();
        if (from.isSet || to.isSet) {
          // A class escape cannot bound a range: the dash is an ordinary character.
          put(from);
          ranges.emplace_back(U'-', U'-');
          put(to);
        } else {
          if (from.cp > to.cp) fail("range out of order in character class");
          ranges.emplace_back(from.cp, to.cp);
        }
      } else {
        put(from);
      }
    }
    normalize(ranges);
    // Case forms must be added before the complement: doing it afterwards would put back the
    // characters that the negation removed.
    if (ignoreCase_) addCaseForms(ranges);
    if (negate) ranges = complement(ranges);
    classes_.push_back(std::move(ranges));
    Node n;
    n.kind = Node::Class;
    n.index = static_cast<std::uint32_t>(classes_.size() - 1);
    return add(std::move(n));
  }

  // Before a negation: [^a] must refuse A as well when case is ignored. Wide ranges (\S,
  // [\u0000-\uffff]) are taken as they are, which keeps a pattern's compile time bounded.
  static void addCaseForms(CharClass& ranges) {
    constexpr char32_t kWidestRangeWalked = 4096;
    // Collected apart from ranges, since inserting during the loop would invalidate its iterators.
    CharClass more;
    for (const auto& [lo, hi] : ranges) {
      if (hi - lo >= kWidestRangeWalked) continue;
      for (char32_t c = lo; c <= hi; ++c) {
        const char32_t lower = platform::simpleLower(c);
        const char32_t upper = platform::simpleUpper(c);
        if (lower != c) more.emplace_back(lower, lower);
        if (upper != c) more.emplace_back(upper, upper);
        if (c == kMaxCodePoint) break;
      }
    }
    ranges.insert(ranges.end(), more.begin(), more.end());
    normalize(ranges);
  }

  std::u32string p_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::vector<Node>& nodes_;
  std::vector<CharClass>& classes_;
  bool ignoreCase_;
};

// Turns the tree into a flat program. A Split lists its preferred branch in x, and that order is
// how greedy, lazy and left-to-right choices reach the matcher.
class Compiler {
 public:
  Compiler(const std::vector<Node>& nodes, std::vector<TextPattern::Instruction>& out)
      : nodes_(nodes), out_(out) {}

  void compile(std::uint32_t root) {
    emit(root);
    // Being last, Match guarantees that each Char, Class or assertion has an instruction at pc + 1
    // to continue with.
    push({TextPattern::Op::Match});
  }

 private:
  using Op = TextPattern::Op;

  std::uint32_t pc() const { return static_cast<std::uint32_t>(out_.size()); }
  std::uint32_t push(TextPattern::Instruction ins) {
    // Checked on every instruction, so nested counts such as (a{1000}){1000} stop at the limit
    // instead of filling memory.
    if (out_.size() >= TextPattern::kMaxInstructions) throw PatternError("pattern too large");
    out_.push_back(ins);
    return pc() - 1;
  }

  void emit(std::uint32_t id) {
    const Node& n = nodes_[id];
    switch (n.kind) {
      case Node::Empty:
        break;
      case Node::Char:
        push({Op::Char, static_cast<std::uint32_t>(n.cp)});
        break;
      case Node::Class:
        push({Op::Class, n.index});
        break;
      case Node::Assert:
        push({static_cast<Op>(n.index)});
        break;
      case Node::Concat:
        for (std::uint32_t k : n.kids) emit(k);
        break;
      case Node::Alt: {
        std::vector<std::uint32_t> jumps;
        for (std::size_t k = 0; k + 1 < n.kids.size(); ++k) {
          // The targets are patched by index once they are known; a reference into out_ could
          // dangle after a push. For "a|b" the program is 0 Split 1,3; 1 Char a; 2 Jump 4; 3 Char
          // b; 4 Match.
          const std::uint32_t split = push({Op::Split});
          out_[split].x = pc();
          emit(n.kids[k]);
          jumps.push_back(push({Op::Jump}));
          out_[split].y = pc();
        }
        emit(n.kids.back());
        for (std::uint32_t j : jumps) out_[j].x = pc();
        break;
      }
      case Node::Repeat: {
        const std::uint32_t kid = n.kids[0];
        // Required repetitions are plain copies: a{2,4} begins with two Char instructions, and the
        // optional ones follow.
        for (std::uint32_t k = 0; k < n.min; ++k) {
          const std::uint32_t before = pc();
          emit(kid);
          if (pc() == before) break;  // the part matches only the empty text; copies add nothing
        }
        if (n.max == kUnbounded) {
          const std::uint32_t split = push({Op::Split});
          out_[split].x = pc();
          emit(kid);
          // Jumping back to the Split offers another round. For "a*" that gives 0 Split 1,3; 1
          // Char a; 2 Jump 0; 3 Match.
          push({Op::Jump, split});
          out_[split].y = pc();
          // A lazy loop prefers to leave, so the exit becomes the first branch.
          if (n.lazy) std::swap(out_[split].x, out_[split].y);
        } else {
          std::vector<std::uint32_t> splits;
          // Each optional copy gets its own Split, and all of them exit to the same place after
          // the last copy. Every round pushes at least the Split, so the size limit ends even a
          // huge maximum.
          for (std::uint32_t k = n.min; k < n.max; ++k) {
            const std::uint32_t split = push({Op::Split});
            out_[split].x = pc();
            splits.push_back(split);
            emit(kid);
          }
          for (std::uint32_t s : splits) {
            out_[s].y = pc();
            if (n.lazy) std::swap(out_[s].x, out_[s].y);
          }
        }
        break;
      }
    }
  }

  const std::vector<Node>& nodes_;
  std::vector<TextPattern::Instruction>& out_;
};

}  // namespace

TextPattern::TextPattern(std::string_view pattern, bool ignoreCase)
    : source_(pattern), ignoreCase_(ignoreCase) {
  try {
    std::vector<Node> nodes;
    Parser parser(pattern, nodes, classes_, ignoreCase);
    const std::uint32_t root = parser.parse();
    Compiler(nodes, program_).compile(root);
  } catch (const std::exception& e) {
    error_ = e.what();
  }
  if (!error_.empty()) {
    // A throw from the compiler leaves half a program behind; clearing it keeps an invalid pattern
    // empty.
    program_.clear();
    classes_.clear();
  }
}

// Case is ignored by trying the text character's other forms against an unchanged program: for
// Char K, the text character k fails as itself and then matches through its upper form.
bool TextPattern::consumes(const Instruction& ins, char32_t c) const {
  if (consumesExactly(ins, c)) return true;
  if (!ignoreCase_) return false;
  const char32_t lower = platform::simpleLower(c);
  const char32_t upper = platform::simpleUpper(c);
  return (lower != c && consumesExactly(ins, lower)) || (upper != c && consumesExactly(ins, upper));
}

bool TextPattern::consumesExactly(const Instruction& ins, char32_t c) const {
  if (ins.op == Op::Char) return ins.x == static_cast<std::uint32_t>(c);
  // Thread lists also hold Jump, Split, assertion and Match positions; these consume nothing, so
  // such threads end here.
  if (ins.op != Op::Class) return false;
  const CharClass& cls = classes_[ins.x];
  // Finds the first range that ends at or after c, the only one that can contain it. In \w, '@'
  // (0x40) lands on A-Z, which starts at 0x41, so it is not a member.
  auto it = std::lower_bound(
      cls.begin(), cls.end(), c,
      [](const std::pair<char32_t, char32_t>& r, char32_t v) { return r.second < v; });
  return it != cls.end() && it->first <= c;
}

// Follows every path from pc that consumes nothing, with an explicit stack; each instruction is
// visited once per text position. True when one of them reaches Match.
bool TextPattern::addThread(std::vector<std::uint32_t>& dense, std::vector<std::uint32_t>& sparse,
                            std::vector<std::uint32_t>& stack, std::uint32_t start, char32_t prev,
                            char32_t cur) const {
  auto contains = [&](std::uint32_t pc) {
    // sparse[pc] may be left over from an earlier list, so it counts only if it points inside
    // dense and at pc itself. The check is constant time but needs sparse to cover every
    // instruction.
    return sparse[pc] < dense.size() && dense[sparse[pc]] == pc;
  };
  stack.clear();
  stack.push_back(start);
  while (!stack.empty()) {
    const std::uint32_t pc = stack.back();
    stack.pop_back();
    // The first path to reach an instruction keeps it, which is also the preferred one. This check
    // ends loops that consume nothing, such as (a*)*.
    if (contains(pc)) continue;
    sparse[pc] = static_cast<std::uint32_t>(dense.size());
    dense.push_back(pc);
    const Instruction& ins = program_[pc];
    switch (ins.op) {
      case Op::Jump:
        stack.push_back(ins.x);
        break;
      case Op::Split:
        // The stack pops the last entry first, so y goes in before x to have the preferred branch
        // explored completely before the other.
        stack.push_back(ins.y);
        stack.push_back(ins.x);
        break;
      case Op::AssertBegin:
        if (prev == kNoChar) stack.push_back(pc + 1);
        break;
      case Op::AssertEnd:
        if (cur == kNoChar) stack.push_back(pc + 1);
        break;
      case Op::AssertWordBoundary:
      case Op::AssertNotWordBoundary: {
        const bool boundary =
            (prev != kNoChar && isWordChar(prev)) != (cur != kNoChar && isWordChar(cur));
        if (boundary == (ins.op == Op::AssertWordBoundary)) stack.push_back(pc + 1);
        break;
      }
      case Op::Match:
        // Returns with the rest of the stack unexplored: those paths have lower priority than this
        // match, and find relies on their absence from the list.
        return true;
      case Op::Char:
      case Op::Class:
        break;
    }
  }
  return false;
}

namespace {

// The thread lists of a search, kept per thread: a pattern is often matched against many short
// texts (a column's cells), where allocating them would cost more than the match. The sparse
// halves need no clearing: an entry counts only where its dense half points back at it.
struct SearchScratch {
  std::vector<std::uint32_t> cur, next, curSparse, nextSparse, stack;
  std::vector<std::size_t> curStarts, nextStarts;
};

SearchScratch& searchScratch(std::size_t instructions) {
  SearchScratch& s = platform::threadScratch<SearchScratch>();
  s.cur.clear();
  s.next.clear();
  s.curStarts.clear();
  s.nextStarts.clear();
  if (s.curSparse.size() < instructions) {
    s.curSparse.resize(instructions);
    s.nextSparse.resize(instructions);
  }
  return s;
}

}  // namespace

// Answers only yes or no, so it stops at the first Match reached and needs neither starts nor
// priorities.
bool TextPattern::search(std::string_view text) const {
  if (!valid()) return false;
  auto& [cur, next, curSparse, nextSparse, stack, curStarts, nextStarts] =
      searchScratch(program_.size());
  char32_t prev = kNoChar;
  std::size_t after = 0;
  char32_t c = text.empty() ? kNoChar : platform::utf8Next(text, after);
  for (;;) {
    // A match may also start here.
    if (addThread(cur, curSparse, stack, 0, prev, c)) return true;
    // Tested after the start above, so an empty text, or a pattern such as "$", still gets its try
    // at the end of the text.
    if (c == kNoChar) return false;
    std::size_t afterNext = after;
    const char32_t following = after < text.size() ? platform::utf8Next(text, afterNext) : kNoChar;
    next.clear();
    for (std::uint32_t pc : cur) {
      if (consumes(program_[pc], c) && addThread(next, nextSparse, stack, pc + 1, c, following))
        return true;
    }
    cur.swap(next);
    curSparse.swap(nextSparse);
    prev = c;
    c = following;
    after = afterNext;
  }
}

namespace {

// The code point that ends just before byte `pos`, or kNoChar at the start.
char32_t charBefore(std::string_view text, std::size_t pos) {
  if (pos == 0) return kNoChar;
  std::size_t begin = pos - 1;
  for (int back = 0;
       back < 3 && begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80; ++back) {
    --begin;
  }
  std::size_t at = begin;
  char32_t c = platform::utf8Next(text, at);
  // Bytes that do not form one sequence ending at pos each read as U+FFFD.
  return at == pos ? c : platform::kReplacementCharacter;
}

}  // namespace

// The search above with each thread's start kept beside it. Threads stay in priority order, a
// match cuts off the threads behind it, and no new start is tried once a match is known.
std::optional<TextPattern::Match> TextPattern::find(std::string_view text, std::size_t from) const {
  if (!valid() || from > text.size()) return std::nullopt;
  auto& [cur, next, curSparse, nextSparse, stack, curStarts, nextStarts] =
      searchScratch(program_.size());
  std::optional<Match> best;
  // The real preceding character is used, so with from > 0 a '^' does not match at from and \b
  // sees the correct left side.
  char32_t prev = charBefore(text, from);
  std::size_t pos = from;
  std::size_t after = from;
  char32_t c = from < text.size() ? platform::utf8Next(text, after) : kNoChar;
  if (addThread(cur, curSparse, stack, 0, prev, c)) best = Match{pos, 0};
  // Keeps curStarts parallel to cur, one start for each entry; every change to a thread list below
  // is followed by the matching resize.
  curStarts.assign(cur.size(), pos);
  // After a match the loop runs on only while preferred threads survive, because they may still
  // replace it with a longer one.
  while (c != kNoChar && !(best && cur.empty())) {
    std::size_t afterNext = after;
    const char32_t following = after < text.size() ? platform::utf8Next(text, afterNext) : kNoChar;
    next.clear();
    nextStarts.clear();
    for (std::size_t k = 0; k < cur.size(); ++k) {
      if (!consumes(program_[cur[k]], c)) continue;
      const std::size_t start = curStarts[k];
      const bool matched = addThread(next, nextSparse, stack, cur[k] + 1, c, following);
      // Only the entries just added receive this start. An instruction already reached by an
      // earlier thread keeps the start of that thread.
      nextStarts.resize(next.size(), start);
      if (matched) {
        // Replacing an earlier best is right, since the threads still alive all ranked ahead of
        // it. For "a|ab" on "ab", the first branch matches after a, and the break drops the
        // second, so the result has length 1.
        best = Match{start, after - start};
        break;
      }
    }
    if (!best) {
      // The new start goes in behind the surviving threads, so a match that began further left
      // wins over it.
      if (addThread(next, nextSparse, stack, 0, c, following)) best = Match{after, 0};
      nextStarts.resize(next.size(), after);
    }
    cur.swap(next);
    // Each sparse array describes one particular dense list, so the two must be swapped together.
    curSparse.swap(nextSparse);
    curStarts.swap(nextStarts);
    prev = c;
    c = following;
    pos = after;
    after = afterNext;
  }
  return best;
}

}  // namespace tablarium
