#include "frontend/table/model/search_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frontend/table/model/clipboard_ops.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/inline_editor.h"
#include "frontend/table/model/replace_panel.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/structure_edit.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/window/model/fuzzy_index_menu.h"
#include "tests/frontend/table/model/engine_grid.h"

namespace search_panel_test {

using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeCsvGrid;

constexpr float kBase = 12.0f;
constexpr int kCols = 4;

// Sheet rows: 0 header, 1..7 data. "Anna" in rows 1, 3 and 5 of column A; "Oslo" in column B of
// rows 1, 4, 5 and in column A of row 7.
const char* const kTable =
    "name,city,status,qty\n"
    "Anna,Oslo,shipped,1\n"
    "Bert,Rome,open,2\n"
    "Anna,Paris,shipped,3\n"
    "Carl,Oslo,open,4\n"
    "Anna,Oslo,shipped,5\n"
    "Dora,Lima,closed,6\n"
    "Oslo,Rome,open,7\n";

class SearchPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid = MakeCsvGrid(kTable, kCols);
    ASSERT_NE(grid->spreadsheet, nullptr);
    grid->spreadsheet->modified = 0;
  }
  SpreadsheetWrapper* h() { return grid->spreadsheet->handle; }

  void Open(int column, const std::wstring& query) {
    grid->currentCol = column;
    OpenSearchBox(grid.get(), kBase);
    for (wchar_t c : query) OnSearchBoxChar(grid.get(), c);
  }
  PanelRect Layout(PanelRect SearchBoxLayout::*element) {
    return SearchBox_GetDockedLayout(grid.get(), kBase).*element;
  }
  SearchEffects Click(PanelRect SearchBoxLayout::*element, uint32_t tick = 0) {
    const PanelRect r = Layout(element);
    return OnSearchBoxMouseDown(grid.get(), r.left + r.width / 2, r.top + r.height / 2, kBase, tick,
                                500, {});
  }
  SearchEffects Key(EditKey key, bool shift = false, bool ctrl = false) {
    return OnSearchBoxKeyDown(grid.get(), key, {shift, ctrl}, nullptr, 0);
  }
  // Polls the asynchronous search until it has been collected.
  SearchEffects Complete() {
    for (int i = 0; i < 2000 && grid->searchBox.asyncSearchHandle != nullptr; ++i) {
      const SearchEffects e = SearchBox_Poll(grid.get());
      if (grid->searchBox.asyncSearchHandle == nullptr) return e;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the search did not complete";
    return {};
  }
  using Cells = std::vector<std::pair<int, int>>;  // (column, row)
  // The stored hits, whose number the panel counts.
  Cells HitCells() {
    Cells cells;
    for (const SS_SearchHit& hit : grid->searchBox.searchResults)
      cells.emplace_back(hit.column, hit.row);
    EXPECT_EQ(grid->searchBox.searchResultsCount, static_cast<int>(cells.size()));
    return cells;
  }
  std::vector<int> HitRows() {
    std::vector<int> rows;
    for (const SS_SearchHit& hit : grid->searchBox.searchResults) rows.push_back(hit.row);
    return rows;
  }
  void BuildFuzzyIndex(int column) {
    ASSERT_EQ(ss_build_column_index(h(), column), SS_OK);
    ASSERT_EQ(ss_build_hmt_index(h(), column), SS_OK);
    ASSERT_EQ(ss_has_hmt_index(h(), column), 1);
  }

  GridPtr grid;
};

TEST_F(SearchPanelTest, OpeningPicksTheColumnAndKeepsModeButNotQuery) {
  grid->multiSelection = {3, 3, 3, 8, 1, 0};  // one column, several rows
  OpenSearchBox(grid.get(), kBase);
  EXPECT_EQ(grid->searchBox.selectedColumn, 3);
  EXPECT_EQ(grid->bottomPanelVisible, 1);
  grid->multiSelection = {1, 0, 2, 0, 1, 0};  // two columns
  EXPECT_TRUE(OpenSearchBox(grid.get(), kBase).clearGridSelection);
  EXPECT_EQ(grid->searchBox.selectedColumn, -1);
  EXPECT_EQ(SearchBox_ColumnText(grid.get()), L"---");
  grid->multiSelection.isActive = 0;
  Open(2, L"abc");
  EXPECT_EQ(SearchBox_ColumnText(grid.get()), L"C");
  grid->searchBox.searchMode = SEARCH_MODE_TYPOS;
  grid->searchBox.typoCount = 3;
  Key(EditKey::Escape);
  EXPECT_EQ(grid->searchBox.panelVisible, 0);
  EXPECT_EQ(grid->bottomPanelHeight, 0);
  OpenSearchBox(grid.get(), kBase);
  EXPECT_EQ(grid->searchBox.query.text, L"");
  EXPECT_EQ(grid->searchBox.searchMode, SEARCH_MODE_TYPOS);
  EXPECT_EQ(grid->searchBox.typoCount, 3);
}

TEST_F(SearchPanelTest, SearchButtonSearchesThenStepsWithWrapAround) {
  Open(0, L"anna");  // whole cell, any case
  ASSERT_EQ(ss_remove_column_index(h(), 0, nullptr), SS_OK);
  ASSERT_EQ(ss_has_column_index(h(), 0), 0);
  SearchEffects e = Click(&SearchBoxLayout::search);
  EXPECT_EQ(ss_has_column_index(h(), 0), 0);  // no index is built on the interface thread
  EXPECT_EQ(HitRows(), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(SearchBox_ResultCountText(grid->searchBox), L"3");
  EXPECT_TRUE(e.selectCell && e.scrollToCell);
  EXPECT_EQ(e.row, 1);
  // Four more presses show hits 2, 3, 1, 2; stepping flashes and leaves the selection.
  const int want[] = {3, 5, 1, 3};
  for (int row : want) {
    e = Click(&SearchBoxLayout::search);
    EXPECT_EQ(e.row, row);
    EXPECT_FALSE(e.selectCell);
    EXPECT_EQ(e.flashMs, kStepFlashMs);
  }
  // Previous goes back; F3 selects without scrolling; Shift+F3 on the first goes to the last.
  EXPECT_EQ(Click(&SearchBoxLayout::previous).row, 1);
  e = Key(EditKey::F3);
  EXPECT_TRUE(e.selectCell);
  EXPECT_FALSE(e.scrollToCell);
  EXPECT_EQ(e.row, 3);
  Key(EditKey::F3, true);
  EXPECT_EQ(Key(EditKey::F3, true).row, 5);
}

TEST_F(SearchPanelTest, NoHitsSearchAgainAndQueryEditsOutdateResults) {
  Open(1, L"anna");  // not in column B
  EXPECT_FALSE(PerformSearch(grid.get()).scrollToCell);
  EXPECT_EQ(grid->searchBox.searchResultsCount, 0);
  EXPECT_TRUE(grid->searchBox.lastSearchText.empty());  // the next press searches again
  EXPECT_EQ(grid->searchBox.lastSearchColumn, 1);

  grid->searchBox.selectedColumn = 0;  // a column change starts anew
  PerformSearch(grid.get());
  ASSERT_EQ(grid->searchBox.searchResultsCount, 3);
  // A typed character hides the results; Enter then starts an asynchronous search.
  OnSearchBoxChar(grid.get(), L'x');
  EXPECT_EQ(grid->searchBox.resultsOutdated, 1);
  EXPECT_EQ(SearchBox_ResultCountText(grid->searchBox), L"");
  EXPECT_TRUE(Key(EditKey::Enter).startAsyncTimer);
  EXPECT_NE(grid->searchBox.asyncSearchHandle, nullptr);
  EXPECT_EQ(grid->searchBox.searchResultsCount, 0);  // cleared at the start
  Complete();
  EXPECT_EQ(grid->searchBox.hasSearchResults, 0);  // "annax" is nowhere

  // Delete over a selection discards the stored hits.
  TextEdit_SetText(grid->searchBox.query, L"anna");
  PerformSearch(grid.get());
  ASSERT_EQ(grid->searchBox.searchResultsCount, 3);
  Key(EditKey::A, false, true);
  Key(EditKey::Delete);
  EXPECT_EQ(grid->searchBox.query.text, L"");
  EXPECT_TRUE(grid->searchBox.searchResults.empty());
}

TEST_F(SearchPanelTest, SearchAllSelectsHitRowsAndFlashesThem) {
  Open(2, L"SHIPPED");  // whole cells, any case
  grid->multiSelection = {};
  EXPECT_TRUE(Key(EditKey::Enter).startAsyncTimer);
  EXPECT_EQ(grid->searchBox.searchRunning, 1);
  ASSERT_GE(grid->searchBox.searchSlot, 0);
  EXPECT_STREQ(grid->asyncOperations[static_cast<size_t>(grid->searchBox.searchSlot)].label,
               L"Searching");
  const SearchEffects e = Complete();
  EXPECT_EQ(HitRows(), (std::vector<int>{1, 3, 5}));
  EXPECT_TRUE(e.flashEveryHit && e.scrollToCell);
  EXPECT_EQ(e.row, 1);
  EXPECT_EQ(e.column, 2);
  EXPECT_EQ(grid->searchBox.searchRunning, 0);
  EXPECT_EQ(grid->searchBox.searchSlot, -1);
  EXPECT_EQ(grid->slotsInUse, 0);
  int32_t selected = 0;
  ASSERT_EQ(ss_get_selection_count(h(), &selected), SS_OK);
  EXPECT_EQ(selected, 3);
  // Enter now steps through the hits, Shift+Enter backwards.
  EXPECT_EQ(Key(EditKey::Enter).row, 3);
  EXPECT_EQ(Key(EditKey::Enter, true).row, 1);
  // Add to Collection works once per search.
  EXPECT_TRUE(Click(&SearchBoxLayout::add).addSelectionToCollection);
  EXPECT_FALSE(Click(&SearchBoxLayout::add).addSelectionToCollection);
  EXPECT_FALSE(Click(&SearchBoxLayout::show).toggleCollectionFilter);  // empty collection
}

// Opening the formula panel hides the search panel but lets its search run on: the hit rows it
// selects when done leave the field no single cell to write into.
TEST_F(SearchPanelTest, HitRowsSelectedUnderAnOpenFormulaFieldLeaveItNoCell) {
  Open(2, L"SHIPPED");
  EXPECT_TRUE(Key(EditKey::Enter).startAsyncTimer);
  SetSingleSelection(grid.get(), 3, 2);
  SearchBox_Hide(grid.get());
  OpenFormulaBox(grid.get(), 3, 2);
  ASSERT_TRUE(FormulaBox_Cell(grid.get(), nullptr, nullptr));
  TextEdit_SetText(grid->formulaBox.field, L"=1+1");
  Complete();
  EXPECT_EQ(HitRows(), (std::vector<int>{1, 3, 5}));
  EXPECT_FALSE(FormulaBox_Cell(grid.get(), nullptr, nullptr));
  EXPECT_EQ(FormulaBox_Text(grid.get()), L"");
  TextEdit_SetText(grid->formulaBox.field, L"=1+1");
  EXPECT_FALSE(FormulaBox_Calculate(grid.get()) == FormulaCalculation::kWritten);
  int has = 1;
  ASSERT_EQ(ss_has_cell_formula(h(), 2, 3, &has), SS_OK);
  EXPECT_EQ(has, 0);
}

TEST_F(SearchPanelTest, ClosingOrRestartingCancelsARunningSearch) {
  Open(0, L"a");
  grid->asyncOperations[0].active = grid->asyncOperations[1].active = 1;
  grid->slotsInUse = 2;
  SearchAll(grid.get(), 5);
  EXPECT_EQ(grid->searchBox.searchSlot, 2);
  SearchAll(grid.get(), 6);  // the first is cancelled, its slot given back and taken again
  EXPECT_EQ(grid->searchBox.searchSlot, 2);
  EXPECT_EQ(grid->slotsInUse, 3);
  grid->asyncOperations[2].active = 1;  // all busy: a search runs without a slot
  grid->searchBox.searchSlot = -1;
  SearchAll(grid.get(), 7);
  EXPECT_EQ(grid->searchBox.searchSlot, -1);
  EXPECT_NE(grid->searchBox.asyncSearchHandle, nullptr);
  CloseSearchBox(grid.get());
  EXPECT_EQ(grid->searchBox.asyncSearchHandle, nullptr);
  EXPECT_EQ(grid->searchBox.searchRunning, 0);
}

TEST_F(SearchPanelTest, TypoModeFindsMisspeltValues) {
  BuildFuzzyIndex(1);
  Open(1, L"Olsa");  // two edits from "Oslo"
  Click(&SearchBoxLayout::typosChoice);
  EXPECT_EQ(grid->searchBox.searchMode, SEARCH_MODE_TYPOS);
  PerformSearch(grid.get());
  EXPECT_EQ(grid->searchBox.searchResultsCount, 0);
  TextEdit_SetText(grid->searchBox.query, L"Osl");
  PerformSearch(grid.get());
  EXPECT_EQ(HitRows(), (std::vector<int>{1, 4, 5}));
  EXPECT_EQ(grid->searchBox.history[0].typoValue, 1);
  // The asynchronous typo search with two typos.
  const PanelRect two = SearchBox_GetDockedLayout(grid.get(), kBase).typo[1];
  OnSearchBoxMouseDown(grid.get(), two.left + 1, two.top + 1, kBase, 0, 500, {});
  EXPECT_EQ(grid->searchBox.typoCount, 2);
  TextEdit_SetText(grid->searchBox.query, L"Olsa");
  Key(EditKey::Enter, false, true);  // Ctrl+Enter always searches anew
  Complete();
  EXPECT_EQ(HitRows(), (std::vector<int>{1, 4, 5}));
}

TEST_F(SearchPanelTest, HitsUnderAFilterAreStoredAsPhysicalRows) {
  ASSERT_EQ(ss_filter_apply_pattern(h(), 1, "Oslo"), SS_OK);
  UpdateRowMapping(grid.get());
  ASSERT_EQ(grid->rowMap.filterActive, 1);
  Open(0, L"anna");
  const SearchEffects e = PerformSearch(grid.get());
  EXPECT_EQ(HitRows(), (std::vector<int>{1, 5}));  // row 3 (Paris) is hidden
  EXPECT_EQ(e.row, 1);
}

// Hits kept their cells' old places after a row or column insert, delete or move, so F3 went to
// cells that no longer held them. "Anna" is in column A of rows 1, 3 and 5.
TEST_F(SearchPanelTest, HitsFollowRowAndColumnEditsAndTheirUndo) {
  const Cells found = {{0, 1}, {0, 3}, {0, 5}};
  const struct {
    const char* name;
    std::function<bool(Grid*)> edit;
    Cells after;
  } cases[] = {
      {"row inserted above",
       [](Grid* g) { return Grid_InsertRows(g, 2, 1); },
       {{0, 1}, {0, 4}, {0, 6}}},
      {"rows inserted at the top",
       [](Grid* g) { return Grid_InsertRows(g, 0, 2); },
       {{0, 3}, {0, 5}, {0, 7}}},
      {"row inserted after",
       [](Grid* g) { return Grid_InsertRowsAfter(g, 3, 1); },
       {{0, 1}, {0, 3}, {0, 6}}},
      {"row below the hits inserted", [](Grid* g) { return Grid_InsertRows(g, 6, 1); }, found},
      {"a hit's row deleted", [](Grid* g) { return Grid_DeleteRows(g, 3, 1); }, {{0, 1}, {0, 4}}},
      {"rows above and a hit deleted",
       [](Grid* g) { return Grid_DeleteRows(g, 0, 2); },
       {{0, 1}, {0, 3}}},
      {"the current hit deleted",
       [](Grid* g) { return Grid_DeleteRows(g, 1, 1); },
       {{0, 2}, {0, 4}}},
      {"column inserted before",
       [](Grid* g) { return Grid_InsertColumns(g, 0, 1); },
       {{1, 1}, {1, 3}, {1, 5}}},
      {"column inserted after", [](Grid* g) { return Grid_InsertColumns(g, 1, 2); }, found},
      {"the hits' column deleted", [](Grid* g) { return Grid_DeleteColumns(g, 0, 1); }, {}},
      {"another column deleted", [](Grid* g) { return Grid_DeleteColumns(g, 1, 1); }, found},
      {"the hits' column moved",
       [](Grid* g) { return MoveColumn(g, 0, 2); },
       {{2, 1}, {2, 3}, {2, 5}}},
      {"a column moved over it",
       [](Grid* g) { return MoveColumn(g, 3, 0); },
       {{1, 1}, {1, 3}, {1, 5}}},
  };
  // Every F3 selects a cell that holds the hit; the round visits each hit once.
  const auto expectF3OnHits = [this](const Cells& want, const char* name) {
    Cells seen;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const SearchEffects e = Key(EditKey::F3);
      EXPECT_EQ(tablarium::frontend::testing::SheetText(grid.get(), e.row, e.column), "Anna")
          << name;
      seen.emplace_back(e.column, e.row);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, want) << name;
  };
  for (const auto& c : cases) {
    SetUp();
    Open(0, L"anna");
    Click(&SearchBoxLayout::search);
    ASSERT_EQ(HitCells(), found);
    ASSERT_TRUE(c.edit(grid.get())) << c.name;
    EXPECT_EQ(HitCells(), c.after) << c.name;
    expectF3OnHits(c.after, c.name);
    ASSERT_TRUE(Grid_Undo(grid.get())) << c.name;
    EXPECT_EQ(HitCells(), found) << c.name << ": undone";
    expectF3OnHits(found, c.name);
    ASSERT_TRUE(Grid_Redo(grid.get())) << c.name;
    EXPECT_EQ(HitCells(), c.after) << c.name << ": redone";
  }
}

// After the current hit went, the next step goes to the hit that followed it, and the search
// column follows its column.
TEST_F(SearchPanelTest, StepsGoOnFromWhereTheDeletedHitWas) {
  Open(0, L"anna");
  Click(&SearchBoxLayout::search);
  EXPECT_EQ(Click(&SearchBoxLayout::search).row, 3);  // the current hit
  ASSERT_TRUE(Grid_DeleteRows(grid.get(), 3, 1));
  EXPECT_EQ(Key(EditKey::F3).row, 4);
  ASSERT_TRUE(Grid_InsertColumns(grid.get(), 0, 1));
  EXPECT_EQ(grid->searchBox.selectedColumn, 1);
  EXPECT_EQ(SearchBox_ColumnText(grid.get()), L"B");
  const SearchEffects e = Click(&SearchBoxLayout::search);  // steps on: the query is the same
  EXPECT_EQ(e.column, 1);
  EXPECT_EQ(e.row, 1);
}

// The rows a search of every hit selects are what Add to Collection adds: they stayed on the old
// row numbers after an insert, so the collection took the rows above the hits.
TEST_F(SearchPanelTest, TheSelectedHitRowsFollowTheHitsIntoTheCollection) {
  Open(2, L"SHIPPED");  // rows 1, 3 and 5
  grid->multiSelection = {};
  Key(EditKey::Enter);
  Complete();
  ASSERT_TRUE(Grid_InsertRows(grid.get(), 0, 1));
  ASSERT_TRUE(Grid_DeleteRows(grid.get(), 4, 1));  // the hit at row 4 (3 before the insert)
  EXPECT_EQ(HitRows(), (std::vector<int>{2, 5}));
  EXPECT_TRUE(Click(&SearchBoxLayout::add).addSelectionToCollection);
  ASSERT_TRUE(Collection_AddSelectedRows(grid.get()));
  ASSERT_TRUE(Collection_ToggleFilter(grid.get()));
  ASSERT_NE(RowMap_ShownRows(grid.get()), nullptr);
  EXPECT_EQ(*RowMap_ShownRows(grid.get()), (std::vector<int>{2, 5}));
}

// A delete kept the hits it took out for its undo, which put them back into whatever list the
// panel held then: the hits of a later search gained a cell that search never found, and so did
// the hit rows it selected, which Add to Collection takes.
TEST_F(SearchPanelTest, UndoPutsHitsBackOnlyIntoTheSearchTheyCameFrom) {
  const auto search = [this](bool all) {
    if (all) {
      SearchAll(grid.get(), 1);
      Complete();
    } else {
      Click(&SearchBoxLayout::search);
    }
  };
  const struct {
    const char* name;
    int column;
    const wchar_t* query;
    std::function<bool(Grid*)> edit;  // takes hits of the first search out
    int laterColumn;
    const wchar_t* laterQuery;
    Cells later, afterUndo;
  } cases[] = {
      {"a row delete",
       2,
       L"shipped",
       [](Grid* g) { return Grid_DeleteRows(g, 3, 1); },
       2,
       L"open",
       {{2, 2}, {2, 3}, {2, 6}},
       {{2, 2}, {2, 4}, {2, 7}}},
      {"a column delete",
       0,
       L"anna",
       [](Grid* g) { return Grid_DeleteColumns(g, 0, 1); },
       0,
       L"oslo",
       {{0, 1}, {0, 4}, {0, 5}},
       {{1, 1}, {1, 4}, {1, 5}}},
  };
  // Each case with the search button, then with searches of every hit, which select the hit rows.
  for (const bool all : {false, true})
    for (const auto& c : cases) {
      SetUp();
      grid->multiSelection = {};
      Open(c.column, c.query);
      search(all);
      ASSERT_FALSE(HitCells().empty()) << c.name;
      ASSERT_TRUE(c.edit(grid.get())) << c.name;
      // The later search, with the panel still open.
      SearchBox_ChooseColumn(grid.get(), c.laterColumn);
      TextEdit_Clear(grid->searchBox.query);
      for (wchar_t ch : std::wstring(c.laterQuery)) OnSearchBoxChar(grid.get(), ch);
      search(all);
      ASSERT_EQ(HitCells(), c.later) << c.name;
      ASSERT_TRUE(Grid_Undo(grid.get())) << c.name;
      EXPECT_EQ(HitCells(), c.afterUndo) << c.name;
      for (std::size_t i = 0; i < c.afterUndo.size(); ++i) {
        const SearchEffects e = Key(EditKey::F3);
        EXPECT_NE(
            std::find(c.afterUndo.begin(), c.afterUndo.end(), std::make_pair(e.column, e.row)),
            c.afterUndo.end())
            << c.name << ": F3 to " << e.column << "," << e.row;
      }
      ASSERT_TRUE(Grid_Redo(grid.get())) << c.name;
      EXPECT_EQ(HitCells(), c.later) << c.name << ": redone";
      ASSERT_TRUE(Grid_Undo(grid.get())) << c.name;
      EXPECT_EQ(HitCells(), c.afterUndo) << c.name << ": undone again";
      if (!all) continue;
      // The selected rows are the later search's, and so is what the collection takes.
      std::vector<int> rows;
      for (const auto& [column, row] : c.afterUndo) rows.push_back(row);
      EXPECT_TRUE(Click(&SearchBoxLayout::add).addSelectionToCollection) << c.name;
      ASSERT_TRUE(Collection_AddSelectedRows(grid.get())) << c.name;
      ASSERT_TRUE(Collection_ToggleFilter(grid.get())) << c.name;
      ASSERT_NE(RowMap_ShownRows(grid.get()), nullptr) << c.name;
      EXPECT_EQ(*RowMap_ShownRows(grid.get()), rows) << c.name;
    }

  // A closed panel holds no list: the undo leaves it empty.
  SetUp();
  Open(0, L"anna");
  Click(&SearchBoxLayout::search);
  ASSERT_TRUE(Grid_DeleteRows(grid.get(), 3, 1));
  CloseSearchBox(grid.get());
  ASSERT_TRUE(Grid_Undo(grid.get()));
  EXPECT_TRUE(HitCells().empty());
  EXPECT_EQ(grid->searchBox.currentIndex, 0);
}

// A search of every hit that had read the sheet before a row or column edit still stored its hits
// on the old lines after it: F3 went to other cells and the selected rows were not the hits'.
TEST_F(SearchPanelTest, ASearchOfEveryHitRunningDuringAnEditFindsTheEditedLines) {
  const struct {
    const char* name;
    int column;
    const wchar_t* query;
    const char* cell;  // what each hit's cell holds
    std::function<bool(Grid*)> edit;
    Cells hits;
  } cases[] = {
      {"rows inserted at the top",
       2,
       L"shipped",
       "shipped",
       [](Grid* g) { return Grid_InsertRows(g, 0, 2); },
       {{2, 3}, {2, 5}, {2, 7}}},
      {"a hit's row deleted",
       2,
       L"shipped",
       "shipped",
       [](Grid* g) { return Grid_DeleteRows(g, 3, 1); },
       {{2, 1}, {2, 4}}},
      {"a column inserted before",
       0,
       L"anna",
       "Anna",
       [](Grid* g) { return Grid_InsertColumns(g, 0, 1); },
       {{1, 1}, {1, 3}, {1, 5}}},
      {"the search's column deleted",
       0,
       L"anna",
       "Anna",
       [](Grid* g) { return Grid_DeleteColumns(g, 0, 1); },
       {}},
  };
  for (const auto& c : cases) {
    SetUp();
    grid->multiSelection = {};
    Open(c.column, c.query);
    SearchAll(grid.get(), 1);
    // The engine has read the sheet; the panel has not collected the hits yet.
    for (int i = 0; i < 2000 && !EngineOp_IsComplete(grid->searchBox.asyncSearchHandle); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(c.edit(grid.get())) << c.name;
    if (c.hits.empty()) {
      EXPECT_EQ(grid->searchBox.asyncSearchHandle, nullptr) << c.name;
      EXPECT_EQ(grid->searchBox.searchRunning, 0) << c.name;
      EXPECT_EQ(grid->slotsInUse, 0) << c.name;
      EXPECT_TRUE(grid->searchBox.searchResults.empty()) << c.name;
      continue;
    }
    Complete();
    EXPECT_EQ(HitCells(), c.hits) << c.name;
    for (const SS_SearchHit& hit : grid->searchBox.searchResults) {
      EXPECT_EQ(tablarium::frontend::testing::SheetText(grid.get(), hit.row, hit.column), c.cell)
          << c.name;
    }
    int32_t selected = 0;
    ASSERT_EQ(ss_get_selection_count(h(), &selected), SS_OK);
    EXPECT_EQ(selected, static_cast<int32_t>(c.hits.size())) << c.name;
    EXPECT_EQ(grid->slotsInUse, 0) << c.name;
  }
}

TEST_F(SearchPanelTest, HistoryKeepsFiveNewestWithoutRepeats) {
  const struct {
    const wchar_t* text;
    int mode, typos;
  } added[] = {{L"a", 0, 0}, {L"a", 0, 0}, {L"a", 1, 1}, {L"", 0, 0}, {L"b", 0, 0},
               {L"c", 0, 0}, {L"d", 0, 0}, {L"e", 0, 0}, {L"f", 0, 0}};
  for (const auto& a : added) SearchBox_AddHistory(grid.get(), a.text, a.mode, a.typos);
  const SearchBox& box = grid->searchBox;
  ASSERT_EQ(box.historyCount, 5);
  const wchar_t* const want[] = {L"f", L"e", L"d", L"c", L"b"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(box.history[static_cast<size_t>(i)].text, want[i]);
  Open(0, L"");
  CloseSearchBox(grid.get());
  EXPECT_EQ(grid->searchBox.historyCount, 0);
}

TEST_F(SearchPanelTest, FieldClicksPlaceTheCaretAndSelectWords) {
  Open(0, L"new york");
  // 10 DIP per character from the field's text origin.
  const PrefixWidth width = [](std::size_t n) { return 10.0f * static_cast<float>(n); };
  const SearchBoxLayout l = SearchBox_GetDockedLayout(grid.get(), kBase);
  const float x = l.textLeft + 52, y = l.field.top + 5;
  OnSearchBoxMouseDown(grid.get(), x, y, kBase, 100, 500, width);
  EXPECT_EQ(grid->searchBox.query.caret, 5);
  OnSearchBoxMouseMove(grid.get(), x + 100, y, kBase, width);
  EXPECT_EQ(TextEdit_SelectedText(grid->searchBox.query), L"ork");
  OnSearchBoxMouseUp(grid.get());
  OnSearchBoxMouseDown(grid.get(), x, y, kBase, 300, 500, width);  // second press: the word
  EXPECT_EQ(TextEdit_SelectedText(grid->searchBox.query), L"york");
  OnSearchBoxMouseDown(grid.get(), x, y, kBase, 500, 500, width);  // third: everything
  EXPECT_EQ(TextEdit_SelectedText(grid->searchBox.query), L"new york");
  EXPECT_TRUE(SearchBox_MenuAt(grid.get(), l.field.left + 20, l.field.top + l.field.height / 2));
}

TEST_F(SearchPanelTest, ReplaceReportsEveryColumnAndMarksTheTable) {
  grid->currentCol = 1;
  OpenReplaceBox(grid.get(), kBase);
  EXPECT_EQ(grid->replaceBox.targetColumn, 1);
  ReplaceOutcome o;
  OnReplaceBoxKeyDown(grid.get(), EditKey::Enter, {}, nullptr, &o);
  EXPECT_EQ(o.message, L"Please enter text to find");
  EXPECT_FALSE(o.ran);
  for (wchar_t c : std::wstring(L"Oslo")) OnReplaceBoxChar(grid.get(), c);
  OnReplaceBoxKeyDown(grid.get(), EditKey::Tab, {}, nullptr, nullptr);
  for (wchar_t c : std::wstring(L"Bergen")) OnReplaceBoxChar(grid.get(), c);
  EXPECT_EQ(grid->replaceBox.replace.text, L"Bergen");
  OnReplaceBoxKeyDown(grid.get(), EditKey::Enter, {}, nullptr, &o);
  // The engine replaces in every column: the message names none.
  EXPECT_EQ(o.message, L"Replaced 4 occurrence(s)");
  EXPECT_EQ(o.caption, L"Replace Complete");
  EXPECT_TRUE(o.markModified);
  EXPECT_EQ(grid->spreadsheet->modified, 1);
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(grid->spreadsheet, 0, 7), L"Bergen");
  grid->spreadsheet->modified = 0;
  const uint64_t generation = Engine_Generation(grid->spreadsheet);
  o = PerformReplaceAll(grid.get());
  EXPECT_EQ(o.message, L"Replaced 0 occurrence(s)");
  EXPECT_FALSE(o.markModified);
  EXPECT_EQ(grid->spreadsheet->modified, 0);
  EXPECT_EQ(Engine_Generation(grid->spreadsheet), generation);  // nothing to read again
}

TEST_F(SearchPanelTest, FormulaPanelCalculatesIntoTheSelectedCell) {
  OpenFormulaBox(grid.get(), -1, -1);
  EXPECT_EQ(grid->formulaBox.field.text, L"");
  for (wchar_t c : std::wstring(L"=D2+D3")) OnFormulaBoxChar(grid.get(), c);
  EXPECT_EQ(OnFormulaBoxKeyDown(grid.get(), EditKey::Enter, {}), FormulaAction::Calculate);
  EXPECT_FALSE(FormulaBox_Calculate(grid.get()) ==
               FormulaCalculation::kWritten);  // no single cell: the text stays
  EXPECT_EQ(grid->formulaBox.field.text, L"=D2+D3");
  FormulaBox_LoadSelectedCellFormula(grid.get(), 3, 7);
  for (wchar_t c : std::wstring(L"=D2+D3")) OnFormulaBoxChar(grid.get(), c);
  ASSERT_TRUE(FormulaBox_Calculate(grid.get()) == FormulaCalculation::kWritten);
  EXPECT_EQ(grid->formulaBox.field.text, L"");
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(grid->spreadsheet, 3, 7), L"3");
  FormulaBox_LoadSelectedCellFormula(grid.get(), 3, 7);
  EXPECT_EQ(grid->formulaBox.field.text, L"=D2+D3");
  EXPECT_EQ(grid->formulaBox.field.caret, 6);
  // Opening the search panel closes the formula panel.
  EXPECT_TRUE(OpenSearchBox(grid.get(), kBase).closeFormulaPanel);
  EXPECT_EQ(grid->formulaBox.visible, 0);
}

// The panel kept the text it was opened with: after a click on another cell, Calculate wrote the
// first cell's formula over the second one's.
TEST_F(SearchPanelTest, FormulaPanelFollowsTheSelectedCell) {
  ASSERT_EQ(ss_set_cell_formula(h(), 1, 3, "=D3*2"), SS_OK);
  ASSERT_EQ(ss_set_cell_formula(h(), 2, 3, "=D4+1"), SS_OK);
  OpenFormulaBox(grid.get(), 3, 1);
  ASSERT_EQ(grid->formulaBox.field.text, L"=D3*2");
  const float cellsTop = grid->inputBarHeight + grid->headerHeight;
  const float columnD = grid->rowHeaderWidth + 3 * 100 + 50;  // columns are 100 DIP wide
  const auto rowY = [&](int row) { return cellsTop + 29.0f * static_cast<float>(row) + 10; };
  const struct {
    const char* name;
    std::function<void()> act;
    std::wstring text;
  } steps[] = {
      {"click D3", [&] { OnGridMouseDown(grid.get(), columnD, rowY(2), false, false); }, L"=D4+1"},
      {"click C3, no formula",
       [&] { OnGridMouseDown(grid.get(), columnD - 100, rowY(2), false, false); }, L""},
      {"Tab to D3", [&] { OnGridKeyDown(grid.get(), kKeyTab, false, false, 600, 0); }, L"=D4+1"},
      {"Up to D2", [&] { OnGridKeyDown(grid.get(), kKeyUp, false, false, 600, 0); }, L"=D3*2"},
      {"Enter to D3", [&] { OnGridKeyDown(grid.get(), kKeyReturn, false, false, 600, 0); },
       L"=D4+1"},
      {"double click D2", [&] { OnGridDoubleClick(grid.get(), columnD, rowY(1)); }, L"=D3*2"},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(grid->formulaBox.field.text, step.text) << step.name;
  }
  // Calculate now writes to the selected cell, D2, and D3 keeps its own formula.
  ASSERT_TRUE(FormulaBox_Calculate(grid.get()) == FormulaCalculation::kWritten);
  FormulaBox_LoadSelectedCellFormula(grid.get(), 3, 2);
  EXPECT_EQ(grid->formulaBox.field.text, L"=D4+1");
}

// A right click, a row or column delete, a paste, Undo and Redo changed the selected cell or its
// formula under the field, and Calculate then wrote the field's text into the selected cell (D3's
// =D4+1 replaced by D2's =D3*2). The field follows every such change; Calculate writes only into
// the cell it was loaded from.
TEST_F(SearchPanelTest, FormulaFieldFollowsEverySelectionChange) {
  ASSERT_EQ(ss_set_cell_formula(h(), 1, 3, "=D3*2"), SS_OK);
  ASSERT_EQ(ss_set_cell_formula(h(), 2, 3, "=D4+1"), SS_OK);
  ss_clear_history(h());
  Grid* g = grid.get();
  SetSingleSelection(g, 3, 1);
  OpenFormulaBox(g, 3, 1);
  ASSERT_EQ(g->formulaBox.field.text, L"=D3*2");
  const auto formulaOf = [this](int column, int row) {
    int has = 0;
    wchar_t buffer[256] = {};
    if (SpreadsheetWrapper_HasCellFormula(grid->spreadsheet, column, row, &has) == 0 || has == 0)
      return std::wstring();
    SpreadsheetWrapper_GetCellFormula(grid->spreadsheet, column, row, buffer, 256);
    return std::wstring(buffer);
  };
  // What the context menu does to the cell under a right click.
  const auto rightClick = [g](int column, int row) {
    return [g, column, row] {
      ClearMultiSelection(g);
      SetSingleSelection(g, column, row);
    };
  };
  const auto selected = [g] {
    int column = -1, row = -1;
    return Grid_GetSelectedCell(g, &column, &row) ? std::make_pair(column, row)
                                                  : std::make_pair(-1, -1);
  };
  const struct {
    const char* name;
    std::function<void()> act;
    const wchar_t* text;  // null: whatever formula the cell holds now
    int column, row;      // the cell the field was loaded from, -1 for none
  } steps[] = {
      {"a right click on D3", rightClick(3, 2), L"=D4+1", 3, 2},
      {"Escape", [g] { OnGridKeyDown(g, kKeyEscape, false, false, 600, 0); }, L"", -1, -1},
      {"a right click on D3 again", rightClick(3, 2), L"=D4+1", 3, 2},
      {"row 2 deleted: D3 moves up to D2", [g] { ASSERT_TRUE(Grid_DeleteRows(g, 1, 1)); }, L"=D3+1",
       3, 1},
      {"Undo: D2 is the old D2 again", [g] { ASSERT_TRUE(Grid_Undo(g)); }, L"=D3*2", 3, 1},
      {"Redo", [g] { ASSERT_TRUE(Grid_Redo(g)); }, L"=D3+1", 3, 1},
      // Undo and Redo leave the grid's current cell unset; a click sets it again.
      {"a right click on D2", rightClick(3, 1), L"=D3+1", 3, 1},
      {"column A deleted: D2 moves to C2", [g] { ASSERT_TRUE(Grid_DeleteColumns(g, 0, 1)); },
       L"=C3+1", 2, 1},
      {"Undo of the column delete: C2 is column C's again", [g] { ASSERT_TRUE(Grid_Undo(g)); }, L"",
       2, 1},
      {"a right click on D2 again", rightClick(3, 1), L"=D3+1", 3, 1},
      {"a paste over D2",
       [g] {
         ASSERT_EQ(Clipboard_Paste(g, PasteTarget{3, 1, 1, 1}, L"42"), PasteCheck::kOk);
       },
       nullptr, 3, 1},
      {"Undo of the paste", [g] { ASSERT_TRUE(Grid_Undo(g)); }, L"=D3+1", 3, 1},
      {"Delete on D2",
       [g] {
         ASSERT_TRUE(Grid_DeleteSelectedCells(g, CellBlock{3, 1, 3, 1}));
       },
       L"", 3, 1},
      {"Undo of the delete", [g] { ASSERT_TRUE(Grid_Undo(g)); }, L"=D3+1", 3, 1},
      {"a click on column C's header", [g] { SelectColumn(g, 2); }, L"", -1, -1},
      {"a right click on D2 once more", rightClick(3, 1), L"=D3+1", 3, 1},
  };
  for (const auto& step : steps) {
    step.act();
    const std::wstring text =
        step.text != nullptr ? std::wstring(step.text) : formulaOf(step.column, step.row);
    EXPECT_EQ(g->formulaBox.field.text, text) << step.name;
    int column = -1, row = -1;
    FormulaBox_Cell(g, &column, &row);
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(step.column, step.row)) << step.name;
    // The field shows what the selected cell holds.
    EXPECT_EQ(selected(), std::make_pair(step.column, step.row)) << step.name;
    if (step.column >= 0) {
      EXPECT_EQ(formulaOf(step.column, step.row), text) << step.name;
    }
  }
  // Calculate writes into the cell the field shows, D2, and no other cell.
  TextEdit_SetText(g->formulaBox.field, L"=1+2");
  const std::wstring d3 = formulaOf(3, 2);
  ASSERT_TRUE(FormulaBox_Calculate(g) == FormulaCalculation::kWritten);
  EXPECT_EQ(formulaOf(3, 1), L"=1+2");
  EXPECT_EQ(formulaOf(3, 2), d3);
  // With no single cell there is no cell to write into.
  SelectColumn(g, 3);
  TextEdit_SetText(g->formulaBox.field, L"=5*5");
  EXPECT_FALSE(FormulaBox_Calculate(g) == FormulaCalculation::kWritten);
  EXPECT_EQ(formulaOf(3, 1), L"=1+2");
}

// The hits of an "All" search looked current for a query edited while it ran.
TEST_F(SearchPanelTest, HitsBelongToTheQueryThatWasSearched) {
  Open(0, L"Anna");
  SearchAll(grid.get(), 1);
  OnSearchBoxChar(grid.get(), L'x');  // edited before the search completes
  Complete();
  EXPECT_EQ(HitRows(), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(grid->searchBox.lastSearchText, L"Anna");
  EXPECT_EQ(grid->searchBox.resultsOutdated, 1);
  // Unedited, the same search shows its hits as current.
  OnSearchBoxKeyDown(grid.get(), EditKey::Backspace, {}, nullptr, 0);
  SearchAll(grid.get(), 2);
  Complete();
  EXPECT_EQ(grid->searchBox.resultsOutdated, 0);
}

// After a search of column A, a click on column C's header showed C in the panel while Enter and
// Search stepped through A's hits again and never searched C.
TEST_F(SearchPanelTest, AnotherColumnChosenSearchesThatColumn) {
  const struct {
    const char* name;
    bool all;           // the first search is "All" (asynchronous), else the Search button
    bool enter;         // the next search is Enter, else the Search button
    bool whileRunning;  // the column is chosen while the "All" search runs
  } cases[] = {
      {"Search, then Enter", false, true, false},
      {"Search, then Search", false, false, false},
      {"All, then Enter", true, true, false},
      {"All, then Search", true, false, false},
      {"C chosen while All runs, then Enter", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    grid = MakeCsvGrid("ha,hb,hc\nHamburg,x,y\nz,w,Hamburg\nq,r,s\n", 3);
    Grid* g = grid.get();
    Open(0, L"Hamburg");
    if (c.all) {
      Click(&SearchBoxLayout::all);
    } else {
      Click(&SearchBoxLayout::search);
    }
    // A click on column C's header chooses C.
    const auto clickC = [g] {
      const float x = g->rowHeaderWidth + g->columns[0].width + g->columns[1].width + 10;
      const float y = g->inputBarHeight + g->headerHeight / 2;
      OnGridMouseDown(g, x, y, false, false);
      OnGridMouseUp(g, x, y, false);
    };
    if (c.whileRunning) clickC();
    if (c.all) Complete();
    EXPECT_EQ(HitCells(), (Cells{{0, 1}}));
    if (!c.whileRunning) {
      EXPECT_EQ(SearchBox_ResultCountText(g->searchBox), L"1");
      clickC();
    }
    ASSERT_EQ(SearchBox_ColumnText(g), L"C");
    EXPECT_EQ(SearchBox_ResultCountText(g->searchBox), L"");  // A's count is not shown for C
    const SearchEffects e = c.enter ? Key(EditKey::Enter) : Click(&SearchBoxLayout::search);
    if (c.enter) Complete();
    EXPECT_EQ(HitCells(), (Cells{{2, 2}}));
    if (!c.enter) {
      EXPECT_EQ(std::make_pair(e.column, e.row), std::make_pair(2, 2));
    }
    EXPECT_EQ(SearchBox_ResultCountText(g->searchBox), L"1");
  }
}

TEST_F(SearchPanelTest, UnderAFilterFormulasLandOnTheShownRow) {
  ASSERT_EQ(ss_filter_apply_pattern(h(), 1, "Oslo"), SS_OK);
  UpdateRowMapping(grid.get());
  ASSERT_EQ(grid->rowMap.map, (std::vector<int>{0, 1, 4, 5}));
  const auto hasFormula = [&](int row, int column) {
    int32_t has = -1;
    EXPECT_EQ(ss_has_cell_formula(h(), row, column, &has), SS_OK);
    return has;
  };
  // The formula panel on sheet row 5 (logical row 3): sheet row 3 is hidden and stays a value.
  OpenFormulaBox(grid.get(), 3, 5);
  for (wchar_t c : std::wstring(L"=D2+D3")) OnFormulaBoxChar(grid.get(), c);
  ASSERT_TRUE(FormulaBox_Calculate(grid.get()) == FormulaCalculation::kWritten);
  EXPECT_EQ(hasFormula(5, 3), 1);
  EXPECT_EQ(hasFormula(3, 3), 0);
  FormulaBox_LoadSelectedCellFormula(grid.get(), 3, 5);
  EXPECT_EQ(grid->formulaBox.field.text, L"=D2+D3");
  CloseFormulaBox(grid.get());
  // The in-cell editor on sheet row 4 (logical row 2), opened with the text drawn there.
  ViewportCache_Load(grid.get(), 0, RowMap_GetLogicalRowCount(grid.get()), 0, kCols);
  ASSERT_TRUE(InlineEditor_Begin(grid.get(), 0, 4));
  EXPECT_EQ(grid->inlineEditor.openingText, L"Carl");
  TextEdit_SetText(grid->inlineEditor.edit, L"=D5*2");
  ASSERT_TRUE(InlineEditor_Close(grid.get(), true).saved);
  EXPECT_EQ(hasFormula(4, 0), 1);
  EXPECT_EQ(hasFormula(2, 0), 0);
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(grid->spreadsheet, 0, 4), L"8");
}

// The editor opens with the whole text of a cell of megabytes, read at the size the engine names.
TEST_F(SearchPanelTest, TheEditorOpensWithAMultiMegabyteTextWhole) {
  std::string text;
  for (int i = 0; i < 700'000; ++i) text += "\xC3\xA9t\xC3\xA9 ab\n";  // "été ab", 9 bytes
  ASSERT_EQ(ss_set_cell_text(h(), 3, 1, text.c_str()), SS_OK);
  ASSERT_TRUE(ViewportCache_Load(grid.get(), 0, grid->rowCount, 0, kCols));
  ASSERT_TRUE(InlineEditor_Begin(grid.get(), 1, 3));
  const std::wstring opened = grid->inlineEditor.edit.text;
  ASSERT_EQ(opened.size(), 700'000u * 7);
  EXPECT_EQ(opened.substr(0, 7), L"\u00e9t\u00e9 ab\n");
  EXPECT_EQ(opened.substr(opened.size() - 7), L"\u00e9t\u00e9 ab\n");
  // Edited: the engine holds the whole text, the grid's cache what a cell record gives.
  TextEdit_OnKey(grid->inlineEditor.edit, EditKey::End, {}, kEditorRules, nullptr);
  InlineEditor_OnChar(grid.get(), L'X');
  ASSERT_TRUE(InlineEditor_Close(grid.get(), true).saved);
  std::vector<char> whole(text.size() + 2);
  ASSERT_EQ(ss_get_cell_formatted(h(), 3, 1, whole.data(), static_cast<int32_t>(whole.size())),
            SS_OK);
  EXPECT_EQ(std::string(whole.data()), text + "X");
  const std::wstring shown = GetCellValue(grid.get(), 1, 3);
  // 255 bytes: 28 times "été ab\n" (9 bytes, 7 units), then "ét".
  EXPECT_EQ(shown, opened.substr(0, 28 * 7 + 2)) << shown.size();

  // A record's cut stops short of 255 bytes before a wider character: such a text is read whole
  // too, and an edit keeps its end.
  std::string euros = "a";
  for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";  // 1 + 3 x 84 = 253 bytes in a record
  ASSERT_EQ(ss_set_cell_text(h(), 4, 1, euros.c_str()), SS_OK);
  ASSERT_TRUE(ViewportCache_Load(grid.get(), 0, grid->rowCount, 0, kCols));
  ASSERT_TRUE(InlineEditor_Begin(grid.get(), 1, 4));
  EXPECT_EQ(grid->inlineEditor.edit.text.size(), 101u);
  InlineEditor_Close(grid.get(), false);
}

TEST_F(SearchPanelTest, EditorCommitsKeepFormulasAndLongTextsUnlessChanged) {
  const std::string longText(300, 'w');
  ASSERT_EQ(ss_set_cell_formula(h(), 2, 3, "=D2*10"), SS_OK);
  ASSERT_EQ(ss_set_cell_text(h(), 3, 1, longText.c_str()), SS_OK);
  ASSERT_TRUE(ViewportCache_Load(grid.get(), 0, grid->rowCount, 0, kCols));
  grid->spreadsheet->modified = 0;
  const struct {
    int column, row;
    const wchar_t* typed;  // appended before Enter
    bool saved, formula;
    int32_t wantFormula;
    size_t wantLength;  // the cell's text length afterwards
  } cases[] = {
      {3, 2, L"", false, false, 1, 2},    // "10" shown; the formula stays
      {1, 3, L"", false, false, 0, 300},  // the long text stays whole
      {1, 3, L"!", true, false, 0, 301},  // edited: written whole, not cut
      {0, 4, L"=", true, false, 0, 5},    // "Carl=" is a value
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(InlineEditor_Begin(grid.get(), c.column, c.row));
    EXPECT_EQ(grid->inlineEditor.edit.caret, 0);
    TextEdit_OnKey(grid->inlineEditor.edit, EditKey::End, {}, kEditorRules, nullptr);
    for (wchar_t ch : std::wstring(c.typed)) InlineEditor_OnChar(grid.get(), ch);
    ASSERT_EQ(InlineEditor_OnKey(grid.get(), EditKey::Enter, {}, nullptr),
              EditorAction::CommitDown);
    const EditorCommit commit = InlineEditor_Close(grid.get(), true);
    EXPECT_EQ(commit.saved, c.saved) << c.column << "," << c.row;
    EXPECT_EQ(commit.postDataChanged, c.saved);
    int32_t has = -1;
    ASSERT_EQ(ss_has_cell_formula(h(), c.row, c.column, &has), SS_OK);
    EXPECT_EQ(has, c.wantFormula) << c.column << "," << c.row;
    // Cell records cut texts at 255 bytes; the formatted text is whole.
    std::vector<char> text(1024);
    SS_CellValue value{};
    ASSERT_EQ(ss_get_cell(h(), c.row, c.column, &value), SS_OK);
    ASSERT_EQ(ss_get_cell_formatted(h(), c.row, c.column, text.data(), 1024), SS_OK);
    EXPECT_EQ(std::string(c.wantLength < 255 ? value.text : text.data()).size(), c.wantLength)
        << c.column << "," << c.row;
    if (!c.saved) {
      EXPECT_EQ(grid->spreadsheet->modified, 0) << c.column << "," << c.row;
    }
    ViewportCache_Load(grid.get(), 0, grid->rowCount, 0, kCols);
  }
  // A text beginning with "=" goes in as a formula and is recalculated.
  ASSERT_TRUE(InlineEditor_Begin(grid.get(), 0, 2));
  TextEdit_SetText(grid->inlineEditor.edit, L"=D4+1");
  const EditorCommit commit = InlineEditor_Close(grid.get(), true);
  EXPECT_TRUE(commit.saved && commit.asFormula);
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(grid->spreadsheet, 0, 2), L"4");
  // Escape closes without saving; opening closes the formula panel.
  OpenFormulaBox(grid.get(), 0, 1);
  ASSERT_TRUE(InlineEditor_Begin(grid.get(), 0, 1));
  EXPECT_EQ(grid->formulaBox.visible, 0);
  InlineEditor_OnChar(grid.get(), L'x');
  EXPECT_EQ(InlineEditor_OnKey(grid.get(), EditKey::Escape, {}, nullptr), EditorAction::Cancel);
  EXPECT_FALSE(InlineEditor_Close(grid.get(), false).saved);
  EXPECT_STREQ(SpreadsheetWrapper_GetCellText(grid->spreadsheet, 0, 1), L"Anna");
}

TEST_F(SearchPanelTest, FuzzyIndexMenuFollowsABuildToItsEnd) {
  HmtManager manager;
  ASSERT_TRUE(HmtManager_SetWrapper(&manager, grid->spreadsheet));
  ASSERT_TRUE(HmtManager_Refresh(&manager));
  EXPECT_EQ(manager.columnCount, kCols);
  EXPECT_EQ(manager.textColumnCount, 3);  // qty holds numbers
  std::vector<HmtMenuItem> items = HmtManager_SubmenuItems(&manager);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].text, L"Column B");
  EXPECT_EQ(items[1].id, 601);
  EXPECT_EQ(HmtManager_PromptFor(&manager, 603).kind, HmtPrompt::None);
  EXPECT_EQ(HmtManager_PromptFor(&manager, 601).caption, L"Build HMT Index");

  ASSERT_EQ(ss_build_column_index(h(), 1), SS_OK);
  ASSERT_TRUE(HmtManager_StartBuild(&manager, 1, grid.get()));
  EXPECT_FALSE(HmtManager_StartBuild(&manager, 1, grid.get()));  // already building
  EXPECT_STREQ(grid->asyncOperations[0].label, L"HMT Col B");
  items = HmtManager_SubmenuItems(&manager);
  EXPECT_EQ(items[1].text, L"Column B [Building...]");
  EXPECT_FALSE(items[1].enabled);
  int finished = 0;
  for (int i = 0; i < 2000 && finished == 0; ++i) {
    finished = HmtManager_PollBuilds(&manager);
    if (finished == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(finished, 1);
  EXPECT_EQ(grid->asyncOperations[0].active, 0);  // the slot is freed
  EXPECT_EQ(grid->slotsInUse, 0);
  EXPECT_EQ(HmtManager_SubmenuItems(&manager)[1].text, L"Column B [\u2713 Indexed]");
  EXPECT_EQ(HmtManager_PromptFor(&manager, 601).kind, HmtPrompt::Remove);
  EXPECT_TRUE(HmtManager_RemoveAll(&manager));
  EXPECT_EQ(ss_has_hmt_index(h(), 1), 0);
  EXPECT_FALSE(HmtManager_RemoveAll(&manager));

  const struct {
    int column;
    const wchar_t* name;
  } names[] = {{0, L"A"}, {25, L"Z"}, {26, L"AA"}, {51, L"AZ"}, {52, L"BA"}};
  for (const auto& n : names) {
    wchar_t name[8];
    HmtColumnName(n.column, name);
    EXPECT_STREQ(name, n.name);
  }
}

}  // namespace search_panel_test
