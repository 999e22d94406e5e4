#pragma once
// The formula panel's logic over the Grid's FormulaBox: its field (at most 1023 characters typed,
// a paste must leave it below 1023; the filter input's keys otherwise, Ctrl+A, C, V and X
// included), loading the selected cell's formula and Calculate. The field follows the selection:
// every change of it or of the data under it (selection.h) loads the single selected cell again
// (column, physical row; none when there is no single cell), and Calculate writes only into the
// cell the field was loaded from, and only while that cell is still there and shown: not after
// the data was replaced or its rows moved without the field being loaded again, nor into a row a
// filter hides, nor while a file loads.
// The window lays it out and draws it. Interface thread only.
#include <cstdint>
#include <string>

#include "frontend/common/model/text_edit.h"
#include "frontend/common/model/text_position.h"
#include "frontend/table/model/search_panel.h"

struct Grid;

struct FormulaBox {
  int visible = 0;
  float x = 0, y = 0, width = 800, height = 0;
  TextField field;                    // at most 1023 characters
  int cellColumn = -1, cellRow = -1;  // the cell the field was loaded from; -1: none
  uint64_t cellRows = 0;              // the engine's rows generation when it was loaded
  int dragging = 0;
  int calculateHover = 0, closeHover = 0;
  float tableWidth = 0, tableHeight = 0;
};

enum class FormulaAction { None, Changed, Calculate, Close };

// Opens the panel (the caller closes the editor and the search panel first) and loads the cell.
void OpenFormulaBox(Grid* grid, int column, int row);
// Closes it: the text emptied, caret 0, no selection, hovers and drag cleared.
void CloseFormulaBox(Grid* grid);
// Closes an open panel (opening another panel does); true when it was open.
bool FormulaBox_CloseIfOpen(Grid* grid);
// Loads the cell's formula (empty without one) and makes it the cell Calculate writes into. A
// failed read keeps the text and leaves no cell to write into.
void FormulaBox_LoadSelectedCellFormula(Grid* grid, int column, int row);
// An open panel loads the single selected cell again (none: the field is emptied).
void FormulaBox_FollowSelection(Grid* grid);
// The cell the field was loaded from; false when there is none or it is no longer there.
bool FormulaBox_Cell(const Grid* grid, int* column, int* row);
bool FormulaBox_IsOpen(const Grid* grid);
// The field's text.
const std::wstring& FormulaBox_Text(const Grid* grid);
// Enter asks for Calculate and Escape for closing; the rest edits the field as the filter input
// is edited, Ctrl+A, C, V, X through `clip` (none: the clipboard keys change nothing).
FormulaAction OnFormulaBoxChar(Grid* grid, wchar_t c);
FormulaAction OnFormulaBoxKeyDown(Grid* grid, EditKey key, KeyModifiers mods,
                                  TextClipboard* clip = nullptr);
// The popup menu: Cut 1, Copy 2, Paste 3, Select All 4.
FormulaAction FormulaBox_MenuCommand(Grid* grid, int id, TextClipboard* clip);
// Writes the text as the formula of the cell the field was loaded from (FormulaBox_Cell) and
// recalculates; kWritten when the engine took it (the text is then emptied and the viewport cache
// marked invalid). Otherwise the text stays. No data-changed notice: the table's modified mark
// does not follow a formula entered here.
enum class FormulaCalculation {
  kWritten,
  kNoText,   // an empty field writes nothing
  kNoCell,   // no shown cell to write into (none selected, hidden, replaced or moved since)
  kRefused,  // the engine did not take the text
};
FormulaCalculation FormulaBox_Calculate(Grid* grid);
// What the status line says after a Calculate that wrote nowhere; null when there is nothing.
const wchar_t* FormulaCalculation_Notice(FormulaCalculation result);

// The panel's rectangles in table-window DIP, shared by drawing and hit testing. base is
// FontSize_GetScaled(main window DPI, 1.0).
struct FormulaBoxLayout {
  PanelRect panel, field, calculate, close;
  float textLeft = 0;  // where the field's text and caret start (field left + 8)
};
FormulaBoxLayout FormulaBox_GetLayout(const Grid* grid, float base);
// The height of a bottom panel (the formula box, the search bar) for the base font size.
float PanelHeight(float base);
// Stores the table's size (DIP); when open, the panel spans the table's bottom (800 x 600 stand
// in for sizes that are not positive) and the grid's bottom-panel fields follow it.
void FormulaBox_UpdateLayout(Grid* grid, float width, float height, float base);
bool IsPointInFormulaBox(const Grid* grid, float x, float y);
// A left press: Calculate or Close on the buttons; in the field the caret goes to the position
// under the point (`width` measures prefixes of the text; empty: caret 0) and a drag starts.
FormulaAction OnFormulaBoxMouseDown(Grid* grid, float x, float y, float base,
                                    const PrefixWidth& width);
// Hovers follow the point; while dragging, the caret and selection end follow it. True when
// something drawn changed.
bool OnFormulaBoxMouseMove(Grid* grid, float x, float y, float base, const PrefixWidth& width);
void OnFormulaBoxMouseUp(Grid* grid);
// The text menu is offered for a right press over the field's text area.
bool FormulaBox_MenuAt(const Grid* grid, float x, float y, float base);
