// The index cache keys whole data files by MD5, so the file digest is checked against the
// system's md5sum on a file of a few hundred MB. Native only: the tool is not there under Wine.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/md5.h"
#include "platform/uuid.h"
#include "tests/support/test_scale.h"

namespace tablarium::platform {
namespace {

namespace fs = std::filesystem;

struct RemoveOnExit {
  fs::path dir;
  ~RemoveOnExit() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// Pseudo-random bytes, so that no run of the block loop sees repeating input. A word at a time:
// a loop per byte was most of this test's time in the unoptimised sanitizer build.
void writeNoise(const fs::path& file, std::uint64_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> chunk(std::size_t{1} << 17);
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (std::uint64_t left = size; left > 0;) {
    for (std::uint64_t& word : chunk) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(left, chunk.size() * sizeof(std::uint64_t)));
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
  ASSERT_TRUE(out.good()) << "cannot write " << file;
}

std::string systemMd5(const fs::path& file) {
  std::string quoted = "'";
  for (const char c : file.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* pipe = ::popen(("md5sum " + quoted).c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = ::pclose(pipe);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "md5sum failed";
  std::string hex(line, std::min<std::size_t>(32, std::char_traits<char>::length(line)));
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

TEST(Md5LargeFile, DigestEqualsSystemMd5sum) {
  const RemoveOnExit guard{tempDirectory() / pathFromUtf8("tablarium-md5-large-" + randomUuid())};
  fs::create_directories(guard.dir);
  const auto file = guard.dir / "data.bin";
  // 2^32 bits is 512 MiB: a length kept in 32 bits would wrap just before the end; the tail
  // stops inside a block. A sanitizer run checks the block loop's memory on a few MiB; the
  // native run checks the wrap.
  const std::uint64_t size = testing::sizeFor((513ull << 20) + 37, (5ull << 20) + 37);
  writeNoise(file, size);
  ASSERT_EQ(fs::file_size(file), size);
  EXPECT_EQ(md5FileHex(file), systemMd5(file));
}

}  // namespace
}  // namespace tablarium::platform

#endif
