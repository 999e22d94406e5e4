#pragma once
// The formula panel's logic over the Grid's FormulaBox: its field (at most 1023 characters typed,
// a paste must leave it below 1023), loading the selected cell's formula and Calculate. The
// window lays it out, draws it and passes the single selected cell (column, physical row; -1
// when there is none). Interface thread only.
#include "frontend/table/model/grid.h"
#include "frontend/window/model/text_edit.h"

enum class FormulaAction { None, Changed, Calculate, Close };

// Opens the panel (the caller closes the editor and the search panel first) and loads the cell.
void OpenFormulaBox(Grid* grid, int column, int row);
// Closes it: the text emptied, caret 0, no selection, hovers and drag cleared.
void CloseFormulaBox(Grid* grid);
// Closes an open panel (opening another panel does); true when it was open.
bool FormulaBox_CloseIfOpen(Grid* grid);
void FormulaBox_LoadSelectedCellFormula(Grid* grid, int column, int row);
// Enter asks for Calculate and Escape for closing; the rest edits the field.
FormulaAction OnFormulaBoxChar(Grid* grid, wchar_t c);
FormulaAction OnFormulaBoxKeyDown(Grid* grid, EditKey key, KeyModifiers mods);
// The popup menu: Cut 1, Copy 2, Paste 3, Select All 4.
FormulaAction FormulaBox_MenuCommand(Grid* grid, int id, TextClipboard* clip);
// Writes the text as the cell's formula and recalculates; true when the engine took it (the
// text is then emptied and the viewport cache marked invalid). No data-changed notice: the
// table's modified mark does not follow a formula entered here.
bool FormulaBox_Calculate(Grid* grid, int column, int row);
