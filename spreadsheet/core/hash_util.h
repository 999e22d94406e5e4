#pragma once
// Combining hashes of record fields.
#include <cstddef>
#include <functional>

namespace tablarium {

inline void hashCombine(std::size_t& seed, std::size_t h) noexcept {
  seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

template <class T>
void hashField(std::size_t& seed, const T& v) {
  hashCombine(seed, std::hash<T>{}(v));
}

}  // namespace tablarium
