#pragma once
// The window part of the formula panel docked at the bottom of a table: opening and closing with
// its text formats, its input (routed here by the table window) and its drawing. The logic is
// frontend/table/model/formula_panel.h. Interface thread only.
#include "frontend/common/model/text_edit.h"
#include "frontend/common/win_headers.h"
#include "frontend/table/model/table_control.h"

// The toolbar's Formulas command: hides an open search panel (its visible flag only), then
// closes this panel when open, else opens it for the table's current size.
void FormulaPanelView_Command(TableControl* table);
// Opens it on the selected cell: the in-cell editor is closed without saving and the search
// panel closed first.
void FormulaPanelView_Open(TableControl* table);
// Closes the open panel: its formats freed, the band given back to the grid, the toolbar synced.
void FormulaPanelView_Close(TableControl* table);

// Input, points in DIP of the table's client area.
void FormulaPanelView_MouseDown(TableControl* table, float x, float y);
// True when the point lies inside the open panel (the move stops there).
bool FormulaPanelView_MouseMove(TableControl* table, float x, float y);
void FormulaPanelView_MouseUp(TableControl* table);
// The field's text menu for a right press over it.
void FormulaPanelView_ContextMenu(TableControl* table, float x, float y);
void FormulaPanelView_Key(TableControl* table, EditKey key, KeyModifiers mods);
void FormulaPanelView_Char(TableControl* table, wchar_t c);
// Repaints the field for the caret's blink (the focus timer's tick; not in test mode).
void FormulaPanelView_Blink(TableControl* table);
void FormulaPanelView_ReleaseFormats(Grid* grid);

// Draws the open panel over the grid; the caret holds still when caretBlinks is false.
void DrawFormulaBox(ID2D1RenderTarget* rt, Grid* grid, bool caretBlinks);
