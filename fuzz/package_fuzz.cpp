// The package readers: the ZIP container, the manifest and metadata.json. The first byte picks
// the reader. Anything may be refused with an exception; nothing may crash, and nothing may come
// out of a member past its declared size.
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>

#include "fuzz/fuzz_util.h"
#include "platform/zip_archive.h"
#include "spreadsheet/services/persistence/package_manifest.h"
#include "spreadsheet/services/persistence/package_metadata.h"

using namespace tablarium;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in = fuzz::asText(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      try {
        const auto zip = platform::ZipReader::fromBytes(in);
        for (const auto& m : zip.members()) {
          if (platform::checkedMemberName(m.name) != m.name) std::abort();
          std::uint64_t seen = 0;
          try {
            zip.expand(m, [&](std::string_view b) { seen += b.size(); });
          } catch (const std::exception&) {
          }
          if (seen > m.uncompressedSize) std::abort();
          // The same into room of exactly the sizes asked for: nothing may be written past it.
          std::deque<std::unique_ptr<char[]>> rooms;
          std::uint64_t given = 0;
          try {
            zip.expandInPlace(m, platform::ZipRoom{[&](std::size_t n) {
                                                     rooms.push_back(std::make_unique<char[]>(n));
                                                     given += n;
                                                     return rooms.back().get();
                                                   },
                                                   [] {}});
          } catch (const std::exception&) {
          }
          if (given > m.uncompressedSize) std::abort();
        }
      } catch (const std::exception&) {
      }
      break;
    }
    case 1:
      try {
        const PackageManifest m = parseManifest(std::string(in));
        if (parseManifest(manifestText(m)) != m) std::abort();
      } catch (const std::exception&) {
      }
      break;
    case 2: {
      const std::string path = fuzz::writeScratch("metadata.json", in);
      LoadedWorkbook book;
      book.sheets.push_back(std::make_unique<Sheet>("Sheet1"));
      book.sheets.push_back(std::make_unique<Sheet>("Data"));
      try {
        JSONMetadataHandler json;
        const auto pending = json.readMetadata(book, path, "/nonexistent", {});
        json.restorePendingMergedCells(book, pending);
      } catch (const std::exception&) {
      }
      break;
    }
  }
  return 0;
}
