// Tablarium.exe: starts the engine and the window system in a fixed order, runs the interface
// thread's message loop and tears everything down in reverse. The command line is not read.
#include <cstdio>
#include <cwchar>

#include "frontend/common/message_box.h"
#include "frontend/common/model/logger.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/win_headers.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/table_control.h"
#include "frontend/window/main_window.h"
#include "frontend/window/tab_container.h"

namespace {

HHOOK g_keyboardHook = nullptr;

// Page Up and Page Down, pressed anywhere in the session, bring the active table forward with
// the keyboard focus. The hook looks at nothing else: it keeps, logs and sends no key, and
// always passes the event on.
LRESULT CALLBACK LowLevelKeyboardProc(int code, WPARAM message, LPARAM event) {
  MainWindow* main = MainWindow_Get();
  if (code == HC_ACTION && message == WM_KEYDOWN && main != nullptr) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(event);
    if (key->vkCode == VK_PRIOR || key->vkCode == VK_NEXT) {
      TableControl* table = MainWindow_GetActiveTable(main);
      HWND window = TableControl_GetHwnd(table);
      if (window != nullptr && GetFocus() != window) {
        HWND root = GetAncestor(window, GA_ROOT);
        if (root != nullptr && GetForegroundWindow() != root) SetForegroundWindow(root);
        SetFocus(window);
      }
    }
  }
  return CallNextHookEx(g_keyboardHook, code, message, event);
}

void UseExecutableFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  if (wchar_t* cut = std::wcsrchr(path, L'\\')) {
    *cut = L'\0';
    SetCurrentDirectoryW(path);
  }
}

int StartupFailure() {
  MessageBoxW(nullptr, L"Failed to initialize application", L"Error", MB_OK | MB_ICONERROR);
  return 1;
}

bool RegisterClasses(HINSTANCE instance) {
  return MainWindow_RegisterClasses(instance) && TabBar_RegisterClass(instance) &&
         TabContainer_RegisterClass(instance) && TableControl_RegisterClass(instance);
}

int Run(HINSTANCE instance, int showCommand) {
  if (SpreadsheetWrapper_GlobalInit() == 0) {
    MessageBoxW(nullptr,
                L"The engine runtime failed to initialize (static build).\n"
                L"Error code: See stderr.log for details.",
                L"Engine runtime: fatal error", MB_OK | MB_ICONERROR);
    return 1;
  }
  // Refused under Wine; the program then runs unaware of the DPI, which is not fatal.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  UseExecutableFolder();
  // Diagnostics of the engine and the console logger end here.
  _wfreopen(L"NUL", L"w", stdout);
  _wfreopen(L"NUL", L"w", stderr);
  // The C runtime leaves NUL unbuffered, writing each character on its own: under Wine that is a
  // round trip to the server per character.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    return StartupFailure();
  }
  if (!RegisterClasses(instance)) {
    CoUninitialize();
    return StartupFailure();
  }
  MainWindow* main = MainWindow_Create(instance, showCommand);
  if (main == nullptr) {
    MessageBoxW(nullptr, L"Failed to create main window", L"Error", MB_OK | MB_ICONERROR);
    CoUninitialize();
    return 1;
  }
  g_keyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, LowLevelKeyboardProc, instance, 0);

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    WaitInput_LoopTookMessage(message);
    MainWindow_BeforeInput(main, message);
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  if (g_keyboardHook != nullptr) {
    UnhookWindowsHookEx(g_keyboardHook);
    g_keyboardHook = nullptr;
  }
  MainWindow_Destroy(main);
  CoUninitialize();
  SpreadsheetWrapper_GlobalShutdown();
  Logger_Shutdown();
  return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  TestLog_Open();
  const int code = Run(instance, showCommand);
  TestLog_Write("EXIT code %d", code);
  TestLog_Close();
  return code;
}
