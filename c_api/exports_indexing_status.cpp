// The indexing callback of an operation and its status record on request.
#include "c_api/async_operation.h"
#include "c_api/tablarium.h"

extern "C" {

// Lets a host attach an indexing callback to an operation and read its indexing progress, with
// null arguments refused and exceptions turned into an error code so that none crosses the C
// boundary.
SS_API int32_t ss_async_set_indexing_callback(AsyncOperation* op, SS_IndexingCallback callback,
                                              void* user_data) {
  if (op == nullptr || callback == nullptr) return SS_ERROR_NULL_POINTER;
  try {
    std::lock_guard<std::mutex> lock(op->mutex);
    // Callback and user data change under one lock, so a reader holding it never sees a mismatched
    // pair.
    op->indexingCallback = callback;
    op->indexingUserData = user_data;
    return SS_OK;
  } catch (...) {
    return SS_ERROR_OPERATION_FAILED;
  }
}

SS_API int32_t ss_get_indexing_status_extended(AsyncOperation* op, SS_IndexingStatus* out) {
  if (op == nullptr || out == nullptr) return SS_ERROR_NULL_POINTER;
  try {
    *out = tablarium::capi::indexingStatus(*op, op->phase.load());
    return SS_OK;
  } catch (...) {
    return SS_ERROR_OPERATION_FAILED;
  }
}

}  // extern "C"
