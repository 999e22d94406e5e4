/*
 * Describes a file by size, write time and CRC, and tells later whether the file still fits that
 * description. The cheap system query comes first in each function, and bytes are read only when
 * the answer depends on them. Errors become a void stamp or a "changed" answer, since these
 * functions are noexcept.
 */
#include "platform/file_stamp.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crc32.h"
#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tablarium::platform {
namespace {

// Size and last write time without reading the file; exists false for no regular file.
FileStamp sizeAndTime(const std::filesystem::path& path) noexcept {
  FileStamp stamp;
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return stamp;
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return stamp;
  stamp.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  stamp.time =
      static_cast<std::int64_t>((std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                data.ftLastWriteTime.dwLowDateTime);
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
  stamp.exists = true;
  return stamp;
}

std::optional<std::uint32_t> contentCrc(const std::filesystem::path& path) noexcept {
  try {
    const InputFile file(path);
    std::string block(std::size_t{1} << 20, '\0');
    std::uint32_t crc = 0;
    for (std::uint64_t at = 0;;) {
      const std::size_t got = file.readAt(at, block.data(), block.size());
      if (got == 0) return crc;
      // Passing the CRC so far as the seed makes the blocks count as one long string, so the file
      // need not fit in memory. An empty file gives 0.
      crc = crc32(std::string_view(block.data(), got), crc);
      at += got;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

FileStamp fileSizeAndTime(const std::filesystem::path& path) noexcept {
  return sizeAndTime(path);
}

FileStamp fileStamp(const std::filesystem::path& path) noexcept {
  // Taken before the bytes are read: if the file is rewritten during the read, the stamp keeps the
  // old time and a later comparison can notice the new one.
  FileStamp stamp = sizeAndTime(path);
  if (!stamp.exists) return stamp;
  const std::optional<std::uint32_t> crc = contentCrc(path);
  if (!crc) return FileStamp{};
  stamp.crc32 = *crc;
  return stamp;
}

FileStamp writtenFileStamp(const std::filesystem::path& path, std::uint64_t size,
                           std::uint32_t crc) noexcept {
  FileStamp stamp = sizeAndTime(path);
  if (!stamp.exists) return FileStamp{};
  // The caller's size replaces the one found on disk, so that size and CRC describe the same
  // bytes.
  stamp.size = size;
  stamp.crc32 = crc;
  return stamp;
}

bool fileChangedSince(const std::filesystem::path& path, const FileStamp& stamp) noexcept {
  const FileStamp now = sizeAndTime(path);
  if (!now.exists) return false;
  if (!stamp.exists || now.size != stamp.size || now.time != stamp.time) return true;
  const std::optional<std::uint32_t> crc = contentCrc(path);
  // Reached only when size and time agree. A file that cannot be read counts as changed, because
  // nothing shows that it is the same.
  return !crc || *crc != stamp.crc32;
}

}  // namespace tablarium::platform
