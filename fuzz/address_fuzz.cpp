// A1 addresses and ranges: parsed or refused with an exception, and a parsed one reads back.
#include <cstdlib>
#include <stdexcept>

#include "fuzz/fuzz_util.h"
#include "spreadsheet/core/cell_address.h"

using namespace tablarium;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  try {
    const CellAddress a = CellAddress::parse(text);
    if (!(CellAddress::parse(a.toString()) == a)) std::abort();
  } catch (const std::exception&) {
  }
  try {
    const CellRange r = CellRange::parse(text);
    (void)CellRange::parse(r.toString());
  } catch (const std::exception&) {
  }
  try {
    (void)parseColumnLetters(text);
  } catch (const std::exception&) {
  }
  return 0;
}
