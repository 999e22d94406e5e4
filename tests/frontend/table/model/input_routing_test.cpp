#include "frontend/table/model/input_routing.h"

#include <gtest/gtest.h>

namespace {

using T = InputTarget;

InputRouteState With(void (*set)(InputRouteState&)) {
  InputRouteState s;
  set(s);
  return s;
}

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
  const auto search = With([](InputRouteState& s) { s.searchOpen = s.formulaOpen = true; });
  EXPECT_EQ(Route_Key(search, 'A'), T::kSearch);
  EXPECT_EQ(Route_Key(search, 0x22), T::kGridAfterFocus);  // Page Down scrolls the grid
  const auto formula = With([](InputRouteState& s) { s.formulaOpen = true; });
  EXPECT_EQ(Route_Key(formula, 0x22), T::kFormula);
  const auto filter = With([](InputRouteState& s) { s.filterInputActive = s.searchOpen = true; });
  EXPECT_EQ(Route_Key(filter, 'A'), T::kGrid);
  EXPECT_EQ(Route_Char(filter), T::kGrid);
  EXPECT_EQ(Route_Char(With([](InputRouteState& s) { s.editorOpen = s.searchOpen = true; })),
            T::kEditor);
  EXPECT_EQ(Route_Char(With([](InputRouteState& s) { s.replaceOpen = true; })), T::kReplace);
  EXPECT_EQ(Route_Char({}), T::kGrid);
}

}  // namespace
