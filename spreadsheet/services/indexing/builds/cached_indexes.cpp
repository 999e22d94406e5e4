/*
 * Index data passes between a sheet and the cache as one serialized blob, looked up by the file's
 * path together with a hash of the file. Restoring decodes the blob into a separate manager and
 * hands it to the sheet's asynchronous manager only after success. Storing and refreshing
 * serialize the sheet's current indexes along with its row and column counts. Standard exceptions
 * are caught and logged, so a cache failure does not stop the opening or saving around it.
 */
#include "spreadsheet/services/indexing/builds/cached_indexes.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>

#include "platform/files.h"
#include "platform/log.h"
#include "spreadsheet/services/cache/index_cache_manager.h"
#include "spreadsheet/services/indexing/builds/column_builds.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

bool restoreCachedIndexes(IndexCacheManager& cache, const std::string& path, Sheet& sheet) {
  if (!cache.isEnabled()) return false;
  try {
    const std::filesystem::path file = platform::pathFromUtf8(path);
    AsyncIndexManagerAdapter* index = indexAdapter(&sheet);
    if (index == nullptr) return false;
    // Read into a manager of their own, taken only once the cached bytes proved whole.
    IndexManager read;
    // Tells a rejected blob from a plain miss: it turns false only if the callback ran and refused
    // the bytes, and only then is a warning logged.
    bool blob = true;
    const bool hit = cache.readIndexes(file, IndexCacheManager::fileHash(file),
                                       [&read, &blob](const std::uint8_t* data, std::size_t size) {
                                         // The size test comes first, so empty data is refused
                                         // without being decoded.
                                         blob = size != 0 && read.deserialize(data, size);
                                         return blob;
                                       });
    if (!hit) {
      if (!blob) {
        TBL_LOG("[Cache] ", "Warning: Failed to deserialize cached indexes: not an index blob");
      }
      return false;
    }
    index->getAsyncManager().adopt(std::move(read));
    TBL_LOG("[Cache] ", "\xE2\x9C\x93 Loaded indexes from cache");
    return true;
  } catch (const std::exception& e) {
    TBL_LOG("[Cache] ", "Warning: Failed to deserialize cached indexes: ", e.what());
    return false;
  }
}

void storeCachedIndexes(IndexCacheManager& cache, const std::string& path, Sheet& sheet) {
  if (!cache.isEnabled()) return;
  try {
    const std::filesystem::path file = platform::pathFromUtf8(path);
    const CellRange bounds = sheet.getDataBounds();
    // Bounds hold the last zero-based position, hence the added one: a last row of 99 is stored as
    // 100 rows.
    cache.saveIndexes(file, IndexCacheManager::fileHash(file), sheet.getIndexManager()->serialize(),
                      static_cast<std::int64_t>(bounds.end.row.value() + 1),
                      static_cast<std::int64_t>(bounds.end.col.value() + 1));
  } catch (const std::exception& e) {
    TBL_LOG("[Cache] ", "Warning: Failed to save indexes to cache: ", e.what());
  }
}

void refreshCachedIndexes(IndexCacheManager& cache, const std::string& path, Sheet& sheet) {
  try {
    const std::shared_ptr<IIndexManager>& index = sheet.getIndexManager();
    if (!index) return;
    const CellRange bounds = sheet.getDataBounds();
    bool anyIndex = false;
    // Stops at the first indexed column, as one is enough to make the entry worth keeping.
    for (std::uint64_t c = 0; c <= bounds.end.col.value() && !anyIndex; ++c)
      anyIndex = index->hasIndex(c);
    if (!anyIndex) return;
    const std::filesystem::path file = platform::pathFromUtf8(path);
    // The hash is taken here, after the export, so the entry matches the contents the next open
    // will find.
    cache.touch(file, IndexCacheManager::fileHash(file), index->serialize(),
                static_cast<std::int64_t>(bounds.end.row.value() + 1),
                static_cast<std::int64_t>(bounds.end.col.value() + 1));
  } catch (const std::exception& e) {
    TBL_LOG("[Cache] ", "Warning: Failed to update cache after export: ", e.what());
  }
}

}  // namespace tablarium
