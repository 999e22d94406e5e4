/*
 * Checks how little of the window has to be repainted after an input. Grid_ViewState is taken
 * before and after the input, and Grid_Damage compares the two snapshots. Later tests deal in
 * rectangles: the places of the selection and of the panel fields, the parts that rectangles are
 * joined into, the widening of a part to where its cut texts begin, and the plan that moves rows
 * on a scroll instead of painting them again.
 */
#include "frontend/table/model/paint_damage.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/input_routing.h"
#include "frontend/table/model/search_panel.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/visible_range.h"
#include "tests/frontend/table/model/engine_grid.h"

namespace {

using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeKeepDropGrid;

// Cells from x 50 and y 28 (filters hidden); columns 100 wide, rows 29 high.
float CellX(int column) {
  // 30 past the column's left edge: CellX(3) is 380, inside column 3 from 350 to 450.
  return 50.0f + 100.0f * static_cast<float>(column) + 30;
}
float CellY(int row) {
  return 28.0f + 29.0f * static_cast<float>(row) + 10;
}

// One input and the damage it should cause. setup runs before the first snapshot, so what it
// changes is not counted; input runs between the two.
struct InputCase {
  const char* name;
  std::function<void(Grid*)> setup;
  std::function<void(Grid*)> input;
  GridDamage damage;
};

TEST(GridInputDamage, OnlySelectionChangesRepaintOnlyTheSelection) {
  const auto press = [](float x, float y, bool shift = false) {
    return [=](Grid* g) {
      OnGridMouseDown(g, x, y, shift, false);
      OnGridMouseUp(g, x, y, shift);
    };
  };
  const auto key = [](int k, bool shift = false) {
    return [=](Grid* g) { OnGridKeyDown(g, k, shift, false, 600, 5000); };
  };
  const auto select = [](int column, int row) {
    return [=](Grid* g) { SetSingleSelection(g, column, row); };
  };
  // The direction of a scroll matters: down gives kScroll, sideways kAll. Tab from column 6
  // reaches column 7, which spans x 750 to 850 and so passes the edge of the 800 wide view.
  const InputCase cases[] = {
      {"a click on another cell", select(1, 2), press(CellX(3), CellY(5)), GridDamage::kSelection},
      {"a click on the current cell", select(1, 2), press(CellX(1), CellY(2)),
       GridDamage::kSelection},
      {"Shift and a click", select(1, 2), press(CellX(3), CellY(6), true), GridDamage::kSelection},
      {"an arrow inside the view", select(1, 2), key(kKeyRight), GridDamage::kSelection},
      {"an arrow past the lower edge", select(2, 16), key(kKeyDown), GridDamage::kScroll},
      {"Page Down", select(1, 2), key(kKeyPageDown), GridDamage::kScroll},
      {"Tab to a column out of view", select(6, 2), key(kKeyTab), GridDamage::kAll},
      {"a click on a column header", select(1, 2), press(CellX(2), 10), GridDamage::kSelection},
      {"a press on a column edge", select(1, 2),
       [](Grid* g) {
         // x 150 is the edge between columns 0 and 1 (50 + 100), and y 10 lies in the headers
         // above the cells. Dragging it to 170 shifts the columns to its right, hence kAll.
         OnGridMouseDown(g, 150, 10, false, false);
         OnGridMouseMove(g, 170, 10, true);
       },
       GridDamage::kAll},
      {"a hover", select(1, 2), [](Grid* g) { OnGridMouseMove(g, CellX(4), CellY(4), false); },
       GridDamage::kNone},
      {"Escape with one cell selected", select(1, 2), key(kKeyEscape), GridDamage::kSelection},
      {"Escape with nothing selected", [](Grid*) {}, key(kKeyEscape), GridDamage::kNone},
      {"a click on a filter input", [](Grid* g) { g->filtersVisible = 1; },
       [](Grid* g) { OnGridMouseDown(g, CellX(1), 30, false, false); }, GridDamage::kAll},
      {"a letter typed into the filter input",
       [](Grid* g) {
         // Shown and active before the first snapshot, so just the typed letter is measured.
         g->filtersVisible = 1;
         g->activeFilterColumn = 1;
       },
       [](Grid* g) { OnGridChar(g, L'x'); }, GridDamage::kAll},
      {"a drag over cells", select(0, 0),
       [](Grid* g) {
         OnGridMouseDown(g, CellX(1), CellY(2), false, false);
         OnGridMouseMove(g, CellX(2), CellY(4), true);
       },
       GridDamage::kSelection},
  };
  for (const InputCase& c : cases) {
    GridPtr grid = MakeKeepDropGrid(200, {}, 12);
    ASSERT_NE(grid, nullptr);
    // The view ScrollToCell centres in: 800 x 600 DIP.
    grid->searchBox.viewportWidth = 800;
    grid->searchBox.viewportHeight = 600;
    c.setup(grid.get());
    const GridViewState before = Grid_ViewState(grid.get());
    c.input(grid.get());
    EXPECT_EQ(Grid_Damage(before, Grid_ViewState(grid.get())), c.damage) << c.name;
  }
}

// After a column-header click with the search panel open, its Column box kept the old column:
// the click's damage covered only the cells. The docked panels' fields that follow the
// selection, and their caret, which a press on the grid takes away, are repainted with it.
TEST(GridInputDamage, PanelFieldsFollowingTheSelectionAreRepaintedWithIt) {
  constexpr float kBase = 12.0f;
  const auto header = [](int column) {
    return [column](Grid* g) {
      OnGridMouseDown(g, CellX(column), 10, false, false);
      OnGridMouseUp(g, CellX(column), 10, false);
    };
  };
  const struct {
    const char* name;
    std::function<void(Grid*)> setup, input;
    GridDamage damage;
    // Asked apart from damage, which stays kSelection in these cases whether or not a panel field
    // needs painting too.
    bool fields;
  } cases[] = {
      {"a header click, search panel open", [](Grid* g) { OpenSearchBox(g, kBase); }, header(3),
       GridDamage::kSelection, true},
      {"a header click, no panel", [](Grid*) {}, header(3), GridDamage::kSelection, false},
      {"a press on a cell takes the keys from the search field",
       [](Grid* g) { OpenSearchBox(g, kBase); },
       [](Grid* g) {
         Keys_AfterPress(g, InputTarget::kGrid);
         OnGridMouseDown(g, CellX(4), CellY(4), false, false);
       },
       GridDamage::kSelection, true},
      {"an arrow onto a formula, formula panel open",
       [](Grid* g) {
         // Puts a formula right of the selected cell (1, 2), so the arrow makes the panel load
         // another text.
         ASSERT_EQ(ss_set_cell_formula(g->spreadsheet->handle, 2, 2, "=1+1"), SS_OK);
         OpenFormulaBox(g, 1, 2);
       },
       [](Grid* g) { OnGridKeyDown(g, kKeyRight, false, false, 600, 5000); },
       GridDamage::kSelection, true},
  };
  for (const auto& c : cases) {
    GridPtr grid = MakeKeepDropGrid(200, {}, 12);
    ASSERT_NE(grid, nullptr);
    grid->searchBox.viewportWidth = 800;
    grid->searchBox.viewportHeight = 600;
    SetSingleSelection(grid.get(), 1, 2);
    c.setup(grid.get());
    const GridViewState before = Grid_ViewState(grid.get());
    c.input(grid.get());
    const GridViewState after = Grid_ViewState(grid.get());
    EXPECT_EQ(Grid_Damage(before, after), c.damage) << c.name;
    EXPECT_EQ(Grid_PanelFieldsChanged(before, after), c.fields) << c.name;
  }
  // The places: the search panel's field and Column box, the formula field.
  GridPtr grid = MakeKeepDropGrid(200, {}, 12);
  grid->searchBox.viewportWidth = 800;
  grid->searchBox.viewportHeight = 600;
  EXPECT_TRUE(Grid_PanelFieldPlaces(grid.get(), kBase).empty());
  OpenSearchBox(grid.get(), kBase);
  const SearchBoxLayout l = SearchBox_GetDockedLayout(grid.get(), kBase);
  const PanelRect box = l.columnBox;
  const std::vector<GridRect> places = Grid_PanelFieldPlaces(grid.get(), kBase);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[1], (GridRect{box.left - 1.0, box.top - 1.0, box.left + box.width + 1.0,
                                 box.top + box.height + 1.0}));
  EXPECT_DOUBLE_EQ(places[0].left, l.field.left - 1.0);
  SelectColumn(grid.get(), 3);
  SearchBox_ChooseColumn(grid.get(), 3);
  EXPECT_EQ(Grid_ViewState(grid.get()).searchColumn, L"D");
}

// Column 1 spans x 150 to 250 and row 2 y 86 to 115; the place reaches 3 DIP beyond each side, so
// it covers 147 to 253 by 83 to 118.
TEST(GridInputDamage, SelectionPlacesCoverTheOutlineInsideTheCells) {
  GridPtr grid = MakeKeepDropGrid(200, {}, 12);
  ASSERT_NE(grid, nullptr);
  SetSingleSelection(grid.get(), 1, 2);
  std::vector<GridRect> places =
      Grid_SelectionPlaces(grid.get(), Grid_ViewState(grid.get()), 800, 600);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_DOUBLE_EQ(places[0].left, 150 - 3);
  EXPECT_DOUBLE_EQ(places[0].top, 28 + 58 - 3);
  EXPECT_DOUBLE_EQ(places[0].right, 250 + 3);
  EXPECT_DOUBLE_EQ(places[0].bottom, 28 + 87 + 3);
  // Cut to the cells area: a cell at the top left corner, and a whole column.
  SetSingleSelection(grid.get(), 0, 0);
  places = Grid_SelectionPlaces(grid.get(), Grid_ViewState(grid.get()), 800, 600);
  ASSERT_EQ(places.size(), 1u);
  // Without the cut it would start at 47 and 25, over the headers.
  EXPECT_DOUBLE_EQ(places[0].left, 50);
  EXPECT_DOUBLE_EQ(places[0].top, 28);
  SelectColumn(grid.get(), 2);
  places = Grid_SelectionPlaces(grid.get(), Grid_ViewState(grid.get()), 800, 600);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_DOUBLE_EQ(places[0].bottom, 600 - 20);  // above the horizontal bar
  // Scrolled out of view: no place.
  SetSingleSelection(grid.get(), 1, 2);
  grid->scrollY = 29 * 100;
  EXPECT_TRUE(Grid_SelectionPlaces(grid.get(), Grid_ViewState(grid.get()), 800, 600).empty());
}

// The second argument is the largest number of parts allowed. Parts close together are joined even
// below that limit; those far apart are kept as they are until the limit forces a join.
TEST(PaintParts, NearPartsJoinAndTooManyBecomeTheirBoundingBox) {
  const std::vector<PixelRect> apart{{0, 0, 300, 300}, {1000, 900, 1300, 1200}};
  EXPECT_EQ(PaintParts_Choose(apart, 8), apart);
  // Two cells' outlines a row apart: one part.
  EXPECT_EQ(PaintParts_Choose({{100, 100, 210, 135}, {100, 160, 210, 195}}, 8),
            (std::vector<PixelRect>{{100, 100, 210, 195}}));
  // Region bands of one shape come back as one rectangle.
  EXPECT_EQ(PaintParts_Choose({{0, 0, 20, 500}, {0, 500, 800, 520}, {780, 0, 800, 500}}, 8).size(),
            3u);
  std::vector<PixelRect> many;
  // Ten squares of 50, each 400 right of and 300 below the last. The tenth ends at 3600 + 50 and
  // 2700 + 50, which gives the single box 3650 by 2750.
  for (int i = 0; i < 10; ++i) many.push_back({i * 400, i * 300, i * 400 + 50, i * 300 + 50});
  EXPECT_EQ(PaintParts_Choose(many, 8).size(), 8u);
  EXPECT_EQ(PaintParts_Choose(many, 1), (std::vector<PixelRect>{{0, 0, 3650, 2750}}));
  // Left equals right, so the part has no area and is dropped.
  EXPECT_TRUE(PaintParts_Choose({{5, 5, 5, 50}}, 8).empty());
}

// Left and top move outward to one DIP before the column and row they cut; right and bottom stay.
// From 200, 100 the part goes to 149, 85, as column 1 starts at 150 and row 2 at 86. A side
// already on an edge stays put. At twice the scale the same cell gives 298, 170 in pixels.
TEST(PaintParts, APartStartsWhereTheTextsItCutsStart) {
  GridPtr grid = MakeKeepDropGrid(200, {}, 12);
  ASSERT_NE(grid, nullptr);
  grid->columns[1].width = 120;  // columns at 50, 150, 270, 370 ...
  const struct {
    const char* name;
    // Scroll offsets in DIP. With 60 and 14.5, column 1 starts at 90 and row 0 at 13.5; one DIP
    // less gives 89 and 12.5, and the top is rounded down to 12.
    double scrollX, scrollY;
    int filters;
    float scale;
    PixelRect part, widened;
  } cases[] = {
      {"inside a cell", 0, 0, 0, 1, {200, 100, 400, 300}, {149, 85, 400, 300}},
      {"on a column's left edge and a row's top",
       0,
       0,
       0,
       1,
       {270, 86, 400, 300},
       {270, 86, 400, 300}},
      {"in the row headers", 0, 0, 0, 1, {10, 100, 40, 300}, {0, 85, 40, 300}},
      {"in the column headers", 0, 0, 0, 1, {200, 10, 300, 20}, {149, 2, 300, 20}},
      {"in the filter row", 0, 0, 1, 1, {200, 40, 300, 50}, {149, 27, 300, 50}},
      {"in the input bar", 0, 0, 0, 1, {200, 1, 300, 2}, {149, 1, 300, 2}},
      {"scrolled by half a row and a column",
       60,
       14.5,
       0,
       1,
       {120, 40, 300, 60},
       {89, 12, 300, 60}},
      {"at twice the scale", 0, 0, 0, 2, {400, 200, 800, 600}, {298, 170, 800, 600}},
      {"right of the last column", 0, 0, 0, 1, {1400, 100, 1500, 300}, {1400, 85, 1500, 300}},
  };
  for (const auto& c : cases) {
    grid->scrollX = c.scrollX;
    grid->scrollY = c.scrollY;
    grid->filtersVisible = c.filters;
    // The size goes in as DIP, 1600 x 1000 pixels over the scale, while the parts are in pixels.
    EXPECT_EQ(PaintParts_Widen(grid.get(), 1600 / c.scale, 1000 / c.scale, c.scale, c.part),
              c.widened)
        << c.name;
  }
}

// The plan refuses to move rows when the shift is not a whole number of pixels or is as large as
// the view, when row heights differ, or when the search box lies over the cells. The refusals at
// the end try these one at a time.
TEST(ScrollMovePlan, WholePixelShiftsOfEvenRowsMoveTheRows) {
  GridPtr grid = MakeKeepDropGrid(400, {}, 4);
  ASSERT_NE(grid, nullptr);
  Grid_RecountUnevenRows(grid.get());
  const GridViewState before = Grid_ViewState(grid.get());
  const auto plan = [&](double scrollY, float scale = 1) {
    grid->scrollY = scrollY;
    const GridViewState after = Grid_ViewState(grid.get());
    // Back to 0 before planning, so the plan has to take the new position from the snapshot, and
    // the next call starts from the same place.
    grid->scrollY = 0;
    return Grid_PlanScrollMove(grid.get(), before, after, 800 / scale, 600 / scale, scale);
  };
  // Band: y 28 to 580, x 0 to 780 (bars 20 wide).
  const ScrollMove down = plan(29 * 5);
  ASSERT_TRUE(down.move);
  EXPECT_EQ(down.dy, -145);
  EXPECT_EQ(down.band, (PixelRect{0, 28, 780, 580}));
  // The new rows and the row above them (a row and two edge pixels, 31); the first row's number.
  EXPECT_EQ(down.exposed, (PixelRect{0, 580 - 145 - 31, 780, 580}));
  EXPECT_EQ(down.rowHeaders, (PixelRect{0, 28, 50, 28 + 31}));
  // From 100 to 71 the content moves down one row, 29 pixels. The exposed strip is then at the
  // top, 28 to 57 plus 31, and the row number to repaint at the bottom.
  grid->scrollY = 100;
  const GridViewState lower = Grid_ViewState(grid.get());
  grid->scrollY = 71;
  const ScrollMove up =
      Grid_PlanScrollMove(grid.get(), lower, Grid_ViewState(grid.get()), 800, 600, 1);
  ASSERT_TRUE(up.move);
  EXPECT_EQ(up.dy, 29);
  EXPECT_EQ(up.exposed, (PixelRect{0, 28, 780, 57 + 31}));
  EXPECT_EQ(up.rowHeaders, (PixelRect{0, 580 - 31, 50, 580}));
  EXPECT_FALSE(plan(10.5).move) << "half a pixel";
  EXPECT_TRUE(plan(10.5, 2).move) << "a whole pixel at twice the scale";
  // 552 is the band's height, 580 - 28, so no row would remain to move.
  EXPECT_FALSE(plan(552).move) << "a whole view";
  grid->searchBox.panelVisible = 1;
  EXPECT_FALSE(plan(29).move) << "the search box over the cells";
  // Reset so that the next refusal comes from the uneven rows and not from the search box.
  grid->searchBox.panelVisible = 0;
  Grid_SetRowHeight(grid.get(), 3, 60);
  Grid_RecountUnevenRows(grid.get());
  EXPECT_FALSE(plan(29).move) << "uneven rows";
}

}  // namespace
