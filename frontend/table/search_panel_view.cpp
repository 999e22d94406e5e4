/*
 * Draws the open search panel and keeps the text formats and the brush it needs in the grid
 * device's search record. DrawSearchBox makes whatever is missing, computes the layout once and
 * passes it to one helper per group of elements, which paint through a shared Painter. Text
 * positions come from SearchBoxView_PrefixWidth, which the pointer handling also uses, so the
 * drawn caret and a click's hit test rest on the same widths. Closing the panel releases the
 * record, and the next draw of an open panel fills it again.
 */
#include "frontend/table/search_panel_view.h"

#include <algorithm>
#include <string>

#include "frontend/common/dwrite_helpers.h"
#include "frontend/table/model/inline_editor.h"
#include "frontend/table/model/input_routing.h"
#include "frontend/table/model/search_panel.h"
#include "frontend/table/panel_views.h"

namespace {

constexpr const wchar_t* kFamily = L"Open Sans";

// A bold format, centred both ways, made for one frame (the column box and the result count).
struct FrameFormat {
  // If the factory is null or creation fails, format stays null and the caller falls back to one
  // of the panel's lasting formats. format borrows from owned, so it is valid no longer than this
  // object.
  FrameFormat(IDWriteFactory* factory, float size) {
    if (factory != nullptr &&
        SUCCEEDED(DWrite_CreateTextFormat(factory, kFamily, nullptr, DWRITE_FONT_WEIGHT_BOLD,
                                          DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                          size, L"", &owned))) {
      DWrite_SetTextAlignment(owned.Get(), DWRITE_TEXT_ALIGNMENT_CENTER);
      DWrite_SetParagraphAlignment(owned.Get(), DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
      format = owned.Get();
    }
  }
  ComPtr<IDWriteTextFormat> owned;
  IDWriteTextFormat* format = nullptr;
};

// The panel's field and button formats; null while it has none.
IDWriteTextFormat* SearchField(const Grid* grid) {
  return grid->device != nullptr ? grid->device->search.field.Get() : nullptr;
}
IDWriteTextFormat* SearchButton(const Grid* grid) {
  return grid->device != nullptr ? grid->device->search.button.Get() : nullptr;
}

// Every element is drawn with the panel's one brush, recoloured for each use.
class Painter {
 public:
  Painter(ID2D1RenderTarget* rt, ID2D1SolidColorBrush* brush) : rt_(rt), brush_(brush) {}
  // Returns the same brush on each call, so two results held at once would both show the later
  // colour. Ask for a colour right before the draw that uses it.
  ID2D1SolidColorBrush* Colour(float r, float g, float b, float a = 1.0f) {
    brush_->SetColor(D2D1::ColorF(r, g, b, a));
    return brush_;
  }
  void Fill(const D2D1_RECT_F& rect, D2D1_COLOR_F c) {
    rt_->FillRectangle(rect, Colour(c.r, c.g, c.b, c.a));
  }
  void Outline(const D2D1_RECT_F& rect, D2D1_COLOR_F c, float width) {
    rt_->DrawRectangle(rect, Colour(c.r, c.g, c.b, c.a), width);
  }
  void Text(const std::wstring& text, IDWriteTextFormat* format, const D2D1_RECT_F& rect,
            D2D1_COLOR_F c) {
    // Empty text or a missing format draws nothing, which lets DrawChoices and the buttons pass a
    // format without checking it first.
    if (text.empty() || format == nullptr) return;
    rt_->DrawText(text.c_str(), static_cast<UINT32>(text.size()), format, &rect,
                  Colour(c.r, c.g, c.b, c.a), D2D1_DRAW_TEXT_OPTIONS_CLIP,
                  DWRITE_MEASURING_MODE_NATURAL);
  }
  ID2D1RenderTarget* rt() const { return rt_; }

 private:
  ID2D1RenderTarget* rt_;
  ID2D1SolidColorBrush* brush_;
};

D2D1_COLOR_F C(float r, float g, float b, float a = 1.0f) {
  return D2D1::ColorF(r, g, b, a);
}

void DrawField(Painter& p, Grid* grid, const SearchBoxLayout& l, IDWriteFactory* factory,
               bool still) {
  const SearchBox& box = grid->searchBox;
  const D2D1_RECT_F field = PanelView_Rect(l.field);
  p.Fill(field, C(1, 1, 1));
  p.Outline(field, C(0.6f, 0.6f, 0.6f), 1);
  const std::wstring& text = box.query.text;
  // The text starts 8 DIP inside the field; the clip below leaves the same margin on the right.
  const float origin = field.left + 8;
  const PrefixWidth width = SearchBoxView_PrefixWidth(grid);
  // Gives the x of a position in the query. With field.left at 100 and a width of 21 for the first
  // three units, position 3 lies at 100 + 8 + 21 = 129. Position 0, a negative one or missing
  // widths give the origin.
  const auto xAt = [&](int position) {
    if (position <= 0 || !width) return origin;
    return origin + XFromTextPosition(text, static_cast<std::size_t>(position), width);
  };
  // A negative selStart or selEnd means that nothing is selected. The band is filled before the
  // text is drawn, so the letters lie on top of the translucent blue.
  if (box.query.selStart >= 0 && box.query.selEnd >= 0 && !text.empty() && factory != nullptr &&
      SearchField(grid) != nullptr) {
    const auto [lo, hi] = TextEdit_SelectionSpan(box.query);
    p.Fill(D2D1::RectF(xAt(lo), field.top + 4, xAt(hi), field.bottom - 4),
           C(0.4f, 0.6f, 1.0f, 0.4f));
  }
  if (!text.empty() && SearchField(grid) != nullptr) {
    const D2D1_RECT_F clip = D2D1::RectF(origin, field.top, field.right - 8, field.bottom);
    // The clip option alone is ignored under Wine.
    p.rt()->PushAxisAlignedClip(clip, D2D1_ANTIALIAS_MODE_ALIASED);
    // Cut at the same TextShownUnits limit that SearchBoxView_PrefixWidth uses, so the drawn text
    // and the measured widths end at the same unit.
    p.Text(text.substr(0, TextShownUnits(text, l.field.width)), SearchField(grid), clip,
           C(0, 0, 0));
    p.rt()->PopAxisAlignedClip();
  }
  // The caret is shown in even half seconds: tick 1200 gives 2 and shows it, tick 1700 gives 3 and
  // hides it. Something must repaint the field for this to be seen, which SearchPanel_OnBlinkTimer
  // does.
  const bool phase = still || (GetTickCount() / 500) % 2 == 0;
  // Left out while a cell editor is open or the grid has the keys, since typing does not go to
  // this field then.
  if (phase && !InlineEditor_IsOpen(grid) && !Keys_GridHasThem(grid)) {
    // The clamp keeps the caret within the text, and the min below holds it 2 DIP inside the
    // field's right edge when the query is longer than the field.
    const int caret = std::clamp(box.query.caret, 0, static_cast<int>(text.size()));
    const float x = std::min(xAt(caret), field.right - 2);
    p.rt()->DrawLine(D2D1::Point2F(x, field.top + 4), D2D1::Point2F(x, field.bottom - 4),
                     p.Colour(0, 0, 0), 1.5f);
  }
}

void DrawIndicator(Painter& p, const Grid* grid, const SearchBoxLayout& l, bool still) {
  const SearchBox& box = grid->searchBox;
  if (box.searchRunning == 0) return;
  // Counted from the start of the search, so the square is lit for the first 500 ms and dark for
  // the next 500, whatever the system tick was when the search began.
  if (!still && ((GetTickCount() - box.searchStartTick) / 500) % 2 != 0) return;
  // Placed from the panel's right edge: a panel at 0 that is 1000 wide puts the square at 929.4 to
  // 939.4.
  const float x = box.panelX + box.panelWidth - 70.6f, y = l.search.top + 6;
  const D2D1_RECT_F square = D2D1::RectF(x, y, x + 10, y + 10);
  p.Fill(square, C(0, 0.6f, 1));
  p.Outline(square, C(0, 0.4f, 0.8f), 1.5f);
}

void DrawColumn(Painter& p, const Grid* grid, const SearchBoxLayout& l, IDWriteFactory* factory) {
  if (SearchField(grid) == nullptr) return;
  p.Text(L"Column:", SearchField(grid), PanelView_Rect(l.label), C(0.3f, 0.3f, 0.3f));
  const D2D1_RECT_F cell = PanelView_Rect(l.columnBox);
  p.Fill(cell, C(0.95f, 0.95f, 0.95f));
  p.Outline(cell, C(0.7f, 0.7f, 0.7f), 1);
  const std::wstring name = SearchBox_ColumnText(grid);
  // Compared with the placeholder that SearchBox_ColumnText gives when there is no column. If that
  // text changes there, it must change here too, or the placeholder is drawn in black like a real
  // name.
  const bool none = name == L"---";
  // Made anew for each frame, so its size follows PanelView_Size without anything to invalidate.
  // The button's format stands in if it cannot be made.
  FrameFormat bold(factory, PanelView_Size(1.056f) * 1.25f);
  p.Text(name, bold.format != nullptr ? bold.format : SearchButton(grid), cell,
         none ? C(0.5f, 0.5f, 0.5f) : C(0, 0, 0));
}

void DrawSearchButton(Painter& p, const Grid* grid, const PanelRect& r, const wchar_t* label,
                      bool enabled, bool hover) {
  const D2D1_RECT_F rect = PanelView_Rect(r);
  // A disabled button is not lit, even when its hover flag is set.
  const bool lit = enabled && hover;
  const D2D1_COLOR_F fill = lit       ? C(0.85f, 0.86f, 0.88f)
                            : enabled ? C(0.9f, 0.91f, 0.92f)
                                      : C(0.82f, 0.84f, 0.87f);
  if (lit) {
    // Three translucent black copies, the farthest first, make a soft shadow. Where they overlap
    // the darkness builds up, from 0.06 at the outer rim through about 0.15 to about 0.28 nearest
    // the button. The button's own fill must come after them to cover the rest.
    const float shifts[3] = {3, 2, 1}, alphas[3] = {0.06f, 0.1f, 0.15f};
    for (int i = 0; i < 3; ++i) {
      p.Fill(D2D1::RectF(rect.left + shifts[i], rect.top + shifts[i], rect.right + shifts[i],
                         rect.bottom + shifts[i]),
             C(0, 0, 0, alphas[i]));
    }
  }
  p.Fill(rect, fill);
  p.Outline(rect, lit ? C(0.5f, 0.65f, 0.55f) : C(0.82f, 0.84f, 0.87f), 3);
  p.Text(label, SearchButton(grid), rect, enabled ? C(0.1f, 0.1f, 0.1f) : C(0.6f, 0.6f, 0.6f));
}

void DrawCount(Painter& p, const Grid* grid, const SearchBoxLayout& l, IDWriteFactory* factory) {
  const SearchBox& box = grid->searchBox;
  const std::wstring count = SearchBox_ResultCountText(box);
  // SearchBox_ResultCountText decides whether there is anything to show; an empty text leaves the
  // space blank.
  if (count.empty() || SearchField(grid) == nullptr) return;
  FrameFormat bold(factory, PanelView_Size(1.3f));
  p.Text(count, bold.format != nullptr ? bold.format : SearchField(grid), PanelView_Rect(l.count),
         C(0.2f, 0.5f, 0.2f));
}

void DrawChoices(Painter& p, const Grid* grid, const SearchBoxLayout& l) {
  const SearchBox& box = grid->searchBox;
  // The index doubles as the value of searchMode: 0 is the exact choice and 1 the one with typos,
  // so the order of the centres matters.
  const float centres[2] = {l.exactCentreX, l.typosCentreX};
  for (int i = 0; i < 2; ++i) {
    const D2D1_POINT_2F at = D2D1::Point2F(centres[i], l.choiceCentreY);
    p.rt()->DrawEllipse(D2D1::Ellipse(at, 7, 7), p.Colour(0.5f, 0.5f, 0.5f), 1.5f);
    if (box.searchMode == i) {
      p.rt()->FillEllipse(D2D1::Ellipse(at, 4.5f, 4.5f), p.Colour(0, 0.52f, 0.93f));
    }
  }
  p.Text(L"Exact", SearchField(grid), PanelView_Rect(l.exactLabel), C(0.2f, 0.2f, 0.2f));
  p.Text(L"With typos:", SearchField(grid), PanelView_Rect(l.typosLabel), C(0.2f, 0.2f, 0.2f));
  if (!l.showTypoButtons) return;
  for (int i = 0; i < 3; ++i) {
    const D2D1_RECT_F rect = PanelView_Rect(l.typo[i]);
    // typoCount counts from 1 while typoHover holds the index from 0. For the button labelled 2, i
    // is 1, so it is chosen when typoCount is 2 and hovered when typoHover is 1.
    const bool chosen = box.typoCount == i + 1;
    p.Fill(rect, chosen               ? C(0, 0.52f, 0.93f)
                 : box.typoHover == i ? C(0.9f, 0.9f, 0.9f)
                                      : C(0.95f, 0.95f, 0.95f));
    p.Outline(rect, chosen ? C(0, 0.4f, 0.7f) : C(0.7f, 0.7f, 0.7f), chosen ? 1.5f : 1.0f);
    p.Text(std::to_wstring(i + 1), SearchButton(grid), rect,
           chosen ? C(1, 1, 1) : C(0.2f, 0.2f, 0.2f));
  }
}

// A collection button: plain, or a toggle drawn blue while on.
void DrawCollectionButton(Painter& p, const Grid* grid, const PanelRect& r, const wchar_t* label,
                          bool enabled, bool hover, bool on) {
  const D2D1_ROUNDED_RECT rect = D2D1::RoundedRect(PanelView_Rect(r), 4, 4);
  D2D1_COLOR_F fill = C(0.95f, 0.95f, 0.95f), edge = C(0.8f, 0.8f, 0.8f),
               text = C(0.6f, 0.6f, 0.6f);
  // on counts only while the button is enabled. If the filter is flagged active but the collection
  // is empty, Show Collection is drawn grey and not blue.
  if (enabled && on) {
    fill = hover ? C(0, 0.47f, 0.84f) : C(0, 0.52f, 0.93f);
    edge = C(0, 0.4f, 0.7f);
    text = C(1, 1, 1);
  } else if (enabled) {
    fill = hover ? C(0.9f, 0.9f, 0.9f) : C(0.95f, 0.95f, 0.95f);
    edge = hover ? C(0.6f, 0.6f, 0.6f) : C(0.7f, 0.7f, 0.7f);
    text = C(0, 0, 0);
  }
  p.rt()->FillRoundedRectangle(rect, p.Colour(fill.r, fill.g, fill.b, fill.a));
  p.rt()->DrawRoundedRectangle(rect, p.Colour(edge.r, edge.g, edge.b, edge.a),
                               enabled && on ? 2.0f : 1.0f);
  p.Text(label, SearchButton(grid), PanelView_Rect(r), text);
}

void DrawCollectionButtons(Painter& p, const Grid* grid, const SearchBoxLayout& l) {
  const SearchBox& box = grid->searchBox;
  // Without an engine handle the three collection buttons are left out altogether, not drawn as
  // disabled.
  if (grid->spreadsheet == nullptr) return;
  // Adding needs at least one hit that has not yet been added, so the button turns grey once the
  // present results are in the collection.
  const bool canAdd = box.hasSearchResults != 0 && box.searchResultsCount >= 1 &&
                      box.searchResultsAddedToCollection == 0;
  const bool filled = box.collectionSize > 0;
  DrawCollectionButton(p, grid, l.add, L"Add to Collection", canAdd, box.addHover != 0, false);
  DrawCollectionButton(p, grid, l.show, L"Show Collection", filled, box.showHover != 0,
                       box.collectionFilterActive != 0);
  DrawCollectionButton(p, grid, l.clear, L"Clear", filled, box.clearHover != 0, false);
}

void DrawClose(Painter& p, const SearchBox& box) {
  // The square is 26 wide and starts 27 from the panel's right edge, which leaves 1 DIP of margin
  // there as at the top. The cross reaches 6 DIP each way from the centre at 13.
  const float left = box.panelX + box.panelWidth - 27, top = box.panelY + 1;
  const D2D1_RECT_F square = D2D1::RectF(left, top, left + 26, top + 26);
  p.Fill(square, box.closeHover != 0 ? C(0.988f, 0.647f, 0.647f) : C(0.98f, 0.98f, 0.98f));
  p.Outline(square, C(0.82f, 0.84f, 0.87f), 3);
  const float cx = left + 13, cy = top + 13;
  ID2D1SolidColorBrush* cross = p.Colour(0.067f, 0.094f, 0.153f);
  p.rt()->DrawLine(D2D1::Point2F(cx - 6, cy - 6), D2D1::Point2F(cx + 6, cy + 6), cross, 2.5f);
  p.rt()->DrawLine(D2D1::Point2F(cx + 6, cy - 6), D2D1::Point2F(cx - 6, cy + 6), cross, 2.5f);
}

}  // namespace

void SearchBoxView_EnsureFormats(Grid* grid) {
  // A closed panel gets no formats, so callers may call this on each press or frame without
  // bringing back what SearchBoxView_Release dropped.
  if (grid == nullptr || grid->searchBox.panelVisible == 0 || Grid_WriteFactory(grid) == nullptr)
    return;
  if (GridDevice* device = Grid_Device(grid)) PanelView_EnsureFormats(grid, device->search);
}

void SearchBoxView_Release(Grid* grid) {
  // Assigning an empty record releases the formats and the brush together. A grid without a device
  // is left without one.
  if (grid != nullptr && grid->device != nullptr) grid->device->search = PanelDevice{};
}

PrefixWidth SearchBoxView_PrefixWidth(Grid* grid) {
  // The empty result is a value callers must test for, as DrawField does before it measures.
  if (grid == nullptr || Grid_WriteFactory(grid) == nullptr || SearchField(grid) == nullptr)
    return {};
  const std::wstring& text = grid->searchBox.query.text;
  const float shown = SearchBox_GetDockedLayout(grid, PanelView_Base()).field.width;
  // Measuring stops at the units that fit the field's width, so a very long query costs no more
  // than its visible part.
  return PrefixWidthUpTo(
      DWrite_PrefixWidth(Grid_WriteFactory(grid), SearchField(grid), text.c_str()),
      TextShownUnits(text, shown));
}

void DrawSearchBox(ID2D1RenderTarget* rt, Grid* grid, bool still) {
  if (rt == nullptr || grid == nullptr || grid->searchBox.panelVisible == 0) return;
  SearchBox& box = grid->searchBox;
  SearchBoxView_EnsureFormats(grid);
  GridDevice* device = Grid_Device(grid);
  if (device == nullptr) return;
  // The brush belongs to the render target, so it is made on first use here and made again after a
  // release. On failure it is left null and the panel is skipped for this frame; the next frame
  // tries again.
  if (device->search.brush == nullptr &&
      FAILED(rt->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), &device->search.brush))) {
    device->search.brush.Reset();
    return;
  }
  Painter p(rt, device->search.brush.Get());
  const SearchBoxLayout l = SearchBox_GetDockedLayout(grid, PanelView_Base());
  IDWriteFactory* factory = Grid_WriteFactory(grid);
  DrawField(p, grid, l, factory, still);
  DrawIndicator(p, grid, l, still);
  DrawColumn(p, grid, l, factory);
  const bool canSearch = !box.query.text.empty() && box.selectedColumn >= 0;
  // Previous needs results that still match the query. Once they are marked outdated it turns
  // grey, while Search and All stay enabled.
  const bool shown = box.hasSearchResults != 0 && box.resultsOutdated == 0;
  DrawSearchButton(p, grid, l.search, L"Search", canSearch, box.searchHover != 0);
  DrawSearchButton(p, grid, l.previous, L"Previous", canSearch && shown, box.previousHover != 0);
  DrawSearchButton(p, grid, l.all, L"All", canSearch, box.allHover != 0);
  DrawCount(p, grid, l, factory);
  DrawChoices(p, grid, l);
  DrawCollectionButtons(p, grid, l);
  DrawClose(p, box);
}
