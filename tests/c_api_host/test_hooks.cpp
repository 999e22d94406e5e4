#include "tests/c_api_host/test_hooks.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "c_api/async_operation.h"
#include "c_api/handle.h"

using namespace tablarium::capi;

extern "C" {

SS_API int32_t ss_test_start_async(SpreadsheetWrapper* h, const SS_TestWork* work,
                                   AsyncOperation** out) {
  if (h == nullptr || work == nullptr || out == nullptr) return SS_ERROR_NULL_POINTER;
  const SS_TestWork w = *work;
  const std::string message = w.message != nullptr ? w.message : "";
  auto* op = new AsyncOperation();
  op->operationType = SS_OP_BUILD_ART_INDEX;
  ThreadFactory failing;
  if (w.fail_thread_start != 0) {
    failing = [](std::function<void()>) -> std::thread {
      throw std::runtime_error("no thread for you");
    };
  }
  auto body = [w, message](AsyncOperation& o) {
    if (w.set_start_time != 0) o.startTimeMs.store(nowMs());
    for (std::int32_t i = 0; i < w.steps && o.isCancelled.load() == 0; ++i) {
      if (w.read_lock_steps != 0) {
        std::shared_lock<WriterPreferringLock> lock(o.wrapper->dataLock);
        o.rowsProcessed.fetch_add(1);
      }
      o.progress.store(static_cast<float>(i + 1) / static_cast<float>(w.steps));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (w.phases != 0) {
      for (std::int32_t p = SS_PHASE_STARTED; p <= SS_PHASE_COMPLETE; ++p) {
        const std::int32_t old = o.phase.exchange(p);
        notifyIndexingProgress(&o, old, p);
      }
    }
    if (w.wait_for_cancel != 0) {
      while (o.isCancelled.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      o.setResult(SS_ERROR_OPERATION_FAILED);
      return;
    }
    if (w.result != SS_OK) o.wrapper->error.set(w.result, message);
    o.setResult(w.result);
  };
  return startOperation(h, op, body, "Failed to start async work: ", SS_ERROR_INTERNAL, out,
                        failing);
}

SS_API int32_t ss_test_live_handles(void) {
  return liveHandleCount();
}

}  // extern "C"
