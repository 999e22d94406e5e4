/*
 * Hosts the toolbar's model in a child window: the model decides places, hits and state changes,
 * while the code here measures text for it, paints it with Direct2D and feeds it the mouse. A
 * change goes into the model first, and the window is invalidated afterwards; new entries, fonts
 * and DPI also need a new layout. Painting reuses a kept picture as long as its key and size still
 * match. Creation runs in a fixed order, because layout needs both a window height and a label
 * format.
 */
#include "frontend/window/toolbar.h"

#include <windowsx.h>

#include <new>
#include <string>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/paint_target.h"

namespace {

void Repaint(Toolbar* toolbar, bool erase = false) {
  if (toolbar != nullptr && toolbar->window != nullptr) {
    InvalidateRect(toolbar->window, nullptr, erase ? TRUE : FALSE);
  }
}

// The layout works in units of 1/96 inch, so pixels are divided by the scale: 48 pixels at scale
// 1.5 give 32.
float ClientHeightDip(const Toolbar* toolbar) {
  RECT client{};
  GetClientRect(toolbar->window, &client);
  return static_cast<float>(client.bottom) / toolbar->model.scale;
}

bool MakeLabelFormat(Toolbar* toolbar) {
  toolbar->labelFormat.Reset();
  // Counted even if the creation below fails, since losing the format changes the picture too and
  // PictureKey must differ.
  ++toolbar->formats;
  if (FAILED(TextFormat_Create(L"Open Sans", DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                               toolbar->model.fontSize, L"en-us", DWRITE_TEXT_ALIGNMENT_CENTER,
                               DWRITE_PARAGRAPH_ALIGNMENT_CENTER, &toolbar->labelFormat))) {
    return false;
  }
  // No wrapping is the default for drawing and measuring; Measurer turns it on for a single layout
  // when asked.
  DWrite_SetWordWrapping(toolbar->labelFormat.Get(), DWRITE_WORD_WRAPPING_NO_WRAP);
  return true;
}

// The shared DirectWrite factory and both text formats, made again (each replaces the one held,
// so that remaking them keeps one reference each).
bool CreateFonts(Toolbar* toolbar) {
  toolbar->writeFactory = DWrite_SharedFactory();
  if (toolbar->writeFactory == nullptr) return false;
  // Only a missing factory makes this function fail. Without one of the formats the toolbar still
  // works, and DrawEntry leaves out the text that needs it.
  TextFormat_Create(L"Segoe UI Emoji", DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL, 20,
                    L"en-us", DWRITE_TEXT_ALIGNMENT_CENTER, DWRITE_PARAGRAPH_ALIGNMENT_CENTER,
                    &toolbar->glyphFormat);
  // Must come before MakeLabelFormat, which reads the size from the model.
  toolbar->model.fontSize = FontSize_GetScaled(toolbar->dpi, 1.1f);
  MakeLabelFormat(toolbar);
  return true;
}

// Gives the model a way to measure text without knowing DirectWrite; the result is empty when
// there is no factory or label format. The function holds the bare toolbar pointer and reads the
// label format when called, so it must not outlive the toolbar. Layout uses it for one call only.
MeasureText Measurer(Toolbar* toolbar) {
  if (toolbar->writeFactory == nullptr || toolbar->labelFormat == nullptr) return {};
  return [toolbar](std::wstring_view text, float maxWidth, float maxHeight, bool wrap,
                   TextExtent* out) {
    ComPtr<IDWriteTextLayout> layout;
    if (FAILED(DWrite_CreateTextLayout(toolbar->writeFactory.Get(), text.data(),
                                       static_cast<UINT32>(text.size()), toolbar->labelFormat.Get(),
                                       maxWidth, maxHeight, &layout))) {
      return false;
    }
    if (wrap) layout->SetWordWrapping(DWRITE_WORD_WRAPPING_WRAP);
    DWRITE_TEXT_METRICS metrics{};
    const bool ok = SUCCEEDED(DWrite_GetMetrics(layout.Get(), &metrics));
    if (!ok) return false;
    out->width = metrics.width;
    out->height = metrics.height;
    out->lines = static_cast<int>(metrics.lineCount);
    return true;
  };
}

// Reads the window's height, the scale and the label format, so callers bring these up to date
// first.
void Layout(Toolbar* toolbar) {
  Toolbar_RecalculateLayout(toolbar->model, Measurer(toolbar), ClientHeightDip(toolbar));
}

void Fill(Toolbar* toolbar, const D2D1_ROUNDED_RECT& shape, D2D1_COLOR_F colour) {
  toolbar->brush->SetColor(colour);
  toolbar->renderer.Target()->FillRoundedRectangle(shape, toolbar->brush.Get());
}

void Line(Toolbar* toolbar, float x0, float y0, float x1, float y1, D2D1_COLOR_F colour,
          float width) {
  toolbar->brush->SetColor(colour);
  toolbar->renderer.Target()->DrawLine(D2D1::Point2F(x0, y0), D2D1::Point2F(x1, y1),
                                       toolbar->brush.Get(), width);
}

// Declared ahead because DrawGroup and DrawEntry call each other.
void DrawEntry(Toolbar* toolbar, const ToolbarButton& b, bool asGroupMember);

// Members are indices into the model's buttons. Passing true for asGroupMember ends the recursion:
// a group listed as a member is drawn as a plain button, so groups that name each other cannot
// loop.
void DrawGroup(Toolbar* toolbar, const ToolbarButton& group) {
  for (int m = 0; m < group.groupMemberCount; ++m) {
    const int member = group.groupMembers[static_cast<size_t>(m)];
    DrawEntry(toolbar, toolbar->model.buttons[static_cast<size_t>(member)], true);
  }
}

void DrawEntry(Toolbar* toolbar, const ToolbarButton& b, bool asGroupMember) {
  if (b.type == kButtonGroup && !asGroupMember) {
    DrawGroup(toolbar, b);
    return;
  }
  const DipRect& r = b.rect;
  if (b.type == kButtonSeparator) {
    const float cx = (r.left + r.right) / 2;
    Line(toolbar, cx, r.top + 8, cx, r.bottom - 8, Rgba(0.7f, 0.7f, 0.7f), 1);
    return;
  }
  int state = b.state;
  // For a member, the checked look comes from its checked flag alone, not from the visual state.
  if (asGroupMember && state == kVisualChecked) state = kVisualNormal;
  const bool enabled = b.enabled != 0;
  const bool hover = state == kVisualHover || state == kVisualPressed;
  const bool checked = state == kVisualChecked || b.checked != 0;
  D2D1_COLOR_F background = Rgba(0.90f, 0.91f, 0.92f);
  // Disabled wins over hover, and hover over checked.
  if (!enabled) {
    background = Rgba(0.82f, 0.84f, 0.87f);
  } else if (hover) {
    background = Rgba(0.85f, 0.86f, 0.88f);
  } else if (checked) {
    background = Rgba(0.86f, 0.88f, 0.89f);
  }
  const D2D1_RECT_F rect = D2D1::RectF(r.left, r.top, r.right, r.bottom);
  const auto rounded = [](D2D1_RECT_F at) { return D2D1::RoundedRect(at, 4, 4); };
  if (enabled && hover) {
    // Three copies shifted by 3, 2 and 1 form the shadow, the farthest and faintest first, so that
    // it darkens towards the button. The background filled later covers their overlap with the
    // button, leaving the shadow at the right and bottom.
    const float alphas[] = {0.06f, 0.10f, 0.15f};
    for (int i = 0; i < 3; ++i) {
      const float d = static_cast<float>(3 - i);
      Fill(toolbar,
           rounded(D2D1::RectF(rect.left + d, rect.top + d, rect.right + d, rect.bottom + d)),
           Rgba(0, 0, 0, alphas[i]));
    }
  } else if (enabled && checked) {
    Line(toolbar, rect.left + 1, rect.top + 1, rect.right - 1, rect.top + 1, Rgba(1, 1, 1, 0.3f),
         1);
    Line(toolbar, rect.left + 1, rect.bottom - 1, rect.right - 1, rect.bottom - 1,
         Rgba(0, 0, 0, 0.25f), 1);
    Line(toolbar, rect.left + 1, rect.top + 1, rect.left + 1, rect.bottom - 1, Rgba(0, 0, 0, 0.25f),
         1);
  }
  Fill(toolbar, rounded(rect), background);
  D2D1_COLOR_F outline = Rgba(0.82f, 0.84f, 0.87f);
  // Unlike the background, the checked outline does not ask for an enabled button, so a disabled
  // checked button still differs from a disabled plain one.
  if (enabled && hover) {
    outline = Rgba(0.5f, 0.65f, 0.55f);
  } else if (checked) {
    outline = Rgba(0.65f, 0.70f, 0.75f);
  }
  toolbar->brush->SetColor(outline);
  // The stroke is centred on the edge, so a width of 3 reaches 1.5 beyond the rectangle on each
  // side.
  toolbar->renderer.Target()->DrawRoundedRectangle(rounded(rect), toolbar->brush.Get(), 3);

  const D2D1_COLOR_F ink = enabled ? Rgba(0.1f, 0.1f, 0.1f) : Rgba(0.6f, 0.6f, 0.6f);
  const float cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
  // These two ids are drawn as lines whatever label or glyph they carry. With dir 1 the strokes
  // run from cx + 3 to cx - 3 and back, which points left; -1 mirrors that.
  if (b.commandId == kToolbarUndoId || b.commandId == kToolbarRedoId) {
    const float dir = b.commandId == kToolbarUndoId ? 1.0f : -1.0f;  // the chevron's open side
    Line(toolbar, cx + 3 * dir, cy - 6, cx - 3 * dir, cy, ink, 2.2f);
    Line(toolbar, cx - 3 * dir, cy, cx + 3 * dir, cy + 6, ink, 2.2f);
  } else if (b.label.has_value() && toolbar->labelFormat != nullptr) {
    toolbar->brush->SetColor(ink);
    toolbar->renderer.Target()->DrawText(
        b.label->c_str(), static_cast<UINT32>(b.label->size()), toolbar->labelFormat.Get(),
        D2D1::RectF(rect.left + 4, rect.top, rect.right - 4, rect.bottom), toolbar->brush.Get(),
        D2D1_DRAW_TEXT_OPTIONS_CLIP);
  } else if (b.glyph != 0 && toolbar->glyphFormat != nullptr) {
    toolbar->brush->SetColor(ink);
    toolbar->renderer.Target()->DrawText(&b.glyph, 1, toolbar->glyphFormat.Get(), rect,
                                         toolbar->brush.Get());
  }
  if (b.marked != 0 && enabled) {
    // A bar along the bottom with both ends turned up: for a bottom of 32 it lies at 30.5 and its
    // ends rise to 28.
    const D2D1_COLOR_F accent = Rgba(0.83f, 0.67f, 0.71f);
    Line(toolbar, rect.left + 4, rect.bottom - 1.5f, rect.right - 4, rect.bottom - 1.5f, accent, 3);
    Line(toolbar, rect.left + 1.5f, rect.bottom - 4, rect.left + 4, rect.bottom - 1.5f, accent, 3);
    Line(toolbar, rect.right - 4, rect.bottom - 1.5f, rect.right - 1.5f, rect.bottom - 4, accent,
         3);
  }
}

// The frame drawn into the kept picture, widthPx wide.
bool DrawPicture(Toolbar* toolbar, HDC dc, int widthPx, int heightPx) {
  ID2D1DCRenderTarget* target = toolbar->renderer.Target();
  // The brush is made on first use and again after the renderer's callback has reset it. Without a
  // target or brush the frame gets an empty rectangle, and drawing goes on only if the frame
  // opens.
  const bool ready = target != nullptr &&
                     (toolbar->brush != nullptr ||
                      SUCCEEDED(target->CreateSolidColorBrush(Rgba(0, 0, 0), &toolbar->brush)));
  WindowRenderer::Frame frame(toolbar->renderer, dc,
                              ready ? RECT{0, 0, widthPx, heightPx} : RECT{});
  if (!frame) return false;
  const float scale = static_cast<float>(Window_Dpi(toolbar->window)) / 96.0f;
  const float width = static_cast<float>(widthPx) / scale;
  const float height = static_cast<float>(heightPx) / scale;
  frame.Target()->Clear(Rgba(0.95f, 0.95f, 0.95f));
  const int count = static_cast<int>(toolbar->model.buttons.size());
  for (int i = 0; i < count; ++i) {
    const ToolbarButton& b = toolbar->model.buttons[static_cast<size_t>(i)];
    // A member is drawn by its group, so it is skipped here or it would be painted twice. It
    // follows that a hidden group hides its members as well. A group that lists itself is not
    // taken for its own member.
    bool member = false;
    for (const ToolbarButton& g : toolbar->model.buttons) {
      if (g.type != kButtonGroup || &g == &b) continue;
      for (int m = 0; m < g.groupMemberCount; ++m) {
        member = member || g.groupMembers[static_cast<size_t>(m)] == i;
      }
    }
    if (b.visible != 0 && !member) DrawEntry(toolbar, b, false);
  }
  Line(toolbar, 0, height - 0.5f, width, height - 0.5f, Rgba(0.7f, 0.7f, 0.7f), 1);
  // A frame that fails at the end reports false, so Paint does not keep its picture.
  return SUCCEEDED(frame.End());
}

// What the frame shows apart from the width: the model's drawn state and the formats.
std::string PictureKey(const Toolbar* toolbar) {
  // The space keeps the two numbers apart: 11 formats at 96 and 1 format at 196 would otherwise
  // give the same key.
  return Toolbar_DrawnState(toolbar->model) + std::to_string(toolbar->formats) + " " +
         std::to_string(toolbar->renderer.Dpi());
}

void Paint(Toolbar* toolbar) {
  PAINTSTRUCT ps;
  // EndPaint must follow on every path; without the pair the window stays invalid and WM_PAINT
  // keeps coming.
  HDC dc = BeginPaint(toolbar->window, &ps);
  const double start = TestLog_Now();
  const RECT client = Window_ClientRect(toolbar->window);
  const std::string key = PictureKey(toolbar);
  const bool kept = toolbar->picture.Shows(key, client.right, client.bottom);
  bool shown = kept;
  if (!kept) {
    // Without a bitmap the frame goes straight to the window, as drawn.
    HDC picture = toolbar->picture.Start(client.right, client.bottom);
    shown = DrawPicture(toolbar, picture != nullptr ? picture : dc, client.right, client.bottom);
    // Kept only after a complete drawing, so a failed one is not shown again under a matching key.
    if (shown && picture != nullptr) toolbar->picture.Keep(key, true);
  }
  if (shown && toolbar->picture.CopyTo(dc, client)) {
    TestLog_Write("PAINT toolbar ms=%.1f kept=%d", TestLog_Now() - start, kept ? 1 : 0);
  }
  EndPaint(toolbar->window, &ps);
}

// The signed macros matter while the mouse is captured: left of the window x may be -5, which a
// plain low word would read as 65531.
int HitAt(Toolbar* toolbar, LPARAM lp) {
  RECT client{};
  GetClientRect(toolbar->window, &client);
  return Toolbar_HitTest(toolbar->model, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), client.right,
                         client.bottom);
}

LRESULT CALLBACK ToolbarProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  Toolbar* toolbar = Window_Record<Toolbar>(window);
  // The record is set after CreateWindowExW returns and cleared before DestroyWindow, so messages
  // sent during either call get the default handling.
  if (toolbar == nullptr) return DefWindowProcW(window, message, wp, lp);
  switch (message) {
    case WM_PAINT:
      Paint(toolbar);
      return 0;
    case WM_ERASEBKGND:
      // Claims the erasing as done, because each frame clears the whole area itself; erasing first
      // would flicker.
      return 1;
    case WM_MOUSEMOVE: {
      if (Toolbar_OnMouseMove(toolbar->model, HitAt(toolbar, lp))) Repaint(toolbar);
      // Asked for again on each move, since a tracking request ends once WM_MOUSELEAVE has been
      // sent.
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
      TrackMouseEvent(&track);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (Toolbar_OnButtonDown(toolbar->model, HitAt(toolbar, lp))) {
        Repaint(toolbar);
        // With the capture, a release outside the window still arrives here and ends the press.
        SetCapture(window);
      }
      return 0;
    case WM_LBUTTONUP: {
      // Released before the command is sent, so that whatever the parent does in its handler, such
      // as opening a dialog, does not run with the mouse captured.
      if (GetCapture() == window) ReleaseCapture();
      const std::optional<int> command = Toolbar_OnButtonUp(toolbar->model, HitAt(toolbar, lp));
      Repaint(toolbar);
      if (command.has_value()) {
        // The parent's handler runs inside this call and may destroy the toolbar, so the record
        // must not be used after it. Only the low 16 bits of the id fit in the message.
        SendMessageW(toolbar->parent, WM_COMMAND, MAKEWPARAM(*command, 0),
                     reinterpret_cast<LPARAM>(window));
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      Toolbar_OnMouseLeave(toolbar->model);
      Repaint(toolbar);
      return 0;
    default:
      return DefWindowProcW(window, message, wp, lp);
  }
}

}  // namespace

bool Toolbar_RegisterClass(HINSTANCE instance) {
  return Window_RegisterClass(instance, kToolbarClass, ToolbarProc, 0, nullptr);
}

Toolbar* Toolbar_Create(HWND parent, int width) {
  auto* toolbar = new (std::nothrow) Toolbar;
  if (toolbar == nullptr) return nullptr;
  toolbar->parent = parent;
  toolbar->dpi = Window_Dpi(parent);
  toolbar->model.scale = static_cast<float>(toolbar->dpi) / 96.0f;
  toolbar->widthPx = width;
  // A first estimate that gives the window a height to be created with; it is worked out again
  // once CreateFonts has set the font size.
  Toolbar_UpdateMetrics(toolbar->model);
  toolbar->window = CreateWindowExW(0, kToolbarClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width,
                                    Toolbar_PixelHeight(toolbar->model), parent, nullptr,
                                    Window_Instance(parent), nullptr);
  if (toolbar->window == nullptr) {
    delete toolbar;
    return nullptr;
  }
  SetWindowLongPtrW(toolbar->window, 0, reinterpret_cast<LONG_PTR>(toolbar));
  // A brush belongs to the target that made it, so it is let go here and DrawPicture makes
  // another.
  toolbar->renderer.Attach(toolbar->window, [toolbar] { toolbar->brush.Reset(); });
  toolbar->renderer.SetDpi(static_cast<float>(toolbar->dpi));
  if (!CreateFonts(toolbar) || toolbar->renderer.Target() == nullptr) {
    Toolbar_Destroy(toolbar);
    return nullptr;
  }
  Toolbar_UpdateMetrics(toolbar->model);
  // Comes before Layout, which reads the client height from the window.
  SetWindowPos(toolbar->window, nullptr, 0, 0, width, Toolbar_PixelHeight(toolbar->model),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Layout(toolbar);
  return toolbar;
}

void Toolbar_Destroy(Toolbar* toolbar) {
  if (toolbar == nullptr) return;
  if (toolbar->window != nullptr) {
    // Cut off first, so that messages sent by DestroyWindow no longer reach the record.
    SetWindowLongPtrW(toolbar->window, 0, 0);
    DestroyWindow(toolbar->window);
  }
  delete toolbar;
}

bool Toolbar_AddButton(Toolbar* toolbar, int id, int type, const wchar_t* label,
                       const wchar_t* tooltip, wchar_t glyph) {
  // The overload taking the model does the adding; if it refuses, layout and window stay as they
  // are.
  if (toolbar == nullptr || !Toolbar_AddButton(toolbar->model, id, type, label, tooltip, glyph)) {
    return false;
  }
  Layout(toolbar);
  Repaint(toolbar);
  return true;
}

bool Toolbar_AddSeparator(Toolbar* toolbar) {
  if (toolbar == nullptr || !Toolbar_AddSeparator(toolbar->model)) return false;
  Layout(toolbar);
  Repaint(toolbar);
  return true;
}

// Like the other state setters, repaints only if the model reports a change and never lays out
// again, so repeating a value costs no painting.
void Toolbar_SetButtonEnabled(Toolbar* toolbar, int id, bool enabled) {
  if (toolbar != nullptr && Toolbar_SetButtonEnabled(toolbar->model, id, enabled)) {
    Repaint(toolbar);
  }
}

void Toolbar_SetButtonChecked(Toolbar* toolbar, int id, bool checked) {
  if (toolbar != nullptr && Toolbar_SetButtonChecked(toolbar->model, id, checked)) {
    Repaint(toolbar);
  }
}

void Toolbar_SetButtonMarked(Toolbar* toolbar, int id, bool marked) {
  if (toolbar != nullptr && Toolbar_SetButtonMarked(toolbar->model, id, marked)) {
    Repaint(toolbar);
  }
}

void Toolbar_ShowTable(Toolbar* toolbar, const TableToggles& table) {
  if (toolbar != nullptr && Toolbar_ShowTable(toolbar->model, table)) Repaint(toolbar);
}

int Toolbar_GetHeight(const Toolbar* toolbar) {
  return toolbar != nullptr ? Toolbar_PixelHeight(toolbar->model) : 0;
}

void Toolbar_Resize(Toolbar* toolbar, int width) {
  if (toolbar == nullptr) return;
  toolbar->widthPx = width;
  // Toolbar_OnDpiChanged leaves the window's size alone, so a height changed by the DPI is applied
  // here.
  SetWindowPos(toolbar->window, nullptr, 0, 0, width, Toolbar_PixelHeight(toolbar->model),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Repaint(toolbar);
}

void Toolbar_OnDpiChanged(Toolbar* toolbar, UINT dpi) {
  if (toolbar == nullptr) return;
  toolbar->dpi = dpi;
  // DPI and scale are set before the rest, because fonts, metrics and layout all derive from them:
  // 144 gives a scale of 1.5.
  toolbar->model.scale = static_cast<float>(dpi) / 96.0f;
  toolbar->renderer.SetDpi(static_cast<float>(dpi));
  CreateFonts(toolbar);
  Toolbar_UpdateMetrics(toolbar->model);
  Layout(toolbar);
  Repaint(toolbar);
}

void Toolbar_UpdateFonts(Toolbar* toolbar) {
  if (toolbar == nullptr || toolbar->writeFactory == nullptr) return;
  toolbar->model.fontSize = FontSize_GetScaled(toolbar->dpi, 1.1f);
  MakeLabelFormat(toolbar);
  Layout(toolbar);
  Repaint(toolbar, true);
}
