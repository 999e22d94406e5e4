#pragma once
// A small ZIP container over zlib: members stored (0) or deflated (8). No ZIP64: archives past
// 4 GB or 65,535 members are refused with a clear error on both reading and writing. Reading
// treats the archive as outside input: names, offsets, sizes and CRCs are all checked.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace tablarium::platform {

inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflate = 8;
inline constexpr std::uint64_t kZipMaxMembers = 65535;
inline constexpr std::uint64_t kZipMaxBytes = 0xFFFFFFFFull;

// An archive or zlib stream that cannot be read: std::errc::illegal_byte_sequence as the code and
// the reader's message alone as the text (a plain std::system_error would append the code's).
class ArchiveError : public std::system_error {
 public:
  explicit ArchiveError(const std::string& message)
      : std::system_error(std::make_error_code(std::errc::illegal_byte_sequence)), text_(message) {}
  const char* what() const noexcept override { return text_.what(); }

 private:
  std::runtime_error text_;  // holds the text so that copying, as a throw may, cannot throw
};

// The member name with "\" turned into "/", or throws ArchiveError "Unsafe member name:
// <name>" for names that could land outside a destination folder on either target: empty,
// absolute ("/x", "\x"), with ":" (drive forms) or NUL, with an empty, "." or ".." component,
// or with a device name (CON, NUL, COM1, ...) as a component. A trailing "/" (folder entry) is
// allowed.
std::string checkedMemberName(std::string_view name);

struct ZipMemberInfo {
  std::string name;  // as checked by checkedMemberName
  std::uint16_t method = kZipStored;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t localHeaderOffset = 0;
  // A deflated member this writer split into independent blocks of blockBytes input each: the
  // compressed size of every block, so that a reader may inflate them side by side. Other tools
  // see an extra field they do not know and read the member as one stream.
  std::uint32_t blockBytes = 0;
  std::vector<std::uint32_t> blockSizes;
  bool isFolder() const { return !name.empty() && name.back() == '/'; }
};

// Inflates a zlib stream (RFC 1950: header, deflate data, Adler-32). Throws ArchiveError
// when the stream is damaged or cut short, or would inflate past maxBytes.
std::string inflateZlib(std::string_view bytes, std::uint64_t maxBytes);

// Bytes of an expanded member arrive in pieces.
using ZipSink = std::function<void(std::string_view bytes)>;

// Room in the caller's memory for a member's bytes: `take(n)` gives room for the next n bytes,
// after all room given before, and may be asked several times ahead of the filling; `filled()`
// says the oldest room given and not yet reported now holds its bytes.
struct ZipRoom {
  std::function<char*(std::size_t n)> take;
  std::function<void()> filled;
};

// Opens an archive file and reads its central directory. Throws ArchiveError with a
// message naming the fault.
class ZipReader {
 public:
  explicit ZipReader(const std::filesystem::path& path);
  // An archive held in memory (the bytes must outlive the reader).
  static ZipReader fromBytes(std::string_view bytes);

  const std::vector<ZipMemberInfo>& members() const noexcept { return members_; }
  const ZipMemberInfo* find(std::string_view name) const;
  // Expands one member; fails when it inflates past its declared size, is cut short or its CRC
  // does not match. Nothing past the declared size ever reaches the sink.
  void expand(const ZipMemberInfo& member, const ZipSink& sink) const;
  std::string expandToString(const ZipMemberInfo& member) const;
  // The same into room the caller gives: the blocks of a member deflated in independent blocks
  // are inflated side by side straight into it, sparing a copy of every byte. Bytes already
  // reported filled are not taken back when a later check fails. No task writes into the room
  // any more once this returns or throws.
  void expandInPlace(const ZipMemberInfo& member, const ZipRoom& room) const;

 private:
  ZipReader() = default;
  void readDirectory();
  std::string readAt(std::uint64_t offset, std::uint64_t size) const;
  bool hasUsableBlocks(const ZipMemberInfo& member) const;
  std::uint64_t dataStartOf(const ZipMemberInfo& member) const;
  void expandStream(const ZipMemberInfo& member, std::uint64_t dataStart,
                    const ZipSink& sink) const;
  void expandBlocks(const ZipMemberInfo& member, std::uint64_t dataStart,
                    const ZipRoom& room) const;

  std::filesystem::path path_;
  std::string_view memory_;
  bool inMemory_ = false;
  std::uint64_t size_ = 0;
  std::uint64_t directoryOffset_ = 0;
  std::vector<ZipMemberInfo> members_;
  // Member name to its place in members_: the duplicate check and find() stay linear in the
  // member count (65,535 names compared pairwise took seconds).
  std::unordered_map<std::string, std::size_t> byName_;
};

// Writes an archive as a stream of bytes; members go out one after another with a data
// descriptor, so nothing needs to be sought back. Names are checked as the reader checks them.
class ZipWriter {
 public:
  // `level`: zlib's 1 (fastest) to 9 (smallest); 6 is zlib's default.
  explicit ZipWriter(std::function<void(std::string_view)> out, int level = 6);
  // Adds a member whose bytes come from `produce`, which calls the given writer any number of
  // times. Fails with "unsupported compression method" for a method other than 0 and 8.
  void add(std::string_view name, std::uint16_t method,
           const std::function<void(const ZipSink& write)>& produce);
  void add(std::string_view name, std::uint16_t method, std::string_view bytes);
  // Writes the central directory; no member may be added afterwards.
  void finish();

 private:
  void emit(std::string_view bytes);
  void deflateMember(ZipMemberInfo& member,
                     const std::function<void(const ZipSink& write)>& produce);

  std::function<void(std::string_view)> out_;
  int level_;
  std::uint64_t offset_ = 0;
  std::vector<ZipMemberInfo> members_;
  bool finished_ = false;
};

}  // namespace tablarium::platform
