#pragma once
// The grid's popup menus (cell, row header, column header) as state: item lists, placement,
// hit tests and the rules by which pointer presses and releases keep, close or choose. Drawing
// and the clipboard belong to the window part. Interface thread only.
#include <string>
#include <vector>

#include "frontend/table/model/clipboard_ops.h"

struct Grid;

struct ContextMenuItem {
  std::wstring text;
  int commandId = 0;
  int enabled = 1;
  int isSeparator = 0;
};

struct ContextMenu {
  int menuVisible = 0;
  float menuX = 0, menuY = 0, menuWidth = 0, menuHeight = 0;
  int hoveredItem = -1;
  std::vector<ContextMenuItem> items;
  float itemHeight = 0;
  float menuMargin = 8;
  int menuKind = 0;  // 0 cell, 1 row header, 2 column header
  int contextRow = -1, contextCol = -1;
  float openX = 0, openY = 0;  // where the menu was opened (one of its corners)
  // The "Parameters" placeholder popup.
  int parametersShown = 0;
  float parametersX = 0, parametersY = 0, parametersWidth = 150, parametersHeight = 48;
  int parametersHovered = -1;
};

enum MenuCommand {
  kMenuCopy = 1,
  kMenuCut = 2,
  kMenuPaste = 3,
  kMenuEdit = 4,
  kMenuDelete = 5,
  kMenuInsertRowBefore = 6,
  kMenuInsertRowAfter = 7,
  kMenuDeleteRow = 8,
  kMenuInsertColumnBefore = 9,
  kMenuInsertColumnAfter = 10,
  kMenuDeleteColumn = 11,
  kMenuCopyAsMarkdown = 12,
};

enum MenuKind { kMenuKindCell = 0, kMenuKindRowHeader = 1, kMenuKindColumnHeader = 2 };

// dpi / 96 x 16 + the scaled base text size.
float ContextMenu_GetItemHeight(float dpi, float scaledFontSize);
void ContextMenu_RestoreCellItems(Grid* grid);
// A new grid's menu: the cell items, and items as high as at 96 DPI for the scaled text size.
void ContextMenu_Init(Grid* grid, float scaledFontSize);
// A menu is shown.
bool ContextMenu_IsOpen(const Grid* grid);

// What the cell menu's items depend on, known to the window at the press.
struct CellMenuState {
  bool hasSelection = false;      // the selection's bounds are set
  bool currentCell = false;       // a single current cell exists
  bool multiSelection = false;    // a drag selection is active
  bool clipboardHasText = false;  // the clipboard offers Unicode text
};
// Menus open at the pointer (DIP); clientHeight places them upward near the bottom.
void OpenContextMenu(Grid* grid, float x, float y, float clientHeight, const CellMenuState& state);
void OpenRowHeaderContextMenu(Grid* grid, float x, float y, int logicalRow, float clientHeight);
void OpenColumnHeaderContextMenu(Grid* grid, float x, float y, int column, float clientHeight);

// The menu is shown and the point lies in it, edges included.
bool ContextMenu_HitTest(const Grid* grid, float x, float y);
// The index of a choosable item under the point, or -1.
int ContextMenu_HitTestItem(const Grid* grid, float x, float y);
void ContextMenu_UpdateHover(Grid* grid, float x, float y);
// Hides the menu and the header tint. The window releases the menu's text format after it.
void ContextMenu_Close(Grid* grid);
// A press outside the table window (the toolbar, the tabs, the frame) closes the menu and the
// Parameters popup, as a press in the grid outside them does; true when one was shown.
bool GridMenus_CloseOnPressElsewhere(Grid* grid);

// An item chosen: its command and the menu's row (logical) or column.
struct MenuChoice {
  int commandId = 0;  // 0: nothing chosen
  int contextRow = -1, contextCol = -1;
};
// Pointer rules while a menu is shown. Each returns false when no menu is shown (the event goes
// on to the grid).
// Right release: stays inside the menu, or in the row-header strip for the row-header menu
// (searchPanelOpen leaves the menu alone); else it closes.
bool ContextMenu_OnRightRelease(Grid* grid, float x, float y, bool searchPanelOpen);
// Left press: outside the menu it closes; the press goes no further either way.
bool ContextMenu_OnLeftPress(Grid* grid, float x, float y);
// Left release: on a choosable item it is chosen and the menu closes; on a margin, a disabled
// item or within 4 DIP of the point where the menu opened nothing happens; outside the menu it
// closes.
bool ContextMenu_OnLeftRelease(Grid* grid, float x, float y, MenuChoice& choice);

// A key while a menu is shown: Escape closes it and goes no further (true); other keys go on.
bool ContextMenu_OnKeyDown(Grid* grid, int virtualKey);

// Runs a chosen Delete (over the engine's selection, else `selectionBounds`) or structure
// command (rows are logical); the clipboard and editor commands are the window's. False when
// the command is not one of these or did nothing.
bool ContextMenu_RunGridCommand(Grid* grid, const MenuChoice& choice,
                                const CellBlock& selectionBounds = {});

// The "Parameters" placeholder popup: nothing shows it yet; its rectangle is hit with edges
// included and its one entry spans [top + 8, top + 40).
inline constexpr wchar_t kParametersCaption[] = L"Parameters";
inline constexpr wchar_t kParametersMessage[] =
    L"This is a placeholder!\nSettings functionality will be added later.";
void ParametersMenu_Init(Grid* grid);
bool ParametersMenu_HitTest(const Grid* grid, float x, float y);
void ParametersMenu_UpdateHover(Grid* grid, float x, float y);
// A left release inside it: true when its entry was chosen (the window then shows the
// placeholder message); the popup hides either way.
bool ParametersMenu_OnClick(Grid* grid);
void ParametersMenu_Close(Grid* grid);
bool ParametersMenu_IsOpen(const Grid* grid);
