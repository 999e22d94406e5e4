/*
 * Runs the find-and-replace panel of a table, either docked as a bar along the bottom or floating
 * over the cells. Its state sits in the grid's ReplaceBox: opening and layout updates set the
 * panel's place, and ReplaceBox_GetLayout derives the fields and buttons from that place for
 * hit-testing. Keys and mouse input then edit the focused field, move the floating panel, close it
 * or start PerformReplaceAll. A mouse press begins a drag or a text selection that moves continue
 * and OnReplaceBoxMouseUp ends. Results go back as effects and outcomes for the caller to act on.
 */
#include "frontend/table/model/replace_panel.h"

#include <algorithm>
#include <cstdio>

#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/input_routing.h"

namespace {

constexpr float kFloatingWidth = 700, kFloatingHeight = 200;
constexpr float kFieldHeight = 42.59f;

// The factors come to 3.388 times base, 1.232 times the 2.75 band that ReplaceBox_GetLayout
// centres its controls in; base 10 gives a bar of 33.88 and a band of 27.5.
float BarHeight(float base) {
  return base * 2.5f * 1.1f * 1.232f;
}

// Writes both flags together so that exactly one field has the focus.
void Focus(ReplaceBox& box, bool find) {
  box.findFocused = find ? 1 : 0;
  box.replaceFocused = find ? 0 : 1;
}

// Turns a mouse x into a position in the field's text, which starts 5 to the right of the field's
// left edge. An empty field or a missing measuring function gives position 0.
int FieldPosition(const TextField& field, const PanelRect& rect, float x,
                  const PrefixWidth& width) {
  if (field.text.empty() || !width) return 0;
  return static_cast<int>(TextPositionFromX(field.text, x - rect.left - 5, width));
}

ReplaceOutcome Message(const wchar_t* text, const wchar_t* caption, ReplaceIcon icon) {
  ReplaceOutcome o;
  o.message = text;
  o.caption = caption;
  o.icon = icon;
  return o;
}

}  // namespace

SearchEffects OpenReplaceBox(Grid* grid, float base) {
  SearchEffects e;
  if (grid == nullptr) return e;
  // The other panels are closed before this one writes the shared bottomPanel fields, so the
  // values set below are the ones that stand.
  e.closeFormulaPanel = FormulaBox_CloseIfOpen(grid);
  if (SearchBox_IsOpen(grid)) CloseSearchBox(grid);
  ReplaceBox& box = grid->replaceBox;
  box.panelVisible = 1;
  Keys_ToPanel(grid);
  // The size comes from the last ReplaceBox_UpdateLayout. If either side is still zero both fall
  // back, to 1024 x 768, which puts a floating panel at x = (1024 - 700) / 2 = 162.
  const float W = box.tableWidth != 0 && box.tableHeight != 0 ? box.tableWidth : 1024;
  const float H = box.tableWidth != 0 && box.tableHeight != 0 ? box.tableHeight : 768;
  box.barHeight = BarHeight(base);
  if (box.isDocked != 0) {
    box.panelWidth = W;
    box.panelX = 0;
    box.panelHeight = box.barHeight;
    box.panelY = H - box.barHeight;
    grid->bottomPanelVisible = 1;
    grid->bottomPanelHeight = box.barHeight;
  } else {
    box.panelWidth = kFloatingWidth;
    box.panelHeight = kFloatingHeight;
    box.panelX = (W - kFloatingWidth) / 2;
    box.panelY = 100;
    grid->bottomPanelVisible = 0;
    grid->bottomPanelHeight = 0;
  }
  box.replaceHover = box.closeHover = box.lastReplaceCount = 0;
  // A selection of exactly one column wins over the current cell's column. If neither gives a
  // column, the target from before stays.
  int first = 0, last = 0;
  if (MultiSelection_Columns(grid, &first, &last) && first == last)
    box.targetColumn = first;
  else if (grid->currentCol >= 0 && grid->currentCol < grid->colCount)
    box.targetColumn = grid->currentCol;
  Focus(box, true);
  e.repaint = e.layoutChanged = true;
  return e;
}

SearchEffects CloseReplaceBox(Grid* grid) {
  SearchEffects e;
  if (grid == nullptr || grid->replaceBox.panelVisible == 0) return e;
  ReplaceBox& box = grid->replaceBox;
  box.panelVisible = 0;
  // Only a docked panel holds the bottom strip; closing a floating one leaves the flag as it is.
  if (box.isDocked != 0) grid->bottomPanelVisible = 0;
  // The texts are dropped on closing, so the panel opens with empty fields next time.
  TextEdit_Clear(box.find);
  TextEdit_Clear(box.replace);
  box.selectingText = box.closeHover = box.lastReplaceCount = 0;
  e.repaint = e.layoutChanged = true;
  return e;
}

void ReplaceBox_UpdateLayout(Grid* grid, float width, float height, float base) {
  if (grid == nullptr) return;
  ReplaceBox& box = grid->replaceBox;
  // Stored even while the panel is hidden, because OpenReplaceBox places it by this size. The raw
  // values are kept; the 800 x 600 fallback below serves only this pass.
  box.tableWidth = width;
  box.tableHeight = height;
  if (box.panelVisible == 0) return;
  if (width <= 0) width = 800;
  if (height <= 0) height = 600;
  box.barHeight = BarHeight(base);
  if (box.isDocked != 0) {
    grid->bottomPanelHeight = box.barHeight;
    box.panelWidth = width;
    box.panelHeight = box.barHeight;
    box.panelX = 0;
    box.panelY = height - box.barHeight;
    return;
  }
  const float r = grid->rowHeaderWidth, h = grid->headerHeight;
  const float lo = r + 10, hi = width - kFloatingWidth - 10;
  // Centres the panel in the space right of the row headers: width 1000 with 50 of row headers
  // gives 250 / 2 + 50 = 175. In a window too narrow for both margins the left one wins and the
  // panel runs over on the right. This is recomputed on each pass, so a dragged x does not last.
  box.panelX = std::max(lo, (width - r - kFloatingWidth) / 2 + r);
  if (hi < box.panelX && lo < hi) box.panelX = hi;
  const float bottom = height - box.panelHeight - 10;
  // Unlike x, y keeps its dragged value and is only pulled up: height 600 and panel height 200
  // allow 390 at most. When that limit would come too near the header, y is left alone.
  if (box.panelY > bottom && bottom > h + 10) box.panelY = bottom;
}

ReplaceBoxLayout ReplaceBox_GetLayout(const Grid* grid, float base) {
  ReplaceBoxLayout l;
  if (grid == nullptr) return l;
  const ReplaceBox& box = grid->replaceBox;
  const float band = 2.75f * base;
  if (box.isDocked != 0) {
    const float f = 0.98f * band, b = 0.85f * band;
    // Centres the band in the bar; the fields hang from its top, and the slightly lower button is
    // centred in it again. From panelX 0 the lefts are 15, 250, 485, 553 and 618, so the button
    // ends at 698.
    const float t = box.panelY + (box.panelHeight - band) / 2;
    l.find = {box.panelX + 15, t, 225, f};
    l.replace = {l.find.left + 235, t, 225, f};
    l.label = {l.replace.left + 235, t, 68, f};
    l.value = {l.label.left + 68, t, 50, f};
    l.button = {l.value.left + 65, t + (band - b) / 2, 80, b};
    l.close = {box.panelX + box.panelWidth - 1.15f * b - 1, box.panelY + 1, 1.15f * b, b};
    return l;
  }
  // Floating field places are fixed offsets from the panel's corner; base scales only the button
  // and the close box. At panelY 100 the find field is at 145, the replace field at 197.59 and the
  // button at 255.18.
  l.find = {box.panelX + 15, box.panelY + 45, 300, kFieldHeight};
  l.replace = {box.panelX + 15, l.find.top + 52.59f, 300, kFieldHeight};
  // The column label and its value sit beside the find field rather than over it.
  l.label = {l.find.left + l.find.width + 15, l.find.top, 68, kFieldHeight};
  l.value = {l.label.left + 68, l.find.top, 50, kFieldHeight};
  l.button = {box.panelX + 15, l.replace.top + 57.59f, 80, band};
  l.close = {box.panelX + box.panelWidth - 34.9f, box.panelY + 5, 1.15f * band, band};
  return l;
}

bool IsPointInReplaceBox(const Grid* grid, float x, float y) {
  if (grid == nullptr || grid->replaceBox.panelVisible == 0) return false;
  const ReplaceBox& b = grid->replaceBox;
  return PanelRect{b.panelX, b.panelY, b.panelWidth, b.panelHeight}.Contains(x, y);
}

// Does not look at panelVisible, and the focus flags outlive closing, so callers check visibility
// first.
TextField* ReplaceBox_FocusedField(Grid* grid) {
  if (grid == nullptr) return nullptr;
  ReplaceBox& box = grid->replaceBox;
  if (box.findFocused != 0) return &box.find;
  if (box.replaceFocused != 0) return &box.replace;
  return nullptr;
}

void OnReplaceBoxChar(Grid* grid, wchar_t c) {
  if (grid == nullptr || grid->replaceBox.panelVisible == 0) return;
  if (TextField* field = ReplaceBox_FocusedField(grid))
    TextEdit_OnChar(*field, c, kReplaceFieldRules);
}

void OnReplaceBoxKeyDown(Grid* grid, EditKey key, KeyModifiers mods, TextClipboard* clip,
                         ReplaceOutcome* outcome) {
  if (grid == nullptr || grid->replaceBox.panelVisible == 0) return;
  ReplaceBox& box = grid->replaceBox;
  switch (key) {
    case EditKey::Tab:
      // Tab swaps the two fields, in whichever direction it is pressed.
      Focus(box, box.findFocused == 0);
      return;
    case EditKey::Enter: {
      // The replacement runs even when outcome is null; only its report is dropped then.
      ReplaceOutcome o = PerformReplaceAll(grid);
      if (outcome != nullptr) *outcome = std::move(o);
      return;
    }
    case EditKey::Escape:
      CloseReplaceBox(grid);
      return;
    default:
      break;
  }
  if (TextField* field = ReplaceBox_FocusedField(grid))
    TextEdit_OnKey(*field, key, mods, kReplaceFieldRules, clip);
}

void OnReplaceBoxMouseDown(Grid* grid, float x, float y, float base, uint32_t tick,
                           uint32_t doubleClickMs, const PrefixWidth& findWidth,
                           const PrefixWidth& replaceWidth, ReplaceOutcome* outcome) {
  if (grid == nullptr || grid->replaceBox.panelVisible == 0) return;
  ReplaceBox& box = grid->replaceBox;
  const ReplaceBoxLayout l = ReplaceBox_GetLayout(grid, base);
  // The close box must be tested before the drag strip: it begins 34.9 from the panel's right edge
  // and the strip reaches to 29.9, so they overlap.
  if (l.close.Contains(x, y)) {
    CloseReplaceBox(grid);
    return;
  }
  if (l.button.Contains(x, y)) {
    ReplaceOutcome o = PerformReplaceAll(grid);
    if (outcome != nullptr) *outcome = std::move(o);
    return;
  }
  if (box.isDocked == 0 && x >= box.panelX && x <= box.panelX + box.panelWidth - 29.9f &&
      y >= box.panelY && y <= box.panelY + 28) {
    // Remembers where both mouse and panel were, so that moves are measured from the press and
    // don't add up rounding: pressed at 300 with the panel at 200, a move to 340 puts it at 240
    // before limits.
    box.dragMouseX = x;
    box.dragMouseY = y;
    box.dragPanelX = box.panelX;
    box.dragPanelY = box.panelY;
    box.isDragging = 1;
    return;
  }
  const bool onFind = l.find.Contains(x, y);
  if (!onFind && !l.replace.Contains(x, y)) return;
  Focus(box, onFind);
  TextField& field = onFind ? box.find : box.replace;
  const int position =
      FieldPosition(field, onFind ? l.find : l.replace, x, onFind ? findWidth : replaceWidth);
  // Each field has its own click counter, so a click in one and a quick click in the other don't
  // make a double click.
  const int clicks =
      ClickCounter_Press(onFind ? box.findClicks : box.replaceClicks, tick, x, y, doubleClickMs, 4);
  TextEdit_Press(field, position, clicks);
  box.selectingText = 1;
}

void OnReplaceBoxMouseMove(Grid* grid, float x, float y, float base, const PrefixWidth& findWidth,
                           const PrefixWidth& replaceWidth) {
  if (grid == nullptr || grid->replaceBox.panelVisible == 0) return;
  ReplaceBox& box = grid->replaceBox;
  // Cleared first, so neither button looks hovered while the panel is dragged or text is being
  // selected.
  box.replaceHover = box.closeHover = 0;
  if (box.isDragging != 0) {
    const float w = box.tableWidth > 0 ? box.tableWidth : 800;
    const float h = box.tableHeight > 0 ? box.tableHeight : 600;
    box.panelX = std::max(x - box.dragMouseX + box.dragPanelX, grid->rowHeaderWidth + 10);
    box.panelY = std::max(y - box.dragMouseY + box.dragPanelY, grid->headerHeight + 10);
    // Applied after the lower limits, so in a small window the right and bottom margins win over
    // the row headers and the header.
    box.panelX = std::min(box.panelX, w - box.panelWidth - 10);
    box.panelY = std::min(box.panelY, h - box.panelHeight - 10);
    return;
  }
  const ReplaceBoxLayout l = ReplaceBox_GetLayout(grid, base);
  // Works on the focused field wherever the mouse is, so a selection goes on after the pointer
  // leaves the field.
  if (box.selectingText != 0) {
    TextField* field = ReplaceBox_FocusedField(grid);
    if (field != nullptr && !field->text.empty()) {
      const bool find = field == &box.find;
      TextEdit_DragTo(*field, FieldPosition(*field, find ? l.find : l.replace, x,
                                            find ? findWidth : replaceWidth));
    }
    return;
  }
  box.replaceHover = l.button.Contains(x, y) ? 1 : 0;
  box.closeHover = l.close.Contains(x, y) ? 1 : 0;
}

// Has no visibility check, so a drag or selection also ends when the panel was closed before the
// button came up.
void OnReplaceBoxMouseUp(Grid* grid) {
  if (grid == nullptr) return;
  grid->replaceBox.selectingText = 0;
  grid->replaceBox.isDragging = 0;
}

// Checks the find text before the engine, so an empty one is reported first; an empty replacement
// is accepted. The panel stays open with its texts, and ran is set only when the engine call
// succeeded.
ReplaceOutcome PerformReplaceAll(Grid* grid) {
  if (grid == nullptr) return {};
  ReplaceBox& box = grid->replaceBox;
  if (box.find.text.empty())
    return Message(L"Please enter text to find", L"Replace", ReplaceIcon::Information);
  const std::string find = tablarium::frontend::WideToUtf8(box.find.text);
  const std::string replace = tablarium::frontend::WideToUtf8(box.replace.text);
  if (Grid_Engine(grid) == nullptr)
    return Message(L"No spreadsheet loaded", L"Replace", ReplaceIcon::Error);
  SS_SearchOptions o{};
  o.whole_cell = true;
  o.search_values = true;
  o.start_row = o.start_col = o.end_row = o.end_col = -1;
  // A target outside the grid, for instance after columns went away, leaves all four bounds at -1.
  // With a valid target, end_row alone stays -1.
  if (box.targetColumn >= 0 && box.targetColumn < grid->colCount) {
    o.start_row = 0;
    o.start_col = o.end_col = box.targetColumn;
  }
  int32_t count = 0;
  if (!Engine_ReplaceAll(grid->spreadsheet, find.c_str(), replace.c_str(), o, count)) {
    wchar_t text[256];
    std::swprintf(text, 256, L"Replace operation failed (error code: %d)",
                  Engine_LastError(grid->spreadsheet).code);
    return Message(text, L"Replace Error", ReplaceIcon::Error);
  }
  box.lastReplaceCount = count;
  wchar_t text[256];
  std::swprintf(text, 256, L"Replaced %d occurrence(s)", count);
  ReplaceOutcome out = Message(text, L"Replace Complete", ReplaceIcon::Information);
  out.ran = true;
  out.count = count;
  // A run that replaced nothing counts as run but does not mark the table as modified.
  out.markModified = count > 0;
  return out;
}

// Unlike most functions here it needs a grid that is not null.
bool ReplaceBox_IsOpen(const Grid* grid) {
  return grid->replaceBox.panelVisible != 0;
}
