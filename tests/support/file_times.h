#pragma once
// Change times set into the past, for tests of code that leaves recently changed files alone.
#include <chrono>
#include <filesystem>

namespace tablarium::testing {

// Sets the change time of `dir` and of everything in it `by` into the past. On Windows
// std::filesystem cannot set a folder's time (it opens the folder as a file); this can.
void ageFolder(const std::filesystem::path& dir, std::chrono::hours by);

}  // namespace tablarium::testing
