/*
 * Runs the text box that opens over a grid cell: it loads the cell's text, sizes and positions the
 * box, turns keys and mouse input into edits, and writes the result back. State lives in the
 * grid's one InlineEditor, so one cell is edited at a time. Begin opens it, then Place sets the
 * position and right limit that SizeWidth relies on, and SizeHeight follows once the text has been
 * wrapped to WrapWidth. Key and character handlers only report an EditorAction; the caller carries
 * it out, calling Close to save or discard.
 */
#include "frontend/table/model/inline_editor.h"

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/common/model/logger.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/viewport_cache.h"

namespace {

bool InGrid(const Grid* grid, int column, int row) {
  return column >= 0 && row >= 0 && column < grid->colCount && row < grid->rowCount;
}

// A text that may have been cut to a cell record's bytes (a cut on a character boundary stops up
// to three bytes short) is read whole, so editing a long text does not cut it.
std::wstring OpeningText(Grid* grid, int column, int row) {
  // The cached text is the fallback: it is returned when there is no engine, when it is clearly
  // shorter than a record's limit, or when the engine read fails.
  std::wstring text = GetCellValue(grid, column, row);
  const EngineWrapper* engine = Grid_Engine(grid);
  if (engine == nullptr || tablarium::frontend::WideToUtf8(text).size() + 3 < kRecordTextBytes) {
    return text;
  }
  std::string whole;
  if (!Engine_GetCellText(engine, row, column, whole)) return text;
  return tablarium::frontend::Utf8ToWide(whole);
}

// Box geometry and caret blink state stay as they were; isActive is what keeps the stale box from
// being hit or placed.
void Reset(InlineEditor& ed) {
  ed.isActive = 0;
  ed.editColumn = ed.editRow = -1;
  TextEdit_Clear(ed.edit);
  ed.openingText.clear();
  ed.lineScroll = ed.shownStart = 0;
  ed.mouseSelecting = ed.acceptHover = ed.cancelHover = 0;
}

// Commit and cancel never come from here; InlineEditor_OnKey decides those before the text edit
// sees the key.
EditorAction FromEdit(EditResult r) {
  switch (r) {
    case EditResult::TextChanged:
      return EditorAction::Changed;
    case EditResult::Moved:
      return EditorAction::Moved;
    default:
      return EditorAction::None;
  }
}

}  // namespace

float InlineEditor_MinTextWidth(const Grid* grid) {
  if (grid == nullptr) return 0;
  const int c = grid->inlineEditor.editColumn;
  const float column =
      c >= 0 && c < grid->colCount ? grid->columns[static_cast<size_t>(c)].width : 0.0f;
  // At scale 1 a column 100 wide gives 140, while one 50 wide gives 70 and is raised to 84. With
  // no valid edit column the floor alone applies.
  return std::max(84 * grid->dpiScale, 1.4f * column);
}

// Puts the box back to one line at minimum width, so the sizing functions have to run again
// afterwards. It needs the cell set by InlineEditor_Begin.
void InlineEditor_Place(Grid* grid, float clientWidth, float clientHeight) {
  if (grid == nullptr || grid->inlineEditor.isActive == 0) return;
  InlineEditor& ed = grid->inlineEditor;
  const float s = grid->dpiScale;
  const int c = ed.editColumn, r = ed.editRow;
  const GridRect cell = Grid_GetCellRect(grid, c, r);
  ed.boxX = static_cast<float>(grid->rowHeaderWidth + Grid_GetColumnLeft(grid, c) - grid->scrollX);
  const double cellY = grid->inputBarHeight + grid->headerHeight +
                       (grid->filtersVisible != 0 ? grid->filterRowHeight : 0) + cell.top -
                       grid->scrollY;
  ed.boxHeight = 28 * s;
  ed.boxWidth = 52 * s + InlineEditor_MinTextWidth(grid);
  // Zero means no right limit, which InlineEditor_SizeWidth checks for.
  ed.rightEdge = clientWidth > 0 ? clientWidth - grid->scrollBarWidth : 0;
  const double below = cellY + (cell.bottom - cell.top) + 2;
  const float bottom = clientHeight - grid->scrollBarWidth - grid->statusBarHeight -
                       (grid->bottomPanelVisible != 0 ? grid->bottomPanelHeight : 0);
  const float first = grid->rowCount > 0 ? static_cast<float>(grid->rows[0].height) : 29.0f;
  // The box goes above the cell unless there is room below for it plus the first row's height and
  // another box height. At scale 1 with a 29 high first row and bottom at 600, the box flips once
  // below exceeds 515 (600 - 29 - 28 - 28).
  const bool upward = below + ed.boxHeight > bottom - (first + ed.boxHeight);
  ed.boxY = static_cast<float>(upward ? cellY - ed.boxHeight - 2 : below);
}

void InlineEditor_SizeWidth(Grid* grid, float lineWidth) {
  if (grid == nullptr) return;
  InlineEditor& ed = grid->inlineEditor;
  const float s = grid->dpiScale, chrome = 52 * s, m = InlineEditor_MinTextWidth(grid);
  // A negative width or empty text means there is nothing to measure, so the box shrinks to its
  // smallest size.
  if (lineWidth < 0 || ed.edit.text.empty()) {
    ed.boxWidth = m + chrome;
    ed.boxHeight = 28 * s;
    return;
  }
  // At scale 1 with a minimum text width of 140, a line of 200 gives 260, within 192 to 612. If
  // boxX is 300 and rightEdge 500, the box is then cut to 200; it never drops below 192, even if
  // it passes the edge.
  ed.boxWidth = std::clamp(lineWidth + 8 * s + chrome, m + chrome, 4 * m + chrome);
  if (ed.rightEdge > 0)
    ed.boxWidth = std::min(ed.boxWidth, std::max(m + chrome, ed.rightEdge - ed.boxX));
}

float InlineEditor_WrapWidth(const Grid* grid) {
  if (grid == nullptr) return 0;
  // The 60 is the 52 of chrome plus the 8 of padding added in InlineEditor_SizeWidth, so a line
  // that was not clamped gets back exactly its own width and does not wrap.
  return grid->inlineEditor.boxWidth - 60 * grid->dpiScale;
}

float InlineEditor_TextHeight(const Grid* grid) {
  if (grid == nullptr) return 0;
  return grid->inlineEditor.boxHeight - 8 * grid->dpiScale;
}

void InlineEditor_SizeHeight(Grid* grid, float wrappedHeight) {
  if (grid == nullptr) return;
  const float s = grid->dpiScale;
  // Inverse of InlineEditor_TextHeight: at scale 1 a wrapped height of 50 makes a box of 58, and
  // growth stops at 112, leaving 104 for text.
  grid->inlineEditor.boxHeight = std::clamp(wrappedHeight + 8 * s, 28 * s, 112 * s);
}

EditorRect InlineEditor_AcceptButton(const Grid* grid) {
  const InlineEditor& ed = grid->inlineEditor;
  const float s = grid->dpiScale;
  // Measured from the box's top right, so both buttons stay on the first line as the box grows.
  // This one ends 4 scaled units before the cancel button.
  return {ed.boxX + ed.boxWidth - 48 * s, ed.boxY + 4 * s, 20 * s, 20 * s};
}

EditorRect InlineEditor_CancelButton(const Grid* grid) {
  const InlineEditor& ed = grid->inlineEditor;
  const float s = grid->dpiScale;
  return {ed.boxX + ed.boxWidth - 24 * s, ed.boxY + 4 * s, 20 * s, 20 * s};
}

EditorRect InlineEditor_TextArea(const Grid* grid) {
  const InlineEditor& ed = grid->inlineEditor;
  const float s = grid->dpiScale;
  // Stops 4 scaled units short of the accept button and reaches down to the box's bottom edge.
  return {ed.boxX + 4 * s, ed.boxY + 4 * s, ed.boxWidth - 56 * s, ed.boxHeight - 4 * s};
}

bool InlineEditor_HitTest(const Grid* grid, float x, float y) {
  if (grid == nullptr || grid->inlineEditor.isActive == 0) return false;
  const InlineEditor& ed = grid->inlineEditor;
  return EditorRect{ed.boxX, ed.boxY, ed.boxWidth, ed.boxHeight}.Contains(x, y);
}

bool InlineEditor_Begin(Grid* grid, int column, int physicalRow) {
  if (grid == nullptr || !InGrid(grid, column, physicalRow)) return false;
  InlineEditor& ed = grid->inlineEditor;
  // An editor still open is discarded, not saved; a caller that wants its text must call
  // InlineEditor_Close with accept first.
  if (ed.isActive != 0) InlineEditor_Close(grid, false);
  FormulaBox_CloseIfOpen(grid);
  // Kept beside the editable copy so that InlineEditor_Close can tell whether anything changed.
  ed.openingText = OpeningText(grid, column, physicalRow);
  TextEdit_SetText(ed.edit, ed.openingText);
  ed.lineScroll = 0;
  ed.shownStart = 0;
  ed.mouseSelecting = 0;
  ed.caretVisible = 1;
  ed.isActive = 1;
  ed.editColumn = column;
  ed.editRow = physicalRow;
  return true;
}

EditorAction InlineEditor_OnChar(Grid* grid, wchar_t c) {
  if (grid == nullptr || grid->inlineEditor.isActive == 0) return EditorAction::None;
  grid->inlineEditor.caretVisible = 1;
  return FromEdit(TextEdit_OnChar(grid->inlineEditor.edit, c, kEditorRules));
}

EditorAction InlineEditor_OnKey(Grid* grid, EditKey key, KeyModifiers mods, TextClipboard* clip) {
  if (grid == nullptr || grid->inlineEditor.isActive == 0) return EditorAction::None;
  grid->inlineEditor.caretVisible = 1;
  switch (key) {
    case EditKey::Escape:
      return EditorAction::Cancel;
    case EditKey::Tab:
      return mods.shift ? EditorAction::CommitPrevious : EditorAction::CommitNext;
    case EditKey::Enter:
      // Shift+Enter does not commit; it falls through to the text edit like an ordinary key.
      if (!mods.shift) return EditorAction::CommitDown;
      break;
    default:
      break;
  }
  return FromEdit(TextEdit_OnKey(grid->inlineEditor.edit, key, mods, kEditorRules, clip));
}

// Vertical movement depends on how the text is wrapped, so the caller passes the laid-out lines
// and a width measure. Going down from the end of the text or up from its start reports None.
EditorAction InlineEditor_MoveLine(Grid* grid, bool down, const std::vector<EditorLine>& lines,
                                   const LineWidth& width) {
  if (grid == nullptr || grid->inlineEditor.isActive == 0) return EditorAction::None;
  InlineEditor& ed = grid->inlineEditor;
  ed.caretVisible = 1;
  const int length = static_cast<int>(ed.edit.text.size());
  if (lines.empty() || (down ? ed.edit.caret >= length : ed.edit.caret <= 0))
    return EditorAction::None;
  TextEdit_SetCaret(ed.edit, EditorLines_Vertical(ed.edit.text, lines, ed.edit.caret, down, width));
  return EditorAction::Moved;
}

void InlineEditor_Press(Grid* grid, int position) {
  if (grid == nullptr || grid->inlineEditor.isActive == 0) return;
  TextEdit_Press(grid->inlineEditor.edit, position, 1);
  grid->inlineEditor.mouseSelecting = 1;
}

void InlineEditor_DragTo(Grid* grid, int position) {
  // Only a drag begun by InlineEditor_Press counts; closing the editor clears the flag, so later
  // moves are ignored.
  if (grid == nullptr || grid->inlineEditor.mouseSelecting == 0) return;
  TextEdit_DragTo(grid->inlineEditor.edit, position);
}

void InlineEditor_Release(Grid* grid) {
  if (grid == nullptr) return;
  InlineEditor& ed = grid->inlineEditor;
  // A click without a drag leaves both ends equal, say 5 and 5; -1 marks that there is no
  // selection.
  if (ed.edit.selStart == ed.edit.selEnd) ed.edit.selStart = ed.edit.selEnd = -1;
  ed.mouseSelecting = 0;
}

EditorCommit InlineEditor_Close(Grid* grid, bool accept) {
  EditorCommit out;
  if (grid == nullptr || grid->inlineEditor.isActive == 0) return out;
  InlineEditor& ed = grid->inlineEditor;
  const int column = ed.editColumn, row = ed.editRow;
  // Copied before Reset, which wipes the cell position and the text.
  const std::wstring text = ed.edit.text;
  const bool unchanged = text == ed.openingText;
  Reset(ed);
  // Unchanged text is not written back, so merely opening and accepting a cell leaves its stored
  // value alone.
  if (!accept || unchanged) return out;
  // The grid may have shrunk while the editor was open, so the cell is checked again.
  if (!InGrid(grid, column, row)) {
    Logger_Print(LOG_LEVEL_WARN, "[CloseInlineEditor] Edited cell left the grid; not saved\n");
    return out;
  }
  // Without a spreadsheet, text starting with "=" is stored as a plain value by the other branch.
  if (!text.empty() && text[0] == L'=' && grid->spreadsheet != nullptr) {
    out.asFormula = true;
    if (SpreadsheetWrapper_SetCellFormula(grid->spreadsheet, column, row, text.c_str()) != 0) {
      SpreadsheetWrapper_Recalculate(grid->spreadsheet);
      out.saved = true;
    }
  } else {
    out.saved = Grid_SetCellValue(grid, column, row, text.c_str());
  }
  // Set even when the store failed; the caller reads `saved` for the outcome.
  out.postDataChanged = true;
  return out;
}

bool InlineEditor_IsOpen(const Grid* grid) {
  return grid->inlineEditor.isActive != 0;
}

// Fills both outputs even when the editor is closed (-1 after a close), so check the return value
// before using them. The grid must not be null here or in the accessors below.
bool InlineEditor_Cell(const Grid* grid, int* column, int* physicalRow) {
  *column = grid->inlineEditor.editColumn;
  *physicalRow = grid->inlineEditor.editRow;
  return grid->inlineEditor.isActive != 0;
}

int InlineEditor_Caret(const Grid* grid) {
  return grid->inlineEditor.edit.caret;
}

EditorRect InlineEditor_Box(const Grid* grid) {
  const InlineEditor& ed = grid->inlineEditor;
  return {ed.boxX, ed.boxY, ed.boxWidth, ed.boxHeight};
}

// Restarts the blink period from `now`, so the caret stays solid right after an action.
void InlineEditor_ShowCaret(Grid* grid, uint32_t now) {
  grid->inlineEditor.caretVisible = 1;
  grid->inlineEditor.lastBlinkTick = now;
}

// True only when a button's hover state flips, which lets the caller skip repainting on other
// pointer moves.
bool InlineEditor_Hover(Grid* grid, float x, float y) {
  InlineEditor& ed = grid->inlineEditor;
  const int accept = InlineEditor_AcceptButton(grid).Contains(x, y) ? 1 : 0;
  const int cancel = InlineEditor_CancelButton(grid).Contains(x, y) ? 1 : 0;
  const bool changed = accept != ed.acceptHover || cancel != ed.cancelHover;
  ed.acceptHover = accept;
  ed.cancelHover = cancel;
  return changed;
}

bool InlineEditor_Selecting(const Grid* grid) {
  return grid->inlineEditor.mouseSelecting != 0;
}
