#pragma once
// File helpers the index cache's sources share: JSON files written through a temporary file and
// a rename, and tests that look at a path itself, never through a link.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/clock.h"
#include "platform/files.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/services/cache/index_map.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace tablarium::cache_files {

inline constexpr std::string_view kTag = "[Cache] ";

inline std::string nowText() {
  return platform::formatLocalTime(platform::wallNow());
}

// The files an entry folder may hold; nothing else is ever deleted or counted.
inline constexpr const char* kEntryFiles[] = {"meta.json", "indexes.idx", "index_map.json"};

// "col_" + 12 upper-case hex digits + "_" + one of the four kind words + ".idx".
inline bool isColumnFileName(std::string_view name) {
  if (name.size() < 22 || name[16] != '_' || name.substr(name.size() - 4) != ".idx") return false;
  return isColumnIdName(name.substr(0, 16)) && isIndexKindWord(name.substr(17, name.size() - 21));
}

// Every read and write of cache.json holds the lock on this file of the root.
inline constexpr const char* kLockName = "cache.lock";

// The data file's absolute path as meta.json and cache.json record it.
inline std::string absoluteText(const std::filesystem::path& dataFile) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(dataFile, ec);
  return platform::pathToUtf8(absolute.empty() ? dataFile : absolute);
}

inline std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(platform::wallNow().time_since_epoch())
      .count();
}

// Local ISO 8601 text back to Unix seconds; nothing when it is not such a text.
inline std::optional<std::int64_t> parseLocalTime(const std::string& text) {
  const std::optional<platform::WallTime> t = platform::parseIsoTime(text);
  if (!t) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
}

inline std::int64_t intOr(const Json& object, const char* key, std::int64_t fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return fallback;
  return it->get<std::int64_t>();
}

inline std::optional<std::string> stringAt(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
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
