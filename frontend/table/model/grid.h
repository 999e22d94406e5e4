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
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "c_api/tablarium.h"
#include "frontend/common/model/text_edit.h"

struct EngineWrapper;
struct Grid;
// The Direct2D and DirectWrite objects live in the window part's record (grid_resources.h).
struct GridDevice;
struct GridTextCache;

struct Color4 {
  float r, g, b, a;
};

struct GridColumn {
  float width = 100.0f;
  wchar_t name[4] = {};  // letters given when the record was made, never recomputed
  Color4 color{0.9f, 0.9f, 0.9f, 1.0f};
  int hasColor = 0;
};

struct GridRow {
  int height = 29;
  int number = 0;  // shown in the row header: index + 1
  int highlighted = 0;
};

// The local cell store, used only without an engine.
struct GridCell {
  int column = 0;
  int row = 0;
  std::wstring text;  // empty: no text
  Color4 background{};
  Color4 textColor{};
  int highlighted = 0;
  int merged = 0;
  int colSpan = 1;
  int rowSpan = 1;
};

struct ViewportCache {
  int startRow = -1, startCol = -1;  // first cached row (logical) and column; -1 when empty
  int endRow = -1, endCol = -1;      // one past the last; -1 when empty
  std::vector<std::wstring> values;  // row-major, (endRow - startRow) x (endCol - startCol)
  int valid = 0;                     // the texts may be drawn
  int cachedRowCount = 0, cachedColCount = 0;
  // The engine generation the texts were read at: an older one is drawn as it is and read
  // again in the background.
  uint64_t generation = 0;
};

struct RowCheckpoints {
  int uniformityChecked = 0;
  int uniformRowHeight = 1;
  int firstRowHeight = 0;
  std::vector<int64_t> checkpoints;  // entry k: top of row k x interval; the last: total height
  int checkpointInterval = 100;
  int checkpointCount = 0;
  int checkpointsValid = 0;
  int baseHeight = 0;
  int rebuildPending = 0;
  // Rows whose height differs from row 0's; positions are arithmetic only while it is 0.
  int64_t unevenRows = 0;
  uint64_t generation = 0;  // the engine's rows generation the checkpoints were built at
};

struct Debouncing {
  uint32_t lastRequestTick = 0;  // 0 lets the next request through
  int delayMs = 150;
  int mode = 0;  // RESPONSIVE
};

struct ViewportLoadRequest;

// The loader thread only fetches and converts; the interface thread decides, swaps and asks
// again when a finished request is handed back through `finished` (viewport_loader.h).
struct AsyncViewportLoader {
  std::mutex lock;  // guards the viewport cache and `finished`
  int loadStartRow = 0, loadStartCol = 0, loadEndRow = 0, loadEndCol = 0;
  std::shared_ptr<ViewportLoadRequest> current;  // the request owning the loader
  // One loader thread per table, started with the first request and joined at shutdown; it
  // takes the requests in `queued` in order (an abandoned one may still run ahead of the
  // current one). `workLock` guards `queued`, `spareTexts` and `stopWorker`.
  std::thread worker;
  std::mutex workLock;
  std::condition_variable wake;
  std::vector<std::shared_ptr<ViewportLoadRequest>> queued;
  // The texts the last swap replaced: the next load writes over them instead of allocating,
  // and they are not freed on the interface thread.
  std::vector<std::wstring> spareTexts;
  int stopWorker = 0;
  std::vector<std::shared_ptr<ViewportLoadRequest>> finished;  // handed back by the thread
  // Called by the loader thread after it handed back a request; the table window posts itself
  // a message. May be null (the owner then polls).
  void (*notify)(Grid*) = nullptr;
  int asyncActive = 0;
  int cancelRequested = 0;
  uint32_t loadStartTick = 0;
  int reRequest = 0;
  float lastCellsWidth = 0, lastCellsHeight = 0;  // seen by the scrollbar update
  int throttleMs = 5;
  uint32_t lastRequestTick = 0;
  int throttleArmed = 0;  // a request has passed the throttle before
  int pendingRequest = 0;
  float pendingWidth = 0, pendingHeight = 0;
  int shutDown = 0;
};

struct ResizeState {
  int resizingColumn = 0, resizingRow = 0;
  int index = -1;
  float startCoordinate = 0, startSize = 0;
};

struct ColumnDrag {
  int active = 0;
  int sourceColumn = -1, targetColumn = -1;
  float pressX = 0;
};

struct MultiSelection {
  int startCol = 0, startRow = 0, endCol = 0, endRow = 0;
  int isActive = 0;
  int selecting = 0;
};

struct InlineEditor {
  int isActive = 0;
  int editColumn = -1, editRow = -1;
  float boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;
  TextField edit;            // the text being edited, its caret and selection
  std::wstring openingText;  // what the editor opened with: an unchanged commit writes nothing
  int mouseSelecting = 0;
  int acceptHover = 0, cancelHover = 0;
  int caretVisible = 0;
  uint32_t lastBlinkTick = 0;
};

struct ContextMenuItem {
  std::wstring text;
  int commandId = 0;
  int enabled = 1;
  int isSeparator = 0;
};

struct ContextMenu {
  int menuVisible = 0;
  float menuX = 0, menuY = 0, menuWidth = 0, menuHeight = 0;
  int hoveredItem = -1;
  std::vector<ContextMenuItem> items;
  float itemHeight = 0;
  float menuMargin = 8;
  int menuKind = 0;  // 0 cell, 1 row header, 2 column header
  int contextRow = -1, contextCol = -1;
  float openX = 0, openY = 0;  // where the menu was opened (one of its corners)
  // The "Parameters" placeholder popup.
  int parametersShown = 0;
  float parametersX = 0, parametersY = 0, parametersWidth = 150, parametersHeight = 48;
  int parametersHovered = -1;
};

struct SearchHistoryEntry {
  std::wstring text;
  int mode = 0;
  int typoValue = 0;  // the typo count in the typo mode, 0 otherwise
};

struct SearchBox {
  int panelVisible = 0;
  float panelX = 0, panelY = 0, panelWidth = 900, panelHeight = 420;
  TextField query;
  int selectingText = 0;
  std::vector<SS_SearchHit> searchResults;
  int searchResultsCount = 0, currentIndex = 0;
  std::wstring lastSearchText;
  std::wstring runningSearchText;  // the query the running "All" search was started with
  int lastSearchColumn = -1;
  int selectedColumn = -1;
  float viewportWidth = 800, viewportHeight = 600;
  int searchMode = 0;  // SEARCH_MODE_EXACT
  int typoCount = 1;
  std::array<SearchHistoryEntry, 5> history;
  int historyCount = 0;
  int isDocked = 1;
  int closeHover = 0, searchHover = 0, previousHover = 0, allHover = 0;
  int typoHover = -1;
  int addHover = 0, showHover = 0, clearHover = 0;
  int hasSearchResults = 0, resultsOutdated = 0;
  int searchResultsAddedToCollection = 0;
  int collectionFilterActive = 0;
  uint64_t collectionSize = 0;
  AsyncOperation* asyncSearchHandle = nullptr;
  int searchRunning = 0;
  uint32_t searchStartTick = 0;
  int searchSlot = -1;
  ClickCounter clicks;
};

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

struct FormulaBox {
  int visible = 0;
  float x = 0, y = 0, width = 800, height = 0;
  TextField field;  // at most 1023 characters
  int dragging = 0;
  int calculateHover = 0, closeHover = 0;
  float tableWidth = 0, tableHeight = 0;
};

// The grid's structure edits (rows and columns inserted, deleted, moved) with the engine's
// description of the undo step each made. Undo and redo replay the same change on the grid's
// column and row records when the step they run carries the description of the last entry, so
// widths, filter texts and heights stay with their columns and rows.
struct StructureStep {
  enum Kind { kInsertColumns, kDeleteColumns, kInsertRows, kDeleteRows, kMoveColumn };
  Kind kind = kInsertColumns;
  int position = 0, count = 0;  // kMoveColumn: from and to
  std::string description;
  // What a delete removed, put back by its undo.
  std::vector<GridColumn> columns;
  std::vector<std::wstring> filterTexts;
  std::vector<GridRow> rows;
};
struct StructureJournal {
  std::vector<StructureStep> undo, redo;
};

struct GridRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const GridRect&) const = default;
};

// Zero until the table control initialises its scrollbars.
struct GridScrollbar {
  int visible = 0, hover = 0, dragging = 0, arrowPressed = 0;
  int64_t position = 0, content = 0, view = 0;  // DIP; 64 bits for tall tables
  GridRect thumb, track, firstArrow, secondArrow;
  float dragAnchorX = 0, dragAnchorY = 0;
};

// The rows shown under a filter (row_map.h). The engine's cell and selection exports read and
// report rows as logical rows whenever it has any filter on, so `engineFiltered` records that.
struct RowMap {
  std::vector<int> map;  // logical -> physical, ascending, only while active
  int logicalRowCount = 0;
  int filterActive = 0;
  int engineFiltered = 0;
  // Physical -> logical: one bit per physical row up to the last shown one, each word with the
  // number of bits set before it (side by side: one cache line per lookup).
  struct ShownWord {
    uint64_t bits = 0;
    uint64_t before = 0;
  };
  std::vector<ShownWord> shown;
  // Tops of logical rows 0, 64, 128 ... and the total height last, for uneven rows; built when
  // first asked for (positions are read through const grids, hence mutable).
  mutable std::vector<int64_t> tops;
  mutable int topsValid = 0;
  // The engine generation the map was built at; the first use after it moved rebuilds it.
  uint64_t generation = 0;
  Grid* owner = nullptr;
};

struct CellAnimation {
  int column = 0, row = 0, type = 0, duration = 0;
  uint32_t startTick = 0;
};

struct AnimationSystem {
  std::vector<CellAnimation> entries;  // room for `capacity`
  int count = 0;
  int capacity = 256;
  uintptr_t timerId = 0;
};

struct ProgressSlot {
  float progress = 0;
  wchar_t label[32] = {};
  int active = 0;
  uint32_t endTick = 0;
  int completed = 0;
};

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
inline constexpr size_t kEngineCacheEntries = 10000;
