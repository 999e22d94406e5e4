#pragma once
// EngineWrapper: one table's engine handle, seen from the front-end. The front-end speaks UTF-16
// and (column, row); the engine speaks UTF-8 and (row, column). Each SpreadsheetWrapper_ function
// converts, calls one export and keeps the flags and the engine's cell cache in step.
//
// The wrapper is the front-end's only door to the engine: nothing else calls an ss_ export.
// Every call that can change what the table shows moves `generation`; the grid's caches remember
// the generation they were filled at and are read again when it has moved.
//
// Interface thread only, except Engine_ReadCells (the viewport loader's read). The last-error
// text is one process-wide buffer shared by every wrapper: it describes the most recent failure
// of any of them. Functions return 1 (or true) on success and 0 (false) on failure, storing the
// last error, unless their comment says otherwise. Rows are physical.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "c_api/tablarium.h"

struct RowMap;

struct EngineWrapper {
  SpreadsheetWrapper* handle = nullptr;
  int32_t valid = 0;         // 1 once the handle exists
  int32_t csvDataReady = 0;  // loaded data reached the grid; the readers answer empty until then
  int32_t modified = 0;      // an edit, filter change, undo or redo went through the wrapper
  // The grid's row map: cell reads and writes take physical rows and hand the engine the
  // logical row it expects under a filter. Null passes rows through.
  const RowMap* rows = nullptr;
  // Moved by every successful call that can change the table's cells, rows, columns or the rows
  // it shows. Starts at 1: a cache that was never filled (generation 0) is behind.
  uint64_t generation = 1;
  // Moved by the calls among them that can add, remove or reorder rows (row inserts and
  // deletes, undo, redo, loads): row positions depend on nothing else.
  uint64_t rowsGeneration = 1;
};

inline constexpr int kLastErrorCapacity = 2048;

void SpreadsheetWrapper_SetLastError(const char* msg);  // null empties it
const wchar_t* SpreadsheetWrapper_GetLastError();

// The engine's last failure on a wrapper's handle: the one reader of the engine's error.
struct EngineError {
  int32_t code = SS_OK;
  std::string text;    // UTF-8
  bool given = false;  // the engine gave a text (possibly empty)
};
EngineError Engine_LastError(const EngineWrapper* w);

int SpreadsheetWrapper_GlobalInit();
// Stops the engine at the end of the process.
void SpreadsheetWrapper_GlobalShutdown();
int SpreadsheetWrapper_IsInitialized();
EngineWrapper* SpreadsheetWrapper_Create();
void SpreadsheetWrapper_Destroy(EngineWrapper* w);
// For a close that writes the table first: its builds and background work stop (waited for
// at most 2 s) so that the write runs alone; the table stays readable and writable.
void Engine_StopBackgroundWork(EngineWrapper* w);

int SpreadsheetWrapper_SetCellText(EngineWrapper* w, int col, int row, const wchar_t* text);
int SpreadsheetWrapper_ClearCell(EngineWrapper* w, int col, int row);
int SpreadsheetWrapper_SetCellFormula(EngineWrapper* w, int col, int row, const wchar_t* formula);
int SpreadsheetWrapper_HasCellFormula(EngineWrapper* w, int col, int row, int* out);
int SpreadsheetWrapper_GetCellFormula(EngineWrapper* w, int col, int row, wchar_t* buf,
                                      int buf_len);
int SpreadsheetWrapper_Recalculate(EngineWrapper* w);
int SpreadsheetWrapper_Undo(EngineWrapper* w);
int SpreadsheetWrapper_Redo(EngineWrapper* w);
int SpreadsheetWrapper_CanUndo(EngineWrapper* w);  // 1 or 0, no last error
int SpreadsheetWrapper_CanRedo(EngineWrapper* w);
int SpreadsheetWrapper_ApplyFilter(EngineWrapper* w, int col, const wchar_t* pattern);
int SpreadsheetWrapper_ClearFilter(EngineWrapper* w, int col);
int SpreadsheetWrapper_ClearAllFilters(EngineWrapper* w);
// `written`, when given, receives the stamp of the bytes written (exists 0 when the write failed).
int SpreadsheetWrapper_ExportCSV(EngineWrapper* w, const wchar_t* path,
                                 SS_FileStamp* written = nullptr);
int SpreadsheetWrapper_ExportCSVFiltered(EngineWrapper* w, const wchar_t* path,
                                         SS_FileStamp* written = nullptr);
// How far an export running on another thread is, 0 to 1; -1 when none runs. Any thread.
double Engine_SaveProgress(EngineWrapper* w);
// Whether the file at `path` is marked read-only, as the engine's saves decide: they refuse it.
// No last error.
bool Engine_FileIsReadOnly(const wchar_t* path);
// The file's stamp now (ss_file_stamp): exists 0 when no readable file is there. No last error.
SS_FileStamp Engine_FileStamp(const wchar_t* path);
// Whether a file is at `path` that `stamp` does not describe (ss_file_changed). No last error.
bool Engine_FileChanged(const wchar_t* path, const SS_FileStamp& stamp);
void SpreadsheetWrapper_ClearCache(EngineWrapper* w);
void SpreadsheetWrapper_SetCacheSize(EngineWrapper* w, int n);

// The display text of an engine value in UTF-8: numbers as "%.15g" (written into number),
// booleans as TRUE or FALSE unless the engine gave a text, everything else the engine's text.
const char* CellValueDisplayText(const SS_CellValue& value, char (&number)[40]);

// Readers: neutral answers instead of errors. The text lives in the calling thread's conversion
// buffer until its next conversion.
const wchar_t* SpreadsheetWrapper_GetCellText(EngineWrapper* w, int col, int row);
int SpreadsheetWrapper_GetLastRow(EngineWrapper* w);     // the row count; 0 before data is ready
int SpreadsheetWrapper_GetLastColumn(EngineWrapper* w);  // the column count, likewise

// The generation of the table's contents, and of its rows; 0 without a wrapper.
uint64_t Engine_Generation(const EngineWrapper* w);
uint64_t Engine_RowsGeneration(const EngineWrapper* w);
// Loaded data reached the grid: the readers answer from now on, the table is unmodified and
// every cache is behind.
void Engine_DataArrived(EngineWrapper* w);

// Reading. The stored extent is the last stored row and column (-1 when there is none).
void Engine_StoredExtent(const EngineWrapper* w, int32_t& lastRow, int32_t& lastCol);
bool Engine_UsedRange(const EngineWrapper* w, SS_Range& out);
// Sheet rows as the cell exports take them (logical under a filter).
bool Engine_GetCell(const EngineWrapper* w, int32_t row, int32_t col, SS_CellValue& out);
bool Engine_GetCellFormatted(const EngineWrapper* w, int32_t row, int32_t col, char* buf,
                             int32_t bufLen);
bool Engine_GetRangeValues(const EngineWrapper* w, const SS_Range& range, SS_CellValue* out,
                           int32_t capacity, int32_t& got);
// A cell's whole text (sheet row), which a record's 255 bytes may cut: the record's text, not
// the column's display form. False on an engine error or a text of more than kLongestCellText
// bytes.
inline constexpr std::size_t kLongestCellText = std::size_t{64} << 20;
bool Engine_GetCellText(const EngineWrapper* w, int32_t row, int32_t col, std::string& out);
bool Engine_FilterStats(const EngineWrapper* w, SS_FilterStats& out);
// The description of the step undo (or redo) would replay; an empty text when there is none.
bool Engine_HistoryDescription(const EngineWrapper* w, bool redo, char* buf, int32_t bufLen);
// The shown sheet rows, ascending; with a null buffer only their number.
bool Engine_VisibleRows(const EngineWrapper* w, int32_t* rows, int32_t capacity, int32_t& got);

// The viewport loader's read, on its own thread: the records of sheet rows `rows` (or, when it
// is null and `filtered` is set, of the engine's first visible rows) or of the block
// [startRow, endRow) x [startCol, endCol), row-major, appended from values[0]; count is how many
// the engine filled. A failing row of a filtered read is skipped. False on an engine error on
// the block, or when `cancel` is set between rows. Stores no last error.
bool Engine_ReadCells(const EngineWrapper* w, int startRow, int endRow, int startCol, int endCol,
                      bool filtered, const std::vector<int>* rows, const std::atomic<int>* cancel,
                      std::vector<SS_CellValue>& values, int32_t& count);

// Writing. Each moves the generation on success; the end of a batch marks the table modified.
bool Engine_ClearRange(EngineWrapper* w, const SS_Range& range);
bool Engine_SetRangeValues(EngineWrapper* w, const SS_Range& range, const SS_CellValue* values,
                           int32_t count);
// One cell (sheet row) set to a text of any length, as a record's text would set it.
bool Engine_SetCellText(EngineWrapper* w, int32_t row, int32_t col, const std::string& utf8);
bool Engine_BeginBatch(EngineWrapper* w, const char* name);
bool Engine_EndBatch(EngineWrapper* w);
// Closes the open batch without running what it collected: nothing changes.
bool Engine_CancelBatch(EngineWrapper* w);
bool Engine_InsertRows(EngineWrapper* w, int32_t row, int32_t count);
bool Engine_DeleteRows(EngineWrapper* w, int32_t row, int32_t count);
bool Engine_InsertColumns(EngineWrapper* w, int32_t col, int32_t count);
bool Engine_DeleteColumns(EngineWrapper* w, int32_t col, int32_t count);
bool Engine_MoveColumn(EngineWrapper* w, int32_t from, int32_t to);
// Moves the generation only when something was replaced.
bool Engine_ReplaceAll(EngineWrapper* w, const char* find, const char* replace,
                       const SS_SearchOptions& options, int32_t& count);

// Selection (sheet rows as the selection exports take them); it changes nothing shown.
bool Engine_ClearSelection(EngineWrapper* w);
bool Engine_SetSelection(EngineWrapper* w, const SS_Range& range);
bool Engine_SetSelections(EngineWrapper* w, const SS_Range* ranges, int32_t count);
bool Engine_SelectionCount(const EngineWrapper* w, int32_t& count);
// With a null buffer only their number.
bool Engine_SelectionRanges(const EngineWrapper* w, SS_Range* out, int32_t capacity, int32_t& got);
bool Engine_SelectRows(EngineWrapper* w, const int32_t* rows, int32_t count);
bool Engine_GotoCell(EngineWrapper* w, int32_t row, int32_t col);

// The row collection: each call changes the rows shown while the collection is.
bool Engine_CollectionAddSelected(EngineWrapper* w);
int64_t Engine_CollectionSize(const EngineWrapper* w);  // 0 without a handle
void Engine_CollectionShow(EngineWrapper* w, bool show);
void Engine_CollectionClear(EngineWrapper* w);

// Searches.
bool Engine_FindInColumn(EngineWrapper* w, const char* query, int32_t column,
                         const SS_SearchOptions& options, SS_SearchHit* hits, int32_t capacity,
                         int32_t& count);
bool Engine_FuzzyFindInColumn(EngineWrapper* w, const char* query, int32_t column,
                              double minSimilarity, int32_t mode, int32_t maxDistance,
                              SS_SearchHit* hits, int32_t capacity, int32_t& count);
bool Engine_SearchIncludeHiddenRows(EngineWrapper* w, bool include);
bool Engine_FindAllAsync(EngineWrapper* w, const char* query, const SS_SearchOptions& options,
                         AsyncOperation*& op);
bool Engine_FuzzyFindInColumnAsync(EngineWrapper* w, const char* query, int32_t column,
                                   double minSimilarity, int32_t mode, int32_t maxDistance,
                                   AsyncOperation*& op);

// Indexes.
bool Engine_HasFuzzyIndex(const EngineWrapper* w, int32_t column);
bool Engine_BuildFuzzyIndexAsync(EngineWrapper* w, int32_t column, AsyncOperation*& op);
bool Engine_RemoveFuzzyIndex(EngineWrapper* w, int32_t column);
bool Engine_BuildAllIndexes(EngineWrapper* w);

// Loading a file in the background; the table's contents change when the data arrives
// (Engine_DataArrived).
bool Engine_LoadCsvAsync(EngineWrapper* w, const SS_LoadParams& params, AsyncOperation*& op);

// Background operations, whichever table started them. Null operations are ignored.
bool EngineOp_IsComplete(AsyncOperation* op);
int32_t EngineOp_Result(AsyncOperation* op);  // an SS_ code
// Why a failed operation failed (UTF-8), kept by the operation itself; empty when it gave none.
std::string EngineOp_Error(AsyncOperation* op);
bool EngineOp_SearchResults(AsyncOperation* op, SS_SearchHit* hits, int32_t capacity,
                            int32_t& count);
bool EngineOp_SetIndexingCallback(AsyncOperation* op, SS_IndexingCallback callback, void* userData);
void EngineOp_Cancel(AsyncOperation* op);
// The stamp of the file a load read (ss_load_file_stamp): exists 0 before its data is in.
SS_FileStamp EngineOp_FileStamp(AsyncOperation* op);
// A load's index builds may begin (they wait for this after its data is in).
void EngineOp_BeginIndexing(AsyncOperation* op);
void EngineOp_Destroy(AsyncOperation* op);
