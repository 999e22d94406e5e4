/*
 * Edits a formula in the panel's text field and hands it to the engine for one cell. Opening the
 * panel loads the cell's formula, the character, key and menu handlers change the text, and
 * FormulaBox_Calculate writes it back. The handlers only report a FormulaAction; the caller has to
 * carry out Calculate and Close itself. The state lives in the Grid's FormulaBox, and while the
 * panel is hidden the handlers ignore input.
 */
#include "frontend/window/model/formula_panel.h"

#include <vector>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/viewport_cache.h"

namespace {

inline constexpr int kFormulaCapacity = 1024;

// Guards the engine calls: -1, passed when no cell is selected, fails here, and so does a column
// equal to colCount, since indexes start at 0.
bool HasCell(const Grid* grid, int column, int row) {
  return grid != nullptr && column >= 0 && row >= 0 && column < grid->colCount &&
         row < grid->rowCount;
}

FormulaAction Changed(EditResult r) {
  return r == EditResult::None ? FormulaAction::None : FormulaAction::Changed;
}

}  // namespace

void OpenFormulaBox(Grid* grid, int column, int row) {
  if (grid == nullptr) return;
  grid->formulaBox.visible = 1;
  FormulaBox_LoadSelectedCellFormula(grid, column, row);
}

void CloseFormulaBox(Grid* grid) {
  if (grid == nullptr) return;
  FormulaBox& box = grid->formulaBox;
  box.visible = 0;
  // Opening leaves these two alone; closing zeroes them along with the panel's own flag.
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

void FormulaBox_LoadSelectedCellFormula(Grid* grid, int column, int row) {
  if (grid == nullptr) return;
  TextField& field = grid->formulaBox.field;
  int has = 0;
  if (HasCell(grid, column, row) && grid->spreadsheet != nullptr &&
      SpreadsheetWrapper_HasCellFormula(grid->spreadsheet, column, row, &has) != 0 && has != 0) {
    std::vector<wchar_t> buffer(kFormulaCapacity, L'\0');
    if (SpreadsheetWrapper_GetCellFormula(grid->spreadsheet, column, row, buffer.data(),
                                          kFormulaCapacity) != 0) {
      TextEdit_SetText(field, buffer.data());
      field.caret = static_cast<int>(field.text.size());
    }
    return;  // a failed read leaves the text as it was
  }
  // Reached for no cell, no engine or a cell without a formula: emptying the field keeps the
  // previous cell's formula from being written to this one.
  TextEdit_Clear(field);
}

FormulaAction OnFormulaBoxChar(Grid* grid, wchar_t c) {
  if (grid == nullptr || grid->formulaBox.visible == 0) return FormulaAction::None;
  return Changed(TextEdit_OnChar(grid->formulaBox.field, c, kFormulaFieldRules));
}

FormulaAction OnFormulaBoxKeyDown(Grid* grid, EditKey key, KeyModifiers mods) {
  if (grid == nullptr || grid->formulaBox.visible == 0) return FormulaAction::None;
  if (key == EditKey::Enter) return FormulaAction::Calculate;
  if (key == EditKey::Escape) return FormulaAction::Close;
  return Changed(TextEdit_OnKey(grid->formulaBox.field, key, mods, kFormulaFieldRules, nullptr));
}

FormulaAction FormulaBox_MenuCommand(Grid* grid, int id, TextClipboard* clip) {
  if (grid == nullptr || grid->formulaBox.visible == 0) return FormulaAction::None;
  const int textId = id == 4 ? 5 : id;  // the field menu numbers Delete 4, Select All 5
  if (textId < 1 || textId == 4 || textId > 5) return FormulaAction::None;
  return Changed(TextEdit_MenuCommand(grid->formulaBox.field, textId, kFormulaFieldRules, clip));
}

bool FormulaBox_Calculate(Grid* grid, int column, int row) {
  // An empty field stops here, before the engine, so Calculate on it leaves the cell's formula as
  // it is.
  if (grid == nullptr || grid->formulaBox.field.text.empty() || !HasCell(grid, column, row) ||
      grid->spreadsheet == nullptr)
    return false;
  TextField& field = grid->formulaBox.field;
  if (SpreadsheetWrapper_SetCellFormula(grid->spreadsheet, column, row, field.text.c_str()) == 0)
    return false;  // the text stays so it can be corrected
  SpreadsheetWrapper_Recalculate(grid->spreadsheet);
  // Recalculation can change other cells too, so values cached before it may be stale.
  InvalidateViewportCache(grid);
  TextEdit_Clear(field);
  return true;
}
