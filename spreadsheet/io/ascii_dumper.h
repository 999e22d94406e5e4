#pragma once
// A sheet as a plain-text table for people to read: a heading, a ruled grid of the used range
// with each cell's text and the notable parts of its style, a line of values under rows that
// hold a merged region's main cell, and lists of named ranges and merged regions. Only reads the
// sheet. Widths count characters (code points), and cutting never splits one.
#include <cstdint>
#include <string>

namespace tablarium {

class Sheet;

class AsciiDumper {
 public:
  static constexpr std::uint64_t kCellWidth = 16;
  static constexpr std::uint64_t kRowLabelWidth = 4;

  // Visits every cell of the used range: the text grows with it, without limit.
  std::string dump(const Sheet& sheet) const;
};

}  // namespace tablarium
