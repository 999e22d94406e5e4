#pragma once
// The main window's commands (ids in frontend/window/model/commands.h), the unsaved-changes
// question on close, and the menu bar that is built but never attached. Every command works on
// the active table. Interface thread only.
#include "frontend/table/model/table_save.h"
#include "frontend/window/main_window.h"

void MainWindow_OnCommand(MainWindow* main, int command);
void MainWindow_CreateMenuBar(MainWindow* main);
// Asked before the window closes: true when it may close. With unsaved changes in any table
// the user chooses Yes (save each, and stay when a save fails or is cancelled), No or Cancel.
bool MainWindow_ConfirmClose(MainWindow* main);
// The tab strip's close button: a table with unsaved changes is shown and asked about first,
// by name; the last table stays.
void MainWindow_CloseTab(MainWindow* main, int index);

// A table's load failed (its box answered): a table added for that load is removed.
void MainWindow_TableLoadFailed(MainWindow* main, HWND table);

// Whether any table has unsaved changes (frontend/table/model/table_save.h).
bool TabContainer_HasModified(const TabContainer* container);
