#pragma once
// metadata.json of a workbook package: everything about the sheets that their cell lists do not
// hold, written and read back. Reading is tolerant: a bad part is reported and skipped; only an
// unreadable or unparsable file fails.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "spreadsheet/core/json_text.h"
#include "spreadsheet/services/persistence/package_records.h"

namespace tablarium {

// Merged regions are applied after the cells are loaded.
struct PendingMergedCells {
  std::string sheetName;
  Json mergedCells;
};

// Texts that stand for the non-finite numbers, which JSON cannot hold.
inline constexpr std::string_view kJsonNaN = "NaN";
inline constexpr std::string_view kJsonInfinity = "Infinity";
inline constexpr std::string_view kJsonNegInfinity = "-Infinity";

// A floating value as JSON: a number, or one of the texts above when it is not finite.
Json floatToJson(double x);
// Reads what floatToJson writes; otherwise the JSON layer's floating read.
double floatFromJson(const Json& v);

// "<name with blanks, / and \ as _>_<first 8 hex digits of MD5 of the name>.idx". Throws when the
// result is no plain file name (a sheet name made of dots only, a device name, ":" ...).
std::string indexFileName(const std::string& sheetName);

// Fills `bytes` with the index file of that plain name from the package's "data" folder; false
// when there is none. May throw when the file is there but cannot be read.
using IndexFileSource = std::function<bool(const std::string& name, IndexBytes& bytes)>;

// Takes a sheet's index file: its plain name and its bytes.
using IndexFileSink = std::function<void(const std::string& name, const IndexBytes& bytes)>;

class JSONMetadataHandler {
 public:
  virtual ~JSONMetadataHandler() = default;

  // Writes metadata.json at `path` and each sheet's index file into the "data" folder beside it.
  virtual void writeMetadata(const PackageWorkbook& workbook, const std::string& path,
                             const IndexManagerFactory& factory);
  // Applies metadata.json to sheets that exist by name; returns the merges still to apply.
  virtual std::vector<PendingMergedCells> readMetadata(LoadedWorkbook& workbook,
                                                       const std::string& path,
                                                       const std::string& extractFolder,
                                                       const IndexManagerFactory& factory);
  // The same from metadata.json's text, the index files taken from `indexFiles`.
  std::vector<PendingMergedCells> readMetadataText(LoadedWorkbook& workbook,
                                                   const std::string& text,
                                                   const IndexFileSource& indexFiles,
                                                   const IndexManagerFactory& factory);
  virtual void restorePendingMergedCells(LoadedWorkbook& workbook,
                                         const std::vector<PendingMergedCells>& pending);

  // The metadata document itself, without files (the index files are written when dataFolder
  // is not empty).
  Json buildMetadata(const PackageWorkbook& workbook, const std::string& dataFolder,
                     const IndexManagerFactory& factory);
  // The same, each index file handed to `indexFiles`.
  Json buildMetadata(const PackageWorkbook& workbook, const IndexFileSink& indexFiles,
                     const IndexManagerFactory& factory);
  static Json writeColumnTypes(const Sheet& sheet);
  static Json writeConditionalFormatting(const Sheet& sheet);
  static Json writeMergedCells(const Sheet& sheet);
  static Json writeDimensionsDetail(const Sheet& sheet);
  static Json writeStyles();

  static void readColumnTypes(const Json& array, Sheet& sheet);
  static void readColumnTypeSpec(const std::string& key, const Json& spec, Sheet& sheet);
  static void readConditionalFormatting(const Json& array, Sheet& sheet);
  static void readDimensionsDetail(const Json& object, Sheet& sheet);
  static void readNamedRanges(const Json& array, LoadedWorkbook& workbook);
  static void readMergedCells(const Json& array, Sheet& sheet);
  static void readIndexes(const Json& object, Sheet& sheet, const std::string& baseFolder,
                          const IndexManagerFactory& factory);
  static void readIndexes(const Json& object, Sheet& sheet, const IndexFileSource& indexFiles,
                          const IndexManagerFactory& factory);
};

}  // namespace tablarium
