#pragma once
// Packs a folder into a ZIP archive and back, plus a few single-member operations on archive
// files. Archives are outside input: unpacking refuses unsafe member names and decompression
// bombs before writing anything.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tablarium {

struct ArchiveStatistics {
  std::uint64_t memberCount = 0;
  std::uint64_t totalUncompressed = 0;
  std::uint64_t totalCompressed = 0;
  double ratio = 0.0;
  std::vector<std::string> memberNames;
};

// What an unpack accepts: each member's declared size and the sum of them.
struct ExtractLimits {
  std::uint64_t maxMemberBytes = 0xFFFFFFFFull;
  std::uint64_t maxTotalBytes = 0xFFFFFFFFull;
};

namespace platform {
class ZipReader;
}

// Throws when a member's declared size or the sum of them passes the limits.
void checkExtractLimits(const platform::ZipReader& zip, const ExtractLimits& limits);

class CompressionHandler {
 public:
  virtual ~CompressionHandler() = default;

  // Links inside the folder are not followed: only regular files become members.
  virtual void compressDirectory(const std::string& sourceFolder, const std::string& archivePath,
                                 std::uint8_t option);
  // The same, refusing (and writing nothing) when the archive would pass maxArchiveBytes, with
  // zlib's deflate level `level`.
  void compressDirectory(const std::string& sourceFolder, const std::string& archivePath,
                         std::uint8_t option, std::uint64_t maxArchiveBytes, int level);
  // Every member is checked (names, sizes against `limits`) before the first file is written.
  virtual void extractAll(const std::string& archivePath, const std::string& destinationFolder);
  void extractAll(const std::string& archivePath, const std::string& destinationFolder,
                  const ExtractLimits& limits);
  virtual void extractFile(const std::string& archivePath, const std::string& memberName,
                           const std::string& destinationFolder);
  // The same, refusing a member whose size passes maxMemberBytes before anything is written.
  void extractFile(const std::string& archivePath, const std::string& memberName,
                   const std::string& destinationFolder, std::uint64_t maxMemberBytes);
  virtual std::vector<std::string> listFiles(const std::string& archivePath);
  virtual bool containsFile(const std::string& archivePath, const std::string& memberName);
  virtual std::uint32_t getFileInfo(const std::string& archivePath, const std::string& memberName);
  virtual void createArchive(const std::string& archivePath,
                             const std::map<std::string, std::string>& files);
  virtual void addFile(const std::string& archivePath, const std::string& memberName,
                       const std::string& data);
  virtual void removeFile(const std::string& archivePath, const std::string& memberName);
  virtual void setCompressionMethod(std::uint16_t method) { compressionMethod_ = method; }
  virtual void setCompressionLevel(std::int32_t level);
  virtual ArchiveStatistics getStatistics(const std::string& archivePath);
  virtual bool verifyArchive(const std::string& archivePath);

  std::uint16_t compressionMethod() const noexcept { return compressionMethod_; }
  std::int32_t compressionLevel() const noexcept { return compressionLevel_; }

 private:
  std::uint16_t compressionMethod_ = 8;
  std::int32_t compressionLevel_ = 6;
};

}  // namespace tablarium
