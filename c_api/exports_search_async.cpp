// Searches on a worker thread and the copy of their hits.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "c_api/async_operation.h"
#include "c_api/handle.h"
#include "c_api/search_support.h"
#include "c_api/tablarium.h"
#include "platform/log.h"
#include "spreadsheet/services/indexing/async_index_manager_adapter.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

bool cancelled(const AsyncOperation& op) {
  return op.isCancelled.load() != 0;
}

void storeResults(AsyncOperation& op, const std::vector<CellAddress>& cells) {
  std::lock_guard<std::mutex> lock(op.mutex);
  op.searchResults.clear();
  op.searchResults.reserve(cells.size());
  for (const CellAddress& c : cells)
    op.searchResults.emplace_back(static_cast<std::int32_t>(c.row.value()),
                                  static_cast<std::int32_t>(c.col.value()));
}

// The whole-sheet substring search (case-insensitive), kept to `range` when there is one.
void exactSearchWorker(AsyncOperation& op, const std::string& query,
                       std::optional<CellRange> range) {
  SpreadsheetWrapper* h = op.wrapper;
  op.progress.store(0.0f);
  op.rowsProcessed.store(0);
  std::shared_lock<WriterPreferringLock> hold(h->dataLock);
  if (cancelled(op)) return op.setResult(SS_ERROR_OPERATION_FAILED);
  h->error.clear();
  try {
    TableObjects& t = h->table;
    if (t.activeSheet == nullptr) {
      h->error.set(SS_ERROR_INTERNAL, "No active sheet");
      return op.setResult(SS_ERROR_INTERNAL);
    }
    op.progress.store(0.1f);
    if (!t.searchEngine) {
      h->error.set(SS_ERROR_INTERNAL, "SearchEngine not available");
      return op.setResult(SS_ERROR_INTERNAL);
    }
    std::vector<CellAddress> hits = t.searchEngine->find(query, false, false);
    if (range) {
      std::erase_if(hits, [&](const CellAddress& a) { return !range->contains(a); });
    }
    op.progress.store(0.7f);
    {
      std::lock_guard<std::mutex> lock(op.mutex);
      op.searchResults.clear();
      op.searchResults.reserve(hits.size());
      for (std::size_t i = 0; i < hits.size(); ++i) {
        if (i % 100 == 0 && cancelled(op)) {
          op.result = SS_ERROR_OPERATION_FAILED;  // the hits copied so far stay
          return;
        }
        op.searchResults.emplace_back(static_cast<std::int32_t>(hits[i].row.value()),
                                      static_cast<std::int32_t>(hits[i].col.value()));
        if (i % 1000 == 0)
          op.progress.store(0.7f + 0.3f * static_cast<float>(i) / static_cast<float>(hits.size()));
      }
    }
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(hits.size(), INT32_MAX));
    op.progress.store(1.0f);
    op.rowsProcessed.store(n);
    op.totalRows.store(n);
    op.setResult(SS_OK);
  } catch (const std::exception& e) {
    h->error.set(SS_ERROR_INTERNAL, "Async fuzzy search failed: ", e.what());
    op.setResult(SS_ERROR_INTERNAL);
  }
}

// The adapter's manager, or the code the fuzzy workers report without one.
AsyncIndexManager* fuzzyManager(Sheet* sheet) {
  if (sheet == nullptr || !sheet->getIndexManager()) return nullptr;
  auto* adapter = dynamic_cast<AsyncIndexManagerAdapter*>(sheet->getIndexManager().get());
  return adapter != nullptr ? &adapter->getAsyncManager() : nullptr;
}

SS_Error start(SpreadsheetWrapper* h, AsyncOperation* op, WorkerBody body, const char* prefix,
               AsyncOperation** out) {
  return startOperation(h, op, std::move(body), prefix, SS_ERROR_INTERNAL, out);
}

}  // namespace

extern "C" {

SS_API int32_t ss_find_all_async(SpreadsheetWrapper* h, const char* query,
                                 const SS_SearchOptions* options, AsyncOperation** out) {
  if (h == nullptr || query == nullptr || out == nullptr) return SS_ERROR_NULL_POINTER;
  const std::string q(query);
  return guarded(h, SS_ERROR_INTERNAL, "Failed to start async search: ", [&]() -> SS_Error {
    std::optional<CellRange> range;
    if (options != nullptr && (options->start_row >= 0 || options->start_col >= 0)) {
      ReadHold hold(h, false);
      Sheet* sheet = h->table.activeSheet;
      if (sheet == nullptr) throw std::runtime_error("No active sheet");
      const CellRange bounds = sheet->getDataBounds();
      const auto r0 = static_cast<std::uint64_t>(std::max(options->start_row, 0));
      const auto c0 = static_cast<std::uint64_t>(std::max(options->start_col, 0));
      const std::uint64_t r1 = options->end_row < 0 ? bounds.end.row.value()
                                                    : static_cast<std::uint64_t>(options->end_row);
      const std::uint64_t c1 = options->end_col < 0 ? bounds.end.col.value()
                                                    : static_cast<std::uint64_t>(options->end_col);
      range = CellRange(CellAddress(std::min(r0, r1), std::min(c0, c1)),
                        CellAddress(std::max(r0, r1), std::max(c0, c1)));
    }
    auto* op = new AsyncOperation();
    return start(
        h, op, [q, range](AsyncOperation& o) { exactSearchWorker(o, q, range); },
        "Failed to start async search: ", out);
  });
}

SS_API int32_t ss_fuzzy_search_async(SpreadsheetWrapper* h, const char* query,
                                     double min_similarity, int32_t mode, int32_t max_distance,
                                     AsyncOperation** out) {
  (void)min_similarity;
  (void)max_distance;
  if (h == nullptr || query == nullptr || out == nullptr) return SS_ERROR_NULL_POINTER;
  if (!validFuzzyMode(mode)) return failBadMode(h, mode);
  const std::string q(query);
  return guarded(h, SS_ERROR_INTERNAL, "Failed to start async fuzzy search: ", [&] {
    auto* op = new AsyncOperation();
    return start(
        h, op, [q](AsyncOperation& o) { exactSearchWorker(o, q, std::nullopt); },
        "Failed to start async fuzzy search: ", out);
  });
}

SS_API int32_t ss_fuzzy_search_all_async(SpreadsheetWrapper* h, const char* query,
                                         double min_similarity, int32_t mode, int32_t max_distance,
                                         AsyncOperation** out) {
  (void)min_similarity;  // the lookup matches by edit distance alone
  if (h == nullptr || query == nullptr || out == nullptr) return SS_ERROR_NULL_POINTER;
  if (!validFuzzyMode(mode)) return failBadMode(h, mode);
  const std::string q(query);
  const std::uint8_t k = distanceLimit(max_distance);
  return guarded(h, SS_ERROR_INTERNAL, "Failed to start async search: ", [&] {
    auto* op = new AsyncOperation();
    auto body = [q, k](AsyncOperation& o) {
      SpreadsheetWrapper* wh = o.wrapper;
      std::shared_lock<WriterPreferringLock> hold(wh->dataLock);
      if (cancelled(o)) return o.setResult(SS_OK);
      Sheet* sheet = wh->table.activeSheet;
      AsyncIndexManager* manager = fuzzyManager(sheet);
      if (manager == nullptr) return o.setResult(SS_ERROR_OPERATION_FAILED);
      std::vector<CellAddress> cells;
      const std::uint64_t lastColumn = sheet->getUsedRange().end.col.value();
      // One column after another on this worker; the index spreads each lookup over the pool.
      for (std::uint64_t column = 0; column <= lastColumn && !cancelled(o); ++column) {
        if (!manager->hasHMTIndex(column)) continue;
        std::vector<CellAddress> found = fuzzyColumnCells(*sheet, *manager, column, q, k);
        cells.insert(cells.end(), found.begin(), found.end());
      }
      storeResults(o, cells);
      o.setResult(SS_OK);
    };
    return start(h, op, body, "Failed to start async search: ", out);
  });
}

SS_API int32_t ss_find_in_column_async(SpreadsheetWrapper* h, const char* query, int32_t column,
                                       const SS_SearchOptions* options, AsyncOperation** out) {
  if (h == nullptr || query == nullptr || out == nullptr) return SS_ERROR_NULL_POINTER;
  const std::string q(query);
  return guarded(h, SS_ERROR_INTERNAL, "Failed to start async search in column: ", [&] {
    if (options != nullptr && options->start_row >= 0) {
      if (options->start_col < 0 || options->end_col < 0)
        throw std::runtime_error("Column index too large");
      if (options->end_row < 0) throw std::runtime_error("Row index too large");
    }
    auto* op = new AsyncOperation();
    op->column = column;
    auto body = [q, column](AsyncOperation& o) {
      SpreadsheetWrapper* wh = o.wrapper;
      std::shared_lock<WriterPreferringLock> hold(wh->dataLock);
      if (cancelled(o)) return o.setResult(SS_OK);
      TableObjects& t = wh->table;
      if (!t.searchEngine || t.activeSheet == nullptr) return o.setResult(SS_ERROR_INTERNAL);
      // The column is the range, whatever range the options named.
      std::vector<CellAddress> hits = t.searchEngine->find(q, false, false);
      std::erase_if(hits, [&](const CellAddress& a) {
        return column < 0 || a.col.value() != static_cast<std::uint64_t>(column);
      });
      storeResults(o, hits);
      o.setResult(SS_OK);
    };
    return start(h, op, body, "Failed to start async search in column: ", out);
  });
}

SS_API int32_t ss_fuzzy_search_in_column_async(SpreadsheetWrapper* h, const char* query,
                                               int32_t column, double min_similarity, int32_t mode,
                                               int32_t max_distance, AsyncOperation** out) {
  (void)min_similarity;  // the lookup matches by edit distance alone
  if (h == nullptr || query == nullptr || out == nullptr) return SS_ERROR_NULL_POINTER;
  if (!validFuzzyMode(mode)) return failBadMode(h, mode);
  const std::string q(query);
  const std::uint8_t k = distanceLimit(max_distance);
  return guarded(h, SS_ERROR_INTERNAL, "Failed to start async fuzzy search in column: ", [&] {
    auto* op = new AsyncOperation();
    op->column = column;
    auto body = [q, k, column](AsyncOperation& o) {
      SpreadsheetWrapper* wh = o.wrapper;
      std::shared_lock<WriterPreferringLock> hold(wh->dataLock);
      if (cancelled(o)) return o.setResult(SS_OK);
      Sheet* sheet = wh->table.activeSheet;
      AsyncIndexManager* manager = fuzzyManager(sheet);
      if (manager == nullptr || column < 0 ||
          !manager->hasIndex(static_cast<std::uint64_t>(column))) {
        TBL_LOG("[AsyncFuzzyColumnSearch] ", "Column ", column,
                " has NO index - cannot perform fuzzy search");
        return o.setResult(SS_ERROR_OPERATION_FAILED);
      }
      if (cancelled(o)) return o.setResult(SS_OK);
      storeResults(o, fuzzyColumnCells(*sheet, *manager, static_cast<std::uint64_t>(column), q, k));
      o.setResult(SS_OK);
    };
    return start(h, op, body, "Failed to start async fuzzy search in column: ", out);
  });
}

SS_API int32_t ss_async_get_search_results(AsyncOperation* op, SS_SearchHit* results,
                                           int32_t capacity, int32_t* out_count) {
  if (op == nullptr || results == nullptr || out_count == nullptr) return SS_ERROR_NULL_POINTER;
  if (!op->isComplete.load()) return SS_ERROR_OPERATION_FAILED;
  try {
    std::lock_guard<std::mutex> lock(op->mutex);
    const std::size_t n =
        std::min(static_cast<std::size_t>(std::max(capacity, 0)), op->searchResults.size());
    for (std::size_t i = 0; i < n; ++i) {
      results[i].row = op->searchResults[i].first;
      results[i].column = op->searchResults[i].second;
      results[i].score = 1.0f;
    }
    *out_count = static_cast<std::int32_t>(n);
    return SS_OK;
  } catch (...) {
    return SS_ERROR_INTERNAL;
  }
}

}  // extern "C"
