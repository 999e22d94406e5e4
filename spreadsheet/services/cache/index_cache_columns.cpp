// IndexCacheManager's per-column storage: index_map.json and indexes/<id>_<kind>.idx in an entry.
#include <algorithm>
#include <cctype>
#include <exception>
#include <string_view>
#include <system_error>

#include "platform/log.h"
#include "platform/md5.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/cache/cache_files.h"
#include "spreadsheet/services/cache/index_cache_manager.h"
#include "spreadsheet/services/indexing/manager/index_kind.h"

namespace tablarium {
namespace fs = std::filesystem;
using namespace cache_files;
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holding a non-ASCII byte can be.
std::string asciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The view borrows the vector's memory, so it holds only while the vector lives and is not
// resized. Hashing and writing through it spares a copy of the index.
std::string_view bytesView(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Each char is converted modulo 256, so the char with bit pattern 0xFF comes out as 255 whether
// char is signed or not.
std::vector<std::uint8_t> toBytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The kinds a data type name takes, as the refusal recommends them.
std::vector<std::string> recommendedKinds(const std::string& dataType) {
  // Folded here, so "Number" and "number" get the same advice; a type outside the lists gets an
  // empty one, which arrayText prints as [].
  const std::string t = asciiLower(dataType);
  if (t == "number" || t == "date" || t == "time" || t == "datetime") return {"range"};
  if (t == "text" || t == "string") return {"hmt", "art"};
  if (t == "bool" || t == "boolean") return {"bool"};
  return {};
}

// Two kinds come out as ["hmt", "art"]. Nothing is escaped, which suffices for the fixed words of
// recommendedKinds.
std::string arrayText(const std::vector<std::string>& kinds) {
  std::string out = "[";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i != 0) out += ", ";
    out += "\"" + kinds[i] + "\"";
  }
  return out + "]";
}

}  // namespace

// The id depends on the folded name, the data type and the first 1024 bytes of the sample, not on
// the column's position, so a moved column keeps its files. A change after byte 1024 leaves the id
// the same. Changing any part of the key orphans the indexes already stored under the old ids.
std::string IndexCacheManager::columnId(const std::string& columnName, const std::string& dataType,
                                        std::string_view sample) {
  const std::string key =
      foldCase(columnName) + "|" + dataType + "|" +
      platform::md5Hex(sample.substr(0, std::min<std::size_t>(1024, sample.size())));
  // 4 characters of prefix and 12 of digest make 16, the length isColumnFileName cuts off the
  // front of a file name.
  return "col_" + platform::md5Hex(key).substr(0, 12);
}

// The kind is folded before it is parsed, while the data type is compared exactly as given. A kind
// that parses to none of the four cases is logged and refused.
bool IndexCacheManager::isTypeCompatible(const std::string& kind, const std::string& dataType) {
  switch (parseIndexKind(asciiLower(kind))) {
    case 0:
    case 1:
      return dataType == "string" || dataType == "text";
    case 2:
      return dataType == "boolean" || dataType == "bool";
    case 3:
      return dataType == "number" || dataType == "date" || dataType == "time" ||
             dataType == "datetime";
    default:
      TBL_LOG(kTag, "Unknown index type: ", kind);
      return false;
  }
}

// Callers pass an id that isColumnIdName accepted or columnId made, and a kind found in the index
// map or, on a save, the folded word that passed isTypeCompatible. Keep such a check ahead of any
// new call.
fs::path IndexCacheManager::columnFile(const std::string& hash, const std::string& columnId,
                                       const std::string& kind) const {
  // Both names were checked: the path cannot leave the entry's "indexes" folder.
  return entryDir(hash) / "indexes" / (columnId + "_" + kind + ".idx");
}

// Deletes the file alone; its record in index_map.json is the caller's to change. False means that
// nothing was deleted.
bool IndexCacheManager::removeColumnFile(const std::string& hash, const fs::path& file) const {
  // Through a linked "indexes" folder the file would lie elsewhere.
  if (!isPlainDir(entryDir(hash)) || !isPlainDir(entryDir(hash) / "indexes") || !isPlainFile(file))
    return false;
  // With an error code, remove reports failure as false instead of throwing, so a file that cannot
  // be deleted does not abort the caller.
  std::error_code ec;
  return fs::remove(file, ec);
}

// Empty means there is no plain index_map.json. A file that is there but cannot be read or parsed
// throws instead, and the callers' catch blocks turn that into a logged failure.
std::optional<IndexMap> IndexCacheManager::readIndexMap(const std::string& hash) const {
  const fs::path file = entryDir(hash) / "index_map.json";
  if (!isPlainFile(file)) return std::nullopt;
  return indexMapFromJson(readJsonFile(file));
}

// Replaces the whole file, so callers read the map, change it and hand all of it back; a column
// left out of it is forgotten.
void IndexCacheManager::writeIndexMap(const std::string& hash, const IndexMap& map) const {
  writeJsonFile(entryDir(hash) / "index_map.json", indexMapToJson(map));
}

// Empty on a miss, on an error and when the cache is disabled; the disabled case counts no miss.
std::optional<IndexMap> IndexCacheManager::loadIndexMap(const fs::path& dataFile,
                                                        const std::string& digestHex) {
  (void)dataFile;
  if (!enabled_) return std::nullopt;
  const std::string hash = compactHash(digestHex);
  const fs::path dir = entryDir(hash);
  try {
    if (!isPlainFile(dir / "meta.json") || !isPlainFile(dir / "index_map.json")) {
      ++stats_.misses;
      return std::nullopt;
    }
    const Json meta = readJsonFile(dir / "meta.json");
    // The folder is found by compactHash of the digest, so the full digest in meta.json decides
    // whether the entry really belongs to this data. If not, the whole entry goes, not just its
    // map.
    if (jsonString(jsonRequire(meta, "md5")) != digestHex) {
      TBL_LOG(kTag, "Hash mismatch, removing invalid cache");
      removeEntry(hash);
      ++stats_.misses;
      return std::nullopt;
    }
    renewAccess(hash);
    std::optional<IndexMap> map = readIndexMap(hash);
    // Counted after the map is read: a map that fails to parse throws before this line and counts
    // as one miss in the catch, not as a hit as well.
    ++stats_.hits;
    TBL_LOG(kTag, "Loaded index map from cache (", hash, ") - ", map->statistics.totalIndexes,
            " indexes");
    return map;
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Error loading index map: ", e.what());
    ++stats_.misses;
    return std::nullopt;
  }
}

// Stores one index of one column: checks the kind, updates the map in memory, then writes the
// index file, the map and the entry's meta.json. The caller is told nothing: a disabled cache, a
// refused kind and a failed write all just return, the last two with a log line.
void IndexCacheManager::saveColumnIndex(const fs::path& dataFile, const std::string& digestHex,
                                        std::int64_t column, const std::string& columnName,
                                        std::string_view sample, const std::string& kind,
                                        const std::vector<std::uint8_t>& bytes,
                                        const std::string& dataType, std::int64_t recordCount,
                                        std::int64_t buildTimeMs, const HMTInfo& hmtInfo,
                                        const NumericInfo& numericInfo, const ARTInfo& artInfo) {
  if (!enabled_) return;
  try {
    const std::string hash = compactHash(digestHex);
    makePrivateDir(entryDir(hash) / "indexes");
    if (!isTypeCompatible(kind, dataType)) {
      TBL_LOG(kTag, "ERROR: Index type '", kind, "' is not compatible with data type '", dataType,
              "'");
      TBL_LOG(kTag, "Recommended index types for ", dataType, ": ",
              arrayText(recommendedKinds(dataType)));
      return;
    }
    if (!isPlainFile(entryDir(hash) / "meta.json")) {
      // Listed before its files are written, as a whole-table save lists its entry.
      updateCacheInfo(hash, absoluteText(dataFile), nowText());
    }
    // Stored under the kind word itself, so only the four words ever reach a file name.
    const std::string word = asciiLower(kind);
    const std::string id = columnId(columnName, dataType, sample);
    const std::string now = nowText();
    // A first save starts from an empty map. An existing map that cannot be parsed throws here, so
    // the save is given up rather than overwriting the other columns' records.
    IndexMap map = readIndexMap(hash).value_or(IndexMap{});
    if (map.created.empty()) map.created = now;

    ColumnIndexInfo& entry = map.indexes[id];
    // An empty columnId means operator[] has just made the entry. Later saves under the same id
    // keep these fields and move only lastModified.
    if (entry.columnId.empty()) {
      entry.columnId = id;
      entry.currentColumnIndex = column;
      entry.columnName = columnName;
      entry.columnHash = platform::md5Hex(sample);
      entry.dataType = dataType;
      entry.createdAt = now;
    }
    entry.lastModified = now;

    // Saving the same kind again overwrites its record, createdAt included; the column's other
    // kinds are untouched.
    SingleIndexInfo& info = entry.indexes[word];
    info.indexType = word;
    info.fileName = id + "_" + word + ".idx";
    // Taken over the very bytes written below; both load methods compare the file with it before
    // they return anything.
    info.indexHash = platform::md5Hex(bytesView(bytes));
    info.fileSizeBytes = static_cast<std::int64_t>(bytes.size());
    info.recordCount = recordCount;
    info.buildTimeMs = buildTimeMs;
    info.createdAt = now;
    info.lastModified = now;
    info.hmtInfo = hmtInfo;
    info.numericInfo = numericInfo;
    info.artInfo = artInfo;

    map.columnMapping[column] = id;
    map.lastModified = now;
    // Must follow the changes to the entries and precede the write, since loadIndexMap reports the
    // stored totals.
    map.recomputeStatistics();

    // The index file goes before the map. If the map write then fails, a new file is simply not
    // listed, and a replaced one no longer matches its old hash, so a load rejects it. The other
    // order could list a file that does not exist.
    platform::atomicReplace(columnFile(hash, id, word), bytesView(bytes));
    writeIndexMap(hash, map);
    if (isPlainFile(entryDir(hash) / "meta.json")) {
      renewAccess(hash);
    } else {
      // A new entry gets its meta.json last: loadIndexMap and cleanup take a folder without one as
      // incomplete.
      writeMeta(dataFile, digestHex, hash, 0, 0, nullptr);
    }
    TBL_LOG(kTag, "Saved column index ", columnName, " (", id, ", type: ", word, ") - ",
            bytes.size(), " bytes");
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Warning: Failed to save column index: ", e.what());
  }
}

// Finds the index through the map, not by looking in the folder, so an unlisted file is not
// loaded. Neither counts a hit or miss nor renews the access time, unlike loadIndexMap.
std::optional<std::vector<std::uint8_t>> IndexCacheManager::loadColumnIndex(
    const fs::path& dataFile, const std::string& digestHex, const std::string& columnId,
    const std::string& kind) {
  (void)dataFile;
  if (!enabled_) return std::nullopt;
  try {
    // The id comes from the caller and becomes part of a path, so its form is checked first.
    if (!isColumnIdName(columnId)) return std::nullopt;
    const std::string hash = compactHash(digestHex);
    const std::optional<IndexMap> map = readIndexMap(hash);
    if (!map) return std::nullopt;
    const auto column = map->indexes.find(columnId);
    if (column == map->indexes.end()) return std::nullopt;
    // An exact match: saves store lower-case words, so "Range" does not find "range".
    const auto info = column->second.indexes.find(kind);
    if (info == column->second.indexes.end()) {
      TBL_LOG(kTag, "Index type '", kind, "' not found for column ", columnId);
      return std::nullopt;
    }
    const fs::path file = columnFile(hash, columnId, kind);
    if (!isPlainFile(file)) {
      TBL_LOG(kTag, "Index file not found: ", platform::pathToUtf8(file));
      return std::nullopt;
    }
    const std::string bytes = platform::readWholeFile(file);
    if (platform::md5Hex(bytes) != info->second.indexHash) {
      TBL_LOG(kTag, "Index file corrupted, removing: ", platform::pathToUtf8(file));
      // Only the file goes; its record stays in the map, so the next load ends at the missing-file
      // test above until a save writes the index again.
      removeColumnFile(hash, file);
      return std::nullopt;
    }
    TBL_LOG(kTag, "Loaded column index ", column->second.columnName, " (", columnId,
            ", type: ", kind, ") - ", bytes.size(), " bytes");
    // A stored index of zero bytes gives an empty vector, which is different from no value.
    return toBytes(bytes);
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Error loading column index: ", e.what());
    return std::nullopt;
  }
}

// Returns the kinds that load, keyed by kind word. With three listed and one missing or damaged,
// the other two are returned; a damaged file is skipped and left on disk, where loadColumnIndex
// would remove it.
std::map<std::string, std::vector<std::uint8_t>> IndexCacheManager::loadAllColumnIndexes(
    const fs::path& dataFile, const std::string& digestHex, const std::string& columnId) {
  (void)dataFile;
  std::map<std::string, std::vector<std::uint8_t>> out;
  if (!enabled_) return out;
  try {
    if (!isColumnIdName(columnId)) return out;
    const std::string hash = compactHash(digestHex);
    const std::optional<IndexMap> map = readIndexMap(hash);
    if (!map) return out;
    const auto column = map->indexes.find(columnId);
    if (column == map->indexes.end()) return out;
    for (const auto& [kind, info] : column->second.indexes) {
      const fs::path file = columnFile(hash, columnId, kind);
      if (!isPlainFile(file)) {
        TBL_LOG(kTag, "Index file not found: ", platform::pathToUtf8(file));
        continue;
      }
      const std::string bytes = platform::readWholeFile(file);
      if (platform::md5Hex(bytes) != info.indexHash) {
        TBL_LOG(kTag, "Index file corrupted, skipping: ", platform::pathToUtf8(file));
        continue;
      }
      TBL_LOG(kTag, "Loaded ", kind, " index for column ", columnId, " - ", bytes.size(), " bytes");
      out[kind] = toBytes(bytes);
    }
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Error loading column indexes: ", e.what());
    // A thrown error, unlike a skipped file, drops the kinds already read, so the caller gets none
    // rather than a set cut short at a random point.
    out.clear();
  }
  return out;
}

// An empty kind removes every index of the column; otherwise just the named one goes.
void IndexCacheManager::removeColumnIndex(const fs::path& dataFile, const std::string& digestHex,
                                          const std::string& columnId, const std::string& kind) {
  (void)dataFile;
  if (!enabled_) return;
  try {
    if (!isColumnIdName(columnId)) return;
    const std::string hash = compactHash(digestHex);
    std::optional<IndexMap> map = readIndexMap(hash);
    if (!map) return;
    const auto column = map->indexes.find(columnId);
    if (column == map->indexes.end()) return;
    // Copied because erasing the column below destroys the original, and the log line at the end
    // still needs the name.
    const std::string name = column->second.columnName;
    // A file already gone is no obstacle: the record is erased from the map all the same.
    auto removeFile = [&](const std::string& k) {
      const fs::path file = columnFile(hash, columnId, k);
      if (!isPlainFile(file)) return;
      if (removeColumnFile(hash, file)) {
        TBL_LOG(kTag, "Removed index file: ", platform::pathToUtf8(file));
      }
    };
    if (kind.empty()) {
      // Files first, since the kinds that name them are lost once the column is erased.
      for (const auto& [k, info] : column->second.indexes) removeFile(k);
      map->indexes.erase(column);
    } else if (const auto info = column->second.indexes.find(kind);
               info != column->second.indexes.end()) {
      removeFile(kind);
      column->second.indexes.erase(info);
      // A column without indexes is not kept, so removing its last kind removes the column too.
      if (column->second.indexes.empty()) {
        map->indexes.erase(column);
      } else {
        column->second.lastModified = nowText();
      }
    }
    std::erase_if(map->columnMapping, [&](const auto& e) { return e.second == columnId; });
    map->recomputeStatistics();
    map->lastModified = nowText();
    writeIndexMap(hash, *map);
    TBL_LOG(kTag, "Removed column index: ", name, " (", columnId,
            ", type: ", kind.empty() ? std::string("all types") : kind, ")");
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Warning: Failed to remove column index: ", e.what());
  }
}

// Gives stored columns their new positions, keyed by column id. No index file is touched, as file
// names carry the id and not the position.
void IndexCacheManager::updateColumnMapping(const fs::path& dataFile, const std::string& digestHex,
                                            const std::map<std::string, std::int64_t>& columns) {
  (void)dataFile;
  if (!enabled_) return;
  try {
    const std::string hash = compactHash(digestHex);
    std::optional<IndexMap> map = readIndexMap(hash);
    if (!map) return;
    const std::string now = nowText();
    for (const auto& [id, number] : columns) {
      const auto it = map->indexes.find(id);
      // Ids without stored indexes are skipped; stored columns the caller does not mention keep
      // their old number.
      if (it == map->indexes.end()) continue;
      it->second.currentColumnIndex = number;
      it->second.lastModified = now;
    }
    // Rebuilt from nothing so that old positions do not linger. With A at 0 and B at 1, passing
    // A=1 and B=0 yields 0 to B and 1 to A. If two columns end up with one number, the one visited
    // later holds it.
    map->columnMapping.clear();
    for (const auto& [id, info] : map->indexes) map->columnMapping[info.currentColumnIndex] = id;
    map->lastModified = now;
    writeIndexMap(hash, *map);
    // The count is of the ids passed in, including those skipped above.
    TBL_LOG(kTag, "Updated column mapping for ", columns.size(), " columns");
  } catch (const std::exception& e) {
    TBL_LOG(kTag, "Warning: Failed to update column mapping: ", e.what());
  }
}

}  // namespace tablarium
