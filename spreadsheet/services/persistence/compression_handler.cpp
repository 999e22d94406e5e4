/*
 * Creates, edits, inspects and unpacks ZIP archives given by path; each operation opens the
 * archive anew and keeps no reader between calls. New content goes through atomicReplace, so an
 * archive is rebuilt whole rather than patched: adding or removing a member reads them all into
 * memory, edits the list and writes it back. Unpacking compares declared sizes with the limits
 * before it touches the destination. The state kept between calls is the compression method, which
 * the writing operations apply to each member, and the level.
 */
#include "spreadsheet/services/persistence/compression_handler.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/files.h"
#include "platform/zip_archive.h"
#include "spreadsheet/core/exceptions.h"

namespace tablarium {

namespace fs = std::filesystem;
using platform::pathFromUtf8;

namespace {

// Gives a missing archive one clear error with its path before the reader opens it. Whatever
// exists at the path passes, a folder included, so the reader still has to judge the content.
void requireArchive(const std::string& path) {
  if (!fs::exists(pathFromUtf8(path))) throw FileException("Archive file does not exist: " + path);
}

// Rewrites the archive from (name, bytes) pairs, replacing the file whole.
void writeMembers(const std::string& archivePath,
                  const std::vector<std::pair<std::string, std::string>>& members,
                  std::uint16_t method) {
  platform::atomicReplace(pathFromUtf8(archivePath), [&](const platform::ChunkWriter& write) {
    platform::ZipWriter zip(write);
    for (const auto& [name, bytes] : members) zip.add(name, method, bytes);
    // Has to come after the last add: a ZIP archive ends with the central directory that lists its
    // members.
    zip.finish();
  });
}

// Holds all members expanded in memory at once, in archive order, so the cost is the archive's
// uncompressed size, not its file size.
std::vector<std::pair<std::string, std::string>> readMembers(const std::string& archivePath) {
  const platform::ZipReader zip(pathFromUtf8(archivePath));
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& m : zip.members()) out.emplace_back(m.name, zip.expandToString(m));
  return out;
}

// Creates the parent folders on demand and overwrites a file already at the target. Size limits
// are the callers' job and must be checked before this runs.
void writeMemberFile(const platform::ZipReader& zip, const platform::ZipMemberInfo& m,
                     const fs::path& target) {
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw FileException("Cannot write file: " + platform::pathToUtf8(target));
  zip.expand(
      m, [&](std::string_view b) { out.write(b.data(), static_cast<std::streamsize>(b.size())); });
  // Closing flushes the buffered tail, so a full disk may show only here. The stream's error state
  // sticks, so the check after it also catches a write that failed during the expansion.
  out.close();
  if (!out) throw FileException("Cannot write file: " + platform::pathToUtf8(target));
}

OutOfRangeException memberTooLarge(const platform::ZipMemberInfo& m) {
  return OutOfRangeException("ZIP member is larger than the load limit: " + m.name);
}

}  // namespace

// Both limits are inclusive. With 100 per member and 150 in total, members of 100 and 50 bytes
// pass; one more byte makes 151 and throws.
void checkExtractLimits(const platform::ZipReader& zip, const ExtractLimits& limits) {
  std::uint64_t total = 0;
  for (const auto& m : zip.members()) {
    if (m.uncompressedSize > limits.maxMemberBytes) throw memberTooLarge(m);
    total += m.uncompressedSize;
    if (total > limits.maxTotalBytes)
      throw OutOfRangeException("ZIP archive expands past the load limit");
  }
}

void CompressionHandler::compressDirectory(const std::string& sourceFolder,
                                           const std::string& archivePath, std::uint8_t option) {
  compressDirectory(sourceFolder, archivePath, option, platform::kZipMaxBytes, 6);
}

void CompressionHandler::compressDirectory(const std::string& sourceFolder,
                                           const std::string& archivePath, std::uint8_t,
                                           std::uint64_t maxArchiveBytes, int level) {
  const fs::path root = pathFromUtf8(sourceFolder);
  // symlink_status does not follow links, so a source path that is itself a link to a folder is
  // refused too.
  if (!fs::is_directory(fs::symlink_status(root)))
    throw FileException("Source directory does not exist: " + sourceFolder);
  // The list is complete before the archive is begun, so nothing created inside the source folder
  // during the write can become a member.
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // Links must be sorted out first, because is_regular_file follows a link and would accept one
    // that points to a file.
    if (it->is_symlink()) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(it->path());
  }
  const std::uint16_t method = compressionMethod_;
  platform::atomicReplace(pathFromUtf8(archivePath), [&](const platform::ChunkWriter& write) {
    std::uint64_t written = 0;
    platform::ZipWriter zip(
        [&](std::string_view bytes) {
          // Counts what the ZIP writer puts out, headers included, and tests before passing the
          // chunk on. With a limit of 1000 and 990 bytes written, a chunk of 20 throws unwritten,
          // while one of 10 still fits.
          written += bytes.size();
          if (written > maxArchiveBytes)
            throw OutOfRangeException("Archive would be larger than " +
                                      std::to_string(maxArchiveBytes) + " bytes");
          write(bytes);
        },
        level);
    for (const auto& file : files) {
      // Members are named relative to the packed folder: for root a/b the file a/b/c/d.txt becomes
      // c/d.txt.
      const std::string name = platform::pathToUtf8(file.lexically_relative(root));
      zip.add(name, method, [&](const platform::ZipSink& sink) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw FileException("Cannot read file: " + platform::pathToUtf8(file));
        std::string buf(1 << 16, '\0');
        // The last read usually falls short and sets the stream's fail state, yet gcount still
        // tells how much arrived. A file of 70000 bytes gives chunks of 65536 and 4464.
        while (in) {
          in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
          const auto n = static_cast<std::size_t>(in.gcount());
          if (n > 0) sink(std::string_view(buf.data(), n));
        }
      });
    }
    zip.finish();
  });
}

void CompressionHandler::extractAll(const std::string& archivePath,
                                    const std::string& destinationFolder) {
  extractAll(archivePath, destinationFolder, ExtractLimits{});
}

void CompressionHandler::extractAll(const std::string& archivePath,
                                    const std::string& destinationFolder,
                                    const ExtractLimits& limits) {
  requireArchive(archivePath);
  const platform::ZipReader zip(pathFromUtf8(archivePath));
  // Comes before the destination folder is created, so a refused archive leaves no trace there.
  checkExtractLimits(zip, limits);
  const fs::path root = pathFromUtf8(destinationFolder);
  fs::create_directories(root);
  for (const auto& m : zip.members()) {
    // Folder entries are skipped since writeMemberFile makes the folders that files need; an empty
    // folder in the archive is therefore not recreated.
    if (m.isFolder()) continue;
    writeMemberFile(zip, m, root / pathFromUtf8(m.name));
  }
}

void CompressionHandler::extractFile(const std::string& archivePath, const std::string& memberName,
                                     const std::string& destinationFolder) {
  extractFile(archivePath, memberName, destinationFolder, ExtractLimits{}.maxMemberBytes);
}

void CompressionHandler::extractFile(const std::string& archivePath, const std::string& memberName,
                                     const std::string& destinationFolder,
                                     std::uint64_t maxMemberBytes) {
  requireArchive(archivePath);
  const platform::ZipReader zip(pathFromUtf8(archivePath));
  // Looks up the name as checkedMemberName returns it, the same form under which addFile stores a
  // member.
  const auto* m = zip.find(platform::checkedMemberName(memberName));
  if (m == nullptr) throw NotFoundException("File not found in archive: " + memberName);
  if (m->uncompressedSize > maxMemberBytes) throw memberTooLarge(*m);
  writeMemberFile(zip, *m, pathFromUtf8(destinationFolder) / pathFromUtf8(m->name));
}

std::vector<std::string> CompressionHandler::listFiles(const std::string& archivePath) {
  requireArchive(archivePath);
  std::vector<std::string> names;
  const platform::ZipReader zip(pathFromUtf8(archivePath));
  for (const auto& m : zip.members()) names.push_back(m.name);
  return names;
}

bool CompressionHandler::containsFile(const std::string& archivePath,
                                      const std::string& memberName) {
  requireArchive(archivePath);
  return platform::ZipReader(pathFromUtf8(archivePath)).find(memberName) != nullptr;
}

std::uint32_t CompressionHandler::getFileInfo(const std::string& archivePath,
                                              const std::string& memberName) {
  requireArchive(archivePath);
  const platform::ZipReader zip(pathFromUtf8(archivePath));
  const auto* m = zip.find(memberName);
  if (m == nullptr) throw NotFoundException("File not found in archive: " + memberName);
  return static_cast<std::uint32_t>(m->uncompressedSize);
}

// The map's values are paths of source files, not contents. All are read before the archive is
// replaced, so an unreadable source leaves an existing archive as it was.
void CompressionHandler::createArchive(const std::string& archivePath,
                                       const std::map<std::string, std::string>& files) {
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& [name, file] : files)
    members.emplace_back(name, platform::readWholeFile(pathFromUtf8(file)));
  writeMembers(archivePath, members, compressionMethod_);
}

void CompressionHandler::addFile(const std::string& archivePath, const std::string& memberName,
                                 const std::string& data) {
  // A missing archive counts as an empty one, so this call can also create it.
  auto members = fs::exists(pathFromUtf8(archivePath))
                     ? readMembers(archivePath)
                     : std::vector<std::pair<std::string, std::string>>{};
  const std::string name = platform::checkedMemberName(memberName);
  // Keeps one member per name. A replaced member moves to the end: adding a to an archive of a, b
  // gives b, a.
  std::erase_if(members, [&](const auto& m) { return m.first == name; });
  members.emplace_back(name, data);
  writeMembers(archivePath, members, compressionMethod_);
}

void CompressionHandler::removeFile(const std::string& archivePath, const std::string& memberName) {
  requireArchive(archivePath);
  auto members = readMembers(archivePath);
  // A name that is not present is no error: the list stays the same and the archive is written
  // again.
  std::erase_if(members, [&](const auto& m) { return m.first == memberName; });
  writeMembers(archivePath, members, compressionMethod_);
}

void CompressionHandler::setCompressionLevel(std::int32_t level) {
  if (level < 0 || level > 9)
    throw InvalidValueException("Compression level must be between 0 and 9");
  compressionLevel_ = level;
}

ArchiveStatistics CompressionHandler::getStatistics(const std::string& archivePath) {
  requireArchive(archivePath);
  ArchiveStatistics s;
  const platform::ZipReader zip(pathFromUtf8(archivePath));
  for (const auto& m : zip.members()) {
    ++s.memberCount;
    s.totalUncompressed += m.uncompressedSize;
    s.totalCompressed += m.compressedSize;
    s.memberNames.push_back(m.name);
  }
  // Compressed over uncompressed, so smaller means better packed: 250 bytes for 1000 give 0.25.
  // With nothing to divide by, the ratio stays 0.0.
  if (s.totalUncompressed != 0)
    s.ratio = static_cast<double>(s.totalCompressed) / static_cast<double>(s.totalUncompressed);
  return s;
}

bool CompressionHandler::verifyArchive(const std::string& archivePath) {
  try {
    if (!fs::exists(pathFromUtf8(archivePath))) return false;
    const platform::ZipReader zip(pathFromUtf8(archivePath));
    // Expands each member and drops the bytes; all that counts is whether opening or expanding
    // throws, which becomes false below.
    for (const auto& m : zip.members()) zip.expand(m, [](std::string_view) {});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tablarium
