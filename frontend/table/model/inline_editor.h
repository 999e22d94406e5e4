#pragma once
// The in-cell editor's logic over the Grid's InlineEditor: opening on a cell, its keys and
// presses (the shared text core), and the commit. The window places, sizes and draws the box,
// hit-tests the pointer (TextPositionFromX where DirectWrite cannot) and moves the current cell
// after Enter or Tab. Interface thread only.
#include <cstdint>
#include <string>

#include "frontend/common/model/text_edit.h"
#include "frontend/table/model/editor_lines.h"

struct Grid;

struct InlineEditor {
  int isActive = 0;
  int editColumn = -1, editRow = -1;
  float boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;
  TextField edit;            // the text being edited, its caret and selection
  std::wstring openingText;  // what the editor opened with: an unchanged commit writes nothing
  int lineScroll = 0;        // the first unit a windowed line holding the caret shows
  int shownStart = 0;        // where the box's first line begins: a tall text scrolls
  float rightEdge = 0;       // the box ends before it (the vertical scrollbar); 0: anywhere
  int mouseSelecting = 0;
  int acceptHover = 0, cancelHover = 0;
  int caretVisible = 0;
  uint32_t lastBlinkTick = 0;
};

enum class EditorAction {
  None,
  Changed,         // the text changed: the box is sized again
  Moved,           // caret or selection only
  Cancel,          // Escape: closed without saving
  CommitDown,      // Enter: saved, the current cell moves down one row
  CommitNext,      // Tab: saved, the current cell moves right
  CommitPrevious,  // Shift+Tab: saved, the current cell moves left
};

// What a commit did, for the window.
struct EditorCommit {
  bool saved = false;  // the engine or the local store was written
  bool asFormula = false;
  bool postDataChanged = false;  // WM_GRID_DATA_CHANGED with wParam 1
};

// Geometry in table-window DIP (s = dpiScale): two 20 x s buttons at the right, 4 x s padding.
struct EditorRect {
  float left = 0, top = 0, width = 0, height = 0;
  bool Contains(float x, float y) const {
    return x >= left && x <= left + width && y >= top && y <= top + height;
  }
};
// max(84 x s, 1.4 x the edited column's width).
float InlineEditor_MinTextWidth(const Grid* grid);
// Places the opened box at the cell: below it, or above when it would come within one row and
// one box height of the viewport's bottom (client height minus scrollbar, status bar and an
// open bottom panel).
void InlineEditor_Place(Grid* grid, float clientWidth, float clientHeight);
// Sizing in two steps, as the text is measured: the one-line width W (negative without a text
// format or text) gives the width; the text wrapped at InlineEditor_WrapWidth gives its height.
// A wide box ends at the vertical scrollbar, so that its buttons and the caret at its right edge
// stay in the window.
void InlineEditor_SizeWidth(Grid* grid, float lineWidth);
float InlineEditor_WrapWidth(const Grid* grid);
// The height the box's lines have, its padding left out.
float InlineEditor_TextHeight(const Grid* grid);
void InlineEditor_SizeHeight(Grid* grid, float wrappedHeight);
EditorRect InlineEditor_AcceptButton(const Grid* grid);
EditorRect InlineEditor_CancelButton(const Grid* grid);
// Where presses place the caret.
EditorRect InlineEditor_TextArea(const Grid* grid);
bool InlineEditor_HitTest(const Grid* grid, float x, float y);

// Opens on (column, physical row) with the cell's text; false for a cell outside the grid. An
// open editor is closed without saving first, and an open formula panel is closed.
bool InlineEditor_Begin(Grid* grid, int column, int physicalRow);
EditorAction InlineEditor_OnChar(Grid* grid, wchar_t c);
EditorAction InlineEditor_OnKey(Grid* grid, EditKey key, KeyModifiers mods, TextClipboard* clip);
// Up or Down over the text's laid-out lines: the caret moves a line, the selection goes. Nothing
// without lines (no text format).
EditorAction InlineEditor_MoveLine(Grid* grid, bool down, const std::vector<EditorLine>& lines,
                                   const LineWidth& width);
// A press in the text area at a text position; a drag may follow.
void InlineEditor_Press(Grid* grid, int position);
void InlineEditor_DragTo(Grid* grid, int position);
void InlineEditor_Release(Grid* grid);
// Closes the editor; with accept the text is saved first: a text beginning with "=" as a formula,
// anything else as a value. A text equal to the one the editor opened with writes nothing, so a
// formula or a long text opened and accepted unchanged stays as it is.
EditorCommit InlineEditor_Close(Grid* grid, bool accept);

// What other components read and tell the editor.
bool InlineEditor_IsOpen(const Grid* grid);
// The edited cell (column, physical row); false while the editor is closed.
bool InlineEditor_Cell(const Grid* grid, int* column, int* physicalRow);
int InlineEditor_Caret(const Grid* grid);
// The box as placed and sized, its shadow left out.
EditorRect InlineEditor_Box(const Grid* grid);
// The caret is shown at once and blinks again from now (a press in the editor).
void InlineEditor_ShowCaret(Grid* grid, uint32_t now);
// The pointer's place decides the buttons' hover; true when either changed.
bool InlineEditor_Hover(Grid* grid, float x, float y);
// A press in the text is being dragged.
bool InlineEditor_Selecting(const Grid* grid);
