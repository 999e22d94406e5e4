#include "spreadsheet/core/text_fold.h"

#include "platform/unicode.h"

namespace tablarium {

void foldCaseInto(std::string_view text, std::string& out) {
  out.clear();
  platform::appendLowerEachCodePoint(out, text);
}

std::string foldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  platform::appendLowerEachCodePoint(out, text);
  return out;
}

}  // namespace tablarium
