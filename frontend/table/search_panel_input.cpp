/*
 * Turns the table window's key, character, pointer, menu and timer events into calls on the search
 * panel's logic, then carries out what the returned SearchEffects ask for. Those effects go
 * through Apply, which does the selecting, scrolling, flashing, timer start, collection commands
 * and repaints in a fixed order. The panel's state lives in grid->searchBox, so a handler that
 * must notice a change reads a field before the call and compares it afterwards. Opening and
 * closing both end in AfterOpenOrClose, which makes or releases the drawing formats according to
 * panelVisible.
 */
#include "frontend/table/search_panel_input.h"

#include <tuple>

#include "frontend/common/model/test_log.h"
#include "frontend/table/animation_view.h"
#include "frontend/table/model/animations.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/input_routing.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/search_panel.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/panel_views.h"
#include "frontend/table/search_panel_view.h"
#include "frontend/table/table_control.h"
#include "frontend/table/table_input.h"
#include "frontend/table/win_clipboard.h"

namespace {

// Numbering starts at 1 because TrackPopupMenu with TPM_RETURNCMD gives 0 when nothing was chosen.
// The chosen number goes unchanged to SearchBox_MenuCommand, so these values must agree with the
// ones it expects.
constexpr UINT kFieldCut = 1, kFieldCopy = 2, kFieldPaste = 3, kFieldDelete = 4,
               kFieldSelectAll = 5;

HWND PanelWindow(const TableControl* control) {
  return static_cast<HWND>(control->hwnd);
}

// Runs one collection command and, when it returns true, brings the rest of the program up to
// date. A false result ends the call with no scroll bar update, message or log line. The main
// window is told by posted messages, so it reacts after the current event has been handled.
void CollectionCommand(TableControl* control, bool (*command)(Grid*)) {
  Grid* grid = control->grid;
  if (!command(grid)) return;
  TableControl_UpdateScrollbars(control);
  TableHost_Get().postToMain(WM_COLLECTION_CHANGED, 0, 0);
  TableHost_Get().postToMain(WM_GRID_DATA_CHANGED, 0, 0);
  TestLog_Write("COLLECTION size=%llu filter=%d rows=%d",
                static_cast<unsigned long long>(grid->searchBox.collectionSize),
                grid->searchBox.collectionFilterActive, RowMap_GetLogicalRowCount(grid));
}

void LogHit(const Grid* grid, const char* what) {
  const SearchBox& box = grid->searchBox;
  // The index is compared with searchResultsCount and not with the vector's size, so the count
  // must not exceed the number of stored hits.
  if (box.searchResults.empty() || box.currentIndex >= box.searchResultsCount) return;
  const SS_SearchHit& hit = box.searchResults[static_cast<size_t>(box.currentIndex)];
  TestLog_Write("SEARCH %s hits=%d index=%d col=%d row=%d", what, box.searchResultsCount,
                box.currentIndex, hit.column, hit.row);
}

// Does what the panel's logic left to the window.
void Apply(TableControl* control, const SearchEffects& e) {
  Grid* grid = control->grid;
  HWND window = PanelWindow(control);
  // Clearing comes before selecting: with the order reversed, a result that asks for both would
  // lose the cell it has just selected.
  if (e.clearGridSelection) ClearMultiSelection(grid);
  if (e.selectCell) SetSingleSelection(grid, e.column, e.row);
  bool layout = e.layoutChanged;
  if (e.scrollToCell) {
    // The stored viewport size is brought up to date from the window before ScrollToCell runs.
    const D2D1_SIZE_F size = TableWindow_ClientDip(window);
    grid->searchBox.viewportWidth = size.width;
    grid->searchBox.viewportHeight = size.height;
    // ScrollToCell stands on the left of the || so that it runs even when layout is already true;
    // swapped round, short-circuiting would skip the scroll.
    layout = ScrollToCell(grid, e.column, e.row) || layout;
  }
  if (e.flashMs > 0) {
    TableControl_AddAnimation(control, e.column, e.row, kAnimationFrame,
                              static_cast<int>(e.flashMs));
  }
  if (e.flashEveryHit) {
    for (const SS_SearchHit& hit : grid->searchBox.searchResults) {
      // A search can have more hits than there is room for animations. The hits after that point
      // simply do not flash.
      if (AnimationSystem_Full(grid)) break;
      TableControl_AddAnimation(control, hit.column, hit.row, kAnimationFrame,
                                static_cast<int>(kSearchAllFlashMs));
    }
  }
  // A nonzero asyncTimerId means the timer is running, so a second request does not start another.
  // If SetTimer fails it returns 0, and the next request tries again.
  if (e.startAsyncTimer && control->asyncTimerId == 0) {
    control->asyncTimerId =
        SetTimer(window, TIMER_ID_ASYNC_OPERATIONS, kAsyncSearchTimerMs, nullptr);
  }
  // The collection commands come after the selection changes above, so a command that works on the
  // selected rows sees the final selection.
  if (e.addSelectionToCollection) CollectionCommand(control, Collection_AddSelectedRows);
  if (e.toggleCollectionFilter) CollectionCommand(control, Collection_ToggleFilter);
  if (e.clearCollection) CollectionCommand(control, Collection_Clear);
  if (layout) TableControl_UpdateScrollbars(control);
  // A newly selected cell is repainted even when the logic did not set repaint.
  if (e.repaint || layout || e.selectCell) InvalidateRect(window, nullptr, FALSE);
  if (e.addSelectionToCollection || e.toggleCollectionFilter || e.clearCollection) {
    if (HWND main = TableControl_GetMainWindow()) InvalidateRect(main, nullptr, FALSE);
  }
}

void ApplyAndLog(TableControl* control, const SearchEffects& e, const char* what) {
  Apply(control, e);
  // Effects that neither move to a cell nor select one, such as typing in the field, write no hit
  // line.
  if (e.scrollToCell || e.selectCell) LogHit(control->grid, what);
}

// Centre points of the panel's elements (DIP in the table window) for scenarios to click.
void LogLayout(const Grid* grid) {
  if (!TestLog_Enabled()) return;
  const SearchBoxLayout l = SearchBox_GetDockedLayout(grid, PanelView_Base());
  // Each element is reported by its centre: a left edge of 100 and a width of 40 give 120.
  const auto x = [](const PanelRect& r) { return static_cast<double>(r.left + r.width / 2); };
  const auto y = [](const PanelRect& r) { return static_cast<double>(r.top + r.height / 2); };
  TestLog_Write(
      "SEARCH layout field %.1f %.1f column %.1f %.1f exact %.1f %.1f typos %.1f %.1f add %.1f "
      "%.1f show %.1f %.1f search %.1f %.1f count %.1f %.1f %.1f %.1f",
      x(l.field), y(l.field), x(l.columnBox), y(l.columnBox), x(l.exactChoice), y(l.exactChoice),
      x(l.typosChoice), y(l.typosChoice), x(l.add), y(l.add), x(l.show), y(l.show), x(l.search),
      y(l.search), static_cast<double>(l.count.left), static_cast<double>(l.count.top),
      static_cast<double>(l.count.width), static_cast<double>(l.count.height));
}

void AfterOpenOrClose(TableControl* control) {
  Grid* grid = control->grid;
  // panelVisible is read after the change, so this one function serves both directions and must be
  // called once the logic has finished opening or closing.
  if (grid->searchBox.panelVisible != 0) {
    SearchBoxView_EnsureFormats(grid);
    TestLog_Write("SEARCH open col=%d", grid->searchBox.selectedColumn);
    LogLayout(grid);
  } else {
    SearchBoxView_Release(grid);
    TestLog_Write("SEARCH closed");
  }
  TableHost_Get().postToMain(WM_GRID_DATA_CHANGED, 0, 0);
}

void Open(TableControl* control) {
  Grid* grid = control->grid;
  const D2D1_SIZE_F size = TableWindow_ClientDip(PanelWindow(control));
  grid->searchBox.viewportWidth = size.width;
  grid->searchBox.viewportHeight = size.height;
  Apply(control, OpenSearchBox(grid, PanelView_Base()));
  // Must follow OpenSearchBox, because SearchBoxView_EnsureFormats does nothing while panelVisible
  // is still 0.
  AfterOpenOrClose(control);
}

// The open panel's field takes the keys back from the grid.
void KeysToField(TableControl* control) {
  if (!Keys_GridHasThem(control->grid)) return;
  Keys_ToPanel(control->grid);
  // The repaint brings the caret back: DrawField leaves it out while the grid has the keys.
  InvalidateRect(PanelWindow(control), nullptr, FALSE);
}

}  // namespace

bool SearchPanel_OnCtrlF(TableControl* control, WPARAM key, bool ctrl) {
  // WM_KEYDOWN carries virtual key codes, so 'F' matches whether or not Shift or Caps Lock is on.
  if (key != 'F' || !ctrl || control->grid == nullptr) return false;
  if (control->grid->searchBox.panelVisible == 0) {
    Open(control);
  } else {
    KeysToField(control);
  }
  return true;
}

void SearchPanel_Command(TableControl* control) {
  Grid* grid = control != nullptr ? control->grid : nullptr;
  if (grid == nullptr) return;
  if (grid->searchBox.panelVisible == 0) {
    Open(control);
    return;
  }
  KeysToField(control);
  // With the panel open but no results, the command only moves the keys to the field.
  if (grid->searchBox.hasSearchResults != 0 && grid->searchBox.searchResultsCount > 0) {
    ApplyAndLog(control, GoToNextSearchResult(grid), "step");
  }
}

void SearchPanel_OnKey(TableControl* control, WPARAM key, bool shift, bool ctrl) {
  Grid* grid = control->grid;
  const EditKey editKey = key == VK_F3 ? EditKey::F3 : TableInput_EditKey(key, ctrl);
  // Both flags are taken before the logic runs, since the key may close the panel or start a
  // search; comparing them afterwards shows which of these happened.
  const bool wasOpen = grid->searchBox.panelVisible != 0;
  const bool wasRunning = grid->searchBox.asyncSearchHandle != nullptr;
  WindowsClipboard clipboard(nullptr);
  const SearchEffects e =
      OnSearchBoxKeyDown(grid, editKey, KeyModifiers{shift, ctrl}, &clipboard, GetTickCount());
  ApplyAndLog(control, e, editKey == EditKey::F3 ? "f3" : "step");
  if (grid->searchBox.panelVisible == 0 && wasOpen) AfterOpenOrClose(control);
  if (grid->searchBox.asyncSearchHandle != nullptr && !wasRunning) TestLog_Write("SEARCH started");
}

void SearchPanel_OnChar(TableControl* control, wchar_t character) {
  Apply(control, OnSearchBoxChar(control->grid, character));
}

void SearchPanel_OnMouseDown(TableControl* control, float x, float y) {
  Grid* grid = control->grid;
  // The formats must exist before the press is handled: without the field's format
  // SearchBoxView_PrefixWidth returns an empty function, and there are no widths to place the
  // caret by.
  SearchBoxView_EnsureFormats(grid);
  const bool wasRunning = grid->searchBox.asyncSearchHandle != nullptr;
  // The press's own time: a slow frame between two presses must not part a double click.
  const auto pressed = static_cast<uint32_t>(GetMessageTime());
  const SearchEffects e = OnSearchBoxMouseDown(
      grid, x, y, PanelView_Base(), pressed, GetDoubleClickTime(), SearchBoxView_PrefixWidth(grid));
  ApplyAndLog(control, e, "step");
  // A press can close the panel. Its formats are then released, and the capture and the field's
  // log lines below are skipped.
  if (grid->searchBox.panelVisible == 0) {
    AfterOpenOrClose(control);
    return;
  }
  // A drag selection follows the pointer outside the window too; the release ends it.
  if (grid->searchBox.selectingText != 0) SetCapture(PanelWindow(control));
  const TextField& q = grid->searchBox.query;
  TestLog_Write("SEARCH field caret=%d sel=%d-%d mode=%d typos=%d", q.caret, q.selStart, q.selEnd,
                grid->searchBox.searchMode, grid->searchBox.typoCount);
  LogLayout(grid);
  if (grid->searchBox.asyncSearchHandle != nullptr && !wasRunning) TestLog_Write("SEARCH started");
}

bool SearchPanel_OnMouseMove(TableControl* control, float x, float y) {
  Grid* grid = control->grid;
  SearchBox& box = grid->searchBox;
  if (box.panelVisible == 0) return false;
  // The fields whose change shows on screen during a move. A new hover flag has to be added to
  // this tuple, or its change will not cause a repaint.
  const auto state = [&box] {
    return std::make_tuple(box.query.caret, box.query.selEnd, box.closeHover, box.searchHover,
                           box.previousHover, box.allHover, box.typoHover, box.addHover,
                           box.showHover, box.clearHover);
  };
  const auto before = state();
  // Read before the move is handled, so that a drag keeps the pointer for the panel even when the
  // point lies outside it.
  const bool dragging = box.selectingText != 0;
  OnSearchBoxMouseMove(grid, x, y, PanelView_Base(), SearchBoxView_PrefixWidth(grid));
  // Only a change is drawn: a frame of the whole grid is costly.
  if (state() != before) InvalidateRect(PanelWindow(control), nullptr, FALSE);
  if (!IsPointInSearchBox(grid, x, y) && !dragging) return false;
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  return true;
}

void SearchPanel_OnMouseUp(TableControl* control) {
  OnSearchBoxMouseUp(control->grid);
}

void SearchPanel_OnContextMenu(TableControl* control, float x, float y) {
  Grid* grid = control->grid;
  if (!SearchBox_MenuAt(grid, x, y)) return;
  HWND window = PanelWindow(control);
  WindowsClipboard clipboard(window);
  std::wstring pasted;
  // The clipboard is read before the menu is built, because whether Paste is enabled depends on
  // there being text to paste.
  const TextMenuState state = TextEdit_MenuState(grid->searchBox.query, clipboard.GetText(pasted));
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  const auto item = [menu](UINT id, const wchar_t* text, bool enabled) {
    AppendMenuW(menu, static_cast<UINT>(MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED)), id, text);
  };
  item(kFieldCut, L"Cut", state.cut);
  item(kFieldCopy, L"Copy", state.copy);
  item(kFieldPaste, L"Paste", state.paste);
  item(kFieldDelete, L"Delete", state.del);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  item(kFieldSelectAll, L"Select All", state.selectAll);
  // The point arrives in DIP while the menu wants screen pixels: at a scale of 1.5, x = 100
  // becomes client pixel 150, which ClientToScreen then shifts by the window's origin.
  const float scale = TableWindow_DipScale(window);
  POINT at{static_cast<LONG>(x * scale), static_cast<LONG>(y * scale)};
  ClientToScreen(window, &at);
  // Blocks in the menu's own message loop until the user chooses or dismisses. TPM_RETURNCMD hands
  // the choice back here and TPM_NONOTIFY keeps the window from getting menu messages.
  const int id = static_cast<int>(TrackPopupMenu(
      menu, static_cast<UINT>(TPM_RETURNCMD | TPM_NONOTIFY), at.x, at.y, 0, window, nullptr));
  DestroyMenu(menu);
  if (id != 0) Apply(control, SearchBox_MenuCommand(grid, id, &clipboard));
}

void SearchPanel_OnBlinkTimer(TableControl* control) {
  Grid* grid = control->grid;
  if (grid == nullptr || grid->searchBox.panelVisible == 0 || TestLog_Enabled()) return;
  const SearchBoxLayout l = SearchBox_GetDockedLayout(grid, PanelView_Base());
  const float s = TableWindow_DipScale(PanelWindow(control));
  // Only the field's rectangle is invalidated, not the whole grid. The extra 1 DIP at the right
  // and bottom takes in the outline: at a scale of 1.5 a right edge of 210 DIP gives 211 * 1.5 =
  // 316, one pixel past the edge at 315.
  const RECT field{static_cast<LONG>(l.field.left * s), static_cast<LONG>(l.field.top * s),
                   static_cast<LONG>((l.field.left + l.field.width + 1) * s),
                   static_cast<LONG>((l.field.top + l.field.height + 1) * s)};
  InvalidateRect(PanelWindow(control), &field, FALSE);
}

void SearchPanel_OnAsyncComplete(TableControl* control) {
  if (control == nullptr || control->grid == nullptr) return;
  ApplyAndLog(control, SearchBox_Poll(control->grid), "done");
  // LogHit writes nothing for an empty result, so a finished search without hits gets its own line
  // here.
  if (control->grid->searchBox.searchResultsCount == 0) TestLog_Write("SEARCH done hits=0");
}
