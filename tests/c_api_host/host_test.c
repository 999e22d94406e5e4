/* The exported interface driven from C, as a host program uses the library.
 * Usage: c_api_host_test DATA_DIR [ROWS] (a folder the test may write files into, and the data
 * rows of the generated table). */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_api/tablarium.h"
#include "tests/c_api_host/test_hooks.h"

#if defined(_WIN32)
#include <windows.h>
static void sleep_ms(int ms) {
  Sleep((DWORD)ms);
}
static long long now_ms(void) {
  return (long long)GetTickCount64();
}
#else
#include <time.h>
/* The time is split because nanosleep takes only nanoseconds below one second: 1500 ms becomes 1 s
   and 500000000 ns. A signal may end the sleep early, which does no harm in the polling loops that
   call it. */
static void sleep_ms(int ms) {
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}
/* The monotonic clock does not jump when the system time is set, so the difference of two readings
   is a true duration. Only differences mean anything, since its zero point is arbitrary. */
static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}
#endif

/* Plain counters without a lock: the CHECK macros may be used on the main thread only. The
   callbacks, which can run on worker threads, record into atomics instead and leave the judging to
   the test. */
static int passed = 0;
static int failed = 0;

/* A failed check is counted and printed, and the test goes on, so code after it must cope with the
   failed state. The do/while form makes the macro one statement, usable in an unbraced if or loop. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (cond) {                                                                \
      ++passed;                                                                \
    } else {                                                                   \
      ++failed;                                                                \
      fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                          \
  } while (0)

/* Both operands are widened to long long, so int32_t codes, size_t lengths and enum values compare
   without sign surprises. Each is evaluated once, which matters because many of them are calls
   that change state. */
#define CHECK_EQ_INT(a, b)                                                                     \
  do {                                                                                         \
    long long va_ = (long long)(a), vb_ = (long long)(b);                                      \
    if (va_ == vb_) {                                                                          \
      ++passed;                                                                                \
    } else {                                                                                   \
      ++failed;                                                                                \
      fprintf(stderr, "%s:%d: %s == %lld, expected %lld\n", __FILE__, __LINE__, #a, va_, vb_); \
    }                                                                                          \
  } while (0)

/* A null actual text fails the check instead of crashing strcmp. The expected text has no such
   guard and must not be null. */
#define CHECK_EQ_STR(a, b)                                                              \
  do {                                                                                  \
    const char* sa_ = (a);                                                              \
    const char* sb_ = (b);                                                              \
    if (sa_ != NULL && strcmp(sa_, sb_) == 0) {                                         \
      ++passed;                                                                         \
    } else {                                                                            \
      ++failed;                                                                         \
      fprintf(stderr, "%s:%d: %s == \"%s\", expected \"%s\"\n", __FILE__, __LINE__, #a, \
              sa_ ? sa_ : "(null)", sb_);                                               \
    }                                                                                   \
  } while (0)

/* Polls for at most 20000 rounds of about 1 ms, some 20 seconds or more. Running out of rounds is
   not reported here; the caller's next check of the result has to reveal an operation that never
   finished. */
static void wait_complete(AsyncOperation* op) {
  int i;
  for (i = 0; i < 20000 && !ss_async_is_complete(op); ++i) sleep_ms(1);
}

/* Zeroing first means that each option a test does not set stays off and the message stays null.
   Assigning a new work_of() to an old variable therefore also clears the options set for an
   earlier run. */
static SS_TestWork work_of(int32_t steps) {
  SS_TestWork w;
  memset(&w, 0, sizeof w);
  w.steps = steps;
  return w;
}

/* ---- lifecycle ---- */

static void test_lifecycle_before_initialize(void) {
  CHECK_EQ_STR(ss_get_version(), "1.0.0-full-api");
  CHECK_EQ_INT(ss_is_initialized(), 0);
  /* Before ss_initialize no handle can be made, so this test has to run ahead of those that call
     ss_create. */
  CHECK(ss_create() == NULL);
  ss_shutdown(); /* not running: nothing happens */
  CHECK_EQ_INT(ss_initialize(), SS_OK);
  /* A second initialize also succeeds but is not counted: the single ss_shutdown at the end of
     main is enough to bring ss_is_initialized back to 0. */
  CHECK_EQ_INT(ss_initialize(), SS_OK);
  CHECK_EQ_INT(ss_is_initialized(), 1);
  CHECK_EQ_STR(ss_get_version(), "1.0.0-full-api");
}

static void test_new_handle(void) {
  /* The count is compared with a baseline and not with 0, so the check for leaks does not depend
     on what ran before. */
  int32_t live = ss_test_live_handles();
  SpreadsheetWrapper* h = ss_create();
  CHECK(h != NULL);
  CHECK_EQ_INT(ss_test_live_handles(), live + 1);
  CHECK_EQ_STR(ss_get_last_error(h), "");
  CHECK_EQ_INT(ss_get_last_error_code(h), 0);
  ss_force_gc_collect(h);
  ss_destroy(h);
  CHECK_EQ_INT(ss_test_live_handles(), live);
}

static void test_null_arguments(void) {
  SS_IndexingStatus status;
  char buf[8];
  CHECK_EQ_STR(ss_get_last_error(NULL), "Invalid handle");
  CHECK_EQ_INT(ss_get_last_error_code(NULL), -1);
  ss_clear_error(NULL);
  ss_destroy(NULL);
  ss_force_gc_collect(NULL);
  /* No operation counts as complete, so a polling loop such as wait_complete ends at once when it
     is given null. */
  CHECK_EQ_INT(ss_async_is_complete(NULL), 1);
  /* The result of a null operation is -1, while progress and both row counts are plain 0, because
     those calls have no code to return an error in. */
  CHECK_EQ_INT(ss_async_get_result(NULL), -1);
  CHECK_EQ_INT(ss_async_get_error(NULL, buf, sizeof buf), -1);
  ss_async_cancel(NULL);
  CHECK(ss_async_get_progress(NULL) == 0.0f);
  CHECK_EQ_INT(ss_async_get_rows_processed(NULL), 0);
  CHECK_EQ_INT(ss_async_get_total_rows(NULL), 0);
  ss_async_destroy(NULL);
  CHECK_EQ_INT(ss_async_set_indexing_callback(NULL, NULL, NULL), -1);
  CHECK_EQ_INT(ss_get_indexing_status_extended(NULL, &status), -1);
  CHECK_EQ_INT(ss_column_to_letter(0, NULL, 8), -1);
  CHECK_EQ_INT(ss_column_to_letter(0, buf, 0), -1);
  CHECK_EQ_INT(ss_cell_to_a1(0, 0, NULL, 8), -1);
  CHECK_EQ_INT(ss_cell_to_a1(0, 0, buf, 0), -1);
  CHECK_EQ_INT(ss_test_start_async(NULL, NULL, NULL), -1);
  CHECK(ss_get_current_thread_id() != NULL);
  CHECK(ss_get_current_thread_id() == ss_get_current_thread_id());
}

/* ---- A1 texts ---- */

static void test_column_letters(void) {
  /* Letters count in base 26 without a zero digit, so the cases sit on both sides of each change
     of length: 701 is ZZ, and 702, the 703rd column, is 1*676 + 1*26 + 1, hence AAA. The last case
     is the largest int32_t, where adding one in 32 bits would overflow. */
  static const struct {
    int32_t col;
    const char* text;
  } cases[] = {{0, "A"},     {25, "Z"},      {26, "AA"},
               {51, "AZ"},   {52, "BA"},     {701, "ZZ"},
               {702, "AAA"}, {16383, "XFD"}, {2147483647, "FXSHRXX"}};
  char buf[32];
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    CHECK_EQ_INT(ss_column_to_letter(cases[i].col, buf, sizeof buf), 0);
    CHECK_EQ_STR(buf, cases[i].text);
  }
  CHECK_EQ_INT(ss_column_to_letter(-1, buf, sizeof buf), -2);
  /* A short buffer is no error: the text is cut to fit with its terminator and the call still
     returns 0. Two bytes hold one letter of "AA", so a caller cannot tell from the code that the
     text is incomplete. */
  CHECK_EQ_INT(ss_column_to_letter(26, buf, 2), 0);
  CHECK_EQ_STR(buf, "A");

  CHECK_EQ_INT(ss_cell_to_a1(0, 0, buf, sizeof buf), 0);
  CHECK_EQ_STR(buf, "A1");
  /* Arguments are row then column, both counted from 0, while the text has the column first and
     the row from 1: row 9, column 27 gives AB10. */
  CHECK_EQ_INT(ss_cell_to_a1(9, 27, buf, sizeof buf), 0);
  CHECK_EQ_STR(buf, "AB10");
  /* The highest row index is 2147483646, because its printed number is one more and so just
     reaches 2147483647. */
  CHECK_EQ_INT(ss_cell_to_a1(2147483646, 16383, buf, sizeof buf), 0);
  CHECK_EQ_STR(buf, "XFD2147483647");
  CHECK_EQ_INT(ss_cell_to_a1(-1, 0, buf, sizeof buf), -2);
  CHECK_EQ_INT(ss_cell_to_a1(0, -1, buf, sizeof buf), -2);
  CHECK_EQ_INT(ss_cell_to_a1(9, 27, buf, 3), 0);
  CHECK_EQ_STR(buf, "AB");
}

/* ---- error slot ---- */

static int valid_utf8(const char* s) {
  const unsigned char* p = (const unsigned char*)s;
  while (*p) {
    /* The number of continuation bytes comes from the lead byte's top bits, for example 0xC3 &
       0xE0 is 0xC0, so one follows. The terminating zero is no continuation byte, so a character
       cut at the end of the text returns 0 before anything past the end is read. */
    int n = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : 3;
    ++p;
    while (n-- > 0) {
      if ((*p & 0xC0) != 0x80) return 0;
      ++p;
    }
  }
  return 1;
}

static void test_error_slot(void) {
  SpreadsheetWrapper* h = ss_create();
  AsyncOperation* op = NULL;
  SS_TestWork w = work_of(1);
  const char* first;
  char long_message[1200];
  size_t i;

  /* A worker's failure lands in the slot. */
  w.result = SS_ERROR_INTERNAL;
  w.message = "worker failed";
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), 0);
  wait_complete(op);
  CHECK_EQ_INT(ss_async_get_result(op), -8);
  /* The operation is destroyed before the error is read: the text and code belong to the handle
     and outlast the operation that failed. */
  ss_async_destroy(op);
  CHECK_EQ_INT(ss_get_last_error_code(h), -8);
  first = ss_get_last_error(h);
  CHECK_EQ_STR(first, "worker failed");

  /* The text handed out is this thread's copy: a later failure does not change it. */
  w.message = "second failure";
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), 0);
  wait_complete(op);
  ss_async_destroy(op);
  /* The old pointer is compared before ss_get_last_error is called again, so this check makes no
     promise about a text surviving the next fetch on the same thread. */
  CHECK_EQ_STR(first, "worker failed");
  CHECK_EQ_STR(ss_get_last_error(h), "second failure");

  /* A message cut to the slot keeps whole characters: 1 ASCII byte, then two-byte ones. */
  long_message[0] = 'x';
  /* The loop writes whole pairs at 1 to 1198 and leaves i at 1199, the last byte, for the
     terminator. The message is thus 1199 bytes long, more than the slot keeps. */
  for (i = 1; i + 2 < sizeof long_message; i += 2) {
    long_message[i] = (char)0xC3;
    long_message[i + 1] = (char)0xA9; /* e acute */
  }
  long_message[i] = '\0';
  w.message = long_message;
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), 0);
  wait_complete(op);
  ss_async_destroy(op);
  /* 1 byte and 511 two-byte characters make 1023, so here the limit falls exactly between two
     characters and nothing extra is dropped. */
  CHECK_EQ_INT(strlen(ss_get_last_error(h)), 1023);
  /* Now a cut at 1023 would split the 512th character, so the text has to stop after 511 of them,
     at 1022 bytes. The work is started again with the same structure; only the message differs. */
  w.message = long_message + 1; /* starts on a two-byte character: the cut is at 1022 */
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), 0);
  wait_complete(op);
  ss_async_destroy(op);
  CHECK_EQ_INT(strlen(ss_get_last_error(h)), 1022);
  CHECK(valid_utf8(ss_get_last_error(h)));

  ss_clear_error(h);
  CHECK_EQ_STR(ss_get_last_error(h), "");
  CHECK_EQ_INT(ss_get_last_error_code(h), 0);
  ss_destroy(h);
}

/* ---- asynchronous operations ---- */

static void test_async_lifecycle(void) {
  SpreadsheetWrapper* h = ss_create();
  AsyncOperation* op = NULL;
  SS_TestWork w = work_of(5);
  SS_IndexingStatus status;

  /* The work stays running until it is cancelled, which makes the checks of the running state
     below independent of timing. */
  w.wait_for_cancel = 1;
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), 0);
  CHECK(op != NULL);
  /* A running operation returns the same 0 as a successful one, so the result says something only
     once ss_async_is_complete returns 1. */
  CHECK_EQ_INT(ss_async_get_result(op), 0); /* still running */
  CHECK_EQ_INT(ss_async_is_complete(op), 0);
  /* No start time recorded: nothing elapsed, nothing estimated. */
  CHECK_EQ_INT(ss_get_indexing_status_extended(op, &status), 0);
  CHECK(status.operation == op);
  CHECK_EQ_INT(status.op_type, SS_OP_BUILD_ART_INDEX);
  CHECK_EQ_INT(status.current_column, -1);
  CHECK_EQ_INT(status.elapsed_ms, 0);
  CHECK_EQ_INT(status.estimated_remaining_ms, 0);
  /* A cancel is a request, not an end: the worker has to notice it, so the test waits before it
     expects -11. */
  ss_async_cancel(op);
  wait_complete(op);
  CHECK_EQ_INT(ss_async_is_complete(op), 1);
  CHECK_EQ_INT(ss_async_get_result(op), -11);
  ss_async_cancel(op); /* on a complete operation: nothing changes */
  CHECK_EQ_INT(ss_async_get_result(op), -11);
  ss_async_destroy(op);

  w = work_of(3);
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), 0);
  wait_complete(op);
  CHECK_EQ_INT(ss_async_get_result(op), 0);
  CHECK(ss_async_get_progress(op) == 1.0f);
  ss_async_destroy(op);

  /* Destroying a running operation cancels it and waits for it. */
  w = work_of(0);
  w.wait_for_cancel = 1;
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), 0);
  /* This work ends only on a cancel. If destroying did not cancel first, the call would wait here
     for ever; if it did not wait, the handle below could go while the worker still ran. */
  ss_async_destroy(op);
  ss_destroy(h);
}

static void test_destroy_deferred_until_last_operation(void) {
  int32_t live = ss_test_live_handles();
  SpreadsheetWrapper* h = ss_create();
  AsyncOperation* a = NULL;
  AsyncOperation* b = NULL;
  SS_TestWork w = work_of(0);
  w.wait_for_cancel = 1;
  CHECK_EQ_INT(ss_test_start_async(h, &w, &a), 0);
  CHECK_EQ_INT(ss_test_start_async(h, &w, &b), 0);
  /* After this call the test must not use h again, though the handle still exists. Each registered
     operation holds it, and destroying the last operation is what releases it. */
  ss_destroy(h);
  /* Both are cancelled and complete; the handle lives on. */
  wait_complete(a);
  wait_complete(b);
  CHECK_EQ_INT(ss_async_get_result(a), -11);
  CHECK_EQ_INT(ss_async_get_result(b), -11);
  CHECK_EQ_INT(ss_test_live_handles(), live + 1);
  ss_async_destroy(a);
  /* With one of the two operations gone the handle must still be counted; releasing it here would
     leave b pointing at a destroyed handle. */
  CHECK_EQ_INT(ss_test_live_handles(), live + 1);
  ss_async_destroy(b);
  CHECK_EQ_INT(ss_test_live_handles(), live);
}

static void test_failed_start_leaves_nothing_registered(void) {
  int32_t live = ss_test_live_handles();
  SpreadsheetWrapper* h = ss_create();
  /* The address is only a marker that is not null, so that the check for NULL proves the failed
     start wrote to op. It is never used as an operation. */
  AsyncOperation* op = (AsyncOperation*)&live; /* must be overwritten */
  SS_TestWork w = work_of(1);
  w.fail_thread_start = 1;
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), -8);
  CHECK(op == NULL);
  CHECK_EQ_INT(ss_get_last_error_code(h), -8);
  /* The slot holds a fixed prefix followed by the cause reported when the thread could not be
     started. */
  CHECK_EQ_STR(ss_get_last_error(h), "Failed to start async work: no thread for you");
  /* Nothing stayed registered, so the handle goes at once. */
  ss_destroy(h);
  CHECK_EQ_INT(ss_test_live_handles(), live);
}

/* ---- indexing callback ---- */

typedef struct {
  /* These are atomics because the callback writes them on the worker while the test reads them on
     the main thread. */
  atomic_int calls;
  atomic_int last_new_phase;
  atomic_int done;
  /* A plain int is enough: it is set before an operation starts and is only read while one runs. */
  int destroy_on_complete;
} PhaseLog;

/* Counts only consistent reports: the status must agree with the arguments and the phase must rise
   by exactly one. Anything else is dropped silently, so a wrong report shows up in the test as too
   few calls. */
static void on_phase(AsyncOperation* op, int32_t op_type, int32_t old_phase, int32_t new_phase,
                     const SS_IndexingStatus* status, void* user_data) {
  PhaseLog* log = (PhaseLog*)user_data;
  if (status->operation != op || status->phase != new_phase || op_type != status->op_type ||
      old_phase != new_phase - 1)
    return;
  atomic_fetch_add(&log->calls, 1);
  atomic_store(&log->last_new_phase, new_phase);
  if (new_phase == SS_PHASE_COMPLETE && log->destroy_on_complete) {
    ss_async_destroy(op); /* on the worker itself: must not wait for itself */
  }
  /* Set after the destroy has returned, so done equal to 1 also proves that destroying the
     operation from its own callback did not block. Only log and the new_phase value are used here,
     because op and status may no longer exist. */
  if (new_phase == SS_PHASE_COMPLETE) atomic_store(&log->done, 1);
}

static void on_phase_other(AsyncOperation* op, int32_t op_type, int32_t old_phase,
                           int32_t new_phase, const SS_IndexingStatus* status, void* user_data) {
  (void)op;
  (void)op_type;
  (void)old_phase;
  (void)new_phase;
  (void)status;
  /* This callback is replaced before any report is expected, so its counter must stay at 0. */
  atomic_fetch_add((atomic_int*)user_data, 1);
}

static void test_indexing_callback(void) {
  int32_t live = ss_test_live_handles();
  SpreadsheetWrapper* h = ss_create();
  AsyncOperation* op = NULL;
  /* The log and the other counter live on this stack and the worker holds their addresses. The
     test must not return while a callback can still run, which the waits below see to. */
  PhaseLog log;
  atomic_int other;
  SS_TestWork w = work_of(20);
  int i;
  atomic_init(&log.calls, 0);
  atomic_init(&log.last_new_phase, 0);
  atomic_init(&log.done, 0);
  atomic_init(&other, 0);
  log.destroy_on_complete = 0;

  w.phases = 1;
  w.set_start_time = 1;
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), 0);
  CHECK_EQ_INT(ss_async_set_indexing_callback(op, on_phase_other, &other), 0);
  CHECK_EQ_INT(ss_async_set_indexing_callback(op, on_phase, &log), 0); /* replaces */
  CHECK_EQ_INT(ss_async_set_indexing_callback(op, NULL, NULL), -1);    /* keeps it */
  wait_complete(op);
  /* Three accepted calls, each one phase up, with the last one reaching SS_PHASE_COMPLETE. That
     also shows that the refused null callback did not remove on_phase. */
  CHECK_EQ_INT(atomic_load(&log.calls), 3);
  CHECK_EQ_INT(atomic_load(&log.last_new_phase), SS_PHASE_COMPLETE);
  CHECK_EQ_INT(atomic_load(&other), 0);
  ss_async_destroy(op);

  /* The callback destroys its own operation and then the handle's last hold goes. */
  log.destroy_on_complete = 1;
  atomic_store(&log.calls, 0);
  atomic_store(&log.done, 0);
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), 0);
  CHECK_EQ_INT(ss_async_set_indexing_callback(op, on_phase, &log), 0);
  ss_destroy(h); /* deferred: the operation is registered */
  /* The operation cannot be polled here, since its own callback destroys it and the pointer may
     already be stale. The test watches the handle count instead, for at most 20000 rounds. */
  for (i = 0; i < 20000 && ss_test_live_handles() != live; ++i) sleep_ms(1);
  CHECK_EQ_INT(atomic_load(&log.done), 1);
  CHECK_EQ_INT(ss_test_live_handles(), live);
}

/* ---- the main road: load, read, edit, save ---- */

static const char* data_dir = ".";
/* Data rows are sheet rows 1 to table_rows, with the header as row 0. The grid window test reads
   up to sheet row 149, so a run with fewer than 149 data rows fails there. */
static long table_rows = 1000000; /* data rows of the generated file */

/* A path longer than the buffer is cut by snprintf but stays terminated; the file calls that
   follow would then fail or name another file. */
static void path_in(char* out, size_t cap, const char* name) {
  snprintf(out, cap, "%s/%s", data_dir, name);
}

/* Column 2 keeps number texts whose shortest form differs ("1.50", "007", "1e3"), which a save
 * must write back unchanged. */
static int write_table(const char* path, long rows) {
  /* Names repeat every 5 rows and amounts every 6, so the expected value of any cell can be worked
     out. Data row r is sheet row r + 1: sheet row 3 is data row 2, which holds gamma, 1e3 and
     false. */
  static const char* const names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
  static const char* const amounts[] = {"1.50", "007", "1e3", "0.1", "-2.25", "3"};
  /* Binary mode keeps each line end a single newline on every platform, so the source has the same
     bytes everywhere. */
  FILE* f = fopen(path, "wb");
  long r;
  if (f == NULL) return 0;
  fputs("id,name,amount,flag,note\n", f);
  for (r = 0; r < rows; ++r) {
    fprintf(f, "%ld,%s,%s,%s,row %ld\n", r, names[r % 5], amounts[r % 6],
            (r % 2) ? "true" : "false", r);
  }
  /* Output is buffered, so a full disk may only show when the file is closed; the result of fclose
     is therefore part of the answer. */
  return fclose(f) == 0;
}

/* The number of events kept. The count itself goes on beyond it, so a test can tell that events
   were lost, and each loop over events has to stop at both limits. */
#define MAX_EVENTS 4096
typedef struct {
  float progress;
  int is_loading;
  int data_ready;
  int indexing_complete;
  long long t_ms;
  char message[64];
} LoadEvent;

/* With 4096 events this takes several hundred kilobytes, so instances are static or on the heap,
   not on the stack. The count is atomic because the callback may run on another thread than the
   reader. */
typedef struct {
  SpreadsheetWrapper* h;
  long long start_ms; /* just before the load was asked for */
  atomic_int count;
  atomic_int export_calls_ok;
  LoadEvent events[MAX_EVENTS];
} LoadLog;

static void on_load(SS_CSVLoadStatus* status, void* user_data) {
  LoadLog* log = (LoadLog*)user_data;
  /* Taking the slot with one atomic step gives each call its own index, even if two callbacks
     should overlap. */
  int i = atomic_fetch_add(&log->count, 1);
  if (i < MAX_EVENTS) {
    LoadEvent* e = &log->events[i];
    e->progress = status->progress;
    e->is_loading = status->is_loading;
    e->data_ready = status->csv_data_ready;
    e->indexing_complete = status->indexing_complete;
    e->t_ms = now_ms();
    /* The status text is copied because the test looks at it after the load has finished. At most
       63 characters are taken, which leaves room for the terminator. */
    snprintf(e->message, sizeof e->message, "%.63s", status->status_message);
  }
  /* A callback may call back into the interface: no lock of the handle is held now. */
  if (ss_get_last_error_code(log->h) >= -17) atomic_fetch_add(&log->export_calls_ok, 1);
}

static LoadLog load_log;

/* Runs an asynchronous load to its end and returns either the error of the start or the result of
   the operation. A null log means a load without a callback. */
static int32_t load_async(SpreadsheetWrapper* h, const char* path, int32_t flags, LoadLog* log) {
  SS_LoadParams params;
  AsyncOperation* op = NULL;
  int32_t rc;
  memset(&params, 0, sizeof params);
  params.path = path;
  params.flags = flags;
  params.callback = log ? on_load : NULL;
  params.user_data = log;
  if (log) {
    /* The handle and the zeroed counters have to be in place before the load starts, since the
       first callback can come before ss_load_csv_async has returned. */
    log->h = h;
    atomic_store(&log->count, 0);
    atomic_store(&log->export_calls_ok, 0);
    log->start_ms = now_ms();
  }
  rc = ss_load_csv_async(h, &params, &op);
  /* A refused start hands out no operation, so there is nothing to wait for or destroy. */
  if (rc != 0) return rc;
  wait_complete(op);
  rc = ss_async_get_result(op);
  ss_async_destroy(op);
  return rc;
}

/* A failed read leaves the zeroed value, whose text is empty, so the code is checked as well:
   otherwise a failure would pass where an empty cell is expected. Failures print a line of this
   helper, not the line of its caller. */
static void check_cell_text(SpreadsheetWrapper* h, int32_t row, int32_t col, const char* text) {
  SS_CellValue v;
  memset(&v, 0, sizeof v);
  CHECK_EQ_INT(ss_get_cell(h, row, col, &v), 0);
  CHECK_EQ_STR(v.text, text);
}

/* Compares two CSV files line by line, CR ignored; returns the first differing line (1-based),
 * 0 when equal, -1 when a file cannot be read. `skip` is a line allowed to differ. */
static long diff_files(const char* a, const char* b, long skip) {
  FILE* fa = fopen(a, "rb");
  FILE* fb = fopen(b, "rb");
  long line = 1, result = 0;
  char la[512], lb[512];
  if (!fa || !fb) {
    if (fa) fclose(fa);
    if (fb) fclose(fb);
    return -1;
  }
  for (;;) {
    /* Both files are read before either result is tested, so that a file with extra lines is
       noticed and its first extra line is returned. Lines of 512 bytes or more would be read in
       pieces and counted as several; those compared here are far shorter. */
    char* ra = fgets(la, sizeof la, fa);
    char* rb = fgets(lb, sizeof lb, fb);
    if (!ra || !rb) {
      if (ra || rb) result = line;
      break;
    }
    la[strcspn(la, "\r\n")] = '\0';
    lb[strcspn(lb, "\r\n")] = '\0';
    /* The skipped line is still read and counted, so the numbers after it stay right. */
    if (line != skip && strcmp(la, lb) != 0) {
      result = line;
      break;
    }
    ++line;
  }
  fclose(fa);
  fclose(fb);
  return result;
}

/* Cells of columns 0-4, rows 0 to last_row, that differ between the two tables (type, text or
 * number); a read that fails counts once and ends the comparison. */
static long count_mismatches(SpreadsheetWrapper* h, SpreadsheetWrapper* back, long last_row) {
  SS_CellValue* a = (SS_CellValue*)calloc(1000 * 5, sizeof(SS_CellValue));
  SS_CellValue* b = (SS_CellValue*)calloc(1000 * 5, sizeof(SS_CellValue));
  long start, mismatches = 0;
  int32_t na = 0, nb = 0, k;
  /* Without memory the loop is switched off by an end before its start, and one mismatch makes the
     caller's check fail. Freeing a null pointer afterwards is allowed. */
  if (a == NULL || b == NULL) {
    last_row = -1;
    mismatches = 1;
  }
  for (start = 0; start <= last_row; start += 1000) {
    SS_Range r;
    r.start_row = (int32_t)start;
    r.start_col = 0;
    /* The last block is shortened to the table: for last_row 2000 the blocks are rows 0-999,
       1000-1999 and 2000 alone. Each block holds at most 1000 * 5 cells, which is the size of both
       buffers. */
    r.end_row = (int32_t)(start + 999 > last_row ? last_row : start + 999);
    r.end_col = 4;
    if (ss_get_range_values(h, &r, a, 5000, &na) != 0 ||
        ss_get_range_values(back, &r, b, 5000, &nb) != 0 || na != nb) {
      ++mismatches;
      break;
    }
    for (k = 0; k < na; ++k) {
      /* Numbers are compared exactly and without a tolerance, so a value that loses its last bit
         in a save counts as a mismatch. */
      if (a[k].type != b[k].type || strcmp(a[k].text, b[k].text) != 0 ||
          (a[k].type == SS_VALUE_NUMBER && a[k].number != b[k].number))
        ++mismatches;
    }
  }
  free(a);
  free(b);
  return mismatches;
}

static void test_load_read_edit_save(void) {
  char src[512], saved[512], missing[512];
  SpreadsheetWrapper* h = ss_create();
  SpreadsheetWrapper* back;
  SS_Range window = {0, 0, 49, 4};
  SS_CellValue* cells = (SS_CellValue*)calloc(50 * 20, sizeof(SS_CellValue));
  int32_t n = 0, last = -1, i, loading = 0, last_loading_index = -1;
  int ready_index = -1;
  AsyncOperation* op = NULL;
  SS_LoadParams params;

  path_in(src, sizeof src, "table.csv");
  path_in(saved, sizeof saved, "table_saved.csv");
  path_in(missing, sizeof missing, "no_such_file.csv");
  CHECK(write_table(src, table_rows));

  /* A missing file: -4 at once, no operation. */
  memset(&params, 0, sizeof params);
  params.path = missing;
  /* A marker that is not null, never used as an operation. This call has to leave op untouched
     when the start is refused, unlike ss_test_start_async, which sets it to null. */
  op = (AsyncOperation*)cells;
  CHECK_EQ_INT(ss_load_csv_async(h, &params, &op), -4);
  CHECK(op == (AsyncOperation*)cells);
  CHECK(strncmp(ss_get_last_error(h), "File not found: ", 16) == 0);
  CHECK_EQ_INT(ss_load_csv_async(h, NULL, &op), -1);

  CHECK_EQ_INT(load_async(h, src, 0, &load_log), 0);
  n = atomic_load(&load_log.count);
  /* At least one event before the two closing ones, and none lost for want of space. */
  CHECK(n >= 3 && n < MAX_EVENTS);
  for (i = 0; i < n && i < MAX_EVENTS; ++i) {
    const LoadEvent* e = &load_log.events[i];
    if (e->is_loading) {
      ++loading;
      CHECK(e->progress >= 0.05f && e->progress <= 0.951f);
      /* Once the data is reported ready, no import report may follow; a late one would take a
         finished display back to loading. */
      CHECK(ready_index < 0);
      last_loading_index = i;
    } else if (e->data_ready && !e->indexing_complete && ready_index < 0) {
      ready_index = i;
    }
  }
  CHECK(last_loading_index < ready_index);
  /* At most one import report per 50 ms reaches the callback. The gap between two callbacks can
   * be shorter when the first was delayed on a busy machine; the reports' count over the time
   * since the load was asked for cannot (16 ms for the Windows clock's steps). */
  if (loading > 1) {
    /* For example, 5 reports have 4 gaps, so at least 200 ms must lie between the request and the
       last report, less the 16 ms allowed for the clock. */
    CHECK((loading - 1) * 50LL <=
          load_log.events[last_loading_index].t_ms - load_log.start_ms + 16);
  }
  /* The last two events have a fixed order: first the data is ready while indexing is still open,
     then the same message comes again with indexing complete. */
  CHECK(ready_index == n - 2);
  CHECK_EQ_STR(load_log.events[ready_index].message, "CSV load complete!");
  CHECK(load_log.events[n - 1].indexing_complete);
  CHECK(load_log.events[n - 1].data_ready);
  CHECK_EQ_STR(load_log.events[n - 1].message, "CSV load complete!");
  CHECK_EQ_INT(atomic_load(&load_log.export_calls_ok), n);

  CHECK_EQ_INT(ss_get_last_row(h, &last), 0);
  /* The last row equals the number of data rows, not one less, because the header takes row 0. */
  CHECK_EQ_INT(last, table_rows);
  check_cell_text(h, 1, 1, "alpha");
  {
    char expected[32];
    snprintf(expected, sizeof expected, "row %ld", table_rows - 1);
    check_cell_text(h, (int32_t)table_rows, 4, expected);
  }

  /* A second load cancelled at its start leaves the old table. */
  params.path = src;
  params.callback = NULL;
  CHECK_EQ_INT(ss_load_csv_async(h, &params, &op), 0);
  /* The cancel follows the start directly, so the load is expected to end with -11 before it puts
     its table in place. */
  ss_async_cancel(op);
  wait_complete(op);
  CHECK_EQ_INT(ss_async_get_result(op), -11);
  ss_async_destroy(op);
  check_cell_text(h, 2, 1, "beta");

  /* The grid's window. */
  window.start_row = 100;
  window.end_row = 149;
  window.end_col = 4;
  CHECK_EQ_INT(ss_get_range_values(h, &window, cells, 50 * 20, &n), 0);
  /* 50 rows of 5 columns, stored row after row. The capacity of 1000 is larger than needed, and n
     gives the part that was filled. */
  CHECK_EQ_INT(n, 250);
  CHECK_EQ_INT(cells[0].type, SS_VALUE_NUMBER);
  CHECK(cells[0].number == 99.0);
  CHECK_EQ_STR(cells[1].text, "epsilon");
  /* Index 249 is the last cell of the window: sheet row 149, column 4, which is data row 148.
     Likewise cells[0] is sheet row 100 and holds the id 99. */
  CHECK_EQ_STR(cells[5 * 49 + 4].text, "row 148");

  /* Edit, undo, redo, a batch. */
  CHECK_EQ_INT(ss_set_cell_text(h, 3, 1, "edited"), 0);
  check_cell_text(h, 3, 1, "edited");
  CHECK_EQ_INT(ss_undo(h), 0);
  check_cell_text(h, 3, 1, "gamma");
  CHECK_EQ_INT(ss_can_redo(h), 1);
  CHECK_EQ_INT(ss_redo(h), 0);
  check_cell_text(h, 3, 1, "edited");
  CHECK_EQ_INT(ss_undo(h), 0);
  CHECK_EQ_INT(ss_begin_batch(h, NULL), 0);
  CHECK_EQ_INT(ss_set_cell_text(h, 5, 1, "b1"), 0);
  CHECK_EQ_INT(ss_set_cell_number(h, 6, 2, 42.0), 0);
  CHECK_EQ_INT(ss_set_cell_text(h, 7, 1, "b3"), 0);
  check_cell_text(h, 5, 1, "epsilon"); /* collected, not run yet */
  CHECK_EQ_INT(ss_end_batch(h), 0);
  check_cell_text(h, 5, 1, "b1"); /* the cache forgot the old value at the close */
  check_cell_text(h, 6, 2, "42");
  /* A batch is one step in the history, so a single undo restores all three cells. */
  CHECK_EQ_INT(ss_undo(h), 0);
  check_cell_text(h, 5, 1, "epsilon");
  check_cell_text(h, 6, 2, "3");
  check_cell_text(h, 7, 1, "beta");

  /* One edit stays; save, compare the files, reload and compare every cell. */
  CHECK_EQ_INT(ss_set_cell_text(h, 10, 4, "changed"), 0);
  CHECK_EQ_INT(ss_save_csv(h, saved), 0);
  CHECK_EQ_INT(diff_files(src, saved, 11), 0);
  back = ss_create();
  CHECK_EQ_INT(ss_load_csv(back, saved), 0);
  CHECK_EQ_INT(count_mismatches(h, back, table_rows), 0);
  check_cell_text(back, 10, 4, "changed");
  ss_destroy(back);
  ss_destroy(h);
  free(cells);
}

/* ---- case tables ---- */

static void test_cell_values_and_codes(void) {
  SpreadsheetWrapper* h = ss_create();
  SS_CellValue v, cells[500], four[5];
  SS_Range r;
  char buf[16];
  int32_t n = -1, has = -1;

  memset(&v, 0, sizeof v);
  CHECK_EQ_INT(ss_get_cell(h, 0, 0, &v), 0);
  CHECK_EQ_INT(v.type, SS_VALUE_EMPTY);
  CHECK_EQ_STR(v.text, "");
  CHECK(!v.has_formula);
  CHECK_EQ_INT(ss_set_cell_text(h, 0, 0, "123"), 0);
  CHECK_EQ_INT(ss_get_cell(h, 0, 0, &v), 0);
  /* ss_set_cell_text stores text as it is: "123" does not become a number. */
  CHECK_EQ_INT(v.type, SS_VALUE_TEXT);
  CHECK_EQ_STR(v.text, "123");
  CHECK_EQ_INT(ss_set_cell_number(h, 0, 1, 2.5), 0);
  CHECK_EQ_INT(ss_get_cell(h, 0, 1, &v), 0);
  CHECK_EQ_INT(v.type, SS_VALUE_NUMBER);
  CHECK(v.number == 2.5);
  CHECK_EQ_STR(v.text, "2.5");
  r.start_row = 0;
  r.start_col = 2;
  r.end_row = 0;
  r.end_col = 2;
  CHECK_EQ_INT(ss_set_range_value(h, &r, SS_VALUE_BOOLEAN, NULL, 0.0, true), 0);
  CHECK_EQ_INT(ss_get_cell(h, 0, 2, &v), 0);
  CHECK_EQ_INT(v.type, SS_VALUE_BOOLEAN);
  CHECK(v.boolean);
  CHECK_EQ_INT(ss_set_range_value(h, &r, 4, NULL, 0.0, false), -2);
  CHECK_EQ_STR(ss_get_last_error(h), "Invalid value type");
  CHECK_EQ_INT(ss_set_cell_formula(h, 0, 3, "=1+2"), 0);
  CHECK_EQ_INT(ss_get_cell(h, 0, 3, &v), 0);
  CHECK(v.has_formula);
  CHECK_EQ_INT(v.type, SS_VALUE_NUMBER);
  CHECK(v.number == 3.0);
  CHECK_EQ_INT(ss_has_cell_formula(h, 0, 3, &has), 0);
  CHECK_EQ_INT(has, 1);
  /* A capacity of 1 has room for the terminator only, so the call succeeds with an empty text; a
     capacity of 0 cannot even hold that and is refused with -3. */
  CHECK_EQ_INT(ss_get_cell_formula(h, 0, 3, buf, 1), 0);
  CHECK_EQ_STR(buf, "");
  CHECK_EQ_INT(ss_get_cell_formula(h, 0, 3, buf, 0), -3);
  CHECK_EQ_INT(ss_get_cell(h, -1, 0, &v), -2);

  /* Range reads: negative, reversed, too small, exact. */
  r.start_row = -1;
  r.start_col = 0;
  r.end_row = 49;
  r.end_col = 9;
  CHECK_EQ_INT(ss_get_range_values(h, &r, cells, 500, &n), -2);
  r.start_row = 10;
  r.end_row = 9;
  CHECK_EQ_INT(ss_get_range_values(h, &r, cells, 500, &n), -3);
  r.start_row = 0;
  r.end_row = 49;
  /* 50 rows of 10 columns need 500 places. With 499 the whole read is refused instead of being
     cut. */
  CHECK_EQ_INT(ss_get_range_values(h, &r, cells, 499, &n), -12);
  CHECK_EQ_STR(ss_get_last_error(h), "Output buffer too small for range");
  r.end_row = 2147483647;
  r.end_col = 2147483647;
  /* The range has 2^31 * 2^31 = 2^62 cells. In 32 bits that product wraps to 0 and would seem to
     fit the buffer. */
  CHECK_EQ_INT(ss_get_range_values(h, &r, cells, 500, &n), -12); /* counted in 64 bits */
  r.end_row = 49;
  r.end_col = 9;
  CHECK_EQ_INT(ss_get_range_values(h, &r, cells, 500, &n), 0);
  CHECK_EQ_INT(n, 500);
  CHECK_EQ_STR(cells[1].text, "2.5");
  /* Cell 3 holds "=1+2", yet a range read leaves has_formula unset; only ss_get_cell or
     ss_has_cell_formula tells that a formula is there. */
  CHECK(!cells[3].has_formula);
  r.end_row = 2;
  r.end_col = 2;
  /* Unlike ss_get_range_values, this call accepts a buffer that is too small: of the 9 cells it
     delivers 4, the capacity, and returns 0. */
  CHECK_EQ_INT(ss_get_range(h, &r, cells, 4, &n), 0);
  CHECK_EQ_INT(n, 4);

  /* Range writes: too few values, extra values ignored, one undo step. */
  memset(four, 0, sizeof four);
  four[0].type = SS_VALUE_TEXT;
  strcpy(four[0].text, "a");
  four[1].type = SS_VALUE_NUMBER;
  four[1].number = 7;
  four[2].type = SS_VALUE_BOOLEAN;
  four[2].boolean = false;
  four[3].type = SS_VALUE_TEXT;
  strcpy(four[3].text, "d");
  four[4].type = SS_VALUE_TEXT;
  strcpy(four[4].text, "extra");
  r.start_row = 5;
  r.start_col = 0;
  r.end_row = 6;
  r.end_col = 1;
  CHECK_EQ_INT(ss_set_range_values(h, &r, four, 3), -3);
  CHECK_EQ_STR(ss_get_last_error(h), "Not enough values for range");
  /* The values fill the 2 by 2 range row by row: "a" and 7 in row 5, false and "d" in row 6. The
     fifth value has no place and must not spill into row 7. */
  CHECK_EQ_INT(ss_set_range_values(h, &r, four, 5), 0);
  check_cell_text(h, 5, 0, "a");
  check_cell_text(h, 6, 1, "d");
  check_cell_text(h, 7, 0, "");
  CHECK_EQ_INT(ss_undo(h), 0);
  check_cell_text(h, 5, 0, "");
  check_cell_text(h, 6, 1, "");

  /* Fills and their limits. */
  CHECK_EQ_INT(ss_fill_down(h, 3, 0, 3, 0), -3);
  CHECK_EQ_INT(ss_fill_down(h, -1, 0, 3, 0), -2);
  CHECK_EQ_INT(ss_set_cell_number(h, 20, 0, 1.0), 0);
  CHECK_EQ_INT(ss_set_cell_number(h, 21, 0, 2.0), 0);
  /* The source is rows 20 and 21 and the count is 3, so rows 22 to 24 are written. Row 24 is
     tested as the last one filled and row 25 as the first one left alone. */
  CHECK_EQ_INT(ss_auto_fill(h, 20, 0, 21, 0, 0, 3, 1), 0);
  /* Three rows written below the source, none further. */
  CHECK_EQ_INT(ss_get_cell(h, 24, 0, &v), 0);
  CHECK_EQ_INT(v.type, SS_VALUE_NUMBER);
  check_cell_text(h, 25, 0, "");
  CHECK_EQ_INT(ss_auto_fill(h, 20, 0, 21, 0, 0, 2147483647, 1), -12);
  CHECK_EQ_INT(ss_auto_fill(h, 20, 0, 21, 0, 1, 16384, 0), -12);
  CHECK_EQ_INT(ss_auto_fill(h, 20, 0, 21, 0, 2, 1, 0), -3);

  /* History codes. */
  ss_clear_history(h);
  CHECK_EQ_INT(ss_can_undo(h), 0);
  /* -11 here means that there is nothing to undo; the same number is the result of a cancelled
     operation, so a code has to be read together with the call that returned it. */
  CHECK_EQ_INT(ss_undo(h), -11);
  CHECK_EQ_STR(ss_get_last_error(h), "Nothing to undo");
  CHECK_EQ_INT(ss_end_batch(h), -11);
  CHECK_EQ_INT(ss_undo(NULL), -1);

  /* Files. */
  CHECK_EQ_INT(ss_load_file(h, "x.CSV"), -5);
  /* The extension is compared with its case, so .CSV is not .csv. The answer is -5 and not -4 for
     a file the test never made: the format is judged before the file is looked for. */
  CHECK_EQ_STR(ss_get_last_error(h), "Unsupported file format: .CSV. Supported: .csv, .nxl");
  CHECK_EQ_INT(ss_load_file(h, "noext"), -5);
  CHECK_EQ_STR(ss_get_last_error(h), "Unsupported file format: . Supported: .csv, .nxl");
  CHECK_EQ_INT(ss_load_csv(h, "/no/such/file.csv"), -4);
  check_cell_text(h, 0, 1, "2.5"); /* the table stays */

  /* Cache. */
  {
    SS_CacheStats stats;
    SpreadsheetWrapper* fresh = ss_create();
    CHECK_EQ_INT(ss_get_cache_stats(fresh, &stats), 0);
    CHECK_EQ_INT(stats.total_entries, 0);
    /* NaN is the only value that differs from itself. A fresh handle has no lookups yet, so there
       is no ratio to give. */
    CHECK(stats.hit_ratio != stats.hit_ratio); /* NaN */
    CHECK_EQ_INT(stats.max_entries, 10000);
    /* With a size of 0 nothing is kept: the read that follows still works but leaves no entry
       behind. */
    ss_set_cache_size(fresh, 0);
    check_cell_text(fresh, 0, 0, "");
    CHECK_EQ_INT(ss_get_cache_stats(fresh, &stats), 0);
    CHECK_EQ_INT(stats.total_entries, 0);
    ss_destroy(fresh);
  }
  ss_destroy(h);
}

static void test_visible_csv_writer(void) {
  char path[512], text[256];
  SpreadsheetWrapper* h = ss_create();
  FILE* f;
  size_t len;
  SS_FileInfo info;
  path_in(path, sizeof path, "visible.csv");
  CHECK_EQ_INT(ss_set_cell_text(h, 0, 0, "a\"b"), 0);
  CHECK_EQ_INT(ss_set_cell_text(h, 0, 1, "two\nlines"), 0);
  CHECK_EQ_INT(ss_set_cell_text(h, 1, 0, "cr\ronly"), 0);
  CHECK_EQ_INT(ss_set_cell_text(h, 1, 1, "  lead"), 0);
  CHECK_EQ_INT(ss_save_csv_visible(h, path), 0);
  /* Binary mode, so that the comparison sees the line ends as they are in the file and not as the
     C library would translate them. */
  f = fopen(path, "rb");
  CHECK(f != NULL);
  if (f) {
    len = fread(text, 1, sizeof text - 1, f);
    text[len] = '\0';
    fclose(f);
    /* Each line as a whole save writes it: the platform's line end, blanks kept in quotes. */
#if defined(_WIN32)
    CHECK_EQ_STR(text, "\"a\"\"b\",\"two\nlines\"\r\n\"cr\ronly\",\"  lead\"\r\n");
#else
    CHECK_EQ_STR(text, "\"a\"\"b\",\"two\nlines\"\n\"cr\ronly\",\"  lead\"\n");
#endif
  }
  /* File information is given for workbook packages only; a CSV file that exists is refused with
     -5. */
  CHECK_EQ_INT(ss_get_file_info(h, path, &info), -5);
  ss_destroy(h);
}

static void test_logical_rows_under_filter(void) {
  char path[512], other[512];
  SpreadsheetWrapper* h = ss_create();
  SS_CellValue v;
  SS_FilterStats stats;
  path_in(path, sizeof path, "filtered.csv");
  path_in(other, sizeof other, "filtered_other.csv");
  CHECK(write_table(path, 20));
  CHECK(write_table(other, 40));
  CHECK_EQ_INT(ss_load_csv(h, path), 0);
  CHECK_EQ_INT(ss_logical_to_physical_row(h, 3), 3); /* no filter: rows agree */
  /* 20 data rows and the header are rows 0 to 20, so 21 is the first row outside the table. */
  CHECK_EQ_INT(ss_logical_to_physical_row(h, 21), -1);
  CHECK_EQ_INT(ss_logical_to_physical_row(h, -1), -1);
  CHECK_EQ_INT(ss_test_filter_equals(h, 1, "gamma"), 0);
  CHECK_EQ_INT(ss_filter_get_stats(h, &stats), 0);
  CHECK(stats.any_filter_active);
  /* gamma: data rows 2, 7, 12, 17 = sheet rows 3, 8, 13, 18 (the header row stays). */
  CHECK_EQ_INT(ss_logical_to_physical_row(h, 0), 0);
  CHECK_EQ_INT(ss_logical_to_physical_row(h, 1), 3);
  CHECK_EQ_INT(ss_physical_to_logical_row(h, 8), 2);
  CHECK_EQ_INT(ss_physical_to_logical_row(h, 4), -1);
  check_cell_text(h, 1, 4, "row 2");
  /* The header and four matches are logical rows 0 to 4, so 5 is the first one that no longer maps
     to a sheet row. */
  CHECK_EQ_INT(ss_get_cell(h, 5, 0, &v), -2);
  CHECK_EQ_STR(ss_get_last_error(h), "Row is hidden by filters");
  /* An edit on logical row 2 lands on sheet row 8. */
  CHECK_EQ_INT(ss_set_cell_text(h, 2, 4, "here"), 0);
  /* Undo and redo must find the sheet row that was edited, although the edit named it by its
     logical row. */
  CHECK_EQ_INT(ss_undo(h), 0);
  CHECK_EQ_INT(ss_redo(h), 0);
  {
    /* Range reads count in sheet rows even while a filter is active, whereas ss_get_cell takes
       logical rows. This makes it possible to check where the edit really landed. */
    SS_Range r = {8, 4, 8, 4};
    int32_t n = 0;
    CHECK_EQ_INT(ss_get_range_values(h, &r, &v, 1, &n), 0);
    CHECK_EQ_STR(v.text, "here");
  }
  /* A load brings a new table: the old table's visible rows go with it. */
  CHECK_EQ_INT(ss_load_csv(h, other), 0);
  CHECK_EQ_INT(ss_logical_to_physical_row(h, 30), 30);
  check_cell_text(h, 5, 4, "row 4");
  ss_destroy(h);
}

static void test_index_build_after_load_operation_is_gone(void) {
  char path[512];
  SpreadsheetWrapper* h = ss_create();
  LoadLog* log = (LoadLog*)calloc(1, sizeof(LoadLog));
  int i, n;
  path_in(path, sizeof path, "indexed.csv");
  CHECK(write_table(path, 2000));
  CHECK_EQ_INT(load_async(h, path, SS_LOAD_BUILD_INDEXES, log), 0);
  n = atomic_load(&log->count);
  CHECK(n >= 2);
  /* The count is tested before it is used as an index, because a failed CHECK above does not stop
     the test. */
  if (n >= 1 && n <= MAX_EVENTS) {
    CHECK(log->events[n - 1].indexing_complete);
    CHECK_EQ_STR(log->events[n - 1].message, "All indexing complete!");
  }
  for (i = 0; i < n - 1 && i < MAX_EVENTS; ++i) CHECK(!log->events[i].indexing_complete);
  /* The load's operation is gone: index progress must not reach it any more. */
  n = atomic_load(&log->count);
  CHECK_EQ_INT(ss_test_build_index(h, 1), 0);
  CHECK_EQ_INT(atomic_load(&log->count), n);
  ss_destroy(h);
  /* The log is freed after the handle is destroyed, so that it outlives anything that could still
     report into it. */
  free(log);
}

/* A workbook package saved through the interface loads back into another handle cell for cell;
 * a damaged package is refused and the table stays. */
static void test_package_round_trip(void) {
  char csv[512], book[512], named[512];
  SpreadsheetWrapper* h = ss_create();
  SpreadsheetWrapper* back = ss_create();
  SS_FileInfo info;
  FILE* f;
  path_in(csv, sizeof csv, "package_source.csv");
  /* The name is given without an extension: the save adds .nxl itself, and the file is then opened
     under the full name. */
  path_in(book, sizeof book, "package_book");
  path_in(named, sizeof named, "package_book.nxl");
  CHECK(write_table(csv, 2000));
  CHECK_EQ_INT(ss_load_file(h, csv), 0);
  CHECK_EQ_INT(ss_set_cell_text(h, 10, 4, "changed"), 0);
  /* The sum is 0.30000000000000004, which needs 17 digits. A package that stored fewer would
     change the number, and count_mismatches would notice. */
  CHECK_EQ_INT(ss_set_cell_number(h, 11, 2, 0.1 + 0.2), 0);
  CHECK_EQ_INT(ss_save_file(h, book), 0);
  CHECK_EQ_INT(ss_get_file_info(h, named, &info), 0);
  CHECK_EQ_INT(info.sheet_count, 1);
  CHECK_EQ_STR(info.version, "1.0");
  CHECK_EQ_INT(ss_load_file(back, named), 0);
  CHECK_EQ_INT(count_mismatches(h, back, 2000), 0);
  check_cell_text(back, 10, 4, "changed");
  CHECK_EQ_INT(ss_can_undo(back), 0);

  f = fopen(named, "wb");
  CHECK(f != NULL);
  if (f) {
    /* PK is how a ZIP file starts, so the damage cannot be found by looking at the first two bytes
       alone. */
    fputs("PK but not really", f);
    fclose(f);
  }
  CHECK_EQ_INT(ss_load_file(back, named), -5);
  CHECK(strncmp(ss_get_last_error(back), "Invalid or corrupted NXL file.", 30) == 0);
  check_cell_text(back, 10, 4, "changed");
  ss_destroy(back);
  ss_destroy(h);
}

/* ---- main ---- */

int main(int argc, char** argv) {
  if (argc > 1) data_dir = argv[1];
  if (argc > 2) table_rows = atol(argv[2]);
  /* This test comes first because it needs the library not yet initialized, and it leaves it
     running for all the others. */
  test_lifecycle_before_initialize();
  test_new_handle();
  test_null_arguments();
  test_column_letters();
  test_error_slot();
  test_async_lifecycle();
  test_destroy_deferred_until_last_operation();
  test_failed_start_leaves_nothing_registered();
  test_indexing_callback();
  test_cell_values_and_codes();
  test_visible_csv_writer();
  test_package_round_trip();
  test_logical_rows_under_filter();
  test_index_build_after_load_operation_is_gone();
  test_load_read_edit_save();

  ss_shutdown();
  CHECK_EQ_INT(ss_is_initialized(), 0);
  CHECK(ss_create() == NULL);
  ss_shutdown();

  printf("%d passed, %d failed\n", passed, failed);
  /* The exit code is 0 only if no check failed, so a test runner can go by it without reading the
     output. */
  return failed == 0 ? 0 : 1;
}
