#pragma once
// File helpers the index cache's sources share: JSON files written through a temporary file and
// a rename, and tests that look at a path itself, never through a link.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/clock.h"
#include "platform/files.h"
#include "spreadsheet/core/json_text.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace tablarium::cache_files {

inline constexpr std::string_view kTag = "[Cache] ";

inline std::string nowText() {
  return platform::formatLocalTime(platform::wallNow());
}

inline Json readJsonFile(const std::filesystem::path& path) {
  return parseJsonText(platform::readWholeFile(path));
}

inline void writeJsonFile(const std::filesystem::path& path, const Json& value) {
  platform::atomicReplace(path, writeJsonText(value));
}

inline bool isPlainFile(const std::filesystem::path& p) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::symlink_status(p, ec);
  return !ec && std::filesystem::is_regular_file(st);
}

inline bool isPlainDir(const std::filesystem::path& p) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::symlink_status(p, ec);
  return !ec && std::filesystem::is_directory(st);
}

inline void makePrivateDir(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
#if !defined(_WIN32)
  ::chmod(dir.c_str(), 0700);
#endif
}

}  // namespace tablarium::cache_files
