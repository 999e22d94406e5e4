/*
 * Draws 16 bytes from the operating system's random source, fixes the version and variant bits,
 * and writes the result as hex text. Whichever fillRandom is built either fills the whole buffer
 * or throws, so randomUuid formats no partly filled bytes.
 */
#include "platform/uuid.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <system_error>

#ifdef _WIN32
// windows.h first: bcrypt.h uses its types without including it.
#include <windows.h>

#include <bcrypt.h>
#else
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#endif

namespace tablarium::platform {
namespace {

#ifdef _WIN32
void fillRandom(unsigned char* out, std::size_t n) {
  if (!BCRYPT_SUCCESS(
          BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::system_error(std::make_error_code(std::errc::io_error),
                            "The system random source failed");
}
#else
// The default argument reads errno at the call, so no other library call may come between the
// failure and this one.
[[noreturn]] void throwRandomFailure(const char* what, int code = errno) {
  throw std::system_error(code, std::generic_category(), what);
}

void fillFromUrandom(unsigned char* out, std::size_t n) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwRandomFailure("The system random source is not available");
  while (n > 0) {
    const ssize_t got = ::read(fd, out, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Saved first because close may change errno; a read of zero bytes sets no errno, so EIO is
      // used.
      const int code = got < 0 ? errno : EIO;
      ::close(fd);
      throwRandomFailure("The system random source failed", code);
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  ::close(fd);
}

void fillRandom(unsigned char* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSYS) return fillFromUrandom(out, n);  // kernels before 3.17
      throwRandomFailure("The system random source failed");
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
}
#endif

}  // namespace

std::string randomUuid() {
  unsigned char b[16];
  fillRandom(b, sizeof b);
  // Only the high bits are replaced: 0xFF becomes 0x4F here and 0xBF below.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 10xx
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Two digits per byte, so dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 15]);
  }
  return out;
}

}  // namespace tablarium::platform
