// Test tooling, not a feature: a Windows program that puts one table control into a test window
// and drives LoadFileAsync directly, writing what happens to the test log for
// tests/frontend/scenarios/table_harness.sh. Usage:
//   table_harness.exe SCENARIO FILE QUIT_FILE
// SCENARIO: load (the file loads and the slot runs through its labels; then the drawing
// resources are dropped as after a lost device, and the program stays until QUIT_FILE exists,
// for a screenshot of the frame drawn with new ones), destroy-loading and destroy-indexing (the
// table is destroyed at that stage), fail (the file is held open without sharing, so the engine
// cannot read it), wide (the load completes). Exit code 0 when the scenario's checks hold.
#include <string>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/common/win_headers.h"
#include "frontend/table/grid_resources.h"
#include "frontend/table/model/async_loading.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/progress_slots.h"
#include "frontend/table/table_control.h"

#include <shellapi.h>

namespace {

constexpr UINT_PTR kStepTimer = 77;
constexpr DWORD kTimeoutMs = 180000;

struct Harness {
  HWND window = nullptr;
  TableControl* table = nullptr;
  std::wstring scenario, file, quitFile;
  HANDLE lock = INVALID_HANDLE_VALUE;
  DWORD start = 0;
  DWORD readyAt = 0;  // when the slot showed its completion
  std::wstring lastLabel;
  bool loadedLogged = false, freedLogged = false, done = false, boxSeen = false;
  int exitCode = 1;
};
Harness g;

// Each new label of the table's slots, as the status bar would show it.
void OnSlotsChanged() {
  if (g.table == nullptr || g.table->grid == nullptr) return;
  const Grid* grid = g.table->grid;
  for (int i = 0; i < kSlotCount; ++i) {
    if (!ProgressSlot_IsShown(grid, i)) continue;
    const std::wstring label = ProgressSlot_GetLabel(grid, i);
    if (label == g.lastLabel) continue;
    g.lastLabel = label;
    if (label == L"\u2713 Ready") g.readyAt = GetTickCount();
    TestLog_Write("SLOT %d \"%s\"", i, tablarium::frontend::WideToUtf8(label).c_str());
  }
}

bool OperationsReleased() {
  if (OperationTable_ActiveCount() != 0) return false;
  for (int i = 0; i < kOperationTableSize; ++i) {
    if (CallbackContext_Get(i).table != nullptr) return false;
  }
  return true;
}

void Finish(bool ok, const char* what) {
  if (g.done) return;
  g.done = true;
  TestLog_Write("%s %s", ok ? "DONE" : "FAIL", what);
  g.exitCode = ok ? 0 : 1;
  DestroyWindow(g.window);
}

void DestroyTable(const char* stage) {
  const int loading = g.table->isLoadingFile, loaded = g.table->csvDataLoaded;
  const int handles = g.table->handleCount;
  TableControl_Destroy(g.table);
  g.table = nullptr;
  TestLog_Write("DESTROYED %s loading=%d loaded=%d handles=%d", stage, loading, loaded, handles);
  Finish(OperationsReleased(), "operations released");
}

void Step() {
  if (g.done) return;
  if (GetTickCount() - g.start > kTimeoutMs) {
    Finish(false, "timeout");
    return;
  }
  TableControl* t = g.table;
  if (g.scenario == L"destroy-loading") {
    if (t->isLoadingFile != 0) {
      DestroyTable("while loading");
    } else {
      Finish(false, "the load ended before the table could be destroyed");
    }
    return;
  }
  if (g.scenario == L"destroy-indexing") {
    if (t->csvDataLoaded != 0 && t->handleCount > 0) DestroyTable("while indexing");
    if (t->csvDataLoaded != 0 && t->handleCount == 0 && g.table != nullptr) {
      Finish(false, "the indexing ended before the table could be destroyed");
    }
    return;
  }
  if (g.scenario == L"fail") {
    // Steps run inside the box's message loop too: wait until it has been closed.
    if (t->handleCount == 0 && !g.boxSeen && FindWindowW(L"#32770", L"Error") == nullptr) {
      g.boxSeen = true;
      TestLog_Write("AFTER BOX slots=%d loading=%d fileLoading=%d handles=%d",
                    ProgressSlots_ActiveCount(t->grid), t->isLoadingFile, t->grid->fileLoading,
                    t->handleCount);
      Finish(ProgressSlots_ActiveCount(t->grid) == 0 && t->isLoadingFile == 0 &&
                 t->grid->fileLoading == 0 && OperationsReleased(),
             "failed load undone");
    }
    return;
  }
  // load and wide: the table fills, the operation completes, the slot lingers and is freed, the
  // timers stop.
  if (t->csvDataLoaded != 0 && !g.loadedLogged) {
    g.loadedLogged = true;
    TestLog_Write("LOADED rows=%d cols=%d", t->grid->rowCount, t->grid->colCount);
  }
  if (g.readyAt != 0 && !g.freedLogged && ProgressSlots_ActiveCount(t->grid) == 0) {
    g.freedLogged = true;
    TestLog_Write("SLOT freed after %lu ms", GetTickCount() - g.readyAt);
  }
  if (g.freedLogged && t->asyncTimerId == 0 && t->eventTimerId == 0 && t->handleCount == 0) {
    if (g.lastLabel != L"STOPPED") {
      g.lastLabel = L"STOPPED";
      TestLog_Write("TIMERS stopped handles=%d released=%d", t->handleCount,
                    OperationsReleased() ? 1 : 0);
      // As after a lost device: the next frame must make factory, target and brushes again.
      TableControl_ReleaseDeviceResources(t);
      Grid_ReleaseDeviceResources(t->grid);
      TestLog_Write("DEVICE released");
      InvalidateRect(TableControl_GetHwnd(t), nullptr, FALSE);
    }
    if (g.scenario == L"wide") {
      Finish(t->grid->colCount >= 200, "wide file complete");
    } else if (GetFileAttributesW(g.quitFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
      Finish(true, "load");
    }
  }
}

LRESULT CALLBACK HarnessProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_TIMER:
      if (wp == kStepTimer) Step();
      return 0;
    case WM_SIZE:
      if (g.table != nullptr) TableControl_SetPosition(g.table, 0, 0, LOWORD(lp), HIWORD(lp));
      return 0;
    case WM_DESTROY:
      KillTimer(window, kStepTimer);
      if (g.table != nullptr) TableControl_Destroy(g.table);
      g.table = nullptr;
      PostQuitMessage(g.exitCode);
      return 0;
    default:
      return DefWindowProcW(window, message, wp, lp);
  }
}

int Run(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = HarnessProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"TableHarnessClass";
  if (RegisterClassExW(&wc) == 0 || !TableControl_RegisterClass(instance)) return 2;
  g.window = CreateWindowExW(0, wc.lpszClassName, L"Table harness", WS_OVERLAPPEDWINDOW, 0, 0, 1200,
                             700, nullptr, nullptr, instance, nullptr);
  if (g.window == nullptr) return 2;
  TableWindowHooks hooks;
  hooks.mainWindow = g.window;
  TableControl_SetWindowHooks(hooks);
  ProgressSlots_SetRefreshCallback(OnSlotsChanged);
  RECT client{};
  GetClientRect(g.window, &client);
  g.table = TableControl_Create(g.window, 0, 0, client.right, client.bottom);
  if (g.table == nullptr) return 2;
  ShowWindow(g.window, SW_SHOW);
  UpdateWindow(g.window);
  if (g.scenario == L"fail") {
    g.lock = CreateFileW(g.file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    TestLog_Write("LOCKED %d", g.lock != INVALID_HANDLE_VALUE ? 1 : 0);
  }
  g.start = GetTickCount();
  const bool started = LoadFileAsync(g.table, g.file.c_str());
  TestLog_Write("STARTED %d", started ? 1 : 0);
  if (!started) return 1;
  // A timer step waits behind every paint and progress message, and a loaded machine can paint
  // until the load is over: the table goes while its load surely runs.
  if (g.scenario == L"destroy-loading") Step();
  SetTimer(g.window, kStepTimer, 20, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (g.lock != INVALID_HANDLE_VALUE) CloseHandle(g.lock);
  return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  TestLog_Open();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 4) return 2;
  g.scenario = argv[1];
  g.file = argv[2];
  g.quitFile = argv[3];
  LocalFree(argv);
  if (SpreadsheetWrapper_GlobalInit() == 0) return 2;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  const int code = Run(instance);
  CoUninitialize();
  ss_shutdown();
  TestLog_Write("EXIT code %d", code);
  TestLog_Close();
  return code;
}
