/*
 * Joins the replace box's model to the table window: it opens and closes the box, hands it mouse
 * and keyboard input, and draws it. A press or a key goes to the model first, then
 * ReplaceAfterInput drops the formats if the model closed the box and asks for a repaint, and
 * ReplaceApply reports a replacement last. The two text formats are kept in grid->device->replace
 * while the box is open, and DrawReplaceBox paints nothing without both. Most functions here
 * expect a table with a grid and do not check for it.
 */
#include "frontend/table/replace_panel_view.h"

#include <string>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/message_box.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/common/model/text_position.h"
#include "frontend/table/formula_panel_view.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/replace_panel.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/search_panel.h"
#include "frontend/table/model/table_save.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/panel_views.h"
#include "frontend/table/table_control.h"
#include "frontend/table/win_clipboard.h"

namespace {

// The box's field and button formats; null while it has none.
IDWriteTextFormat* ReplaceField(const Grid* grid) {
  return grid->device != nullptr ? grid->device->replace.field.Get() : nullptr;
}
IDWriteTextFormat* ReplaceButton(const Grid* grid) {
  return grid->device != nullptr ? grid->device->replace.button.Get() : nullptr;
}

// Measured over the part of the text the table's width can show: no field is wider.
PrefixWidth ReplaceWidths(const Grid* grid, const TextField& field) {
  // 1024 DIP stands in while the box has no table width. The cut text is copied into the returned
  // function, so the model may edit the field while using it.
  const float width = grid->replaceBox.tableWidth > 0 ? grid->replaceBox.tableWidth : 1024.0f;
  return PanelView_PrefixWidth(grid, ReplaceField(grid),
                               field.text.substr(0, TextShownUnits(field.text, width)));
}

std::string ReplaceUtf8(const std::wstring& text) {
  return tablarium::frontend::WideToUtf8(text);
}

// What a replacement leaves to the window: the table marked modified, and the message, owned by the
// main window so that the box cannot be left behind a second replacement.
void ReplaceApply(TableControl* table, const ReplaceOutcome& o) {
  // An empty message means there is nothing to report: the table is not marked, logged or
  // repainted either, whatever the other members of the outcome say.
  if (o.message.empty()) return;
  Grid* grid = table->grid;
  if (o.markModified) Table_MarkModified(table);
  TableControl_SyncToolbar();
  TestLog_Write("REPLACE find=\"%s\" with=\"%s\" ran=%d count=%d",
                ReplaceUtf8(grid->replaceBox.find.text).c_str(),
                ReplaceUtf8(grid->replaceBox.replace.text).c_str(), o.ran ? 1 : 0, o.count);
  HWND owner = TableControl_GetMainWindow();
  // Asked for before the message box, which holds this function until it is dismissed, so that the
  // table behind it can already be painted with the new values.
  RedrawWindow(owner != nullptr ? owner : PanelView_Window(table), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ALLCHILDREN);
  const UINT icon = o.icon == ReplaceIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION;
  LoggedMessageBox(owner, o.message.c_str(), o.caption.c_str(), MB_OK | icon);
  // The box gives the keyboard back to the main window; the box being edited is in the table.
  SetFocus(PanelView_Window(table));
}

// The model closes the box on Escape and on its close button: its formats go with it.
void ReplaceAfterInput(TableControl* table) {
  // A field format that still exists shows that the box was open until this input. Releasing it
  // makes the condition false, so later calls do not log the same close again.
  if (table->grid->replaceBox.panelVisible == 0 && ReplaceField(table->grid) != nullptr) {
    ReplacePanelView_ReleaseFormats(table->grid);
    TestLog_Write("REPLACE close");
  }
  InvalidateRect(PanelView_Window(table), nullptr, FALSE);
}

void ReplaceLogOpened(TableControl* table) {
  // The layout and screen points below serve only the log, so they are skipped when it is off.
  if (!TestLog_Enabled()) return;
  const ReplaceBoxLayout l = ReplaceBox_GetLayout(table->grid, PanelView_Base());
  const auto centre = [&](const PanelRect& r) {
    return PanelView_ScreenPoint(table, r.left + r.width / 2, r.top + r.height / 2);
  };
  const POINT find = centre(l.find), replace = centre(l.replace), button = centre(l.button),
              close = centre(l.close);
  TestLog_Write("REPLACE open column=%d find %ld %ld replace %ld %ld button %ld %ld close %ld %ld",
                table->grid->replaceBox.targetColumn, find.x, find.y, replace.x, replace.y,
                button.x, button.y, close.x, close.y);
}

// The model opens first, as the scrollbar layout and the logged positions depend on the open box.
// Both formats use the plain base size, not the 1.3 and 1.056 of PanelView_EnsureFormats, and are
// made only when missing. If there is no device the box is open in the model but is not drawn.
void ReplaceOpen(TableControl* table) {
  Grid* grid = table->grid;
  OpenReplaceBox(grid, PanelView_Base());
  if (GridDevice* device = Grid_Device(grid)) {
    PanelDevice& panel = device->replace;
    if (panel.field == nullptr) {
      panel.field = PanelView_CreateFormat(grid, PanelView_Base(), DWRITE_TEXT_ALIGNMENT_LEADING,
                                           DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    }
    if (panel.button == nullptr) {
      panel.button = PanelView_CreateFormat(grid, PanelView_Base(), DWRITE_TEXT_ALIGNMENT_CENTER,
                                            DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    }
  }
  PanelView_LayoutChanged(table);
  SetFocus(PanelView_Window(table));
  ReplaceLogOpened(table);
}

LPCWSTR ReplaceCursor(const Grid* grid, float x, float y) {
  const ReplaceBoxLayout l = ReplaceBox_GetLayout(grid, PanelView_Base());
  // A selection in progress keeps the I-beam even when the pointer has left the field. The hover
  // flags tested next are those the model set for the same move, so call this after
  // OnReplaceBoxMouseMove.
  if (grid->replaceBox.selectingText != 0 || l.find.Contains(x, y) || l.replace.Contains(x, y)) {
    return IDC_IBEAM;
  }
  if (grid->replaceBox.replaceHover != 0 || grid->replaceBox.closeHover != 0) return IDC_HAND;
  return IDC_ARROW;
}

// Draws the background, the frame, then the text or the grey placeholder, and a caret if the field
// has the focus. Text is shown from its first character, cut to what the field can hold. An empty
// field keeps its placeholder while focused.
void DrawReplaceField(ID2D1RenderTarget* rt, PanelBrush& brush, const Grid* grid,
                      const PanelRect& rect, const TextField& field, bool focused,
                      const wchar_t* placeholder) {
  const D2D1_RECT_F r = PanelView_Rect(rect);
  rt->FillRectangle(r, focused ? brush(1, 1, 1) : brush(0.98f, 0.98f, 0.98f));
  if (focused) {
    rt->DrawRectangle(r, brush(0.3f, 0.5f, 0.8f), 2);
  } else {
    rt->DrawRectangle(r, brush(0.6f, 0.6f, 0.6f), 1);
  }
  // Text and caret share this 5 DIP inset: a field from 100 to 300 shows its text between 105 and
  // 295.
  const D2D1_RECT_F inner = D2D1::RectF(r.left + 5, r.top, r.right - 5, r.bottom);
  const bool empty = field.text.empty();
  const std::wstring_view shown =
      empty ? std::wstring_view(placeholder)
            : std::wstring_view(field.text)
                  .substr(0, TextShownUnits(field.text, inner.right - inner.left));
  rt->DrawText(shown.data(), static_cast<UINT32>(shown.size()), ReplaceField(grid), inner,
               empty ? brush(0.6f, 0.6f, 0.6f) : brush(0, 0, 0), D2D1_DRAW_TEXT_OPTIONS_CLIP);
  if (!focused) return;
  // Measured rather than a fixed width per character, so the caret sits where the text is.
  const PrefixWidth width = ReplaceWidths(grid, field);
  // For an empty field there is no width function, and the caret stands at the left inset.
  const float x =
      inner.left +
      (width ? XFromTextPosition(field.text, static_cast<std::size_t>(field.caret), width) : 0.0f);
  rt->DrawLine(D2D1::Point2F(x, r.top + 4), D2D1::Point2F(x, r.bottom - 4), brush(0, 0, 0), 1);
}

}  // namespace

// Works as a toggle: with the box open, the command closes it. The formula panel and the search
// box are closed in either case, before the box's own state is looked at.
void ReplacePanelView_Command(TableControl* table) {
  if (table == nullptr || table->grid == nullptr) return;
  Grid* grid = table->grid;
  FormulaPanelView_Close(table);
  if (SearchBox_IsOpen(grid)) CloseSearchBox(grid);
  if (grid->replaceBox.panelVisible != 0) {
    ReplacePanelView_Close(table);
    return;
  }
  const D2D1_SIZE_F size = PanelView_ClientDip(table);
  // OpenReplaceBox is given only the base text size, so the window's size has to reach the box
  // beforehand.
  ReplaceBox_UpdateLayout(grid, size.width, size.height, PanelView_Base());
  ReplaceOpen(table);
}

// Does not ask whether the box is open: each call with a grid lays out the scrollbars, repaints
// and logs a close, so callers check panelVisible first.
void ReplacePanelView_Close(TableControl* table) {
  if (table == nullptr || table->grid == nullptr) return;
  CloseReplaceBox(table->grid);
  ReplacePanelView_ReleaseFormats(table->grid);
  PanelView_LayoutChanged(table);
  TestLog_Write("REPLACE close");
}

void ReplacePanelView_MouseDown(TableControl* table, float x, float y) {
  Grid* grid = table->grid;
  ReplaceBox& box = grid->replaceBox;
  ReplaceOutcome outcome;
  // The time and the system's double-click time let the model tell a double click from two single
  // ones. It fills outcome if the press ran a replacement.
  OnReplaceBoxMouseDown(grid, x, y, PanelView_Base(), GetTickCount(), GetDoubleClickTime(),
                        ReplaceWidths(grid, box.find), ReplaceWidths(grid, box.replace), &outcome);
  // With the capture, moves keep arriving when the pointer leaves the window during a selection or
  // a drag of the box.
  if (box.selectingText != 0 || box.isDragging != 0) SetCapture(PanelView_Window(table));
  if (const TextField* field = ReplaceBox_FocusedField(grid); field && box.selectingText != 0) {
    TestLog_Write("REPLACE press %s caret=%d sel=%d-%d", field == &box.find ? "find" : "replace",
                  field->caret, field->selStart, field->selEnd);
  }
  ReplaceAfterInput(table);
  // Comes last because it may wait in a message box; by then the formats of a closed box are gone
  // and the repaint is requested.
  ReplaceApply(table, outcome);
}

// True means the box used the move and set the cursor; false leaves the move to the caller.
bool ReplacePanelView_MouseMove(TableControl* table, float x, float y) {
  Grid* grid = table->grid;
  ReplaceBox& box = grid->replaceBox;
  if (box.panelVisible == 0) return false;
  // Read before the model handles the move, which can change the hover flags. Going from a field
  // onto the Replace button turns replaceHover from 0 to 1 and repaints once; further moves on the
  // button change nothing and do not repaint.
  const bool busy = box.selectingText != 0 || box.isDragging != 0;
  const int hover = box.replaceHover, close = box.closeHover;
  OnReplaceBoxMouseMove(grid, x, y, PanelView_Base(), ReplaceWidths(grid, box.find),
                        ReplaceWidths(grid, box.replace));
  if (busy || hover != box.replaceHover || close != box.closeHover) {
    InvalidateRect(PanelView_Window(table), nullptr, FALSE);
  }
  // A drag or selection keeps the move even outside the box. Otherwise a pointer outside returns
  // false, after the repaint above has removed any old highlight.
  if (!busy && !IsPointInReplaceBox(grid, x, y)) return false;
  SetCursor(LoadCursorW(nullptr, ReplaceCursor(grid, x, y)));
  return true;
}

void ReplacePanelView_MouseUp(TableControl* table) {
  if (table->grid->replaceBox.panelVisible == 0) return;
  OnReplaceBoxMouseUp(table->grid);
  InvalidateRect(PanelView_Window(table), nullptr, FALSE);
}

// Any key repaints, even one that changes nothing. The clipboard object lives only for this call,
// and the outcome is treated as after a mouse press.
void ReplacePanelView_Key(TableControl* table, EditKey key, KeyModifiers mods) {
  WindowsClipboard clipboard(PanelView_Window(table));
  ReplaceOutcome outcome;
  OnReplaceBoxKeyDown(table->grid, key, mods, &clipboard, &outcome);
  ReplaceAfterInput(table);
  ReplaceApply(table, outcome);
}

void ReplacePanelView_Char(TableControl* table, wchar_t c) {
  // A reference, so the log below shows both texts as they are after the character was handled.
  const ReplaceBox& box = table->grid->replaceBox;
  OnReplaceBoxChar(table->grid, c);
  if (TestLog_Enabled()) {
    TestLog_Write("REPLACE text find=\"%s\" replace=\"%s\"", ReplaceUtf8(box.find.text).c_str(),
                  ReplaceUtf8(box.replace.text).c_str());
  }
  InvalidateRect(PanelView_Window(table), nullptr, FALSE);
}

void ReplacePanelView_ReleaseFormats(Grid* grid) {
  // Replacing the whole PanelDevice clears both formats together, so a second call does no harm.
  // From here on ReplaceField gives null, which stops the drawing.
  if (grid != nullptr && grid->device != nullptr) grid->device->replace = PanelDevice{};
}

void DrawReplaceBox(ID2D1RenderTarget* rt, Grid* grid) {
  if (rt == nullptr || grid == nullptr || grid->replaceBox.panelVisible == 0) return;
  const ReplaceBox& box = grid->replaceBox;
  if (ReplaceField(grid) == nullptr || ReplaceButton(grid) == nullptr) return;
  PanelBrush brush(rt);
  if (!brush) return;
  // The same layout call serves the cursor and the logged points, so what is drawn and what is
  // pointed at agree.
  const ReplaceBoxLayout l = ReplaceBox_GetLayout(grid, PanelView_Base());
  const D2D1_RECT_F panel =
      PanelView_Rect(PanelRect{box.panelX, box.panelY, box.panelWidth, box.panelHeight});
  rt->FillRectangle(panel, brush(0.95f, 0.95f, 0.95f));
  rt->DrawRectangle(panel, brush(0.7f, 0.7f, 0.7f), 1);
  DrawReplaceField(rt, brush, grid, l.find, box.find, box.findFocused != 0, L"Find...");
  DrawReplaceField(rt, brush, grid, l.replace, box.replace, box.replaceFocused != 0,
                   L"Replace with...");

  // The length 7 is written by hand here and for "Replace" below; change it together with the
  // text.
  rt->DrawText(L"Column:", 7, ReplaceField(grid), PanelView_Rect(l.label), brush(0.2f, 0.2f, 0.2f));
  wchar_t column[16] = L"All";
  // A negative targetColumn keeps "All"; from 0 up the column's name replaces it, within 16
  // characters.
  if (box.targetColumn >= 0) FormatColumnName(box.targetColumn, column, 16);
  rt->DrawText(column, static_cast<UINT32>(wcslen(column)), ReplaceButton(grid),
               PanelView_Rect(l.value), brush(0.2f, 0.2f, 0.2f));

  const D2D1_RECT_F button = PanelView_Rect(l.button);
  // Only the chosen branch recolours the shared brush. Fetching both colours beforehand would
  // leave the later one in each.
  rt->FillRectangle(button,
                    box.replaceHover != 0 ? brush(0.2f, 0.6f, 0.2f) : brush(0.3f, 0.7f, 0.3f));
  rt->DrawRectangle(button, brush(0.2f, 0.5f, 0.2f), 1);
  rt->DrawText(L"Replace", 7, ReplaceButton(grid), button, brush(1, 1, 1));

  const D2D1_RECT_F close = PanelView_Rect(l.close);
  rt->FillRectangle(close,
                    box.closeHover != 0 ? brush(0.9f, 0.3f, 0.3f) : brush(0.85f, 0.85f, 0.85f));
  rt->DrawText(L"\u00D7", 1, ReplaceButton(grid), close,
               box.closeHover != 0 ? brush(1, 1, 1) : brush(0.3f, 0.3f, 0.3f));
}
