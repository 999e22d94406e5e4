#pragma once
// What the status bar shows, without a window: the main text and the placement of the progress
// blocks (a label and ten squares per active operation). Pure; interface thread only.
#include <string>
#include <vector>

struct Grid;

// "Ready" without a grid; else "Zoom: 100% | Rows: 4 | Columns: 3", preceded by
// "Loading... | " while the grid's file is loading.
std::wstring StatusBar_MainText(const Grid* grid);
// Green squares of ten for a progress: all ten from 0.95, else progress x 10 cut to a whole
// number (0.949 -> 9).
int StatusBar_LitSquares(float progress);
// Indexes of the grid's slots that are drawn: active with a non-empty label.
std::vector<int> StatusBar_ShownSlots(const Grid* grid);
// Everything the bar draws from its grid and notice (empty: none shown), as one text: two
// states that draw the same pixels give the same text, so a paint that would change nothing is
// left out (under Wine a paint of the bar costs tens of milliseconds).
std::wstring StatusBar_ShownState(const Grid* grid, const std::wstring& notice, bool maximized);

struct ProgressBlocks {
  float labelWidth = 0;     // L: the widest label (at least 50) + 10
  float square = 0;         // side s = 0.4 x height; squares every 1.25 s
  float blockWidth = 0;     // L + 5 + 10 x 1.25 s
  std::vector<float> left;  // one x per block, left to right; empty: none drawn
};
// n blocks ending 35 DIP before the right edge, 15 apart; pushed right to start at 10 when they
// do not fit, and none at all in a bar narrower than 95 DIP.
ProgressBlocks StatusBar_LayoutBlocks(float width, float height, float widestLabel, int n);
// The right end of the main text: 10 DIP before the edge, or before the room kept for n blocks.
float StatusBar_TextRight(float width, float height, int n);
