#pragma once
// Fixed-width integers in and out of index byte forms. The reader never reads past its end:
// every read reports whether the bytes were there, and `fits` lets a caller check a count
// against the bytes that remain (overflow-safe) before it reserves anything.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace tablarium::index_bytes {

enum class Order { Big, Little };

// `v` with its bytes swapped when the order is not the machine's; swapping twice gives it back,
// so one function serves loads and stores.
template <Order O, class U>
U inOrder(U v) noexcept {
  constexpr bool kNative = (O == Order::Little) == (std::endian::native == std::endian::little);
  if constexpr (!kNative && sizeof(U) == 8) {
    return static_cast<U>(__builtin_bswap64(v));
  } else if constexpr (!kNative && sizeof(U) == 4) {
    return static_cast<U>(__builtin_bswap32(v));
  } else if constexpr (!kNative && sizeof(U) == 2) {
    return static_cast<U>(__builtin_bswap16(v));
  } else {
    return v;
  }
}

// The value stored at `p`; the caller has checked that its bytes are there.
// One load and at most one byte swap: restoring an index reads hundreds of millions of these.
template <Order O, class T>
T load(const std::uint8_t* p) noexcept {
  using U = std::make_unsigned_t<T>;
  U v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<T>(inOrder<O>(v));
}

// Stores `value` at `p` in the given order; the caller owns the bytes.
template <Order O, class T>
void store(std::uint8_t* p, T value) noexcept {
  using U = std::make_unsigned_t<T>;
  const U v = inOrder<O>(static_cast<U>(value));
  std::memcpy(p, &v, sizeof v);
}

class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
  template <Order O, class T>
  void put(T value) {
    using U = std::make_unsigned_t<T>;
    const U v = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(U); ++i) {
      const std::size_t shift = O == Order::Big ? (sizeof(U) - 1 - i) * 8 : i * 8;
      out_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }
  void putByte(std::uint8_t b) { out_.push_back(b); }
  void putBytes(const std::vector<std::uint8_t>& bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  void putDouble(double d) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    put<Order::Big>(bits);
  }

 private:
  std::vector<std::uint8_t>& out_;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit Reader(const std::vector<std::uint8_t>& bytes) : Reader(bytes.data(), bytes.size()) {}

  std::size_t offset() const noexcept { return pos_; }
  std::size_t remaining() const noexcept { return size_ - pos_; }
  bool atEnd() const noexcept { return pos_ == size_; }
  // Whether `count` items of `itemSize` bytes remain, without overflowing.
  bool fits(std::uint64_t count, std::size_t itemSize) const noexcept {
    return itemSize == 0 || count <= remaining() / itemSize;
  }

  template <Order O, class T>
  bool get(T& value) {
    using U = std::make_unsigned_t<T>;
    if (remaining() < sizeof(U)) return false;
    value = load<O, T>(data_ + pos_);
    pos_ += sizeof(U);
    return true;
  }
  bool getDouble(double& d) {
    std::uint64_t bits = 0;
    if (!get<Order::Big>(bits)) return false;
    std::memcpy(&d, &bits, sizeof d);
    return true;
  }
  // A view of the next `n` bytes, or false when they are not all there.
  bool take(std::size_t n, const std::uint8_t*& start) {
    if (remaining() < n) return false;
    start = data_ + pos_;
    pos_ += n;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace tablarium::index_bytes
