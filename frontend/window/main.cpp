// Tablarium.exe: for now a shell around one table control, which loads the CSV file named on
// the command line. The main window with its toolbar, tabs and panels builds on this.
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/table_control.h"
#include "frontend/window/dwrite_helpers.h"
#include "frontend/window/model/async_loading.h"
#include "frontend/window/model/test_log.h"
#include "frontend/window/win_headers.h"

#include <shellapi.h>

namespace {

constexpr const wchar_t* kMainWindowClass = L"TablariumMainClass";
constexpr int kMainWidth = 1750, kMainHeight = 900;

TableControl* g_table = nullptr;

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_SIZE:
      TableControl_SetPosition(g_table, 0, 0, LOWORD(lp), HIWORD(lp));
      return 0;
    case WM_SETFOCUS:
      TableControl_SetFocus(g_table);
      return 0;
    case WM_DESTROY:
      TableControl_Destroy(g_table);
      g_table = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wp, lp);
  }
}

bool RegisterMain(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kMainWindowClass;
  return RegisterClassExW(&wc) != 0;
}

int Run(HINSTANCE instance, const wchar_t* path) {
  if (!RegisterMain(instance) || !TableControl_RegisterClass(instance)) return 1;
  HWND main = CreateWindowExW(0, kMainWindowClass, L"Tablarium", WS_OVERLAPPEDWINDOW, 0, 0,
                              kMainWidth, kMainHeight, nullptr, nullptr, instance, nullptr);
  if (main == nullptr) return 1;
  TableControl_SetMainWindow(main);
  RECT client{};
  GetClientRect(main, &client);
  g_table = TableControl_Create(main, 0, 0, client.right, client.bottom);
  if (g_table == nullptr) {
    TestLog_Write("ERROR table window: %ls", SpreadsheetWrapper_GetLastError());
    DestroyWindow(main);
    return 1;
  }
  ShowWindow(main, SW_SHOW);
  UpdateWindow(main);
  if (path != nullptr) LoadFileAsync(g_table, path);
  TableControl_SetFocus(g_table);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  TestLog_Open();
  if (SpreadsheetWrapper_GlobalInit() == 0) return 1;
  // Refused under Wine; the program then runs unaware of the DPI, which is not fatal.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return 1;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const int code = Run(instance, argv != nullptr && argc > 1 ? argv[1] : nullptr);
  LocalFree(argv);
  CoUninitialize();
  ss_shutdown();
  TestLog_Write("EXIT code %d", code);
  TestLog_Close();
  return code;
}
