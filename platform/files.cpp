/*
 * Reads files, replaces them as a whole and locks them, with one implementation for Windows and
 * one for POSIX systems. A replacement first refuses folders and read-only files, then tidies
 * temporary files left by earlier writes, writes a new file in the target's folder and renames it
 * over the target. Until that rename the target keeps its old content, and an exception on the way
 * removes the new file. System failures are reported as std::system_error with the path in the
 * message, while removeLeftovers swallows its own.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/crc32.h"
#include "platform/file_stamp.h"
#include "platform/uuid.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tablarium::platform {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int code) {
  throw std::system_error(code, std::system_category(), what + pathToUtf8(path));
}

// The temporary file's name beside the target: "." + the target's name + "." + kTempDigits hex
// digits + ".tmp".
constexpr std::size_t kTempDigits = 8;
constexpr std::string_view kTempEnd = ".tmp";

// A file mayReplace refuses is never replaced: on POSIX systems the rename would go through
// and take a read-only mark away.
void refuseUnreplaceable(const std::filesystem::path& target) {
#ifdef _WIN32
  constexpr int kReadOnlyCode = ERROR_ACCESS_DENIED, kFolderCode = ERROR_ACCESS_DENIED;
#else
  constexpr int kReadOnlyCode = EACCES, kFolderCode = EISDIR;
#endif
  switch (mayReplace(target)) {
    case ReplaceCheck::kMay:
      return;
    case ReplaceCheck::kReadOnly:
      fail("The file is read-only: ", target, kReadOnlyCode);
    case ReplaceCheck::kFolder:
      fail("Cannot replace a folder: ", target, kFolderCode);
  }
}

}  // namespace

// Only looks, changing nothing. A path that cannot be queried, such as one not there yet, gives
// kMay, and the write itself then reports what goes wrong.
ReplaceCheck mayReplace(const std::filesystem::path& path) noexcept {
#ifdef _WIN32
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ReplaceCheck::kMay;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ReplaceCheck::kFolder;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return ReplaceCheck::kReadOnly;
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ReplaceCheck::kMay;
  if (S_ISDIR(st.st_mode)) return ReplaceCheck::kFolder;
  // Read-only means that no write bit is set for anyone: mode 0444 is refused, 0644 is not.
  if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return ReplaceCheck::kReadOnly;
#endif
  return ReplaceCheck::kMay;
}

// Undoes the naming done in TempFile and returns the target's name as a view into `name`, or an
// empty view when the form does not fit. For ".a.0123abcd.tmp" the suffix takes 13 characters,
// which leaves the dot and "a"; 15 is thus the shortest length accepted.
std::string_view temporaryTarget(std::string_view name) noexcept {
  constexpr std::size_t kSuffix = 1 + kTempDigits + kTempEnd.size();  // "." digits ".tmp"
  if (name.size() < 2 + kSuffix || !name.starts_with('.') || !name.ends_with(kTempEnd) ||
      name[name.size() - kSuffix] != '.')
    return {};
  const std::string_view digits = name.substr(name.size() - kSuffix + 1, kTempDigits);
  const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  return hex ? name.substr(1, name.size() - 1 - kSuffix) : std::string_view();
}

std::size_t removeLeftovers(const std::filesystem::path& target,
                            std::chrono::seconds unchangedFor) noexcept {
  std::size_t removed = 0;
  try {
    const std::string targetName = pathToUtf8(target.filename());
    const std::filesystem::file_time_type before =
        std::filesystem::file_time_type::clock::now() - unchangedFor;
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::filesystem::path& leftover = it->path();
      const std::string name = pathToUtf8(leftover.filename());
      if (temporaryTarget(name) != targetName) continue;
      std::error_code kind;
      // symlink_status looks at the entry itself, so a link with a fitting name is left alone.
      if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(leftover, kind)))
        continue;
      // With a zero age this test is skipped, and only the lock or sharing check below keeps files
      // in use from being removed.
      if (unchangedFor.count() > 0) {
        const std::filesystem::file_time_type written =
            std::filesystem::last_write_time(leftover, kind);
        if (kind || written > before) continue;
      }
#ifdef _WIN32
      // Fails while a TempFile still has the file open, since that handle was created without any
      // sharing.
      if (::DeleteFileW(leftover.c_str())) ++removed;
#else
      // O_NOFOLLOW and O_NONBLOCK cover an entry swapped since the check above: a link is not
      // followed and a pipe does not make the open wait.
      const int fd = ::open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) continue;
      // A running writer holds this lock, so failing to get it at once means the file is in use. A
      // writer that died has lost its lock, and its file can go.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(leftover.c_str()) == 0) ++removed;
      ::close(fd);
#endif
    }
  } catch (...) {
    // Only tidying: the caller goes on.
  }
  return removed;
}

namespace {

// A new file beside the target that becomes the target on commit and disappears otherwise.
class TempFile {
 public:
  TempFile(const std::filesystem::path& target) : target_(target) {
    std::string name(".");
    name += pathToUtf8(target.filename());
    name += '.';
    // The eight characters must be hex digits, or temporaryTarget will not recognize the file
    // later. They are copied within this statement, while the string returned by randomUuid still
    // exists.
    name += std::string_view(randomUuid()).substr(0, kTempDigits);
    name += kTempEnd;
    path_ = target;
    // Staying in the target's folder keeps both names on one file system, which the rename in
    // commit needs.
    path_.replace_filename(pathFromUtf8(name));
#ifdef _WIN32
    handle_ = ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) fail("Cannot create file beside ", target_, lastError());
#else
    // O_EXCL makes the open fail if the name is taken, so a file of someone else is never written
    // into.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) fail("Cannot create file beside ", target_, lastError());
    // Tells a later write's tidying that this file is in use.
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
#endif
  }

  ~TempFile() {
    // A closed file has either become the target or been dealt with by commit, so there is nothing
    // left to remove.
    if (!open()) return;
    closeHandle();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void write(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
#ifdef _WIN32
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
      DWORD done = 0;
      if (!::WriteFile(handle_, p, want, &done, nullptr))
        fail("Cannot write ", target_, lastError());
#else
      // The system may take fewer bytes than asked; the loop goes on with the rest. A signal
      // before anything was written only means trying again.
      const ssize_t done = ::write(fd_, p, n);
      if (done < 0) {
        if (errno == EINTR) continue;
        fail("Cannot write ", target_, lastError());
      }
#endif
      p += done;
      n -= static_cast<std::size_t>(done);
    }
  }

  // Closes the file and renames it over the target; call it once, after the last write. If the
  // flush fails the file is still open and the destructor removes it. After the close the
  // destructor does nothing, so the later failure branches delete the file themselves.
  void commit(bool flush = true) {
#ifdef _WIN32
    if (flush && !::FlushFileBuffers(handle_)) fail("Cannot write ", target_, lastError());
    closeHandle();
    if (!::MoveFileExW(path_.c_str(), target_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      // The code is saved before the clean-up, which can overwrite the system's last error.
      const int code = lastError();
      ::DeleteFileW(path_.c_str());
      fail("Cannot replace ", target_, code);
    }
#else
    // The data must reach the disk before the new name does; otherwise a power loss could leave
    // the target's name on a file with missing content.
    if (flush && ::fsync(fd_) != 0) fail("Cannot write ", target_, lastError());
    const int fd = fd_;
    // Cleared before the close, so that a failed close is not repeated by the destructor on a
    // number that may by then belong to another file.
    fd_ = -1;
    if (::close(fd) != 0) {
      const int code = lastError();
      ::unlink(path_.c_str());
      fail("Cannot write ", target_, code);
    }
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
      const int code = lastError();
      ::unlink(path_.c_str());
      fail("Cannot replace ", target_, code);
    }
#endif
  }

 private:
  static int lastError() {
#ifdef _WIN32
    return static_cast<int>(::GetLastError());
#else
    return errno;
#endif
  }

#ifdef _WIN32
  bool open() const {
    return handle_ != INVALID_HANDLE_VALUE;
  }
  void closeHandle() {
    ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  bool open() const {
    return fd_ >= 0;
  }
  void closeHandle() {
    ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
#endif
  std::filesystem::path target_;
  std::filesystem::path path_;
};

}  // namespace

std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string pathToUtf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

void throwFileError(const std::string& what, const std::filesystem::path& path) {
  // Read before anything else can change errno. Streams need not set it, so 0 becomes EIO rather
  // than an error that says success.
  const int code = errno != 0 ? errno : EIO;
  throw std::system_error(code, std::generic_category(), what + pathToUtf8(path));
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throwFileError("Cannot open file for reading: ", path);
  std::string out;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // The size is only a hint for the allocation. The loop reads until the stream ends, so a file
  // that grows, or one without a known size, is still read to its end.
  if (!ec) out.reserve(static_cast<std::size_t>(size));
  std::vector<char> chunk(1 << 16);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // The last read usually falls short and sets the fail bit; gcount tells how many bytes of the
    // chunk are real.
    out.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throwFileError("Cannot read file: ", path);
  return out;
}

#ifdef _WIN32
InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
  // Shared as a C runtime stream shares it: a writer or a rename elsewhere does not fail the read.
  handle_ = ::CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE)
    fail("Cannot open file for reading: ", path, static_cast<int>(::GetLastError()));
  LARGE_INTEGER size;
  if (::GetFileType(handle_) == FILE_TYPE_DISK && ::GetFileSizeEx(handle_, &size))
    size_ = static_cast<std::uint64_t>(size.QuadPart);
}

InputFile::~InputFile() {
  ::CloseHandle(handle_);
}

// Fills `out` from `offset` and returns fewer than `n` bytes only at the end of the file; errors
// throw. The offset travels in the OVERLAPPED structure, split into two 32-bit halves.
std::size_t InputFile::readAt(std::uint64_t offset, char* out, std::size_t n) const {
  std::size_t done = 0;
  while (done < n) {
    OVERLAPPED at{};
    const std::uint64_t from = offset + done;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle_, out + done, want, &got, &at)) {
      const DWORD code = ::GetLastError();
      // Reading at or past the end is reported as an error here, but it is an ordinary end.
      if (code == ERROR_HANDLE_EOF) break;
      fail("Cannot read file: ", path_, static_cast<int>(code));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}
#else
InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) fail("Cannot open file for reading: ", path, errno);
  struct stat st {};
  // Opening a folder for reading succeeds on POSIX systems, so it is refused here. The structure
  // starts zeroed, so after a failed fstat it does not look like a folder and errno is used.
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd_);
    fail("Cannot open file for reading: ", path, code);
  }
  if (S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() {
  ::close(fd_);
}

std::size_t InputFile::readAt(std::uint64_t offset, char* out, std::size_t n) const {
  std::size_t done = 0;
  while (done < n) {
    // pread takes the position as an argument and leaves the descriptor's own alone, so calls do
    // not disturb one another's place.
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("Cannot read file: ", path_, errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}
#endif

void atomicReplace(const std::filesystem::path& target,
                   const std::function<void(const ChunkWriter& write)>& produce,
                   FileStamp* written) {
  // Refused first: a refused save leaves everything beside the file as it was.
  refuseUnreplaceable(target);
  removeLeftovers(target);
  // Created only after the tidying, which would otherwise come across this write's own file.
  TempFile file(target);
  // The stamp's CRC is taken from the bytes as they go out: reading the file back would cost a
  // pass over it and take in what another program wrote after us.
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  const auto put = [&](std::string_view bytes) {
    file.write(bytes);
    if (written == nullptr) return;
    size += bytes.size();
    crc = crc32(bytes, crc);
  };
  // Small pieces from the producer are gathered so each system write is large.
  // It grows as needed: a small file takes a small one.
  std::string pending;
  constexpr std::size_t kFlushAt = 1 << 16;
  const ChunkWriter write = [&](std::string_view bytes) {
    // With 60,000 bytes pending, a piece of 10,000 would reach past 65,536: the 60,000 go out and
    // the 10,000 start a new batch. A piece of 65,536 or more is written directly, after what was
    // pending, so the order holds.
    if (pending.size() + bytes.size() < kFlushAt) {
      pending.append(bytes);
      return;
    }
    put(pending);
    pending.clear();
    if (bytes.size() >= kFlushAt)
      put(bytes);
    else
      pending.append(bytes);
  };
  produce(write);
  // Writes the last batch, which never reached the limit. Without it before the commit, the end of
  // the file would be lost.
  put(pending);
  file.commit();
  // Stamped after the rename, when the target's name leads to the new file. If anything above
  // throws, `written` stays as it was.
  if (written != nullptr) *written = writtenFileStamp(target, size, crc);
}

void atomicReplace(const std::filesystem::path& target, std::string_view bytes) {
  atomicReplace(target, [bytes](const ChunkWriter& write) { write(bytes); });
}

void replaceUnflushed(const std::filesystem::path& target, std::string_view bytes) {
  replaceUnflushed(target, [bytes](const ChunkWriter& write) { write(bytes); });
}

void replaceUnflushed(const std::filesystem::path& target,
                      const std::function<void(const ChunkWriter& write)>& produce) {
  refuseUnreplaceable(target);
  removeLeftovers(target);
  TempFile file(target);
  produce([&file](std::string_view bytes) { file.write(bytes); });
  // Skips the sync for speed: readers still see either the old or the new file, but after a power
  // loss the new content may be missing. Each piece from the producer goes straight to a system
  // write, so large pieces serve best.
  file.commit(false);
}

#ifdef _WIN32
FileLock::FileLock(const std::filesystem::path& path) {
  handle_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE)
    fail("Cannot open lock file: ", path, static_cast<int>(::GetLastError()));
  OVERLAPPED at{};
  // Waits until the lock is free. One byte at offset 0 stands for the whole file, and the
  // destructor has to unlock that same range.
  if (!::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    const int code = static_cast<int>(::GetLastError());
    ::CloseHandle(handle_);
    fail("Cannot lock file: ", path, code);
  }
}

FileLock::~FileLock() {
  OVERLAPPED at{};
  ::UnlockFileEx(handle_, 0, 1, 0, &at);
  ::CloseHandle(handle_);
}
#else
FileLock::FileLock(const std::filesystem::path& path) {
  // The file is created if needed and stays there after the lock is released. O_CLOEXEC keeps a
  // program started meanwhile from inheriting the descriptor and with it the lock.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) fail("Cannot open lock file: ", path, errno);
  // Waits for the current holder. The lock belongs to this open of the file, so a second FileLock
  // on the same path waits even within one process.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    ::close(fd_);
    fail("Cannot lock file: ", path, code);
  }
}

FileLock::~FileLock() {
  ::close(fd_);  // gives the lock back
}
#endif

std::filesystem::path tempDirectory() {
  return std::filesystem::temp_directory_path();
}

}  // namespace tablarium::platform
