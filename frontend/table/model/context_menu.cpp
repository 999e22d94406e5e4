/*
 * Runs the grid's popup menu and its small parameters menu as plain state in grid->contextMenu,
 * without drawing anything. Opening a menu fills the item list, works out the box and stores the
 * row or column it was opened for; hover, clicks and Escape are then judged against that box. A
 * left release turns the point into a MenuChoice and closes the menu, and
 * ContextMenu_RunGridCommand later applies that choice to the grid. ContextMenu_Init has to come
 * before the first opening, since the item height it stores goes into the box and the hit tests.
 */
#include "frontend/table/model/context_menu.h"

#include <iterator>

#include "frontend/table/model/clipboard_ops.h"
#include "frontend/table/model/grid.h"
#include "frontend/table/model/structure_edit.h"

namespace {

struct ItemSpec {
  const wchar_t* text;
  int command;
};

constexpr ItemSpec kCellItems[] = {{L"Copy", kMenuCopy}, {L"Copy As Markdown", kMenuCopyAsMarkdown},
                                   {L"Cut", kMenuCut},   {L"Paste", kMenuPaste},
                                   {L"Edit", kMenuEdit}, {L"Delete", kMenuDelete}};
constexpr ItemSpec kRowItems[] = {{L"Insert Row Before", kMenuInsertRowBefore},
                                  {L"Insert Row After", kMenuInsertRowAfter},
                                  {L"Delete Row", kMenuDeleteRow}};
constexpr ItemSpec kColumnItems[] = {{L"Insert Column Before", kMenuInsertColumnBefore},
                                     {L"Insert Column After", kMenuInsertColumnAfter},
                                     {L"Delete Column", kMenuDeleteColumn}};

// Replaces the whole list, so enabled flags set earlier are lost; OpenContextMenu therefore calls
// SetEnabled after it, not before.
template <size_t N>
void SetItems(ContextMenu& menu, const ItemSpec (&specs)[N]) {
  menu.items.clear();
  for (const ItemSpec& spec : specs)
    menu.items.push_back(ContextMenuItem{spec.text, spec.command, 1, 0});
}

void SetEnabled(ContextMenu& menu, int command, bool enabled) {
  for (ContextMenuItem& item : menu.items) {
    if (item.commandId == command) item.enabled = enabled ? 1 : 0;
  }
}

// Place and ContextMenu_HitTestItem both take heights from here, so the measured box and the
// clickable bands agree. A separator is one scaled unit high.
float ItemBand(const Grid* grid, const ContextMenuItem& item) {
  return item.isSeparator != 0 ? grid->dpiScale : grid->contextMenu.itemHeight;
}

// Common steps: shown, sized, placed downward unless it would come too near the bottom.
void Place(Grid* grid, float x, float y, float clientHeight) {
  ContextMenu& menu = grid->contextMenu;
  const float s = grid->dpiScale;
  menu.menuVisible = 1;
  menu.hoveredItem = -1;
  menu.menuMargin = 8 * s;
  menu.menuWidth = 150 * s;
  menu.menuHeight = 2 * menu.menuMargin;
  for (const ContextMenuItem& item : menu.items) menu.menuHeight += ItemBand(grid, item);
  float bottom = clientHeight - grid->scrollBarWidth - grid->statusBarHeight;
  if (grid->bottomPanelVisible != 0) bottom -= grid->bottomPanelHeight;
  const float firstRow = grid->rows.empty() ? 29.0f : static_cast<float>(grid->rows[0].height);
  // The menu flips up unless a first row and a second menu height would still fit below it. With
  // bottom 560, a first row of 29 and a menu of 184, the limit is y = 163: at 200 the menu goes up
  // to 16, while at 170 it would start above the window and so stays at 170.
  const bool nearBottom = y + menu.menuHeight > bottom - (firstRow + menu.menuHeight);
  // Never above the window's top, where its items could not be reached.
  menu.menuY = nearBottom && y - menu.menuHeight >= 0 ? y - menu.menuHeight : y;
  menu.menuX = x;
  // The point is kept apart from menuX and menuY because a menu placed upward no longer has its
  // top at y; AtOpenPoint needs the original.
  menu.openX = x;
  menu.openY = y;
}

// A click where the menu opened lands on its corner, in the top margin that chooses the first
// item: it chooses nothing, so a click that did not move runs no command.
constexpr float kOpenPointSlop = 4.0f;

bool AtOpenPoint(const Grid* grid, float x, float y) {
  const ContextMenu& m = grid->contextMenu;
  const float slop = kOpenPointSlop * grid->dpiScale;
  return x - m.openX <= slop && m.openX - x <= slop && y - m.openY <= slop && m.openY - y <= slop;
}

// The row or column that does not apply arrives as -1, which ContextMenu_RunGridCommand refuses as
// a target.
void OpenHeaderMenu(Grid* grid, float x, float y, float clientHeight, int kind, int row, int col) {
  ContextMenu& menu = grid->contextMenu;
  if (kind == kMenuKindRowHeader) {
    SetItems(menu, kRowItems);
  } else {
    SetItems(menu, kColumnItems);
  }
  Place(grid, x, y, clientHeight);
  menu.menuKind = kind;
  menu.contextRow = row;
  menu.contextCol = col;
}

}  // namespace

float ContextMenu_GetItemHeight(float dpi, float scaledFontSize) {
  return dpi / 96.0f * 16.0f + scaledFontSize;
}

void ContextMenu_RestoreCellItems(Grid* grid) {
  if (grid == nullptr) return;
  SetItems(grid->contextMenu, kCellItems);
  grid->contextMenu.menuKind = kMenuKindCell;
  grid->contextMenu.contextRow = grid->contextMenu.contextCol = -1;
}

void OpenContextMenu(Grid* grid, float x, float y, float clientHeight, const CellMenuState& state) {
  if (grid == nullptr) return;
  ContextMenu& menu = grid->contextMenu;
  // A header menu leaves its own items in the shared list, so the cell items are put back when the
  // kind or the count differs. Otherwise the list is reused, and the calls below set the flag of
  // each of its six commands afresh.
  if (menu.menuKind != kMenuKindCell || menu.items.size() != std::size(kCellItems)) {
    ContextMenu_RestoreCellItems(grid);
  }
  Place(grid, x, y, clientHeight);
  menu.menuKind = kMenuKindCell;
  menu.contextRow = menu.contextCol = -1;
  // The copy reads the engine, so any selection can be copied, cut or deleted.
  SetEnabled(menu, kMenuCopy, state.hasSelection);
  SetEnabled(menu, kMenuCopyAsMarkdown, state.hasSelection);
  SetEnabled(menu, kMenuCut, state.hasSelection);
  SetEnabled(menu, kMenuPaste, state.hasSelection && state.clipboardHasText);
  // Editing needs one definite cell, so a multiple selection disables it even when there is a
  // current cell.
  SetEnabled(menu, kMenuEdit, state.currentCell && !state.multiSelection);
  SetEnabled(menu, kMenuDelete, state.hasSelection);
}

void OpenRowHeaderContextMenu(Grid* grid, float x, float y, int logicalRow, float clientHeight) {
  if (grid == nullptr) return;
  OpenHeaderMenu(grid, grid->rowHeaderWidth, y, clientHeight, kMenuKindRowHeader, logicalRow, -1);
  (void)x;  // the menu stands just right of the row headers
}

void OpenColumnHeaderContextMenu(Grid* grid, float x, float y, int column, float clientHeight) {
  if (grid == nullptr) return;
  OpenHeaderMenu(grid, x, y, clientHeight, kMenuKindColumnHeader, -1, column);
}

bool ContextMenu_HitTest(const Grid* grid, float x, float y) {
  if (grid == nullptr || grid->contextMenu.menuVisible == 0) return false;
  const ContextMenu& m = grid->contextMenu;
  return x >= m.menuX && x <= m.menuX + m.menuWidth && y >= m.menuY && y <= m.menuY + m.menuHeight;
}

int ContextMenu_HitTestItem(const Grid* grid, float x, float y) {
  if (!ContextMenu_HitTest(grid, x, y) || grid->contextMenu.items.empty()) return -1;
  const ContextMenu& m = grid->contextMenu;
  const auto choosable = [&](size_t i) {
    return m.items[i].enabled != 0 && m.items[i].isSeparator == 0;
  };
  // The top margin counts as part of the first item. With menuY 100, a margin of 8 and items 28
  // high, y = 103 gives item 0.
  if (y < m.menuY + m.menuMargin) return choosable(0) ? 0 : -1;
  float top = m.menuY + m.menuMargin;
  for (size_t i = 0; i < m.items.size(); ++i) {
    const float bottom = top + ItemBand(grid, m.items[i]);
    // Bands include their top and exclude their bottom, so a shared edge belongs to the lower
    // item: in a menu at 100 with margin 8 and height 28, y = 136 gives item 1. A disabled item or
    // a separator gives -1.
    if (y >= top && y < bottom) return choosable(i) ? static_cast<int>(i) : -1;
    top = bottom;
  }
  return -1;  // the bottom margin
}

void ContextMenu_UpdateHover(Grid* grid, float x, float y) {
  if (grid == nullptr) return;
  grid->contextMenu.hoveredItem = ContextMenu_HitTestItem(grid, x, y);
}

void ContextMenu_Close(Grid* grid) {
  if (grid == nullptr) return;
  grid->contextMenu.menuVisible = 0;
  grid->contextMenu.hoveredItem = -1;
  grid->menuRow = grid->menuColumn = -1;
}

bool GridMenus_CloseOnPressElsewhere(Grid* grid) {
  if (grid == nullptr) return false;
  // Read before the two closes, which clear both flags.
  const bool shown = grid->contextMenu.menuVisible != 0 || grid->contextMenu.parametersShown != 0;
  ContextMenu_Close(grid);
  ParametersMenu_Close(grid);
  return shown;
}

// True means a menu was open and the release is used up, whether or not the menu closed.
bool ContextMenu_OnRightRelease(Grid* grid, float x, float y, bool searchPanelOpen) {
  if (grid == nullptr || grid->contextMenu.menuVisible == 0) return false;
  // With the search panel open the menu stays as it is, wherever the release falls.
  if (searchPanelOpen) return true;
  const bool inRowHeaders =
      grid->contextMenu.menuKind == kMenuKindRowHeader && x < grid->rowHeaderWidth;
  // The row header menu starts at the headers' right edge, so a release still over the headers
  // lies outside its box; without the exception it would close the menu.
  if (!ContextMenu_HitTest(grid, x, y) && !inRowHeaders) ContextMenu_Close(grid);
  return true;
}

// A press inside only keeps the menu open, as the item is chosen on release. A press outside
// closes it and still counts as handled.
bool ContextMenu_OnLeftPress(Grid* grid, float x, float y) {
  if (grid == nullptr || grid->contextMenu.menuVisible == 0) return false;
  if (!ContextMenu_HitTest(grid, x, y)) ContextMenu_Close(grid);
  return true;
}

// The result says whether the menu used the release, not whether a command was chosen: the caller
// must look at `choice`, which is reset first and filled only for an enabled item.
bool ContextMenu_OnLeftRelease(Grid* grid, float x, float y, MenuChoice& choice) {
  choice = MenuChoice{};
  if (grid == nullptr || grid->contextMenu.menuVisible == 0) return false;
  if (!ContextMenu_HitTest(grid, x, y)) {
    ContextMenu_Close(grid);
    return true;
  }
  const int item = AtOpenPoint(grid, x, y) ? -1 : ContextMenu_HitTestItem(grid, x, y);
  if (item < 0) return true;  // a margin, a disabled item or the opening point: the menu stays
  const ContextMenu& menu = grid->contextMenu;
  choice.commandId = menu.items[static_cast<size_t>(item)].commandId;
  choice.contextRow = menu.contextRow;
  choice.contextCol = menu.contextCol;
  ContextMenu_Close(grid);
  return true;
}

bool ContextMenu_OnKeyDown(Grid* grid, int virtualKey) {
  constexpr int kEscape = 0x1B;
  if (grid == nullptr || grid->contextMenu.menuVisible == 0 || virtualKey != kEscape) return false;
  ContextMenu_Close(grid);
  return true;
}

// Copy, Cut, Paste and Edit fall to the default and return false, leaving them to the caller.
// Delete works on the selection and ignores the menu's row and column.
bool ContextMenu_RunGridCommand(Grid* grid, const MenuChoice& choice,
                                const CellBlock& selectionBounds) {
  if (grid == nullptr) return false;
  const int row = choice.contextRow, col = choice.contextCol;
  switch (choice.commandId) {
    case kMenuDelete:
      return Grid_DeleteSelectedCells(grid, selectionBounds);
    case kMenuInsertRowBefore:
      return row >= 0 && Grid_InsertRows(grid, row, 1);
    case kMenuInsertRowAfter:
      return row >= 0 && Grid_InsertRowsAfter(grid, row, 1);
    case kMenuDeleteRow:
      return row >= 0 && Grid_DeleteRows(grid, row, 1);
    case kMenuInsertColumnBefore:
      return col >= 0 && Grid_InsertColumns(grid, col, 1);
    case kMenuInsertColumnAfter:
      // Inserting after column 3 is inserting at 4; rows have a function of their own for this.
      return col >= 0 && Grid_InsertColumns(grid, col + 1, 1);
    case kMenuDeleteColumn:
      return col >= 0 && Grid_DeleteColumns(grid, col, 1);
    default:
      return false;
  }
}

void ParametersMenu_Init(Grid* grid) {
  if (grid == nullptr) return;
  ContextMenu& m = grid->contextMenu;
  m.parametersShown = 0;
  m.parametersY = 0;
  m.parametersWidth = 150;
  m.parametersHeight = 48;
  m.parametersHovered = -1;
}

// Tests the box whether or not the menu is shown; callers that care ask ParametersMenu_IsOpen.
bool ParametersMenu_HitTest(const Grid* grid, float x, float y) {
  if (grid == nullptr) return false;
  const ContextMenu& m = grid->contextMenu;
  return x >= m.parametersX && x <= m.parametersX + m.parametersWidth && y >= m.parametersY &&
         y <= m.parametersY + m.parametersHeight;
}

void ParametersMenu_UpdateHover(Grid* grid, float x, float y) {
  if (grid == nullptr) return;
  ContextMenu& m = grid->contextMenu;
  // The single entry fills the 32 units between margins of 8 in the 48-high box, so an offset of 8
  // is on it and 40 is not.
  const bool onEntry =
      ParametersMenu_HitTest(grid, x, y) && y >= m.parametersY + 8 && y < m.parametersY + 40;
  m.parametersHovered = onEntry ? 0 : -1;
}

// Takes no point: it trusts the last ParametersMenu_UpdateHover, which must have run for the
// click's position. The hover is read before closing because closing resets it.
bool ParametersMenu_OnClick(Grid* grid) {
  if (grid == nullptr) return false;
  const bool chosen = grid->contextMenu.parametersHovered == 0;
  ParametersMenu_Close(grid);
  return chosen;
}

void ParametersMenu_Close(Grid* grid) {
  if (grid == nullptr) return;
  grid->contextMenu.parametersShown = 0;
  grid->contextMenu.parametersHovered = -1;
}

void ContextMenu_Init(Grid* grid, float scaledFontSize) {
  ContextMenu_RestoreCellItems(grid);
  grid->contextMenu.itemHeight = ContextMenu_GetItemHeight(96.0f, scaledFontSize);
}

bool ContextMenu_IsOpen(const Grid* grid) {
  return grid->contextMenu.menuVisible != 0;
}

bool ParametersMenu_IsOpen(const Grid* grid) {
  return grid->contextMenu.parametersShown != 0;
}
