#pragma once
// Files by UTF-8 names on both targets. On Windows a narrow `char` path is taken in the ANSI code
// page, not UTF-8, so paths are always built here from UTF-8 text and never from a bare char*.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tablarium::platform {

struct FileStamp;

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

// Whether a save may replace the file at `path`. kMay also when nothing is there yet, or when
// the path cannot be looked at (the write then says why). kReadOnly: a file marked read-only
// (Windows: its read-only attribute; elsewhere: no write permission for anyone, which a rename
// over it would ignore). kFolder: a folder, which no file replaces.
enum class ReplaceCheck { kMay, kReadOnly, kFolder };
ReplaceCheck mayReplace(const std::filesystem::path& path) noexcept;

// Replaces `target` (or creates it) so that a reader sees the old file or the new one, never a
// mix: the bytes go to a temporary file in the same folder, which is flushed to disk and then
// renamed over `target`. If `produce` throws or a write fails, the temporary file is removed,
// `target` is left as it was and the error propagates (std::system_error naming the file for
// the system's failures). A target mayReplace refuses is refused before anything is written or
// removed (std::system_error, "The file is read-only: " or "Cannot replace a folder: " + the
// path). Then the temporary files of this target that a write killed part-way left behind are
// removed (removeLeftovers).
// With `written`, it receives the stamp of the bytes written (writtenFileStamp), its time read
// right after the rename.
void atomicReplace(const std::filesystem::path& target,
                   const std::function<void(const ChunkWriter& write)>& produce,
                   FileStamp* written = nullptr);
void atomicReplace(const std::filesystem::path& target, std::string_view bytes);

// atomicReplace without waiting for the disk: a crash may leave `target` short or zeroed, so
// only for files whose reader checks them against a length and digest kept elsewhere.
void replaceUnflushed(const std::filesystem::path& target, std::string_view bytes);
// The same with the bytes from `produce`; if it throws, the temporary file is removed and the
// error propagates, `target` left as it was.
void replaceUnflushed(const std::filesystem::path& target,
                      const std::function<void(const ChunkWriter& write)>& produce);

// The temporary file beside a target that atomicReplace writes is named "." + the target's name
// + "." + 8 hex digits + ".tmp". The target's name of such a name; empty for any other name.
std::string_view temporaryTarget(std::string_view name) noexcept;
// Removes the temporary files beside `target` that writes of it killed part-way left behind. A
// write still running keeps its file: Windows refuses to delete a file open without shared
// deletion, and on POSIX systems the writer holds a lock on it. With `unchangedFor`, only files
// not written for that long go: on POSIX a file just made is not locked yet, so a sweep beside
// writes of other targets leaves the young ones. Returns how many went; never throws.
std::size_t removeLeftovers(const std::filesystem::path& target,
                            std::chrono::seconds unchangedFor = std::chrono::seconds(0)) noexcept;

// An exclusive lock on a file, shared by every thread and process that takes it (each instance
// is its own holder, also within one process): taken by the constructor, which waits for it
// and creates the file when missing, and given back by the destructor or when the process ends.
// Throws std::system_error naming the file when it cannot be opened or locked.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
#ifdef _WIN32
  void* handle_;
#else
  int fd_;
#endif
};

// Throws std::system_error with `what` + the path as its text and errno as its code: for a
// failed stream, which keeps no code of its own (EIO when errno names none).
[[noreturn]] void throwFileError(const std::string& what, const std::filesystem::path& path);

// The user's temporary directory.
std::filesystem::path tempDirectory();

}  // namespace tablarium::platform
