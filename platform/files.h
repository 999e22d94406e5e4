#pragma once
// Files by UTF-8 names on both targets. On Windows a narrow `char` path is taken in the ANSI code
// page, not UTF-8, so paths are always built here from UTF-8 text and never from a bare char*.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tablarium::platform {

// UTF-8 text <-> path. On Windows, where the name is converted, invalid UTF-8 (and a wide name
// with an unpaired surrogate) throws std::filesystem::filesystem_error.
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string pathToUtf8(const std::filesystem::path& path);

// The whole file as bytes, read in binary. Throws std::system_error naming the file.
std::string readWholeFile(const std::filesystem::path& path);

// Called by a producer any number of times with the next bytes of the file.
using ChunkWriter = std::function<void(std::string_view bytes)>;

// Replaces `target` (or creates it) so that a reader sees the old file or the new one, never a
// mix: the bytes go to a temporary file in the same folder, which is flushed to disk and then
// renamed over `target`. If `produce` throws or a write fails, the temporary file is removed,
// `target` is left as it was and the error propagates (std::system_error naming the file for
// the system's failures).
void atomicReplace(const std::filesystem::path& target,
                   const std::function<void(const ChunkWriter& write)>& produce);
void atomicReplace(const std::filesystem::path& target, std::string_view bytes);

// Throws std::system_error with `what` + the path as its text and errno as its code: for a
// failed stream, which keeps no code of its own (EIO when errno names none).
[[noreturn]] void throwFileError(const std::string& what, const std::filesystem::path& path);

// The user's temporary directory.
std::filesystem::path tempDirectory();

}  // namespace tablarium::platform
