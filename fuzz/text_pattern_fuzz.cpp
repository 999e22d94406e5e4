// The first line is the pattern, the rest the text searched.
#include "fuzz/fuzz_util.h"
#include "spreadsheet/data_types/text_pattern.h"

using namespace tablarium;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::asText(data, size);
  const std::size_t cut = in.find('\n');
  const std::string_view pattern = in.substr(0, cut);
  // Without a newline the whole input is the pattern and the text is empty. The case needs its own
  // branch because npos + 1 wraps to 0, which would make the whole input the text too.
  const std::string_view text =
      cut == std::string_view::npos ? std::string_view{} : in.substr(cut + 1);
  const TextPattern p(pattern);
  if (!p.valid() && p.search(text)) __builtin_trap();
  (void)p.search(text);
  return 0;
}
