#include "tests/support/test_scale.h"

#ifdef _WIN32
#include <windows.h>
#endif

// gcc says so with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TABLARIUM_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TABLARIUM_TEST_SANITIZED 1
#endif
#endif

namespace tablarium::testing {

bool slowRun() {
#if defined(TABLARIUM_TEST_SANITIZED)
  return true;
#elif defined(_WIN32)
  // Wine's ntdll exports its version; Windows' own does not.
  static const bool wine = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
#else
  return false;
#endif
}

}  // namespace tablarium::testing
