/*
 * Passes the table window's size, draw and release events on to the formula panel and the replace
 * box, and holds the helpers both panels use. Text sizes come from the main window's DPI through
 * PanelView_Size, and text formats are built from the grid's DirectWrite factory. Caret positions
 * rest on a function that measures prefixes in such a format, so a format has to exist before
 * widths can be asked for.
 */
#include "frontend/table/panel_views.h"

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/paint_target.h"
#include "frontend/table/formula_panel_view.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/replace_panel.h"
#include "frontend/table/model/scrollbar.h"
#include "frontend/table/replace_panel_view.h"
#include "frontend/table/table_control.h"
#include "frontend/table/table_input.h"

void PanelViews_OnSize(Grid* grid, float width, float height) {
  if (grid == nullptr) return;
  const float base = PanelView_Size(1.0f);
  FormulaBox_UpdateLayout(grid, width, height, base);
  ReplaceBox_UpdateLayout(grid, width, height, base);
}

void PanelViews_Draw(ID2D1RenderTarget* rt, Grid* grid, bool caretBlinks) {
  DrawFormulaBox(rt, grid, caretBlinks);
  DrawReplaceBox(rt, grid);
}

void PanelViews_ReleaseFormats(Grid* grid) {
  FormulaPanelView_ReleaseFormats(grid);
  ReplacePanelView_ReleaseFormats(grid);
}

// Without a main window the size is worked out for 96 DPI, the Windows default.
float PanelView_Size(float multiplier) {
  HWND main = TableControl_GetMainWindow();
  return FontSize_GetScaled(main != nullptr ? Window_Dpi(main) : 96, multiplier);
}

IDWriteTextFormat* PanelView_CreateFormat(const Grid* grid, float size,
                                          DWRITE_TEXT_ALIGNMENT alignment,
                                          DWRITE_PARAGRAPH_ALIGNMENT paragraph) {
  if (grid == nullptr || grid->writeFactory == nullptr) return nullptr;
  IDWriteTextFormat* format = nullptr;
  if (FAILED(DWrite_CreateTextFormat(grid->writeFactory, L"Open Sans", nullptr,
                                     DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                     DWRITE_FONT_STRETCH_NORMAL, size, L"", &format))) {
    return nullptr;
  }
  DWrite_SetTextAlignment(format, alignment);
  DWrite_SetParagraphAlignment(format, paragraph);
  // Without wrapping the text stays on one line, which a caret placed by its x alone relies on.
  DWrite_SetWordWrapping(format, DWRITE_WORD_WRAPPING_NO_WRAP);
  return format;
}

// A format keeps the size it was made with, so a new DPI shows only after the formats are
// released. One that could not be made stays null and is tried again at the next call.
void PanelView_EnsureFormats(const Grid* grid, IDWriteTextFormat*& field,
                             IDWriteTextFormat*& button) {
  if (field == nullptr) {
    field = PanelView_CreateFormat(grid, PanelView_Size(1.3f), DWRITE_TEXT_ALIGNMENT_LEADING,
                                   DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  }
  if (button == nullptr) {
    button = PanelView_CreateFormat(grid, PanelView_Size(1.056f), DWRITE_TEXT_ALIGNMENT_CENTER,
                                    DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  }
}

// Gives an empty function when there is nothing to measure, so test the result before calling it.
// The function owns a copy of the text but only plain pointers to the factory and format, and must
// not outlive them.
PrefixWidth PanelView_PrefixWidth(const Grid* grid, IDWriteTextFormat* format,
                                  const std::wstring& text) {
  if (grid == nullptr || grid->writeFactory == nullptr || format == nullptr || text.empty()) {
    return {};
  }
  IDWriteFactory* factory = grid->writeFactory;
  return [factory, format, text](std::size_t n) {
    return DWrite_TextPositionToX(factory, format, text.c_str(), static_cast<UINT32>(text.size()),
                                  static_cast<UINT32>(n));
  };
}

D2D1_SIZE_F PanelView_ClientDip(const TableControl* table) {
  return TableWindow_ClientDip(PanelView_Window(table));
}

void PanelView_LayoutChanged(TableControl* table) {
  const D2D1_SIZE_F size = PanelView_ClientDip(table);
  UpdateD2DScrollbars(table->grid, size.width, size.height);
  InvalidateRect(PanelView_Window(table), nullptr, FALSE);
}

POINT PanelView_ScreenPoint(const TableControl* table, float x, float y) {
  const float scale = TableWindow_DipScale(PanelView_Window(table));
  // The cast drops the fraction: at scale 1.5 the point (10, 21) becomes client pixel (15, 31), to
  // which ClientToScreen adds the window's origin.
  POINT p{static_cast<LONG>(x * scale), static_cast<LONG>(y * scale)};
  ClientToScreen(PanelView_Window(table), &p);
  return p;
}

PanelBrush::PanelBrush(ID2D1RenderTarget* rt) {
  // On a null target or a failed call brush_ stays null; test the object first, since operator()
  // uses brush_ unchecked.
  if (rt != nullptr) rt->CreateSolidColorBrush(D2D1::ColorF(1, 1, 1, 1), &brush_);
}

PanelBrush::~PanelBrush() {
  SafeRelease(brush_);
}

// Every call returns the same brush, so a colour holds only until the next call: draw with it
// before asking for another.
ID2D1SolidColorBrush* PanelBrush::operator()(float r, float g, float b, float a) {
  brush_->SetColor(D2D1::ColorF(r, g, b, a));
  return brush_;
}
