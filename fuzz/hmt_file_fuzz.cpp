// The fuzzy index file reader: anything it accepts must search, take insertions, and write
// itself back to bytes that read back to the same bytes.
#include <cstdlib>
#include <stdexcept>

#include "fuzz/fuzz_util.h"
#include "platform/crc32.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"

using namespace tablarium;
using namespace tablarium::hmt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Mutations would almost never keep the CRC right: mend it, so they reach the parser.
  std::string bytes(fuzz::asText(data, size));
  if (bytes.size() >= 4) {
    const std::uint32_t crc = platform::crc32(std::string_view(bytes).substr(0, bytes.size() - 4));
    for (std::size_t i = 0; i < 4; ++i)
      bytes[bytes.size() - 4 + i] = static_cast<char>(crc >> (8 * i));
  }
  std::unique_ptr<HMTIndex> index;
  try {
    // No task pool: the fuzzer wants one thread.
    index = HMTIndex::fromBytes(bytes, HMTConfig{}, nullptr);
  } catch (const HMTException&) {
    return 0;
  }
  const std::string once = index->serialize();
  if (HMTIndex::fromBytes(once, HMTConfig{}, nullptr)->serialize() != once) std::abort();

  (void)index->fuzzySearch("abc", 2);
  (void)index->exactSearch("");
  (void)index->depth();
  (void)index->getStatsText();
  index->insert("abd", 1);
  index->validate();
  (void)index->fuzzySearch("ab", 3);
  return 0;
}
