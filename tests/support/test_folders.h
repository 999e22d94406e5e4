#pragma once
// Folders as tests of file-keeping code look at them.
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace tablarium::testing {

// Sets the change time of `dir` and of everything in it `by` into the past. On Windows
// std::filesystem cannot set a folder's time (it opens the folder as a file); this can.
void ageFolder(const std::filesystem::path& dir, std::chrono::hours by);

// The bytes of the files in `dir` and its folders.
std::int64_t filesSize(const std::filesystem::path& dir);

}  // namespace tablarium::testing
