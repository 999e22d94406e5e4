/*
 * Converts the index map between its structs and JSON, checking the column id and kind keys on the
 * way in. Writing descends from the map to its columns to their index kinds, and reading follows
 * the same nesting, with each level handing its sub-object to the function below. Required keys go
 * through jsonRequire, while the optional blocks go through optionalObject and leave the struct
 * defaults in place when absent. Statistics are written and read as stored numbers, so
 * recomputeStatistics has to run after the entries change for the totals to match them.
 */
#include "spreadsheet/services/cache/index_map.h"

#include <charconv>
#include <stdexcept>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/indexing/manager/index_kind.h"

namespace tablarium {
namespace {

// Integers and reals alike: a writer may store a whole-valued bound as an integer.
double numberOf(const Json& v) {
  if (!v.is_number()) throw InvalidFormatException("JSONValue is not a number");
  return v.get<double>();
}

// Treats a missing key and an explicit null alike, returning nullptr for both, so callers keep
// their defaults. A value that is present goes through jsonObject. The pointer is borrowed from
// the document and must not outlive it.
const Json* optionalObject(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &jsonObject(*it);
}

Json hmtToJson(const HMTInfo& h) {
  Json j = {{"nodeCount", h.nodeCount}, {"maxDepth", h.maxDepth}};
  // JSON has no NaN: an unknown average is written as null and read back as NaN.
  j["avgDistance"] =
      std::isnan(h.avgDistance) || std::isinf(h.avgDistance) ? Json(nullptr) : Json(h.avgDistance);
  // The flag decides, not the value, so a block size of 0 that was really set is still written.
  if (h.hasBlockSize) j["blockSize"] = h.blockSize;
  return j;
}

HMTInfo hmtFromJson(const Json& j) {
  HMTInfo h;
  h.nodeCount = jsonInteger(jsonRequire(j, "nodeCount"));
  h.maxDepth = jsonInteger(jsonRequire(j, "maxDepth"));
  const Json& avg = jsonRequire(j, "avgDistance");
  // On null the field keeps its NaN default, which completes the round trip begun in hmtToJson.
  if (!avg.is_null()) h.avgDistance = numberOf(avg);
  // Absence leaves hasBlockSize false, so a stored 0 and no stored value stay distinct. A null
  // here is not taken as absence: it goes to jsonInteger like any other value.
  if (const auto it = j.find("blockSize"); it != j.end()) {
    h.blockSize = jsonInteger(*it);
    h.hasBlockSize = true;
  }
  return h;
}

// Always writes the common fields and adds each kind-specific block only when it carries data.
// singleFromJson relies on the same rule: a block left out comes back as that struct's defaults.
Json singleToJson(const SingleIndexInfo& s) {
  Json j = {{"indexType", s.indexType},     {"fileName", s.fileName},
            {"indexHash", s.indexHash},     {"fileSizeBytes", s.fileSizeBytes},
            {"recordCount", s.recordCount}, {"buildTimeMs", s.buildTimeMs},
            {"createdAt", s.createdAt},     {"lastModified", s.lastModified}};
  if (s.hmtInfo.nodeCount != 0) j["hmtInfo"] = hmtToJson(s.hmtInfo);
  const NumericInfo& n = s.numericInfo;
  // Both bounds must be finite because JSON cannot hold NaN or infinity. Bounds of -3 and 0 are
  // written, since only one of them is 0; bounds of 0 and 0 are left out and read back as NaN.
  if (std::isfinite(n.min) && std::isfinite(n.max) && !(n.min == 0 && n.max == 0)) {
    j["numericInfo"] = {{"min", n.min}, {"max", n.max}, {"hasNegative", n.hasNegative}};
  }
  if (s.artInfo.keyCount != 0) {
    j["artInfo"] = {{"keyCount", s.artInfo.keyCount},
                    {"maxPrefixLength", s.artInfo.maxPrefixLength}};
  }
  return j;
}

// The eight common fields are required and the three blocks optional, but a block that is present
// must be complete: numericInfo with min and no max goes through jsonRequire for the missing key.
SingleIndexInfo singleFromJson(const Json& j) {
  jsonObject(j);
  SingleIndexInfo s;
  s.indexType = jsonString(jsonRequire(j, "indexType"));
  s.fileName = jsonString(jsonRequire(j, "fileName"));
  s.indexHash = jsonString(jsonRequire(j, "indexHash"));
  s.fileSizeBytes = jsonInteger(jsonRequire(j, "fileSizeBytes"));
  s.recordCount = jsonInteger(jsonRequire(j, "recordCount"));
  s.buildTimeMs = jsonInteger(jsonRequire(j, "buildTimeMs"));
  s.createdAt = jsonString(jsonRequire(j, "createdAt"));
  s.lastModified = jsonString(jsonRequire(j, "lastModified"));
  if (const Json* h = optionalObject(j, "hmtInfo")) s.hmtInfo = hmtFromJson(*h);
  if (const Json* n = optionalObject(j, "numericInfo")) {
    s.numericInfo.min = numberOf(jsonRequire(*n, "min"));
    s.numericInfo.max = numberOf(jsonRequire(*n, "max"));
    s.numericInfo.hasNegative = jsonBool(jsonRequire(*n, "hasNegative"));
  }
  if (const Json* a = optionalObject(j, "artInfo")) {
    s.artInfo.keyCount = jsonInteger(jsonRequire(*a, "keyCount"));
    s.artInfo.maxPrefixLength = jsonInteger(jsonRequire(*a, "maxPrefixLength"));
  }
  return s;
}

Json columnToJson(const ColumnIndexInfo& c) {
  Json indexes = Json::object();
  for (const auto& [kind, info] : c.indexes) indexes[kind] = singleToJson(info);
  // The local object is moved in, which avoids copying the whole tree of index records.
  return {{"columnId", c.columnId},         {"currentColumnIndex", c.currentColumnIndex},
          {"columnName", c.columnName},     {"columnHash", c.columnHash},
          {"dataType", c.dataType},         {"createdAt", c.createdAt},
          {"lastModified", c.lastModified}, {"indexes", std::move(indexes)}};
}

ColumnIndexInfo columnFromJson(const Json& j) {
  jsonObject(j);
  ColumnIndexInfo c;
  c.columnId = jsonString(jsonRequire(j, "columnId"));
  c.currentColumnIndex = jsonInteger(jsonRequire(j, "currentColumnIndex"));
  c.columnName = jsonString(jsonRequire(j, "columnName"));
  c.columnHash = jsonString(jsonRequire(j, "columnHash"));
  c.dataType = jsonString(jsonRequire(j, "dataType"));
  c.createdAt = jsonString(jsonRequire(j, "createdAt"));
  c.lastModified = jsonString(jsonRequire(j, "lastModified"));
  if (const Json* indexes = optionalObject(j, "indexes")) {
    for (const auto& [kind, info] : indexes->items()) {
      // The kind is checked before it becomes a map key, so no unknown word enters the indexes
      // read from JSON.
      if (!isIndexKindWord(kind))
        throw InvalidFormatException("Invalid index kind in index map: " + kind);
      c.indexes[kind] = singleFromJson(info);
    }
  }
  return c;
}

}  // namespace

bool isColumnIdName(std::string_view id) {
  // The length test comes first and fixes the digit count: 16 characters less the 4 of the prefix
  // leave exactly 12 to check.
  if (id.size() != 16 || id.substr(0, 4) != "col_") return false;
  for (const char c : id.substr(4)) {
    // Lower-case digits are refused, so "col_0123456789AB" passes and "col_0123456789ab" does not.
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool isIndexKindWord(std::string_view kind) {
  // Relies on parseIndexKind giving a negative number for a word it does not know; 0 is a valid
  // kind.
  return parseIndexKind(kind) >= 0;
}

void IndexMap::recomputeStatistics() {
  // Starting from zeros makes repeated calls give the same totals. One column with two kinds and
  // another with one give totalIndexes 3.
  statistics = {};
  for (const auto& [id, column] : indexes) {
    for (const auto& [kind, info] : column.indexes) {
      ++statistics.totalIndexes;
      statistics.totalSizeBytes += info.fileSizeBytes;
      statistics.totalBuildTimeMs += info.buildTimeMs;
    }
  }
}

Json indexMapToJson(const IndexMap& map) {
  Json indexes = Json::object();
  for (const auto& [id, column] : map.indexes) indexes[id] = columnToJson(column);
  Json mapping = Json::object();
  // JSON object keys are strings, so the column number is written in decimal and parsed again by
  // indexMapFromJson.
  for (const auto& [number, id] : map.columnMapping) mapping[std::to_string(number)] = id;
  return {{"created", map.created},
          {"lastModified", map.lastModified},
          {"indexes", std::move(indexes)},
          {"columnMapping", std::move(mapping)},
          {"statistics",
           {{"totalIndexes", map.statistics.totalIndexes},
            {"totalSizeBytes", map.statistics.totalSizeBytes},
            {"totalBuildTimeMs", map.statistics.totalBuildTimeMs}}}};
}

IndexMap indexMapFromJson(const Json& json) {
  jsonObject(json);
  IndexMap map;
  map.created = jsonString(jsonRequire(json, "created"));
  map.lastModified = jsonString(jsonRequire(json, "lastModified"));
  if (const Json* indexes = optionalObject(json, "indexes")) {
    for (const auto& [id, column] : indexes->items()) {
      // A single malformed id rejects the whole map; entries already read are discarded with the
      // local object.
      if (!isColumnIdName(id))
        throw InvalidFormatException("Invalid column id in index map: " + id);
      map.indexes[id] = columnFromJson(column);
    }
  }
  if (const Json* mapping = optionalObject(json, "columnMapping")) {
    for (const auto& [number, id] : mapping->items()) {
      std::int64_t n = 0;
      const auto r = std::from_chars(number.data(), number.data() + number.size(), n);
      // Both tests are needed. The error code catches an empty key, a non-digit start or a number
      // too large for 64 bits; the end pointer catches trailing text, as in "12x", where 12 parses
      // but one character is left.
      if (r.ec != std::errc() || r.ptr != number.data() + number.size()) {
        throw InvalidFormatException("Invalid column number in index map: " + number);
      }
      map.columnMapping[n] = jsonString(id);
    }
  }
  if (const Json* stats = optionalObject(json, "statistics")) {
    map.statistics.totalIndexes = jsonInteger(jsonRequire(*stats, "totalIndexes"));
    map.statistics.totalSizeBytes = jsonInteger(jsonRequire(*stats, "totalSizeBytes"));
    map.statistics.totalBuildTimeMs = jsonInteger(jsonRequire(*stats, "totalBuildTimeMs"));
  }
  return map;
}

}  // namespace tablarium
