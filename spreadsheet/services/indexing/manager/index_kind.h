#pragma once
// The index-kind words shared by the on-disk cache and the exported interface.
#include <cstdint>
#include <string_view>

namespace tablarium {

// Exact, case-sensitive: "art" 0, "hmt" 1, "bool" 2, "range" 3; anything else negative.
inline std::int32_t parseIndexKind(std::string_view kind) noexcept {
  if (kind == "art") return 0;
  if (kind == "hmt") return 1;
  if (kind == "bool") return 2;
  if (kind == "range") return 3;
  return -1;
}

}  // namespace tablarium
