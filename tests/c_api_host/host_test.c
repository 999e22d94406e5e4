/* The exported interface driven from C, as a host program uses the library.
 * Usage: c_api_host_test DATA_DIR (a folder the test may write files into). */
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
#else
#include <time.h>
static void sleep_ms(int ms) {
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}
#endif

static int passed = 0;
static int failed = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (cond) {                                                                \
      ++passed;                                                                \
    } else {                                                                   \
      ++failed;                                                                \
      fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                          \
  } while (0)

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

static void wait_complete(AsyncOperation* op) {
  int i;
  for (i = 0; i < 20000 && !ss_async_is_complete(op); ++i) sleep_ms(1);
}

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
  CHECK(ss_create() == NULL);
  ss_shutdown(); /* not running: nothing happens */
  CHECK_EQ_INT(ss_initialize(), SS_OK);
  CHECK_EQ_INT(ss_initialize(), SS_OK);
  CHECK_EQ_INT(ss_is_initialized(), 1);
  CHECK_EQ_STR(ss_get_version(), "1.0.0-full-api");
}

static void test_new_handle(void) {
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
  CHECK_EQ_INT(ss_async_is_complete(NULL), 1);
  CHECK_EQ_INT(ss_async_get_result(NULL), -1);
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
  CHECK_EQ_INT(ss_column_to_letter(26, buf, 2), 0);
  CHECK_EQ_STR(buf, "A");

  CHECK_EQ_INT(ss_cell_to_a1(0, 0, buf, sizeof buf), 0);
  CHECK_EQ_STR(buf, "A1");
  CHECK_EQ_INT(ss_cell_to_a1(9, 27, buf, sizeof buf), 0);
  CHECK_EQ_STR(buf, "AB10");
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
  ss_async_destroy(op);
  CHECK_EQ_INT(ss_get_last_error_code(h), -8);
  first = ss_get_last_error(h);
  CHECK_EQ_STR(first, "worker failed");

  /* The text handed out is this thread's copy: a later failure does not change it. */
  w.message = "second failure";
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), 0);
  wait_complete(op);
  ss_async_destroy(op);
  CHECK_EQ_STR(first, "worker failed");
  CHECK_EQ_STR(ss_get_last_error(h), "second failure");

  /* A message cut to the slot keeps whole characters: 1 ASCII byte, then two-byte ones. */
  long_message[0] = 'x';
  for (i = 1; i + 2 < sizeof long_message; i += 2) {
    long_message[i] = (char)0xC3;
    long_message[i + 1] = (char)0xA9; /* e acute */
  }
  long_message[i] = '\0';
  w.message = long_message;
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), 0);
  wait_complete(op);
  ss_async_destroy(op);
  CHECK_EQ_INT(strlen(ss_get_last_error(h)), 1023);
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

  w.wait_for_cancel = 1;
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), 0);
  CHECK(op != NULL);
  CHECK_EQ_INT(ss_async_get_result(op), 0); /* still running */
  CHECK_EQ_INT(ss_async_is_complete(op), 0);
  /* No start time recorded: nothing elapsed, nothing estimated. */
  CHECK_EQ_INT(ss_get_indexing_status_extended(op, &status), 0);
  CHECK(status.operation == op);
  CHECK_EQ_INT(status.op_type, SS_OP_BUILD_ART_INDEX);
  CHECK_EQ_INT(status.current_column, -1);
  CHECK_EQ_INT(status.elapsed_ms, 0);
  CHECK_EQ_INT(status.estimated_remaining_ms, 0);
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
  ss_destroy(h);
  /* Both are cancelled and complete; the handle lives on. */
  wait_complete(a);
  wait_complete(b);
  CHECK_EQ_INT(ss_async_get_result(a), -11);
  CHECK_EQ_INT(ss_async_get_result(b), -11);
  CHECK_EQ_INT(ss_test_live_handles(), live + 1);
  ss_async_destroy(a);
  CHECK_EQ_INT(ss_test_live_handles(), live + 1);
  ss_async_destroy(b);
  CHECK_EQ_INT(ss_test_live_handles(), live);
}

static void test_failed_start_leaves_nothing_registered(void) {
  int32_t live = ss_test_live_handles();
  SpreadsheetWrapper* h = ss_create();
  AsyncOperation* op = (AsyncOperation*)&live; /* must be overwritten */
  SS_TestWork w = work_of(1);
  w.fail_thread_start = 1;
  CHECK_EQ_INT(ss_test_start_async(h, &w, &op), -8);
  CHECK(op == NULL);
  CHECK_EQ_INT(ss_get_last_error_code(h), -8);
  CHECK_EQ_STR(ss_get_last_error(h), "Failed to start async work: no thread for you");
  /* Nothing stayed registered, so the handle goes at once. */
  ss_destroy(h);
  CHECK_EQ_INT(ss_test_live_handles(), live);
}

/* ---- indexing callback ---- */

typedef struct {
  atomic_int calls;
  atomic_int last_new_phase;
  atomic_int done;
  int destroy_on_complete;
} PhaseLog;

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
  if (new_phase == SS_PHASE_COMPLETE) atomic_store(&log->done, 1);
}

static void on_phase_other(AsyncOperation* op, int32_t op_type, int32_t old_phase,
                           int32_t new_phase, const SS_IndexingStatus* status, void* user_data) {
  (void)op;
  (void)op_type;
  (void)old_phase;
  (void)new_phase;
  (void)status;
  atomic_fetch_add((atomic_int*)user_data, 1);
}

static void test_indexing_callback(void) {
  int32_t live = ss_test_live_handles();
  SpreadsheetWrapper* h = ss_create();
  AsyncOperation* op = NULL;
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
  for (i = 0; i < 20000 && ss_test_live_handles() != live; ++i) sleep_ms(1);
  CHECK_EQ_INT(atomic_load(&log.done), 1);
  CHECK_EQ_INT(ss_test_live_handles(), live);
}

/* ---- main ---- */

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  test_lifecycle_before_initialize();
  test_new_handle();
  test_null_arguments();
  test_column_letters();
  test_error_slot();
  test_async_lifecycle();
  test_destroy_deferred_until_last_operation();
  test_failed_start_leaves_nothing_registered();
  test_indexing_callback();

  ss_shutdown();
  CHECK_EQ_INT(ss_is_initialized(), 0);
  CHECK(ss_create() == NULL);
  ss_shutdown();

  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
