/*
 * Checks which component a press, release, key or character goes to. The first three tests are
 * tables: they build an InputRouteState by hand and compare the target a Route_ function returns,
 * with no grid behind it. The last two act on a real grid, by opening panels or reporting a press
 * through Keys_AfterPress, and read the state back from it before routing; the state is a snapshot
 * and does not follow later changes.
 */
#include "frontend/table/model/input_routing.h"

#include <gtest/gtest.h>

#include <functional>

#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid.h"
#include "frontend/table/model/search_panel.h"
#include "tests/frontend/table/model/grid_ptr.h"

namespace {

using T = InputTarget;

// Lets a case name just the flags it turns on; the others keep the struct's defaults. The
// parameter is a plain function pointer, so the lambdas passed in cannot capture.
InputRouteState With(void (*set)(InputRouteState&)) {
  InputRouteState s;
  set(s);
  return s;
}

// Several cases raise flags of two components at once, so the result shows which one is asked
// first. The scrollbar beats the search panel under the pointer, yet with menuOpen and
// scrollbarTook both set the press closes the menu. The bottom band likewise comes before an open
// editor, and open parameters before the search panel.
TEST(InputRouting, LeftPressesGoToExactlyOneComponentInOrder) {
  const struct {
    const char* name;
    InputRouteState state;
    T target;
  } cases[] = {
      {"nothing open", {}, T::kGrid},
      {"scrollbar",
       With([](InputRouteState& s) { s.scrollbarTook = s.searchOpen = s.inSearch = true; }),
       T::kScrollbar},
      {"outside the menu", With([](InputRouteState& s) { s.menuOpen = s.scrollbarTook = true; }),
       T::kCloseMenu},
      {"inside the menu", With([](InputRouteState& s) { s.menuOpen = s.inMenu = true; }),
       T::kNothing},
      {"bottom band, no panel",
       With([](InputRouteState& s) { s.inBottomBand = s.editorOpen = true; }), T::kNothing},
      {"bottom band, replace",
       With([](InputRouteState& s) { s.inBottomBand = s.replaceOpen = s.inReplace = true; }),
       T::kReplace},
      {"outside parameters",
       With([](InputRouteState& s) { s.parametersOpen = s.searchOpen = s.inSearch = true; }),
       T::kCloseParameters},
      {"search over formula", With([](InputRouteState& s) {
         s.searchOpen = s.inSearch = s.formulaOpen = s.inFormula = true;
       }),
       T::kSearch},
      {"panel open elsewhere", With([](InputRouteState& s) { s.searchOpen = true; }), T::kGrid},
      {"inside the editor", With([](InputRouteState& s) { s.editorOpen = s.inEditor = true; }),
       T::kEditor},
      {"outside the editor", With([](InputRouteState& s) { s.editorOpen = true; }),
       T::kCommitEditor},
  };
  for (const auto& c : cases) EXPECT_EQ(Route_LeftDown(c.state), c.target) << c.name;
}

// A menu acts on the release: a press inside it gives kNothing, the release kMenu. With the
// parameters open the release goes nowhere, since a press outside them already gave
// kCloseParameters.
TEST(InputRouting, ReleasesDoubleAndRightClicks) {
  EXPECT_EQ(Route_LeftUp(With([](InputRouteState& s) { s.menuOpen = s.inMenu = true; })), T::kMenu);
  EXPECT_EQ(Route_LeftUp(With([](InputRouteState& s) { s.menuOpen = true; })), T::kCloseMenu);
  EXPECT_EQ(Route_LeftUp(With([](InputRouteState& s) { s.parametersOpen = true; })), T::kNothing);
  EXPECT_EQ(Route_LeftUp(With([](InputRouteState& s) { s.editorOpen = true; })), T::kEditor);
  EXPECT_EQ(Route_DoubleClick(With([](InputRouteState& s) { s.inScrollbarStrip = true; })),
            T::kNothing);
  EXPECT_EQ(Route_DoubleClick(With([](InputRouteState& s) { s.editorOpen = s.inEditor = true; })),
            T::kRepaintOnly);
  EXPECT_EQ(Route_DoubleClick({}), T::kGrid);
  // The replace box's fields count a double click's second press themselves; the grid under the
  // box is left alone.
  EXPECT_EQ(Route_DoubleClick(With([](InputRouteState& s) { s.replaceOpen = s.inReplace = true; })),
            T::kReplace);
  EXPECT_EQ(Route_DoubleClick(With([](InputRouteState& s) { s.replaceOpen = true; })), T::kGrid);
  // A right click on a scrollbar opens no menu.
  EXPECT_EQ(Route_RightDown(With([](InputRouteState& s) { s.inScrollbarStrip = true; })),
            T::kNothing);
  EXPECT_EQ(Route_RightDown(With([](InputRouteState& s) { s.editorOpen = true; })),
            T::kCloseEditor);
  EXPECT_EQ(Route_RightDown(With([](InputRouteState& s) { s.inStatusBand = true; })), T::kNothing);
  EXPECT_EQ(Route_RightDown({}), T::kGrid);
}

TEST(InputRouting, KeysAndCharacters) {
  // gridHasKeys is left unset, so an open panel takes the keys, and search comes before formula.
  const auto search = With([](InputRouteState& s) { s.searchOpen = s.formulaOpen = true; });
  EXPECT_EQ(Route_Key(search, 'A'), T::kSearch);
  EXPECT_EQ(Route_Key(search, 0x22), T::kGridAfterFocus);  // Page Down scrolls the grid
  const auto formula = With([](InputRouteState& s) { s.formulaOpen = true; });
  EXPECT_EQ(Route_Key(formula, 0x22), T::kFormula);
  const auto filter = With([](InputRouteState& s) { s.filterInputActive = s.searchOpen = true; });
  // The filter input is reached through the grid, so kGrid here means the input gets the key
  // although the search panel is open.
  EXPECT_EQ(Route_Key(filter, 'A'), T::kGrid);
  EXPECT_EQ(Route_Char(filter), T::kGrid);
  EXPECT_EQ(Route_Char(With([](InputRouteState& s) { s.editorOpen = s.searchOpen = true; })),
            T::kEditor);
  EXPECT_EQ(Route_Char(With([](InputRouteState& s) { s.replaceOpen = true; })), T::kReplace);
  EXPECT_EQ(Route_Char({}), T::kGrid);
}

// With the search panel open, a click on a cell left the keys in the search field: a paste
// then went into the query. The last press decides, and a panel that opens takes them back.
TEST(InputRouting, TheLastPressDecidesWhoTakesTheKeys) {
  using tablarium::frontend::testing::GridPtr;
  using tablarium::frontend::testing::MakeTallGrid;
  GridPtr grid = MakeTallGrid(4, 10);
  ASSERT_NE(grid, nullptr);
  Grid* g = grid.get();
  // Reads the grid anew at each call, so it has to be called after the step's action. Flags not
  // copied here, such as editorOpen, keep their defaults.
  const auto state = [g] {
    InputRouteState s;
    s.searchOpen = SearchBox_IsOpen(g);
    s.formulaOpen = FormulaBox_IsOpen(g);
    s.gridHasKeys = Keys_GridHasThem(g);
    return s;
  };
  // Returns the action instead of running it; target is captured by value because the closure runs
  // after this call has returned.
  const auto press = [g](T target) { return [g, target] { Keys_AfterPress(g, target); }; };
  // The steps share one grid and build on each other, so their order is part of the test. When the
  // formula panel opens, the keys go to kSearch, because the search panel is still open from the
  // first step and ranks first.
  const struct {
    const char* name;
    std::function<void()> act;
    T key, pageDown;
  } steps[] = {
      {"the search panel opens", [g] { OpenSearchBox(g, 12); }, T::kSearch, T::kGridAfterFocus},
      {"a press on a cell", press(T::kGrid), T::kGrid, T::kGrid},
      {"a press on a scrollbar", press(T::kScrollbar), T::kGrid, T::kGrid},
      {"a press in the search field", press(T::kSearch), T::kSearch, T::kGridAfterFocus},
      {"a press outside the open editor", press(T::kCommitEditor), T::kGrid, T::kGrid},
      {"a press that closes a menu", press(T::kCloseMenu), T::kGrid, T::kGrid},
      {"the formula panel opens", [g] { OpenFormulaBox(g, 0, 0); }, T::kSearch, T::kGridAfterFocus},
      {"the search panel closes, a press on a cell",
       [g] {
         // The formula panel is still open at this point; the press on the cell is what gives the
         // keys to the grid rather than to it.
         CloseSearchBox(g);
         Keys_AfterPress(g, T::kGrid);
       },
       T::kGrid, T::kGrid},
      {"a press in the formula field", press(T::kFormula), T::kFormula, T::kFormula},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(Route_Key(state(), 'V'), step.key) << step.name;
    // F3 steps through the search panel's hits wherever the keys are.
    EXPECT_EQ(Route_Key(state(), 0x72), SearchBox_IsOpen(g) ? T::kSearch : step.key) << step.name;
    EXPECT_EQ(Route_Char(state()), step.key) << step.name;
    EXPECT_EQ(Route_Key(state(), 0x22), step.pageDown) << step.name;
  }
  // The open editor and an active filter input take them whoever had them.
  InputRouteState editor = state();
  // The last step left the keys with the formula field, so the editor has to outrank it. The
  // copied state changes, not the grid.
  editor.editorOpen = true;
  EXPECT_EQ(Route_Key(editor, 'V'), T::kEditor);
  InputRouteState filter = state();
  filter.filterInputActive = true;
  EXPECT_EQ(Route_Key(filter, 'V'), T::kGrid);
}

// Opening the formula panel from the toolbar while a filter input was active drew two carets
// and the keys still went to the filter. A panel opening, or a press in a panel, ends the input
// as Escape does (the text in force comes back); a press on the grid leaves that to the grid.
TEST(InputRouting, APanelTakingTheKeysEndsTheFilterInput) {
  using tablarium::frontend::testing::GridPtr;
  using tablarium::frontend::testing::MakeTallGrid;
  const struct {
    const char* name;
    std::function<void(Grid*)> act;
    bool ended;
  } steps[] = {
      {"the formula panel opens", [](Grid* g) { OpenFormulaBox(g, 0, 0); }, true},
      {"the search panel opens", [](Grid* g) { OpenSearchBox(g, 12); }, true},
      {"a press in the formula field", [](Grid* g) { Keys_AfterPress(g, T::kFormula); }, true},
      {"a press in the search field", [](Grid* g) { Keys_AfterPress(g, T::kSearch); }, true},
      {"a press in the replace box", [](Grid* g) { Keys_AfterPress(g, T::kReplace); }, true},
      {"a press routed to the grid", [](Grid* g) { Keys_AfterPress(g, T::kGrid); }, false},
  };
  for (const auto& step : steps) {
    // A fresh grid for each step, as an action may end the input or open a panel that the next
    // step must not inherit.
    GridPtr grid = MakeTallGrid(4, 10);
    ASSERT_NE(grid, nullptr);
    Grid* g = grid.get();
    g->filtersVisible = 1;
    g->filterTexts.assign(4, L"");
    g->filterTexts[1] = L"Oslo";  // in force
    g->activeFilterColumn = 1;
    // The text to come back when the input ends: column 1 holds Osl while being typed and must
    // read Oslo again in the steps marked as ended.
    g->filterTextBeforeEdit = L"Oslo";
    g->filterTexts[1] = L"Osl";  // being typed
    step.act(g);
    InputRouteState s;
    s.filterInputActive = g->activeFilterColumn >= 0;
    s.formulaOpen = FormulaBox_IsOpen(g);
    s.searchOpen = SearchBox_IsOpen(g);
    s.gridHasKeys = Keys_GridHasThem(g);
    if (step.ended) {
      EXPECT_EQ(g->activeFilterColumn, -1) << step.name;
      EXPECT_EQ(g->filterTexts[1], L"Oslo") << step.name;
      // The press steps open no panel, so only the two opening steps can show the characters
      // leaving the grid.
      if (s.formulaOpen || s.searchOpen) {
        EXPECT_NE(Route_Char(s), T::kGrid) << step.name;
      }
    } else {
      EXPECT_EQ(g->activeFilterColumn, 1) << step.name;
      EXPECT_EQ(g->filterTexts[1], L"Osl") << step.name;
    }
  }
}

}  // namespace
