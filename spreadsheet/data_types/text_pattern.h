#pragma once
// A column's text pattern: regular-expression syntax of ECMAScript (no flags), matched over code
// points by a machine that never backtracks. Time is linear in the text, memory is bounded by the
// compiled program, and nothing recurses per character, so any cell text can be checked.
// Back-references and lookaround cannot be matched that way; a pattern using them does not compile.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tablarium {

class TextPattern {
 public:
  // Limits of a compiled pattern; a pattern beyond them does not compile.
  static constexpr std::size_t kMaxInstructions = 10000;
  static constexpr int kMaxNesting = 100;

  // Never throws for a bad pattern: the result is then invalid, says why, and matches nothing.
  // With ignoreCase a character also matches its simple upper- and lower-case forms.
  explicit TextPattern(std::string_view pattern, bool ignoreCase = false);

  bool valid() const noexcept { return error_.empty(); }
  const std::string& error() const noexcept { return error_; }
  const std::string& source() const noexcept { return source_; }

  // Whether the pattern matches anywhere in the text (anchors in the pattern anchor it).
  // Invalid UTF-8 in the text reads as U+FFFD.
  bool search(std::string_view text) const;

  // The leftmost match at or after byte `from` (ECMAScript's choice among matches starting
  // there: the alternative and repetition count the pattern prefers), in bytes of the text.
  struct Match {
    std::size_t start = 0;
    std::size_t length = 0;
  };
  std::optional<Match> find(std::string_view text, std::size_t from = 0) const;

  enum class Op : std::uint8_t {
    Char,
    Class,
    Split,
    Jump,
    AssertBegin,
    AssertEnd,
    AssertWordBoundary,
    AssertNotWordBoundary,
    Match
  };
  struct Instruction {
    Op op;
    std::uint32_t x = 0;  // Char: the code point; Class: its index; Split, Jump: a target
    std::uint32_t y = 0;  // Split: the second target
  };
  // Sorted, disjoint, non-adjacent inclusive ranges; negation is already folded in.
  using CharClass = std::vector<std::pair<char32_t, char32_t>>;

 private:
  bool addThread(std::vector<std::uint32_t>& dense, std::vector<std::uint32_t>& sparse,
                 std::vector<std::uint32_t>& stack, std::uint32_t pc, char32_t prev,
                 char32_t cur) const;
  bool consumes(const Instruction& ins, char32_t c) const;
  bool consumesExactly(const Instruction& ins, char32_t c) const;

  std::string source_;
  std::string error_;
  std::vector<Instruction> program_;
  std::vector<CharClass> classes_;
  bool ignoreCase_ = false;
};

}  // namespace tablarium
