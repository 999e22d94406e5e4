#pragma once
// The table window's side of the search panel: the keys, characters and pointer events the input
// routing gives the open panel, Ctrl+F, the main window's search command and the completion of
// an asynchronous search, each handed to the panel's logic (frontend/table/model/search_panel.h)
// and followed by what its result asks of the window: selection, scrolling, flashes, timers,
// clipboard, collection commands and repaints. Interface thread only.
#include "frontend/common/win_headers.h"
#include "frontend/table/model/table_control.h"

// Ctrl+F: opens the panel when it is closed; true when the key was Ctrl+F.
bool SearchPanel_OnCtrlF(TableControl* control, WPARAM key, bool ctrl);
// The main window's search command: opens the panel, or steps to the next result when it is
// open with results.
void SearchPanel_Command(TableControl* control);
void SearchPanel_OnKey(TableControl* control, WPARAM key, bool shift, bool ctrl);
void SearchPanel_OnChar(TableControl* control, wchar_t character);
// A left press inside the panel (also the second press of a double click, which Windows sends
// as a double-click message: the field counts it towards word and line selection).
void SearchPanel_OnMouseDown(TableControl* control, float x, float y);
// Every pointer move while the panel is open; true when the panel took it (the point lies in the
// panel or a drag selection runs in the field).
bool SearchPanel_OnMouseMove(TableControl* control, float x, float y);
void SearchPanel_OnMouseUp(TableControl* control);
// A right press inside the panel: the field's popup menu over its text region.
void SearchPanel_OnContextMenu(TableControl* control, float x, float y);
// The caret's blink: the field is drawn again on the table's 500 ms timer (held still in the
// test mode).
void SearchPanel_OnBlinkTimer(TableControl* control);
// Timer 4 found the running search complete.
void SearchPanel_OnAsyncComplete(TableControl* control);
