#pragma once
// What the table window calls for both the formula and the replace panel (their layout for a
// new size, their drawing, their formats' release), and what the two panels' window parts share:
// the main window's base text size, text formats, prefix widths for carets (DirectWrite's hit
// tests fail under Wine), a brush for one frame, and the screen points the test log gives
// scenarios. Interface thread only.
#include <string>

#include "frontend/common/model/text_position.h"
#include "frontend/common/win_headers.h"
#include "frontend/table/model/search_panel.h"
#include "frontend/table/model/table_control.h"

// The table window's size changed (DIP): the open panels follow it.
void PanelViews_OnSize(Grid* grid, float width, float height);
// Draws the open panels over the grid: the docked formula panel, then the floating replace box.
void PanelViews_Draw(ID2D1RenderTarget* rt, Grid* grid, bool caretBlinks);
// Frees both panels' formats (a table that goes away with a panel open).
void PanelViews_ReleaseFormats(Grid* grid);

// FontSize_GetScaled(main window DPI, multiplier); the base size with multiplier 1.
float PanelView_Size(float multiplier);
inline float PanelView_Base() {
  return PanelView_Size(1.0f);
}
inline HWND PanelView_Window(const TableControl* table) {
  return static_cast<HWND>(table->hwnd);
}
// An "Open Sans" format, weight 400, of the grid's DirectWrite factory; null on failure.
IDWriteTextFormat* PanelView_CreateFormat(const Grid* grid, float size,
                                          DWRITE_TEXT_ALIGNMENT alignment,
                                          DWRITE_PARAGRAPH_ALIGNMENT paragraph);
// The two formats of a docked panel, each made when missing: its field's text (1.3, leading) and
// its buttons' labels (1.056, centred), both centred vertically.
void PanelView_EnsureFormats(const Grid* grid, IDWriteTextFormat*& field,
                             IDWriteTextFormat*& button);
// Widths of the text's prefixes in the format, measured with text layouts.
PrefixWidth PanelView_PrefixWidth(const Grid* grid, IDWriteTextFormat* format,
                                  const std::wstring& text);
D2D1_SIZE_F PanelView_ClientDip(const TableControl* table);
// After a panel opened or closed: the scrollbars laid out for the bottom band, a repaint.
void PanelView_LayoutChanged(TableControl* table);
// The screen pixel of a point of the table's client area given in DIP.
POINT PanelView_ScreenPoint(const TableControl* table, float x, float y);
inline D2D1_RECT_F PanelView_Rect(const PanelRect& r) {
  return D2D1::RectF(r.left, r.top, r.left + r.width, r.top + r.height);
}

// A solid brush for one drawing; null brush when it cannot be made.
class PanelBrush {
 public:
  explicit PanelBrush(ID2D1RenderTarget* rt);
  ~PanelBrush();
  PanelBrush(const PanelBrush&) = delete;
  PanelBrush& operator=(const PanelBrush&) = delete;
  // The brush recoloured.
  ID2D1SolidColorBrush* operator()(float r, float g, float b, float a = 1.0f);
  explicit operator bool() const { return brush_ != nullptr; }

 private:
  ID2D1SolidColorBrush* brush_ = nullptr;
};
