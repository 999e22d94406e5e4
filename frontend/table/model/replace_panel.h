#pragma once
// The find-and-replace panel's logic over the Grid's ReplaceBox: opening, layout (floating; the
// docked layout too), the two fields' keys and presses, moving the floating box and the
// replacement through ss_replace_all. Reached only through its posted command. Interface thread.
#include <cstdint>
#include <string>

#include "frontend/common/model/text_edit.h"
#include "frontend/common/model/text_position.h"
#include "frontend/table/model/search_panel.h"

struct Grid;

// Every field zero at creation (texts absent, whole-sheet flag off: targetColumn 0).
struct ReplaceBox {
  int panelVisible = 0;
  float panelX = 0, panelY = 0, panelWidth = 0, panelHeight = 0;
  TextField find, replace;
  int findFocused = 0, replaceFocused = 0;
  ClickCounter findClicks, replaceClicks;
  int selectingText = 0;
  int replaceHover = 0, closeHover = 0;
  int targetColumn = 0;
  float tableWidth = 0, tableHeight = 0;
  int isDocked = 0;
  float barHeight = 0;
  int lastReplaceCount = 0;
  int isDragging = 0;
  float dragMouseX = 0, dragMouseY = 0, dragPanelX = 0, dragPanelY = 0;
};

struct ReplaceBoxLayout {
  PanelRect find, replace, label, value, button, close;
};

enum class ReplaceIcon { Information, Error };

// What PerformReplaceAll leaves to the window: a message box (no owner), and after a replacement
// the table marked modified.
struct ReplaceOutcome {
  bool ran = false;  // the replacement ran and succeeded
  std::wstring message, caption;
  ReplaceIcon icon = ReplaceIcon::Information;
  int count = 0;
  bool markModified = false;
};

// base: FontSize_GetScaled(main window DPI, 1.0). Opening closes the formula and search panels.
SearchEffects OpenReplaceBox(Grid* grid, float base);
SearchEffects CloseReplaceBox(Grid* grid);
bool ReplaceBox_IsOpen(const Grid* grid);
void ReplaceBox_UpdateLayout(Grid* grid, float width, float height, float base);
ReplaceBoxLayout ReplaceBox_GetLayout(const Grid* grid, float base);
bool IsPointInReplaceBox(const Grid* grid, float x, float y);
// The focused field (find, else replace), or null.
TextField* ReplaceBox_FocusedField(Grid* grid);

void OnReplaceBoxChar(Grid* grid, wchar_t c);
// Tab swaps the fields, Enter replaces (the outcome is filled), Escape closes.
void OnReplaceBoxKeyDown(Grid* grid, EditKey key, KeyModifiers mods, TextClipboard* clip,
                         ReplaceOutcome* outcome);
// `width` measures prefixes of the pressed field's text (empty: no format).
void OnReplaceBoxMouseDown(Grid* grid, float x, float y, float base, uint32_t tick,
                           uint32_t doubleClickMs, const PrefixWidth& findWidth,
                           const PrefixWidth& replaceWidth, ReplaceOutcome* outcome);
void OnReplaceBoxMouseMove(Grid* grid, float x, float y, float base, const PrefixWidth& findWidth,
                           const PrefixWidth& replaceWidth);
void OnReplaceBoxMouseUp(Grid* grid);

// ss_replace_all changes the find text in every cell of the table (it has no range), so the
// message names no column.
ReplaceOutcome PerformReplaceAll(Grid* grid);
