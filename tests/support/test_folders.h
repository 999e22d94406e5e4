#pragma once
// Folders as tests of file-keeping code look at them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tablarium::testing {

// Sets the change time of `dir` and of everything in it `by` into the past. On Windows
// std::filesystem cannot set a folder's time (it opens the folder as a file); this can.
void ageFolder(const std::filesystem::path& dir, std::chrono::hours by);

// The bytes of the files in `dir` and its folders.
std::int64_t filesSize(const std::filesystem::path& dir);

// Points the index cache folder of handles made meanwhile at `folder`: sets the variables the
// engine finds it by and puts them back as they were (unset ones unset) when it goes.
class OwnCacheFolder {
 public:
  explicit OwnCacheFolder(const std::filesystem::path& folder);
  ~OwnCacheFolder();
  OwnCacheFolder(const OwnCacheFolder&) = delete;
  OwnCacheFolder& operator=(const OwnCacheFolder&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace tablarium::testing
