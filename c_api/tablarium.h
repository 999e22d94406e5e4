/* The table engine's exported interface: plain C, one header.
 *
 * Rules that hold for every function below unless its comment says otherwise:
 * - A table handle (SpreadsheetWrapper*) comes from ss_create after ss_initialize and is given
 *   back with ss_destroy exactly once. Functions that take a handle answer a NULL handle with
 *   SS_ERROR_NULL_POINTER (pointer and void functions just return).
 * - Functions returning SS_Error clear the handle's last error when they start their work and
 *   store the code and a UTF-8 message there when they fail; failures of argument checks made
 *   before that leave the last error as it was.
 * - No exception or signal crosses this boundary; every function may be called from any thread.
 *   Calls on one handle are serialised by the handle's reader/writer lock.
 * - Texts are NUL-terminated UTF-8. Texts copied into fixed fields or caller buffers are cut at
 *   the last whole character that fits.
 * - Asynchronous work returns an AsyncOperation* that the caller polls and finally hands to
 *   ss_async_destroy exactly once, also after cancelling. Callbacks run on engine threads, never
 *   while the engine holds a lock of the handle: they may call back into this interface.
 */
#ifndef TABLARIUM_H
#define TABLARIUM_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(TABLARIUM_BUILDING_LIBRARY)
#define SS_API __declspec(dllexport)
#elif defined(TABLARIUM_STATIC) /* the interface is linked into the program itself */
#define SS_API
#else
#define SS_API __declspec(dllimport)
#endif
#else
#define SS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define SS_STATIC_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define SS_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

typedef struct SpreadsheetWrapper SpreadsheetWrapper;
typedef struct AsyncOperation AsyncOperation;

/* ---- result codes and errors ---- */

typedef int32_t SS_Error;
#define SS_OK 0
#define SS_ERROR_NULL_POINTER (-1)
#define SS_ERROR_INVALID_ADDRESS (-2)
#define SS_ERROR_INVALID_RANGE (-3)
#define SS_ERROR_FILE_NOT_FOUND (-4)
#define SS_ERROR_FILE_IO (-5)
#define SS_ERROR_PARSE_ERROR (-6)
#define SS_ERROR_OUT_OF_MEMORY (-7)
#define SS_ERROR_INTERNAL (-8)
#define SS_ERROR_NOT_INITIALIZED (-9)
#define SS_ERROR_THREAD_ERROR (-10)
#define SS_ERROR_OPERATION_FAILED (-11)
#define SS_ERROR_OUT_OF_BOUNDS (-12)
#define SS_ERROR_NOT_FOUND (-13)
#define SS_ERROR_TYPE_MISMATCH (-14)
#define SS_ERROR_INVALID_FORMAT (-15)
#define SS_ERROR_VALIDATION_FAILED (-16)
#define SS_ERROR_BUFFER_TOO_SMALL (-17)

/* ---- lifecycle ---- */

/* 0 when the runtime runs (also when it already ran); -10 while another thread starts it. */
SS_API int32_t ss_initialize(void);
SS_API void ss_shutdown(void);
SS_API int32_t ss_is_initialized(void);
/* NULL before ss_initialize, after ss_shutdown, or when the engine cannot be built. */
SS_API SpreadsheetWrapper* ss_create(void);
/* Destroys the handle now, or, while asynchronous operations are registered on it, cancels them
 * and destroys it when the last of them is given to ss_async_destroy; no index build of a load
 * being indexed starts after this returns, and the operations' workers end soon after without
 * waiting for builds. The table's background index work is stopped and waited for at most 2 s
 * (a column's build stops within the column); what still runs then ends on its own. An index
 * cache entry a save is still storing is given up at once, without a wait. */
SS_API void ss_destroy(SpreadsheetWrapper* h);
/* For a close that writes the table first: its operations are cancelled as ss_destroy cancels
 * them, its index builds and background index work stop (queued ones never run, running ones at
 * their next step, installing nothing) and are waited for at most 2 s, and no index cache entry
 * is stored for it any more. The table stays readable and writable and a save writes it whole;
 * its columns get no index builds from here on (searches read the cells). */
SS_API int32_t ss_stop_background_work(SpreadsheetWrapper* h);
/* Returns memory the engine no longer uses to the operating system. */
SS_API void ss_force_gc_collect(SpreadsheetWrapper* h);
/* A value that stays the same for the calling thread and differs between live threads. */
SS_API void* ss_get_current_thread_id(void);

/* ---- errors, version, A1 texts ---- */

/* A copy of the handle's last error message in a buffer of the calling thread, valid until that
 * thread calls ss_get_last_error again; "Invalid handle" for NULL. */
SS_API const char* ss_get_last_error(SpreadsheetWrapper* h);
/* -1 for NULL. */
SS_API int32_t ss_get_last_error_code(SpreadsheetWrapper* h);
SS_API void ss_clear_error(SpreadsheetWrapper* h);
SS_API const char* ss_get_version(void);
/* Zero-based column to letters (0 A, 25 Z, 26 AA); -1 for a NULL or empty buffer, -2 for a
 * negative column. A text cut to the buffer still returns 0. */
SS_API int32_t ss_column_to_letter(int32_t col, char* buf, size_t buf_len);
/* Zero-based cell to A1 text; codes as ss_column_to_letter. */
SS_API int32_t ss_cell_to_a1(int32_t row, int32_t col, char* buf, size_t buf_len);

/* ---- asynchronous operations ---- */

/* 1 when complete (also for NULL), else 0. */
SS_API int32_t ss_async_is_complete(AsyncOperation* op);
/* The final result once complete, 0 while running, -1 for NULL. */
SS_API int32_t ss_async_get_result(AsyncOperation* op);
/* Why a failed operation failed, as the handle's last error said when it failed (later calls on
 * the handle may have replaced that one); empty while it runs, after success and where no reason
 * was given. -1 for a NULL op or buffer or a buf_len of 0. */
SS_API int32_t ss_async_get_error(AsyncOperation* op, char* buf, size_t buf_len);
/* Asks the operation to stop; it ends soon after with its result. For a load whose indexing
 * runs, no index build of it starts after this returns (builds already running may finish). */
SS_API void ss_async_cancel(AsyncOperation* op);
SS_API float ss_async_get_progress(AsyncOperation* op);
SS_API int32_t ss_async_get_rows_processed(AsyncOperation* op);
SS_API int32_t ss_async_get_total_rows(AsyncOperation* op);
/* Cancels a running operation, waits for its worker and releases it (and the handle, when that
 * was destroyed meanwhile). Called from the operation's own callback it does not wait: the
 * worker releases the operation when it ends. */
SS_API void ss_async_destroy(AsyncOperation* op);

/* ---- indexing status ---- */

/* Operation kinds passed to the indexing callback. */
#define SS_OP_GENERIC 0
#define SS_OP_BUILD_COLUMN_INDEX 1
#define SS_OP_BUILD_ALL_INDEXES 2
#define SS_OP_REBUILD_COLUMN_INDEX 3
#define SS_OP_REBUILD_ALL_INDEXES 4
#define SS_OP_BUILD_HMT_INDEX 5
#define SS_OP_BUILD_ART_INDEX 6
#define SS_OP_BUILD_RANGE_INDEX 7
#define SS_OP_BUILD_BOOL_INDEX 8

/* Indexing phases. */
#define SS_PHASE_NONE 0
#define SS_PHASE_STARTED 1
#define SS_PHASE_BUILDING 2
#define SS_PHASE_COMPLETE 3

typedef struct SS_IndexingStatus {
  AsyncOperation* operation;
  int32_t op_type;
  int32_t phase;
  float progress;
  int32_t total_columns;
  int32_t completed_columns;
  int32_t current_column; /* -1 when none */
  int32_t current_column_index;
  char indexing_text[128];
  char phase_text[32];
  uint32_t reserved0;
  uint64_t indexing_start;
  uint64_t indexing_end;
  float indexing_progress;
  uint32_t reserved1;
  int64_t elapsed_ms;
  uint64_t estimated_remaining_ms;
} SS_IndexingStatus;

/* Called on the worker at each change of indexing phase; the record lives during the call. */
typedef void (*SS_IndexingCallback)(AsyncOperation* op, int32_t op_type, int32_t old_phase,
                                    int32_t new_phase, const SS_IndexingStatus* status,
                                    void* user_data);

/* -1 for a NULL op or callback (a previous callback stays); replaces an earlier pair. */
SS_API int32_t ss_async_set_indexing_callback(AsyncOperation* op, SS_IndexingCallback callback,
                                              void* user_data);
SS_API int32_t ss_get_indexing_status_extended(AsyncOperation* op, SS_IndexingStatus* out);

/* ---- records of cells, ranges and files ---- */

typedef struct SS_Range {
  int32_t start_row;
  int32_t start_col;
  int32_t end_row; /* inclusive */
  int32_t end_col; /* inclusive */
} SS_Range;

/* Value types of SS_CellValue. */
#define SS_VALUE_EMPTY 0
#define SS_VALUE_TEXT 1
#define SS_VALUE_NUMBER 2
#define SS_VALUE_BOOLEAN 3

typedef struct SS_CellValue {
  int32_t type;
  char text[256]; /* display text */
  double number;
  bool boolean;
  bool has_formula;
  char formula[256];
} SS_CellValue;

typedef struct SS_FilterStats {
  int32_t filter_count;
  int32_t hidden_rows;
  int32_t visible_rows;
  int32_t total_rows;
  bool collection_filter;
  bool any_filter_active;
} SS_FilterStats;

typedef struct SS_FileInfo {
  char file_path[256];
  char version[64];
  int64_t sheet_count;
  int64_t reserved0;
  int64_t reserved1;
} SS_FileInfo;

typedef struct SS_CacheStats {
  uint64_t total_entries;
  uint64_t valid_entries;
  uint64_t invalid_entries;
  double hit_ratio; /* NaN when the cache is empty */
  uint64_t max_entries;
} SS_CacheStats;

/* ---- asynchronous CSV load ---- */

typedef struct SS_CSVLoadStatus {
  int32_t total_rows;
  int32_t rows_processed;
  float progress;
  bool is_loading;
  uint8_t reserved0[3];
  int64_t start_time_ms;
  int64_t estimated_remaining_ms;
  char status_message[128];
  char file_path[256];
  bool csv_data_ready;
  bool load_complete;
  bool indexing_complete;
  uint8_t indexing_cancelled;
  float indexing_progress;
  int32_t completed_columns;
  int32_t total_columns;
  char current_column_name[128];
  char index_type[32];
} SS_CSVLoadStatus;

/* Called on engine threads (the load's worker and the index builders, possibly two at once);
 * the record lives during the call. No lock of the handle is held meanwhile. */
typedef void (*SS_CSVLoadCallback)(SS_CSVLoadStatus* status, void* user_data);

/* flags bit 0: build the column indexes after the load. */
#define SS_LOAD_BUILD_INDEXES 1
/* flags bit 1, with bit 0: the builds wait, after the data is in, until ss_load_begin_indexing
 * is called on the operation or 5 s have passed, so that the host draws the new data first. */
#define SS_LOAD_INDEXES_WHEN_ASKED 2

typedef struct SS_LoadParams {
  const char* path;
  int32_t flags;
  int32_t reserved0;
  SS_CSVLoadCallback callback; /* may be NULL */
  void* user_data;
} SS_LoadParams;

/* Loads a CSV file into a new table in the background and swaps it in; the old table stays
 * readable until then. -4 when the file does not exist. Result -11 when cancelled before the
 * swap (the old table stays, its index work as it was), -6 when the import fails (the same).
 * Of several loads on one handle the table of the one asked for last stays: a load that would
 * swap in after a later one (this export, ss_load_csv or ss_load_file) put its table in swaps
 * nothing, and ends with result -11 and a last status (is_loading 0, csv_data_ready 0) whose
 * message says it was replaced.
 * The last status has indexing_complete 1 however the load ends once its data is in. When the
 * indexing stopped before every column was built (ss_async_cancel after the swap, which keeps
 * the new table with result 0, or the table replaced or closed meanwhile) it also has
 * indexing_cancelled 1, completed_columns the columns indexed of total_columns, and a message
 * that says so; otherwise indexing_cancelled is 0. The table's later builds run as ever. */
SS_API int32_t ss_load_csv_async(SpreadsheetWrapper* h, const SS_LoadParams* params,
                                 AsyncOperation** out);
/* Lets the index builds of a load started with SS_LOAD_INDEXES_WHEN_ASKED begin; once is enough,
 * and for any other operation it does nothing. -1 for NULL. */
SS_API int32_t ss_load_begin_indexing(AsyncOperation* op);

/* ---- files ---- */

/* .csv and .txt load as CSV, .nxl as a workbook package; anything else is -5. A package shows
 * its first sheet; its other sheets are kept and saved with it. A failed load keeps the table. */
SS_API int32_t ss_load_file(SpreadsheetWrapper* h, const char* path);
SS_API int32_t ss_load_csv(SpreadsheetWrapper* h, const char* path);
/* Saves the workbook as a package (".nxl" appended when missing). */
SS_API int32_t ss_save_file(SpreadsheetWrapper* h, const char* path);
/* Writes the active sheet as CSV, replacing the file through a temporary file. Cells read from
 * a file keep their text; other numbers are written so they read back exactly. With indexes and
 * the index cache on, the file's cache entry is stored after the call returned, on a thread of
 * its own that takes the indexes a column at a time: edits meanwhile do not wait for it, and it
 * stores nothing once the table was written since, another file write of the handle starts or
 * the handle is destroyed. The other index cache functions wait for such a store still running. */
SS_API int32_t ss_export_csv(SpreadsheetWrapper* h, const char* path);
SS_API int32_t ss_save_csv(SpreadsheetWrapper* h, const char* path);
SS_API int32_t ss_get_file_info(SpreadsheetWrapper* h, const char* path, SS_FileInfo* out);
/* Writes only the rows the filters (or the row collection) leave visible. */
SS_API int32_t ss_save_csv_visible(SpreadsheetWrapper* h, const char* path);
SS_API int32_t ss_export_csv_filtered(SpreadsheetWrapper* h, const char* path);
/* Whether a save may replace the file at `path` (UTF-8), as the saves themselves decide:
 * SS_REPLACE_MAY also when nothing is there yet; SS_REPLACE_READ_ONLY for a file marked
 * read-only (the read-only attribute on Windows, no write permission for anyone elsewhere),
 * which every save refuses without changing anything beside it; SS_REPLACE_FOLDER for a folder.
 * -1 for NULL. */
#define SS_REPLACE_MAY 0
#define SS_REPLACE_READ_ONLY 1
#define SS_REPLACE_FOLDER 2
SS_API int32_t ss_file_may_replace(const char* path);
/* What tells whether a file changed since a table read or wrote it: its size and last write
 * time at the file system's full resolution (the time in its own units, compared only with
 * another stamp of this machine) and a CRC-32 of its bytes. */
typedef struct SS_FileStamp {
  int32_t exists; /* 0: no regular file there, or it could not be read */
  uint32_t crc32;
  uint64_t size;
  int64_t time;
} SS_FileStamp;
/* The stamp of the file at `path` (UTF-8) now, read whole. -1 for NULL. */
SS_API int32_t ss_file_stamp(const char* path, SS_FileStamp* out);
/* 1 when a file is at `path` that `stamp` does not describe: another size or time or, where
 * both agree (a rewrite within the time's resolution, or a time set back), other bytes; also
 * for a stamp with exists 0. 0 when it is the same file or no file is there. -1 for NULL. */
SS_API int32_t ss_file_changed(const char* path, const SS_FileStamp* stamp);
/* ss_export_csv and ss_save_csv_visible that also give the stamp of the bytes they wrote: their
 * count and CRC-32 as written, and the file's time read right after the write; nothing is read
 * back. A file another program wrote in between has another size or time or other bytes than
 * the stamp, so ss_file_changed tells it. exists 0 when the write failed. `out` may be NULL. */
SS_API int32_t ss_export_csv_stamped(SpreadsheetWrapper* h, const char* path, SS_FileStamp* out);
SS_API int32_t ss_save_csv_visible_stamped(SpreadsheetWrapper* h, const char* path,
                                           SS_FileStamp* out);
/* How far the CSV write running on the handle is (ss_export_csv, ss_save_csv and their visible-rows
 * and stamped forms): the share of its rows handed to the file, 0 to 1 (1 while the file is
 * finished and put in place). -1 when no such write runs, and for NULL. Takes no lock: meant
 * for another thread while the write runs. */
SS_API double ss_save_progress(SpreadsheetWrapper* h);
/* The stamp of the file a CSV load (ss_load_csv_async) read: its size and time taken on the
 * load's thread before the import reads it, and the CRC-32 of its bytes, so that a change while
 * it loads counts as one after it. exists 0 until the data is in, or when the file could not be
 * read. -1 for NULL. */
SS_API int32_t ss_load_file_stamp(AsyncOperation* op, SS_FileStamp* out);

/* ---- cells ---- */

/* Rows of ss_get_cell, ss_set_cell_text, ss_set_cell_number and ss_clear_cell are logical rows
 * (positions among the visible rows) while a filter is active; -2 "Row is hidden by filters"
 * when the row has no visible row. Other row arguments are sheet rows. A value written with
 * ss_set_cell_text or ss_set_cell_number (or the range setters) replaces a formula the cell
 * held; undo brings the formula back. */
SS_API int32_t ss_get_cell(SpreadsheetWrapper* h, int32_t row, int32_t col, SS_CellValue* out);
/* At most `capacity` records, row-major; *out_count = records written. */
SS_API int32_t ss_get_range(SpreadsheetWrapper* h, const SS_Range* range, SS_CellValue* out,
                            int32_t capacity, int32_t* out_count);
SS_API int32_t ss_set_cell_text(SpreadsheetWrapper* h, int32_t row, int32_t col, const char* text);
SS_API int32_t ss_set_cell_number(SpreadsheetWrapper* h, int32_t row, int32_t col, double value);
SS_API int32_t ss_set_cell_formula(SpreadsheetWrapper* h, int32_t row, int32_t col,
                                   const char* formula);
SS_API int32_t ss_get_cell_formula(SpreadsheetWrapper* h, int32_t row, int32_t col, char* buf,
                                   int32_t buf_len);
SS_API int32_t ss_has_cell_formula(SpreadsheetWrapper* h, int32_t row, int32_t col, int32_t* out);
SS_API int32_t ss_clear_cell(SpreadsheetWrapper* h, int32_t row, int32_t col);
SS_API int32_t ss_recalculate(SpreadsheetWrapper* h);
SS_API int32_t ss_set_auto_recalculate(SpreadsheetWrapper* h, int32_t enabled);
SS_API int32_t ss_get_used_range(SpreadsheetWrapper* h, SS_Range* out);
SS_API int32_t ss_get_last_row(SpreadsheetWrapper* h, int32_t* out);
SS_API int32_t ss_get_last_column(SpreadsheetWrapper* h, int32_t* out);
SS_API int32_t ss_set_active_cell(SpreadsheetWrapper* h, int32_t row, int32_t col);
SS_API int32_t ss_get_active_cell(SpreadsheetWrapper* h, int32_t* row, int32_t* col);
SS_API int32_t ss_filter_get_stats(SpreadsheetWrapper* h, SS_FilterStats* out);

/* ---- ranges and fills ---- */

/* The grid's read: -2 for negative coordinates, -3 for a reversed range, -12 when the range has
 * more cells than `capacity`. Formulas are not reported. */
SS_API int32_t ss_get_range_values(SpreadsheetWrapper* h, const SS_Range* range, SS_CellValue* out,
                                   int32_t capacity, int32_t* out_count);
/* The whole text of the cell at a sheet row and column: the text a record of
 * ss_get_range_values carries, uncut past its 255 bytes; the cell's own text whatever its
 * column's type or format (ss_get_cell_formatted gives the display form). -17 when the text and
 * its NUL do not fit; the message names the size needed. */
SS_API int32_t ss_get_cell_text(SpreadsheetWrapper* h, int32_t row, int32_t col, char* buf,
                                int32_t buf_len);
/* The writes below that store a value in every cell they cover (ss_set_range_value with a
 * value, ss_set_range_values, the fills and ss_fill_selected) write at most 16,777,216 cells
 * (2^24, sixteen whole columns; a whole column also where the table holds more rows) and at most
 * 4 GiB of text (cells times the text's bytes; for a fill, the text and formulas of its source
 * cells times the copies made of each) in one call, about 10 bytes of memory a cell
 * besides the text. A larger write is refused at once with -12 and a message, storing nothing.
 * Emptying (SS_VALUE_EMPTY, ss_clear_range) visits only stored cells and has no bound. A range
 * or fill target past the table's limits is refused with -12 "Range exceeds the sheet's
 * limits". A write over many cells (these, ss_replace_all, a batch, ss_fill_selected,
 * ss_delete_selected) that fails part way, memory running out for one, puts back every cell it
 * wrote before it reports the failure, and adds no undo step. */
SS_API int32_t ss_set_range_value(SpreadsheetWrapper* h, const SS_Range* range, int32_t value_type,
                                  const char* text, double number, bool boolean);
/* Row-major values, one undo step; -3 when fewer values than cells. */
SS_API int32_t ss_set_range_values(SpreadsheetWrapper* h, const SS_Range* range,
                                   const SS_CellValue* values, int32_t count);
SS_API int32_t ss_clear_range(SpreadsheetWrapper* h, const SS_Range* range);
SS_API int32_t ss_fill_down(SpreadsheetWrapper* h, int32_t start_row, int32_t start_col,
                            int32_t end_row, int32_t end_col);
SS_API int32_t ss_fill_right(SpreadsheetWrapper* h, int32_t start_row, int32_t start_col,
                             int32_t end_row, int32_t end_col);
/* direction 0 down, 1 right; series 1 continues a detected series, 0 copies. */
SS_API int32_t ss_auto_fill(SpreadsheetWrapper* h, int32_t start_row, int32_t start_col,
                            int32_t end_row, int32_t end_col, int32_t direction, int32_t count,
                            int32_t series);

/* ---- history, batches and cell cache ---- */

/* Each replays one step. One that fails (-11: memory running out part way, or reorders the
 * step cannot follow, see "sheet structure") changes nothing and leaves its step where it was,
 * so the same call completes once the cause is gone; its message says "nothing changed". Two
 * rarer failures say what the cells hold instead: a redo whose write and whose putting back both
 * failed is kept as done, as a first run is, and ss_undo puts back what it found; an undo whose
 * putting back failed and whose way back to the step's cells failed too keeps its step, and the
 * next ss_undo puts every cell back. */
SS_API int32_t ss_undo(SpreadsheetWrapper* h);
SS_API int32_t ss_redo(SpreadsheetWrapper* h);
SS_API int32_t ss_can_undo(SpreadsheetWrapper* h);
SS_API int32_t ss_can_redo(SpreadsheetWrapper* h);
SS_API void ss_clear_history(SpreadsheetWrapper* h);
/* Batches nest; the outermost end runs the collected edits as one undo step. */
SS_API int32_t ss_begin_batch(SpreadsheetWrapper* h, const char* name);
SS_API int32_t ss_end_batch(SpreadsheetWrapper* h);
/* Closes the open batch (every nesting level) without running what it collected: no cell and
 * no undo or redo step changes. SS_ERROR_OPERATION_FAILED without an open batch. */
SS_API int32_t ss_cancel_batch(SpreadsheetWrapper* h);
/* The description of the step ss_undo (redo 0) or ss_redo (redo 1) would replay, e.g.
 * "Delete 1 column(s) from C"; an empty text when there is none. SS_ERROR_BUFFER_TOO_SMALL when
 * it does not fit with its NUL (buf then holds an empty text). */
SS_API int32_t ss_get_history_description(SpreadsheetWrapper* h, int32_t redo, char* buf,
                                          int32_t buf_len);
SS_API int32_t ss_get_cache_stats(SpreadsheetWrapper* h, SS_CacheStats* out);
SS_API void ss_clear_cache(SpreadsheetWrapper* h);
SS_API void ss_set_cache_size(SpreadsheetWrapper* h, size_t max_entries);
SS_API void ss_invalidate_cache_cell(SpreadsheetWrapper* h, int32_t row, int32_t col);
SS_API void ss_invalidate_cache_range(SpreadsheetWrapper* h, const SS_Range* range);

/* ---- visible rows ---- */

/* -1 for every failure (no handle, a negative row, no such visible row). */
SS_API int32_t ss_logical_to_physical_row(SpreadsheetWrapper* h, int32_t logical_index);
SS_API int32_t ss_physical_to_logical_row(SpreadsheetWrapper* h, int32_t physical_row);

/* ---- find, replace and fuzzy search ---- */

typedef struct SS_SearchOptions {
  bool case_sensitive;
  bool whole_cell;
  bool search_formulas; /* carried to the background searches; no export acts on it */
  bool search_values;
  bool use_regex;
  bool wrap_around;
  int32_t start_row; /* search range, -1 for none */
  int32_t start_col;
  int32_t end_row;
  int32_t end_col;
  bool auto_select;      /* ss_find_all: select the found cells */
  bool add_to_selection; /* ss_find_next: add the hit to the selection */
} SS_SearchOptions;

typedef struct SS_SearchHit {
  int32_t row;
  int32_t column;
  char text[256]; /* display text, cut to 255 bytes */
  int32_t match_start;
  int32_t match_length;
  bool reserved;
  float score; /* written by ss_async_get_search_results only */
} SS_SearchHit;

/* Fuzzy modes; any other value is refused with SS_ERROR_INVALID_RANGE. */
#define SS_FUZZY_MODE_FAST 0
#define SS_FUZZY_MODE_EXACT 1
#define SS_FUZZY_MODE_BALANCED 2

/* Rows are logical rows (positions among the rows the filters leave visible), except in
 * ss_find_next and ss_fuzzy_search, which report sheet rows. */
SS_API int32_t ss_find_all(SpreadsheetWrapper* h, const char* query,
                           const SS_SearchOptions* options, SS_SearchHit* results, int32_t capacity,
                           int32_t* out_count);
/* SS_ERROR_OPERATION_FAILED "Not found" after the last hit; no wrap-around. */
SS_API int32_t ss_find_next(SpreadsheetWrapper* h, const char* query, int32_t row, int32_t col,
                            const SS_SearchOptions* options, SS_SearchHit* out);
/* One undo step; an empty find text replaces nothing. */
SS_API int32_t ss_replace_all(SpreadsheetWrapper* h, const char* find, const char* replace,
                              const SS_SearchOptions* options, int32_t* out_count);
SS_API int32_t ss_fuzzy_search(SpreadsheetWrapper* h, const char* query, double min_similarity,
                               int32_t mode, int32_t max_distance, SS_SearchHit* results,
                               int32_t capacity, int32_t* out_count);
SS_API int32_t ss_find_in_column(SpreadsheetWrapper* h, const char* query, int32_t column,
                                 const SS_SearchOptions* options, SS_SearchHit* results,
                                 int32_t capacity, int32_t* out_count);
SS_API int32_t ss_fuzzy_search_in_column(SpreadsheetWrapper* h, const char* query, int32_t column,
                                         double min_similarity, int32_t mode, int32_t max_distance,
                                         SS_SearchHit* results, int32_t capacity,
                                         int32_t* out_count);

/* Background searches: hits are sheet rows, read with ss_async_get_search_results once the
 * operation is complete (SS_ERROR_OPERATION_FAILED before). */
SS_API int32_t ss_find_all_async(SpreadsheetWrapper* h, const char* query,
                                 const SS_SearchOptions* options, AsyncOperation** out);
/* The search of ss_find_all_async without options (a case-insensitive substring search of the
 * whole sheet); min_similarity, mode and max_distance are not used. */
SS_API int32_t ss_fuzzy_search_async(SpreadsheetWrapper* h, const char* query,
                                     double min_similarity, int32_t mode, int32_t max_distance,
                                     AsyncOperation** out);
SS_API int32_t ss_fuzzy_search_all_async(SpreadsheetWrapper* h, const char* query,
                                         double min_similarity, int32_t mode, int32_t max_distance,
                                         AsyncOperation** out);
SS_API int32_t ss_find_in_column_async(SpreadsheetWrapper* h, const char* query, int32_t column,
                                       const SS_SearchOptions* options, AsyncOperation** out);
SS_API int32_t ss_fuzzy_search_in_column_async(SpreadsheetWrapper* h, const char* query,
                                               int32_t column, double min_similarity, int32_t mode,
                                               int32_t max_distance, AsyncOperation** out);
/* Writes row, column and score 1.0 of up to capacity hits; the other fields stay as given. */
SS_API int32_t ss_async_get_search_results(AsyncOperation* op, SS_SearchHit* results,
                                           int32_t capacity, int32_t* out_count);

SS_STATIC_ASSERT(sizeof(SS_SearchOptions) == 28, "SS_SearchOptions is 28 bytes");
SS_STATIC_ASSERT(offsetof(SS_SearchOptions, start_row) == 8, "start_row at 8");
SS_STATIC_ASSERT(offsetof(SS_SearchOptions, auto_select) == 24, "auto_select at 24");
SS_STATIC_ASSERT(sizeof(SS_SearchHit) == 280, "SS_SearchHit is 280 bytes");
SS_STATIC_ASSERT(offsetof(SS_SearchHit, match_start) == 264, "match_start at 264");
SS_STATIC_ASSERT(offsetof(SS_SearchHit, score) == 276, "score at 276");

/* ---- filters ---- */

/* Criterion kinds of SS_FilterCriteria: 0 every row, 1 equal, 2 not equal, 3 greater, 4 less,
 * 5 greater or equal, 6 less or equal, 7 contains, 8 does not contain, 9 starts with, 10 ends
 * with, 11 between value and value2 (both included), 12 one of values[0..count), 13 every row
 * (the text is kept). For kinds 7-10 a text with '%' at the start and/or end chooses contains,
 * ends with or starts with; '%' alone or an empty text passes every row. */
typedef struct SS_FilterCriteria {
  int32_t kind;
  double value;
  double value2;
  char text[768];
  int32_t count;
  double values[64];
} SS_FilterCriteria;

/* Columns are sheet columns; rows of ss_get_visible_rows and ss_is_row_hidden are sheet rows.
 * A row is visible exactly when it passes every active filter kind: the column criteria, the
 * row collection (when its filter is on) and show-only-selected. The first filter on a sheet
 * without a header row makes row 0 the header, which stays visible. */
SS_API int32_t ss_filter_apply(SpreadsheetWrapper* h, int32_t column,
                               const SS_FilterCriteria* criteria);
/* Text columns: "%x%" contains, "%x" ends with, "x%" starts with, "%" every row, else equal.
 * Numbers: optional >=, <=, >, < then a number. Dates: optional operator then year, year-month
 * or year-month-day. Booleans: true/yes/1/on/y or false/no/0/off/n. A blank pattern clears the
 * column. -6 with the reason when the pattern does not read; the old criterion stays. */
SS_API int32_t ss_filter_apply_pattern(SpreadsheetWrapper* h, int32_t column, const char* pattern);
SS_API int32_t ss_filter_clear(SpreadsheetWrapper* h, int32_t column);
/* Clears the column criteria and show-only-selected; the collection filter stays. */
SS_API int32_t ss_filter_clear_all(SpreadsheetWrapper* h);
/* Keeps only the used rows of the selection list; -11 "No cells selected" without one. */
SS_API int32_t ss_filter_show_only_selected(SpreadsheetWrapper* h);
SS_API int32_t ss_filter_clear_show_selected(SpreadsheetWrapper* h);
/* With rows NULL *out_count is the number of visible rows; else at most capacity are copied. */
SS_API int32_t ss_get_visible_rows(SpreadsheetWrapper* h, int32_t* rows, int32_t capacity,
                                   int32_t* out_count);
/* 1 hidden, 0 visible (also for a negative row), -1 failure. */
SS_API int32_t ss_is_row_hidden(SpreadsheetWrapper* h, int32_t row);
SS_API int32_t ss_search_set_include_hidden_rows(SpreadsheetWrapper* h, int32_t include);
/* Applies the value as ss_filter_apply_pattern does, on a worker; the result is its code. */
SS_API int32_t ss_filter_apply_async(SpreadsheetWrapper* h, int32_t column, const char* value,
                                     AsyncOperation** out);

/* ---- selection ---- */

/* The selection list holds sheet rows; these functions take and give logical rows while a
 * filter is active. An end row of 1048575 in ss_set_selection means "to the last row". Stored
 * ranges are kept inside the rows and columns that can exist. A handle without a sheet gives
 * -8. */
SS_API int32_t ss_set_selection(SpreadsheetWrapper* h, const SS_Range* range);
SS_API int32_t ss_set_selection_multiple(SpreadsheetWrapper* h, const SS_Range* ranges,
                                         int32_t count);
SS_API int32_t ss_select_rows(SpreadsheetWrapper* h, const int32_t* rows, int32_t count);
SS_API int32_t ss_add_selection_range(SpreadsheetWrapper* h, const SS_Range* range);
/* The UI selection (the active cell's service), not the selection list. */
SS_API int32_t ss_get_selection(SpreadsheetWrapper* h, SS_Range* out);
SS_API int32_t ss_get_selection_count(SpreadsheetWrapper* h, int32_t* out);
/* With out NULL *out_count is the number of ranges; ranges with a hidden row come as -1s. */
SS_API int32_t ss_get_selection_ranges(SpreadsheetWrapper* h, SS_Range* out, int32_t capacity,
                                       int32_t* out_count);
SS_API int32_t ss_clear_selection(SpreadsheetWrapper* h);
SS_API int32_t ss_clear_all_selections(SpreadsheetWrapper* h);
/* Sheet row and column; -2 for negative ones. */
SS_API int32_t ss_is_cell_selected(SpreadsheetWrapper* h, int32_t row, int32_t col, int32_t* out);
SS_API int32_t ss_is_column_selected(SpreadsheetWrapper* h, int32_t col, int32_t* out);
SS_API int32_t ss_is_row_selected(SpreadsheetWrapper* h, int32_t logical_row, int32_t* out);
/* Clears or fills every cell of the selection list (within the bound of ss_set_range_value);
 * not recorded for undo. value_type as SS_CellValue (0 empty, 1 text, 2 number, 3 boolean, 4 the
 * #VALUE! error, 5-7 text); -3 for others. */
SS_API int32_t ss_delete_selected(SpreadsheetWrapper* h);
SS_API int32_t ss_fill_selected(SpreadsheetWrapper* h, int32_t value_type, const char* text,
                                double number, bool boolean);

/* ---- row collections ---- */

typedef struct SS_CollectionInfo {
  char name[256];
  char description[256];
  char source[512];
  size_t row_count;
  int64_t timestamp; /* seconds since 1970-01-01 UTC */
} SS_CollectionInfo;

typedef void (*SS_CollectionListCallback)(size_t index, const SS_CollectionInfo* info,
                                          void* user_data);

/* A set of sheet rows gathered from the selection list (only rows that exist), shown alone
 * while its filter is on; named snapshots live with the handle only. */
SS_API void ss_collection_add_selected(SpreadsheetWrapper* h);
SS_API void ss_collection_remove_selected(SpreadsheetWrapper* h);
SS_API void ss_collection_clear(SpreadsheetWrapper* h);
SS_API void ss_collection_toggle_filter(SpreadsheetWrapper* h, bool enable);
SS_API int32_t ss_collection_size(SpreadsheetWrapper* h);
SS_API bool ss_collection_contains(SpreadsheetWrapper* h, size_t row);
SS_API bool ss_collection_is_filter_active(SpreadsheetWrapper* h);
/* -11 "Collection is empty" for an empty collection. */
SS_API int32_t ss_collection_save(SpreadsheetWrapper* h, const char* name, const char* description,
                                  const char* source);
/* -12 "Invalid collection index"; replace empties the collection first, else merges. */
SS_API int32_t ss_collection_load(SpreadsheetWrapper* h, size_t index, bool replace);
SS_API size_t ss_collection_history_count(SpreadsheetWrapper* h);
SS_API int32_t ss_collection_history_delete(SpreadsheetWrapper* h, size_t index);
SS_API void ss_collection_history_clear(SpreadsheetWrapper* h);
SS_API bool ss_collection_history_get_info(SpreadsheetWrapper* h, size_t index,
                                           SS_CollectionInfo* out);
/* The callback runs once per saved collection after the handle's lock is released. */
SS_API void ss_collection_history_list(SpreadsheetWrapper* h, SS_CollectionListCallback callback,
                                       void* user_data);
SS_API int32_t ss_collection_history_rename(SpreadsheetWrapper* h, size_t index, const char* name);

/* ---- sheet structure ---- */

/* Sheet rows and columns. Inserts, deletes and column moves are undo steps; swaps, row moves
 * and the commit are not. Counts beyond the sheet's rows or columns are -2. Column inserts and
 * deletes take the columns as shown: they commit a pending column order, and their undo makes
 * it pending again. An undo or redo made after swaps and row moves acts on the cells, rows and
 * columns its step made wherever those now are; rows or columns it brings back go where the step
 * found them. Where the reorders since cannot be followed (a column carried past the order's
 * 16,384 entries) it is refused with -11, changing nothing, and the steps before it stay out of
 * reach too. */
SS_API int32_t ss_insert_rows(SpreadsheetWrapper* h, int32_t row, int32_t count);
SS_API int32_t ss_delete_rows(SpreadsheetWrapper* h, int32_t row, int32_t count);
SS_API int32_t ss_insert_columns(SpreadsheetWrapper* h, int32_t col, int32_t count);
SS_API int32_t ss_delete_columns(SpreadsheetWrapper* h, int32_t col, int32_t count);
/* Moves and swaps in the pending column order, applied by ss_commit_column_order. A move takes
 * formula references along with the column, so every formula reads the data it read before;
 * undo puts both back. */
SS_API int32_t ss_move_column(SpreadsheetWrapper* h, int32_t from_col, int32_t to_col);
SS_API int32_t ss_swap_columns(SpreadsheetWrapper* h, int32_t col_a, int32_t col_b);
SS_API int32_t ss_is_column_order_dirty(SpreadsheetWrapper* h, int32_t* out);
SS_API int32_t ss_commit_column_order(SpreadsheetWrapper* h);
SS_API int32_t ss_move_row(SpreadsheetWrapper* h, int32_t from_row, int32_t to_row);
SS_API int32_t ss_swap_rows(SpreadsheetWrapper* h, int32_t row_a, int32_t row_b);

/* ---- merged regions ---- */

SS_API int32_t ss_merge_cells(SpreadsheetWrapper* h, int32_t start_row, int32_t start_col,
                              int32_t end_row, int32_t end_col);
SS_API int32_t ss_unmerge_cells(SpreadsheetWrapper* h, int32_t start_row, int32_t start_col,
                                int32_t end_row, int32_t end_col);
/* 1 merged, 0 not, -1 failure. */
SS_API int32_t ss_is_cell_merged(SpreadsheetWrapper* h, int32_t row, int32_t col);
/* -13 when the cell is in no region (*out and the last error unchanged). */
SS_API int32_t ss_get_merged_region(SpreadsheetWrapper* h, int32_t row, int32_t col, SS_Range* out);
SS_API int32_t ss_get_merged_regions_count(SpreadsheetWrapper* h);
SS_API int32_t ss_get_all_merged_regions(SpreadsheetWrapper* h, SS_Range* out, int32_t capacity,
                                         int32_t* out_count);

/* ---- navigation ---- */

/* Makes the cell the active cell and the scroll position. */
SS_API int32_t ss_goto_cell(SpreadsheetWrapper* h, int32_t row, int32_t col);
SS_API int32_t ss_get_scroll_position(SpreadsheetWrapper* h, int32_t* row, int32_t* col);

/* ---- column indexes, background index builds, the index cache, column types ---- */

typedef struct SS_IndexManagerStatus {
  int32_t state; /* 1 scheduled, 2 in progress, 3 complete, else 0 */
  int32_t total_columns;
  int32_t processed_columns;
  int32_t current_column;
  float progress;
  float computed_progress;
  int64_t start_time_ms;
  int64_t end_time_ms;
  int64_t duration_ms;
  int64_t estimated_remaining_ms; /* -1 when there is no estimate */
  char message[256];
} SS_IndexManagerStatus;

/* Index kinds are the lower-case words "art", "hmt", "bool" and "range". */
SS_API int32_t ss_build_column_index(SpreadsheetWrapper* h, int32_t column);
/* Reloads the indexes of an unchanged loaded file from the cache, else builds every typed
 * column (and caches them). */
SS_API int32_t ss_build_all_indexes(SpreadsheetWrapper* h);
SS_API int32_t ss_build_all_indexes_without_hmt(SpreadsheetWrapper* h);
SS_API int32_t ss_build_all_hmt_indexes(SpreadsheetWrapper* h);
/* 1 or 0; -1 without an active sheet. */
SS_API int32_t ss_has_column_index(SpreadsheetWrapper* h, int32_t column);
SS_API int32_t ss_is_index_rebuilding(SpreadsheetWrapper* h);
/* -1.0 for NULL or without an index manager; 1.0 when nothing is rebuilt. */
SS_API double ss_get_index_rebuild_progress(SpreadsheetWrapper* h);
SS_API double ss_get_column_index_rebuild_progress(SpreadsheetWrapper* h, int32_t column);
SS_API int32_t ss_get_indexing_status(SpreadsheetWrapper* h, SS_IndexManagerStatus* out);
/* Builds only on a column indexed as text (an empty index where it has no text yet); on other
 * columns it builds nothing and gives -11 with a message. On success the two HMT exports of one
 * column leave the last error as it was. */
SS_API int32_t ss_build_hmt_index(SpreadsheetWrapper* h, int32_t column);
/* Stops at the first column that fails and returns its code. */
SS_API int32_t ss_build_hmt_indexes(SpreadsheetWrapper* h, const int32_t* columns, int32_t count);
SS_API int32_t ss_remove_hmt_index(SpreadsheetWrapper* h, int32_t column);
SS_API int32_t ss_has_hmt_index(SpreadsheetWrapper* h, int32_t column);
SS_API int32_t ss_build_art_index(SpreadsheetWrapper* h, int32_t column);
SS_API int32_t ss_remove_art_index(SpreadsheetWrapper* h, int32_t column);
SS_API int32_t ss_has_art_index(SpreadsheetWrapper* h, int32_t column);
SS_API int32_t ss_build_index_with_type(SpreadsheetWrapper* h, int32_t column, const char* kind);
/* A NULL kind removes every kind of the column's indexes. */
SS_API int32_t ss_remove_column_index(SpreadsheetWrapper* h, int32_t column, const char* kind);
SS_API int32_t ss_get_column_indexes(SpreadsheetWrapper* h, int32_t column, int32_t* has_hmt,
                                     int32_t* has_art, int32_t* has_range, int32_t* has_bool);

/* Background builds: the column's values are copied under the reader side and the index is
 * built without the data lock, so reads and edits go on meanwhile. A build is of the column shown
 * at the call and lands on that column wherever columns inserted, deleted or moved meanwhile put
 * it; the build of one column whose column was deleted fails with -11 and says so, as does the
 * HMT build of a column not indexed as text, which builds nothing. The build of every column
 * waits for a column's background build under way rather than build it twice; when the table's
 * index pool has had nothing to do for a second while the column still counts as rebuilding, it
 * builds the column itself. */
SS_API int32_t ss_build_all_indexes_async(SpreadsheetWrapper* h, AsyncOperation** out);
SS_API int32_t ss_build_column_index_async(SpreadsheetWrapper* h, int32_t column,
                                           AsyncOperation** out);
SS_API int32_t ss_build_hmt_index_async(SpreadsheetWrapper* h, int32_t column,
                                        AsyncOperation** out);
SS_API int32_t ss_build_art_index_async(SpreadsheetWrapper* h, int32_t column,
                                        AsyncOperation** out);
SS_API int32_t ss_build_index_with_type_async(SpreadsheetWrapper* h, int32_t column,
                                              const char* kind, AsyncOperation** out);
SS_API int32_t ss_rebuild_all_indexes_async(SpreadsheetWrapper* h, AsyncOperation** out);
/* A NULL or empty kind rebuilds every kind of the column. */
SS_API int32_t ss_rebuild_column_index_async(SpreadsheetWrapper* h, int32_t column,
                                             const char* kind, AsyncOperation** out);

typedef struct SS_IndexCacheStats {
  int32_t entry_count;
  uint32_t reserved0;
  uint64_t total_size_bytes;
  int64_t last_cleanup; /* seconds since 1970-01-01 UTC, 0 before the first */
  int32_t hits;
  int32_t misses;
} SS_IndexCacheStats;

/* The index cache's entries take at most SS_INDEX_CACHE_LIMIT_BYTES together; indexes that take
 * more are not cached. ss_cache_cleanup, which also runs after each entry an index build or a
 * save stores or renews: drops entries unused for 30 days; removes the folders of the cache's own
 * naming that its list does not name, once nothing in them changed for an hour (one changed
 * lately may be one another program is writing); measures the total (total_size_bytes) from the
 * listed folders; and while it is over the limit drops the least recently used entries, never
 * one used within the last hour. Nothing else in the cache folder is touched. */
#define SS_INDEX_CACHE_LIMIT_BYTES (2147483648LL)
SS_API int32_t ss_cache_set_enabled(SpreadsheetWrapper* h, int32_t enabled);
SS_API int32_t ss_cache_is_enabled(SpreadsheetWrapper* h);
SS_API int32_t ss_cache_get_stats(SpreadsheetWrapper* h, SS_IndexCacheStats* out);
SS_API int32_t ss_cache_cleanup(SpreadsheetWrapper* h);
SS_API int32_t ss_cache_clear(SpreadsheetWrapper* h);
SS_API int32_t ss_cache_get_root_dir(SpreadsheetWrapper* h, char* buf, int32_t buf_len);

typedef struct SS_ValidationResult {
  bool valid;
  char message[256];
  bool has_converted_value;
} SS_ValidationResult;

/* Column type codes: 1 text, 2 number, 3 boolean, 4 date, 5 time, 6 date-time. */
SS_API int32_t ss_set_column_date_format(SpreadsheetWrapper* h, int32_t column, const char* format);
SS_API int32_t ss_set_column_time_format(SpreadsheetWrapper* h, int32_t column, const char* format);
SS_API int32_t ss_set_column_datetime_format(SpreadsheetWrapper* h, int32_t column,
                                             const char* format);
/* kind: "integer", "decimal", "currency" (NULL symbol: "$"), "percentage", "scientific". */
SS_API int32_t ss_set_column_number_format(SpreadsheetWrapper* h, int32_t column, const char* kind,
                                           int32_t decimals, const char* currency_symbol);
/* -17 when the text and its NUL do not fit; the message names the size needed. */
SS_API int32_t ss_get_cell_formatted(SpreadsheetWrapper* h, int32_t row, int32_t col, char* buf,
                                     int32_t buf_len);
SS_API int32_t ss_validate_cell(SpreadsheetWrapper* h, int32_t row, int32_t col,
                                SS_ValidationResult* out);
SS_API int32_t ss_column_has_type_spec(SpreadsheetWrapper* h, int32_t column, int32_t* out);
/* type: 0 empty .. 7 error; anything else declares a text column. */
SS_API int32_t ss_set_column_type(SpreadsheetWrapper* h, int32_t column, int32_t type);
SS_API int32_t ss_clear_column_type_spec(SpreadsheetWrapper* h, int32_t column);
/* Declares a date column with the format and counts its valid and invalid non-empty cells down
 * to the last used row (either count pointer may be NULL); `reserved` is not used. */
SS_API int32_t ss_convert_column_date_format(SpreadsheetWrapper* h, int32_t column,
                                             const char* new_format, const void* reserved,
                                             int32_t* valid_count, int32_t* invalid_count);
/* -13 when the column has no type. */
SS_API int32_t ss_get_column_type(SpreadsheetWrapper* h, int32_t column, int32_t* out);

SS_STATIC_ASSERT(sizeof(SS_IndexManagerStatus) == 312, "SS_IndexManagerStatus is 312 bytes");
SS_STATIC_ASSERT(offsetof(SS_IndexManagerStatus, start_time_ms) == 24, "start at 24");
SS_STATIC_ASSERT(offsetof(SS_IndexManagerStatus, message) == 56, "message at 56");
SS_STATIC_ASSERT(sizeof(SS_IndexCacheStats) == 32, "SS_IndexCacheStats is 32 bytes");
SS_STATIC_ASSERT(offsetof(SS_IndexCacheStats, hits) == 24, "hits at 24");
SS_STATIC_ASSERT(sizeof(SS_ValidationResult) == 258, "SS_ValidationResult is 258 bytes");

/* ---- record layouts shared with hosts ---- */

SS_STATIC_ASSERT(sizeof(SS_IndexingStatus) == 240, "SS_IndexingStatus is 240 bytes");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, op_type) == 8, "op_type at 8");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, phase) == 12, "phase at 12");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, progress) == 16, "progress at 16");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, total_columns) == 20, "total_columns at 20");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, completed_columns) == 24, "completed at 24");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, current_column) == 28, "current_column at 28");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, current_column_index) == 32, "column index at 32");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, indexing_text) == 36, "indexing_text at 36");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, phase_text) == 164, "phase_text at 164");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, indexing_start) == 200, "indexing_start at 200");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, indexing_end) == 208, "indexing_end at 208");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, indexing_progress) == 216, "progress at 216");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, elapsed_ms) == 224, "elapsed_ms at 224");
SS_STATIC_ASSERT(offsetof(SS_IndexingStatus, estimated_remaining_ms) == 232, "remaining at 232");

SS_STATIC_ASSERT(sizeof(SS_Range) == 16, "SS_Range is 16 bytes");
SS_STATIC_ASSERT(sizeof(SS_CellValue) == 536, "SS_CellValue is 536 bytes");
SS_STATIC_ASSERT(offsetof(SS_CellValue, text) == 4, "text at 4");
SS_STATIC_ASSERT(offsetof(SS_CellValue, number) == 264, "number at 264");
SS_STATIC_ASSERT(offsetof(SS_CellValue, boolean) == 272, "boolean at 272");
SS_STATIC_ASSERT(offsetof(SS_CellValue, has_formula) == 273, "has_formula at 273");
SS_STATIC_ASSERT(offsetof(SS_CellValue, formula) == 274, "formula at 274");
SS_STATIC_ASSERT(offsetof(SS_FilterStats, total_rows) == 12, "total_rows at 12");
SS_STATIC_ASSERT(offsetof(SS_FilterStats, collection_filter) == 16, "collection at 16");
SS_STATIC_ASSERT(offsetof(SS_FilterStats, any_filter_active) == 17, "any filter at 17");
SS_STATIC_ASSERT(sizeof(SS_FileInfo) == 344, "SS_FileInfo is 344 bytes");
SS_STATIC_ASSERT(offsetof(SS_FileInfo, version) == 256, "version at 256");
SS_STATIC_ASSERT(offsetof(SS_FileInfo, sheet_count) == 320, "sheet_count at 320");
SS_STATIC_ASSERT(sizeof(SS_CacheStats) == 40, "SS_CacheStats is 40 bytes");
SS_STATIC_ASSERT(offsetof(SS_CacheStats, hit_ratio) == 24, "hit_ratio at 24");
SS_STATIC_ASSERT(sizeof(SS_LoadParams) == 32, "SS_LoadParams is 32 bytes");
SS_STATIC_ASSERT(offsetof(SS_LoadParams, flags) == 8, "flags at 8");
SS_STATIC_ASSERT(offsetof(SS_LoadParams, callback) == 16, "callback at 16");
SS_STATIC_ASSERT(offsetof(SS_LoadParams, user_data) == 24, "user_data at 24");
SS_STATIC_ASSERT(sizeof(SS_CSVLoadStatus) == 592, "SS_CSVLoadStatus is 592 bytes");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, progress) == 8, "progress at 8");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, is_loading) == 12, "is_loading at 12");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, start_time_ms) == 16, "start_time_ms at 16");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, estimated_remaining_ms) == 24, "remaining at 24");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, status_message) == 32, "status_message at 32");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, file_path) == 160, "file_path at 160");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, csv_data_ready) == 416, "data ready at 416");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, load_complete) == 417, "load_complete at 417");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, indexing_complete) == 418, "indexing at 418");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, indexing_progress) == 420, "progress at 420");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, completed_columns) == 424, "completed at 424");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, total_columns) == 428, "total_columns at 428");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, current_column_name) == 432, "name at 432");
SS_STATIC_ASSERT(offsetof(SS_CSVLoadStatus, index_type) == 560, "index_type at 560");
SS_STATIC_ASSERT(sizeof(SS_FilterCriteria) == 1312, "SS_FilterCriteria is 1312 bytes");
SS_STATIC_ASSERT(offsetof(SS_FilterCriteria, text) == 24, "text at 24");
SS_STATIC_ASSERT(offsetof(SS_FilterCriteria, count) == 792, "count at 792");
SS_STATIC_ASSERT(offsetof(SS_FilterCriteria, values) == 800, "values at 800");
SS_STATIC_ASSERT(sizeof(SS_CollectionInfo) == 1040, "SS_CollectionInfo is 1040 bytes");
SS_STATIC_ASSERT(offsetof(SS_CollectionInfo, row_count) == 1024, "row_count at 1024");
SS_STATIC_ASSERT(offsetof(SS_CollectionInfo, timestamp) == 1032, "timestamp at 1032");

#ifdef __cplusplus
}
#endif

#endif /* TABLARIUM_H */
