/*
 * Runs the table's clipboard, delete, in-cell editor and row and column commands on the control's
 * grid. The functions that change cells share one shape: check the pointers, let a model function
 * do the work on the grid, call Changed when it succeeded, and report through the test log, a
 * notice or a message box. Cut is built from copy and delete, so it shares their checks and
 * messages. The returned bool tells the caller whether something was really copied, changed or
 * opened.
 */
#include "frontend/table/table_edit.h"

#include <string>

#include "frontend/common/model/test_log.h"
#include "frontend/table/busy_view.h"
#include "frontend/table/formula_panel_view.h"
#include "frontend/table/inline_editor_view.h"
#include "frontend/table/model/busy_step.h"
#include "frontend/table/model/clipboard_ops.h"
#include "frontend/table/model/scrollbar.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/table_save.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/table_control.h"
#include "frontend/table/table_input.h"
#include "frontend/table/win_clipboard.h"

namespace {

// After an edit of the engine: the table is modified, the main window's toolbar follows, the
// grid is drawn again (its size may have changed).
void Changed(TableControl* control) {
  Table_MarkModified(control);
  // The bars are worked out again from the size in DIP, because an edit can add or remove rows and
  // columns. The closing InvalidateRect only queues a paint, so the new state is drawn after the
  // caller is done.
  const D2D1_SIZE_F size = TableWindow_ClientDip(TableControl_GetHwnd(control));
  UpdateD2DScrollbars(control->grid, size.width, size.height);
  TableHost_Get().postToMain(WM_GRID_DATA_CHANGED, 0, 0);
  InvalidateRect(TableControl_GetHwnd(control), nullptr, FALSE);
}

const char* StructureName(int command) {
  switch (command) {
    case kMenuInsertRowBefore:
      return "insert_row_before";
    case kMenuInsertRowAfter:
      return "insert_row_after";
    case kMenuDeleteRow:
      return "delete_row";
    case kMenuInsertColumnBefore:
      return "insert_column_before";
    case kMenuInsertColumnAfter:
      return "insert_column_after";
    case kMenuDeleteColumn:
      return "delete_column";
    default:
      return "none";
  }
}

// Puts the selection's text on the clipboard for both copy and cut. The cut flag changes only the
// log line and the wording of the notice, never the cells.
bool CopySelection(TableControl* control, HWND owner, ClipFormat format, bool cut) {
  if (control == nullptr || control->grid == nullptr || owner == nullptr) return false;
  std::string text;
  const CopyOutcome outcome = Clipboard_CopySelection(control->grid, format, text);
  // Any outcome but kCopied stops before the clipboard is opened, so what it held before stays
  // there.
  if (outcome != CopyOutcome::kCopied) {
    TestLog_Write("COPY nothing cut=%d", cut ? 1 : 0);
    TableControl_ShowNotice(CopyOutcome_Notice(outcome, cut));
    return false;
  }
  size_t units = 0;
  WindowsClipboard clipboard(owner);
  const bool ok = clipboard.SetUtf8Text(text, &units);
  TestLog_Write("COPY chars=%zu ok=%d", units, ok ? 1 : 0);
  return ok;
}

}  // namespace

bool TableEdit_Copy(TableControl* control, HWND owner, ClipFormat format) {
  return CopySelection(control, owner, format, false);
}

bool TableEdit_DeleteSelection(TableControl* control) {
  if (control == nullptr || control->grid == nullptr) return false;
  const DeleteOutcome outcome = Clipboard_DeleteSelection(control->grid);
  const bool ok = outcome == DeleteOutcome::kDeleted;
  if (ok) Changed(control);
  TestLog_Write("DELETE selection ok=%d", ok ? 1 : 0);
  TableControl_ShowNotice(DeleteOutcome_Notice(outcome));
  return ok;
}

bool TableEdit_Cut(TableControl* control, HWND owner) {
  // The && keeps the order: cells are deleted only after their text reached the clipboard. If the
  // copy fails, the table stays as it was.
  return CopySelection(control, owner, ClipFormat::kPlain, true) &&
         TableEdit_DeleteSelection(control);
}

bool TableEdit_Paste(TableControl* control, HWND owner) {
  if (control == nullptr || control->grid == nullptr || owner == nullptr) return false;
  Grid* grid = control->grid;
  std::wstring text;
  WindowsClipboard clipboard(owner);
  if (!clipboard.GetText(text)) return false;
  const CellBlock block = Clipboard_SelectionBlock(grid);
  if (!block.IsSet()) return false;
  // The target is the top left cell and then the row count before the column count. Both ends are
  // inclusive, hence the + 1: columns 1 to 2 and rows 4 to 6 give {1, 4, 3, 2}.
  const PasteTarget target{block.firstCol, block.firstRow, block.lastRow - block.firstRow + 1,
                           block.lastCol - block.firstCol + 1};
  const PasteCheck check = Clipboard_Paste(grid, target, text);
  TestLog_Write("PASTE check=%d", static_cast<int>(check));
  if (check == PasteCheck::kOk) {
    Changed(control);
    return true;
  }
  // A check without a message of its own fails silently here, apart from the log line.
  if (const wchar_t* message = PasteCheck_Message(check)) {
    TableHost_Get().showMessage(control, message, kPasteErrorCaption, MessageKind::kWarning);
  }
  InvalidateRect(TableControl_GetHwnd(control), nullptr,
                 FALSE);  // a mismatch ends the drag selection
  return false;
}

bool TableEdit_OpenEditor(TableControl* control) {
  if (control == nullptr || control->grid == nullptr) return false;
  Grid* grid = control->grid;
  const D2D1_SIZE_F size = TableWindow_ClientDip(TableControl_GetHwnd(control));
  // A negative column or row means that there is no current cell, so there is nothing to edit.
  // This is tested before the formula panel is closed, which leaves that panel open on such a
  // call.
  if (grid->currentCol < 0 || grid->currentRow < 0) return false;
  FormulaPanelView_Close(control);  // the two exclude one another
  if (!InlineEditorView_Open(grid, grid->currentCol, grid->currentRow, size.width, size.height))
    return false;
  TestLog_Write("EDITOR open col=%d row=%d", grid->currentCol, grid->currentRow);
  InvalidateRect(TableControl_GetHwnd(control), nullptr, FALSE);
  return true;
}

bool TableEdit_Structure(TableControl* control, const MenuChoice& choice) {
  if (control == nullptr || control->grid == nullptr) return false;
  Grid* grid = control->grid;
  // A column step moves every cell right of it: on a big table it holds this thread for a
  // while, so the sign goes up before it starts.
  const bool columnStep = choice.commandId == kMenuInsertColumnBefore ||
                          choice.commandId == kMenuInsertColumnAfter ||
                          choice.commandId == kMenuDeleteColumn;
  // Declared outside the if so that it lives until the function returns: the sign has to outlast
  // the command below, not just the block that shows it.
  BusySign busy(grid);
  if (columnStep && BusyStep_ExpectLong(grid->rowCount, grid->colCount)) {
    busy.Show(BusyStep_Label(choice.commandId == kMenuDeleteColumn ? BusyStepKind::kDeleteColumn
                                                                   : BusyStepKind::kInsertColumn,
                             choice.contextCol, {}, kSlotLabelCapacity - 1),
              -1);
  }
  const bool ok = ContextMenu_RunGridCommand(grid, choice);
  // A command that did nothing leaves the table unmodified, but it is still logged with ok=0.
  if (ok) Changed(control);
  TestLog_Write("EDIT %s row=%d col=%d ok=%d", StructureName(choice.commandId), choice.contextRow,
                choice.contextCol, ok ? 1 : 0);
  return ok;
}

bool TableEdit_ClipboardHasText() {
  return IsClipboardFormatAvailable(CF_UNICODETEXT) != 0;
}
