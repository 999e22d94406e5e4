// Test tooling, not a feature: reaches the running program's windows the way other programs and
// the system can, so that a scenario can use what nothing in the program sends.
//   post_command.exe ID              posts WM_COMMAND ID to the main window (the menu bar that
//                                    lists the commands is never attached)
//   post_command.exe send MSG        sends MSG (parameters 0) to the main window and waits up to
//                                    120 s for its answer: exit code 10 + the answer
//   post_command.exe table MSG LP    posts MSG with lParam LP to the shown table window
//   post_command.exe repaint MS S    marks a corner of the shown table window for repainting
//                                    every MS milliseconds for S seconds, as a window moved over
//                                    it would: how soon it paints shows whether the program
//                                    answers
//   post_command.exe hold PATH S     keeps the existing file PATH open for S seconds (reading
//                                    it, sharing it with every other access), as another program
//                                    would: meanwhile a save cannot replace it; prints "held"
//                                    once the file is open
// Exit code 0 when posted, 1 when no window was found within 10 s or the answer did not come,
// 2 for bad arguments.
#include <cstdio>
#include <cwchar>

#include "frontend/table/table_control.h"
#include "frontend/window/main_window.h"

namespace {

bool Number(const wchar_t* text, long long* out) {
  wchar_t* end = nullptr;
  *out = std::wcstoll(text, &end, 0);
  return end != text && *end == L'\0';
}

HWND FindMainWindow() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (HWND main = FindWindowW(kMainWindowClass, nullptr)) return main;
    Sleep(100);
  }
  return nullptr;
}

BOOL CALLBACK FindShownTable(HWND window, LPARAM found) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wcscmp(name, kTableControlClass) != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  long long message = 0, lp = 0;
  if (argc == 2) {
    long long id = 0;
    if (!Number(argv[1], &id) || id <= 0 || id > 0xFFFF) return 2;
    HWND main = FindMainWindow();
    return main != nullptr && PostMessageW(main, WM_COMMAND, static_cast<WPARAM>(id), 0) ? 0 : 1;
  }
  if (argc == 3 && std::wcscmp(argv[1], L"send") == 0 && Number(argv[2], &message)) {
    HWND main = FindMainWindow();
    DWORD_PTR answer = 0;
    if (main == nullptr || SendMessageTimeoutW(main, static_cast<UINT>(message), 0, 0, SMTO_NORMAL,
                                               120000, &answer) == 0) {
      return 1;
    }
    return 10 + static_cast<int>(answer);
  }
  if (argc == 4 && std::wcscmp(argv[1], L"table") == 0 && Number(argv[2], &message) &&
      Number(argv[3], &lp)) {
    HWND main = FindMainWindow();
    HWND table = nullptr;
    if (main != nullptr) EnumChildWindows(main, FindShownTable, reinterpret_cast<LPARAM>(&table));
    return table != nullptr &&
                   PostMessageW(table, static_cast<UINT>(message), 0, static_cast<LPARAM>(lp))
               ? 0
               : 1;
  }
  long long every = 0, seconds = 0;
  if (argc == 4 && std::wcscmp(argv[1], L"repaint") == 0 && Number(argv[2], &every) &&
      Number(argv[3], &seconds) && every > 0 && seconds > 0) {
    HWND main = FindMainWindow();
    if (main == nullptr) return 1;
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    while (GetTickCount64() < until && IsWindow(main)) {
      HWND table = nullptr;
      EnumChildWindows(main, FindShownTable, reinterpret_cast<LPARAM>(&table));
      // A small part: the paint it asks for stays short, so the program still takes input.
      const RECT corner{0, 0, 48, 24};
      if (table != nullptr) InvalidateRect(table, &corner, FALSE);
      Sleep(static_cast<DWORD>(every));
    }
    return 0;
  }
  if (argc == 4 && std::wcscmp(argv[1], L"hold") == 0 && Number(argv[3], &seconds) && seconds > 0) {
    HANDLE file =
        CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    CloseHandle(file);
    return 0;
  }
  return 2;
}
