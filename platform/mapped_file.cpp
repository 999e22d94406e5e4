/*
 * Maps a whole regular file read-only, with one constructor and destructor pair for Windows and
 * one for POSIX systems. The constructor opens the file, checks its kind and size, maps it and
 * closes its handles at once, since the view alone keeps the contents reachable until the
 * destructor unmaps it. The members are set last, and an empty file leaves them null and zero.
 */
#include "platform/mapped_file.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tablarium::platform {
namespace {

[[noreturn]] void failToMap(const std::filesystem::path& path, int code) {
  throw std::system_error(code, std::system_category(), "Cannot map file: " + pathToUtf8(path));
}

}  // namespace

#ifdef _WIN32
MappedFile::MappedFile(const std::filesystem::path& path) {
  // A rename over the file (a new save) may go ahead; the mapping keeps the old bytes.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) failToMap(path, static_cast<int>(::GetLastError()));
  LARGE_INTEGER size;
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size)) {
    const int code = static_cast<int>(::GetLastError());
    ::CloseHandle(file);
    // A pipe or device can be turned down without any system error being set, so a code of 0 is
    // replaced to keep the exception from reporting success.
    failToMap(path, code != 0 ? code : static_cast<int>(ERROR_INVALID_FUNCTION));
  }
  // Windows refuses to create a mapping of an empty file.
  if (size.QuadPart == 0) {
    ::CloseHandle(file);
    return;
  }
  HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // Read before CloseHandle, which may overwrite the last error.
  const int mappingCode = static_cast<int>(::GetLastError());
  ::CloseHandle(file);
  if (mapping == nullptr) failToMap(path, mappingCode);
  // A length of 0 maps everything up to the end of the mapping.
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  const int viewCode = static_cast<int>(::GetLastError());
  ::CloseHandle(mapping);
  if (view == nullptr) failToMap(path, viewCode);
  data_ = static_cast<const std::uint8_t*>(view);
  size_ = static_cast<std::size_t>(size.QuadPart);
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
}
#else
MappedFile::MappedFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failToMap(path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int code = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    failToMap(path, code);
  }
  // mmap rejects a length of 0 with EINVAL.
  if (st.st_size == 0) {
    ::close(fd);
    return;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  const int code = errno;
  ::close(fd);
  // mmap reports failure as MAP_FAILED, which is not null.
  if (view == MAP_FAILED) failToMap(path, code);
  data_ = static_cast<const std::uint8_t*>(view);
  size_ = size;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}
#endif

}  // namespace tablarium::platform
