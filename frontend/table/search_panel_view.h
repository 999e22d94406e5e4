#pragma once
// The search panel's window side: its two text formats, the query's prefix widths (the caret and
// the field's hit tests are measured from them: DirectWrite's hit tests fail under Wine) and the
// drawing of the open panel over the bottom band of the table window. The logic and the layout
// are frontend/table/model/search_panel.h; the layout's base size is PanelView_Base()
// (panel_views.h). Interface thread only.
#include "frontend/common/model/text_position.h"
#include "frontend/common/win_headers.h"
#include "frontend/table/model/grid.h"

// Creates the field's and the buttons' formats when the panel is open and they are missing (after
// opening, and after Grid_UpdateFonts dropped them).
void SearchBoxView_EnsureFormats(Grid* grid);
// Releases the formats and the panel's brush (the panel closed).
void SearchBoxView_Release(Grid* grid);
// Widths of the query's prefixes in the field's format; empty without a format. Valid until the
// query changes.
PrefixWidth SearchBoxView_PrefixWidth(Grid* grid);

// Draws the open panel: field, selection, caret, column, buttons, result count, mode choices, typo
// and collection buttons, close button and the indicator of a running search. The caret and the
// indicator blink with the tick; still is true in the test mode, where both hold still (the caret
// shown, the indicator lit).
void DrawSearchBox(ID2D1RenderTarget* rt, Grid* grid, bool still);
