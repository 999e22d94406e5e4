#pragma once
// The main window ("SpreadsheetMainWindow"): a borderless top-level window that draws its own
// title bar and caption buttons over a frame extended into the whole window, and stacks the
// toolbar, the content area with the tables and the status bar under it. It routes commands
// (main_commands.h), answers the tables' private messages and keeps the toolbar in step with
// the active table. One per process, named by the tables' message window
// (TableControl_SetMainWindow); interface thread only.
#include "frontend/common/paint_target.h"
#include "frontend/common/win_headers.h"
#include "frontend/window/content_area.h"
#include "frontend/window/status_bar.h"
#include "frontend/window/toolbar.h"

inline constexpr const wchar_t* kMainWindowClass = L"SpreadsheetMainWindow";
inline constexpr int kMainWindowWidth = 1750, kMainWindowHeight = 900;

struct MainWindow {
  HWND window = nullptr;  // first field: Window_GetHwnd reads it
  HINSTANCE instance = nullptr;
  Toolbar* toolbar = nullptr;
  ContentArea* contentArea = nullptr;
  StatusBar* statusBar = nullptr;
  void* hmtManager = nullptr;  // the fuzzy-index menu's manager, once it exists
  UINT dpi = 96;
  float scale = 1.0f;
  int clientWidth = 0, clientHeight = 0;
  int maximized = 0, minimized = 0;
  float titleHeight = 28.8f;
  int minimizeHover = 0, minimizePressed = 0;
  int maximizeHover = 0, maximizePressed = 0;
  int closeHover = 0, closePressed = 0;
  WindowRenderer titleRenderer;  // the title band
  // On titleRenderer's target, made with it: the band's gradient (its end moves with the width)
  // and the brush recoloured for each shape.
  ComPtr<ID2D1LinearGradientBrush> titleGradient;
  ComPtr<ID2D1SolidColorBrush> titleBrush;
  ComPtr<IDWriteTextFormat> titleFormat;
  KeptPicture titlePicture;  // the band as last drawn
  ComPtr<IDWriteFactory> writeFactory;
  HMENU menuBar = nullptr;  // built, never attached
  int titlePaints = 0;
};

// The six classes: toolbar, content area, sidebar, status bar, work area, main window.
bool MainWindow_RegisterClasses(HINSTANCE instance);
MainWindow* MainWindow_Create(HINSTANCE instance, int showCommand);
void MainWindow_Destroy(MainWindow* main);
// The process's main window, the one the tables report to; null before and after it.
MainWindow* MainWindow_Get();
StatusBar* MainWindow_GetStatusBar(const MainWindow* main);
TabContainer* MainWindow_GetTabContainer(const MainWindow* main);
TableControl* MainWindow_GetActiveTable(const MainWindow* main);
// The message loop shows it each message it takes before dispatching it: a press outside the
// active table's window closes the grid's drawn menus.
void MainWindow_BeforeInput(MainWindow* main, const MSG& message);
void RenderTitleBar(MainWindow* main);
// The toolbar's checks and marks from the active table: 400 with its search panel open, 404
// with its formula panel open, Save marked while rows are filtered or changes are unsaved.
void MainWindow_SyncToolbar(MainWindow* main);
