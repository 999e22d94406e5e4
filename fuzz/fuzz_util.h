#pragma once
// Shared by the fuzz targets: the input as text, and a scratch file per process.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace tablarium::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// In memory where the system offers a folder for it: a save syncs its file, which on a disk costs
// more than the whole round trip of a small input.
inline std::string scratchPath(std::string_view name) {
  static const std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return folder + "/tablarium_fuzz_" + std::to_string(::getpid()) + "_" + std::string(name);
}

inline std::string writeScratch(std::string_view name, std::string_view bytes) {
  std::string path = scratchPath(name);
  std::ofstream out;
  out.rdbuf()->pubsetbuf(nullptr, 0);  // one write of the whole input; no buffer to allocate
  out.open(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace tablarium::fuzz

// Diagnostics off: a line per input slows the run and hides the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tablarium::platform::setLogEnabled(false);
  return 0;
}
