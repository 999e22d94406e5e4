// Find, find next, replace all and the fuzzy searches, synchronous.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "c_api/edit_upkeep.h"
#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/search_support.h"
#include "c_api/tablarium.h"
#include "c_api/text_copy.h"
#include "c_api/visible_rows.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::capi {

// Answers searches on the caller's thread and supplies the block search and the fuzzy argument
// helpers that the async exports also call. An exact search goes through findInBlocks, which takes
// the data lock anew for each stretch of work and hands the hits to a finish callback under a
// hold. findAll's callback cuts them to a range, turns sheet rows into logical rows and fills the
// caller's records, while ss_find_next's callback stores them in the handle's searchCache for
// later steps. The fuzzy exports instead keep one read hold for the whole lookup and need the
// sheet's background indexes.
bool validFuzzyMode(std::int32_t mode) noexcept {
  // Both ends count. The test is by range, so a mode numbered outside these two constants is
  // refused until the bounds are moved.
  return mode >= SS_FUZZY_MODE_FAST && mode <= SS_FUZZY_MODE_BALANCED;
}

// Shared with the async fuzzy exports, so that a bad mode gives the same code and text whether the
// search was to run here or on a worker.
SS_Error failBadMode(SpreadsheetWrapper* h, std::int32_t mode) {
  return fail(h, SS_ERROR_INVALID_RANGE, "Invalid fuzzy search mode: " + std::to_string(mode));
}

// Clamps before narrowing: -3 becomes 0 and 300 becomes 255. A bare cast would wrap, turning 256
// into 0 and so a very loose search into an exact one.
std::uint8_t distanceLimit(std::int32_t maxDistance) noexcept {
  return static_cast<std::uint8_t>(std::clamp(maxDistance, 0, 255));
}

// The request to clear the error is spent on the first hold. Later holds of the same search pass
// false, so an error recorded between two blocks is not wiped by the next one.
void HandleHolds::underHold(bool write, const std::function<void(const SearchTarget&)>& body) {
  const bool clear = clearError_;
  clearError_ = false;
  // The engine, sheet and history pointers are read again inside each hold. Between blocks a
  // writer may have changed the table, so pointers kept from an earlier hold must not be reused.
  const auto run = [&] {
    const TableObjects& t = h_->table;
    body(SearchTarget{t.searchEngine.get(), t.activeSheet, t.historyService});
  };
  // The body has to run inside each branch, because the hold ends with the branch's scope.
  if (write) {
    WriteHold hold(h_, clear);
    run();
  } else {
    ReadHold hold(h_, clear);
    run();
  }
}

// Binds the block search to this handle. `between` gets the fraction done and ends the search by
// returning false; `finish` gets the hits under a hold, on the writer side if writeAtEnd is set.
// `hits` belongs to the caller, so that what a stopped search had found can still be read from it.
BlockedFindEnd findInBlocks(SpreadsheetWrapper* h, const std::string& query, bool caseSensitive,
                            bool wholeCell, bool writeAtEnd, bool clearError,
                            const std::function<bool(double)>& between,
                            const std::function<void(std::vector<CellAddress>&)>& finish,
                            std::vector<CellAddress>& hits, const FindScope& scope) {
  HandleHolds holds(h, clearError);
  return tablarium::findInBlocks(holds, query, caseSensitive, wholeCell, scope, writeAtEnd, between,
                                 finish, hits);
}

// Translates the outcome of the block-wise replace into an error code. Each ending has its own
// case, so a new one needs a decision here, or it falls through to SS_OK.
SS_Error replaceInBlocks(SpreadsheetWrapper* h, const std::string& find,
                         const std::string& replacement, bool caseSensitive,
                         const std::function<void()>& between, std::int32_t* outCount) {
  HandleHolds holds(h, true);
  const ReplaceOutcome out =
      tablarium::replaceInBlocks(holds, find, replacement, caseSensitive, between);
  // Written before the ending is looked at, so a replace that fails can still report a count when
  // the outcome carries one. Without a count, *outCount keeps its old value. A count of
  // 3,000,000,000 is reported as 2,147,483,647 rather than wrapping.
  if (out.cells)
    *outCount = static_cast<std::int32_t>(std::min<std::uint64_t>(*out.cells, INT32_MAX));
  switch (out.end) {
    // The bare code is returned here, without passing a message to fail as the next two cases do.
    case ReplaceOutcome::End::NoTable:
      return SS_ERROR_INTERNAL;
    case ReplaceOutcome::End::NoEngine:
      return fail(h, SS_ERROR_INTERNAL, "Search engine not initialized");
    case ReplaceOutcome::End::Failed:
      return fail(h, SS_ERROR_OPERATION_FAILED, out.message);
    case ReplaceOutcome::End::Done:
      break;
  }
  return SS_OK;
}

}  // namespace tablarium::capi

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// ss_find_next heeds the options' range only when its end lies below both bounds. An end_row of
// 999999 still limits the step; 1000000 or more drops the whole range, columns included.
constexpr std::int32_t kFindNextRowBound = 1000000;
constexpr std::int32_t kFindNextColumnBound = 10000;
// What ss_find_next's first hold answers when the remembered hits do not serve.
constexpr SS_Error kSearchAgain = 1;

// Sheet rows to logical rows for many hits: one look at the visible rows, a binary search each.
class LogicalRows {
 public:
  // Without active filters rows_ stays null and of() returns rows unchanged. Build one per batch
  // of hits, under the data lock, so that all of them are mapped by the same list.
  explicit LogicalRows(SpreadsheetWrapper* h) {
    if (filtersActive(h)) rows_ = visibleRowsCached(h);
  }
  // -1 for a row the filters hide.
  std::int32_t of(std::uint64_t physical) const {
    if (!rows_) return static_cast<std::int32_t>(physical);
    // Needs rows_ in ascending order. With visible rows 2, 5 and 9, physical row 5 is found at
    // index 1, which is its logical row. The comparison is made in 64 bits so that a large
    // physical row is not cut to 32 first.
    const auto it =
        std::lower_bound(rows_->begin(), rows_->end(), static_cast<std::int64_t>(physical),
                         [](std::int32_t a, std::int64_t b) { return a < b; });
    // lower_bound gives the first row not below the one sought, so equality must still be tested:
    // with 2, 5 and 9, row 6 lands on 9 and is reported as hidden.
    if (it == rows_->end() || static_cast<std::uint64_t>(*it) != physical) return -1;
    return static_cast<std::int32_t>(it - rows_->begin());
  }

 private:
  // Null means no filter; an empty list would mean that every row is hidden. The shared pointer
  // keeps the list alive for as long as this object uses it.
  std::shared_ptr<const std::vector<std::int32_t>> rows_;
};

// The caller decides whether `row` is a logical or a sheet row. The match fields span the query's
// length in bytes from offset 0; they are not a position looked up in the text.
void writeHit(SS_SearchHit& out, std::int32_t row, std::uint64_t column, std::string_view text,
              std::size_t queryLength) {
  out.row = row;
  out.column = static_cast<std::int32_t>(column);
  copyText(out.text, text);
  out.match_start = 0;
  out.match_length = static_cast<std::int32_t>(queryLength);
  out.reserved = false;
}

// The range of the options, when they name one; a negative start fails with the engine's words.
struct RangeChoice {
  std::optional<CellRange> range;
  // Null when the range can be used. Otherwise it points to a string literal, which nobody has to
  // free, and `range` is empty.
  const char* error = nullptr;
};

// Only the starts are checked here. Callers must rule out negative ends first, because -1 would
// become a huge unsigned row or column.
RangeChoice rangeOf(const SS_SearchOptions& o) {
  RangeChoice c;
  if (o.start_row < 0) {
    c.error = "Row index too large";
  } else if (o.start_col < 0) {
    c.error = "Column index too large";
  } else {
    // The corners may come in either order: a start_row of 5 with an end_row of 2 gives rows 2 to
    // 5.
    const auto r0 = static_cast<std::uint64_t>(std::min(o.start_row, o.end_row));
    const auto r1 = static_cast<std::uint64_t>(std::max(o.start_row, o.end_row));
    const auto c0 = static_cast<std::uint64_t>(std::min(o.start_col, o.end_col));
    const auto c1 = static_cast<std::uint64_t>(std::max(o.start_col, o.end_col));
    c.range = CellRange(CellAddress(r0, c0), CellAddress(r1, c1));
  }
  return c;
}

// Writes the hits of a search that the options' range and the filters keep; under the data lock.
SS_Error reportHits(SpreadsheetWrapper* h, const std::string& query, const SS_SearchOptions* o,
                    const std::vector<CellAddress>& hits, SS_SearchHit* results,
                    std::int32_t capacity, std::int32_t* outCount) {
  TableObjects& t = h->table;
  std::optional<CellRange> range;
  // A negative end on either axis means no range at all, whatever the starts say, so the starts
  // are then not checked.
  if (o != nullptr && o->end_row >= 0 && o->end_col >= 0) {
    const RangeChoice c = rangeOf(*o);
    if (c.error != nullptr) return fail(h, SS_ERROR_INTERNAL, c.error);
    range = c.range;
  }
  const LogicalRows logical(h);
  std::int32_t count = 0;
  for (const CellAddress& hit : hits) {
    // Tested before anything is written, so a capacity of zero or less leaves `results` untouched.
    if (count >= capacity) break;
    // The range is compared in sheet coordinates, so this test must come before the row is turned
    // into a logical one.
    if (range && !range->contains(hit)) continue;
    const std::int32_t row = logical.of(hit.row.value());
    if (row < 0) continue;
    // The count moves on only after a complete write, so the record of a cell that throws is
    // reused by the next hit.
    try {
      writeHit(results[count], row, hit.col.value(), t.activeSheet->getCellValue(hit).toString(),
               query.size());
    } catch (const std::exception&) {
      continue;  // an unreadable cell is left out, the rest still count
    }
    ++count;
  }
  *outCount = count;
  // Changes the sheet, so the caller must hold the writer side; findAll asks for it by the same
  // flag. With no hits reported, the old selection stays.
  if (o != nullptr && o->auto_select && count >= 1) {
    Sheet& sheet = *t.activeSheet;
    sheet.clearSelection();
    for (std::int32_t i = 0; i < count; ++i) {
      // The records hold logical rows but the selection takes sheet rows. With visible rows 2, 5
      // and 9, a record with row 1 selects sheet row 5.
      const std::int32_t physical = logicalToPhysicalRow(h, results[i].row);
      if (physical < 0) continue;
      const CellAddress a(static_cast<std::uint64_t>(physical),
                          static_cast<std::uint64_t>(results[i].column));
      sheet.addSelection(CellRange(a, a));
    }
  }
  return SS_OK;
}

// ss_find_all, or with `column` ss_find_in_column: the search reads the sheet in blocks, the
// hits are written under one last hold (the writer side when the options select them).
SS_Error findAll(SpreadsheetWrapper* h, const std::string& query, const SS_SearchOptions* o,
                 std::optional<std::int32_t> column, SS_SearchHit* results, std::int32_t capacity,
                 std::int32_t* outCount) {
  // Only the hits inside one column can be reported: only that column is read.
  FindScope scope;
  // A given column takes precedence over any range in the options, which is why that range is not
  // even checked on this path.
  if (column) {
    if (*column >= 0) scope.column = static_cast<std::uint64_t>(*column);
  } else if (o != nullptr && o->end_row >= 0 && o->end_col >= 0) {
    const RangeChoice c = rangeOf(*o);
    if (c.error != nullptr) {
      // The hold protects the look at the shared table. A missing engine or sheet is reported
      // ahead of the bad range.
      ReadHold hold(h);
      if (!h->table.searchEngine || h->table.activeSheet == nullptr)
        return fail(h, SS_ERROR_INTERNAL, "Search engine not initialized");
      return fail(h, SS_ERROR_INTERNAL, c.error);
    }
    // Rows 10 to 2 of column 4 become column 4, rows 2 to 10. A range over several columns leaves
    // the scope open and is cut later, in reportHits.
    if (c.range->start.col == c.range->end.col)
      scope = {c.range->start.col.value(), c.range->start.row.value(), c.range->end.row.value()};
  }
  const bool caseSensitive = o != nullptr && o->case_sensitive;
  const bool wholeCell = o != nullptr && o->whole_cell;
  // Set by the finish callback, since a failure in reportHits has no other way out of the block
  // search.
  SS_Error rc = SS_OK;
  std::vector<CellAddress> hits;
  const BlockedFindEnd end = findInBlocks(
      h, query, caseSensitive, wholeCell, o != nullptr && o->auto_select, true,
      [](double) { return true; },
      [&](std::vector<CellAddress>& found) {
        if (!column) {
          rc = reportHits(h, query, o, found, results, capacity, outCount);
          return;
        }
        // `o` must not be null when a column is given; ss_find_in_column passes a struct of its
        // own for that reason. The copy keeps the flags, auto_select among them, and replaces just
        // the range.
        SS_SearchOptions inColumn = *o;
        // Read here, under the final hold, so rows added while the blocks were being read lie
        // within the range too.
        const std::uint64_t last = h->table.activeSheet->getUsedRange().end.row.value();
        inColumn.start_row = 0;
        inColumn.start_col = *column;
        inColumn.end_row = static_cast<std::int32_t>(std::min<std::uint64_t>(last, INT32_MAX));
        inColumn.end_col = *column;
        // A negative column names no range: the whole sheet is searched.
        rc = reportHits(h, query, &inColumn, found, results, capacity, outCount);
      },
      hits, scope);
  if (end == BlockedFindEnd::NoEngine)
    return fail(h, SS_ERROR_INTERNAL, "Search engine not initialized");
  return rc;
}

}  // namespace

extern "C" {

// The count is that of the records written, not of all matches: 50 hits with a capacity of 10 give
// 10, with SS_OK and no sign that more exist.
SS_API int32_t ss_find_all(SpreadsheetWrapper* h, const char* query,
                           const SS_SearchOptions* options, SS_SearchHit* results, int32_t capacity,
                           int32_t* out_count) {
  if (anyNull(h, query, results, out_count)) return SS_ERROR_NULL_POINTER;
  const std::string q(query);
  return guarded(h, SS_ERROR_INTERNAL, {}, [&] {
    return findAll(h, q, options, std::nullopt, results, capacity, out_count);
  });
}

// The options give flags alone; their range is replaced by the full height of the column.
SS_API int32_t ss_find_in_column(SpreadsheetWrapper* h, const char* query, int32_t column,
                                 const SS_SearchOptions* options, SS_SearchHit* results,
                                 int32_t capacity, int32_t* out_count) {
  if (anyNull(h, query, results, out_count)) return SS_ERROR_NULL_POINTER;
  const std::string q(query);
  SS_SearchOptions o{};
  if (options != nullptr)
    o = *options;
  else
    o.search_values = true;
  return guarded(h, SS_ERROR_INTERNAL, {},
                 [&] { return findAll(h, q, &o, column, results, capacity, out_count); });
}

// Tries the remembered hits under a first writer hold and runs a block search only if they do not
// serve. The row written is the sheet row, without the mapping to logical rows that ss_find_all
// applies.
SS_API int32_t ss_find_next(SpreadsheetWrapper* h, const char* query, int32_t row, int32_t col,
                            const SS_SearchOptions* options, SS_SearchHit* out) {
  if (anyNull(h, query, out)) return SS_ERROR_NULL_POINTER;
  const std::string q(query);
  const bool c = options != nullptr && options->case_sensitive;
  const bool w = options != nullptr && options->whole_cell;
  // The hit after (row, col) among the remembered ones, selected; under the writer side.
  const auto step = [&]() -> SS_Error {
    TableObjects& t = h->table;
    std::optional<CellRange> range;
    // The unsigned cast also shuts out negative ends other than -1: -2 becomes 4294967294, far
    // above the bound.
    if (options != nullptr && options->end_row != -1 && options->end_col != -1 &&
        static_cast<std::uint32_t>(options->end_row) < kFindNextRowBound &&
        static_cast<std::uint32_t>(options->end_col) < kFindNextColumnBound) {
      const RangeChoice choice = rangeOf(*options);
      if (choice.error != nullptr) return fail(h, SS_ERROR_INTERNAL, choice.error);
      range = choice.range;
    }
    // Expects the cached hits in row-major order, which the sort before caching provides. The
    // range is applied at each step, so changing it needs no new search.
    const CellAddress* found = firstHitAfter(h->searchCache.cachedHits, range, row, col);
    if (found == nullptr) return fail(h, SS_ERROR_OPERATION_FAILED, "Not found");
    const CellAddress hit = *found;
    writeHit(*out, static_cast<std::int32_t>(hit.row.value()), hit.col.value(),
             t.activeSheet->getCellValue(hit).toString(), q.size());
    // Both branches alter the sheet's selection, so even a step answered from the cache needs the
    // writer side.
    if (options != nullptr && options->add_to_selection)
      t.activeSheet->addSelection(CellRange(hit, hit));
    else
      t.activeSheet->setSelection(CellRange(hit, hit));
    return SS_OK;
  };
  // Call it under a hold, as it reads the cache and the sheet. Query, flags, sheet and revision
  // must all agree. An empty list never serves, so a query without hits is searched anew on each
  // call.
  const auto remembered = [&] {
    const SearchCache& cache = h->searchCache;
    return cache.query == q && cache.caseSensitive == c && cache.wholeCell == w &&
           !cache.cachedHits.empty() && cache.sheet == h->table.activeSheet &&
           cache.revision == h->table.activeSheet->revision();
  };
  return guarded(h, SS_ERROR_INTERNAL, {}, [&]() -> SS_Error {
    // kSearchAgain must differ from every code step() can return, or a real answer would start
    // another search. This hold has to end before the block search, which takes holds of its own.
    const SS_Error cached =
        underLock(h, {.side = Side::Write, .needsSearchEngine = true},
                  [&]() -> SS_Error { return remembered() ? step() : kSearchAgain; });
    if (cached != kSearchAgain) return cached;
    // A new search reads the sheet in blocks; the hits are remembered and stepped under the
    // writer side at the end.
    SS_Error rc = SS_OK;
    std::vector<CellAddress> hits;
    // No scope is passed even if the options name a range: the cache must cover the whole sheet to
    // serve later steps with other ranges.
    const BlockedFindEnd end = findInBlocks(
        h, q, c, w, true, false, [](double) { return true; },
        [&](std::vector<CellAddress>& found) {
          // An answer from the column indexes comes grouped by column; stepping needs sheet order.
          std::sort(found.begin(), found.end(), rowMajor);
          // The key and the hits change together under one writer hold, so no other holder of the
          // lock sees a new query beside old hits.
          SearchCache& cache = h->searchCache;
          cache.query = q;
          cache.caseSensitive = c;
          cache.wholeCell = w;
          cache.cachedHits = std::move(found);
          cache.sheet = h->table.activeSheet;
          cache.revision = cache.sheet->revision();
          // Runs even when nothing was found; step() then fails with "Not found".
          rc = step();
        },
        hits);
    if (end == BlockedFindEnd::NoEngine)
      return fail(h, SS_ERROR_INTERNAL, "Search engine not initialized");
    return rc;
  });
}

// Of the options only case_sensitive is read; a range or whole_cell has no effect on what is
// replaced.
SS_API int32_t ss_replace_all(SpreadsheetWrapper* h, const char* find, const char* replace,
                              const SS_SearchOptions* options, int32_t* out_count) {
  if (anyNull(h, find, replace, out_count)) return SS_ERROR_NULL_POINTER;
  const std::string f(find);
  const std::string r(replace);
  const bool caseSensitive = options != nullptr && options->case_sensitive;
  return guarded(h, SS_ERROR_INTERNAL, {}, [&] {
    return replaceInBlocks(
        h, f, r, caseSensitive, [] {}, out_count);
  });
}

SS_API int32_t ss_fuzzy_search(SpreadsheetWrapper* h, const char* query, double min_similarity,
                               int32_t mode, int32_t max_distance, SS_SearchHit* results,
                               int32_t capacity, int32_t* out_count) {
  (void)min_similarity;  // the lookup matches by edit distance alone
  if (anyNull(h, query, results, out_count)) return SS_ERROR_NULL_POINTER;
  const std::string q(query);
  const ExportFrame frame{.side = Side::Read, .needsSearchEngine = true};
  return underLock(h, frame, [&]() -> SS_Error {
    const TableObjects& t = h->table;
    Sheet& sheet = *t.activeSheet;
    // This check comes before the mode check, so a sheet without an index manager gets this error
    // even if the mode is bad as well.
    if (!sheet.getIndexManager()) {
      *out_count = 0;
      return fail(h, SS_ERROR_OPERATION_FAILED,
                  "Fuzzy search requires text indexes - indexes not available");
    }
    if (!validFuzzyMode(mode)) return failBadMode(h, mode);
    std::vector<FuzzyCell> cells;
    // Without background indexes `cells` stays empty and the call succeeds with no hits, whereas
    // ss_fuzzy_search_in_column fails in that case.
    if (AsyncIndexManager* manager = backgroundIndexes(&sheet)) {
      const SearchEngine& engine = *t.searchEngine;
      cells = fuzzySheetCells(sheet, *manager, q, distanceLimit(max_distance), {},
                              [&](std::uint64_t row) { return engine.isRowSearchable(row); });
    }
    std::int32_t count = 0;
    for (const FuzzyCell& cell : cells) {
      // The lookup has already gathered every hit by now, so a small capacity shortens the copy
      // and not the search.
      if (count >= capacity) break;
      const CellAddress& a = cell.address;
      writeHit(results[count], static_cast<std::int32_t>(a.row.value()), a.col.value(), cell.text,
               q.size());
      ++count;
    }
    *out_count = count;
    return SS_OK;
  });
}

SS_API int32_t ss_fuzzy_search_in_column(SpreadsheetWrapper* h, const char* query, int32_t column,
                                         double min_similarity, int32_t mode, int32_t max_distance,
                                         SS_SearchHit* results, int32_t capacity,
                                         int32_t* out_count) {
  (void)min_similarity;  // the lookup matches by edit distance alone
  if (anyNull(h, query, results, out_count)) return SS_ERROR_NULL_POINTER;
  const std::string q(query);
  const ExportFrame frame{.side = Side::Read, .needsSearchEngine = true};
  return underLock(h, frame, [&]() -> SS_Error {
    const TableObjects& t = h->table;
    // Comes before *out_count is zeroed, so a bad mode leaves the caller's count as it was.
    if (!validFuzzyMode(mode)) return failBadMode(h, mode);
    Sheet& sheet = *t.activeSheet;
    *out_count = 0;
    if (!sheet.getIndexManager())
      return fail(h, SS_ERROR_OPERATION_FAILED,
                  "Fuzzy search requires text indexes - indexes not available");
    AsyncIndexManager* manager = backgroundIndexes(&sheet);
    if (manager == nullptr)
      return fail(h, SS_ERROR_OPERATION_FAILED,
                  "Column does not have a text index - cannot perform fuzzy search");
    if (column < 0) return SS_OK;  // no such column, so no index and no hits
    // Rows the filters hide are passed over before their cells are read; the hits are written
    // straight into the caller's records.
    const LogicalRows logical(h);
    const SearchEngine& engine = *t.searchEngine;
    std::int32_t count = 0;
    // Carries the logical row from the row filter to the hit callback. It relies on the filter
    // being called for a row just before that row's hit is delivered.
    std::int32_t row = -1;
    // The hit callback writes first and compares afterwards, so a capacity of 0 would otherwise
    // still get one record.
    if (capacity > 0) {
      forEachFuzzyHit(
          sheet, *manager, static_cast<std::uint64_t>(column), q, distanceLimit(max_distance),
          [&](std::uint64_t physical) {
            if (!engine.isRowSearchable(physical)) return false;
            row = logical.of(physical);
            return row >= 0;
          },
          [&](const CellAddress& a, std::string_view text) {
            writeHit(results[count], row, a.col.value(), text, q.size());
            // False ends the walk: with a capacity of 2, the second hit makes 2 < 2 false and no
            // further cells are visited.
            return ++count < capacity;
          });
    }
    *out_count = count;
    return SS_OK;
  });
}

}  // extern "C"
