#pragma once
// The window part of the floating find-and-replace box: its command, its text formats, its
// input (routed here by the table window), the replacement's aftermath (grid data read again,
// table marked modified, "Replace Complete") and its drawing. Nothing in the program sends its
// command: the menu bar that lists it is never attached. The logic is
// frontend/table/model/replace_panel.h. Interface thread only.
#include "frontend/common/model/text_edit.h"
#include "frontend/common/win_headers.h"
#include "frontend/table/model/table_control.h"

// The replace command: closes the formula and search panels, then closes this box when open,
// else opens it laid out for the table's current size.
void ReplacePanelView_Command(TableControl* table);
void ReplacePanelView_Close(TableControl* table);

// Input, points in DIP of the table's client area. A double click in the box counts as a
// further press (its fields count clicks themselves).
void ReplacePanelView_MouseDown(TableControl* table, float x, float y);
// True when the point lies inside the open box or a move or selection is under way.
bool ReplacePanelView_MouseMove(TableControl* table, float x, float y);
void ReplacePanelView_MouseUp(TableControl* table);
void ReplacePanelView_Key(TableControl* table, EditKey key, KeyModifiers mods);
void ReplacePanelView_Char(TableControl* table, wchar_t c);
void ReplacePanelView_ReleaseFormats(Grid* grid);

void DrawReplaceBox(ID2D1RenderTarget* rt, Grid* grid);
