// Searches on a worker thread and the copy of their hits.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "c_api/async_operation.h"
#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/search_support.h"
#include "c_api/tablarium.h"
#include "platform/log.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/search/fuzzy_lookup.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// Starts searches on worker threads and hands their hits to a later call. Each starting export
// copies its arguments into a closure, because the caller's strings may be gone when the worker
// runs, then makes an AsyncOperation and passes both to startOperation. The worker reads the sheet
// under the handle's data lock, stores row and column pairs in op.searchResults under op.mutex and
// sets the result last. ss_async_get_search_results copies the pairs out once the operation is
// complete. The workers poll for cancellation at the points where they can stop.
void storeResults(AsyncOperation& op, const std::vector<FuzzyCell>& cells) {
  std::lock_guard<std::mutex> lock(op.mutex);
  op.searchResults.clear();
  op.searchResults.reserve(cells.size());
  for (const FuzzyCell& c : cells)
    op.searchResults.emplace_back(static_cast<std::int32_t>(c.address.row.value()),
                                  static_cast<std::int32_t>(c.address.col.value()));
}

// Replaces whatever the operation held before, in one go under the mutex. The rows stored are
// sheet rows; they are not mapped through the filters.
void storeResults(AsyncOperation& op, const std::vector<CellAddress>& cells) {
  std::lock_guard<std::mutex> lock(op.mutex);
  op.searchResults.clear();
  op.searchResults.reserve(cells.size());
  for (const CellAddress& c : cells)
    op.searchResults.emplace_back(static_cast<std::int32_t>(c.row.value()),
                                  static_cast<std::int32_t>(c.col.value()));
}

// What a background exact search looks for and where.
struct ExactSearch {
  // An owned copy, since the worker outlives the call that passed the text.
  std::string query;
  bool caseSensitive = false;
  bool wholeCell = false;
  // Empty means the whole sheet. A range of one column also limits what is read; a wider one just
  // drops hits afterwards.
  std::optional<CellRange> range;
};

// False when cancelled during the copy; the hits copied so far stay.
bool copyHits(AsyncOperation& op, const std::vector<CellAddress>& hits) {
  // Held for the whole copy, including the calls to op.cancelled(), which therefore must not lock
  // this mutex itself.
  std::lock_guard<std::mutex> lock(op.mutex);
  op.searchResults.clear();
  op.searchResults.reserve(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // Polled at every hundredth hit, the first included: a cancel seen at index 200 leaves hits 0
    // to 199 stored.
    if (i % 100 == 0 && op.cancelled()) return false;
    op.searchResults.emplace_back(static_cast<std::int32_t>(hits[i].row.value()),
                                  static_cast<std::int32_t>(hits[i].col.value()));
    // The copy covers the last stretch of progress, from 0.7 up: index 5000 of 10000 gives 0.85.
    if (i % 1000 == 0)
      op.progress.store(0.7f + 0.3f * static_cast<float>(i) / static_cast<float>(hits.size()));
  }
  return true;
}

// The whole-sheet search, kept to the range when there is one. The sheet is read in blocks of
// rows, so writers of the handle get in between blocks; cancelling stops between blocks.
void exactSearchWorker(AsyncOperation& op, const ExactSearch& search) {
  SpreadsheetWrapper* h = op.wrapper;
  op.progress.store(0.0f);
  op.rowsProcessed.store(0);
  // A cancelled exact search over the sheet ends as a failed operation, whereas the column and
  // fuzzy workers end with SS_OK when cancelled.
  if (op.cancelled()) return op.setResult(SS_ERROR_OPERATION_FAILED);
  try {
    {
      // A short hold that only checks for a sheet and an engine, so that each gets its own
      // message. It must end before findInBlocks, which takes its own holds and lets writers in
      // between them.
      ReadHold hold(h);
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
    }
    // The finish callback returns nothing, so a cancel during the copy and the number of hits come
    // back through these two variables.
    bool stopped = false;
    std::size_t count = 0;
    std::vector<CellAddress> hits;
    // Only the hits inside a range of one column are kept: only that column is read.
    FindScope scope;
    if (search.range && search.range->start.col == search.range->end.col)
      scope = {search.range->start.col.value(), search.range->start.row.value(),
               search.range->end.row.value()};
    const BlockedFindEnd end = findInBlocks(
        h, search.query, search.caseSensitive, search.wholeCell, false, false,
        [&](double fraction) {
          // Reading the blocks takes progress from 0.1 to 0.7: half the sheet gives 0.4. Returning
          // false here makes the search end as Stopped.
          op.progress.store(0.1f + 0.6f * static_cast<float>(fraction));
          return !op.cancelled();
        },
        [&](std::vector<CellAddress>& found) {
          // Cut before the copy and the count, so both see only hits inside the range.
          if (search.range)
            std::erase_if(found, [&](const CellAddress& a) { return !search.range->contains(a); });
          op.progress.store(0.7f);
          stopped = !copyHits(op, found);
          count = found.size();
        },
        hits, scope);
    // Checked again although the first hold saw an engine, because the lock was free in between.
    if (end == BlockedFindEnd::NoEngine) {
      h->error.set(SS_ERROR_INTERNAL, "SearchEngine not available");
      return op.setResult(SS_ERROR_INTERNAL);
    }
    if (end == BlockedFindEnd::Stopped) {
      // A stopped search leaves its hits as gathered, so the cut to the range that the finish
      // callback makes has to be made here too.
      if (search.range)
        std::erase_if(hits, [&](const CellAddress& a) { return !search.range->contains(a); });
      storeResults(op, hits);  // what the blocks read so far found
      return op.setResult(SS_ERROR_OPERATION_FAILED);
    }
    // The hits copied before the cancel stay readable in the operation, although its result is a
    // failure.
    if (stopped) return op.setResult(SS_ERROR_OPERATION_FAILED);
    // Both row counters are given the number of hits, capped so that the conversion cannot wrap.
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(count, INT32_MAX));
    op.progress.store(1.0f);
    op.rowsProcessed.store(n);
    op.totalRows.store(n);
    op.setResult(SS_OK);
  } catch (const std::exception& e) {
    // The exception ends here as a result code and a text on the handle, so that whoever waits for
    // the operation sees it finish.
    h->error.set(SS_ERROR_INTERNAL, "Async fuzzy search failed: ", e.what());
    op.setResult(SS_ERROR_INTERNAL);
  }
}

// The fuzzy lookup over every column with a fuzzy index, one column after another on this worker
// (the index spreads each lookup over the pool). Rows the filters hide are searched too.
void fuzzySheetWorker(AsyncOperation& o, const std::string& query, std::uint8_t maxDistance) {
  SpreadsheetWrapper* h = o.wrapper;
  // One shared hold covers the whole lookup, so writers of the handle wait until it is done,
  // unlike in the exact search.
  std::shared_lock<WriterPreferringLock> hold(h->dataLock);
  // Tested after the lock is taken, since the wait for it may be long enough for a cancel to
  // arrive.
  if (o.cancelled()) return o.setResult(SS_OK);
  Sheet* sheet = h->table.activeSheet;
  AsyncIndexManager* manager = backgroundIndexes(sheet);
  // A sheet without background indexes is a failure here, while the synchronous ss_fuzzy_search
  // answers with no hits.
  if (manager == nullptr) return o.setResult(SS_ERROR_OPERATION_FAILED);
  // The probe lets the lookup notice a cancel on its way. Whatever it returns is stored, and the
  // operation still ends with SS_OK.
  storeResults(
      o, fuzzySheetCells(*sheet, *manager, query, maxDistance, [&o] { return o.cancelled(); }));
  o.setResult(SS_OK);
}

// Gives all searches the same failure code. Callers must finish setting up `op` beforehand, as the
// worker may already be using it when this returns.
SS_Error start(SpreadsheetWrapper* h, AsyncOperation* op, WorkerBody body, const char* prefix,
               AsyncOperation** out) {
  return startOperation(h, op, std::move(body), prefix, SS_ERROR_INTERNAL, out);
}

SS_Error startExactSearch(SpreadsheetWrapper* h, ExactSearch search, const char* prefix,
                          AsyncOperation** out) {
  auto* op = new AsyncOperation();
  // The search is moved into the closure, which makes the worker the owner of the query text and
  // the range.
  return start(
      h, op, [search = std::move(search)](AsyncOperation& o) { exactSearchWorker(o, search); },
      prefix, out);
}

}  // namespace

extern "C" {

SS_API int32_t ss_find_all_async(SpreadsheetWrapper* h, const char* query,
                                 const SS_SearchOptions* options, AsyncOperation** out) {
  if (anyNull(h, query, out)) return SS_ERROR_NULL_POINTER;
  ExactSearch search;
  search.query = query;
  // The caller's flags count here as in the synchronous search.
  search.caseSensitive = options != nullptr && options->case_sensitive;
  search.wholeCell = options != nullptr && options->whole_cell;
  return guarded(h, SS_ERROR_INTERNAL, "Failed to start async search: ", [&]() -> SS_Error {
    // One start that is not negative is enough to name a range; with both negative the whole sheet
    // is searched. The synchronous search decides by the ends instead.
    if (options != nullptr && (options->start_row >= 0 || options->start_col >= 0)) {
      // Needed just to read the sheet's bounds; it ends with this block, before the worker is
      // started.
      ReadHold hold(h, false);
      Sheet* sheet = h->table.activeSheet;
      if (sheet == nullptr)
        throw SpreadsheetException(ErrorCode::InvalidOperation, "No active sheet");
      const CellRange bounds = sheet->getDataBounds();
      // With only one start given, the negative one counts as 0.
      const auto r0 = static_cast<std::uint64_t>(std::max(options->start_row, 0));
      const auto c0 = static_cast<std::uint64_t>(std::max(options->start_col, 0));
      // A negative end runs to the edge of the data: start_row 3 and end_row -1 on data ending at
      // row 40 give rows 3 to 40. The edge is fixed now, so rows added before the worker runs do
      // not widen the range.
      const std::uint64_t r1 = options->end_row < 0 ? bounds.end.row.value()
                                                    : static_cast<std::uint64_t>(options->end_row);
      const std::uint64_t c1 = options->end_col < 0 ? bounds.end.col.value()
                                                    : static_cast<std::uint64_t>(options->end_col);
      // Sorts the corners, which also covers a start beyond the data: start 50 with the data
      // ending at 40 gives rows 40 to 50.
      search.range = CellRange(CellAddress(std::min(r0, r1), std::min(c0, c1)),
                               CellAddress(std::max(r0, r1), std::max(c0, c1)));
    }
    return startExactSearch(h, std::move(search), "Failed to start async search: ", out);
  });
}

SS_API int32_t ss_fuzzy_search_async(SpreadsheetWrapper* h, const char* query,
                                     double min_similarity, int32_t mode, int32_t max_distance,
                                     AsyncOperation** out) {
  // The whole-sheet search of ss_find_all_async without options: the typo arguments are taken
  // and not used; the typo searches have exports of their own.
  (void)min_similarity;
  (void)mode;
  (void)max_distance;
  if (anyNull(h, query, out)) return SS_ERROR_NULL_POINTER;
  ExactSearch search;
  search.query = query;
  // A string literal, so the pointer stays valid however long the operation lives.
  constexpr const char* kPrefix = "Failed to start async fuzzy search: ";
  return guarded(h, SS_ERROR_INTERNAL, kPrefix,
                 [&] { return startExactSearch(h, std::move(search), kPrefix, out); });
}

SS_API int32_t ss_fuzzy_search_all_async(SpreadsheetWrapper* h, const char* query,
                                         double min_similarity, int32_t mode, int32_t max_distance,
                                         AsyncOperation** out) {
  (void)min_similarity;  // the lookup matches by edit distance alone
  if (anyNull(h, query, out)) return SS_ERROR_NULL_POINTER;
  // Refused before an operation exists, so the caller gets the error at once and *out is not
  // written.
  if (!validFuzzyMode(mode)) return failBadMode(h, mode);
  const std::string q(query);
  // Clamped on the caller's thread; the worker gets a value that already fits the lookup.
  const std::uint8_t k = distanceLimit(max_distance);
  constexpr const char* kPrefix = "Failed to start async search: ";
  return guarded(h, SS_ERROR_INTERNAL, kPrefix, [&] {
    auto* op = new AsyncOperation();
    return start(
        h, op, [q, k](AsyncOperation& o) { fuzzySheetWorker(o, q, k); }, kPrefix, out);
  });
}

SS_API int32_t ss_find_in_column_async(SpreadsheetWrapper* h, const char* query, int32_t column,
                                       const SS_SearchOptions* options, AsyncOperation** out) {
  if (anyNull(h, query, out)) return SS_ERROR_NULL_POINTER;
  const std::string q(query);
  const bool caseSensitive = options != nullptr && options->case_sensitive;
  const bool wholeCell = options != nullptr && options->whole_cell;
  return guarded(h, SS_ERROR_INTERNAL, "Failed to start async search in column: ", [&] {
    // The range is checked but does not limit the search. A start_row of 0 or more says that one
    // is named, and then a negative column or end fails before a worker starts; a negative
    // start_row skips these checks.
    if (options != nullptr && options->start_row >= 0) {
      if (options->start_col < 0 || options->end_col < 0)
        throw InvalidAddressException("Column index too large");
      if (options->end_row < 0) throw InvalidAddressException("Row index too large");
    }
    // Allocated after the checks, so a throw from them leaves no operation behind.
    auto* op = new AsyncOperation();
    // Set before start(), because the worker may run as soon as it is called.
    op->column = column;
    auto body = [q, column, caseSensitive, wholeCell](AsyncOperation& o) {
      if (o.cancelled()) return o.setResult(SS_OK);
      std::vector<CellAddress> hits;
      // The column is the range, whatever range the options named.
      FindScope scope;
      // A negative column leaves the scope open; the filter in the finish callback then drops
      // every hit, so the operation completes with none.
      if (column >= 0) scope.column = static_cast<std::uint64_t>(column);
      const BlockedFindEnd end = findInBlocks(
          o.wrapper, q, caseSensitive, wholeCell, false, false,
          [&o](double) { return !o.cancelled(); },
          [&](std::vector<CellAddress>& found) {
            // `column < 0` has to come first: cast to unsigned, a negative column would be
            // compared as a huge number.
            std::erase_if(found, [&](const CellAddress& a) {
              return column < 0 || a.col.value() != static_cast<std::uint64_t>(column);
            });
            storeResults(o, found);
          },
          hits, scope);
      if (end == BlockedFindEnd::NoEngine) return o.setResult(SS_ERROR_INTERNAL);
      o.setResult(SS_OK);  // cancelled: complete with nothing found
    };
    return start(h, op, body, "Failed to start async search in column: ", out);
  });
}

SS_API int32_t ss_fuzzy_search_in_column_async(SpreadsheetWrapper* h, const char* query,
                                               int32_t column, double min_similarity, int32_t mode,
                                               int32_t max_distance, AsyncOperation** out) {
  (void)min_similarity;  // the lookup matches by edit distance alone
  if (anyNull(h, query, out)) return SS_ERROR_NULL_POINTER;
  if (!validFuzzyMode(mode)) return failBadMode(h, mode);
  const std::string q(query);
  const std::uint8_t k = distanceLimit(max_distance);
  return guarded(h, SS_ERROR_INTERNAL, "Failed to start async fuzzy search in column: ", [&] {
    auto* op = new AsyncOperation();
    op->column = column;
    auto body = [q, k, column](AsyncOperation& o) {
      SpreadsheetWrapper* wh = o.wrapper;
      // Held until the hits are stored, since the sheet and the index manager are used all the way
      // through.
      std::shared_lock<WriterPreferringLock> hold(wh->dataLock);
      if (o.cancelled()) return o.setResult(SS_OK);
      Sheet* sheet = wh->table.activeSheet;
      AsyncIndexManager* manager = backgroundIndexes(sheet);
      // A text column typed into is searched by its cells before any index of it is built.
      const auto c = static_cast<std::uint64_t>(column);
      // The order matters: `manager` is used by the later tests, and `c` means nothing until a
      // negative column is ruled out. hasIndex takes the physical column, whereas fuzzySourceOf
      // takes the column as the caller numbered it.
      if (manager == nullptr || column < 0 ||
          (!manager->hasIndex(sheet->physicalColumnOf(c)) &&
           fuzzySourceOf(*sheet, *manager, c) == FuzzySource::None)) {
        // The reason goes to the log alone; the operation carries just the code.
        TBL_LOG("[AsyncFuzzyColumnSearch] ", "Column ", column,
                " has NO index - cannot perform fuzzy search");
        return o.setResult(SS_ERROR_OPERATION_FAILED);
      }
      // The last point where a cancel saves work, as fuzzyColumnCells is given no probe to poll.
      if (o.cancelled()) return o.setResult(SS_OK);
      storeResults(o, fuzzyColumnCells(*sheet, *manager, c, q, k));
      o.setResult(SS_OK);
    };
    return start(h, op, body, "Failed to start async fuzzy search in column: ", out);
  });
}

// Copies the hits without removing them, so it can be called again, for example with a larger
// capacity. Rows are sheet rows.
SS_API int32_t ss_async_get_search_results(AsyncOperation* op, SS_SearchHit* results,
                                           int32_t capacity, int32_t* out_count) {
  if (anyNull(op, results, out_count)) return SS_ERROR_NULL_POINTER;
  // Tests completion and not success, so the partial hits of a cancelled exact search can be
  // fetched too.
  if (!op->isComplete.load()) return SS_ERROR_OPERATION_FAILED;
  try {
    std::lock_guard<std::mutex> lock(op->mutex);
    // The negative capacity is raised to 0 before the cast; -1 cast directly would be a huge size
    // and lift the limit.
    const std::size_t n =
        std::min(static_cast<std::size_t>(std::max(capacity, 0)), op->searchResults.size());
    for (std::size_t i = 0; i < n; ++i) {
      // Row, column and score are the only fields written, the score being the same for every hit;
      // the rest of the record stays as the caller left it.
      results[i].row = op->searchResults[i].first;
      results[i].column = op->searchResults[i].second;
      results[i].score = 1.0f;
    }
    *out_count = static_cast<std::int32_t>(n);
    return SS_OK;
  } catch (...) {
    // Reading an operation's results leaves the handle's error slot to the operation.
    return SS_ERROR_INTERNAL;
  }
}

}  // extern "C"
