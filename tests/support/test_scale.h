#pragma once
// Tests whose cost is the amount of data, where that amount is not what they check, take less
// of it where every operation costs many times its native price: under AddressSanitizer or
// ThreadSanitizer, and for the Windows build under Wine.

namespace tablarium::testing {

bool slowRun();

// `native` on a plain run, `reduced` under a sanitizer or Wine.
template <typename T>
T sizeFor(T native, T reduced) {
  return slowRun() ? reduced : native;
}

}  // namespace tablarium::testing
