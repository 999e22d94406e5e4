/*
 * Turns the table window's mouse and keyboard messages into actions on the grid, its scrollbars,
 * the in-cell editor and the search, replace and formula panels. TableInput_OnMessage picks a
 * handler; most handlers collect an InputRouteState, let a Route_ function name the target and
 * switch on the answer. The grid's own handlers only describe what should follow in a
 * GridInputResult, and Apply carries that out. Where a GridViewState is used, it has to be taken
 * before the input changes the grid, because the repaint works from the difference.
 */
#include "frontend/table/table_input.h"

#include <windowsx.h>

#include <string>

#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/table/formula_panel_view.h"
#include "frontend/table/grid_resources.h"
#include "frontend/table/inline_editor_view.h"
#include "frontend/table/model/context_menu.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/inline_editor.h"
#include "frontend/table/model/input_routing.h"
#include "frontend/table/model/replace_panel.h"
#include "frontend/table/model/scrollbar.h"
#include "frontend/table/model/search_panel.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/structure_edit.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/replace_panel_view.h"
#include "frontend/table/search_panel_input.h"
#include "frontend/table/table_control.h"
#include "frontend/table/table_edit.h"
#include "frontend/table/win_clipboard.h"

namespace {

HWND WindowOf(const TableControl* control) {
  return static_cast<HWND>(control->hwnd);
}

struct Point {
  float x = 0, y = 0;
};

// Mouse messages carry client pixels, while layout and hit tests use DIP: at a scale of 1.5, pixel
// 300 becomes 200. The GET_ macros keep the sign, which matters while the mouse is captured, since
// a point left of or above the window is negative.
Point PointDip(HWND window, LPARAM lp) {
  const float scale = TableWindow_DipScale(window);
  return {static_cast<float>(GET_X_LPARAM(lp)) / scale,
          static_cast<float>(GET_Y_LPARAM(lp)) / scale};
}

bool KeyDown(int key) {
  // The high bit of GetKeyState means down. The state belongs to the message being handled, not to
  // the moment of the call, so a slow queue does not lose a Shift or Ctrl.
  return (GetKeyState(key) & 0x8000) != 0;
}

HWND ClipboardOwner(const TableControl* control) {
  HWND main = static_cast<HWND>(control->parent);
  // The main window owns the clipboard when there is one; a table without a parent uses its own
  // window.
  return main != nullptr ? main : WindowOf(control);
}

// Only reads the grid, so it can be called for any point. The field scrollbarTook is left for the
// press handlers to fill, because finding it out means handing the press to the scrollbars.
InputRouteState RouteState(TableControl* control, Point p) {
  Grid* grid = control->grid;
  const D2D1_SIZE_F size = TableWindow_ClientDip(WindowOf(control));
  InputRouteState s;
  s.editorOpen = InlineEditor_IsOpen(grid);
  s.inEditor = InlineEditor_HitTest(grid, p.x, p.y);
  s.filterInputActive = grid->activeFilterColumn >= 0;
  s.gridHasKeys = Keys_GridHasThem(grid);
  s.searchOpen = SearchBox_IsOpen(grid);
  s.inSearch = IsPointInSearchBox(grid, p.x, p.y);
  s.replaceOpen = ReplaceBox_IsOpen(grid);
  s.inReplace = IsPointInReplaceBox(grid, p.x, p.y);
  s.formulaOpen = FormulaBox_IsOpen(grid);
  s.inFormula = IsPointInFormulaBox(grid, p.x, p.y);
  // The bands are measured up from the bottom edge: in a client area 600 high, a panel of 120
  // starts at y = 480. A hidden panel or one without height has no band.
  s.inBottomBand = grid->bottomPanelVisible != 0 && grid->bottomPanelHeight > 0 &&
                   p.y >= size.height - grid->bottomPanelHeight;
  s.inScrollbarStrip = Scrollbar_InStrips(grid, p.x, p.y, size.width, size.height);
  s.inStatusBand = p.y >= size.height - grid->statusBarHeight;
  s.menuOpen = ContextMenu_IsOpen(grid);
  s.inMenu = ContextMenu_HitTest(grid, p.x, p.y);
  return s;
}

void LogSelection(Grid* grid) {
  int column = -1, row = -1;
  // A single selected cell is tried first; the bounds are asked for only when the selection is not
  // one cell.
  if (Grid_GetSelectedCell(grid, &column, &row)) {
    TestLog_Write("SELECT cell col=%d row=%d", column, row);
  } else if (Grid_GetSelectionBounds(grid, &column, &row, nullptr, nullptr)) {
    TestLog_Write("SELECT range from col=%d row=%d", column, row);
  } else {
    TestLog_Write("SELECT none");
  }
  // The log is tested as well as the panel, so the formula text is not converted to UTF-8 for
  // nothing.
  if (FormulaBox_IsOpen(grid) && TestLog_Enabled()) {
    TestLog_Write("FORMULA shows \"%s\"",
                  tablarium::frontend::WideToUtf8(FormulaBox_Text(grid)).c_str());
  }
}

LPCWSTR CursorName(GridCursor cursor) {
  switch (cursor) {
    case GridCursor::kSizeWestEast:
      return IDC_SIZEWE;
    case GridCursor::kSizeNorthSouth:
      return IDC_SIZENS;
    case GridCursor::kHand:
      return IDC_HAND;
    case GridCursor::kMoveAll:
      return IDC_SIZEALL;
    default:
      return IDC_ARROW;
  }
}

// before: the drawn state before the input, when it was taken; without it a repaint is whole.
void Apply(TableControl* control, const GridInputResult& result, Point p,
           const GridViewState* before) {
  HWND window = WindowOf(control);
  Grid* grid = control->grid;
  // Focus and cursor come first, then the action, then the scrollbars and the repaint, so that the
  // last two see the grid as the action left it.
  if (result.takeFocus) SetFocus(window);
  if (result.setCursor) SetCursor(LoadCursorW(nullptr, CursorName(result.cursor)));
  switch (result.action) {
    case GridAction::kCopy:
      TableEdit_Copy(control, ClipboardOwner(control), ClipFormat::kPlain);
      break;
    case GridAction::kPaste:
      TableEdit_Paste(control, ClipboardOwner(control));
      break;
    case GridAction::kCut:
      TableEdit_Cut(control, ClipboardOwner(control));
      break;
    case GridAction::kDeleteSelection:
      TableEdit_DeleteSelection(control);
      break;
    case GridAction::kOpenEditor:
      TableEdit_OpenEditor(control);
      break;
    case GridAction::kUpdateColumnDrag:
      // This is the only use of p, which is why key and character input can pass an empty point.
      Grid_UpdateColumnDrag(grid, p.x);
      break;
    case GridAction::kEndColumnDrag: {
      int source = -1, target = -1;
      // The columns are read while the drag is still running, since the log line needs them after
      // it has ended.
      ColumnDrag_Columns(grid, &source, &target);
      const bool moved = Grid_EndColumnDrag(grid);
      TestLog_Write("DRAG column from=%d to=%d moved=%d", source, target, moved ? 1 : 0);
      break;
    }
    case GridAction::kNone:
      break;
  }
  if (result.updateScrollbars) {
    const D2D1_SIZE_F size = TableWindow_ClientDip(window);
    UpdateD2DScrollbars(grid, size.width, size.height);
  }
  if (result.filterRefused) {
    // Wrapping the first literal in std::wstring is what makes the + operators join strings; two
    // plain literals or pointers cannot be added.
    const std::wstring text = std::wstring(L"The filter pattern was not applied: ") +
                              SpreadsheetWrapper_GetLastError() +
                              L"\nThe filter row shows the filter still in force.";
    TestLog_Write("FILTER refused");
    TableHost_Get().showMessage(control, text.c_str(), L"Filter", MessageKind::kWarning);
  }
  // The narrow repaint compares the grid with the state in before. An action, new scrollbars or a
  // refused filter can change more than that comparison is used for, so those redraw the whole
  // window, as does a call without a before state.
  const bool whole = before == nullptr || result.action != GridAction::kNone ||
                     result.updateScrollbars || result.filterRefused;
  if ((result.repaint || result.repaintNow) && !whole) {
    TableControl_Repaint(control, *before, result.repaintNow);
  } else if (result.repaintNow) {
    // RDW_UPDATENOW paints before the call returns, while InvalidateRect waits for the WM_PAINT
    // that comes once the queue has nothing more urgent.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  } else if (result.repaint || result.action != GridAction::kNone) {
    InvalidateRect(window, nullptr, FALSE);
  }
}

// Bringing a cell into view centres it in the client area, which the search box records.
void RecordViewport(TableControl* control) {
  const D2D1_SIZE_F size = TableWindow_ClientDip(WindowOf(control));
  SearchBox_SetViewSize(control->grid, size.width, size.height);
}

// Handles a press inside the editor. The two buttons are tested before the text area, and the
// caret moves only when the device resources hold the editor's text format. A press elsewhere in
// the editor just shows the caret and repaints.
void EditorPress(TableControl* control, Point p) {
  Grid* grid = control->grid;
  InlineEditor_ShowCaret(grid, GetTickCount());
  if (InlineEditor_AcceptButton(grid).Contains(p.x, p.y)) {
    TableInput_CloseEditor(control, true);
  } else if (InlineEditor_CancelButton(grid).Contains(p.x, p.y)) {
    TableInput_CloseEditor(control, false);
  } else if (InlineEditor_TextArea(grid).Contains(p.x, p.y) && grid->device != nullptr &&
             grid->device->editorFormat != nullptr) {
    InlineEditor_Press(grid, InlineEditorView_PositionAt(grid, p.x, p.y));
    // With the capture, moves and the release still arrive when the selection is dragged past the
    // window's edge.
    SetCapture(WindowOf(control));
    TestLog_Write("EDITOR caret %d", InlineEditor_Caret(grid));
  }
  InvalidateRect(WindowOf(control), nullptr, FALSE);
}

void OnLeftDown(TableControl* control, LPARAM lp, WPARAM wp) {
  HWND window = WindowOf(control);
  Grid* grid = control->grid;
  SetFocus(window);
  const Point p = PointDip(window, lp);
  const D2D1_SIZE_F size = TableWindow_ClientDip(window);
  control->mouseDown = 1;
  control->lastMouseX = GET_X_LPARAM(lp);
  control->lastMouseY = GET_Y_LPARAM(lp);
  // Taken before the scrollbars see the press, because that press can already scroll the grid.
  const GridViewState before = Grid_ViewState(grid);
  InputRouteState s = RouteState(control, p);
  // The scrollbars are asked before the routing, since their answer is one of the facts it decides
  // by.
  s.scrollbarTook = HandleD2DScrollbarMouse(grid, p.x, p.y, true, size.width, size.height);
  const InputTarget target = Route_LeftDown(s);
  Keys_AfterPress(grid, target);
  switch (target) {
    case InputTarget::kScrollbar:
      SetCapture(window);
      TableControl_Repaint(control, before, false);
      return;
    case InputTarget::kEditor:
      EditorPress(control, p);
      return;
    case InputTarget::kReplace:
      ReplacePanelView_MouseDown(control, p.x, p.y);
      return;
    case InputTarget::kFormula:
      FormulaPanelView_MouseDown(control, p.x, p.y);
      return;
    // A press outside the open editor saves its text and is then used up: the grid's press handler
    // does not run for it.
    case InputTarget::kCommitEditor:
      TableInput_CloseEditor(control, true);
      return;
    case InputTarget::kSearch:
      SearchPanel_OnMouseDown(control, p.x, p.y);
      return;
    case InputTarget::kGrid: {
      TableInput_LogInput("click", true);
      // Recorded before the grid handles the press, so that a cell it brings into view is centred
      // for the present window size.
      RecordViewport(control);
      SetCapture(window);
      Apply(control, OnGridMouseDown(grid, p.x, p.y, (wp & MK_SHIFT) != 0, (wp & MK_CONTROL) != 0),
            p, &before);
      LogSelection(grid);
      return;
    }
    default:
      InvalidateRect(window, nullptr, FALSE);
      return;
  }
}

// In a window class with CS_DBLCLKS, Windows sends this message in place of the second
// WM_LBUTTONDOWN. Whatever needs that second press, such as the search field and the replace
// panel, must therefore be given it here.
void OnDoubleClick(TableControl* control, LPARAM lp) {
  HWND window = WindowOf(control);
  Grid* grid = control->grid;
  SetFocus(window);
  const Point p = PointDip(window, lp);
  const D2D1_SIZE_F size = TableWindow_ClientDip(window);
  InputRouteState s = RouteState(control, p);
  s.scrollbarTook = HandleD2DScrollbarMouse(grid, p.x, p.y, true, size.width, size.height);
  // The second press of a double click in the search field counts towards its word selection.
  if (s.searchOpen && s.inSearch && !s.scrollbarTook) {
    SearchPanel_OnMouseDown(control, p.x, p.y);
    return;
  }
  switch (Route_DoubleClick(s)) {
    case InputTarget::kScrollbar:
    case InputTarget::kRepaintOnly:
      InvalidateRect(window, nullptr, FALSE);
      return;
    case InputTarget::kGrid:
      // Without a before state, the repaint that Apply makes covers the whole window.
      Apply(control, OnGridDoubleClick(grid, p.x, p.y), p, nullptr);
      LogSelection(grid);
      return;
    case InputTarget::kReplace:
      ReplacePanelView_MouseDown(control, p.x, p.y);
      return;
    default:
      return;
  }
}

// Offers the move to one receiver after another: a dragged thumb, the bars, the search panel, the
// replace and formula panels, the editor and finally the grid. The first that takes it ends the
// handling, so the order decides who wins where they overlap.
void OnMouseMove(TableControl* control, LPARAM lp, WPARAM wp) {
  HWND window = WindowOf(control);
  Grid* grid = control->grid;
  const Point p = PointDip(window, lp);
  if (Scrollbar_Dragging(grid)) {
    TableInput_LogInput("thumb", true);
    // Taken before the drag moves the grid, so that the repaint can tell how far it scrolled.
    const GridViewState before = Grid_ViewState(grid);
    Scrollbar_OnDrag(grid, p.x, p.y);
    TableControl_Repaint(control, before, false);
    return;
  }
  // A thumb is drawn the same hovered or not.
  if (Scrollbar_OnDrag(grid, p.x, p.y)) return;
  if (SearchPanel_OnMouseMove(control, p.x, p.y)) return;
  if (ReplacePanelView_MouseMove(control, p.x, p.y) ||
      FormulaPanelView_MouseMove(control, p.x, p.y)) {
    return;
  }
  if (InlineEditor_IsOpen(grid)) {
    const bool hover = InlineEditor_Hover(grid, p.x, p.y);
    if (InlineEditor_Selecting(grid))
      InlineEditor_DragTo(grid, InlineEditorView_PositionAt(grid, p.x, p.y));
    if (hover || InlineEditor_Selecting(grid)) InvalidateRect(window, nullptr, FALSE);
    // While text is being selected, the editor keeps the move even outside its box, so that the
    // grid does not start a selection too. Without such a drag, a move outside the box goes on to
    // the grid.
    if (InlineEditor_HitTest(grid, p.x, p.y) || InlineEditor_Selecting(grid)) return;
  }
  // Only a move with the button down changes what is drawn; hovers skip the engine's selection.
  GridViewState before;
  const bool pressed = (wp & MK_LBUTTON) != 0;
  if (pressed) before = Grid_ViewState(grid);
  const GridInputResult result = OnGridMouseMove(grid, p.x, p.y, pressed);
  Apply(control, result, p, pressed ? &before : nullptr);
  // Hovering would fill the log, so the selection is logged only while the button is down.
  if (result.handled && (wp & MK_LBUTTON) != 0) LogSelection(grid);
}

void OnLeftUp(TableControl* control, LPARAM lp, WPARAM wp) {
  HWND window = WindowOf(control);
  Grid* grid = control->grid;
  const Point p = PointDip(window, lp);
  control->mouseDown = 0;
  // Only a capture held by this window is released; another window's capture is left alone.
  if (GetCapture() == window) ReleaseCapture();
  // All three panels hear of the release wherever it happens, because a drag begun in a panel can
  // end outside it. The routing comes after that.
  SearchPanel_OnMouseUp(control);
  ReplacePanelView_MouseUp(control);
  FormulaPanelView_MouseUp(control);
  switch (Route_LeftUp(RouteState(control, p))) {
    case InputTarget::kEditor:
      InlineEditor_Release(grid);
      InvalidateRect(window, nullptr, FALSE);
      return;
    case InputTarget::kGrid: {
      // The release that ends a thumb drag also arrives under the grid target. It must stop here,
      // or the grid would take it as the end of a cell selection.
      if (Scrollbar_EndDrag(grid)) {
        // A frame asks for the rows at once; the bars are all it has to draw.
        const D2D1_SIZE_F size = TableWindow_ClientDip(window);
        const float scale = TableWindow_DipScale(window);
        for (const GridRect& r : Grid_BarStrips(grid, size.width, size.height)) {
          // The strips are in DIP but InvalidateRect wants client pixels, hence the conversion by
          // the window's scale.
          const PixelRect px = PaintParts_ToPixels(r, scale);
          const RECT rect{px.left, px.top, px.right, px.bottom};
          InvalidateRect(window, &rect, FALSE);
        }
        return;
      }
      const GridViewState before = Grid_ViewState(grid);
      Apply(control, OnGridMouseUp(grid, p.x, p.y, (wp & MK_SHIFT) != 0), p, &before);
      return;
    }
    default:
      return;
  }
}

void OnRightDown(TableControl* control, LPARAM lp) {
  const Point p = PointDip(WindowOf(control), lp);
  // The grid's popup menus come later; a right press outside the editor still cancels it.
  switch (Route_RightDown(RouteState(control, p))) {
    case InputTarget::kCloseEditor:
      TableInput_CloseEditor(control, false);
      return;
    case InputTarget::kSearch:
      SearchPanel_OnContextMenu(control, p.x, p.y);
      return;
    case InputTarget::kFormula:
      FormulaPanelView_ContextMenu(control, p.x, p.y);
      return;
    default:
      return;
  }
}

// A middle press marks the row or column under it, or unmarks it when it already is.
void OnMiddleDown(TableControl* control, LPARAM lp) {
  Grid* grid = control->grid;
  const Point p = PointDip(WindowOf(control), lp);
  const GridHit hit = Grid_HitTest(grid, p.x, p.y);
  // markedRow holds a physical row, and -1 means none. Pressing the header of row 7 stores 7, and
  // pressing it again stores -1. Row and column marks are separate, so both can be set at once; a
  // press anywhere else changes neither and repaints nothing.
  if (hit.kind == GridHitKind::kRowHeader && hit.physicalRow >= 0) {
    grid->markedRow = grid->markedRow == hit.physicalRow ? -1 : hit.physicalRow;
  } else if (hit.kind == GridHitKind::kColumnHeader && hit.column >= 0) {
    grid->markedColumn = grid->markedColumn == hit.column ? -1 : hit.column;
  } else {
    return;
  }
  InvalidateRect(WindowOf(control), nullptr, FALSE);
}

}  // namespace

EditKey TableInput_EditKey(WPARAM key, bool ctrl) {
  return Keys_EditKey(static_cast<int>(key), ctrl);
}

namespace {

// Sorts keys into the few words the test log uses; Enter and Tab, like other unlisted keys, are
// logged as "key".
const char* KeyKind(int key) {
  switch (key) {
    case kKeyLeft:
    case kKeyRight:
    case kKeyUp:
    case kKeyDown:
      return "arrow";
    case kKeyPageDown:
      return "pagedown";
    case kKeyPageUp:
      return "pageup";
    default:
      return "key";
  }
}

// Gives a key to the grid as if it had been pressed there. Besides the ordinary keys, it also
// takes the Enter or Tab that closed the in-cell editor.
void GridKey(TableControl* control, int key, bool shift, bool ctrl) {
  TableInput_LogInput(KeyKind(key), true);
  RecordViewport(control);
  const D2D1_SIZE_F size = TableWindow_ClientDip(WindowOf(control));
  const GridViewState before = Grid_ViewState(control->grid);
  // An active filter input's clipboard keys act on its text.
  WindowsClipboard clipboard(ClipboardOwner(control));
  const GridInputResult result =
      OnGridKeyDown(control->grid, key, shift, ctrl, size.height, GetTickCount(), &clipboard);
  Apply(control, result, {}, &before);
  if (result.handled) LogSelection(control->grid);
}

void OnEditorKey(TableControl* control, WPARAM key, bool shift, bool ctrl) {
  Grid* grid = control->grid;
  // Up and Down skip InlineEditor_OnKey and go to the view, which moves the caret by a line.
  if (key == VK_UP || key == VK_DOWN) {
    InlineEditorView_MoveLine(grid, key == VK_DOWN);
    TestLog_Write("EDITOR caret %d", InlineEditor_Caret(grid));
    InvalidateRect(WindowOf(control), nullptr, FALSE);
    return;
  }
  WindowsClipboard clipboard(ClipboardOwner(control));
  const EditorAction action = InlineEditor_OnKey(grid, TableInput_EditKey(key, ctrl),
                                                 KeyModifiers{shift, ctrl}, &clipboard);
  switch (action) {
    case EditorAction::Cancel:
      TableInput_CloseEditor(control, false);
      return;
    // The editor is closed before the key is passed on, so the text is saved to the cell it was
    // opened on before the grid acts on Enter.
    case EditorAction::CommitDown:
      TableInput_CloseEditor(control, true);
      GridKey(control, kKeyReturn, false, false);
      return;
    case EditorAction::CommitNext:
    case EditorAction::CommitPrevious:
      TableInput_CloseEditor(control, true);
      // The third argument is Shift: CommitPrevious sends Shift+Tab to the grid and CommitNext
      // sends plain Tab.
      GridKey(control, kKeyTab, action == EditorAction::CommitPrevious, false);
      return;
    case EditorAction::Changed:
      // Only changed text can need another editor size; a moved caret just needs the repaint
      // below.
      InlineEditorView_Size(grid);
      break;
    default:
      break;
  }
  InvalidateRect(WindowOf(control), nullptr, FALSE);
}

void OnKeyDown(TableControl* control, WPARAM key) {
  const bool shift = KeyDown(VK_SHIFT), ctrl = KeyDown(VK_CONTROL);
  // Asked before the routing, so Ctrl+F is offered to the search panel whichever field has the
  // keys.
  if (SearchPanel_OnCtrlF(control, key, ctrl)) return;
  // A key has no point. Client coordinates start at 0, so -1, -1 lies outside the window and
  // stands for no position.
  InputRouteState s = RouteState(control, {-1, -1});
  switch (Route_Key(s, static_cast<int>(key))) {
    case InputTarget::kEditor:
      OnEditorKey(control, key, shift, ctrl);
      return;
    case InputTarget::kSearch:
      SearchPanel_OnKey(control, key, shift, ctrl);
      return;
    case InputTarget::kReplace:
      ReplacePanelView_Key(control, TableInput_EditKey(key, ctrl), KeyModifiers{shift, ctrl});
      return;
    case InputTarget::kFormula:
      FormulaPanelView_Key(control, TableInput_EditKey(key, ctrl), KeyModifiers{shift, ctrl});
      return;
    case InputTarget::kGridAfterFocus:
      // The focus moves to the table window first, so that the keys after this one arrive here as
      // well.
      SetFocus(WindowOf(control));
      GridKey(control, static_cast<int>(key), shift, ctrl);
      return;
    case InputTarget::kGrid:
      GridKey(control, static_cast<int>(key), shift, ctrl);
      return;
    default:
      return;
  }
}

// A key that types something comes twice, first as WM_KEYDOWN and then as WM_CHAR. Text is entered
// here, while OnKeyDown deals with commands and movement.
void OnChar(TableControl* control, WPARAM character) {
  Grid* grid = control->grid;
  const auto c = static_cast<wchar_t>(character);
  switch (Route_Char(RouteState(control, {-1, -1}))) {
    case InputTarget::kEditor:
      if (InlineEditor_OnChar(grid, c) == EditorAction::Changed) InlineEditorView_Size(grid);
      InvalidateRect(WindowOf(control), nullptr, FALSE);
      return;
    case InputTarget::kSearch:
      SearchPanel_OnChar(control, c);
      return;
    case InputTarget::kGrid:
      Apply(control, OnGridChar(grid, c), {}, nullptr);
      return;
    case InputTarget::kReplace:
      ReplacePanelView_Char(control, c);
      return;
    case InputTarget::kFormula:
      FormulaPanelView_Char(control, c);
      return;
    default:
      return;
  }
}

}  // namespace

// 96 DPI is a scale of 1, so 120 DPI gives 1.25. GetDpiForWindow returns 0 for an invalid window;
// falling back to 1 keeps the callers from dividing by zero.
float TableWindow_DipScale(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi != 0 ? static_cast<float>(dpi) / 96.0f : 1.0f;
}

D2D1_SIZE_F TableWindow_ClientDip(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  const float scale = TableWindow_DipScale(window);
  // A client rectangle starts at 0, 0, so right and bottom are its width and height: 1200 by 900
  // pixels at a scale of 1.5 is 800 by 600 DIP.
  return D2D1::SizeF(static_cast<float>(rect.right) / scale,
                     static_cast<float>(rect.bottom) / scale);
}

D2D1_POINT_2F TableWindow_PointDip(HWND window, LPARAM lp) {
  const Point p = PointDip(window, lp);
  return D2D1::Point2F(p.x, p.y);
}

void TableInput_LogInput(const char* kind, bool queued) {
  if (!TestLog_Enabled()) return;
  // Both times are milliseconds since the system started, subtracted as unsigned 32-bit numbers,
  // so the result stays right when the counter wraps: a message at 0xFFFFFFF0 handled at 0x10
  // waited 32 ms.
  long waited =
      queued ? static_cast<long>(GetTickCount() - static_cast<DWORD>(GetMessageTime())) : 0;
  // Under Wine an input's time can come from another clock: then its wait is unknown.
  if (waited < 0 || waited > 60000) waited = 0;
  const double now = TestLog_Now();
  // The wait is taken off the present time: at 5000.0 with a wait of 30, the line says at=4970.0.
  TestLog_Write("INPUT %s at=%.1f waited=%ld", kind, now - static_cast<double>(waited), waited);
}

InputRouteState TableInput_RouteState(TableControl* control, float x, float y) {
  return RouteState(control, {x, y});
}

void TableInput_CloseEditor(TableControl* control, bool accept) {
  Grid* grid = control->grid;
  if (grid == nullptr || !InlineEditor_IsOpen(grid)) return;
  int column = -1, row = -1;
  // The cell is read while the editor is still open, as the log line needs it after the close.
  InlineEditor_Cell(grid, &column, &row);
  const EditorCommit commit = InlineEditor_Close(grid, accept);
  InlineEditorView_ReleaseFormat(grid);
  // An unchanged text writes nothing and leaves the table unmodified.
  if (commit.postDataChanged) control->modified = 1;
  if (commit.postDataChanged) TableHost_Get().postToMain(WM_GRID_DATA_CHANGED, 1, 0);
  TestLog_Write("EDITOR close col=%d row=%d accept=%d saved=%d", column, row, accept ? 1 : 0,
                commit.saved ? 1 : 0);
  InvalidateRect(WindowOf(control), nullptr, FALSE);
}

// The control must not be null. Without a grid no message is taken, so the handlers below can rely
// on control->grid.
bool TableInput_OnMessage(TableControl* control, UINT message, WPARAM wp, LPARAM lp) {
  if (control->grid == nullptr) return false;
  switch (message) {
    case WM_LBUTTONDOWN:
      OnLeftDown(control, lp, wp);
      return true;
    case WM_LBUTTONDBLCLK:
      OnDoubleClick(control, lp);
      return true;
    case WM_MOUSEMOVE:
      OnMouseMove(control, lp, wp);
      return true;
    case WM_LBUTTONUP:
      OnLeftUp(control, lp, wp);
      return true;
    case WM_RBUTTONDOWN:
      OnRightDown(control, lp);
      return true;
    case WM_MBUTTONDOWN:
      OnMiddleDown(control, lp);
      return true;
    case WM_KEYDOWN:
      OnKeyDown(control, wp);
      return true;
    case WM_CHAR:
      OnChar(control, wp);
      return true;
    default:
      return false;
  }
}
