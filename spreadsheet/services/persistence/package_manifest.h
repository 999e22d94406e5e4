#pragma once
// manifest.json of a workbook package, and the limits a package must keep on save and on load.
#include <cstdint>
#include <string>
#include <vector>

namespace tablarium {

// A package file larger than this is refused unread.
inline constexpr std::uint64_t kMaxPackageBytes = 1073741824;  // 1 GiB
// One member's expanded size; the save refuses what the load would refuse.
inline constexpr std::uint64_t kMaxPackageMemberBytes = 2147483648;  // 2 GiB
// All members together, the most a ZIP archive without ZIP64 can describe.
inline constexpr std::uint64_t kMaxPackageExpandedBytes = 0xFFFFFFFFull;
inline constexpr std::uint64_t kMaxPackageSheets = 1000;
// zlib's fastest level: about 3.5 times the speed of its default 6 for packages some 20% larger,
// which is what lets a save keep pace with opening the CSV.
inline constexpr int kPackageDeflateLevel = 1;

struct PackageManifest {
  std::string version = "1.0";
  std::string created;
  std::string modified;
  std::string application = "Cellforge";
  std::uint64_t sheetCount = 0;
  std::vector<std::string> sheetNames;
  bool hasIndexes = false;
  bool hasStyles = false;
  bool hasMergedCells = false;
  bool hasNamedRanges = false;
  friend bool operator==(const PackageManifest&, const PackageManifest&) = default;
};

// The compact JSON text of the manifest.
std::string manifestText(const PackageManifest& manifest);
// Parses manifest text; throws InvalidFormatException on a malformed manifest.
PackageManifest parseManifest(const std::string& text);
void writeManifest(const PackageManifest& manifest, const std::string& path);
PackageManifest readManifest(const std::string& path);

}  // namespace tablarium
