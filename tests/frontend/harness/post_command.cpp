// Test tooling, not a feature: posts one WM_COMMAND to the running program's main window, so
// that a scenario can reach the commands nothing in the program sends (the menu bar that lists
// them is never attached). Usage: post_command.exe ID. Exit code 0 when the message was posted,
// 1 when no main window was found within 10 s, 2 for a bad argument.
#include <cwchar>

#include "frontend/window/main_window.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  wchar_t* end = nullptr;
  const long id = std::wcstol(argv[1], &end, 10);
  if (end == argv[1] || *end != L'\0' || id <= 0 || id > 0xFFFF) return 2;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (HWND main = FindWindowW(kMainWindowClass, nullptr)) {
      return PostMessageW(main, WM_COMMAND, static_cast<WPARAM>(id), 0) ? 0 : 1;
    }
    Sleep(100);
  }
  return 1;
}
