#pragma once
// The window side of the in-cell editor: its text format, measuring the text to size the box,
// the caret position under the pointer and drawing the box over the grid. The logic is
// frontend/table/model/inline_editor.h. Interface thread only.
#include "frontend/common/win_headers.h"
#include "frontend/table/model/grid.h"

// Opens the editor on a cell with its own text format, placed for the client size (DIP) and
// sized for its text. False for a cell outside the grid.
bool InlineEditorView_Open(Grid* grid, int column, int physicalRow, float clientWidth,
                           float clientHeight);
// Sizes the box again after its text changed.
void InlineEditorView_Size(Grid* grid);
// The text position under a client point (DIP), on the line under it; measures prefix widths
// where DirectWrite cannot hit-test.
int InlineEditorView_PositionAt(Grid* grid, float x, float y);
// Up or Down: the caret moves a line in the text as drawn.
void InlineEditorView_MoveLine(Grid* grid, bool down);
// Frees the text format once the editor has closed.
void InlineEditorView_ReleaseFormat(Grid* grid);
// Draws the open editor: shadow, box, text, selection, caret and the two buttons. The blink
// phase stops when caretBlinks is false (test mode).
void DrawInlineEditor(ID2D1RenderTarget* rt, Grid* grid, bool caretBlinks);
