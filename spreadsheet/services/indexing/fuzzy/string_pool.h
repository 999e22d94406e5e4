#pragma once
// Every text of one fuzzy index, in Normalization Form C, appended to one byte array and named
// by a 32-bit identifier. add() does not look for an equal text (DistinctTextAdder does, and
// entries may then share an identifier). Identifiers are freed only through the
// temporaries; a freed identifier is reused by a later add and points at newly appended bytes,
// the old bytes stay.
//
// Lengths and offsets are kept in full here; the index file narrows them to 16 and 32 bits and
// refuses a pool that does not fit.
//
// Not thread-safe: the owning index serialises changes against readers. Views returned by get()
// stay valid until the next add.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tablarium::hmt {

inline constexpr std::uint32_t kNoId = 0xFFFFFFFFu;

struct StringRef {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  std::uint16_t flags = 0;  // kFreed | kTemporary

  static constexpr std::uint16_t kFreed = 1;
  static constexpr std::uint16_t kTemporary = 2;
};

class StringPool {
 public:
  std::uint32_t add(std::string_view text);
  std::uint32_t addTemporary(std::string_view text);
  // As add, for text the caller has already normalised.
  std::uint32_t addNormalized(std::string_view nfcText);
  // Room for `count` more texts of `bytes` bytes in all, so a pool filled once has no slack.
  void reserve(std::size_t count, std::size_t bytes) {
    refs_.reserve(refs_.size() + count);
    data_.reserve(data_.size() + bytes);
  }

  std::string_view get(std::uint32_t id) const noexcept;  // empty when out of range or freed
  void releaseTemporaries();

  std::uint64_t memoryUsage() const noexcept;
  std::size_t size() const noexcept { return refs_.size(); }
  const std::vector<StringRef>& references() const noexcept { return refs_; }
  const std::string& data() const noexcept { return data_; }

  // Replaces the whole pool, as read from a file; freed identifiers become reusable. The caller
  // has checked that every reference lies inside the data.
  void assign(std::string data, std::vector<StringRef> refs);

 private:
  std::string data_;
  std::vector<StringRef> refs_;
  std::vector<std::uint32_t> free_;
  std::vector<std::uint32_t> temporaries_;
};

}  // namespace tablarium::hmt
