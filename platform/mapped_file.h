#pragma once
// A file's bytes mapped read-only into memory, shared with the system's file cache: reading a
// large file this way copies nothing and asks for no fresh memory. The file must keep its length
// while mapped: map only files that are replaced by a rename, never rewritten in place.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tablarium::platform {

class MappedFile {
 public:
  // Throws std::system_error naming the file when it cannot be opened or mapped, or is not a
  // plain file.
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Null for an empty file.
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tablarium::platform
