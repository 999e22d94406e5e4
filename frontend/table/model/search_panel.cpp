/*
 * Runs the docked search panel of the table: its geometry, its text field, the searches and the
 * list of hits. Input handlers change the SearchBox held by the grid and return a SearchEffects
 * that tells the caller what to repaint, scroll to, select or flash. A search goes one of two
 * ways: PerformSearch asks the engine and waits, while SearchAll starts a background operation
 * that SearchBox_Poll later hands to OnAsyncSearchComplete. Both store hits with physical rows,
 * which the step functions walk in a ring. An edit that makes the query or column differ marks the
 * hits outdated instead of searching again. Row and column edits pass through
 * SearchBox_FollowLines, whose removed hits SearchBox_PutBackHits can restore.
 */
#include "frontend/table/model/search_panel.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "frontend/common/model/logger.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/input_routing.h"
#include "frontend/table/model/progress_slots.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/structure_edit.h"
#include "frontend/table/model/viewport_cache.h"

namespace {

using tablarium::frontend::WideToUtf8;

// PerformSearch gives up without a message when the query's UTF-8 form reaches this size, so 1023
// bytes is the longest it sends. The limit counts bytes, not characters: accented or non-Latin
// text reaches it sooner.
constexpr std::size_t kQueryBytes = 1024;
// Used by the waiting search only; the background search passes -1.0 in its place.
constexpr double kTypoSimilarity = 0.7;
constexpr int kTypoSearchMode = 1;  // SS_FUZZY_MODE_EXACT

// Exact searches match whole cells, case-insensitively, in the searched column.
SS_SearchOptions ColumnOptions(int column) {
  // Start and end column are the same, which is what keeps an exact search inside one column.
  SS_SearchOptions o{};
  o.case_sensitive = false;
  o.whole_cell = true;
  o.search_values = true;
  o.start_row = 0;
  o.start_col = column;
  o.end_row = -1;
  o.end_col = column;
  return o;
}

// The new resultsSearch number cuts the tie to hits that SearchBox_FollowLines removed from the
// old list, so SearchBox_PutBackHits will ignore them. hasSearchResults stays as it was;
// SearchBox_ResultsShown reads the zero count.
void DiscardResults(SearchBox& box) {
  box.searchResults.clear();
  box.searchResultsCount = 0;
  box.currentIndex = 0;
  ++box.resultsSearch;
}

// A search's hits as a list of their own: hits an earlier search left in structure steps stay
// out of it.
void StoreResults(SearchBox& box, std::vector<SS_SearchHit> hits) {
  // searchResultsCount must always equal the vector's size: stepping takes its remainder by the
  // count and then indexes the vector without another check.
  box.searchResults = std::move(hits);
  box.searchResultsCount = static_cast<int>(box.searchResults.size());
  box.currentIndex = 0;
  box.hasSearchResults = 1;
  ++box.resultsSearch;
}

// The hits stay in the list, so F3 can still step through them, but the panel stops showing them
// and Enter searches afresh. Without results there is nothing to mark.
void MarkOutdated(SearchBox& box) {
  if (box.hasSearchResults != 0) box.resultsOutdated = 1;
}

// Another column makes another search, as another query does: Enter and Search then search the
// column the panel shows instead of stepping through the hits of the one it showed before.
void SetColumn(SearchBox& box, int column) {
  if (column != box.selectedColumn) MarkOutdated(box);
  box.selectedColumn = column;
}

// Hits are stored positions and the grid may have shrunk since the search, so they are checked
// again before use.
bool HitInGrid(const Grid* grid, const SS_SearchHit& hit) {
  return hit.column >= 0 && hit.row >= 0 && hit.column < grid->colCount && hit.row < grid->rowCount;
}

// The handle is cleared right after it is destroyed, so a later poll cannot touch it. The progress
// slot and the running fields are reset even when no operation exists. searchStartTick becomes 0
// as well, so a caller that restarts a search has to set it afterwards.
void CancelRunningSearch(Grid* grid) {
  SearchBox& box = grid->searchBox;
  if (box.asyncSearchHandle != nullptr) {
    EngineOp_Cancel(box.asyncSearchHandle);
    EngineOp_Destroy(box.asyncSearchHandle);
    box.asyncSearchHandle = nullptr;
  }
  ProgressSlot_Release(grid, box.searchSlot, 0.0f);
  box.searchSlot = -1;
  box.searchRunning = 0;
  box.searchStartTick = 0;
}

// The counterpart of CancelRunningSearch for an operation that ended by itself: the caller has
// already taken the handle out of the box and destroys it. Progress is 1 for a search that
// delivered its results and 0 for one that failed.
void FinishAsync(Grid* grid, float progress) {
  SearchBox& box = grid->searchBox;
  ProgressSlot_Release(grid, box.searchSlot, progress);
  box.searchSlot = -1;
  box.searchRunning = 0;
  box.searchStartTick = 0;
}

SearchEffects Show(const SS_SearchHit& hit, bool select) {
  SearchEffects e;
  e.selectCell = select;
  e.scrollToCell = true;
  e.repaint = true;
  e.column = hit.column;
  e.row = hit.row;
  return e;
}

// Plain Enter and the buttons step through shown results; otherwise they search.
bool CanSearch(const Grid* grid) {
  return !grid->searchBox.query.text.empty() && grid->searchBox.selectedColumn >= 0;
}

// Moves by +1 or -1 and wraps at both ends; n is added first because the remainder of a negative
// number is negative in C++. With 5 hits, stepping back from index 0 gives (0 - 1 + 5) % 5 = 4.
// The index moves before the hit is checked, so a hit outside the grid is passed over by the next
// press. The cell is scrolled to but not selected.
SearchEffects Step(Grid* grid, int direction) {
  SearchBox& box = grid->searchBox;
  if (box.searchResults.empty() || box.searchResultsCount == 0) {
    Logger_Print(LOG_LEVEL_DEBUG, "[GoToNextSearchResult] No search results available\n");
    return {};
  }
  // A query other than the one that produced the hits starts a search instead of a step.
  if (box.lastSearchText.empty() || box.lastSearchText != box.query.text)
    return PerformSearch(grid);
  const int n = box.searchResultsCount;
  box.currentIndex = (box.currentIndex + direction + n) % n;
  const SS_SearchHit& hit = box.searchResults[static_cast<std::size_t>(box.currentIndex)];
  if (!HitInGrid(grid, hit)) {
    Logger_Print(LOG_LEVEL_WARN, "[GoToNextSearchResult] Hit outside the grid\n");
    return {};
  }
  SearchEffects e = Show(hit, false);
  // A hit in a row the filters hide is scrolled to but has no cell on screen to flash.
  if (RowMap_GetLogicalRow(grid, hit.row) >= 0) e.flashMs = kStepFlashMs;
  return e;
}

// Unlike Step, this does not compare the query, so F3 also walks an outdated list. It selects the
// cell and asks the engine to go there, instead of requesting a scroll and a flash.
SearchEffects StepWithF3(Grid* grid, bool back) {
  SearchBox& box = grid->searchBox;
  EngineWrapper* h = Grid_Engine(grid);
  if (h == nullptr || box.searchResults.empty() || box.searchResultsCount == 0) return {};
  const int n = box.searchResultsCount;
  box.currentIndex = (box.currentIndex + (back ? -1 : 1) + n) % n;
  const SS_SearchHit& hit = box.searchResults[static_cast<std::size_t>(box.currentIndex)];
  SearchEffects e;
  e.repaint = true;
  // The index has already moved, so a repaint is still requested although there is no cell to go
  // to.
  if (hit.row < 0 || hit.column < 0) return e;
  e.selectCell = true;
  e.column = hit.column;
  e.row = hit.row;
  if (!Engine_GotoCell(h, hit.row, hit.column))
    Logger_Print(LOG_LEVEL_WARN, "[OnSearchBoxKeyDown] Going to the cell failed: %.200ls\n",
                 SpreadsheetWrapper_GetLastError());
  return e;
}

// Turns the hits' physical rows into engine rows and selects each row once, however many hits
// share it. Rows that map to a negative number are left out. When no row remains, the engine's
// present selection is left untouched, so a caller who wants it empty must clear it.
void SelectHitRows(Grid* grid, EngineWrapper* h) {
  SS_Range used{};
  if (!Engine_UsedRange(h, used)) return;
  std::vector<int32_t> rows;
  std::unordered_set<int32_t> seen;
  for (const SS_SearchHit& hit : grid->searchBox.searchResults) {
    if (!seen.insert(hit.row).second) continue;
    const int engineRow = RowMap_ToEngineRow(grid, hit.row);  // logical under a filter
    if (engineRow >= 0) rows.push_back(engineRow);
  }
  if (!rows.empty()) Engine_SelectRows(h, rows.data(), static_cast<int32_t>(rows.size()));
}

// The engine's selection is exactly the rows of the hits, as a search of every hit leaves it
// (rows compared while no filter maps them).
bool HitRowsSelected(const Grid* grid, EngineWrapper* h) {
  // Compares sets of rows, so order and repeats do not matter: hits in rows 7, 3 and 3 match a
  // selection of rows 3 and 7. Only the rows of the ranges are looked at, not their columns. More
  // ranges than hits is refused before any memory is reserved for them.
  const std::vector<SS_SearchHit>& hits = grid->searchBox.searchResults;
  int32_t count = 0;
  if (h == nullptr || hits.empty() || RowMap_Active(grid) || !Engine_SelectionCount(h, count) ||
      count <= 0 || static_cast<std::size_t>(count) > hits.size()) {
    return false;
  }
  std::vector<SS_Range> ranges(static_cast<std::size_t>(count));
  int32_t got = 0;
  if (!Engine_SelectionRanges(h, ranges.data(), count, got) || got != count) return false;
  std::vector<int> selected, wanted;
  for (const SS_Range& r : ranges) {
    // The size test bounds the work when a huge range is selected: with 3 hits the loop stops once
    // 4 rows are collected, which is enough to tell the two sets apart.
    for (int32_t row = r.start_row; row <= r.end_row && selected.size() <= hits.size(); ++row)
      selected.push_back(row);
  }
  for (const SS_SearchHit& hit : hits) wanted.push_back(hit.row);
  for (std::vector<int>* rows : {&selected, &wanted}) {
    std::sort(rows->begin(), rows->end());
    rows->erase(std::unique(rows->begin(), rows->end()), rows->end());
  }
  return selected == wanted;
}

// Turns a pointer x into a caret position. The offset is clamped to 0..180.44, the field's width
// of 190.44 less 5 on either side, so a drag beyond the field still lands at an end of the visible
// text. Empty text or a missing measuring function gives position 0.
int FieldPosition(const Grid* grid, const SearchBoxLayout& layout, float x,
                  const PrefixWidth& width) {
  const std::wstring& text = grid->searchBox.query.text;
  if (text.empty() || !width) return 0;
  const float local = std::min(180.44f, std::max(0.0f, x - layout.textLeft));
  return static_cast<int>(TextPositionFromX(text, local, width));
}

}  // namespace

// Computes the rectangles that the press and move handlers test against, from the panel position
// stored in the box. Heights derive from base: with base 16 the band is 44, the field 43.12 and
// the buttons 37.4, which start 3.3 below the band's top. Horizontal offsets count from L, the
// field's left edge, and are fixed, so a changed width means shifting what follows it. A null grid
// gives a default layout.
SearchBoxLayout SearchBox_GetDockedLayout(const Grid* grid, float base) {
  SearchBoxLayout l;
  if (grid == nullptr) return l;
  const SearchBox& box = grid->searchBox;
  const float s = grid->dpiScale;
  const float band = 2.75f * base;
  const float fieldTop = box.panelY + (grid->bottomPanelHeight - band) / 2;
  const float fieldH = 0.98f * band;
  const float buttonH = 0.85f * band;
  const float buttonsTop = fieldTop + (band - buttonH) / 2;
  const float L = grid->rowHeaderWidth + box.panelX + 7;
  l.field = {L, fieldTop, 190.44f, fieldH};
  l.textLeft = L + 5;
  l.label = {L + 198.94f, fieldTop, 68, fieldH};
  l.columnBox = {L + 266.94f, fieldTop, 45, fieldH};
  l.search = {L + 326.94f, buttonsTop, 65, buttonH};
  l.previous = {L + 400.44f, buttonsTop, 75, buttonH};
  l.all = {L + 483.94f, buttonsTop, 51, buttonH};
  l.count = {L + 535.94f, buttonsTop, 60, buttonH};
  l.choiceCentreY = buttonsTop + fieldH / 2;
  l.exactCentreX = L + 607.94f;
  l.typosCentreX = L + 692.64f;
  l.exactLabel = {L + 619.94f, fieldTop, 70, fieldH};
  l.typosLabel = {L + 704.64f, fieldTop, 95, fieldH};
  l.exactChoice = {l.exactCentreX - 7, buttonsTop, 18 * s, buttonH};
  l.typosChoice = {l.typosCentreX - 7, buttonsTop, 18 * s, buttonH};
  // The three typo rectangles are filled in either mode, so whoever uses them must test this flag
  // first.
  l.showTypoButtons = box.searchMode == SEARCH_MODE_TYPOS;
  for (int i = 0; i < 3; ++i) {
    l.typo[i] = {L + 789.64f + 41.0f * static_cast<float>(i),
                 buttonsTop + (fieldH - 0.75f * buttonH) / 2, 35, 0.75f * buttonH};
  }
  // The typo buttons push the last group 138 to the right. The third button ends at 789.64 + 82 +
  // 35 = 906.64, which leaves 21 before Add at 927.64.
  const float C = L + (l.showTypoButtons ? 927.64f : 789.64f);
  l.add = {C, buttonsTop, 100, buttonH};
  l.show = {C + 108, buttonsTop, 105.735f, buttonH};
  l.clear = {C + 221.735f, buttonsTop, 60, buttonH};
  l.close = {box.panelX + box.panelWidth - 26 * s - 1, box.panelY + 1, 26 * s, 26 * s};
  l.showResults = SearchBox_ResultsShown(box);
  return l;
}

// Docks the panel at the bottom edge and picks the column to search. The formula panel is closed
// before the bottomPanel fields are written, so the values set here are the ones that stand. Query
// text and hits are not touched; only the caret, the text selection and some hover flags are
// reset.
SearchEffects OpenSearchBox(Grid* grid, float base) {
  SearchEffects e;
  if (grid == nullptr) return e;
  e.closeFormulaPanel = FormulaBox_CloseIfOpen(grid);
  SearchBox& box = grid->searchBox;
  box.panelVisible = 1;
  Keys_ToPanel(grid);
  const float height = PanelHeight(base);
  // Until a view size has been stored, 800 x 600 stands in for it.
  const float vw = box.viewportWidth > 0 ? box.viewportWidth : 800;
  const float vh = box.viewportHeight > 0 ? box.viewportHeight : 600;
  grid->bottomPanelHeight = height;
  grid->bottomPanelVisible = 1;
  box.panelX = 0;
  box.panelY = vh - height;
  box.panelWidth = vw;
  box.panelHeight = height;
  box.query.caret = 0;
  box.query.selStart = box.query.selEnd = -1;
  box.selectingText = box.closeHover = box.previousHover = box.allHover = 0;
  // A single selected column becomes the searched one, while a span such as 2 to 4 gives -1, which
  // means none chosen and blocks searching. Without selected columns the current cell's column is
  // taken, if it lies in the grid.
  int first = 0, last = 0;
  if (MultiSelection_Columns(grid, &first, &last))
    SetColumn(box, first == last ? first : -1);
  else
    SetColumn(box,
              grid->currentCol >= 0 && grid->currentCol < grid->colCount ? grid->currentCol : -1);
  e.clearGridSelection = true;
  e.repaint = e.layoutChanged = true;
  return e;
}

// Ends the session: query, hits, history and any background search go, and the bottom panel gives
// its height back to the grid. The chosen column, the search mode, the typo count and the
// collection's state survive for the next opening. SearchBox_Hide only hides the panel.
SearchEffects CloseSearchBox(Grid* grid) {
  SearchEffects e;
  if (grid == nullptr) return e;
  SearchBox& box = grid->searchBox;
  box.panelVisible = 0;
  grid->bottomPanelVisible = 0;
  grid->bottomPanelHeight = 0;
  TextEdit_Clear(box.query);
  DiscardResults(box);
  box.lastSearchText.clear();
  for (SearchHistoryEntry& entry : box.history) entry = SearchHistoryEntry{};
  box.historyCount = 0;
  CancelRunningSearch(grid);
  box.selectingText = box.closeHover = box.previousHover = box.allHover = 0;
  box.typoHover = -1;
  box.hasSearchResults = box.resultsOutdated = 0;
  e.repaint = e.layoutChanged = true;
  return e;
}

// Keeps an open panel at the bottom edge when the window changes size: with height 900 and a panel
// of 60, panelY is 840. Hit testing reads these stored values, so it is only right after this has
// run for the new size.
void SearchBox_UpdateLayout(Grid* grid, float width, float height, float base) {
  if (grid == nullptr || grid->searchBox.panelVisible == 0) return;
  SearchBox& box = grid->searchBox;
  box.viewportWidth = width;
  box.viewportHeight = height;
  const float panel = PanelHeight(base);
  grid->bottomPanelHeight = panel;
  box.panelX = 0;
  box.panelWidth = width > 0 ? width : 800;
  box.panelHeight = panel;
  box.panelY = (height > 0 ? height : 600) - panel;
}

bool IsPointInSearchBox(const Grid* grid, float x, float y) {
  if (grid == nullptr || grid->searchBox.panelVisible == 0) return false;
  const SearchBox& b = grid->searchBox;
  return PanelRect{b.panelX, b.panelY, b.panelWidth, b.panelHeight}.Contains(x, y);
}

// All three tests are needed: an edited query only sets the outdated flag, and an emptied list
// keeps hasSearchResults but has a count of 0.
bool SearchBox_ResultsShown(const SearchBox& box) {
  return box.hasSearchResults != 0 && box.resultsOutdated == 0 && box.searchResultsCount > 0;
}

std::wstring SearchBox_ResultCountText(const SearchBox& box) {
  return SearchBox_ResultsShown(box) ? std::to_wstring(box.searchResultsCount) : std::wstring();
}

std::wstring SearchBox_ColumnText(const Grid* grid) {
  // A column that no longer exists in the grid reads the same as none chosen.
  const int column = grid != nullptr ? grid->searchBox.selectedColumn : -1;
  if (column < 0 || column >= grid->colCount) return L"---";
  wchar_t letters[8] = {};
  FormatColumnName(column, letters, 8);
  return letters;
}

SearchEffects OnSearchBoxChar(Grid* grid, wchar_t c) {
  SearchEffects e;
  if (grid == nullptr || grid->searchBox.panelVisible == 0) return e;
  // Only a real change of the text outdates the hits; a refused character leaves them current.
  if (TextEdit_OnChar(grid->searchBox.query, c, kSearchFieldRules) == EditResult::TextChanged)
    MarkOutdated(grid->searchBox);
  e.repaint = true;
  return e;
}

// Handles the keys that belong to searching and passes the others to the text editor. Effects from
// Enter, Escape and F3 come straight from the functions they call.
SearchEffects OnSearchBoxKeyDown(Grid* grid, EditKey key, KeyModifiers mods, TextClipboard* clip,
                                 uint32_t tick) {
  SearchEffects e;
  if (grid == nullptr || grid->searchBox.panelVisible == 0) return e;
  SearchBox& box = grid->searchBox;
  switch (key) {
    case EditKey::Enter:
      if (Grid_Engine(grid) == nullptr) {
        Logger_Print(LOG_LEVEL_INFO,
                     "[OnSearchBoxKeyDown] Cannot search - no spreadsheet loaded\n");
        return e;
      }
      // Enter steps while the hits are current, and Shift reverses the direction. Ctrl+Enter skips
      // this test and always starts a new search of every hit.
      if (!mods.ctrl && box.hasSearchResults != 0 && box.resultsOutdated == 0)
        return mods.shift ? GoToPreviousSearchResult(grid) : GoToNextSearchResult(grid);
      return SearchAll(grid, tick);
    case EditKey::Escape:
      return CloseSearchBox(grid);
    case EditKey::F3:
      return StepWithF3(grid, mods.shift);
    case EditKey::Delete:
      // Deleting selected text drops the hits at once, where other edits only mark them. The
      // outdated mark makes the next Enter search instead of stepping through an empty list.
      if (box.query.selStart >= 0 && box.query.selEnd >= 0) {
        TextEdit_DeleteSelection(box.query);
        MarkOutdated(box);
        DiscardResults(box);
        e.repaint = true;
        return e;
      }
      break;
    default:
      break;
  }
  const EditResult r = TextEdit_OnKey(box.query, key, mods, kSearchFieldRules, clip);
  if (r == EditResult::TextChanged) MarkOutdated(box);
  e.copyDone = r == EditResult::Copied;
  e.repaint = r != EditResult::None;
  return e;
}

// Tests the areas in a fixed order and stops at the first match, with Close ahead of everything
// else. A press that hits no control still cancels filter typing and asks for a repaint.
SearchEffects OnSearchBoxMouseDown(Grid* grid, float x, float y, float base, uint32_t tick,
                                   uint32_t doubleClickMs, const PrefixWidth& width) {
  SearchEffects e;
  if (grid == nullptr || grid->searchBox.panelVisible == 0) return e;
  SearchBox& box = grid->searchBox;
  const SearchBoxLayout l = SearchBox_GetDockedLayout(grid, base);
  Grid_CancelFilterInput(grid);  // stops typing into the filter row
  e.repaint = true;
  if (l.close.Contains(x, y)) return CloseSearchBox(grid);
  if (l.field.Contains(x, y)) {
    const int clicks = ClickCounter_Press(box.clicks, tick, x, y, doubleClickMs, 4);
    box.selectingText = TextEdit_Press(box.query, FieldPosition(grid, l, x, width), clicks) ? 1 : 0;
    return e;
  }
  const bool shown = SearchBox_ResultsShown(box);
  // Without current hits both buttons do the same thing and search; only with hits on show do they
  // differ in direction.
  if (l.search.Contains(x, y) || l.previous.Contains(x, y)) {
    if (!CanSearch(grid)) return e;
    if (!shown) return PerformSearch(grid);
    return l.search.Contains(x, y) ? GoToNextSearchResult(grid) : GoToPreviousSearchResult(grid);
  }
  if (l.all.Contains(x, y)) {
    if (CanSearch(grid) && Grid_Engine(grid) != nullptr) return SearchAll(grid, tick);
    Logger_Print(LOG_LEVEL_DEBUG, "[OnSearchBoxMouseDown] All: nothing to search\n");
    return e;
  }
  if (l.add.Contains(x, y)) {
    // A set of hits is offered to the collection once. The flag is cleared by SearchAll and by a
    // PerformSearch that stores new hits, so pressing Add twice has no second effect.
    if (shown && box.searchResultsAddedToCollection == 0) {
      e.addSelectionToCollection = true;
      box.searchResultsAddedToCollection = 1;
    }
    return e;
  }
  if (l.show.Contains(x, y)) {
    e.toggleCollectionFilter = box.collectionSize != 0;
    return e;
  }
  if (l.clear.Contains(x, y)) {
    e.clearCollection = box.collectionSize != 0;
    return e;
  }
  // Changing the mode or the typo count keeps the results as they are.
  if (l.exactChoice.Contains(x, y)) {
    box.searchMode = SEARCH_MODE_EXACT;
  } else if (l.typosChoice.Contains(x, y)) {
    box.searchMode = SEARCH_MODE_TYPOS;
  } else if (l.showTypoButtons) {
    // Buttons 0 to 2 stand for 1 to 3 allowed typos.
    for (int i = 0; i < 3; ++i) {
      if (l.typo[i].Contains(x, y)) box.typoCount = i + 1;
    }
  }
  return e;
}

void OnSearchBoxMouseMove(Grid* grid, float x, float y, float base, const PrefixWidth& width) {
  if (grid == nullptr || grid->searchBox.panelVisible == 0) return;
  SearchBox& box = grid->searchBox;
  const SearchBoxLayout l = SearchBox_GetDockedLayout(grid, base);
  // The drag goes on wherever the pointer is, since FieldPosition clamps it to the field.
  if (box.selectingText != 0 && !box.query.text.empty())
    TextEdit_DragTo(box.query, FieldPosition(grid, l, x, width));
  box.closeHover = l.close.Contains(x, y) ? 1 : 0;
  // Close wins where areas overlap, as it does for a press, so at most one of the two looks
  // hovered.
  const bool free = box.closeHover == 0;
  box.searchHover = free && l.search.Contains(x, y) ? 1 : 0;
  box.previousHover = free && l.previous.Contains(x, y) ? 1 : 0;
  box.allHover = free && l.all.Contains(x, y) ? 1 : 0;
  box.typoHover = -1;
  // In exact mode Add starts at the same offset as the first typo button, so without the flag both
  // would light up together.
  for (int i = 0; free && l.showTypoButtons && i < 3; ++i) {
    if (l.typo[i].Contains(x, y)) box.typoHover = i;
  }
  box.addHover = free && l.add.Contains(x, y) ? 1 : 0;
  box.showHover = free && l.show.Contains(x, y) ? 1 : 0;
  box.clearHover = free && l.clear.Contains(x, y) ? 1 : 0;
}

void OnSearchBoxMouseUp(Grid* grid) {
  if (grid != nullptr) grid->searchBox.selectingText = 0;
}

// The area for the field's context menu: 26 units high, centred in the panel, from 15 to 240
// across, all scaled by dpiScale. At scale 1 in a panel 60 high it runs from 17 to 43 below the
// panel's top. It is computed apart from the docked layout and its edges count as inside.
bool SearchBox_MenuAt(const Grid* grid, float x, float y) {
  if (grid == nullptr || grid->searchBox.panelVisible == 0) return false;
  const SearchBox& b = grid->searchBox;
  const float s = grid->dpiScale;
  const float top = b.panelY + (b.panelHeight - 26 * s) / 2;
  return x >= b.panelX + 15 * s && x <= b.panelX + 240 * s && y >= top && y <= top + 26 * s;
}

SearchEffects SearchBox_MenuCommand(Grid* grid, int id, TextClipboard* clip) {
  SearchEffects e;
  if (grid == nullptr || grid->searchBox.panelVisible == 0) return e;
  const EditResult r = TextEdit_MenuCommand(grid->searchBox.query, id, kSearchFieldRules, clip);
  if (r == EditResult::TextChanged) MarkOutdated(grid->searchBox);
  e.copyDone = r == EditResult::Copied;
  e.repaint = r != EditResult::None;
  return e;
}

// Searches on the calling thread and shows the first hit, or moves to the next hit when the query
// and column equal those of the last search. The hits replace the list only when at least one
// survives the column and row checks. The search is refused while a file loads, without a chosen
// column and for an overlong query.
SearchEffects PerformSearch(Grid* grid) {
  SearchEffects e;
  if (grid == nullptr) return e;
  if (grid->fileLoading != 0) {
    Logger_Print(LOG_LEVEL_INFO, "[PerformSearch] File is still loading, search blocked\n");
    return e;
  }
  SearchBox& box = grid->searchBox;
  EngineWrapper* h = Grid_Engine(grid);
  if (h == nullptr || box.query.text.empty()) return e;
  SS_Range used{};
  // A used range that ends at row 0 and column 0 is taken as nothing to search. If the range
  // cannot be read at all, the search goes ahead.
  if (Engine_UsedRange(h, used) && used.end_row == 0 && used.end_col == 0) return e;
  const std::string query = WideToUtf8(box.query.text);
  if (query.size() >= kQueryBytes) return e;
  const int column = box.selectedColumn;
  if (column < 0) {
    Logger_Print(LOG_LEVEL_ERROR,
                 "[PerformSearch] ERROR: No column selected - search requires a column!\n");
    return e;
  }
  // Mode and typo count are not compared, so after changing only those the call steps through the
  // present hits. A query typed away and back compares equal too and does not reach the engine
  // again.
  const bool changed = box.lastSearchText.empty() || box.lastSearchText != box.query.text ||
                       column != box.lastSearchColumn;
  if (changed) DiscardResults(box);
  if (!changed && !box.searchResults.empty()) {
    const int n = box.searchResultsCount;
    box.currentIndex = (box.currentIndex + 1) % n;
    const SS_SearchHit& hit = box.searchResults[static_cast<std::size_t>(box.currentIndex)];
    if (hit.row < 0 || hit.column < 0) return e;
    if (!HitInGrid(grid, hit)) {
      Logger_Print(LOG_LEVEL_INFO,
                   "[PerformSearch] Grid may have changed since search. Clearing results.\n");
      // One hit outside the grid discredits the whole list. With the list empty, the next call
      // searches again instead of stepping.
      DiscardResults(box);
      return e;
    }
    return Show(hit, true);
  }
  // No index is built here: that would hold the interface thread for seconds on a large column.
  // The engine answers from the indexes it has, or by scanning the column.
  std::vector<SS_SearchHit> hits(kSyncSearchCapacity);
  int32_t count = 0;
  const bool found =
      box.searchMode == SEARCH_MODE_TYPOS
          ? Engine_FuzzyFindInColumn(h, query.c_str(), column, kTypoSimilarity, kTypoSearchMode,
                                     box.typoCount, hits.data(), kSyncSearchCapacity, count)
          : Engine_FindInColumn(h, query.c_str(), column, ColumnOptions(column), hits.data(),
                                kSyncSearchCapacity, count);
  if (!found) {
    Logger_Print(LOG_LEVEL_ERROR, "[PerformSearch] Search failed (%d): %.200ls\n",
                 Engine_LastError(h).code, SpreadsheetWrapper_GetLastError());
    return e;
  }
  if (count == 0) {
    // The text is not recorded and the list is empty here, so repeating the same query asks the
    // engine again.
    box.lastSearchColumn = column;
    return e;
  }
  // Keep the searched column's hits, stored with physical rows (they come as logical rows under a
  // filter).
  hits.resize(static_cast<std::size_t>(count));
  std::vector<SS_SearchHit> kept;
  kept.reserve(hits.size());
  for (SS_SearchHit& hit : hits) {
    if (hit.column != column) continue;
    // Mapping happens before storing because every later reader of the list expects physical rows.
    // A hit whose row has no counterpart is dropped.
    const int physical = RowMap_FromEngineRow(grid, hit.row);
    if (physical < 0) continue;
    hit.row = physical;
    kept.push_back(hit);
  }
  if (kept.empty()) return e;
  StoreResults(box, std::move(kept));
  box.searchResultsAddedToCollection = 0;
  box.resultsOutdated = 0;
  box.lastSearchText = box.query.text;
  box.lastSearchColumn = column;
  // Exact searches are recorded with typo value 0, so a typo count left over from the other mode
  // cannot make two equal searches look different.
  SearchBox_AddHistory(grid, box.query.text, box.searchMode,
                       box.searchMode == SEARCH_MODE_TYPOS ? box.typoCount : 0);
  const SS_SearchHit& first = box.searchResults.front();
  if (!HitInGrid(grid, first)) return e;
  return Show(first, true);
}

namespace {

// Starts the search of every hit in the background, in place of one still running; false when
// the engine refuses it.
bool StartSearchAll(Grid* grid, EngineWrapper* h, std::wstring text, int column, int mode,
                    int typos) {
  // The text is taken by value because SearchBox_FollowLines passes runningSearchText itself,
  // which is overwritten below. The earlier operation is cancelled before the new one is tried, so
  // after a refusal no search is running. The running fields record what was asked, both for a
  // restart and for comparing when the results arrive.
  SearchBox& box = grid->searchBox;
  CancelRunningSearch(grid);
  const std::string query = WideToUtf8(text);
  AsyncOperation* op = nullptr;
  const bool started = mode == SEARCH_MODE_TYPOS
                           ? Engine_FuzzyFindInColumnAsync(h, query.c_str(), column, -1.0,
                                                           kTypoSearchMode, typos, op)
                           : Engine_FindAllAsync(h, query.c_str(), ColumnOptions(column), op);
  if (!started || op == nullptr) {
    const EngineError error = Engine_LastError(h);
    Logger_Print(LOG_LEVEL_ERROR, "[SearchAll] Failed to start async search: %d (%.200s)\n",
                 error.code, error.text.empty() ? "(none)" : error.text.c_str());
    return false;
  }
  box.asyncSearchHandle = op;
  box.runningSearchText = std::move(text);
  box.runningSearchColumn = column;
  box.runningSearchMode = mode;
  box.runningSearchTypos = typos;
  box.searchRunning = 1;
  box.searchSlot = ProgressSlot_Take(grid, L"Searching");
  return true;
}

}  // namespace

// Clears the old hits and the engine's selection, then leaves the work to the background; the
// selection is rebuilt from the hits on completion. The hits are dropped before the column is
// checked, so a call without a chosen column empties the list too.
SearchEffects SearchAll(Grid* grid, uint32_t tick) {
  SearchEffects e;
  EngineWrapper* h = Grid_Engine(grid);
  if (h == nullptr || grid->searchBox.query.text.empty()) {
    Logger_Print(LOG_LEVEL_DEBUG, "[SearchAll] No engine or no query\n");
    return e;
  }
  SearchBox& box = grid->searchBox;
  box.searchResultsAddedToCollection = 0;
  Engine_SearchIncludeHiddenRows(h, true);
  DiscardResults(box);
  const int column = box.selectedColumn;
  if (column < 0) {
    Logger_Print(LOG_LEVEL_ERROR, "[SearchAll] ERROR: No column selected\n");
    return e;
  }
  SS_Range used{};
  if (!Engine_UsedRange(h, used)) return e;
  Engine_ClearSelection(h);
  e.repaint = true;
  if (!StartSearchAll(grid, h, box.query.text, column, box.searchMode, box.typoCount)) return e;
  // Set only now, because StartSearchAll resets the tick through CancelRunningSearch.
  box.searchStartTick = tick;
  e.startAsyncTimer = true;
  return e;
}

// Can be called repeatedly: it returns empty effects until the operation is complete, and again
// once its handle has been taken.
SearchEffects SearchBox_Poll(Grid* grid) {
  if (grid == nullptr || grid->searchBox.asyncSearchHandle == nullptr ||
      !EngineOp_IsComplete(grid->searchBox.asyncSearchHandle))
    return {};
  return OnAsyncSearchComplete(grid);
}

// Takes the finished operation, copies its hits out and destroys it once on each path. The handle
// leaves the box first, so a second call finds nothing to do. A failed operation leaves the result
// flags alone; only a successful one touches them.
SearchEffects OnAsyncSearchComplete(Grid* grid) {
  SearchEffects e;
  if (grid == nullptr || grid->searchBox.asyncSearchHandle == nullptr) return e;
  SearchBox& box = grid->searchBox;
  AsyncOperation* op = box.asyncSearchHandle;
  box.asyncSearchHandle = nullptr;
  e.repaint = true;
  if (EngineOp_Result(op) != SS_OK) {
    EngineOp_Destroy(op);
    FinishAsync(grid, 0.0f);
    return e;
  }
  std::vector<SS_SearchHit> hits(kAsyncSearchCapacity);
  int32_t count = 0;
  const bool got = EngineOp_SearchResults(op, hits.data(), kAsyncSearchCapacity, count);
  EngineOp_Destroy(op);
  if (!got) {
    FinishAsync(grid, 0.0f);
    return e;
  }
  FinishAsync(grid, 1.0f);
  if (count == 0) {
    // A search without hits clears the flag, so the next Enter searches again instead of stepping.
    box.hasSearchResults = box.resultsOutdated = 0;
    return e;
  }
  hits.resize(static_cast<std::size_t>(count));  // the hits hold sheet (physical) rows
  StoreResults(box, std::move(hits));
  // The hits belong to the query and column that were searched; either changed meanwhile leaves
  // them outdated, as a change after the search would.
  box.lastSearchText = box.runningSearchText;
  // If "ab" was searched and the field now reads "abc", the hits are stored but marked outdated,
  // and the next Enter searches for "abc".
  const bool searched =
      box.query.text == box.runningSearchText && box.selectedColumn == box.runningSearchColumn;
  box.resultsOutdated = searched ? 0 : 1;
  EngineWrapper* h = Grid_Engine(grid);
  // While the collection filter is on, the engine's selection is left as it is.
  if (h != nullptr && box.collectionFilterActive == 0) {
    SelectHitRows(grid, h);
    Grid_SelectionChanged(grid);  // a formula field loaded before no longer names the selection
  }
  const SS_SearchHit& first = box.searchResults.front();
  e.scrollToCell = true;
  e.column = first.column;
  e.row = first.row;
  e.flashEveryHit = true;
  return e;
}

SearchEffects GoToNextSearchResult(Grid* grid) {
  return grid == nullptr ? SearchEffects{} : Step(grid, 1);
}

SearchEffects GoToPreviousSearchResult(Grid* grid) {
  return grid == nullptr ? SearchEffects{} : Step(grid, -1);
}

// Puts the newest search into slot 0 and pushes the others back; the oldest falls off when the
// list is full. Only the newest entry is checked for a repeat, so searching a, b, a keeps three
// entries. The move runs from the back because the two ranges overlap.
void SearchBox_AddHistory(Grid* grid, const std::wstring& text, int mode, int typoValue) {
  if (grid == nullptr || text.empty()) return;
  SearchBox& box = grid->searchBox;
  const SearchHistoryEntry& newest = box.history[0];
  if (box.historyCount > 0 && newest.text == text && newest.mode == mode &&
      newest.typoValue == typoValue)
    return;
  std::move_backward(box.history.begin(), box.history.end() - 1, box.history.end());
  box.history[0] = SearchHistoryEntry{text, mode, typoValue};
  box.historyCount = std::min(box.historyCount + 1, kSearchHistorySize);
}

// Renumbers everything that names a row or column after lines were inserted, removed or moved, and
// returns the hits whose line is gone. Those keep their old index, their old position and the
// list's number, so that SearchBox_PutBackHits can undo the loss. resultsSearch is not raised
// here, since it remains the same search.
std::vector<KeptHit> SearchBox_FollowLines(Grid* grid, const LineEdit& edit) {
  std::vector<KeptHit> removed;
  if (grid == nullptr) return removed;
  SearchBox& box = grid->searchBox;
  // A column of -1 stays unset. A removed column turns negative, which makes later searches wait
  // for a new choice.
  const auto follow = [&edit](int& line) { line = line < 0 ? line : LineEdit_Apply(edit, line); };
  // The engine's selection of the hit rows (what Add to Collection adds) stays on their rows.
  EngineWrapper* h = Grid_Engine(grid);
  // Has to be decided before the hits are renumbered, because it compares the engine's selection
  // with their old rows.
  const bool reselect = !edit.columns && HitRowsSelected(grid, h);
  if (edit.columns) {
    follow(box.selectedColumn);
    follow(box.lastSearchColumn);
    follow(box.runningSearchColumn);
  }
  // The background search reads the sheet in blocks, between which the edit may have fallen: its
  // hits would hold lines from before and after it.
  if (box.asyncSearchHandle != nullptr) {
    // The restart resets the tick, so it is saved here and restored, and the elapsed time still
    // counts from the user's request. If the searched column was removed or the restart fails, the
    // search is cancelled.
    const uint32_t started = box.searchStartTick;
    if (h != nullptr && box.runningSearchColumn >= 0 &&
        StartSearchAll(grid, h, box.runningSearchText, box.runningSearchColumn,
                       box.runningSearchMode, box.runningSearchTypos)) {
      box.searchStartTick = started;
    } else {
      CancelRunningSearch(grid);
    }
  }
  std::vector<SS_SearchHit> kept;
  kept.reserve(box.searchResults.size());
  int current = -1;
  for (std::size_t i = 0; i < box.searchResults.size(); ++i) {
    SS_SearchHit hit = box.searchResults[i];
    const bool isCurrent = static_cast<int>(i) == box.currentIndex;
    const int moved = LineEdit_Apply(edit, edit.columns ? hit.column : hit.row);
    if (moved < 0) {
      removed.push_back(KeptHit{static_cast<int>(i), isCurrent, box.resultsSearch, hit});
      continue;
    }
    (edit.columns ? hit.column : hit.row) = moved;
    if (isCurrent) current = static_cast<int>(kept.size());
    kept.push_back(hit);
  }
  // Nothing was lost, so the count, the order and the current index still hold.
  if (removed.empty()) {
    box.searchResults = std::move(kept);
    if (reselect) SelectHitRows(grid, h);
    return removed;
  }
  const int count = static_cast<int>(kept.size());
  if (current < 0 && count > 0) {
    // The current hit went: the next step lands on the hit that followed it.
    const auto before = std::count_if(removed.begin(), removed.end(), [&box](const KeptHit& k) {
      return k.index < box.currentIndex;
    });
    const int follower = box.currentIndex - static_cast<int>(before);
    // Stands one place before the follower, so that a step forward reaches it. Say hits 0 to 4
    // with 2 current, and 1 and 2 removed: one removed hit lay before, the follower is at 2 - 1 =
    // 1, and current becomes (1 + 3 - 1) % 3 = 0. The next step goes to 1, the old hit 3.
    current = (follower + count - 1) % count;
  }
  box.searchResults = std::move(kept);
  box.searchResultsCount = count;
  box.currentIndex = std::max(0, current);
  if (reselect && count > 0) SelectHitRows(grid, h);
  // SelectHitRows would leave the old selection standing for an empty list, so it is cleared here.
  if (reselect && count == 0) Engine_ClearSelection(h);
  return removed;
}

// Reinserts hits that SearchBox_FollowLines removed, with the positions they had before that edit;
// the hits still in the list are not renumbered here. Hits of an earlier search are skipped by
// their list number. The rows are reselected only if the selection matched the list before the
// insertion.
void SearchBox_PutBackHits(Grid* grid, const std::vector<KeptHit>& hits) {
  if (grid == nullptr) return;
  SearchBox& box = grid->searchBox;
  const auto ofThisList = [&box](const KeptHit& k) { return k.search == box.resultsSearch; };
  if (std::none_of(hits.begin(), hits.end(), ofThisList)) return;
  EngineWrapper* h = Grid_Engine(grid);
  const bool reselect = box.searchResults.empty() ? false : HitRowsSelected(grid, h);
  int current = box.currentIndex;
  // Relies on ascending indexes, the order SearchBox_FollowLines returns. Putting B (1) and C (2)
  // back into A, D gives A, B, D and then A, B, C, D; the other way round would end as A, B, D, C.
  for (const KeptHit& k : hits) {
    if (!ofThisList(k)) continue;
    const int at = std::min(std::max(k.index, 0), static_cast<int>(box.searchResults.size()));
    box.searchResults.insert(box.searchResults.begin() + at, k.hit);
    // The hit that was current when removed becomes current again. Any other hit inserted at or
    // before the current one shifts it by one, so the same hit stays current.
    if (k.current) {
      current = at;
    } else if (at <= current) {
      ++current;
    }
  }
  box.searchResultsCount = static_cast<int>(box.searchResults.size());
  box.currentIndex = std::min(current, box.searchResultsCount - 1);
  if (reselect) SelectHitRows(grid, h);
}

// This and the accessors below read the grid without a null test, so they need a valid one.
bool SearchBox_IsOpen(const Grid* grid) {
  return grid->searchBox.panelVisible != 0;
}

// Query, hits and a running search stay, and so do the grid's bottomPanel fields, which are the
// caller's to adjust.
void SearchBox_Hide(Grid* grid) {
  grid->searchBox.panelVisible = 0;
}

// Ignored while the panel is closed; OpenSearchBox picks the column itself. A different column
// outdates the hits.
void SearchBox_ChooseColumn(Grid* grid, int column) {
  if (grid->searchBox.panelVisible != 0) SetColumn(grid->searchBox, column);
}

// Only remembers the size for the next opening; moving an open panel is the work of
// SearchBox_UpdateLayout.
void SearchBox_SetViewSize(Grid* grid, float width, float height) {
  grid->searchBox.viewportWidth = width;
  grid->searchBox.viewportHeight = height;
}

float SearchBox_ViewWidth(const Grid* grid) {
  return grid->searchBox.viewportWidth;
}

float SearchBox_ViewHeight(const Grid* grid) {
  return grid->searchBox.viewportHeight;
}

// The box keeps ownership, so the caller must not destroy the operation.
AsyncOperation* SearchBox_RunningSearch(const Grid* grid) {
  return grid->searchBox.asyncSearchHandle;
}

// Passes ownership to the caller, who then has to destroy the operation. SearchBox_Poll finds
// nothing afterwards, so these hits never reach the list. The progress slot and the start tick are
// left as they are.
AsyncOperation* SearchBox_TakeRunningSearch(Grid* grid) {
  AsyncOperation* running = grid->searchBox.asyncSearchHandle;
  grid->searchBox.asyncSearchHandle = nullptr;
  grid->searchBox.searchRunning = 0;
  return running;
}

uint64_t SearchBox_CollectionSize(const Grid* grid) {
  return grid->searchBox.collectionSize;
}

// The Show and Clear buttons act only while this size is not 0.
void SearchBox_SetCollectionSize(Grid* grid, uint64_t size) {
  grid->searchBox.collectionSize = size;
}

bool SearchBox_CollectionFilterOn(const Grid* grid) {
  return grid->searchBox.collectionFilterActive != 0;
}

// Only records the state; it applies no filter. OnAsyncSearchComplete reads it to decide whether
// to select the hit rows.
void SearchBox_SetCollectionFilter(Grid* grid, bool on) {
  grid->searchBox.collectionFilterActive = on ? 1 : 0;
}
