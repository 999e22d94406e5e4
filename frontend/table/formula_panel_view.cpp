/*
 * Turns the formula panel's mouse, key, character and menu input into calls on its model, and
 * paints the result. Presses, keys, characters and menu choices each yield a FormulaAction that
 * FormulaAct carries out, while moves and releases only update the model and repaint. The panel's
 * state sits in grid->formulaBox and its text formats in grid->device->formula. Layout is asked
 * for again at each use, so hit tests and drawing work from the same base. Opening makes the
 * formats before the panel can be painted, and closing drops them.
 */
#include "frontend/table/formula_panel_view.h"

#include <algorithm>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/inline_editor.h"
#include "frontend/table/model/input_routing.h"
#include "frontend/table/model/search_panel.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/panel_views.h"
#include "frontend/table/table_control.h"
#include "frontend/table/table_input.h"
#include "frontend/table/win_clipboard.h"

namespace {

// The panel's field and button formats; null while it has none.
IDWriteTextFormat* FormulaField(const Grid* grid) {
  return grid->device != nullptr ? grid->device->formula.field.Get() : nullptr;
}
IDWriteTextFormat* FormulaButton(const Grid* grid) {
  return grid->device != nullptr ? grid->device->formula.button.Get() : nullptr;
}

constexpr const wchar_t* kPlaceholder = L"Enter formula (e.g., =A1+B1)...";

FormulaBoxLayout FormulaLayout(const Grid* grid) {
  return FormulaBox_GetLayout(grid, PanelView_Base());
}

// Measures the typed text, not the placeholder, so pointer positions and the caret refer to
// characters that exist. The result can be empty, which is why DrawFormulaBox tests it before use.
PrefixWidth FormulaFieldWidths(const Grid* grid) {
  const FormulaBox& box = grid->formulaBox;
  return PanelView_PrefixWidth(grid, FormulaField(grid), box.field.text);
}

void FormulaCell(Grid* grid, int* column, int* row) {
  // Without a selected cell both values become -1, so callers never see half a cell.
  if (!Grid_GetSelectedCell(grid, column, row)) *column = *row = -1;
}

void FormulaCalculate(TableControl* table) {
  Grid* grid = table->grid;
  int column = -1, row = -1;
  // Read before the calculation, so the log names the cell the panel held when it began.
  FormulaBox_Cell(grid, &column, &row);
  const FormulaCalculation result = FormulaBox_Calculate(grid);
  const bool ok = result == FormulaCalculation::kWritten;
  TestLog_Write("FORMULA calculate col=%d row=%d ok=%d", column, row, ok ? 1 : 0);
  // The engine holds an edit the file does not: the Save button shows it.
  if (ok) TableControl_SyncToolbar();
  TableControl_ShowNotice(FormulaCalculation_Notice(result));
  InvalidateRect(PanelView_Window(table), nullptr, FALSE);
}

// Carries out what the model asked for. Changed covers a caret placed by a press as well as edited
// text, and None does not even repaint.
void FormulaAct(TableControl* table, FormulaAction action) {
  switch (action) {
    case FormulaAction::Calculate:
      FormulaCalculate(table);
      return;
    case FormulaAction::Close:
      FormulaPanelView_Close(table);
      return;
    case FormulaAction::Changed:
      // Tested here so that the UTF-8 conversion is not paid on each keystroke when nothing is
      // logged.
      if (TestLog_Enabled()) {
        const TextField& field = table->grid->formulaBox.field;
        TestLog_Write("FORMULA text=\"%s\" caret=%d",
                      tablarium::frontend::WideToUtf8(field.text).c_str(), field.caret);
      }
      InvalidateRect(PanelView_Window(table), nullptr, FALSE);
      return;
    case FormulaAction::None:
      return;
  }
}

// Logs screen points a test can press: just inside the text's left edge, and the centre of each
// button. A button at left 100 with width 80 gives x = 140 before the conversion to screen pixels.
// It must run after the layout is updated, or the points are stale.
void FormulaLogOpened(TableControl* table, int column, int row) {
  if (!TestLog_Enabled()) return;
  const FormulaBoxLayout l = FormulaLayout(table->grid);
  const POINT field =
      PanelView_ScreenPoint(table, l.textLeft + 2, l.field.top + l.field.height / 2);
  const POINT calculate = PanelView_ScreenPoint(table, l.calculate.left + l.calculate.width / 2,
                                                l.calculate.top + l.calculate.height / 2);
  const POINT close = PanelView_ScreenPoint(table, l.close.left + l.close.width / 2,
                                            l.close.top + l.close.height / 2);
  TestLog_Write(
      "FORMULA open col=%d row=%d text=\"%s\" field %ld %ld calculate %ld %ld close %ld %ld",
      column, row, tablarium::frontend::WideToUtf8(table->grid->formulaBox.field.text).c_str(),
      field.x, field.y, calculate.x, calculate.y, close.x, close.y);
}

}  // namespace

void FormulaPanelView_Command(TableControl* table) {
  if (table == nullptr || table->grid == nullptr) return;
  Grid* grid = table->grid;
  // Comes before the toggle test, so the search panel is hidden whether this command opens or
  // closes the formula panel.
  SearchBox_Hide(grid);
  if (grid->formulaBox.visible != 0) {
    FormulaPanelView_Close(table);
    return;
  }
  const D2D1_SIZE_F size = PanelView_ClientDip(table);
  // FormulaPanelView_Open takes no size and lays out from box.tableWidth and box.tableHeight, so
  // the client's current size is handed over first.
  FormulaBox_UpdateLayout(grid, size.width, size.height, PanelView_Base());
  FormulaPanelView_Open(table);
}

void FormulaPanelView_Open(TableControl* table) {
  if (table == nullptr || table->grid == nullptr) return;
  Grid* grid = table->grid;
  // The editor and the search panel are closed before the selected cell is read, so the panel
  // opens on the selection they leave behind.
  if (InlineEditor_IsOpen(grid)) TableInput_CloseEditor(table, false);
  if (SearchBox_IsOpen(grid)) CloseSearchBox(grid);
  int column = -1, row = -1;
  FormulaCell(grid, &column, &row);
  OpenFormulaBox(grid, column, row);
  FormulaBox& box = grid->formulaBox;
  // Without a device the panel still opens, but DrawFormulaBox paints nothing because the formats
  // stay null.
  if (GridDevice* device = Grid_Device(grid)) PanelView_EnsureFormats(grid, device->formula);
  FormulaBox_UpdateLayout(grid, box.tableWidth, box.tableHeight, PanelView_Base());
  PanelView_LayoutChanged(table);
  // A toolbar press can leave the focus elsewhere, and keys reach the panel only through the table
  // window.
  SetFocus(PanelView_Window(table));
  FormulaLogOpened(table, column, row);
}

void FormulaPanelView_Close(TableControl* table) {
  // A second close stops here, so the layout, the toolbar and the log are not touched again.
  if (table == nullptr || table->grid == nullptr || table->grid->formulaBox.visible == 0) return;
  CloseFormulaBox(table->grid);
  FormulaPanelView_ReleaseFormats(table->grid);
  PanelView_LayoutChanged(table);
  TableControl_SyncToolbar();
  TestLog_Write("FORMULA close");
}

void FormulaPanelView_MouseDown(TableControl* table, float x, float y) {
  Grid* grid = table->grid;
  const FormulaAction action =
      OnFormulaBoxMouseDown(grid, x, y, PanelView_Base(), FormulaFieldWidths(grid));
  if (action == FormulaAction::Changed) {
    // With the capture, moves keep arriving after the pointer leaves the window, so a selection
    // begun in the field can be dragged past its edge.
    SetCapture(PanelView_Window(table));
    TestLog_Write("FORMULA caret %d", grid->formulaBox.field.caret);
  }
  FormulaAct(table, action);
}

bool FormulaPanelView_MouseMove(TableControl* table, float x, float y) {
  Grid* grid = table->grid;
  if (grid->formulaBox.visible == 0) return false;
  // Asked before the inside test, since the model must also hear of a move that has just left the
  // panel to drop a button's hover.
  if (OnFormulaBoxMouseMove(grid, x, y, PanelView_Base(), FormulaFieldWidths(grid))) {
    InvalidateRect(PanelView_Window(table), nullptr, FALSE);
  }
  // A drag keeps the move even outside the panel, so the grid does not react to it.
  if (!IsPointInFormulaBox(grid, x, y) && grid->formulaBox.dragging == 0) return false;
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  return true;
}

void FormulaPanelView_MouseUp(TableControl* table) {
  if (table->grid->formulaBox.visible == 0) return;
  OnFormulaBoxMouseUp(table->grid);
  // The caret is not drawn during a drag; this repaint brings it back.
  InvalidateRect(PanelView_Window(table), nullptr, FALSE);
}

void FormulaPanelView_ContextMenu(TableControl* table, float x, float y) {
  Grid* grid = table->grid;
  if (!FormulaBox_MenuAt(grid, x, y, PanelView_Base())) return;
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  // FormulaBox_MenuCommand receives these ids unchanged, so renumbering an item means changing
  // both places.
  AppendMenuW(menu, MF_STRING, 1, L"Cut");
  AppendMenuW(menu, MF_STRING, 2, L"Copy");
  AppendMenuW(menu, MF_STRING, 3, L"Paste");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, 4, L"Select All");
  const POINT at = PanelView_ScreenPoint(table, x, y);
  // Waits until the menu closes and returns the chosen id instead of sending a command message. A
  // dismissed menu returns 0, which is passed on like any other id.
  const int id = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0,
                                                 PanelView_Window(table), nullptr));
  DestroyMenu(menu);
  WindowsClipboard clipboard(PanelView_Window(table));
  FormulaAct(table, FormulaBox_MenuCommand(grid, id, &clipboard));
}

void FormulaPanelView_Key(TableControl* table, EditKey key, KeyModifiers mods) {
  WindowsClipboard clipboard(PanelView_Window(table));
  FormulaAct(table, OnFormulaBoxKeyDown(table->grid, key, mods, &clipboard));
}

void FormulaPanelView_Char(TableControl* table, wchar_t c) {
  FormulaAct(table, OnFormulaBoxChar(table->grid, c));
}

void FormulaPanelView_Blink(TableControl* table) {
  if (table == nullptr || table->grid == nullptr || table->grid->formulaBox.visible == 0 ||
      TestLog_Enabled()) {
    return;
  }
  const PanelRect f = FormulaLayout(table->grid).field;
  const POINT a = PanelView_ScreenPoint(table, f.left, f.top);
  const POINT b = PanelView_ScreenPoint(table, f.left + f.width, f.top + f.height);
  POINT origin{0, 0};
  ClientToScreen(PanelView_Window(table), &origin);
  // Screen points less the client origin give client pixels: a left edge at 340 with the origin at
  // 300 becomes 40. A RECT excludes its right and bottom edges, so one pixel is added to take in
  // the border.
  const RECT r{a.x - origin.x, a.y - origin.y, b.x - origin.x + 1, b.y - origin.y + 1};
  InvalidateRect(PanelView_Window(table), &r, FALSE);
}

void FormulaPanelView_ReleaseFormats(Grid* grid) {
  // Assigning an empty PanelDevice lets go of the old formats together; the next opening makes new
  // ones.
  if (grid != nullptr && grid->device != nullptr) grid->device->formula = PanelDevice{};
}

void DrawFormulaBox(ID2D1RenderTarget* rt, Grid* grid, bool caretBlinks) {
  if (rt == nullptr || grid == nullptr || grid->formulaBox.visible == 0) return;
  const FormulaBox& box = grid->formulaBox;
  if (FormulaField(grid) == nullptr || FormulaButton(grid) == nullptr) return;
  PanelBrush brush(rt);
  if (!brush) return;
  const FormulaBoxLayout l = FormulaLayout(grid);
  const D2D1_RECT_F field = PanelView_Rect(l.field);
  rt->FillRectangle(field, brush(1, 1, 1));
  rt->DrawRectangle(field, brush(0.6f, 0.6f, 0.6f), 1);

  const std::wstring& text = box.field.text;
  const PrefixWidth width = FormulaFieldWidths(grid);
  // Offset of a text position from l.textLeft. Negative positions count as 0, and without a
  // measurer every position falls at the left edge.
  const auto xAt = [&](int position) {
    return width ? XFromTextPosition(text, static_cast<std::size_t>(std::max(0, position)), width)
                 : 0.0f;
  };
  // Filled before the text is drawn, so the characters stay on top of the highlight.
  if (TextEdit_HasSelection(box.field)) {
    const auto [low, high] = TextEdit_SelectionSpan(box.field);
    rt->FillRectangle(
        D2D1::RectF(l.textLeft + xAt(low), field.top + 2, l.textLeft + xAt(high), field.bottom - 2),
        brush(0.6f, 0.8f, 1.0f, 0.5f));
  }
  const D2D1_RECT_F textBox = D2D1::RectF(l.textLeft, field.top, field.right - 8, field.bottom);
  // A very narrow field leaves no room: with textLeft 20 and field.right 28 the box would end at
  // 20, so no text is drawn.
  if (textBox.right > textBox.left) {
    const wchar_t* shown = text.empty() ? kPlaceholder : text.c_str();
    const auto length = static_cast<UINT32>(text.empty() ? wcslen(kPlaceholder) : text.size());
    rt->DrawText(shown, length, FormulaField(grid), textBox,
                 text.empty() ? brush(0.6f, 0.6f, 0.6f) : brush(0, 0, 0),
                 D2D1_DRAW_TEXT_OPTIONS_CLIP);
  }
  // Half a second on, half a second off: at tick 1200 the quotient is 2 and the caret shows, at
  // 1700 it is 3 and it does not.
  const bool caretPhase = !caretBlinks || (GetTickCount() / 500) % 2 == 0;
  // The caret shows only when typing would land here, not while the in-cell editor is open or the
  // grid has the keys.
  if (box.dragging == 0 && caretPhase && !InlineEditor_IsOpen(grid) && !Keys_GridHasThem(grid)) {
    const float x = l.textLeft + xAt(box.field.caret);
    rt->DrawLine(D2D1::Point2F(x, field.top + 4), D2D1::Point2F(x, field.bottom - 4),
                 brush(0, 0, 0), 1.5f);
  }

  const bool hover = box.calculateHover != 0;
  const D2D1_RECT_F button = PanelView_Rect(l.calculate);
  if (hover) {
    // A soft shadow from three copies shifted by 3, 2 and 1, the farthest faintest. The button is
    // painted over them, so only the strips to the right and below remain.
    const float alpha[] = {0.06f, 0.10f, 0.15f};
    for (int i = 0; i < 3; ++i) {
      const auto d = static_cast<float>(3 - i);
      rt->FillRectangle(
          D2D1::RectF(button.left + d, button.top + d, button.right + d, button.bottom + d),
          brush(0, 0, 0, alpha[i]));
    }
  }
  rt->FillRectangle(button, hover ? brush(0.85f, 0.86f, 0.88f) : brush(0.90f, 0.91f, 0.92f));
  rt->DrawRectangle(button, hover ? brush(0.5f, 0.65f, 0.55f) : brush(0.82f, 0.84f, 0.87f), 3);
  // 9 is the label's length and must change with its text.
  rt->DrawText(L"Calculate", 9, FormulaButton(grid), button, brush(0, 0, 0));

  const D2D1_RECT_F close = PanelView_Rect(l.close);
  rt->FillRectangle(
      close, box.closeHover != 0 ? brush(0.988f, 0.647f, 0.647f) : brush(0.98f, 0.98f, 0.98f));
  rt->DrawRectangle(close, brush(0.82f, 0.84f, 0.87f), 3);
  // The cross is placed from the centre, not the corners: a button from 100 to 124 has cx = 112,
  // and its strokes run from 106 to 118 whatever the button's size.
  const float cx = (close.left + close.right) / 2, cy = (close.top + close.bottom) / 2;
  ID2D1SolidColorBrush* cross = brush(0.067f, 0.094f, 0.153f);
  rt->DrawLine(D2D1::Point2F(cx - 6, cy - 6), D2D1::Point2F(cx + 6, cy + 6), cross, 2.5f);
  rt->DrawLine(D2D1::Point2F(cx + 6, cy - 6), D2D1::Point2F(cx - 6, cy + 6), cross, 2.5f);
}
