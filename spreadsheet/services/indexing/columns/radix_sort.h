#pragma once
// Sorting the (key, row) records that range and text indexes are made of.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/memory.h"

namespace tablarium {

// An allocator whose vectors grow without zeroing what they add: for scratch arrays of millions
// that are written whole right after, where zeroing first costs a pass of its own.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using ScratchVector = std::vector<T, UninitAllocator<T>>;

// By the unsigned `key` member (32 or 64 bits), equal keys keeping their order: a byte-wise
// least-significant-first radix sort that skips the bytes every key shares (most of them for ids,
// prices and dates), several times quicker than a comparison sort on a column of millions.
template <class Records>
void radixSortByKey(Records& records) {
  using Record = typename Records::value_type;
  constexpr unsigned kBytes = sizeof(Record::key);
  static_assert(kBytes == 4 || kBytes == 8);
  const std::size_t n = records.size();
  if (n < 2) return;
  std::array<std::array<std::size_t, 256>, kBytes> counts{};
  for (const Record& r : records) {
    for (unsigned b = 0; b < kBytes; ++b) ++counts[b][(r.key >> (8 * b)) & 0xFFu];
  }
  Records other;
  for (unsigned b = 0; b < kBytes; ++b) {
    auto& c = counts[b];
    if (c[(records.front().key >> (8 * b)) & 0xFFu] == n) continue;
    if (other.empty()) {
      platform::reserveLargePages(other, n);
      other.resize(n);
    }
    std::size_t sum = 0;
    for (std::size_t& x : c) {
      const std::size_t t = x;
      x = sum;
      sum += t;
    }
    for (const Record& r : records) other[c[(r.key >> (8 * b)) & 0xFFu]++] = r;
    records.swap(other);
  }
}

}  // namespace tablarium
