#pragma once
// Whether a file is still the one a table read or wrote: its size and last write time, at the
// file system's full resolution, and where those cannot tell, a CRC-32 of its bytes.
#include <cstdint>
#include <filesystem>

namespace tablarium::platform {

struct FileStamp {
  bool exists = false;  // a regular file was there and could be read
  std::uint64_t size = 0;
  // Last write time in the file system's own units (100 ns on Windows, 1 ns elsewhere); only
  // compared with another stamp of this machine.
  std::int64_t time = 0;
  std::uint32_t crc32 = 0;  // of the whole file
  bool operator==(const FileStamp&) const = default;
};

// The file's stamp now, its bytes read whole for the CRC. exists false when no regular file is
// there or it cannot be read.
FileStamp fileStamp(const std::filesystem::path& path) noexcept;

// The file's size and last write time, crc32 0, without reading it: cheap enough to ask often.
FileStamp fileSizeAndTime(const std::filesystem::path& path) noexcept;

// The stamp of `size` bytes of CRC `crc` that this program has just written to `path`, with the
// file's last write time read now; nothing is read from the file. A file of another size there
// (another program wrote it since) keeps the size written, so the stamp does not describe it; no
// file there gives a void stamp.
FileStamp writtenFileStamp(const std::filesystem::path& path, std::uint64_t size,
                           std::uint32_t crc) noexcept;

// Whether a regular file is at `path` that `stamp` does not describe: another size or time, or,
// when both agree (a rewrite within the time's resolution, or a time set back), other bytes. A
// void stamp (exists false) describes no file; no file there is no change.
bool fileChangedSince(const std::filesystem::path& path, const FileStamp& stamp) noexcept;

}  // namespace tablarium::platform
