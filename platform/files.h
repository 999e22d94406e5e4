#pragma once
// Files by UTF-8 names on both targets. On Windows a narrow `char` path is taken in the ANSI code
// page, not UTF-8, so paths are always built here from UTF-8 text and never from a bare char*.
#include <cstddef>
#include <cstdint>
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

// A file open for reading at any offset, from several threads at once: one handle serves every
// reader of an import, where opening the file again for each piece costs (under Wine, dearly).
class InputFile {
 public:
  // Throws std::system_error naming the file when it cannot be opened or is a folder.
  explicit InputFile(const std::filesystem::path& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The size when opened; 0 for what has none (a pipe, a device).
  std::uint64_t size() const noexcept { return size_; }
  // Up to `n` bytes from `offset` into `out`; fewer only at the end of the file. Throws
  // std::system_error naming the file when the system fails to read.
  std::size_t readAt(std::uint64_t offset, char* out, std::size_t n) const;

 private:
  std::filesystem::path path_;
#ifdef _WIN32
  void* handle_;
#else
  int fd_;
#endif
  std::uint64_t size_ = 0;
};

// Called by a producer any number of times with the next bytes of the file.
using ChunkWriter = std::function<void(std::string_view bytes)>;

// Replaces `target` (or creates it) so that a reader sees the old file or the new one, never a
// mix: the bytes go to a temporary file in the same folder, which is flushed to disk and then
// renamed over `target`. If `produce` throws or a write fails, the temporary file is removed,
// `target` is left as it was and the error propagates (std::system_error naming the file for
// the system's failures). A target marked read-only is refused before anything is written
// (std::system_error, "The file is read-only: " + the path). Temporary files of this target that
// a write killed part-way left behind are removed first.
void atomicReplace(const std::filesystem::path& target,
                   const std::function<void(const ChunkWriter& write)>& produce);
void atomicReplace(const std::filesystem::path& target, std::string_view bytes);

// atomicReplace without waiting for the disk: a crash may leave `target` short or zeroed, so
// only for files whose reader checks them against a length and digest kept elsewhere.
void replaceUnflushed(const std::filesystem::path& target, std::string_view bytes);

// Throws std::system_error with `what` + the path as its text and errno as its code: for a
// failed stream, which keeps no code of its own (EIO when errno names none).
[[noreturn]] void throwFileError(const std::string& what, const std::filesystem::path& path);

// The user's temporary directory.
std::filesystem::path tempDirectory();

}  // namespace tablarium::platform
