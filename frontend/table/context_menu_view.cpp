/*
 * Shows the table's right-click menus and turns window messages into calls of the menu model. A
 * right press goes to OnRightDown, which closes a shown menu, asks the input routing whose press
 * it is and lets OpenAt pick the row header, column header or cell menu. While a menu is shown,
 * ContextMenuView_OnMessage feeds it keys, moves and clicks, and a release that chose a command
 * reaches Run, which passes it to the edit code. The menu's state lives in grid->contextMenu and
 * its text format in the grid's device; the format is made before opening and dropped on closing,
 * and DrawContextMenu draws nothing without it.
 */
#include "frontend/table/context_menu_view.h"

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/message_box.h"
#include "frontend/common/model/test_log.h"
#include "frontend/table/grid_resources.h"
#include "frontend/table/model/context_menu.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/visible_range.h"
#include "frontend/table/table_control.h"
#include "frontend/table/table_edit.h"
#include "frontend/table/table_input.h"

namespace {

// A right press first closes a shown menu and lets that frame reach the screen.
constexpr DWORD kCloseSettleMs = 25;

// "Open Sans" at the base UI size of the main window's DPI, labels leading and centred in their
// bands; null when it cannot be made (the window may be null: 96 DPI).
ComPtr<IDWriteTextFormat> CreatePopupFormat(IDWriteFactory* factory, HWND window) {
  // The DPI is that of the top-level window the table sits in; a null window or a failed query
  // gives 0, which becomes 96 below.
  HWND root = window != nullptr ? GetAncestor(window, GA_ROOT) : nullptr;
  const UINT dpi = root != nullptr ? GetDpiForWindow(root) : 0;
  ComPtr<IDWriteTextFormat> format;
  if (factory == nullptr || FAILED(DWrite_CreateTextFormat(
                                factory, L"Open Sans", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                FontSize_GetScaled(dpi != 0 ? dpi : 96, 1.0f), L"", &format))) {
    return nullptr;
  }
  DWrite_SetTextAlignment(format.Get(), DWRITE_TEXT_ALIGNMENT_LEADING);
  DWrite_SetParagraphAlignment(format.Get(), DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  return format;
}

void CreateMenuFormat(TableControl* control) {
  GridDevice* device = Grid_Device(control->grid);
  // A format that is still there is reused. Closing a menu drops it, so a menu opened after that
  // gets one for the DPI of that moment.
  if (device != nullptr && device->menuFormat == nullptr) {
    device->menuFormat =
        CreatePopupFormat(Grid_WriteFactory(control->grid), TableControl_GetHwnd(control));
  }
}

void LogOpened(const Grid* grid) {
  const ContextMenu& m = grid->contextMenu;
  TestLog_Write(
      "MENU open kind=%d row=%d col=%d x %.1f y %.1f w %.1f margin %.1f item_h %.1f "
      "items %zu",
      m.menuKind, m.contextRow, m.contextCol, static_cast<double>(m.menuX),
      static_cast<double>(m.menuY), static_cast<double>(m.menuWidth),
      static_cast<double>(m.menuMargin), static_cast<double>(m.itemHeight), m.items.size());
}

// Opens the menu of what lies under the pointer: a row header, a column header or a cell.
void OpenAt(TableControl* control, D2D1_POINT_2F p) {
  Grid* grid = control->grid;
  const float clientHeight = TableWindow_ClientDip(TableControl_GetHwnd(control)).height;
  const GridHitLayout l = Grid_HitLayout(grid);
  if (p.x < l.rowHeaderWidth && p.y >= l.cellsTop) {
    int row = HitTestRowHeader(grid, p.x, p.y);
    const int rows = Grid_LogicalRowCount(grid);
    if (row < 0 && rows > 0) row = rows - 1;  // below the last row's band
    if (row >= 0) {
      // The menu is opened with the logical row, but the physical one is remembered here, because
      // a filter changes which logical number a sheet row has. The -1 says that no column header
      // was meant.
      grid->menuRow = RowMap_GetPhysicalRow(grid, row);
      grid->menuColumn = -1;
      CreateMenuFormat(control);
      OpenRowHeaderContextMenu(grid, p.x, p.y, row, clientHeight);
      LogOpened(grid);
      return;
    }
  }
  if (p.y >= l.headerTop && p.y < l.headerBottom && p.x >= l.rowHeaderWidth) {
    // From window to grid coordinates: with a row header 50 wide and a scroll of 300, a press at x
    // = 120 asks for the column at 370.
    const int column = Grid_ColumnAt(grid, p.x - l.rowHeaderWidth + l.scrollX);
    if (column >= 0) {
      grid->menuColumn = column;
      grid->menuRow = -1;
      CreateMenuFormat(control);
      OpenColumnHeaderContextMenu(grid, p.x, p.y, column, clientHeight);
      LogOpened(grid);
      return;
    }
  }
  int column = -1, row = -1;
  if (!GetCellAtPoint(grid, p.x, p.y, &column, &row)) return;
  // A press inside the selection keeps it, so that the command chosen applies to all of it. A
  // press outside moves the selection to the cell under the pointer, and the multiple selection
  // goes first.
  if (!Grid_IsCellSelected(grid, column, row)) {
    ClearMultiSelection(grid);
    SetSingleSelection(grid, column, row);
  }
  // Read after the selection was adjusted above, so that the menu is built for the selection its
  // commands will act on.
  CellMenuState state;
  state.hasSelection = Grid_GetSelectionBounds(grid, nullptr, nullptr, nullptr, nullptr);
  state.currentCell = Grid_GetSelectedCell(grid, nullptr, nullptr);
  state.multiSelection = MultiSelection_IsActive(grid);
  state.clipboardHasText = TableEdit_ClipboardHasText();
  CreateMenuFormat(control);
  OpenContextMenu(grid, p.x, p.y, clientHeight, state);
  LogOpened(grid);
}

// Returns true when the press is used up here, which includes presses that open nothing, and false
// when a panel is to handle it.
bool OnRightDown(TableControl* control, D2D1_POINT_2F p) {
  Grid* grid = control->grid;
  HWND window = TableControl_GetHwnd(control);
  InputRouteState s = TableInput_RouteState(control, p.x, p.y);
  // A press on the scrollbar strip is swallowed before anything changes, so a shown menu stays
  // open.
  if (s.inScrollbarStrip) return true;
  if (s.menuOpen) {
    ContextMenuView_Close(grid);
    // RDW_UPDATENOW paints at once. A plain invalidation would be merged with the one at the end
    // of this method, and the closed state would never be drawn between the two menus.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Sleep(kCloseSettleMs);
    // The route state was read before the menu closed; with the old flags the press would still be
    // routed as one that meets an open menu.
    s.menuOpen = s.inMenu = false;
  }
  const InputTarget target = Route_RightDown(s);
  // Called before the switch so that it learns of every routed press, also those that return early
  // below.
  Keys_AfterPress(grid, target);
  switch (target) {
    case InputTarget::kGrid:
      // A right press in the grid leaves the filter input as a left press does.
      if (Grid_HitTest(grid, p.x, p.y).kind != GridHitKind::kFilterInput) {
        Grid_CancelFilterInput(grid);
      }
      break;
    case InputTarget::kCloseEditor:
      // Closing the editor does not use up the press: it goes on to open a menu, as one in the
      // grid does.
      TableInput_CloseEditor(control, false);
      break;
    case InputTarget::kFormula:
    case InputTarget::kSearch:
    case InputTarget::kCloseParameters:
      return false;  // the panels' own menus
    default:
      return true;
  }
  OpenAt(control, p);
  // OpenAt may find nothing to open, but the selection, the editor or the filter input may have
  // changed by now, so the repaint is unconditional.
  InvalidateRect(window, nullptr, FALSE);
  return true;
}

void Run(TableControl* control, const MenuChoice& choice) {
  HWND window = TableControl_GetHwnd(control);
  TestLog_Write("MENU choose %d", choice.commandId);
  switch (choice.commandId) {
    case kMenuCopy:
      TableEdit_Copy(control, window, ClipFormat::kPlain);
      return;
    case kMenuCopyAsMarkdown:
      TableEdit_Copy(control, window, ClipFormat::kMarkdown);
      return;
    case kMenuCut:
      TableEdit_Cut(control, window);
      return;
    case kMenuPaste:
      // The clipboard may have been emptied since the menu opened.
      if (TableEdit_ClipboardHasText()) TableEdit_Paste(control, window);
      return;
    case kMenuEdit:
      TableEdit_OpenEditor(control);
      return;
    case kMenuDelete:
      TableEdit_DeleteSelection(control);
      return;
    default:
      // The remaining commands get the whole choice and not just its id.
      TableEdit_Structure(control, choice);
      return;
  }
}

// The "Parameters" placeholder popup, which nothing opens yet: a release on its entry shows the
// placeholder message, a press outside it closes it.
bool OnParametersMessage(TableControl* control, UINT message, LPARAM lp) {
  Grid* grid = control->grid;
  HWND window = TableControl_GetHwnd(control);
  const D2D1_POINT_2F p = TableWindow_PointDip(window, lp);
  switch (message) {
    case WM_MOUSEMOVE:
      ParametersMenu_UpdateHover(grid, p.x, p.y);
      break;
    case WM_LBUTTONDOWN:
      if (!ParametersMenu_HitTest(grid, p.x, p.y)) ParametersMenu_Close(grid);
      break;
    case WM_LBUTTONUP:
      if (ParametersMenu_HitTest(grid, p.x, p.y) && ParametersMenu_OnClick(grid)) {
        LoggedMessageBox(window, kParametersMessage, kParametersCaption,
                         MB_OK | MB_ICONINFORMATION);
      }
      break;
    default:
      // Messages not handled above, keys among them, go back to the caller as unused while the
      // popup stays shown.
      return false;
  }
  InvalidateRect(window, nullptr, FALSE);
  return true;
}

}  // namespace

// Also finishes a menu that the model has already closed: nothing is logged then, but the text
// format is still released. The message handler relies on this after each step that may have
// hidden the menu.
void ContextMenuView_Close(Grid* grid) {
  if (grid == nullptr) return;
  if (grid->contextMenu.menuVisible != 0) TestLog_Write("MENU close");
  ContextMenu_Close(grid);
  if (grid->device != nullptr) grid->device->menuFormat.Reset();
}

void ContextMenuView_PressElsewhere(TableControl* control) {
  if (control == nullptr || control->grid == nullptr) return;
  // Logged before the model's call, which may clear the flag that is tested here.
  if (control->grid->contextMenu.menuVisible != 0) TestLog_Write("MENU close");
  // When the model closed nothing, the format has to stay for a menu that is still shown, and no
  // repaint is needed.
  if (!GridMenus_CloseOnPressElsewhere(control->grid)) return;
  if (control->grid->device != nullptr) control->grid->device->menuFormat.Reset();
  InvalidateRect(TableControl_GetHwnd(control), nullptr, FALSE);
}

// Returns true when the message is used up and false when the table should handle it. The order of
// the tests matters: a right press comes first because it must work with no menu shown, then the
// parameters popup, which takes over from the ordinary menu while it is shown.
bool ContextMenuView_OnMessage(TableControl* control, UINT message, WPARAM wp, LPARAM lp) {
  Grid* grid = control->grid;
  if (grid == nullptr) return false;
  HWND window = TableControl_GetHwnd(control);
  if (message == WM_RBUTTONDOWN) return OnRightDown(control, TableWindow_PointDip(window, lp));
  if (grid->contextMenu.parametersShown != 0) return OnParametersMessage(control, message, lp);
  if (grid->contextMenu.menuVisible == 0) return false;
  const D2D1_POINT_2F p = TableWindow_PointDip(window, lp);
  switch (message) {
    case WM_KEYDOWN:
      if (!ContextMenu_OnKeyDown(grid, static_cast<int>(wp))) return false;
      break;
    case WM_RBUTTONUP:
      ContextMenu_OnRightRelease(grid, p.x, p.y, SearchBox_IsOpen(grid));
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      ContextMenu_OnLeftPress(grid, p.x, p.y);
      break;
    case WM_LBUTTONUP: {
      // The capture is given up before the command runs, so that a box or an editor the command
      // opens can receive the mouse.
      if (GetCapture() == window) ReleaseCapture();
      MenuChoice choice;
      ContextMenu_OnLeftRelease(grid, p.x, p.y, choice);
      // The menu is finished before Run, so its format is gone and its closing is logged ahead of
      // the command. A commandId of 0 means that the release chose nothing.
      if (grid->contextMenu.menuVisible == 0) ContextMenuView_Close(grid);
      if (choice.commandId != 0) Run(control, choice);
      break;
    }
    case WM_MOUSEMOVE: {
      // Moves are frequent, so the window is repainted only when another item becomes hovered; the
      // early return skips the unconditional repaint at the end.
      const int hovered = grid->contextMenu.hoveredItem;
      ContextMenu_UpdateHover(grid, p.x, p.y);
      if (hovered != grid->contextMenu.hoveredItem) InvalidateRect(window, nullptr, FALSE);
      return true;
    }
    default:
      return false;
  }
  // A menu the rules closed gives its text format back.
  if (grid->contextMenu.menuVisible == 0) ContextMenuView_Close(grid);
  InvalidateRect(window, nullptr, FALSE);
  return true;
}

void DrawContextMenu(ID2D1RenderTarget* rt, Grid* grid) {
  if (rt == nullptr || grid == nullptr) return;
  const ContextMenu& m = grid->contextMenu;
  ID2D1SolidColorBrush* scratch = Grid_Brush(grid, kBrushScratchA);
  IDWriteTextFormat* format = grid->device != nullptr ? grid->device->menuFormat.Get() : nullptr;
  if (m.menuVisible == 0 || m.items.empty() || format == nullptr || scratch == nullptr) return;
  // Line widths and small offsets are multiples of this scale: at 1.5 the shadow lies 3 units
  // right of and below the box, and the outline is 1.5 thick.
  const float s = grid->dpiScale;
  const D2D1_RECT_F box =
      D2D1::RectF(m.menuX, m.menuY, m.menuX + m.menuWidth, m.menuY + m.menuHeight);
  const D2D1_COLOR_F outline = D2D1::ColorF(0.7f, 0.7f, 0.7f, 1.0f);
  scratch->SetColor(D2D1::ColorF(0, 0, 0, 0.2f));
  rt->FillRectangle(
      D2D1::RectF(box.left + 2 * s, box.top + 2 * s, box.right + 2 * s, box.bottom + 2 * s),
      scratch);
  rt->FillRectangle(box, Grid_Brush(grid, kBrushBackground));
  scratch->SetColor(outline);
  rt->DrawRectangle(box, scratch, s);
  // y walks down the items, a separator taking s and an entry itemHeight. With menuY 100, margin
  // 4, itemHeight 24 and s 1, a first entry starts at 104, a separator after it at 128 and the
  // next entry at 129.
  float y = m.menuY + m.menuMargin;
  for (size_t i = 0; i < m.items.size(); ++i) {
    const ContextMenuItem& item = m.items[i];
    if (item.isSeparator != 0) {
      scratch->SetColor(outline);
      // A stroke is centred on its line, so half a thickness down it fills exactly the band from y
      // to y + s.
      rt->DrawLine(D2D1::Point2F(m.menuX + m.menuMargin, y + s / 2),
                   D2D1::Point2F(m.menuX + m.menuWidth - m.menuMargin, y + s / 2), scratch, s);
      y += s;
      continue;
    }
    if (static_cast<int>(i) == m.hoveredItem) {
      // Inset by the outline's thickness on both sides, so that the highlight does not run along
      // the box's edges.
      const D2D1_RECT_F band =
          D2D1::RectF(m.menuX + s, y, m.menuX + m.menuWidth - s, y + m.itemHeight);
      scratch->SetColor(D2D1::ColorF(0.85f, 0.92f, 1.0f, 1.0f));
      rt->FillRectangle(band, scratch);
      scratch->SetColor(outline);
      rt->DrawRectangle(band, scratch, s / 2);
    }
    const D2D1_RECT_F label =
        D2D1::RectF(m.menuX + m.menuMargin + 4 * s, y, m.menuX + m.menuWidth - m.menuMargin - 4 * s,
                    y + m.itemHeight);
    // Both brushes are shared, so the colour is set anew for each label. A disabled entry can
    // borrow the scratch brush because its hover band has already been drawn.
    ID2D1SolidColorBrush* text = Grid_Brush(grid, kBrushText);
    if (item.enabled != 0) {
      text->SetColor(D2D1::ColorF(0, 0, 0, 1));
    } else {
      scratch->SetColor(D2D1::ColorF(0.6f, 0.6f, 0.6f, 1.0f));
      text = scratch;
    }
    // A label longer than its band is cut at the band's edge; each push needs its pop before the
    // target's drawing ends.
    rt->PushAxisAlignedClip(label, D2D1_ANTIALIAS_MODE_ALIASED);
    rt->DrawText(item.text.c_str(), static_cast<UINT32>(item.text.size()), format, &label, text,
                 D2D1_DRAW_TEXT_OPTIONS_CLIP, DWRITE_MEASURING_MODE_NATURAL);
    rt->PopAxisAlignedClip();
    y += m.itemHeight;
  }
}

void DrawParametersMenu(ID2D1RenderTarget* rt, Grid* grid) {
  if (rt == nullptr || grid == nullptr || grid->contextMenu.parametersShown == 0) return;
  const ContextMenu& m = grid->contextMenu;
  ID2D1SolidColorBrush* scratch = Grid_Brush(grid, kBrushScratchA);
  if (scratch == nullptr || Grid_WriteFactory(grid) == nullptr) return;
  const D2D1_RECT_F box =
      D2D1::RectF(m.parametersX, m.parametersY, m.parametersX + m.parametersWidth,
                  m.parametersY + m.parametersHeight);
  scratch->SetColor(D2D1::ColorF(0, 0, 0, 0.2f));
  rt->FillRectangle(D2D1::RectF(box.left + 3, box.top + 3, box.right + 3, box.bottom + 3), scratch);
  rt->FillRectangle(box, Grid_Brush(grid, kBrushBackground));
  scratch->SetColor(D2D1::ColorF(0.7f, 0.7f, 0.7f, 1.0f));
  rt->DrawRectangle(box, scratch, 1);
  // The single entry is a band 32 high, from 8 to 40 below the box's top, inside the outline.
  // Unlike the context menu, this popup uses fixed sizes without dpiScale.
  const D2D1_RECT_F entry = D2D1::RectF(box.left + 1, box.top + 8, box.right - 1, box.top + 40);
  // parametersHovered is an item's index and not a flag, so 0 means that the entry is hovered.
  if (m.parametersHovered == 0) {
    scratch->SetColor(D2D1::ColorF(0.9f, 0.95f, 1.0f, 1.0f));
    rt->FillRectangle(entry, scratch);
  }
  // Made and released for each frame: the popup is rare.
  const ComPtr<IDWriteTextFormat> format =
      CreatePopupFormat(Grid_WriteFactory(grid), static_cast<HWND>(grid->hwndForInvalidate));
  if (format == nullptr) return;
  const D2D1_RECT_F label = D2D1::RectF(entry.left + 8, entry.top, entry.right - 8, entry.bottom);
  // The text brush is shared with other drawing and may hold another colour by now.
  Grid_Brush(grid, kBrushText)->SetColor(D2D1::ColorF(0, 0, 0, 1));
  rt->DrawText(kParametersCaption, static_cast<UINT32>(wcslen(kParametersCaption)), format.Get(),
               &label, Grid_Brush(grid, kBrushText));
}
