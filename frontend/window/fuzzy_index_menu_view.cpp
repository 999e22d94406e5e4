/*
 * Connects the HMT index menu to an HmtManager owned by the main window. The manager describes one
 * table wrapper at a time; the submenu is rebuilt from its items after a refresh, a build start, a
 * finished build or a removal. A command first makes the manager describe the active table, then
 * asks the user, then builds or removes. Builds run on after the command returns, and a window
 * timer polls them until none is left. A table going away must be forgotten here, since the
 * manager keeps its grid and wrapper pointers.
 */
#include "frontend/window/fuzzy_index_menu_view.h"

#include <new>
#include <string>

#include "frontend/common/message_box.h"
#include "frontend/common/model/logger.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/window/main_commands.h"
#include "frontend/window/model/commands.h"
#include "frontend/window/model/fuzzy_index_menu.h"

namespace {

// The main window holds the manager under another pointer type, so access goes through this cast.
// Null without a window or before FuzzyIndexMenu_Create.
HmtManager* HmtManagerOf(const MainWindow* main) {
  return main != nullptr ? static_cast<HmtManager*>(main->hmtManager) : nullptr;
}

int HmtBox(MainWindow* main, const wchar_t* text, const wchar_t* caption, UINT flags) {
  return LoggedMessageBox(main->window, text, caption, flags);
}

void HmtRebuildSubmenu(MainWindow* main) {
  HmtManager* m = HmtManagerOf(main);
  // The submenu's handle travels as a window property; until it is set, a rebuild does nothing.
  HMENU menu = static_cast<HMENU>(GetPropW(main->window, L"HmtSubmenu"));
  if (m == nullptr || menu == nullptr) return;
  while (GetMenuItemCount(menu) > 0) DeleteMenu(menu, 0, MF_BYPOSITION);
  std::wstring logged;
  for (const HmtMenuItem& item : HmtManager_SubmenuItems(m)) {
    AppendMenuW(menu, MF_STRING | (item.enabled ? 0u : static_cast<UINT>(MF_GRAYED)),
                static_cast<UINT_PTR>(item.id), item.text.c_str());
    // Mirrors the menu in one log line, such as "A | B (disabled)" for two items with the second
    // greyed.
    logged += (logged.empty() ? L"" : L" | ") + item.text + (item.enabled ? L"" : L" (disabled)");
  }
  TestLog_Write("HMT menu %s", tablarium::frontend::WideToUtf8(logged).c_str());
}

// The manager describes the active table; a command after a tab switch reads it first.
bool HmtDescribeActive(MainWindow* main, TableControl* table) {
  HmtManager* m = HmtManagerOf(main);
  if (m == nullptr || table == nullptr || table->wrapper == nullptr) return false;
  // Already described: the manager's present state is used without another refresh.
  if (m->wrapper == table->wrapper) return true;
  HmtManager_SetWrapper(m, table->wrapper);
  return HmtManager_Refresh(m);
}

void HmtBuildColumn(MainWindow* main, TableControl* table, int column) {
  HmtManager* m = HmtManagerOf(main);
  Grid* grid = TableControl_GetGrid(table);
  if (grid == nullptr) {
    HmtBox(main, L"Cannot build HMT index: No active table.", L"Error", MB_OK | MB_ICONERROR);
    return;
  }
  // The table's open handles and this grid's running builds share one limit; reaching it refuses
  // the build.
  if (table->handleCount + HmtManager_BuildCount(m, grid) >= kMaxTableOperations) {
    HmtBox(main, L"Cannot start HMT build: Too many operations running.", L"Error",
           MB_OK | MB_ICONWARNING);
    return;
  }
  if (!HmtManager_StartBuild(m, column, grid)) {
    HmtBox(main, L"Failed to start HMT index building.", L"Error", MB_OK | MB_ICONERROR);
    return;
  }
  // Setting a timer with the same window and id replaces the earlier one, so several builds share
  // a single poll.
  SetTimer(main->window, kFuzzyIndexTimerId, kFuzzyIndexTimerMs, nullptr);
  Logger_Print(LOG_LEVEL_INFO, "[MainWindow] HMT build started: col=%d\n", column);
  TestLog_Write("HMT build started col=%d", column);
  HmtRebuildSubmenu(main);
}

void HmtClearAll(MainWindow* main) {
  // Anything but Yes, closing the box included, leaves the indexes alone.
  if (HmtBox(main,
             L"Clear all HMT indexes?\nThis will free memory but fuzzy search will be slower.",
             L"Clear HMT Indexes", MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  if (HmtManager_RemoveAll(HmtManagerOf(main))) {
    HmtBox(main, L"All HMT indexes cleared.", L"Success", MB_OK | MB_ICONINFORMATION);
    HmtRebuildSubmenu(main);
  } else {
    HmtBox(main, L"Failed to clear HMT indexes.", L"Error", MB_OK | MB_ICONERROR);
  }
}

}  // namespace

bool FuzzyIndexMenu_Create(MainWindow* main) {
  if (main == nullptr) return false;
  // A second call keeps the existing manager. A failed allocation gives null and so returns false,
  // not an exception.
  if (main->hmtManager == nullptr) main->hmtManager = new (std::nothrow) HmtManager;
  return main->hmtManager != nullptr;
}

void FuzzyIndexMenu_Destroy(MainWindow* main) {
  HmtManager* m = HmtManagerOf(main);
  if (m == nullptr) return;
  // The timer stops first, then each build's grid is forgotten, and only then is the manager
  // deleted. The loop relies on HmtManager_ForgetGrid removing the front build; otherwise it would
  // not end.
  if (main->window != nullptr) KillTimer(main->window, kFuzzyIndexTimerId);
  while (!m->builds.empty()) HmtManager_ForgetGrid(m, m->builds.front().grid);
  delete m;
  main->hmtManager = nullptr;
}

void FuzzyIndexMenu_Refresh(MainWindow* main) {
  HmtManager* m = HmtManagerOf(main);
  TableControl* table = MainWindow_GetActiveTable(main);
  if (m == nullptr || table == nullptr || table->wrapper == nullptr) return;
  // Unlike the command path, this reads the table again even when the wrapper is unchanged.
  HmtManager_SetWrapper(m, table->wrapper);
  HmtManager_Refresh(m);
  HmtRebuildSubmenu(main);
}

void FuzzyIndexMenu_OnCommand(MainWindow* main, int command) {
  TableControl* table = MainWindow_GetActiveTable(main);
  if (!HmtDescribeActive(main, table)) return;
  // Handled before the prompt lookup, because this id stands for no column.
  if (command == IDM_CLEAR_HMT_INDEXES) {
    HmtClearAll(main);
    return;
  }
  HmtManager* m = HmtManagerOf(main);
  const HmtPrompt prompt = HmtManager_PromptFor(m, command);
  if (prompt.kind == HmtPrompt::None) return;
  if (HmtBox(main, prompt.text.c_str(), prompt.caption.c_str(), MB_YESNO | MB_ICONQUESTION) !=
      IDYES) {
    return;
  }
  // Column commands are numbered from the base, so base + 3 means column 3.
  const int column = command - IDM_HMT_COLUMN_BASE;
  if (prompt.kind == HmtPrompt::Build) {
    HmtBuildColumn(main, table, column);
  } else if (HmtManager_Remove(m, column)) {
    HmtBox(main, L"HMT index removed.", L"Success", MB_OK | MB_ICONINFORMATION);
    HmtRebuildSubmenu(main);
  }
}

void FuzzyIndexMenu_OnTimer(MainWindow* main) {
  HmtManager* m = HmtManagerOf(main);
  if (m == nullptr) return;
  // The submenu is rebuilt only when a build has finished, not on every tick.
  if (const int finished = HmtManager_PollBuilds(m); finished > 0) {
    TestLog_Write("HMT build done count=%d", finished);
    HmtRebuildSubmenu(main);
  }
  // The next build start sets the timer again.
  if (m->builds.empty()) KillTimer(main->window, kFuzzyIndexTimerId);
}

// The caller has only the table, so the manager is found through the global main window. Builds
// are forgotten by grid, whichever table is described; the wrapper is cleared only if it is this
// table's, which makes the next command describe its table afresh.
void FuzzyIndexMenu_ForgetTable(TableControl* table) {
  HmtManager* m = HmtManagerOf(MainWindow_Get());
  if (m == nullptr || table == nullptr) return;
  if (table->grid != nullptr) HmtManager_ForgetGrid(m, table->grid);
  if (table->wrapper != nullptr && m->wrapper == table->wrapper) HmtManager_SetWrapper(m, nullptr);
}
