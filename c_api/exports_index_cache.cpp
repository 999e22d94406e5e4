// The handle's on-disk index cache: switch it, report its counters and folder, clean it.
#include <cstring>
#include <mutex>
#include <string>

#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/text_copy.h"
#include "platform/files.h"
#include "spreadsheet/services/cache/index_cache_manager.h"

using namespace tablarium;
using namespace tablarium::capi;

static_assert(SS_INDEX_CACHE_LIMIT_BYTES == IndexCacheManager::kDefaultSizeLimit);

namespace {

std::int32_t low32(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// A running store is waited for with no lock of the handle held: under the data lock the wait
// would hold every edit up until the store ends.
template <class Body>
SS_Error withCache(SpreadsheetWrapper* h, Side side, Body&& body) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  for (;;) {
    h->indexCacheStore.awaitIdle();
    bool storing = false;
    const SS_Error e = underLock(h, {.side = side, .code = SS_ERROR_INTERNAL}, [&] {
      if (!h->indexCache) return fail(h, SS_ERROR_INTERNAL, "Index cache not available");
      // A store an export started meanwhile: waited for again, outside the lock.
      IndexCacheStore::Hold cache(h->indexCacheStore, std::try_to_lock);
      if (!cache.held()) {
        storing = true;
        return SS_OK;
      }
      return body(*h->indexCache);
    });
    if (!storing) return e;
  }
}

}  // namespace

extern "C" {

SS_API int32_t ss_cache_set_enabled(SpreadsheetWrapper* h, int32_t enabled) {
  return withCache(h, Side::Write, [&](IndexCacheManager& cache) {
    cache.setEnabled(enabled != 0);
    return SS_OK;
  });
}

SS_API int32_t ss_cache_is_enabled(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  try {
    // The switch alone, which a store never changes: no wait for one.
    ReadHold hold(h, false);
    return h->indexCache && h->indexCache->isEnabled() ? 1 : 0;
  } catch (...) {
    return SS_ERROR_NULL_POINTER;
  }
}

SS_API int32_t ss_cache_get_stats(SpreadsheetWrapper* h, SS_IndexCacheStats* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  return withCache(h, Side::Read, [&](IndexCacheManager& cache) {
    const IndexCacheStats s = cache.getStats();
    out->entry_count = low32(s.entryCount);
    out->total_size_bytes = static_cast<std::uint64_t>(s.totalSizeBytes);
    out->last_cleanup = s.lastCleanup;
    out->hits = low32(s.hits);
    out->misses = low32(s.misses);
    return SS_OK;
  });
}

SS_API int32_t ss_cache_cleanup(SpreadsheetWrapper* h) {
  return withCache(h, Side::Write, [&](IndexCacheManager& cache) {
    cache.cleanup();
    return SS_OK;
  });
}

SS_API int32_t ss_cache_clear(SpreadsheetWrapper* h) {
  return withCache(h, Side::Write, [&](IndexCacheManager& cache) {
    cache.clearAll();
    return SS_OK;
  });
}

SS_API int32_t ss_cache_get_root_dir(SpreadsheetWrapper* h, char* buf, int32_t buf_len) {
  if (h == nullptr || buf == nullptr || buf_len < 1) return SS_ERROR_NULL_POINTER;
  return withCache(h, Side::Read, [&](IndexCacheManager& cache) {
    copyText(buf, static_cast<std::size_t>(buf_len), platform::pathToUtf8(cache.getCacheDir()));
    return SS_OK;
  });
}

}  // extern "C"
