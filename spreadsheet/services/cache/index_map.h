#pragma once
// The records of index_map.json, the description of an entry's per-column index files, and their
// JSON form. The file is outside input: reading it accepts only column ids and kind words of the
// forms the cache makes itself, so no name read back can reach a path outside the entry.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>

#include "spreadsheet/core/json_text.h"

namespace tablarium {

// Written only when nodeCount is not 0; absent reads as zeros with a NaN average.
struct HMTInfo {
  std::int64_t nodeCount = 0;
  std::int64_t maxDepth = 0;
  double avgDistance = std::numeric_limits<double>::quiet_NaN();
  std::int64_t blockSize = 0;
  bool hasBlockSize = false;
};

// Written only when neither bound is NaN and they are not both 0.
struct NumericInfo {
  double min = std::numeric_limits<double>::quiet_NaN();
  double max = std::numeric_limits<double>::quiet_NaN();
  bool hasNegative = false;
};

// Written only when keyCount is not 0.
struct ARTInfo {
  std::int64_t keyCount = 0;
  std::int64_t maxPrefixLength = 0;
};

struct SingleIndexInfo {
  std::string indexType;
  std::string fileName;
  std::string indexHash;  // upper-case hex MD5 of the file's bytes
  std::int64_t fileSizeBytes = 0;
  std::int64_t recordCount = 0;
  std::int64_t buildTimeMs = 0;
  std::string createdAt;
  std::string lastModified;
  HMTInfo hmtInfo;
  NumericInfo numericInfo;
  ARTInfo artInfo;
};

struct ColumnIndexInfo {
  std::string columnId;
  std::int64_t currentColumnIndex = 0;
  std::string columnName;
  std::string columnHash;  // upper-case hex MD5 of the column sample
  std::string dataType;
  std::string createdAt;
  std::string lastModified;
  std::map<std::string, SingleIndexInfo> indexes;  // by kind
};

struct IndexMapStatistics {
  std::int64_t totalIndexes = 0;
  std::int64_t totalSizeBytes = 0;
  std::int64_t totalBuildTimeMs = 0;
};

struct IndexMap {
  std::string created;
  std::string lastModified;
  std::map<std::string, ColumnIndexInfo> indexes;     // by column id
  std::map<std::int64_t, std::string> columnMapping;  // current column number -> column id
  IndexMapStatistics statistics;

  // Counts every index entry of every column afresh.
  void recomputeStatistics();
};

// "col_" followed by 12 upper-case hexadecimal digits.
bool isColumnIdName(std::string_view id);
// One of "art", "hmt", "bool", "range".
bool isIndexKindWord(std::string_view kind);

Json indexMapToJson(const IndexMap& map);
// Fails (with the JSON layer's message, or "Invalid column id in index map: ..." / "Invalid
// index kind in index map: ...") on a missing required key, a wrong type or a name the cache
// would not make.
IndexMap indexMapFromJson(const Json& json);

}  // namespace tablarium
