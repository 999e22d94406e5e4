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
 * and destroys it when the last of them is given to ss_async_destroy. */
SS_API void ss_destroy(SpreadsheetWrapper* h);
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

#ifdef __cplusplus
}
#endif

#endif /* TABLARIUM_H */
