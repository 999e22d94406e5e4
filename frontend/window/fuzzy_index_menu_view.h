#pragma once
// The main window's fuzzy-index (HMT) menu: the manager that describes the active table, the
// "Build &HMT Index for Column..." submenu it fills (the menu bar is built but never attached,
// so commands 600..699 and 701 arrive only when posted), the build and remove questions, and a
// main-window timer that follows every build to its end and frees its progress slot.
// Interface thread only.
#include "frontend/table/model/table_control.h"

struct MainWindow;

inline constexpr unsigned kFuzzyIndexTimerId = 44;
inline constexpr unsigned kFuzzyIndexTimerMs = 100;

bool FuzzyIndexMenu_Create(MainWindow* main);
// After the tables are gone: the timer stopped and the manager freed.
void FuzzyIndexMenu_Destroy(MainWindow* main);
// A table's columns changed (WM_HMT_COLUMNS_CHANGED): the active table is read again and the
// submenu refilled.
void FuzzyIndexMenu_Refresh(MainWindow* main);
// Commands 600..699 (build or remove the index of column id - 600) and 701 (clear all).
void FuzzyIndexMenu_OnCommand(MainWindow* main, int command);
void FuzzyIndexMenu_OnTimer(MainWindow* main);
// A table going away: its builds are cancelled and the manager stops describing it.
void FuzzyIndexMenu_ForgetTable(TableControl* table);
