/*
 * Runs the formula field at the bottom of the table: it shows the selected cell's formula, takes
 * typing and mouse input, and writes the text back. Loading the field records the cell and the
 * rows generation in grid->formulaBox, and a write goes ahead only while that record still holds.
 * The key and mouse handlers edit the text themselves but merely return Calculate or Close, which
 * the caller has to carry out. Hit tests work from the panel position stored by
 * FormulaBox_UpdateLayout, so that must run first and with the same base.
 */
#include "frontend/table/model/formula_panel.h"

#include <algorithm>
#include <vector>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/input_routing.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/viewport_cache.h"

namespace {

inline constexpr int kFormulaCapacity = 1024;

// A cell of a shown row: a formula typed for a row a filter hid since must not land there unseen.
bool HasCell(const Grid* grid, int column, int row) {
  return grid != nullptr && column >= 0 && column < grid->colCount &&
         RowMap_GetLogicalRow(grid, row) >= 0;
}

// The cell the field was loaded from is still the one at its place: no load is under way and
// no load, row edit or undo has moved the rows since (each runs the selection hook, which loads
// the field again; this holds where one did not).
bool TargetHolds(const Grid* grid) {
  const FormulaBox& box = grid->formulaBox;
  // If the field was loaded at rows generation 5 and a row insert made it 6, the target no longer
  // holds, even though a cell still exists at that place.
  return HasCell(grid, box.cellColumn, box.cellRow) && grid->fileLoading == 0 &&
         box.cellRows == Engine_RowsGeneration(grid->spreadsheet);
}

FormulaAction Changed(EditResult r) {
  return r == EditResult::None ? FormulaAction::None : FormulaAction::Changed;
}

int PositionAt(const TextField& field, const FormulaBoxLayout& l, float x,
               const PrefixWidth& width) {
  if (field.text.empty() || !width) return 0;
  // A drag past either end of the field counts as its edge, so the caret stays within the part of
  // the text that is on view.
  const float inField = std::clamp(x, l.field.left, l.field.left + l.field.width);
  return static_cast<int>(TextPositionFromX(field.text, inField - l.textLeft, width));
}

}  // namespace

float PanelHeight(float base) {
  // The factors come to 3.388, so a base of 16 gives about 54.2. That leaves some 5 above and
  // below the field band of 2.75 * 16 = 44.
  return base * 2.5f * 1.1f * 1.232f;
}

void OpenFormulaBox(Grid* grid, int column, int row) {
  if (grid == nullptr) return;
  grid->formulaBox.visible = 1;
  Keys_ToPanel(grid);
  FormulaBox_LoadSelectedCellFormula(grid, column, row);
}

// Forgets the cell as well as the text, so a Calculate that arrives after closing finds nothing to
// write, and gives the bottom strip back to the grid.
void CloseFormulaBox(Grid* grid) {
  if (grid == nullptr) return;
  FormulaBox& box = grid->formulaBox;
  box.visible = 0;
  box.cellColumn = box.cellRow = -1;
  grid->bottomPanelVisible = 0;
  grid->bottomPanelHeight = 0;
  TextEdit_Clear(box.field);
  box.dragging = box.calculateHover = box.closeHover = 0;
}

bool FormulaBox_CloseIfOpen(Grid* grid) {
  if (grid == nullptr || grid->formulaBox.visible == 0) return false;
  CloseFormulaBox(grid);
  return true;
}

// Has three outcomes: a formula is shown with the caret at its end; a cell without one empties the
// field but stays the target, so a new formula can be typed; a formula that cannot be read leaves
// the old text and drops the target.
void FormulaBox_LoadSelectedCellFormula(Grid* grid, int column, int row) {
  if (grid == nullptr) return;
  FormulaBox& box = grid->formulaBox;
  TextField& field = box.field;
  const bool cell = HasCell(grid, column, row);
  box.cellColumn = cell ? column : -1;
  box.cellRow = cell ? row : -1;
  box.cellRows = Engine_RowsGeneration(grid->spreadsheet);
  int has = 0;
  if (cell && grid->spreadsheet != nullptr &&
      SpreadsheetWrapper_HasCellFormula(grid->spreadsheet, column, row, &has) != 0 && has != 0) {
    std::vector<wchar_t> buffer(kFormulaCapacity, L'\0');
    if (SpreadsheetWrapper_GetCellFormula(grid->spreadsheet, column, row, buffer.data(),
                                          kFormulaCapacity) != 0) {
      TextEdit_SetText(field, buffer.data());
      field.caret = static_cast<int>(field.text.size());
      return;
    }
    // The text shown belongs to no cell now: Calculate must not write it anywhere.
    box.cellColumn = box.cellRow = -1;
    return;
  }
  TextEdit_Clear(field);
}

void FormulaBox_FollowSelection(Grid* grid) {
  if (grid == nullptr || grid->formulaBox.visible == 0) return;
  int column = -1, row = -1;
  // Without a selected cell, -1 goes on to the load, which then empties the field and drops the
  // target.
  if (!Grid_GetSelectedCell(grid, &column, &row)) column = row = -1;
  FormulaBox_LoadSelectedCellFormula(grid, column, row);
}

bool FormulaBox_Cell(const Grid* grid, int* column, int* row) {
  const bool cell = grid != nullptr && TargetHolds(grid);
  if (column != nullptr) *column = cell ? grid->formulaBox.cellColumn : -1;
  if (row != nullptr) *row = cell ? grid->formulaBox.cellRow : -1;
  return cell;
}

FormulaAction OnFormulaBoxChar(Grid* grid, wchar_t c) {
  if (grid == nullptr || grid->formulaBox.visible == 0) return FormulaAction::None;
  return Changed(TextEdit_OnChar(grid->formulaBox.field, c, kFormulaFieldRules));
}

FormulaAction OnFormulaBoxKeyDown(Grid* grid, EditKey key, KeyModifiers mods, TextClipboard* clip) {
  if (grid == nullptr || grid->formulaBox.visible == 0) return FormulaAction::None;
  // Enter and Escape are taken before the text field sees them, and nothing in the grid changes
  // here.
  if (key == EditKey::Enter) return FormulaAction::Calculate;
  if (key == EditKey::Escape) return FormulaAction::Close;
  return Changed(TextEdit_OnKey(grid->formulaBox.field, key, mods, kFormulaFieldRules, clip));
}

FormulaAction FormulaBox_MenuCommand(Grid* grid, int id, TextClipboard* clip) {
  if (grid == nullptr || grid->formulaBox.visible == 0) return FormulaAction::None;
  const int textId = id == 4 ? 5 : id;  // the field menu numbers Delete 4, Select All 5
  // Ids 1 to 3 pass through unchanged and 4 arrives as 5; 0 or 6, for example, ends here without
  // touching the text.
  if (textId < 1 || textId == 4 || textId > 5) return FormulaAction::None;
  return Changed(TextEdit_MenuCommand(grid->formulaBox.field, textId, kFormulaFieldRules, clip));
}

FormulaCalculation FormulaBox_Calculate(Grid* grid) {
  // An empty field is turned away first, so Calculate cannot erase a cell's formula by writing
  // empty text.
  if (grid == nullptr || grid->formulaBox.field.text.empty()) return FormulaCalculation::kNoText;
  const int column = grid->formulaBox.cellColumn, row = grid->formulaBox.cellRow;
  // The text is kept in this case too, so the user can select a cell and does not lose what was
  // typed.
  if (!TargetHolds(grid) || grid->spreadsheet == nullptr) return FormulaCalculation::kNoCell;
  TextField& field = grid->formulaBox.field;
  if (SpreadsheetWrapper_SetCellFormula(grid->spreadsheet, column, row, field.text.c_str()) == 0)
    return FormulaCalculation::kRefused;  // the text stays so it can be corrected
  SpreadsheetWrapper_Recalculate(grid->spreadsheet);
  // Cleared only once the engine has accepted the formula; clearing earlier would lose the text on
  // a refusal.
  TextEdit_Clear(field);
  return FormulaCalculation::kWritten;
}

const wchar_t* FormulaCalculation_Notice(FormulaCalculation result) {
  return result == FormulaCalculation::kNoCell
             ? L"The formula was not written: select one shown cell for it."
             : nullptr;
}

FormulaBoxLayout FormulaBox_GetLayout(const Grid* grid, float base) {
  FormulaBoxLayout l;
  if (grid == nullptr) return l;
  const FormulaBox& box = grid->formulaBox;
  l.panel = {box.x, box.y, box.width, box.height};
  const float f = base * 2.75f;
  const float top = box.y + (box.height - f) / 2;
  const float left = box.x + grid->rowHeaderWidth + 4;
  const float closeLeft = box.x + box.width - 27;
  // Placed from the right edge: for a panel 800 wide at x 0, close starts at 773 and Calculate at
  // 623. The button is 100 wide, so 50 stay free between them.
  const float buttonLeft = closeLeft - 150;
  l.close = {closeLeft, box.y + 1, 26, 26};
  l.calculate = {buttonLeft, top + 0.075f * f, 100, 0.85f * f};
  // With a row header of 40 the field starts at 44 and is 623 - 10 - 44 = 569 wide. In a narrow
  // panel the difference turns negative, and the maximum makes it 0.
  l.field = {left, top, std::max(0.0f, buttonLeft - 10 - left), 0.98f * f};
  l.textLeft = left + 8;
  return l;
}

void FormulaBox_UpdateLayout(Grid* grid, float width, float height, float base) {
  if (grid == nullptr) return;
  FormulaBox& box = grid->formulaBox;
  // The size is stored as given, even while the panel is hidden; the defaults below affect only
  // the panel's own placement.
  box.tableWidth = width;
  box.tableHeight = height;
  if (box.visible == 0) return;
  if (width <= 0) width = 800;
  if (height <= 0) height = 600;
  box.height = PanelHeight(base);
  box.x = 0;
  box.width = width;
  // Sits on the table's lower edge: height 600 and base 16 put the top at about 545.8.
  box.y = height - box.height;
  grid->bottomPanelVisible = 1;
  grid->bottomPanelHeight = box.height;
}

bool IsPointInFormulaBox(const Grid* grid, float x, float y) {
  if (grid == nullptr || grid->formulaBox.visible == 0) return false;
  const FormulaBox& b = grid->formulaBox;
  return PanelRect{b.x, b.y, b.width, b.height}.Contains(x, y);
}

FormulaAction OnFormulaBoxMouseDown(Grid* grid, float x, float y, float base,
                                    const PrefixWidth& width) {
  if (grid == nullptr || grid->formulaBox.visible == 0) return FormulaAction::None;
  // Comes before the hit tests, so any press passed here while the panel is open ends filter
  // typing, even one that hits no control.
  Grid_CancelFilterInput(grid);  // stops typing into the filter row
  const FormulaBoxLayout l = FormulaBox_GetLayout(grid, base);
  if (l.calculate.Contains(x, y)) return FormulaAction::Calculate;
  if (l.close.Contains(x, y)) return FormulaAction::Close;
  if (!l.field.Contains(x, y)) return FormulaAction::None;
  FormulaBox& box = grid->formulaBox;
  TextEdit_Press(box.field, PositionAt(box.field, l, x, width), 1);
  box.dragging = 1;
  return FormulaAction::Changed;
}

bool OnFormulaBoxMouseMove(Grid* grid, float x, float y, float base, const PrefixWidth& width) {
  if (grid == nullptr || grid->formulaBox.visible == 0) return false;
  FormulaBox& box = grid->formulaBox;
  const FormulaBoxLayout l = FormulaBox_GetLayout(grid, base);
  const int calculate = l.calculate.Contains(x, y) ? 1 : 0;
  const int close = l.close.Contains(x, y) ? 1 : 0;
  // The result tells the caller whether anything visible changed: a hover flag here, or the caret
  // during a drag.
  bool changed = calculate != box.calculateHover || close != box.closeHover;
  box.calculateHover = calculate;
  box.closeHover = close;
  // While the pointer is over a button the drag rests, though dragging stays set and resumes once
  // the pointer leaves it.
  if (calculate == 0 && close == 0 && box.dragging != 0) {
    const int before = box.field.caret;
    TextEdit_DragTo(box.field, PositionAt(box.field, l, x, width));
    changed = changed || box.field.caret != before;
  }
  return changed;
}

void OnFormulaBoxMouseUp(Grid* grid) {
  // Works without asking whether the panel is open, so a release after closing still ends the
  // drag.
  if (grid != nullptr) grid->formulaBox.dragging = 0;
}

bool FormulaBox_MenuAt(const Grid* grid, float x, float y, float base) {
  if (grid == nullptr || grid->formulaBox.visible == 0) return false;
  const FormulaBox& box = grid->formulaBox;
  const FormulaBoxLayout l = FormulaBox_GetLayout(grid, base);
  const float centre = l.field.top + l.field.height / 2;
  // A strip 24 high around the field's centre, measured from the panel's left edge and not from
  // the field: for a width of 800 at x 0 it runs from 4 to 586.
  return x >= box.x + 4 && x <= box.x + 4 + 0.8f * box.width - 58 && y >= centre - 12 &&
         y <= centre + 12;
}

bool FormulaBox_IsOpen(const Grid* grid) {
  // Unlike most functions above, this one and FormulaBox_Text do not test for null, so the caller
  // must have a grid.
  return grid->formulaBox.visible != 0;
}

const std::wstring& FormulaBox_Text(const Grid* grid) {
  // Refers to the live text: later typing, loading or closing changes what the caller sees, so
  // copy it if it must last.
  return grid->formulaBox.field.text;
}
