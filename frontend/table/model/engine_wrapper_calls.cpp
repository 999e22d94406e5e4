// The wrapper's calls beyond the cell, history, filter and export functions: reads, range and
// structure edits, selection, the collection, searches, indexes, loads and background operations.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "frontend/table/model/engine_wrapper.h"

namespace {

// A null wrapper and a wrapper without a handle both come back as null, so each call needs one
// test before it reaches the engine.
SpreadsheetWrapper* HandleOf(const EngineWrapper* w) {
  return w != nullptr ? w->handle : nullptr;
}

// A failed call: the engine's text becomes the last error.
bool CallFailed(const EngineWrapper* w) {
  const EngineError error = Engine_LastError(w);
  SpreadsheetWrapper_SetLastError(error.text.c_str());
  // The result is false in every case, so a caller can end with "return CallFailed(w)".
  return false;
}

// Records the error of a failed call but leaves modified and the counters alone, so it suits reads
// and calls that leave the cells as they are.
bool Checked(const EngineWrapper* w, int32_t result) {
  return result == SS_OK ? true : CallFailed(w);
}

// An edit: on success the table's contents moved on.
bool AfterEdit(EngineWrapper* w, int32_t result) {
  // A refused edit returns before the counters move, so whatever was read under the present
  // generation still counts as current.
  if (result != SS_OK) return CallFailed(w);
  w->modified = 1;
  ++w->generation;
  return true;
}

}  // namespace

uint64_t Engine_Generation(const EngineWrapper* w) {
  return w != nullptr ? w->generation : 0;
}

// Steps here when rows are inserted or deleted and when data arrives. The formula panel keeps a
// copy and compares it before writing, so an edit that shifts rows must go through RowsChanged.
uint64_t Engine_RowsGeneration(const EngineWrapper* w) {
  return w != nullptr ? w->rowsGeneration : 0;
}

namespace {

// Steps both counters: a row insert at generation 7 and rows generation 2 leaves 8 and 3, while a
// column move, which uses AfterEdit alone, leaves 8 and 2.
bool RowsChanged(EngineWrapper* w, int32_t result) {
  if (!AfterEdit(w, result)) return false;
  ++w->rowsGeneration;
  return true;
}

}  // namespace

void Engine_DataArrived(EngineWrapper* w) {
  if (w == nullptr) return;
  w->csvDataReady = 1;
  // Arrived data is the table's new starting point, so it counts as unmodified, yet both counters
  // step because cells and rows may all differ from before.
  w->modified = 0;
  ++w->generation;
  ++w->rowsGeneration;
}

// Each output falls back to -1 on its own, so one may be valid while the other is not. A failure
// here is not recorded as the last error.
void Engine_StoredExtent(const EngineWrapper* w, int32_t& lastRow, int32_t& lastCol) {
  SpreadsheetWrapper* h = HandleOf(w);
  if (h == nullptr || ss_get_last_row(h, &lastRow) != SS_OK) lastRow = -1;
  if (h == nullptr || ss_get_last_column(h, &lastCol) != SS_OK) lastCol = -1;
}

bool Engine_UsedRange(const EngineWrapper* w, SS_Range& out) {
  SpreadsheetWrapper* h = HandleOf(w);
  // With no handle the && stops before Checked, so the result is false and the last error is not
  // written. The other calls of this shape behave the same way.
  return h != nullptr && Checked(w, ss_get_used_range(h, &out));
}

bool Engine_GetCell(const EngineWrapper* w, int32_t row, int32_t col, SS_CellValue& out) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_get_cell(h, row, col, &out));
}

bool Engine_GetCellFormatted(const EngineWrapper* w, int32_t row, int32_t col, char* buf,
                             int32_t bufLen) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_get_cell_formatted(h, row, col, buf, bufLen));
}

namespace {

// The bytes a refusal for a small buffer names ("... Need N bytes ..."); 0 when it names none.
std::size_t NeededBytes(const std::string& message) {
  const std::size_t at = message.find("Need ");
  if (at == std::string::npos) return 0;
  std::size_t n = 0;
  for (std::size_t i = at + 5; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) {
    // The bound is tested before the multiplication, so n times 10 cannot overflow a 64-bit
    // size_t. "Need 9000 bytes" runs through 9, 90, 900 and 9000 and stops at the space.
    if (n > (std::size_t{1} << 40)) return 0;
    n = n * 10 + static_cast<std::size_t>(message[i] - '0');
  }
  return n;
}

}  // namespace

// Reads into a growing buffer until the text fits. It starts at 4096 bytes and enlarges only when
// the engine says the buffer was too small, and out stays empty on failure.
bool Engine_GetCellText(const EngineWrapper* w, int32_t row, int32_t col, std::string& out) {
  out.clear();
  SpreadsheetWrapper* h = HandleOf(w);
  if (h == nullptr) return false;
  try {
    std::vector<char> buffer(4096);
    while (true) {
      if (Checked(w, ss_get_cell_text(h, row, col, buffer.data(),
                                      static_cast<int32_t>(buffer.size())))) {
        // The buffer is read as a zero-terminated string, so what lies behind the terminator is
        // not copied.
        out.assign(buffer.data());
        return true;
      }
      const EngineError error = Engine_LastError(w);
      // Two things end the loop without a text: an error other than a small buffer, and a refusal
      // when the buffer has already reached kLongestCellText.
      if (error.code != SS_ERROR_BUFFER_TOO_SMALL || buffer.size() >= kLongestCellText) {
        return false;
      }
      // Each read formats the whole text: the size the refusal names is taken at once.
      const std::size_t needed = NeededBytes(error.text);
      // The named size is used only if it is larger than the buffer and within the limit, so every
      // round grows. From 4096, a refusal naming 9000 gives 9000; one naming nothing gives 16384,
      // or the limit if that is smaller.
      buffer.resize(needed > buffer.size() && needed <= kLongestCellText
                        ? needed
                        : std::min(buffer.size() * 4, kLongestCellText));
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

bool Engine_SetCellText(EngineWrapper* w, int32_t row, int32_t col, const std::string& utf8) {
  SpreadsheetWrapper* h = HandleOf(w);
  // Both ends of an SS_Range are inclusive, so a single cell is written as a range whose start and
  // end are the same.
  const SS_Range one{row, col, row, col};
  return h != nullptr &&
         AfterEdit(w, ss_set_range_value(h, &one, SS_VALUE_TEXT, utf8.c_str(), 0, false));
}

bool Engine_GetRangeValues(const EngineWrapper* w, const SS_Range& range, SS_CellValue* out,
                           int32_t capacity, int32_t& got) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_get_range_values(h, &range, out, capacity, &got));
}

bool Engine_FilterStats(const EngineWrapper* w, SS_FilterStats& out) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_filter_get_stats(h, &out));
}

bool Engine_HistoryDescription(const EngineWrapper* w, bool redo, char* buf, int32_t bufLen) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_get_history_description(h, redo ? 1 : 0, buf, bufLen));
}

bool Engine_VisibleRows(const EngineWrapper* w, int32_t* rows, int32_t capacity, int32_t& got) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_get_visible_rows(h, rows, capacity, &got));
}

// Fills values with the cells of logical rows startRow to endRow - 1. Without a filter this is one
// engine call; with one, each row is read by itself, because neighbouring visible rows may lie
// apart on the sheet. The caller sizes values beforehand, as its size is the capacity.
bool Engine_ReadCells(const EngineWrapper* w, int startRow, int endRow, int startCol, int endCol,
                      bool filtered, const std::vector<int>* rows, const std::atomic<int>* cancel,
                      std::vector<SS_CellValue>& values, int32_t& count) {
  const auto stop = [cancel] { return cancel != nullptr && cancel->load() != 0; };
  SpreadsheetWrapper* h = HandleOf(w);
  count = 0;
  if (h == nullptr || startRow < 0 || endRow <= startRow) return false;
  const auto capacity = static_cast<int32_t>(values.size());
  if (!filtered) {
    // endRow and endCol are exclusive but SS_Range is inclusive: rows 10 to 20 are asked for as 10
    // to 19.
    const SS_Range all{startRow, startCol, endRow - 1, endCol - 1};
    // This path is a single call and does not look at cancel. Like the filtered reads below, it
    // leaves the last error untouched.
    return ss_get_range_values(h, &all, values.data(), capacity, &count) == SS_OK;
  }
  std::vector<int> asked;  // sheet rows of logical rows 0 .. endRow - 1
  if (rows == nullptr) {
    // Only the first endRow visible rows are needed.
    int32_t got = 0;
    try {
      asked.resize(static_cast<size_t>(endRow));
    } catch (const std::bad_alloc&) {
      return false;
    }
    // A failed list counts as no visible rows: the loop below then stops at its first row and the
    // call returns true with count 0.
    if (ss_get_visible_rows(h, asked.data(), endRow, &got) != SS_OK) got = 0;
    // The clamp keeps the new size between 0 and endRow, whatever count the engine reports.
    asked.resize(static_cast<size_t>(std::clamp(got, 0, endRow)));
  }
  const auto sheetRow = [&](int j) -> int {
    // The two lists are indexed differently: rows begins at startRow, asked at logical row 0. For
    // startRow 100 and j 102 that is rows[2] or asked[102].
    if (rows != nullptr) {
      const size_t k = static_cast<size_t>(j - startRow);
      return k < rows->size() ? (*rows)[k] : -1;
    }
    return static_cast<size_t>(j) < asked.size() ? asked[static_cast<size_t>(j)] : -1;
  };
  for (int j = startRow; j < endRow; ++j) {
    // Checked before each row, so a cancel takes effect between two reads. It returns false, with
    // count and values still holding the rows read so far.
    if (stop()) return false;
    const int p = sheetRow(j);
    // The list has run out, so fewer rows are visible than were asked for. That is a success with
    // a smaller count.
    if (p < 0) break;
    const SS_Range one{p, startCol, p, endCol - 1};
    int32_t got = 0;
    // Each row is appended behind the cells already read, within the capacity left over. A row
    // whose read fails adds nothing and the loop goes on.
    if (ss_get_range_values(h, &one, values.data() + count, capacity - count, &got) == SS_OK) {
      count += got;
    }
  }
  return true;
}

// Range edits run inside a batch, whose end marks the table modified.
bool Engine_ClearRange(EngineWrapper* w, const SS_Range& range) {
  SpreadsheetWrapper* h = HandleOf(w);
  if (h == nullptr || !Checked(w, ss_clear_range(h, &range))) return false;
  // Cells have changed although the batch is still open, so readers must see a new generation now;
  // modified waits for Engine_EndBatch.
  ++w->generation;
  return true;
}

bool Engine_SetRangeValues(EngineWrapper* w, const SS_Range& range, const SS_CellValue* values,
                           int32_t count) {
  SpreadsheetWrapper* h = HandleOf(w);
  if (h == nullptr || !Checked(w, ss_set_range_values(h, &range, values, count))) return false;
  ++w->generation;
  return true;
}

bool Engine_BeginBatch(EngineWrapper* w, const char* name) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_begin_batch(h, name));
}

bool Engine_EndBatch(EngineWrapper* w) {
  SpreadsheetWrapper* h = HandleOf(w);
  // Closing a batch counts as an edit itself: three Engine_ClearRange calls and the end move the
  // generation by 4.
  return h != nullptr && AfterEdit(w, ss_end_batch(h));
}

bool Engine_CancelBatch(EngineWrapper* w) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_cancel_batch(h));
}

bool Engine_InsertRows(EngineWrapper* w, int32_t row, int32_t count) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && RowsChanged(w, ss_insert_rows(h, row, count));
}

bool Engine_DeleteRows(EngineWrapper* w, int32_t row, int32_t count) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && RowsChanged(w, ss_delete_rows(h, row, count));
}

bool Engine_InsertColumns(EngineWrapper* w, int32_t col, int32_t count) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && AfterEdit(w, ss_insert_columns(h, col, count));
}

bool Engine_DeleteColumns(EngineWrapper* w, int32_t col, int32_t count) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && AfterEdit(w, ss_delete_columns(h, col, count));
}

bool Engine_MoveColumn(EngineWrapper* w, int32_t from, int32_t to) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && AfterEdit(w, ss_move_column(h, from, to));
}

bool Engine_ReplaceAll(EngineWrapper* w, const char* find, const char* replace,
                       const SS_SearchOptions& options, int32_t& count) {
  SpreadsheetWrapper* h = HandleOf(w);
  if (h == nullptr) return false;
  // The result is handled here rather than by AfterEdit, because a successful call may still have
  // changed nothing, which count tells.
  if (ss_replace_all(h, find, replace, &options, &count) != SS_OK) return CallFailed(w);
  if (count > 0) AfterEdit(w, SS_OK);  // nothing replaced leaves the table as it was
  return true;
}

bool Engine_ClearSelection(EngineWrapper* w) {
  SpreadsheetWrapper* h = HandleOf(w);
  // Selecting changes no cell, so the selection calls leave modified and the generation alone.
  return h != nullptr && Checked(w, ss_clear_selection(h));
}

bool Engine_SetSelection(EngineWrapper* w, const SS_Range& range) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_set_selection(h, &range));
}

bool Engine_SetSelections(EngineWrapper* w, const SS_Range* ranges, int32_t count) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_set_selection_multiple(h, ranges, count));
}

bool Engine_SelectionCount(const EngineWrapper* w, int32_t& count) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_get_selection_count(h, &count));
}

bool Engine_SelectionRanges(const EngineWrapper* w, SS_Range* out, int32_t capacity, int32_t& got) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_get_selection_ranges(h, out, capacity, &got));
}

bool Engine_SelectRows(EngineWrapper* w, const int32_t* rows, int32_t count) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_select_rows(h, rows, count));
}

bool Engine_GotoCell(EngineWrapper* w, int32_t row, int32_t col) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_goto_cell(h, row, col));
}

bool Engine_CollectionAddSelected(EngineWrapper* w) {
  SpreadsheetWrapper* h = HandleOf(w);
  if (h == nullptr) return false;
  // The engine's answer is not looked at: true from this function says that there was a handle,
  // not that rows were added.
  ss_collection_add_selected(h);
  ++w->generation;  // the rows shown while the collection is
  return true;
}

int64_t Engine_CollectionSize(const EngineWrapper* w) {
  SpreadsheetWrapper* h = HandleOf(w);
  // A negative answer becomes 0, so callers can use the size as a count.
  return h != nullptr ? std::max<int64_t>(0, ss_collection_size(h)) : 0;
}

void Engine_CollectionShow(EngineWrapper* w, bool show) {
  SpreadsheetWrapper* h = HandleOf(w);
  if (h == nullptr) return;
  ss_collection_toggle_filter(h, show);
  // Other rows may be shown from now on, so the generation steps, but no cell was edited and
  // modified keeps its value.
  ++w->generation;
}

void Engine_CollectionClear(EngineWrapper* w) {
  SpreadsheetWrapper* h = HandleOf(w);
  if (h == nullptr) return;
  ss_collection_clear(h);
  ++w->generation;
}

bool Engine_FindInColumn(EngineWrapper* w, const char* query, int32_t column,
                         const SS_SearchOptions& options, SS_SearchHit* hits, int32_t capacity,
                         int32_t& count) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr &&
         Checked(w, ss_find_in_column(h, query, column, &options, hits, capacity, &count));
}

bool Engine_FuzzyFindInColumn(EngineWrapper* w, const char* query, int32_t column,
                              double minSimilarity, int32_t mode, int32_t maxDistance,
                              SS_SearchHit* hits, int32_t capacity, int32_t& count) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_fuzzy_search_in_column(h, query, column, minSimilarity, mode,
                                                              maxDistance, hits, capacity, &count));
}

bool Engine_SearchIncludeHiddenRows(EngineWrapper* w, bool include) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_search_set_include_hidden_rows(h, include ? 1 : 0));
}

bool Engine_FindAllAsync(EngineWrapper* w, const char* query, const SS_SearchOptions& options,
                         AsyncOperation*& op) {
  SpreadsheetWrapper* h = HandleOf(w);
  // Cleared before anything can fail, so a caller without an operation holds null, which the
  // EngineOp_ functions below accept.
  op = nullptr;
  return h != nullptr && Checked(w, ss_find_all_async(h, query, &options, &op));
}

bool Engine_FuzzyFindInColumnAsync(EngineWrapper* w, const char* query, int32_t column,
                                   double minSimilarity, int32_t mode, int32_t maxDistance,
                                   AsyncOperation*& op) {
  SpreadsheetWrapper* h = HandleOf(w);
  op = nullptr;
  return h != nullptr && Checked(w, ss_fuzzy_search_in_column_async(h, query, column, minSimilarity,
                                                                    mode, maxDistance, &op));
}

bool Engine_HasFuzzyIndex(const EngineWrapper* w, int32_t column) {
  SpreadsheetWrapper* h = HandleOf(w);
  // Any answer but 1 reads as no index, and no last error is recorded for it.
  return h != nullptr && ss_has_hmt_index(h, column) == 1;
}

bool Engine_BuildFuzzyIndexAsync(EngineWrapper* w, int32_t column, AsyncOperation*& op) {
  SpreadsheetWrapper* h = HandleOf(w);
  op = nullptr;
  // Unlike the other asynchronous starts, this one also demands an operation: true guarantees that
  // op is not null.
  return h != nullptr && Checked(w, ss_build_hmt_index_async(h, column, &op)) && op != nullptr;
}

bool Engine_RemoveFuzzyIndex(EngineWrapper* w, int32_t column) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_remove_hmt_index(h, column));
}

bool Engine_BuildAllIndexes(EngineWrapper* w) {
  SpreadsheetWrapper* h = HandleOf(w);
  return h != nullptr && Checked(w, ss_build_all_indexes(h));
}

bool Engine_LoadCsvAsync(EngineWrapper* w, const SS_LoadParams& params, AsyncOperation*& op) {
  SpreadsheetWrapper* h = HandleOf(w);
  op = nullptr;
  return h != nullptr && Checked(w, ss_load_csv_async(h, &params, &op));
}

bool EngineOp_IsComplete(AsyncOperation* op) {
  // Null reads as not complete, so code that polls until completion must rule out null first.
  return op != nullptr && ss_async_is_complete(op) != 0;
}

int32_t EngineOp_Result(AsyncOperation* op) {
  return op != nullptr ? ss_async_get_result(op) : SS_ERROR_NULL_POINTER;
}

std::string EngineOp_Error(AsyncOperation* op) {
  // The handle's error slot holds at most this much; a reason is never longer.
  char text[1024] = {};
  // A null operation and a failed read both give an empty string, so an empty result does not
  // prove that the operation succeeded.
  if (op == nullptr || ss_async_get_error(op, text, sizeof text) != SS_OK) return {};
  return text;
}

bool EngineOp_SearchResults(AsyncOperation* op, SS_SearchHit* hits, int32_t capacity,
                            int32_t& count) {
  // An operation carries no wrapper to ask for an error, so a failure here is just false and the
  // last error stays as it was.
  return op != nullptr && ss_async_get_search_results(op, hits, capacity, &count) == SS_OK;
}

bool EngineOp_SetIndexingCallback(AsyncOperation* op, SS_IndexingCallback callback,
                                  void* userData) {
  return op != nullptr && ss_async_set_indexing_callback(op, callback, userData) == SS_OK;
}

void EngineOp_Cancel(AsyncOperation* op) {
  if (op != nullptr) ss_async_cancel(op);
}

SS_FileStamp EngineOp_FileStamp(AsyncOperation* op) {
  // Zeroed first, so a null operation yields an all-zero stamp rather than indeterminate values.
  SS_FileStamp stamp{};
  if (op != nullptr) ss_load_file_stamp(op, &stamp);
  return stamp;
}

void EngineOp_BeginIndexing(AsyncOperation* op) {
  if (op != nullptr) ss_load_begin_indexing(op);
}

void EngineOp_Destroy(AsyncOperation* op) {
  // Null is accepted, so cleanup can run whether or not the start succeeded. The pointer must not
  // be used afterwards.
  if (op != nullptr) ss_async_destroy(op);
}
