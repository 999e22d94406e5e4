/*
 * Turns a grid's zoom, size and running operations into status-bar text and block positions. The
 * shown slots feed both the state text and, through their number n, the two layout functions,
 * which share the square size of 0.4 x height. Nothing is stored between calls.
 */
#include "frontend/window/model/status_bar_model.h"

#include <algorithm>
#include <cwchar>

#include "frontend/table/model/grid.h"
#include "frontend/table/model/progress_slots.h"

std::wstring StatusBar_MainText(const Grid* grid) {
  if (grid == nullptr) return L"Ready";
  wchar_t text[160];
  std::swprintf(text, sizeof text / sizeof text[0], L"%lsZoom: %.0f%% | Rows: %d | Columns: %d",
                grid->fileLoading != 0 ? L"Loading... | " : L"",
                static_cast<double>(grid->zoom) * 100.0, grid->rowCount, grid->colCount);
  return text;
}

int StatusBar_LitSquares(float progress) {
  if (progress >= 0.95f) return 10;
  return std::clamp(static_cast<int>(progress * 10.0f), 0, 10);
}

std::vector<int> StatusBar_ShownSlots(const Grid* grid) {
  std::vector<int> shown;
  if (grid == nullptr || ProgressSlots_InUse(grid) <= 0) return shown;
  for (int i = 0; i < kSlotCount; ++i) {
    if (ProgressSlot_IsShown(grid, i)) shown.push_back(i);
  }
  return shown;
}

std::wstring StatusBar_ShownState(const Grid* grid, const std::wstring& notice, bool maximized) {
  std::wstring state = notice;
  state += L'\n';
  state += StatusBar_MainText(grid);
  for (int slot : StatusBar_ShownSlots(grid)) {
    state += L'\n';
    state += ProgressSlot_GetLabel(grid, slot);
    state += L'\t';
    // Uses the lit squares, not the raw progress: going from 0.31 to 0.39 keeps 3 squares and so
    // the same text.
    state += std::to_wstring(StatusBar_LitSquares(ProgressSlot_GetProgress(grid, slot)));
  }
  if (maximized) state += L"\nmaximized";
  return state;
}

// The sizes are filled in even when left stays empty. With height 25 and a label of at most 50, a
// square is 10 and a block 60 + 5 + 125 = 190 wide, so a single block starts at width - 225.
ProgressBlocks StatusBar_LayoutBlocks(float width, float height, float widestLabel, int n) {
  ProgressBlocks blocks;
  blocks.labelWidth = std::max(widestLabel, 50.0f) + 10;
  blocks.square = 0.4f * height;
  blocks.blockWidth = blocks.labelWidth + 5 + 10 * 1.25f * blocks.square;
  if (n <= 0) return blocks;
  float x = width - 35 - static_cast<float>(n) * blocks.blockWidth - 15 * static_cast<float>(n - 1);
  if (x < 10) {
    if (width - 45 < 50) return blocks;
    x = 10;
  }
  for (int i = 0; i < n; ++i)
    blocks.left.push_back(x + static_cast<float>(i) * (blocks.blockWidth + 15));
  return blocks;
}

float StatusBar_TextRight(float width, float height, int n) {
  if (n <= 0) return width - 10;
  const float s = 0.4f * height;
  // Per block this is the width at the smallest label column (12.5 s + 65) plus 10. At height 25
  // with one block the text ends at width - 245, 20 before the block.
  return width - ((12.5f * s + 75) * static_cast<float>(n) + 15 * static_cast<float>(n - 1) + 45);
}
