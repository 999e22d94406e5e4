#pragma once
// Unsigned 32-bit numbers in as many whole bytes as the largest needs: a row list of a sheet of
// eight million rows takes three bytes a row instead of four. Whole bytes rather than bits keep
// long runs of reads as quick as a plain array's. Read-only once assigned; copy freely.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/memory.h"
#include "spreadsheet/services/indexing/columns/radix_sort.h"

namespace tablarium {

class PackedUints {
 public:
  template <class Values>
  void assign(const Values& values) {
    std::uint32_t largest = 0;
    for (const std::uint32_t v : values) largest |= v;
    assignWith(values.size(), largest, [&values](std::size_t i) { return values[i]; });
  }
  // The values valueAt(0) .. valueAt(count - 1), none of which has a bit `largest` lacks (their
  // largest, or all of them or-ed together), without an array of them first.
  template <class F>
  void assignWith(std::size_t count, std::uint32_t largest, F&& valueAt) {
    start(count, largest);
    switch (width_) {
      case 1:
        write<1>(valueAt);
        break;
      case 2:
        write<2>(valueAt);
        break;
      case 3:
        write<3>(valueAt);
        break;
      default:
        write<4>(valueAt);
        break;
    }
  }
  // The same, the values given by `fill(put)` calling put(i, value) once for every i < count, in
  // any order: a counting sort places its values straight into the packed form.
  template <class F>
  void assignPlaced(std::size_t count, std::uint32_t largest, F&& fill) {
    start(count, largest);
    switch (width_) {
      case 1:
        fill([this](std::size_t i, std::uint32_t v) { put<1>(i, v); });
        break;
      case 2:
        fill([this](std::size_t i, std::uint32_t v) { put<2>(i, v); });
        break;
      case 3:
        fill([this](std::size_t i, std::uint32_t v) { put<3>(i, v); });
        break;
      default:
        fill([this](std::size_t i, std::uint32_t v) { put<4>(i, v); });
        break;
    }
  }
  void clear() noexcept { *this = PackedUints{}; }

  std::uint32_t operator[](std::size_t i) const noexcept {
    switch (width_) {
      case 1:
        return read<1>(i);
      case 2:
        return read<2>(i);
      case 3:
        return read<3>(i);
      default:
        return read<4>(i);
    }
  }
  // Calls `f(value)` for the values from `from` up to `to`, in order.
  template <class F>
  void forEach(std::size_t from, std::size_t to, F&& f) const {
    switch (width_) {
      case 1:
        for (std::size_t i = from; i < to; ++i) f(read<1>(i));
        break;
      case 2:
        for (std::size_t i = from; i < to; ++i) f(read<2>(i));
        break;
      case 3:
        for (std::size_t i = from; i < to; ++i) f(read<3>(i));
        break;
      default:
        for (std::size_t i = from; i < to; ++i) f(read<4>(i));
        break;
    }
  }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t memoryBytes() const noexcept { return bytes_.capacity(); }
  // Equal values are packed alike.
  friend bool operator==(const PackedUints&, const PackedUints&) = default;

 private:
  // Room for every value, not zeroed first: each byte is written once by the caller.
  void start(std::size_t count, std::uint32_t largest) {
    width_ = std::max(1u, static_cast<unsigned>(std::bit_width(largest) + 7) / 8);
    size_ = count;
    bytes_ = {};
    platform::reserveLargePages(bytes_, size_ * width_);
    bytes_.resize(size_ * width_);
  }
  template <unsigned kWidth>
  void put(std::size_t i, std::uint32_t v) noexcept {
    std::uint8_t* p = bytes_.data() + i * kWidth;
    for (unsigned b = 0; b < kWidth; ++b) p[b] = static_cast<std::uint8_t>(v >> (8 * b));
  }
  template <unsigned kWidth, class F>
  void write(F& valueAt) noexcept {
    std::uint8_t* p = bytes_.data();
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint32_t v = valueAt(i);
      for (unsigned b = 0; b < kWidth; ++b) *p++ = static_cast<std::uint8_t>(v >> (8 * b));
    }
  }
  template <unsigned kWidth>
  std::uint32_t read(std::size_t i) const noexcept {
    const std::uint8_t* p = bytes_.data() + i * kWidth;
    std::uint32_t v = 0;
    for (unsigned b = 0; b < kWidth; ++b) v |= std::uint32_t{p[b]} << (8 * b);
    return v;
  }

  ScratchVector<std::uint8_t> bytes_;
  std::size_t size_ = 0;
  unsigned width_ = 1;
};

}  // namespace tablarium
