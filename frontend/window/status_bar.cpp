/*
 * Shows one text and a row of progress blocks for the attached grid, and repaints only when that
 * picture is out of date. Paint stores the shown state in bar->painted; the timer and
 * StatusBar_Refresh build the state again and ask for a paint when the two differ. CreateDevice
 * makes brushes and fonts lazily inside Paint, and the renderer's callback drops the brushes when
 * the target goes. The window finds its record through window slot 0, which StatusBar_Destroy
 * clears before the record is deleted. The grid pointer is borrowed, so it has to be replaced or
 * cleared before that grid is destroyed.
 */
#include "frontend/window/status_bar.h"

#include <algorithm>
#include <cwchar>
#include <new>
#include <vector>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/common/paint_target.h"
#include "frontend/table/model/progress_slots.h"
#include "frontend/window/model/status_bar_model.h"

namespace {

constexpr DWORD kStatusNoticeMs = 6000;

// The brushes go with the render target.
void DropBrushes(StatusBar* bar) {
  bar->backgroundBrush.Reset();
  bar->textBrush.Reset();
  bar->borderBrush.Reset();
  bar->progressBrush.Reset();
}

// The formats, and the brushes on the renderer's target.
bool CreateDevice(StatusBar* bar) {
  if (bar->writeFactory == nullptr) bar->writeFactory = DWrite_SharedFactory();
  ID2D1DCRenderTarget* target = bar->renderer.Target();
  if (bar->writeFactory == nullptr || target == nullptr) return false;
  // The text brush stands for the whole set. A failed creation drops all brushes again, so a brush
  // found here means that the other brushes and both formats were made too.
  if (bar->textBrush != nullptr) return true;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  const bool haveFont =
      SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, bar->dpi);
  const LOGFONTW& font = metrics.lfStatusFont;
  // The system font supplies face, weight and slant, while the size comes from FontSize_GetScaled.
  // An empty face name falls back to the fixed families below, yet weight and slant still follow
  // the system font.
  const bool named = haveFont && font.lfFaceName[0] != L'\0';
  const float size = FontSize_GetScaled(bar->dpi, 1.2f);
  const bool ok =
      SUCCEEDED(target->CreateSolidColorBrush(Rgba(0.95f, 0.95f, 0.95f), &bar->backgroundBrush)) &&
      SUCCEEDED(target->CreateSolidColorBrush(Rgba(0, 0, 0), &bar->textBrush)) &&
      SUCCEEDED(target->CreateSolidColorBrush(Rgba(0.7f, 0.7f, 0.7f), &bar->borderBrush)) &&
      SUCCEEDED(target->CreateSolidColorBrush(Rgba(0, 0.7f, 0), &bar->progressBrush)) &&
      SUCCEEDED(TextFormat_Create(
          named ? font.lfFaceName : L"Open Sans",
          haveFont && font.lfWeight >= 700 ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL,
          haveFont && font.lfItalic != 0 ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL,
          size, L"", DWRITE_TEXT_ALIGNMENT_LEADING, DWRITE_PARAGRAPH_ALIGNMENT_CENTER,
          &bar->textFormat)) &&
      SUCCEEDED(TextFormat_Create(named ? font.lfFaceName : L"Segoe UI", DWRITE_FONT_WEIGHT_NORMAL,
                                  DWRITE_FONT_STYLE_NORMAL, size, L"",
                                  DWRITE_TEXT_ALIGNMENT_TRAILING, DWRITE_PARAGRAPH_ALIGNMENT_CENTER,
                                  &bar->labelFormat));
  // The text brush is made second, so a later failure would leave it set, and the next call would
  // return true with formats missing.
  if (!ok) DropBrushes(bar);
  return ok;
}

// Lays the label out in a box 10000 wide so that it does not wrap, and returns its width in DIP.
// Needs the factory and textFormat, so CreateDevice must have succeeded before.
float LabelWidth(StatusBar* bar, const wchar_t* label) {
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(DWrite_CreateTextLayout(bar->writeFactory.Get(), label,
                                     static_cast<UINT32>(std::wcslen(label)), bar->textFormat.Get(),
                                     10000, 100, &layout))) {
    return 0;
  }
  DWRITE_TEXT_METRICS metrics{};
  DWrite_GetMetrics(layout.Get(), &metrics);
  return metrics.width;
}

// The notice while it is shown, else an empty text.
std::wstring ShownNotice(const StatusBar* bar) {
  // The signed difference survives the wrap of the tick counter: with noticeUntil 0x100 and a
  // count of 0xFFFFFF00 it is -512, so the notice still shows.
  const bool expired = static_cast<LONG>(GetTickCount() - bar->noticeUntil) >= 0;
  return bar->notice.empty() || expired ? std::wstring() : bar->notice;
}

std::wstring ShownState(const StatusBar* bar) {
  return StatusBar_ShownState(bar->grid, ShownNotice(bar), bar->maximized != 0);
}

// One line per change of what the bar shows, for the scenarios.
void LogState(StatusBar* bar, const std::wstring& text, const std::vector<int>& slots) {
  if (!TestLog_Enabled()) return;
  std::wstring line = text;
  for (int slot : slots) {
    line += L" | slot " + std::wstring(ProgressSlot_GetLabel(bar->grid, slot)) + L" " +
            std::to_wstring(StatusBar_LitSquares(ProgressSlot_GetProgress(bar->grid, slot))) +
            L"/10";
  }
  // Paints that change nothing visible in the line, such as one after uncovering the window, add
  // no entry.
  if (line == bar->lastLogged) return;
  bar->lastLogged = line;
  TestLog_Write("STATUS %s", tablarium::frontend::WideToUtf8(line).c_str());
}

void Paint(StatusBar* bar) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(bar->window, &ps);
  const double start = TestLog_Now();
  const bool ready = CreateDevice(bar);
  WindowRenderer::Frame frame(bar->renderer, dc, ready ? Window_ClientRect(bar->window) : RECT{});
  // Cleared before the frame is tested: when nothing can be drawn, the empty text differs from any
  // non-empty state, so a later check asks for a new paint.
  bar->painted.clear();
  if (frame) {
    // Taken before the drawing. If the notice expires between here and the text below, the stored
    // state still holds it, and the next timer tick with a grid repaints.
    bar->painted = ShownState(bar);
    ID2D1RenderTarget* t = frame.Target();
    const D2D1_SIZE_F size = Window_ClientDip(bar->window);
    const float w = size.width, h = size.height;
    t->Clear(Rgba(0.95f, 0.95f, 0.95f));
    t->DrawLine(D2D1::Point2F(0, 0.5f), D2D1::Point2F(w, 0.5f), bar->borderBrush.Get(), 1);

    const std::vector<int> slots = StatusBar_ShownSlots(bar->grid);
    const int n = static_cast<int>(slots.size());
    // The layout gets the widest label, and the blocks share one label width, so their squares
    // start at the same distance from the block's left edge.
    float widest = 0;
    for (int slot : slots) {
      widest = std::max(widest, LabelWidth(bar, ProgressSlot_GetLabel(bar->grid, slot)));
    }
    const ProgressBlocks blocks = StatusBar_LayoutBlocks(w, h, widest, n);
    for (size_t i = 0; i < blocks.left.size(); ++i) {
      const wchar_t* label = ProgressSlot_GetLabel(bar->grid, slots[i]);
      const float x = blocks.left[i];
      t->DrawText(label, static_cast<UINT32>(std::wcslen(label)), bar->labelFormat.Get(),
                  D2D1::RectF(x, 0, x + blocks.labelWidth, h), bar->textBrush.Get());
      const int lit = StatusBar_LitSquares(ProgressSlot_GetProgress(bar->grid, slots[i]));
      const float side = blocks.square, top = (h - side) / 2;
      for (int k = 0; k < 10; ++k) {
        // The squares follow the label after a gap of 5, at a pitch of 1.25 sides. With a side of
        // 8 they start every 10 DIP, and the tenth ends 5 + 90 + 8 = 103 DIP after the label.
        const float left = x + blocks.labelWidth + 5 + static_cast<float>(k) * 1.25f * side;
        bar->progressBrush->SetColor(k < lit ? Rgba(0, 0.7f, 0) : Rgba(0.75f, 0.75f, 0.75f));
        t->FillRectangle(D2D1::RectF(left, top, left + side, top + side), bar->progressBrush.Get());
      }
    }
    if (ShownNotice(bar).empty()) bar->notice.clear();  // an expired notice goes
    const std::wstring text = bar->notice.empty()
                                  ? StatusBar_MainText(bar->grid)
                                  : bar->notice + L" | " + StatusBar_MainText(bar->grid);
    // Without a grid the text may run up to the margin of 10; with one, the right limit also
    // depends on the number of slots.
    float right = bar->grid == nullptr ? w - 10 : StatusBar_TextRight(w, h, n);
    // A long label moves its block left: the main text stops before it.
    if (!blocks.left.empty()) right = std::min(right, blocks.left.front() - 10);
    if (right > 10) {
      t->DrawText(text.c_str(), static_cast<UINT32>(text.size()), bar->textFormat.Get(),
                  D2D1::RectF(10, 0, right, h), bar->textBrush.Get(), D2D1_DRAW_TEXT_OPTIONS_CLIP);
    }
    if (bar->maximized == 0) {
      // The size grip. Its three diagonals shrink towards the corner: they start at w - 18, w - 12
      // and w - 6 on the bottom edge. The progress brush is shared, so each use sets its colour
      // first.
      bar->progressBrush->SetColor(Rgba(0.94f, 0.94f, 0.94f));
      t->FillRectangle(D2D1::RectF(w - 20, h - 20, w, h), bar->progressBrush.Get());
      bar->progressBrush->SetColor(Rgba(0.63f, 0.63f, 0.63f));
      for (int i = 0; i < 3; ++i) {
        const float d = 6.0f * static_cast<float>(i);
        t->DrawLine(D2D1::Point2F(w - 18 + d, h - 2), D2D1::Point2F(w - 2, h - 18 + d),
                    bar->progressBrush.Get(), 2);
      }
    }
    frame.End();
    // Slots are logged only when the layout gave them room, so the line matches what was drawn.
    LogState(bar, text, blocks.left.empty() ? std::vector<int>() : slots);
    TestLog_Write("PAINT status ms=%.1f", TestLog_Now() - start);
  }
  EndPaint(bar->window, &ps);
}

LRESULT CALLBACK StatusBarProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  StatusBar* bar = Window_Record<StatusBar>(window);
  if (bar == nullptr) return DefWindowProcW(window, message, wp, lp);
  switch (message) {
    case WM_SIZE:
      bar->width = LOWORD(lp);
      bar->height = HIWORD(lp);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT:
      Paint(bar);
      return 0;
    case WM_ERASEBKGND:
      // Paint clears the whole bar itself; erasing first would flicker.
      return 1;
    case WM_TIMER:
      // What the grid shows changes without a word to the bar (zoom, size, a load).
      if (wp == TIMER_ID_STATUS_BAR && bar->grid != nullptr && ShownState(bar) != bar->painted) {
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wp, lp);
  }
}

}  // namespace

bool StatusBar_RegisterClass(HINSTANCE instance) {
  return Window_RegisterClass(instance, kStatusBarClass, StatusBarProc, 0, nullptr);
}

StatusBar* StatusBar_Create(HWND parent, int x, int y, int width, int height) {
  auto* bar = Component_Create<StatusBar>(parent, kStatusBarClass, WS_VISIBLE, x, y, width, height);
  if (bar != nullptr) {
    bar->renderer.Attach(bar->window, [bar] { DropBrushes(bar); });
    bar->renderer.SetDpi(static_cast<float>(bar->dpi));
    bar->timerId = SetTimer(bar->window, TIMER_ID_STATUS_BAR, kStatusBarTimerMs, nullptr);
  }
  return bar;
}

void StatusBar_Destroy(StatusBar* bar) {
  if (bar == nullptr) return;
  if (bar->timerId != 0) KillTimer(bar->window, TIMER_ID_STATUS_BAR);
  // From here on StatusBarProc finds no record and passes the messages of the destruction to the
  // default handler, away from the bar about to be deleted.
  SetWindowLongPtrW(bar->window, 0, 0);
  DestroyWindow(bar->window);
  delete bar;
}

void StatusBar_SetGrid(StatusBar* bar, Grid* grid) {
  if (bar == nullptr) return;
  // A notice belongs to the grid it was shown over; attaching the same grid again keeps it.
  if (grid != bar->grid) bar->notice.clear();
  bar->grid = grid;
  InvalidateRect(bar->window, nullptr, FALSE);
}

void StatusBar_ShowNotice(StatusBar* bar, const wchar_t* text) {
  if (bar == nullptr || text == nullptr) return;
  bar->notice = text;
  // A second notice replaces the first and starts the time again. An empty text ends the current
  // notice.
  bar->noticeUntil = GetTickCount() + kStatusNoticeMs;
  StatusBar_Refresh(bar);
}

void StatusBar_Refresh(StatusBar* bar) {
  if (bar == nullptr || ShownState(bar) == bar->painted) return;
  InvalidateRect(bar->window, nullptr, FALSE);
  // Sends WM_PAINT straight to the window procedure, so progress appears even while a long job
  // keeps the thread from its message loop.
  UpdateWindow(bar->window);
}

int StatusBar_GetHeight(const StatusBar* bar) {
  return bar != nullptr ? bar->height : 28;
}

// Records the size and asks for a paint; the window itself is not moved or sized here.
void StatusBar_Resize(StatusBar* bar, int width, int height) {
  if (bar == nullptr) return;
  bar->width = width;
  bar->height = height;
  InvalidateRect(bar->window, nullptr, FALSE);
}

void StatusBar_SetMaximized(StatusBar* bar, bool maximized) {
  // No repaint is requested here. The flag goes into ShownState, which the next check compares.
  if (bar != nullptr) bar->maximized = maximized ? 1 : 0;
}
