#pragma once
// The grid's popup menus in the table window: a right press opens the cell, row-header or
// column-header menu for what lies under the pointer, and while a menu is shown the pointer's
// presses, releases and moves go to it (model/context_menu.h holds its rules). Chosen items run
// through table_edit.h. Drawn by the table window after the in-cell editor. Interface thread
// only.
#include "frontend/common/win_headers.h"
#include "frontend/table/model/table_control.h"

// Handles a mouse message that belongs to the menus; false for any other (the table's input
// then handles it).
bool ContextMenuView_OnMessage(TableControl* control, UINT message, WPARAM wParam, LPARAM lParam);
// Hides a shown menu and releases its text format.
void ContextMenuView_Close(Grid* grid);
// A press in another window (the toolbar, the tabs, the frame): the shown menus close.
void ContextMenuView_PressElsewhere(TableControl* control);
// Draws a shown menu in table-window DIP; nothing without its text format.
void DrawContextMenu(ID2D1RenderTarget* renderTarget, Grid* grid);
// The "Parameters" placeholder popup (nothing shows it yet), drawn after the menus.
void DrawParametersMenu(ID2D1RenderTarget* renderTarget, Grid* grid);
