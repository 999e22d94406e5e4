#pragma once
// CRC-32 (the zlib / ZIP polynomial) of a byte string, served by zlib on both targets.
#include <cstdint>
#include <string_view>

namespace tablarium::platform {

// `seed` continues an earlier CRC so that long inputs can be fed in pieces; 0 starts afresh.
std::uint32_t crc32(std::string_view bytes, std::uint32_t seed = 0);

}  // namespace tablarium::platform
