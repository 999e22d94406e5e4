#pragma once
// The search panel's logic over the Grid's SearchBox: opening and closing, the layout that drawing
// and hit testing share, the query field's keys and presses, the synchronous column search (at
// most 50 hits), the asynchronous one (at most 10000), stepping through hits, the history and the
// texts the panel shows. Interface thread only; the engine's asynchronous search runs on its
// worker and is read only after it reports completion.
//
// Rows: every stored hit holds a physical row (the synchronous search's logical rows are mapped
// when they are stored), so the window draws, flashes and scrolls one kind of row. The engine
// gets logical rows where its exports take them (ss_select_rows).
//
// Functions return the work left to the window (SearchEffects); the model never paints.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "c_api/tablarium.h"
#include "frontend/common/model/text_edit.h"
#include "frontend/common/model/text_position.h"

struct Grid;
struct LineEdit;

struct SearchHistoryEntry {
  std::wstring text;
  int mode = 0;
  int typoValue = 0;  // the typo count in the typo mode, 0 otherwise
};

struct SearchBox {
  int panelVisible = 0;
  float panelX = 0, panelY = 0, panelWidth = 900, panelHeight = 420;
  TextField query;
  int selectingText = 0;
  std::vector<SS_SearchHit> searchResults;
  int searchResultsCount = 0, currentIndex = 0;
  std::wstring lastSearchText;
  std::wstring runningSearchText;  // the query the running "All" search was started with
  int runningSearchColumn = -1, runningSearchMode = 0, runningSearchTypos = 0;  // and where, how
  int lastSearchColumn = -1;
  int selectedColumn = -1;
  float viewportWidth = 800, viewportHeight = 600;
  int searchMode = 0;  // SEARCH_MODE_EXACT
  int typoCount = 1;
  std::array<SearchHistoryEntry, 5> history;
  int historyCount = 0;
  int isDocked = 1;
  int closeHover = 0, searchHover = 0, previousHover = 0, allHover = 0;
  int typoHover = -1;
  int addHover = 0, showHover = 0, clearHover = 0;
  int hasSearchResults = 0, resultsOutdated = 0;
  uint64_t resultsSearch = 0;  // which search the list belongs to: a new one for each search
  int searchResultsAddedToCollection = 0;
  int collectionFilterActive = 0;
  uint64_t collectionSize = 0;
  AsyncOperation* asyncSearchHandle = nullptr;
  int searchRunning = 0;
  uint32_t searchStartTick = 0;
  int searchSlot = -1;
  ClickCounter clicks;
};

inline constexpr int SEARCH_MODE_EXACT = 0;
inline constexpr int SEARCH_MODE_TYPOS = 1;
inline constexpr int kSyncSearchCapacity = 50;
inline constexpr int kAsyncSearchCapacity = 10000;
inline constexpr int kSearchHistorySize = 5;
inline constexpr uint32_t kStepFlashMs = 6000;
inline constexpr uint32_t kSearchAllFlashMs = 10000;

struct SearchEffects {
  bool repaint = false;
  bool clearGridSelection = false;  // ClearMultiSelection
  bool selectCell = false;          // SetSingleSelection(column, row)
  bool scrollToCell = false;        // ScrollToCell(column, row); a scroll calls the layout hook
  int column = -1, row = -1;        // physical row
  uint32_t flashMs = 0;             // flash (column, row) for this long
  bool flashEveryHit = false;       // flash every stored hit for kSearchAllFlashMs
  bool startAsyncTimer = false;     // the table's 100 ms timer, unless it already runs
  bool layoutChanged = false;       // the panel-layout notification
  bool closeFormulaPanel = false;
  // Collection buttons: Collection_AddSelectedRows / _ToggleFilter / _Clear.
  bool addSelectionToCollection = false, toggleCollectionFilter = false, clearCollection = false;
  bool copyDone = false;
};

// Element rectangles of the docked panel in table-window DIP.
struct PanelRect {
  float left = 0, top = 0, width = 0, height = 0;
  bool Contains(float x, float y) const {
    return x >= left && x <= left + width && y >= top && y <= top + height;
  }
};
struct SearchBoxLayout {
  PanelRect field, label, columnBox, search, previous, all, count;
  float exactCentreX = 0, typosCentreX = 0, choiceCentreY = 0;
  PanelRect exactLabel, typosLabel, exactChoice, typosChoice;
  PanelRect typo[3];
  PanelRect add, show, clear, close;
  float textLeft = 0;  // the field's text origin for hit tests (field left + 5)
  bool showResults = false;
  bool showTypoButtons = false;
};

// base: FontSize_GetScaled(main window DPI, 1.0).
SearchBoxLayout SearchBox_GetDockedLayout(const Grid* grid, float base);

SearchEffects OpenSearchBox(Grid* grid, float base);
SearchEffects CloseSearchBox(Grid* grid);
void SearchBox_UpdateLayout(Grid* grid, float width, float height, float base);
bool IsPointInSearchBox(const Grid* grid, float x, float y);

// Results are shown: found, not outdated, at least one.
bool SearchBox_ResultsShown(const SearchBox& box);
// The result count as drawn ("" when none is shown) and the column box's text ("---" without one).
std::wstring SearchBox_ResultCountText(const SearchBox& box);
std::wstring SearchBox_ColumnText(const Grid* grid);

SearchEffects OnSearchBoxChar(Grid* grid, wchar_t c);
// Enter searches or steps, Escape closes, F3 steps without scrolling; the rest edits the query.
SearchEffects OnSearchBoxKeyDown(Grid* grid, EditKey key, KeyModifiers mods, TextClipboard* clip,
                                 uint32_t tick);
// A left press: `width` measures prefixes of the query in the field's format (empty: no format).
SearchEffects OnSearchBoxMouseDown(Grid* grid, float x, float y, float base, uint32_t tick,
                                   uint32_t doubleClickMs, const PrefixWidth& width);
void OnSearchBoxMouseMove(Grid* grid, float x, float y, float base, const PrefixWidth& width);
void OnSearchBoxMouseUp(Grid* grid);
// The field's popup menu: offered only over the field's text region.
bool SearchBox_MenuAt(const Grid* grid, float x, float y);
SearchEffects SearchBox_MenuCommand(Grid* grid, int id, TextClipboard* clip);

SearchEffects PerformSearch(Grid* grid);
SearchEffects SearchAll(Grid* grid, uint32_t tick);
// Called by the table's timer: collects the hits once the search reports completion.
SearchEffects SearchBox_Poll(Grid* grid);
SearchEffects OnAsyncSearchComplete(Grid* grid);
SearchEffects GoToNextSearchResult(Grid* grid);
SearchEffects GoToPreviousSearchResult(Grid* grid);
void SearchBox_AddHistory(Grid* grid, const std::wstring& text, int mode, int typoValue);

// A hit a structure edit removed, with its place in the list, for the edit's undo to put back.
struct KeptHit {
  int index = 0;
  bool current = false;
  uint64_t search = 0;  // the list it was taken from (SearchBox::resultsSearch)
  SS_SearchHit hit{};
};
// The hits follow a row or column edit; a hit in a removed line leaves the list and is returned
// (in list order). The hit stepped to stays the current one while it is kept. A running search of
// every hit starts again on the edited table (or stops, when its column went).
std::vector<KeptHit> SearchBox_FollowLines(Grid* grid, const LineEdit& edit);
// Puts hits an edit removed back at their places (after the lines came back), unless another
// search has replaced the list they came from.
void SearchBox_PutBackHits(Grid* grid, const std::vector<KeptHit>& hits);

// What other components ask of the panel and tell it.
bool SearchBox_IsOpen(const Grid* grid);
// Hides the panel without closing it: its query stays for the next time it opens.
void SearchBox_Hide(Grid* grid);
// The column an open panel searches in (-1: none chosen); a closed panel keeps its choice.
void SearchBox_ChooseColumn(Grid* grid, int column);
// The table window's client size in DIP, where the panel lays out and cells are centred.
void SearchBox_SetViewSize(Grid* grid, float width, float height);
float SearchBox_ViewWidth(const Grid* grid);
float SearchBox_ViewHeight(const Grid* grid);
// The background search still running, or null.
AsyncOperation* SearchBox_RunningSearch(const Grid* grid);
// Hands the running search to the caller, who ends it; the panel no longer waits for it.
AsyncOperation* SearchBox_TakeRunningSearch(Grid* grid);
// The collection: its size as last read from the engine, and whether it filters the rows.
uint64_t SearchBox_CollectionSize(const Grid* grid);
void SearchBox_SetCollectionSize(Grid* grid, uint64_t size);
bool SearchBox_CollectionFilterOn(const Grid* grid);
void SearchBox_SetCollectionFilter(Grid* grid, bool on);
