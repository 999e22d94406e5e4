#pragma once
// Grid: one table's front-end record (geometry, cached texts, selection, the state of every
// in-grid component, drawing resources and the engine wrapper). Components are functions over
// it. Owned by the table control and used on the interface thread only; the background viewport
// loader reads the counts, the row-map flags and the wrapper, and swaps the viewport cache under
// `loader.lock`, which every reader of the cache takes too.
//
// Positions: rows are physical unless named logical. Row tops and scroll offsets are double:
// a float holds every whole DIP only up to 2^24 (about 578,000 rows of 29 DIP), and tables run
// to tens of millions of rows. Drawing converts to float only relative to the view.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/table/model/animations.h"
#include "frontend/table/model/context_menu.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/grid_records.h"
#include "frontend/table/model/inline_editor.h"
#include "frontend/table/model/progress_slots.h"
#include "frontend/table/model/replace_panel.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/scrollbar.h"
#include "frontend/table/model/search_panel.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/structure_edit.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/model/viewport_loader.h"
#include "frontend/table/model/visible_range.h"

struct EngineWrapper;
struct Grid;
// The Direct2D and DirectWrite objects live in the window part's record (grid_resources.h).
struct GridDevice;
struct GridTextCache;

enum GridBrush {
  kBrushGridLines,
  kBrushHeader,
  kBrushSelection,
  kBrushHover,
  kBrushText,
  kBrushRowHighlight,
  kBrushInputBar,
  kBrushScratchA,
  kBrushScratchB,
  kBrushFormulaTint,
  kBrushBackground,
  kBrushCount
};

enum GridFormat {
  kFormatCell,
  kFormatHeaderBold,
  kFormatRowNumber,
  kFormatColumnLetters,
  kFormatInputBar,
  kFormatCount
};

struct Grid {
  std::vector<GridColumn> columns;
  std::vector<GridRow> rows;
  std::vector<std::vector<GridCell>> cells;  // per column, sized at creation, never resized
  int colCount = 0, rowCount = 0;
  ViewportCache viewport;
  RowCheckpoints checkpoints;
  Debouncing debouncing;
  AsyncViewportLoader loader;
  EngineWrapper* spreadsheet = nullptr;
  int currentCol = -1, currentRow = -1;
  ResizeState resize;
  ColumnDrag columnDrag;
  double scrollX = 0, scrollY = 0;
  float dpiScale = 1.0f, headerHeight = 25.0f, rowHeaderWidth = 50.0f;
  int menuRow = -1, menuColumn = -1;
  int markedRow = -1, markedColumn = -1;
  MultiSelection multiSelection;
  int rowAnchor = -1;
  // Called after every change of the selection; the table window posts WM_COLLECTION_CHANGED.
  void (*selectionChanged)(Grid*) = nullptr;
  // Page Up and Page Down act at most once per 100 ms each: the tick of each key's last action.
  std::array<uint32_t, 2> pageKeyTick{};
  std::array<int, 2> pageKeyActed{};
  InlineEditor inlineEditor;
  ContextMenu contextMenu;
  SearchBox searchBox;
  ReplaceBox replaceBox;
  FormulaBox formulaBox;
  StructureJournal structureJournal;
  float zoom = 1.0f, cellFontScale = 1.0f, headerFontScale = 1.0f;
  float inputBarHeight = 3.0f, statusBarHeight = 28.8f;
  int bottomPanelVisible = 0;
  float bottomPanelHeight = 0;
  Color4 bottomPanelColor{0.96f, 0.96f, 0.96f, 1.0f};
  float scrollBarWidth = 20.0f;
  int filtersVisible = 0;
  float filterRowHeight = 25.0f;
  std::vector<std::wstring> filterTexts;  // colCount entries; empty: no text
  int activeFilterColumn = -1;
  std::wstring filterTextBeforeEdit;  // the active input's text when it took the caret
  int filterCaret = 0;
  int filterSelAnchor = -1, filterSelEnd = -1;
  // A press on the grid took the keys from the open panel's field; a press in a panel, or a panel
  // opening, gives them back (input_routing.h).
  int keysToGrid = 0;
  GridScrollbar verticalScrollbar, horizontalScrollbar;
  // Brushes, text formats and the DirectWrite factory, made by the window part.
  GridDevice* device = nullptr;
  // Text layouts of the texts on screen, kept between frames by the drawing code (made and
  // freed by the window part with the device resources).
  GridTextCache* textCache = nullptr;
  // Set by whoever made `device`; Grid_Destroy calls it to free what is still held.
  void (*releaseDeviceResources)(Grid*) = nullptr;
  void* hwndForInvalidate = nullptr;
  // A paint drew a cell whose text the cache did not hold: rows read later repaint the cells.
  int drewWithoutText = 0;
  int fileLoading = 0;
  RowMap rowMap;
  AnimationSystem animations;
  std::array<ProgressSlot, 3> asyncOperations{};
  int slotsInUse = 0;
  int slotCapacity = 3;
};

inline constexpr int kMinRowHeight = 29;
inline constexpr int kMaxRowHeight = 200;
inline constexpr float kMinZoom = 0.5f;
inline constexpr float kMaxZoom = 2.0f;
inline constexpr float kZoomStep = 1.1f;
inline constexpr int kAutoFitRows = 5;
// Bytes of text the engine's cell records hold (SS_CellValue.text, its NUL left out); a longer
// text is cut on a character boundary, up to three bytes short of this.
inline constexpr std::size_t kRecordTextBytes = 255;
inline constexpr size_t kEngineCacheEntries = 10000;
