#pragma once
// What the pointer and the keyboard do to the grid itself once the table window has offered the
// event to the scrollbars, popups, panels and the in-cell editor (input_routing.h): hit tests,
// presses, drags, releases, keys and characters, and bringing a cell into view. Coordinates are
// DIP in the table window's client area. The handlers change the grid and the engine's selection
// and say in their result what the window still has to do (repaint, cursor, the editor, the
// clipboard, column moves). Interface thread only.
#include <cstdint>

struct Grid;
class TextClipboard;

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

// Virtual-key codes the grid reacts to (the same values as the Windows ones).
enum GridKey : int {
  kKeyBack = 0x08,
  kKeyTab = 0x09,
  kKeyReturn = 0x0D,
  kKeyEscape = 0x1B,
  kKeyPageUp = 0x21,
  kKeyPageDown = 0x22,
  kKeyEnd = 0x23,
  kKeyHome = 0x24,
  kKeyLeft = 0x25,
  kKeyUp = 0x26,
  kKeyRight = 0x27,
  kKeyDown = 0x28,
  kKeyDelete = 0x2E,
};

// The bands of the table window a point can fall in, from the grid's geometry.
struct GridHitLayout {
  float rowHeaderWidth = 0;
  float headerTop = 0, headerBottom = 0;  // the column-header band
  float filterTop = 0, filterBottom = 0;  // equal when the filter row is hidden
  float cellsTop = 0;
  double scrollX = 0, scrollY = 0;
};
GridHitLayout Grid_HitLayout(const Grid* grid);

enum class GridHitKind {
  kNone,
  kFilterInput,
  kColumnEdge,
  kRowEdge,
  kColumnHeader,
  kRowHeader,
  kCell
};
struct GridHit {
  GridHitKind kind = GridHitKind::kNone;
  int column = -1;
  int logicalRow = -1;  // kRowEdge: -1 is the upper edge of the cells area
  int physicalRow = -1;
  bool operator==(const GridHit&) const = default;
};
// What a left press at (x, y) lands on, in the order presses are decided: filter input, column
// edge, row edge, column header, row header, cell.
GridHit Grid_HitTest(Grid* grid, float x, float y);

bool GetCellAtPoint(Grid* grid, float x, float y, int* column, int* physicalRow);
int HitTestColumnEdge(Grid* grid, float x, float y);  // -1 for none
// The logical row whose lower edge is under the point, -1 for the cells area's upper edge,
// kNoRow for none.
inline constexpr int kNoRow = -2;
int HitTestRowEdge(Grid* grid, float x, float y);
int HitTestRowHeader(Grid* grid, float x, float y);  // -1 for none
// The column whose span holds grid x, -1 for none.
int Grid_ColumnAt(const Grid* grid, double gridX);

enum class GridCursor { kArrow, kSizeWestEast, kSizeNorthSouth, kHand, kMoveAll };
enum class GridAction {
  kNone,
  kCopy,              // Clipboard_BuildBlockText of the selection's bounds (clipboard_ops.h)
  kPaste,             // Clipboard_Paste at the current cell
  kCut,               // copy, then Grid_DeleteSelectedCells
  kDeleteSelection,   // Grid_DeleteSelectedCells: the selection's cells in one undoable batch
  kOpenEditor,        // open the in-cell editor on the current cell
  kUpdateColumnDrag,  // Grid_UpdateColumnDrag (structure_edit.h)
  kEndColumnDrag,     // Grid_EndColumnDrag
};
struct GridInputResult {
  bool handled = false;
  bool repaint = false;
  bool repaintNow = false;        // invalidate and update the window at once
  bool updateScrollbars = false;  // recompute the scrollbars for the client size
  bool takeFocus = false;
  bool setCursor = false;  // a pointer move chose `cursor`
  // Enter refused the filter pattern: the input shows the text it had before the edit again,
  // and the window says so with the engine's reason.
  bool filterRefused = false;
  GridAction action = GridAction::kNone;
  GridCursor cursor = GridCursor::kArrow;
};

// A press outside the filter inputs ends the active one as Escape does (Grid_CancelFilterInput).
GridInputResult OnGridMouseDown(Grid* grid, float x, float y, bool shift, bool ctrl);
GridInputResult OnGridMouseMove(Grid* grid, float x, float y, bool leftDown);
GridInputResult OnGridMouseUp(Grid* grid, float x, float y, bool shift);
GridInputResult OnGridDoubleClick(Grid* grid, float x, float y);
// A click on a row header: Shift with an anchor selects the span of shown rows; otherwise a
// selected row clears the selection and any other row is selected alone.
void OnRowHeaderClick(Grid* grid, int logicalRow, bool shift);
// clientHeight is the table window's height in DIP (Page Up and Down); now is a millisecond tick.
// While a filter input is active, Ctrl+A, C, V, X and Delete edit its text through `clipboard`
// (none: the clipboard keys change nothing) and never reach the cells.
GridInputResult OnGridKeyDown(Grid* grid, int key, bool shift, bool ctrl, float clientHeight,
                              uint32_t now, TextClipboard* clipboard = nullptr);
GridInputResult OnGridChar(Grid* grid, wchar_t character);
// Ends typing in the active filter input without applying it, as Escape does: the input shows
// again the text it held when it took the caret, the one in force. Nothing without an input.
void Grid_CancelFilterInput(Grid* grid);

// A column header dragged to move its column: true while one is, with the column dragged and the
// one it would land before (-1 while none).
bool ColumnDrag_Columns(const Grid* grid, int* source, int* target);
void ColumnDrag_SetTarget(Grid* grid, int column);
// Ends the drag without moving anything.
void ColumnDrag_Reset(Grid* grid);
// A row or column edge is being dragged.
bool Resize_Active(const Grid* grid);

// Centres a cell that is not comfortably in view; true when a scroll offset changed. The caller
// repaints; the frame asks for rows the cache does not hold.
bool ScrollToCell(Grid* grid, int column, int physicalRow);
