#pragma once
// What the benchmarks of the exported interface share.
#include <chrono>
#include <thread>

#include "c_api/tablarium.h"

namespace tablarium::bench {

// Waits for the operation, destroys it and tells whether it succeeded; false for none.
inline bool finished(AsyncOperation* op) {
  if (op == nullptr) return false;
  while (ss_async_is_complete(op) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int32_t rc = ss_async_get_result(op);
  ss_async_destroy(op);
  return rc == 0;
}

}  // namespace tablarium::bench
