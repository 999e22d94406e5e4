#include "frontend/window/main_commands.h"

#include <commdlg.h>
#include <dlgs.h>
#include <shellapi.h>

#include <cwchar>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "frontend/common/message_box.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/common/paint_target.h"
#include "frontend/table/busy_view.h"
#include "frontend/table/formula_panel_view.h"
#include "frontend/table/grid_resources.h"
#include "frontend/table/model/async_loading.h"
#include "frontend/table/model/busy_step.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/scrollbar.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/structure_edit.h"
#include "frontend/table/model/table_save.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/replace_panel_view.h"
#include "frontend/table/search_panel_input.h"
#include "frontend/table/table_edit.h"
#include "frontend/window/fuzzy_index_menu_view.h"
#include "frontend/window/model/commands.h"

namespace {

// The dialogs' path buffer: the longest path Windows takes, and its terminator.
constexpr int kPathCapacity = 32768;
constexpr const wchar_t* kCsvFilter = L"CSV Files (*.csv)\0*.csv\0All Files (*.*)\0*.*\0";

// A path of MAX_PATH characters or more typed into a file dialog is taken here, before the
// dialog reads it: Wine's dialog copies what was typed into a MAX_PATH buffer of its own and
// overruns it. The dialog then closes as cancelled and the caller takes the typed path.
struct TypedPathCatch {
  WNDPROC dialogProc = nullptr;
  std::wstring path;
};
TypedPathCatch g_typedPath;

std::wstring DialogText(HWND control) {
  const int length = control != nullptr ? GetWindowTextLengthW(control) : 0;
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  if (length > 0) GetWindowTextW(control, text.data(), length + 1);
  text.resize(std::wcslen(text.c_str()));
  return text;
}

LRESULT CALLBACK CatchLongTypedPath(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_COMMAND && LOWORD(wp) == IDOK) {
    HWND box = GetDlgItem(dialog, cmb13);
    if (box == nullptr) box = GetDlgItem(dialog, edt1);
    std::wstring typed = DialogText(box);
    if (typed.size() >= MAX_PATH) {
      if (std::filesystem::path(typed).is_relative()) {
        std::vector<wchar_t> folder(kPathCapacity, L'\0');
        SendMessageW(dialog, CDM_GETFOLDERPATH, kPathCapacity,
                     reinterpret_cast<LPARAM>(folder.data()));
        std::wstring full(folder.data());
        if (!full.empty() && full.back() != L'\\') full += L'\\';
        typed = full + typed;
      }
      g_typedPath.path = std::move(typed);
      return CallWindowProcW(g_typedPath.dialogProc, dialog, WM_COMMAND, IDCANCEL, 0);
    }
  }
  return CallWindowProcW(g_typedPath.dialogProc, dialog, message, wp, lp);
}

// The dialog's hook: once the dialog is up, its own window procedure goes through the catch.
UINT_PTR CALLBACK FileDialogHook(HWND child, UINT message, WPARAM, LPARAM lp) {
  if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lp)->code == CDN_INITDONE) {
    HWND dialog = GetParent(child);
    g_typedPath.dialogProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CatchLongTypedPath)));
  }
  return 0;
}

// Runs a file dialog with the catch; the chosen path, or empty when cancelled. `checked`: the
// dialog itself checked the path (existence, the question before replacing a file).
std::wstring RunFileDialog(OPENFILENAMEW& dialog, BOOL(WINAPI* run)(OPENFILENAMEW*),
                           bool& checked) {
  g_typedPath = {};
  // Letters typed during a save before it would become the name typed here.
  WaitInput_DropBeforeBox();
  dialog.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
  dialog.lpfnHook = FileDialogHook;
  checked = run(&dialog) != 0;
  if (checked) return std::wstring(dialog.lpstrFile);
  std::wstring typed = std::move(g_typedPath.path);
  g_typedPath = {};
  return typed;
}

// Set while the open dialog runs its own message loop; a second Open meanwhile is ignored.
bool g_openDialogShown = false;

std::string Utf8(const wchar_t* text) {
  return tablarium::frontend::WideToUtf8(text != nullptr ? text : L"");
}

template <class Job>
DWORD WINAPI RunJob(LPVOID job) {
  static_cast<Job*>(job)->run();
  return 0;
}

// What a wait says once it has run kLongSaveMs: the slot of `grid` with `label` of the write's
// progress (below 0: unknown). Without a label only the wait cursor shows.
struct WaitReport {
  Grid* grid = nullptr;
  std::function<double()> progress;
  std::function<std::wstring(double)> label;
};

// Runs `write` on a thread of its own while this thread draws what needs drawing (the place the
// closed dialog left, above all); input and every other message wait until the write is done,
// but a click or key meanwhile gets the wait cursor at once, and a write that runs long says
// what it writes and how far it is. The engine writes under the reader side of its lock, so the
// paints still read cells. Also for a check that reads a whole file. The input waiting is meant
// for the grid: a box or dialog that follows drops it (WaitInput_WaitEnded).
template <class Write>
bool WriteWhilePainting(Write write, const WaitReport& report = {}) {
  struct Job {
    Write write;
    bool result = false;
    void run() { result = write(); }
  } job{std::move(write)};
  HANDLE thread = CreateThread(nullptr, 0, RunJob<Job>, &job, 0, nullptr);
  if (thread == nullptr) {
    job.run();
    WaitInput_WaitEnded();
    return job.result;
  }
  BusySign busy(report.grid);
  BusyWatch watch(static_cast<double>(GetTickCount64()), kLongSaveMs);
  const auto say = [&] {
    if (!report.label) return busy.Cursor();
    const double progress = report.progress ? report.progress() : -1;
    busy.Show(report.label(progress), progress);
  };
  DWORD queued = 0;  // the kinds of input waiting in the queue at the last look
  for (;;) {
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(1, &thread, 50, QS_PAINT | QS_MOUSEBUTTON | QS_KEY, 0);
    if (woke == WAIT_OBJECT_0) break;
    // Input stays queued for after the write; it is answered now, so that it is not lost. What
    // is in the queue counts, not what came since the last look: a look for paints pulls new
    // input in and marks it seen.
    const DWORD waiting = HIWORD(GetQueueStatus(QS_MOUSEBUTTON | QS_KEY));
    if ((waiting & ~queued) != 0) {
      TestLog_Write("BUSY input %s", (waiting & ~queued & QS_MOUSEBUTTON) != 0 ? "click" : "key");
      busy.Cursor();
    }
    queued = waiting;
    const double now = static_cast<double>(GetTickCount64());
    if (watch.ShowDue(now) || watch.RefreshDue(now)) say();
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
      DispatchMessageW(&message);
      if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) break;
    }
  }
  CloseHandle(thread);
  WaitInput_WaitEnded();
  return job.result;
}

// A file marked read-only is never written: said in a box that names it.
void RefuseReadOnly(MainWindow* main, const wchar_t* path) {
  TestLog_Write("SAVE refused read-only %s", Utf8(path).c_str());
  std::wstring text = path;
  text +=
      L"\n\nThis file is read-only and was not changed. Save the table under another name "
      L"with Save As.";
  LoggedMessageBox(main->window, text.c_str(), L"Read-Only File", MB_OK | MB_ICONWARNING);
}

// Writes the table (the shown rows with shownRowsOnly, else every row through the whole-table
// writer); a failure shows the engine's reason, so that a user never believes an unwritten file
// was saved. `closing`: the table goes once written, so its index builds stop first and the
// write runs alone.
bool SaveTo(MainWindow* main, TableControl* table, const wchar_t* path, bool shownRowsOnly,
            FileStamp& written, bool closing = false) {
  written = FileStamp{};
  if (File_IsReadOnly(path)) {
    RefuseReadOnly(main, path);
    return false;
  }
  Grid* grid = TableControl_GetGrid(table);
  TestLog_Write("SAVE started %s", Utf8(path).c_str());
  bool saved = false;
  if (grid == nullptr || grid->spreadsheet == nullptr) {
    saved = Grid_SaveSpreadsheetFile(grid, path);
  } else {
    EngineWrapper* engine = grid->spreadsheet;
    SS_FileStamp stamp{};
    const std::wstring file = path;
    WaitReport report{grid, [engine] { return Engine_SaveProgress(engine); },
                      [&file](double progress) {
                        return BusyStep_SaveLabel(file, progress, kSlotLabelCapacity - 1);
                      }};
    saved = WriteWhilePainting(
        [engine, path, shownRowsOnly, closing, &stamp] {
          if (closing) Engine_StopBackgroundWork(engine);
          return (shownRowsOnly ? SpreadsheetWrapper_ExportCSVFiltered(engine, path, &stamp)
                                : SpreadsheetWrapper_ExportCSV(engine, path, &stamp)) != 0;
        },
        report);
    written = File_StampOf(stamp);
  }
  if (saved) {
    TestLog_Write("SAVE ok %s", Utf8(path).c_str());
    return true;
  }
  std::wstring text = L"The file could not be saved:\n";
  text += path;
  text += L"\n\n";
  text += SpreadsheetWrapper_GetLastError();
  TestLog_Write("SAVE failed %s", Utf8(path).c_str());
  LoggedMessageBox(main->window, text.c_str(), L"Save Failed", MB_OK | MB_ICONERROR);
  return false;
}

// A save that does not write now: said on the status line and in the test log.
void RefuseSave(const wchar_t* why) {
  TestLog_Write("SAVE refused: %s", Utf8(why).c_str());
  StatusBar_ShowNotice(MainWindow_GetStatusBar(MainWindow_Get()), why);
}

std::vector<TableControl*> AllTables(MainWindow* main) {
  TabContainer* tabs = MainWindow_GetTabContainer(main);
  std::vector<TableControl*> tables;
  for (int i = 0; i < TabContainer_GetCount(tabs); ++i) {
    tables.push_back(TabContainer_GetTable(tabs, i));
  }
  return tables;
}

// Whether the table's file changed, checked off this thread: the bytes decide when the size and
// time agree, and reading a large file takes a while.
bool CheckWhilePainting(const std::function<bool()>& check) {
  return WriteWhilePainting([&check] { return check(); });
}

// A file that another program or another table changed since this table read it is replaced
// only when the person says so; No keeps the file and the table as they are.
bool MayReplace(MainWindow* main, const SavePlan& plan, const std::wstring& path) {
  if (!plan.askReplace) return true;
  TestLog_Write("SAVE asks: changed since read %s", Utf8(path.c_str()).c_str());
  const std::wstring question = ChangedFileQuestion(path);
  if (LoggedMessageBox(main->window, question.c_str(), L"File Changed",
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES)
    return true;
  TestLog_Write("SAVE refused: changed since read %s", Utf8(path.c_str()).c_str());
  return false;
}

// The save dialog for the table; true when the chosen file was written. A save of the shown rows
// only is an extract: the table keeps its file and its unsaved changes. wholeTable writes every
// row whatever the grid shows; `closing` as for SaveTo.
bool SaveAs(MainWindow* main, TableControl* table, bool wholeTable = false, bool closing = false) {
  Grid* grid = TableControl_GetGrid(table);
  if (grid == nullptr) return false;
  const SavePlan plan = Table_ChooseSavePlan(table, SaveCommand::kSaveAs);
  if (plan.route == SaveRoute::kRefuse) {
    RefuseSave(kSaveWhileLoadingNotice);
    return false;
  }
  const bool shownRowsOnly = !wholeTable && plan.shownRowsOnly;
  const SaveDialogSetup setup = ChooseSaveDialog(shownRowsOnly, table->filePath);
  std::vector<wchar_t> path(kPathCapacity, L'\0');
  std::wcsncpy(path.data(), setup.fileName.c_str(), kPathCapacity - 1);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = main->window;
  dialog.lpstrFilter = kCsvFilter;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = kPathCapacity;
  dialog.lpstrDefExt = L"csv";
  dialog.lpstrTitle = setup.title.empty() ? nullptr : setup.title.c_str();
  dialog.lpstrInitialDir = setup.folder.empty() ? nullptr : setup.folder.c_str();
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_NOREADONLYRETURN;
  TestLog_Write(shownRowsOnly ? "DIALOG save shown rows" : "DIALOG save");
  bool checked = false;
  const std::wstring chosen = RunFileDialog(dialog, GetSaveFileNameW, checked);
  if (chosen.empty()) {
    TestLog_Write("DIALOG save cancelled");
    return false;
  }
  // A path the dialog did not check itself (typed too long for it) is asked about here.
  std::error_code ec;
  if (!checked && std::filesystem::exists(std::filesystem::path(chosen), ec)) {
    const std::wstring question = chosen + L" already exists.\nDo you want to replace it?";
    if (LoggedMessageBox(main->window, question.c_str(), L"Confirm Save As",
                         MB_YESNO | MB_ICONWARNING) != IDYES)
      return false;
  }
  if (!MayReplace(main,
                  Table_ChooseSavePlan(table, SaveCommand::kSaveAs, chosen, CheckWhilePainting),
                  chosen))
    return false;
  FileStamp written;
  if (!SaveTo(main, table, chosen.c_str(), shownRowsOnly, written, closing)) return false;
  Table_FileWritten(table, chosen, shownRowsOnly, AllTables(main), written);
  MainWindow_SyncToolbar(main);
  return true;
}

void Save(MainWindow* main, TableControl* table) {
  switch (Table_ChooseSavePlan(table, SaveCommand::kSave).route) {
    case SaveRoute::kRefuse:
      RefuseSave(kSaveWhileLoadingNotice);
      return;
    case SaveRoute::kNoChanges:
      RefuseSave(kNoChangesNotice);
      return;
    case SaveRoute::kSaveAs:
      PostMessageW(main->window, WM_COMMAND, IDM_FILE_SAVE_AS, 0);
      return;
    case SaveRoute::kInPlace:
    case SaveRoute::kReadOnly:
      return;  // only a closing table is written in place
  }
}

void ForEachTable(MainWindow* main, void (*action)(TableControl*)) {
  TabContainer* tabs = MainWindow_GetTabContainer(main);
  for (int i = 0; i < TabContainer_GetCount(tabs); ++i) action(TabContainer_GetTable(tabs, i));
}

// The dialog runs a message loop of its own; the tables' focus keepers would pull the focus
// back to a table under it.
void PauseFocusKeepers() {
  TableControl_SetFocusStealingBlocked(true);
  ForEachTable(MainWindow_Get(), [](TableControl* table) {
    if (table->focusTimerId != 0) {
      KillTimer(TableControl_GetHwnd(table), TIMER_ID_FOCUS);
      table->focusTimerId = 0;
    }
  });
  MSG pending;
  while (PeekMessageW(&pending, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
  }
}

void ResumeFocusKeepers() {
  TableControl_SetFocusStealingBlocked(false);
  ForEachTable(MainWindow_Get(), [](TableControl* table) {
    if (table->focusTimerId == 0) {
      table->focusTimerId =
          SetTimer(TableControl_GetHwnd(table), TIMER_ID_FOCUS, kFocusTimerMs, nullptr);
    }
  });
}

void ShowCollectionState(MainWindow* main, Grid* grid) {
  Toolbar_SetButtonEnabled(main->toolbar, IDM_VIEW_COLLECTION, SearchBox_CollectionSize(grid) > 0);
  Toolbar_SetButtonChecked(main->toolbar, IDM_VIEW_COLLECTION, SearchBox_CollectionFilterOn(grid));
}

void Open(MainWindow* main) {
  if (g_openDialogShown) return;
  g_openDialogShown = true;
  PauseFocusKeepers();
  if (!IsWindow(main->window)) {
    TableControl_SetFocusStealingBlocked(false);
    g_openDialogShown = false;
    return;
  }
  std::vector<wchar_t> buffer(kPathCapacity, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = main->window;
  dialog.lpstrFilter = kCsvFilter;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = kPathCapacity;
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  TestLog_Write("DIALOG open");
  bool checked = false;
  const std::wstring chosenPath = RunFileDialog(dialog, GetOpenFileNameW, checked);
  ResumeFocusKeepers();
  g_openDialogShown = false;
  if (chosenPath.empty()) {
    TestLog_Write("DIALOG open cancelled");
    return;
  }
  const wchar_t* path = chosenPath.c_str();
  TabContainer* tabs = MainWindow_GetTabContainer(main);
  TableControl* active = TabContainer_GetActiveTable(tabs);
  TableControl* target = active;
  int added = -1;
  if (ChooseOpenTarget(active != nullptr, active != nullptr && !active->filePath.empty(),
                       active != nullptr && active->csvDataLoaded != 0,
                       Table_HasUnsavedChanges(active)) == OpenTarget::kNewTable) {
    // The tab shows the file's name from its path; its own name is what it falls back to.
    wchar_t name[16];
    std::swprintf(name, 16, L"Sheet%d", TabContainer_GetCount(tabs) + 1);
    added = TabContainer_AddTab(tabs, name);
    target = TabContainer_GetTable(tabs, added);
    if (target == nullptr) return;
  }
  Table_BeginFileLoad(target, path);
  target->madeForLoad = added >= 0 ? 1 : 0;
  if (!LoadFileAsync(target, path)) {
    TestLog_Write("LOAD refused %s", Utf8(path).c_str());
    Table_FileLoadFailed(target);
    // A table added for the refused file would stay hidden and unreachable.
    if (added >= 0) TabContainer_RemoveTab(tabs, added);
    return;
  }
  TestLog_Write("LOAD started %s", Utf8(path).c_str());
  if (added >= 0) TabContainer_ActivateTab(tabs, added);
  MainWindow_SyncToolbar(main);
  if (Grid* grid = TableControl_GetGrid(target)) ShowCollectionState(main, grid);
}

void Undo(MainWindow* main, TableControl* table, bool redo) {
  EngineWrapper* wrapper = table->wrapper;
  Grid* grid = TableControl_GetGrid(table);
  if (wrapper == nullptr || grid == nullptr) return;
  // A structure step replayed on a big table holds this thread for a while: the sign goes up
  // before it starts.
  BusySign busy(grid);
  std::string description;
  if (Grid_NextStepIsStructureEdit(grid, redo, &description) &&
      BusyStep_ExpectLong(grid->rowCount, grid->colCount)) {
    busy.Show(BusyStep_Label(redo ? BusyStepKind::kRedo : BusyStepKind::kUndo, -1,
                             tablarium::frontend::Utf8ToWide(description), kSlotLabelCapacity - 1),
              -1);
  }
  // The grid's step also grows the grid to restored rows and rebuilds the row map.
  if (!(redo ? Grid_Redo(grid) : Grid_Undo(grid))) return;
  Table_MarkModified(table);
  MainWindow_SyncToolbar(main);
  TableControl_Invalidate(table);
}

// Row and column commands act at the single selected cell; the table then tells the main window.
void EditAtSelectedCell(TableControl* table, int command) {
  Grid* grid = TableControl_GetGrid(table);
  int column = -1, row = -1;
  if (grid == nullptr || !Grid_GetSelectedCell(grid, &column, &row)) return;
  MenuChoice choice;
  choice.contextRow = RowMap_GetLogicalRow(grid, row);  // row edits take logical rows
  choice.contextCol = column;
  choice.commandId = command == IDM_INSERT_ROW      ? kMenuInsertRowBefore
                     : command == IDM_DELETE_ROW    ? kMenuDeleteRow
                     : command == IDM_INSERT_COLUMN ? kMenuInsertColumnBefore
                                                    : kMenuDeleteColumn;
  TableEdit_Structure(table, choice);
}

void ToggleFilters(MainWindow* main, TableControl* table) {
  Grid* grid = TableControl_GetGrid(table);
  if (grid == nullptr) return;
  Grid_CancelFilterInput(grid);
  grid->filtersVisible = grid->filtersVisible != 0 ? 0 : 1;
  Grid_ResetSelection(grid);
  if (grid->filtersVisible != 0) {
    Grid_SetFiltersInForce(grid);
  } else if (EngineWrapper* wrapper = grid->spreadsheet) {
    SpreadsheetWrapper_ClearAllFilters(wrapper);
  }
  grid->scrollX = grid->scrollY = 0;
  const D2D1_SIZE_F size = Window_ClientDip(TableControl_GetHwnd(table));
  UpdateD2DScrollbars(grid, size.width, size.height);
  Toolbar_SetButtonChecked(main->toolbar, IDM_VIEW_FILTERS, grid->filtersVisible != 0);
  MainWindow_SyncToolbar(main);
  TableControl_Invalidate(table);
}

void ToggleCollection(MainWindow* main, TableControl* table) {
  Grid* grid = TableControl_GetGrid(table);
  if (grid == nullptr) return;
  if (SearchBox_CollectionSize(grid) == 0) {
    MessageBeep(MB_ICONWARNING);
    ShowCollectionState(main, grid);
    return;
  }
  Collection_ToggleFilter(grid);
  ShowCollectionState(main, grid);
  MainWindow_SyncToolbar(main);
  TableControl_Invalidate(table);
}

void RebuildIndexes(MainWindow* main, TableControl* table) {
  if (table->wrapper == nullptr) return;
  LoggedMessageBox(main->window, L"Rebuilding all indexes...\nThis may take a few seconds.",
                   L"Rebuilding Indexes", MB_OK | MB_ICONINFORMATION);
  if (!Engine_BuildAllIndexes(table->wrapper)) {
    LoggedMessageBox(main->window, L"Failed to rebuild indexes.", L"Error", MB_OK | MB_ICONERROR);
  } else {
    LoggedMessageBox(main->window, L"All indexes rebuilt successfully!", L"Success",
                     MB_OK | MB_ICONINFORMATION);
  }
}

// Writes a table with unsaved changes, every row of it whatever a filter shows, before it goes:
// in place when it holds its file's whole data, else through the save dialog with its tab
// shown. False when the save failed, was cancelled or cannot run now, so that nothing unsaved
// is lost.
bool SaveBeforeClosing(MainWindow* main, TabContainer* tabs, int index) {
  TableControl* table = TabContainer_GetTable(tabs, index);
  if (TableControl_GetGrid(table) == nullptr) return false;
  const SavePlan plan = Table_ChooseSavePlan(table, SaveCommand::kClosing, {}, CheckWhilePainting);
  switch (plan.route) {
    case SaveRoute::kRefuse:
      RefuseSave(kSaveWhileLoadingNotice);
      return false;
    case SaveRoute::kReadOnly:
      RefuseReadOnly(main, table->filePath.c_str());
      return false;
    case SaveRoute::kInPlace: {
      const std::wstring path = table->filePath;
      if (plan.askReplace) {
        // The question offers "this table": it is shown.
        TabContainer_ActivateTab(tabs, index);
        MainWindow_SyncToolbar(main);
      }
      FileStamp written;
      if (!MayReplace(main, plan, path) || !SaveTo(main, table, path.c_str(), false, written, true))
        return false;
      Table_FileWritten(table, path, false, AllTables(main), written);
      return true;
    }
    case SaveRoute::kSaveAs:
    case SaveRoute::kNoChanges:
      break;
  }
  TabContainer_ActivateTab(tabs, index);
  MainWindow_SyncToolbar(main);
  return SaveAs(main, table, true, true);
}

// Yes on close: every table with unsaved changes is written.
bool SaveAllModified(MainWindow* main) {
  TabContainer* tabs = MainWindow_GetTabContainer(main);
  for (int i = 0; i < TabContainer_GetCount(tabs); ++i) {
    if (!Table_HasUnsavedChanges(TabContainer_GetTable(tabs, i))) continue;
    if (!SaveBeforeClosing(main, tabs, i)) return false;
  }
  return true;
}

// Set while a close question is open: a second close (a click, the session's end) waits.
bool g_closeQuestionShown = false;

}  // namespace

bool TabContainer_HasModified(const TabContainer* container) {
  for (int i = 0; i < TabContainer_GetCount(container); ++i) {
    if (Table_HasUnsavedChanges(TabContainer_GetTable(container, i))) return true;
  }
  return false;
}

bool MainWindow_ConfirmClose(MainWindow* main) {
  if (g_closeQuestionShown) return false;
  const bool modified = TabContainer_HasModified(MainWindow_GetTabContainer(main));
  if (!modified) return true;
  g_closeQuestionShown = true;
  const int answer = LoggedMessageBox(
      main->window, L"You have unsaved changes. Do you want to save before exiting?",
      L"Unsaved Changes", MB_YESNOCANCEL | MB_ICONQUESTION);
  bool close = false;
  switch (ChooseCloseStep(modified, answer)) {
    case CloseStep::kClose:
      close = true;
      break;
    case CloseStep::kSaveThenClose:
      close = SaveAllModified(main);
      break;
    case CloseStep::kStay:
      break;
  }
  g_closeQuestionShown = false;
  return close;
}

void MainWindow_CloseTab(MainWindow* main, int index) {
  TabContainer* tabs = MainWindow_GetTabContainer(main);
  TableControl* table = TabContainer_GetTable(tabs, index);
  // The last table stays: the window always shows one.
  if (table == nullptr || TabContainer_GetCount(tabs) <= 1 || g_closeQuestionShown) return;
  if (Table_HasUnsavedChanges(table)) {
    TabContainer_ActivateTab(tabs, index);
    MainWindow_SyncToolbar(main);
    const std::wstring question = TabCloseQuestion(TabDisplayName(table->name, table->filePath));
    g_closeQuestionShown = true;
    const int answer = LoggedMessageBox(main->window, question.c_str(), L"Unsaved Changes",
                                        MB_YESNOCANCEL | MB_ICONQUESTION);
    const CloseStep step = ChooseCloseStep(true, answer);
    // The box's and the dialog's message loops may have changed the tabs.
    const auto moved = [&] { return TabContainer_GetTable(tabs, index) != table; };
    bool keep = step == CloseStep::kStay || moved();
    if (!keep && step == CloseStep::kSaveThenClose) {
      keep = !SaveBeforeClosing(main, tabs, index) || moved();
    }
    g_closeQuestionShown = false;
    if (keep) return;
  }
  TabContainer_RemoveTab(tabs, index);
  MainWindow_SyncToolbar(main);
  if (Grid* grid = TableControl_GetGrid(MainWindow_GetActiveTable(main))) {
    ShowCollectionState(main, grid);
  }
}

void MainWindow_TableLoadFailed(MainWindow* main, HWND window) {
  TabContainer* tabs = MainWindow_GetTabContainer(main);
  const int index = TabContainer_IndexOfWindow(tabs, window);
  TableControl* table = TabContainer_GetTable(tabs, index);
  // Only a table added for the load, which never got data: it would stay empty.
  if (table == nullptr || table->madeForLoad == 0 || table->csvDataLoaded != 0 ||
      table->isLoadingFile != 0 || Table_HasUnsavedChanges(table) ||
      TabContainer_GetCount(tabs) <= 1 || g_closeQuestionShown)
    return;
  TabContainer_RemoveTab(tabs, index);
  MainWindow_SyncToolbar(main);
  if (Grid* grid = TableControl_GetGrid(MainWindow_GetActiveTable(main))) {
    ShowCollectionState(main, grid);
  }
}

namespace {

// What a command acts on: the active table of the work area, when there is one.
struct CommandContext {
  MainWindow* main;
  int command;
  WorkArea* work;
  TabContainer* tabs;
  TableControl* table;
  Grid* grid;
};

struct CommandRoute {
  int first, last;  // the ids the route takes
  bool (*enabled)(const CommandContext&);
  void (*run)(const CommandContext&);
};

bool HasWorkArea(const CommandContext& c) {
  return c.work != nullptr;
}
bool HasTable(const CommandContext& c) {
  return c.work != nullptr && c.table != nullptr;
}
bool HasGrid(const CommandContext& c) {
  return c.work != nullptr && c.grid != nullptr;
}
bool Always(const CommandContext&) {
  return true;
}
bool BelowTabLimit(const CommandContext& c) {
  return c.work != nullptr && TabContainer_GetCount(c.tabs) < kMaxTabs;
}

void NewTable(const CommandContext& c) {
  wchar_t name[16];
  std::swprintf(name, 16, L"Sheet%d", TabContainer_GetCount(c.tabs) + 1);
  const int index = TabContainer_AddTab(c.tabs, name);
  if (TableControl* added = TabContainer_GetTable(c.tabs, index)) {
    added->filePath.clear();
    Table_MarkSaved(added);
    TabContainer_ActivateTab(c.tabs, index);
    MainWindow_SyncToolbar(c.main);
  }
}

void AutoFit(const CommandContext& c) {
  Grid* grid = c.grid;
  if (c.command == IDM_AUTOFIT_COLUMN && grid->currentCol >= 0 && !MultiSelection_IsActive(grid)) {
    Grid_AutoFitColumn(grid, grid->currentCol);
  } else {
    Grid_AutoFitAllColumns(grid);
  }
  TableControl_Invalidate(c.table);
}

void Zoom(const CommandContext& c) {
  if (c.command == IDM_VIEW_ZOOM_IN) {
    Grid_ZoomIn(c.grid);
  } else if (c.command == IDM_VIEW_ZOOM_OUT) {
    Grid_ZoomOut(c.grid);
  } else {
    Grid_SetZoom(c.grid, 1.0f);
  }
  TableControl_Invalidate(c.table);
}

// The search, formula and replace panels open and close on the active table.
void TogglePanel(const CommandContext& c) {
  if (c.command == IDM_SEARCH) {
    if (c.table != nullptr) SearchPanel_Command(c.table);
  } else if (c.command == IDM_FORMULAS) {
    FormulaPanelView_Command(c.table);
  } else {
    ReplacePanelView_Command(c.table);
  }
  // An opened panel ended the filter input: its row is drawn without the caret.
  TableControl_Invalidate(c.table);
  MainWindow_SyncToolbar(c.main);
}

void Clipboard(const CommandContext& c) {
  if (c.command == IDM_EDIT_COPY) {
    TableEdit_Copy(c.table, c.main->window, ClipFormat::kPlain);
  } else if (c.command == IDM_EDIT_CUT) {
    TableEdit_Cut(c.table, c.main->window);
  } else {
    TableEdit_Paste(c.table, c.main->window);
  }
}

// Without a work area only Exit acts; Delete of the edit menu has no route and does nothing.
constexpr CommandRoute kCommandRoutes[] = {
    // The close itself asks about unsaved changes.
    {IDM_FILE_EXIT, IDM_FILE_EXIT, Always,
     [](const CommandContext& c) { PostMessageW(c.main->window, WM_CLOSE, 0, 0); }},
    {IDM_HMT_COLUMN_BASE, IDM_HMT_COLUMN_LAST, HasWorkArea,
     [](const CommandContext& c) { FuzzyIndexMenu_OnCommand(c.main, c.command); }},
    {IDM_CLEAR_HMT_INDEXES, IDM_CLEAR_HMT_INDEXES, HasWorkArea,
     [](const CommandContext& c) { FuzzyIndexMenu_OnCommand(c.main, c.command); }},
    {IDM_FILE_NEW, IDM_FILE_NEW, BelowTabLimit, NewTable},
    {IDM_FILE_OPEN, IDM_FILE_OPEN, HasWorkArea, [](const CommandContext& c) { Open(c.main); }},
    {IDM_FILE_SAVE, IDM_FILE_SAVE, HasTable,
     [](const CommandContext& c) { Save(c.main, c.table); }},
    {IDM_FILE_SAVE_AS, IDM_FILE_SAVE_AS, HasTable,
     [](const CommandContext& c) { SaveAs(c.main, c.table); }},
    {IDM_EDIT_UNDO, IDM_EDIT_REDO, HasTable,
     [](const CommandContext& c) { Undo(c.main, c.table, c.command == IDM_EDIT_REDO); }},
    {IDM_AUTOFIT_COLUMN, IDM_AUTOFIT_ALL, HasGrid, AutoFit},
    {IDM_VIEW_ZOOM_IN, IDM_VIEW_ZOOM_RESET, HasGrid, Zoom},
    {IDM_VIEW_FILTERS, IDM_VIEW_FILTERS, HasTable,
     [](const CommandContext& c) { ToggleFilters(c.main, c.table); }},
    {IDM_VIEW_COLLECTION, IDM_VIEW_COLLECTION, HasTable,
     [](const CommandContext& c) { ToggleCollection(c.main, c.table); }},
    {IDM_VIEW_SIDEBAR, IDM_VIEW_SIDEBAR, HasWorkArea,
     [](const CommandContext& c) {
       ContentArea* area = c.main->contentArea;
       ContentArea_ShowSidebar(area, !ContentArea_IsSidebarVisible(area));
     }},
    {IDM_SEARCH, IDM_SEARCH, HasWorkArea, TogglePanel},
    {IDM_FORMULAS, IDM_FORMULAS, HasWorkArea, TogglePanel},
    {IDM_REPLACE, IDM_REPLACE, HasWorkArea, TogglePanel},
    {IDM_HELP_WEBSITE, IDM_HELP_WEBSITE, HasWorkArea,
     [](const CommandContext& c) {
       ShellExecuteW(c.main->window, L"open", kMakerWebPage, nullptr, nullptr, SW_SHOWNORMAL);
     }},
    {IDM_REBUILD_ALL_INDEXES, IDM_REBUILD_ALL_INDEXES, HasTable,
     [](const CommandContext& c) { RebuildIndexes(c.main, c.table); }},
    {IDM_INSERT_ROW, IDM_DELETE_COLUMN, HasTable,
     [](const CommandContext& c) { EditAtSelectedCell(c.table, c.command); }},
    {IDM_EDIT_COPY, IDM_EDIT_PASTE, HasTable, Clipboard},
};

}  // namespace

void MainWindow_OnCommand(MainWindow* main, int command) {
  if (main == nullptr) return;
  TestLog_Write("COMMAND %d", command);
  CommandContext c{main,    command, ContentArea_GetWorkArea(main->contentArea),
                   nullptr, nullptr, nullptr};
  c.tabs = WorkArea_GetTabContainer(c.work);
  c.table = TabContainer_GetActiveTable(c.tabs);
  c.grid = TableControl_GetGrid(c.table);
  for (const CommandRoute& route : kCommandRoutes) {
    if (command < route.first || command > route.last) continue;
    if (route.enabled(c)) route.run(c);
    return;
  }
}

void MainWindow_CreateMenuBar(MainWindow* main) {
  if (main == nullptr || main->window == nullptr) return;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, main->dpi)) {
    if (HFONT font = CreateFontIndirectW(&metrics.lfMenuFont)) {
      SendMessageW(main->window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      SetPropW(main->window, L"MenuFont", font);
    }
  }
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, IDM_FILE_NEW, L"&New\tCtrl+N");
  AppendMenuW(file, MF_STRING, IDM_FILE_OPEN, L"&Open...\tCtrl+O");
  AppendMenuW(file, MF_STRING, IDM_FILE_SAVE, L"&Save\tCtrl+S");
  AppendMenuW(file, MF_STRING, IDM_FILE_SAVE_AS, L"Save &As...");
  AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(file, MF_STRING, IDM_FILE_EXIT, L"E&xit");
  HMENU edit = CreatePopupMenu();
  AppendMenuW(edit, MF_STRING, IDM_EDIT_COPY, L"&Copy\tCtrl+C");
  AppendMenuW(edit, MF_STRING, IDM_EDIT_CUT, L"Cu&t\tCtrl+X");
  AppendMenuW(edit, MF_STRING, IDM_EDIT_PASTE, L"&Paste\tCtrl+V");
  AppendMenuW(edit, MF_STRING, IDM_EDIT_DELETE, L"&Delete\tDel");
  HMENU view = CreatePopupMenu();
  AppendMenuW(view, MF_STRING, IDM_VIEW_ZOOM_IN, L"Zoom &In\tCtrl++");
  AppendMenuW(view, MF_STRING, IDM_VIEW_ZOOM_OUT, L"Zoom &Out\tCtrl+-");
  AppendMenuW(view, MF_STRING, IDM_VIEW_ZOOM_RESET, L"&100%\tCtrl+0");
  HMENU indexes = CreatePopupMenu();
  HMENU hmt = CreatePopupMenu();
  AppendMenuW(hmt, MF_STRING | MF_GRAYED, 0, L"(No columns available)");
  AppendMenuW(indexes, MF_POPUP, reinterpret_cast<UINT_PTR>(hmt),
              L"Build &HMT Index for Column...");
  SetPropW(main->window, L"HmtSubmenu", hmt);
  AppendMenuW(indexes, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(indexes, MF_STRING, IDM_REBUILD_ALL_INDEXES, L"&Rebuild All Indexes");
  AppendMenuW(indexes, MF_STRING, IDM_CLEAR_HMT_INDEXES, L"&Clear All HMT Indexes");
  HMENU help = CreatePopupMenu();
  AppendMenuW(help, MF_STRING, IDM_HELP_WEBSITE, L"&Website");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), L"&Edit");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), L"&View");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(indexes), L"&Indexes");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
  main->menuBar = bar;
}
