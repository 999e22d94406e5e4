#ifndef TABLARIUM_INDEX_HOOKS_H
#define TABLARIUM_INDEX_HOOKS_H
/* Test-only view of a column's indexes, in the test build of the library. */
#include "c_api/tablarium.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the text index and the fuzzy index of the column now. */
SS_API int32_t ss_test_build_fuzzy_index(SpreadsheetWrapper* h, int32_t col);
/* *dirty: the column's index is marked dirty; *fuzzy: the number of fuzzy indexes. */
SS_API int32_t ss_test_index_state(SpreadsheetWrapper* h, int32_t col, int32_t* dirty,
                                   int32_t* fuzzy);
/* *count: how many times the column's index was marked dirty (a rebuild does not lower it). */
SS_API int32_t ss_test_index_dirty_count(SpreadsheetWrapper* h, int32_t col, uint64_t* count);

#ifdef __cplusplus
}
#endif

#endif
