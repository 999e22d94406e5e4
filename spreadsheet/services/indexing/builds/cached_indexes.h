#pragma once
// A sheet's indexes kept in the index cache under the file they were built from, so that opening
// the same file again restores them instead of building them.
#include <string>

namespace tablarium {

class IndexCacheManager;
class Sheet;

// Restores the sheet's indexes from the cache's entry for the file at `path` (UTF-8); false when
// the cache is off, holds no entry for the file as it is now, or the entry does not read (logged).
bool restoreCachedIndexes(IndexCacheManager& cache, const std::string& path, Sheet& sheet);

// Stores the sheet's indexes as the cache's entry for the file at `path`; a failure is logged.
void storeCachedIndexes(IndexCacheManager& cache, const std::string& path, Sheet& sheet);

// After the sheet was written to the file at `path`: keeps that file's cache entry fresh when the
// sheet has any index, so the next open finds them; a failure is logged.
void refreshCachedIndexes(IndexCacheManager& cache, const std::string& path, Sheet& sheet);

}  // namespace tablarium
