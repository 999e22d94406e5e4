/* Test-only additions to the exported interface: a starter of asynchronous work whose worker
 * does what the test asks, and a count of live handles. Built into tablarium_testing only. */
#ifndef TABLARIUM_TEST_HOOKS_H
#define TABLARIUM_TEST_HOOKS_H

#include "c_api/tablarium.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SS_TestWork {
  int32_t steps;             /* steps of about 1 ms; progress rises by 1/steps per step */
  int32_t result;            /* the operation's result; a failure also goes to the error slot */
  const char* message;       /* the failure's message */
  int32_t wait_for_cancel;   /* 1: after the steps, run until cancelled (result -11) */
  int32_t fail_thread_start; /* 1: starting the worker thread fails after registration */
  int32_t phases;            /* 1: walk the indexing phases 1, 2, 3 after the steps */
  int32_t set_start_time;    /* 1: the worker records its start time */
  int32_t read_lock_steps;   /* 1: every step holds the handle's data lock, reader side */
} SS_TestWork;

SS_API int32_t ss_test_start_async(SpreadsheetWrapper* h, const SS_TestWork* work,
                                   AsyncOperation** out);
SS_API int32_t ss_test_live_handles(void);
/* Hides, through the handle's filter service, every row of the used range below row 0 whose
 * cell in `col` does not show `text` (what the filter exports will do). */
SS_API int32_t ss_test_filter_equals(SpreadsheetWrapper* h, int32_t col, const char* text);
/* Builds the column's index in the background on the active sheet and waits for it. */
SS_API int32_t ss_test_build_index(SpreadsheetWrapper* h, int32_t col);
/* The whole-sheet search of ss_find_all (no options), read in blocks of rows; `between` runs
 * once, with no lock held, after the first block, so a test's edit lands between two blocks.
 * Writes the sheet row and column of up to `capacity` hits. */
typedef void (*SS_TestBetween)(void* user);
SS_API int32_t ss_test_find_in_blocks(SpreadsheetWrapper* h, const char* query,
                                      SS_TestBetween between, void* user, SS_SearchHit* hits,
                                      int32_t capacity, int32_t* out_count);
/* ss_replace_all (case folded); `between` runs once, with no lock held, after the first block of
 * rows is read. */
SS_API int32_t ss_test_replace_in_blocks(SpreadsheetWrapper* h, const char* find,
                                         const char* replace, SS_TestBetween between, void* user,
                                         int32_t* out_count);

/* Runs `between` (or nothing, when NULL) on the thread that serialises each later export's
 * indexes for the cache, before it does; no lock of the handle is held meanwhile. */
SS_API int32_t ss_test_before_export_serialises(SpreadsheetWrapper* h, SS_TestBetween between,
                                                void* user);

/* Runs `between` (or nothing, when NULL) on the thread that stores each later export's cache
 * entry, before each step of its work, with no lock of the handle held: `step` 1 before the
 * work and before each column's index is taken, 2 before each megabyte of the written file's
 * digest, 3 before the entry is written, 4 before each megabyte of the entry's index file and
 * before its meta.json (a close then waits for the store to take back what it wrote). */
typedef void (*SS_TestStepBetween)(void* user, int32_t step);
SS_API int32_t ss_test_export_store_steps(SpreadsheetWrapper* h, SS_TestStepBetween between,
                                          void* user);

/* Runs `between` (or nothing, when NULL) before each hold of the handle's locks that a
 * background index build or a column copy of the index upkeep takes, on its thread with no lock
 * of the handle held. */
SS_API int32_t ss_test_before_index_hold(SpreadsheetWrapper* h, SS_TestBetween between, void* user);

/* The `holds`-th hold of the handle's locks (as ss_test_before_index_hold counts them) from now
 * on throws std::bad_alloc before it is taken, as memory running out there does; 0 clears. In
 * place of the ss_test_before_index_hold call. */
SS_API int32_t ss_test_fail_index_hold_after(SpreadsheetWrapper* h, int64_t holds);

/* Runs `between` (or nothing, when NULL) on the index pool before each background build of the
 * handle's tables installs its index, with the stored column the build was asked for and no lock
 * held. */
typedef void (*SS_TestColumnBetween)(void* user, int32_t column);
SS_API int32_t ss_test_before_index_install(SpreadsheetWrapper* h, SS_TestColumnBetween between,
                                            void* user);

/* The `handoffs`-th batch build handed to the index pool of the handle's tables from now on
 * throws std::bad_alloc before anything of it is made, as memory running out there does; 0
 * clears. */
SS_API int32_t ss_test_fail_index_hand_off_after(SpreadsheetWrapper* h, int64_t handoffs);

/* Index work that closing a table gave up waiting for and that has not ended yet; with a
 * positive `wait_ms`, first waits up to that long for it to end. */
SS_API int32_t ss_test_abandoned_index_work(int32_t wait_ms);

/* Writes the number into the A1 cell of the active sheet through a macro interface on the
 * handle's workbook, as a sheet macro would, under the writer side of the data lock; then tells
 * the handle's caches about the cell, as a writing export does. */
SS_API int32_t ss_test_macro_set_number(SpreadsheetWrapper* h, const char* a1, double value);

/* The `cells`-th cell that a write of the active sheet stores from now on throws std::bad_alloc
 * once it is stored, as memory running out part way through a long write does; 0 clears. */
SS_API int32_t ss_test_fail_cell_write_after(SpreadsheetWrapper* h, int64_t cells);
/* The `records`-th record that putting back what a write found stores from now on throws
 * std::bad_alloc in place of being stored; 0 clears. */
SS_API int32_t ss_test_fail_put_back_after(SpreadsheetWrapper* h, int64_t records);
/* As ss_test_fail_put_back_after, for each of the next `times` puttings back that get so far. */
SS_API int32_t ss_test_fail_put_backs_after(SpreadsheetWrapper* h, int64_t records, int32_t times);
/* The `records`-th stored record of the active sheet copied out of the store from now on (a
 * snapshot's, a moved line's) throws std::bad_alloc, as memory running out while copying does;
 * 0 clears. */
SS_API int32_t ss_test_fail_record_copy_after(SpreadsheetWrapper* h, int64_t records);
/* The `changes`-th change the active sheet reports from now on throws std::bad_alloc before its
 * listeners hear of it, as memory running out there does; 0 clears. */
SS_API int32_t ss_test_fail_report_after(SpreadsheetWrapper* h, int64_t changes);
/* The next step the handle's history keeps cannot have its place: std::bad_alloc, as when memory
 * runs out there. */
SS_API int32_t ss_test_fail_next_history_place(SpreadsheetWrapper* h);
/* Where a row or column insertion, deletion or move of the active sheet (a step, its undo or its
 * redo) runs out of memory from now on (std::bad_alloc), counted from 1; 0 clears:
 * SS_TEST_SHAPE_LINES     the `at`-th column whose stored cells it moves;
 * SS_TEST_SHAPE_FORMULAS  the `at`-th formula text it rewrites;
 * SS_TEST_SHAPE_NOTICES   the `at`-th undo or redo from now on, where it makes room for what the
 *                         row collection keeps of the rows it moves. */
typedef enum SS_TestShapeFault {
  SS_TEST_SHAPE_LINES = 1,
  SS_TEST_SHAPE_FORMULAS = 2,
  SS_TEST_SHAPE_NOTICES = 3
} SS_TestShapeFault;
SS_API int32_t ss_test_fail_shape_step_after(SpreadsheetWrapper* h, int32_t where, int64_t at);

#ifdef __cplusplus
}
#endif

#endif
