#pragma once
// The table's edits shared by its keys, its popup menus and the main window's commands: copy,
// cut, paste and delete of the selected cells through the clipboard, opening the in-cell editor,
// and the row and column commands. An edit that changed the table marks it modified, tells the
// main window and repaints. Interface thread only.
#include "frontend/common/win_headers.h"
#include "frontend/table/model/clipboard_text.h"
#include "frontend/table/model/context_menu.h"
#include "frontend/table/model/table_control.h"

// `owner` opens the clipboard. False when nothing was copied or changed.
bool TableEdit_Copy(TableControl* control, HWND owner, ClipFormat format);
bool TableEdit_Cut(TableControl* control, HWND owner);
// A failed size or boundary check shows its "Paste Error" box and changes nothing.
bool TableEdit_Paste(TableControl* control, HWND owner);
bool TableEdit_DeleteSelection(TableControl* control);
// Opens the in-cell editor on the current cell.
bool TableEdit_OpenEditor(TableControl* control);
// A row or column command (menu command ids; rows are logical).
bool TableEdit_Structure(TableControl* control, const MenuChoice& choice);
// Whether the clipboard offers Unicode text.
bool TableEdit_ClipboardHasText();
