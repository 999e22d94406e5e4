#pragma once
// MD5 (RFC 1321). Our own code rather than a system library so that both targets give the same
// digest from the same source.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tablarium::platform {

using Md5Digest = std::array<std::uint8_t, 16>;

// Incremental form: feed any number of pieces, then finish once.
class Md5 {
 public:
  Md5();
  void update(std::string_view bytes);
  Md5Digest finish();  // the object must not be used afterwards

 private:
  void block(const unsigned char* p);

  std::uint32_t state_[4];
  std::uint64_t length_ = 0;  // bytes fed so far
  unsigned char buffer_[64];
  std::size_t buffered_ = 0;
};

Md5Digest md5(std::string_view bytes);
// The digests of `count` byte ranges of one length, `out[i]` that of `pieces[i]`: the same as
// md5 on each, several hashed at once, which is several times faster than one after another.
void md5Alike(const std::uint8_t* const* pieces, std::size_t count, std::size_t length,
              Md5Digest* out);
// Reads the file in chunks; throws std::system_error naming the file when it cannot be read.
Md5Digest md5File(const std::filesystem::path& path);
// The same, asking `stop` before each megabyte read: nothing once it says so. With `crc`, it
// also receives the CRC-32 of the bytes digested.
std::optional<Md5Digest> md5File(const std::filesystem::path& path,
                                 const std::function<bool()>& stop, std::uint32_t* crc = nullptr);

// 32 upper-case hexadecimal digits.
std::string md5Hex(const Md5Digest& digest);
std::string md5Hex(std::string_view bytes);
std::string md5FileHex(const std::filesystem::path& path);

}  // namespace tablarium::platform
