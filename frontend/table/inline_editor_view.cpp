#include "frontend/table/inline_editor_view.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/common/model/test_log.h"
#include "frontend/table/grid_resources.h"
#include "frontend/table/model/editor_lines.h"
#include "frontend/table/model/inline_editor.h"

namespace {

// The system's message font, "Open Sans" when it cannot be read.
ComPtr<IDWriteTextFormat> CreateEditorFormat(IDWriteFactory* factory, float size) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  const wchar_t* family = L"Open Sans";
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) &&
      metrics.lfMessageFont.lfFaceName[0] != L'\0') {
    family = metrics.lfMessageFont.lfFaceName;
  }
  ComPtr<IDWriteTextFormat> format;
  if (FAILED(DWrite_CreateTextFormat(factory, family, nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                     DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, size,
                                     L"", &format))) {
    return nullptr;
  }
  DWrite_SetTextAlignment(format.Get(), DWRITE_TEXT_ALIGNMENT_LEADING);
  DWrite_SetParagraphAlignment(format.Get(), DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
  return format;
}

// A cell's text can be megabytes long, and a layout's cost grows with its text: the editor lays
// out, measures and draws only pieces of it (EditorLines_LayOutPart) and keeps the whole text
// for editing and saving. A first piece holds this many units; pieces grow from there.
constexpr int kFirstPiece = 4096;
// Lines around the caret are laid out from at most this far before its line.
constexpr int kCaretReach = 1 << 15;
// No layout holds more than kMostUnits units (Wine's text layout fails on a run of more than
// 65,535 glyphs), so a text line longer than kLongLine is shown as one line of which only the
// window around what shows and the caret is laid out.
constexpr int kLongLine = 4096;
constexpr int kMostUnits = 16384;
// The box's width follows the one-line width of at most this much of the text's start (far
// more than any line the widest box holds).
constexpr int kWidthUnits = 1 << 14;

// The laid-out size of [text, text + n); negative width when it cannot be measured.
D2D1_SIZE_F Measure(IDWriteFactory* factory, IDWriteTextFormat* format, const wchar_t* text, int n,
                    float maxWidth, bool wrap) {
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(DWrite_CreateTextLayout(factory, text, static_cast<UINT32>(n), format, maxWidth, 1000,
                                     &layout))) {
    return D2D1::SizeF(-1, -1);
  }
  layout->SetWordWrapping(wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
  DWRITE_TEXT_METRICS m{};
  const bool ok = SUCCEEDED(DWrite_GetMetrics(layout.Get(), &m));
  return ok ? D2D1::SizeF(m.widthIncludingTrailingWhitespace, m.height) : D2D1::SizeF(-1, -1);
}

// The editor's text as drawn: wrapped at the box's text width, a long text line as its window.
// Widths measure line prefixes on one line (DirectWrite's hit tests are missing under Wine); on a
// windowed line from its window's start.
struct EditorLayout {
  std::vector<EditorLine> lines;
  LineWidth width;
  std::map<int, LineWindow> windows;  // by the windowed line's start
};

// The lines the layout reports for the piece [from, end); the piece's own breaks when it
// reports none.
std::vector<EditorLine> PieceLines(IDWriteFactory* factory, IDWriteTextFormat* format,
                                   const std::wstring& text, int from, int end, float maxWidth) {
  const wchar_t* piece = text.c_str() + from;
  const int n = end - from;
  ComPtr<IDWriteTextLayout> layout;
  std::vector<DWRITE_LINE_METRICS> metrics;
  if (SUCCEEDED(DWrite_CreateTextLayout(factory, piece, static_cast<UINT32>(n), format, maxWidth,
                                        1000, &layout))) {
    layout->SetWordWrapping(DWRITE_WORD_WRAPPING_WRAP);
    UINT32 count = 0;
    layout->GetLineMetrics(nullptr, 0, &count);
    metrics.resize(count);
    if (count == 0 || FAILED(layout->GetLineMetrics(metrics.data(), count, &count)))
      metrics.clear();
  }
  std::vector<EditorLine> lines;
  if (metrics.empty()) {
    lines = EditorLines_AtBreaks(std::wstring_view(piece, static_cast<size_t>(n)),
                                 format->GetFontSize() * 1.25f);
    for (EditorLine& line : lines) line.start += from;
    return lines;
  }
  int start = from;
  float top = 0;
  for (const DWRITE_LINE_METRICS& m : metrics) {
    lines.push_back(
        {start, static_cast<int>(m.length), static_cast<int>(m.newlineLength), top, m.height});
    start += static_cast<int>(m.length);
    top += m.height;
  }
  DWRITE_TEXT_METRICS whole{};
  if (SUCCEEDED(DWrite_GetMetrics(layout.Get(), &whole))) {
    EditorLines_WindowWide(text, lines, maxWidth, whole.width, [&](int a, int b) {
      return Measure(factory, format, text.c_str() + a, b - a, 1.0e6f, false).width;
    });
  }
  return lines;
}

// The editor's text format; null while it has none.
IDWriteTextFormat* EditorFormat(const Grid* grid) {
  return grid->device != nullptr ? grid->device->editorFormat.Get() : nullptr;
}

// The lines from `from` on, wrapped at maxWidth, down to `height` and past `position`.
std::vector<EditorLine> PartLines(IDWriteFactory* factory, IDWriteTextFormat* format,
                                  const std::wstring& text, int from, float height, int position,
                                  float maxWidth) {
  LayoutLimits limits{kLongLine, kMostUnits, 0};
  limits.lineHeight = Measure(factory, format, L"y", 1, 10000, false).height;
  if (limits.lineHeight <= 0) limits.lineHeight = format->GetFontSize() * 1.25f;
  return EditorLines_LayOutPart(
      text, from, height, position, kFirstPiece,
      [&](int a, int b) { return PieceLines(factory, format, text, a, b, maxWidth); }, limits);
}

// The widest a windowed line's text may run before the box's buttons cover it.
float WindowRoom(const Grid* grid) {
  return InlineEditor_WrapWidth(grid) - 2 * grid->dpiScale;
}

// Scrolls the box's lines so that the caret's line shows (EditorLines_ShownStart).
void FollowCaretDown(IDWriteFactory* factory, Grid* grid) {
  InlineEditor& ed = grid->inlineEditor;
  IDWriteTextFormat* format = EditorFormat(grid);
  if (factory == nullptr || format == nullptr) return;
  const std::wstring& text = ed.edit.text;
  const float wrap = InlineEditor_WrapWidth(grid);
  ed.shownStart = EditorLines_ShownStart(
      text, ed.shownStart, ed.edit.caret, InlineEditor_TextHeight(grid), kCaretReach,
      [&](int from, float height, int position) {
        return PartLines(factory, format, text, from, height, position, wrap);
      });
}

// The editor's lines from `from` on (see PartLines). A windowed line holding the caret shows
// from the unit that keeps the caret in the box, which the editor keeps as its scroll.
EditorLayout LayOutEditor(IDWriteFactory* factory, Grid* grid, int from, float height,
                          int position) {
  InlineEditor& ed = grid->inlineEditor;
  const std::wstring& text = ed.edit.text;
  IDWriteTextFormat* format = EditorFormat(grid);
  if (factory == nullptr || format == nullptr) return {};
  EditorLayout layout;
  layout.lines =
      PartLines(factory, format, text, from, height, position, InlineEditor_WrapWidth(grid));
  // Spans of a windowed line are measured on one line; each is laid out once.
  auto spans = std::make_shared<std::map<std::pair<int, int>, float>>();
  const SpanWidth span = [factory, format, &text, spans](int a, int b) {
    if (b <= a) return 0.0f;
    const auto [it, added] = spans->try_emplace({a, b}, 0.0f);
    if (added) {
      it->second =
          std::max(0.0f, Measure(factory, format, text.c_str() + a, b - a, 1.0e6f, false).width);
    }
    return it->second;
  };
  const float room = WindowRoom(grid);
  const int units = EditorLines_WindowUnits(room, kMostUnits);
  const int caret = ed.edit.caret;
  const bool placed = EditorLines_Places(text, layout.lines, caret);
  const std::size_t caretLine =
      placed ? static_cast<std::size_t>(EditorLines_LineOf(layout.lines, caret)) : SIZE_MAX;
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    const EditorLine& line = layout.lines[i];
    if (!line.windowed) continue;
    int first = line.start;
    if (i == caretLine) {
      ed.lineScroll = EditorLines_FollowCaret(text, line, ed.lineScroll, caret, room, units, span);
      first = ed.lineScroll;
    }
    layout.windows[line.start] = EditorLines_Window(text, line, first, units);
  }
  layout.width = [factory, format, &text, span, windows = layout.windows](int start, int n) {
    const auto window = windows.find(start);
    if (window != windows.end()) return EditorLines_WindowX(window->second, start + n, span);
    return DWrite_TextPositionToX(factory, format, text.c_str() + start, static_cast<UINT32>(n),
                                  static_cast<UINT32>(n));
  };
  return layout;
}

struct Brush {
  Brush(ID2D1RenderTarget* rt, float r, float g, float b, float a) {
    rt->CreateSolidColorBrush(D2D1::ColorF(r, g, b, a), &owned);
    brush = owned.Get();
  }
  ComPtr<ID2D1SolidColorBrush> owned;
  ID2D1SolidColorBrush* brush = nullptr;
};

D2D1_RECT_F Rect(const EditorRect& r) {
  return D2D1::RectF(r.left, r.top, r.left + r.width, r.top + r.height);
}

void DrawButton(ID2D1RenderTarget* rt, const EditorRect& r, bool hover, bool accept) {
  Brush fill(rt, hover ? 0.85f : 0.95f, hover ? 0.85f : 0.95f, hover ? 0.85f : 0.95f, 1);
  Brush edge(rt, 0.2f, 0.2f, 0.2f, 1);
  Brush mark(rt, accept ? 0.2f : 0.8f, accept ? 0.8f : 0.2f, 0.2f, 1);
  if (fill.brush == nullptr || edge.brush == nullptr || mark.brush == nullptr) return;
  const D2D1_RECT_F box = Rect(r);
  rt->FillRectangle(box, fill.brush);
  rt->DrawRectangle(box, edge.brush, 1);
  const float q = r.width / 4, midX = r.left + r.width / 2, midY = r.top + r.height / 2;
  const float right = r.left + r.width, bottom = r.top + r.height;
  if (accept) {
    const D2D1_POINT_2F low = D2D1::Point2F(midX - 0.3f * q, bottom - q);
    rt->DrawLine(D2D1::Point2F(r.left + q, midY + 0.3f * q), low, mark.brush, 2.5f);
    rt->DrawLine(low, D2D1::Point2F(right - q, r.top + q), mark.brush, 2.5f);
  } else {
    rt->DrawLine(D2D1::Point2F(r.left + q, r.top + q), D2D1::Point2F(right - q, bottom - q),
                 mark.brush, 2.5f);
    rt->DrawLine(D2D1::Point2F(right - q, r.top + q), D2D1::Point2F(r.left + q, bottom - q),
                 mark.brush, 2.5f);
  }
}

// One line of the units [window.start, window.end), unwrapped.
ComPtr<IDWriteTextLayout> LineLayoutOf(const std::wstring& text, IDWriteTextFormat* format,
                                       const LineWindow& window) {
  ComPtr<IDWriteTextLayout> line;
  if (window.end <= window.start ||
      FAILED(DWrite_CreateTextLayout(DWrite_SharedFactory(), text.c_str() + window.start,
                                     static_cast<UINT32>(window.end - window.start), format, 1.0e6f,
                                     1000, &line))) {
    return nullptr;
  }
  line->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  return line;
}

// A windowed line's text as far as it shows in `room` DIP: a window holds a unit for each DIP,
// several times what shows, and Wine's Direct2D draws nothing of a text that runs that far.
ComPtr<IDWriteTextLayout> ShownLayout(const std::wstring& text, IDWriteTextFormat* format,
                                      LineWindow window, float room) {
  ComPtr<IDWriteTextLayout> line = LineLayoutOf(text, format, window);
  if (line == nullptr) return nullptr;
  UINT32 count = 0;
  line->GetClusterMetrics(nullptr, 0, &count);
  std::vector<DWRITE_CLUSTER_METRICS> clusters(count);
  if (count == 0 || FAILED(line->GetClusterMetrics(clusters.data(), count, &count))) return line;
  float x = 0;
  int end = window.start;
  for (const DWRITE_CLUSTER_METRICS& c : clusters) {
    if (x > room) break;
    x += c.width;
    end += c.length;
  }
  if (end >= window.end) return line;
  window.end = end;
  return LineLayoutOf(text, format, window);
}

// The text of the lines that reach into the box: each run of wrapped lines as one text from its
// first line's top, each windowed line as its window on one line.
void DrawLines(ID2D1RenderTarget* rt, Grid* grid, const EditorLayout& layout, float originX,
               float originY) {
  const InlineEditor& ed = grid->inlineEditor;
  const std::wstring& text = ed.edit.text;
  IDWriteTextFormat* format = EditorFormat(grid);
  ID2D1SolidColorBrush* textBrush = Grid_Brush(grid, kBrushText);
  const float s = grid->dpiScale;
  std::size_t shown = 1;
  while (shown < layout.lines.size() && layout.lines[shown].top < ed.boxHeight) ++shown;
  std::size_t i = 0;
  while (i < shown) {
    const EditorLine& first = layout.lines[i];
    if (first.windowed) {
      const auto window = layout.windows.find(first.start);
      if (window != layout.windows.end()) {
        if (const ComPtr<IDWriteTextLayout> line =
                ShownLayout(text, format, window->second, WindowRoom(grid) + 8 * s)) {
          rt->DrawTextLayout(D2D1::Point2F(originX, originY + first.top), line.Get(), textBrush,
                             D2D1_DRAW_TEXT_OPTIONS_CLIP);
        }
      }
      ++i;
      continue;
    }
    std::size_t last = i;
    while (last + 1 < shown && !layout.lines[last + 1].windowed) ++last;
    const EditorLine& end = layout.lines[last];
    const D2D1_RECT_F area =
        D2D1::RectF(originX, originY + first.top, originX + InlineEditor_WrapWidth(grid),
                    originY + first.top + (ed.boxHeight - 8 * s) * 10);
    rt->DrawText(text.c_str() + first.start,
                 static_cast<UINT32>(end.start + end.length - first.start), format, &area,
                 textBrush, D2D1_DRAW_TEXT_OPTIONS_CLIP, DWRITE_MEASURING_MODE_NATURAL);
    i = last + 1;
  }
}

// Where the caret was drawn beside the box's text area, in DIP, for the scenarios.
void LogCaret(const Grid* grid, float x, float top, float bottom) {
  if (!TestLog_Enabled()) return;
  const EditorRect area = InlineEditor_TextArea(grid);
  TestLog_Write("EDITOR drawn caret=%d x=%.1f top=%.1f bottom=%.1f area=%.1f %.1f %.1f %.1f",
                grid->inlineEditor.edit.caret, x, top, bottom, area.left, area.top,
                area.left + area.width, area.top + InlineEditor_TextHeight(grid));
}

}  // namespace

bool InlineEditorView_Open(Grid* grid, int column, int physicalRow, float clientWidth,
                           float clientHeight) {
  if (!InlineEditor_Begin(grid, column, physicalRow)) return false;
  InlineEditor& ed = grid->inlineEditor;
  ed.lastBlinkTick = GetTickCount();
  GridDevice* device = Grid_Device(grid);
  if (device != nullptr && device->editorFormat == nullptr && DWrite_SharedFactory() != nullptr) {
    const UINT dpi = static_cast<UINT>(96 * grid->dpiScale);
    device->editorFormat =
        CreateEditorFormat(DWrite_SharedFactory(), FontSize_GetScaled(dpi, 1.38f));
  }
  InlineEditor_Place(grid, clientWidth, clientHeight);
  InlineEditorView_Size(grid);
  return true;
}

void InlineEditorView_Size(Grid* grid) {
  InlineEditor& ed = grid->inlineEditor;
  IDWriteFactory* factory = DWrite_SharedFactory();
  IDWriteTextFormat* format = EditorFormat(grid);
  if (format == nullptr || factory == nullptr || ed.edit.text.empty()) {
    InlineEditor_SizeWidth(grid, -1);
    return;
  }
  const std::wstring& text = ed.edit.text;
  // Widths past 4 m widen the box no further; heights past 112 s make it no higher.
  const float s = grid->dpiScale;
  InlineEditor_SizeWidth(
      grid, EditorLines_StartWidth(
                text, 4 * InlineEditor_MinTextWidth(grid), kFirstPiece, kWidthUnits, [&](int end) {
                  return Measure(factory, format, text.c_str(), end, 10000, false).width;
                }));
  const std::vector<EditorLine> wrapped =
      PartLines(factory, format, text, 0, 112 * s, -1, InlineEditor_WrapWidth(grid) + 4 * s);
  if (!wrapped.empty()) {
    InlineEditor_SizeHeight(grid, wrapped.back().top + wrapped.back().height);
  }
}

int InlineEditorView_PositionAt(Grid* grid, float x, float y) {
  InlineEditor& ed = grid->inlineEditor;
  if (ed.edit.text.empty()) return 0;
  const EditorRect area = InlineEditor_TextArea(grid);
  // The lines down to the point: the line under it is then as the whole layout has it.
  const EditorLayout layout = LayOutEditor(DWrite_SharedFactory(), grid, ed.shownStart,
                                           std::max(0.0f, y - area.top) + 1, -1);
  if (layout.lines.empty()) return 0;
  // Within the text's width: left of it the unit at the edge of a scrolled window (not the
  // line's start), right of it (a drag over the buttons) the last unit shown, not the line's end.
  const float inside = std::clamp(x - area.left, 0.01f, InlineEditor_WrapWidth(grid));
  return EditorLines_PositionAt(ed.edit.text, layout.lines, inside, y - area.top, layout.width);
}

void InlineEditorView_MoveLine(Grid* grid, bool down) {
  const InlineEditor& ed = grid->inlineEditor;
  const int caret = ed.edit.caret;
  const int from = EditorLines_PartStart(
      ed.edit.text, EditorLines_TextLineStart(ed.edit.text, caret), kCaretReach);
  const EditorLayout layout = LayOutEditor(DWrite_SharedFactory(), grid, from, 0, caret);
  InlineEditor_MoveLine(grid, down, layout.lines, layout.width);
}

void InlineEditorView_ReleaseFormat(Grid* grid) {
  if (grid != nullptr && grid->device != nullptr) grid->device->editorFormat.Reset();
}

void DrawInlineEditor(ID2D1RenderTarget* rt, Grid* grid, bool caretBlinks) {
  if (rt == nullptr || grid == nullptr || grid->inlineEditor.isActive == 0) return;
  InlineEditor& ed = grid->inlineEditor;
  const float s = grid->dpiScale;
  const D2D1_RECT_F box =
      D2D1::RectF(ed.boxX, ed.boxY, ed.boxX + ed.boxWidth, ed.boxY + ed.boxHeight);
  {
    Brush shadow(rt, 0, 0, 0, 0.3f);
    Brush outline(rt, 0.6f, 0.6f, 0.6f, 1);
    Brush white(rt, 1, 1, 1, 1);
    if (shadow.brush == nullptr || outline.brush == nullptr || white.brush == nullptr) return;
    rt->FillRectangle(
        D2D1::RectF(box.left + 2 * s, box.top + 2 * s, box.right + 2 * s, box.bottom + 2 * s),
        shadow.brush);
    rt->FillRectangle(box, white.brush);
    rt->DrawRectangle(box, outline.brush, 2 * s);
  }
  ID2D1SolidColorBrush* textBrush = Grid_Brush(grid, kBrushText);
  rt->PushAxisAlignedClip(D2D1::RectF(box.left, box.top, box.right - 48 * s, box.bottom),
                          D2D1_ANTIALIAS_MODE_ALIASED);
  const std::wstring& text = ed.edit.text;
  const float originX = box.left + 4 * s, originY = box.top + 4 * s;
  // What the box shows: the lines from its scroll down to its bottom.
  FollowCaretDown(DWrite_SharedFactory(), grid);
  const EditorLayout layout =
      LayOutEditor(DWrite_SharedFactory(), grid, ed.shownStart, ed.boxHeight, -1);
  if (!layout.lines.empty()) {
    if (ed.edit.selStart >= 0 && ed.edit.selEnd >= 0 && ed.edit.selStart != ed.edit.selEnd) {
      Brush selection(rt, 0.3f, 0.5f, 0.9f, 0.4f);
      if (selection.brush != nullptr) {
        for (const EditorPiece& piece : EditorLines_Selection(text, layout.lines, ed.edit.selStart,
                                                              ed.edit.selEnd, layout.width)) {
          rt->FillRectangle(D2D1::RectF(originX + piece.left, originY + piece.top,
                                        originX + piece.right, originY + piece.bottom),
                            selection.brush);
        }
      }
    }
    if (!text.empty() && textBrush != nullptr) DrawLines(rt, grid, layout, originX, originY);
  }
  if (caretBlinks) {
    const uint32_t now = GetTickCount();
    UINT blink = GetCaretBlinkTime();
    if (blink == 0 || blink == INFINITE) blink = 530;
    if (now - ed.lastBlinkTick >= blink) {
      ed.caretVisible = ed.caretVisible != 0 ? 0 : 1;
      ed.lastBlinkTick = now;
    }
  } else {
    ed.caretVisible = 1;
  }
  if (ed.caretVisible != 0 && ed.edit.caret >= 0 && textBrush != nullptr) {
    if (!layout.lines.empty()) {
      // A caret below the lines laid out lies below the box: nothing of it shows.
      if (EditorLines_Places(text, layout.lines, ed.edit.caret)) {
        const EditorCaret at = EditorLines_Caret(text, layout.lines, ed.edit.caret, layout.width);
        rt->DrawLine(D2D1::Point2F(originX + at.x, originY + at.top),
                     D2D1::Point2F(originX + at.x, originY + at.top + at.height), textBrush, 2);
        LogCaret(grid, originX + at.x, originY + at.top, originY + at.top + at.height);
      }
    } else {
      // No text format: 9.6 DIP a character, the box's height.
      const float x = originX + static_cast<float>(ed.edit.caret) * 9.6f;
      rt->DrawLine(D2D1::Point2F(x, originY), D2D1::Point2F(x, box.bottom - 4 * s), textBrush, 2);
    }
  }
  rt->PopAxisAlignedClip();
  DrawButton(rt, InlineEditor_AcceptButton(grid), ed.acceptHover != 0, true);
  DrawButton(rt, InlineEditor_CancelButton(grid), ed.cancelHover != 0, false);
}
