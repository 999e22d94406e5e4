/*
 * Drives the grid's pop-up menus without a window: tests open a menu on a grid, feed it pointer or
 * key events and read the result from the grid's menu state. Opening a menu sets its items,
 * enabled flags, position and the header row or column it belongs to; a release then fills a
 * MenuChoice, which ContextMenu_RunGridCommand turns into a change of the table. Placement and
 * event tests use a plain local grid, while command tests load CSV into an engine sheet so that
 * the stored cells can be compared. The separate parameters menu shares the same state struct and
 * the closing on outside presses.
 */
#include "frontend/table/model/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/table/model/row_map.h"
#include "tests/frontend/table/model/engine_grid.h"

namespace {

using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeCsvGrid;
using tablarium::frontend::testing::SheetRows;
using tablarium::frontend::testing::SheetText;

constexpr float kClient = 800;  // client height in DIP
// Heights and item positions below are built on this value, so it must stay in step with the font
// size that MenuGrid passes.
constexpr float kItem = 28;     // 16 + a 12 DIP font

// A local grid with no CSV loaded is enough for layout and hit tests, which read only menu state.
// The 12 DIP font gives the 28 DIP items that the coordinates in the tests assume.
GridPtr MenuGrid() {
  GridPtr grid(Grid_Create(26, 100, 12.0f));
  return grid;
}

std::vector<std::wstring> Labels(const Grid* grid) {
  std::vector<std::wstring> labels;
  for (const ContextMenuItem& item : grid->contextMenu.items) labels.push_back(item.text);
  return labels;
}

std::vector<int> Enabled(const Grid* grid) {
  std::vector<int> enabled;
  for (const ContextMenuItem& item : grid->contextMenu.items) enabled.push_back(item.enabled);
  return enabled;
}

TEST(ContextMenu, ItemListsAndWhatEnablesThem) {
  GridPtr grid = MenuGrid();
  EXPECT_FLOAT_EQ(grid->contextMenu.itemHeight, kItem);
  // Only the fixed 16 grows with the DPI, the font height being passed as it is: 16 x 144 / 96 =
  // 24, and 24 + 18 = 42.
  EXPECT_FLOAT_EQ(ContextMenu_GetItemHeight(144, 18), 42);
  const std::vector<std::wstring> cell{L"Copy",  L"Copy As Markdown", L"Cut", L"Paste", L"Edit",
                                       L"Delete"};
  EXPECT_EQ(Labels(grid.get()), cell);

  const struct {
    // The flags are positional. In these cases the first two change together with the selection,
    // the third marks a drag selection and the fourth offers something to paste. Paste needs the
    // fourth flag and a selection.
    CellMenuState state;
    std::vector<int> enabled;  // Copy, Markdown, Cut, Paste, Edit, Delete
  } cases[] = {
      {{false, false, false, false}, {0, 0, 0, 0, 0, 0}},
      {{false, false, false, true}, {0, 0, 0, 0, 0, 0}},  // no selection: no paste target
      {{true, true, false, false}, {1, 1, 1, 0, 1, 1}},
      {{true, true, true, true}, {1, 1, 1, 1, 0, 1}},  // a drag selection: no Edit
  };
  // One grid serves all the cases, so each opening has to work out the enabled flags afresh; flags
  // left from the case before would fail the next comparison.
  for (const auto& c : cases) {
    OpenContextMenu(grid.get(), 300, 100, kClient, c.state);
    EXPECT_EQ(Enabled(grid.get()), c.enabled);
  }

  OpenRowHeaderContextMenu(grid.get(), 10, 100, 7, kClient);
  EXPECT_EQ(Labels(grid.get()),
            (std::vector<std::wstring>{L"Insert Row Before", L"Insert Row After", L"Delete Row"}));
  EXPECT_EQ(grid->contextMenu.contextRow, 7);
  EXPECT_EQ(grid->contextMenu.contextCol, -1);
  EXPECT_FLOAT_EQ(grid->contextMenu.menuX, grid->rowHeaderWidth);  // whatever the pointer's x
  OpenColumnHeaderContextMenu(grid.get(), 400, 15, 3, kClient);
  EXPECT_EQ(Labels(grid.get()),
            (std::vector<std::wstring>{L"Insert Column Before", L"Insert Column After",
                                       L"Delete Column"}));
  EXPECT_EQ(grid->contextMenu.menuKind, kMenuKindColumnHeader);
  EXPECT_EQ(grid->contextMenu.contextCol, 3);
  // The cell menu after a header menu shows the six cell items again.
  OpenContextMenu(grid.get(), 300, 100, kClient, CellMenuState{true, true, false, true});
  EXPECT_EQ(Labels(grid.get()), cell);
  // A cell menu belongs to no header, so the row 7 set by the row menu earlier must not linger in
  // it.
  EXPECT_EQ(grid->contextMenu.contextRow, -1);
}

TEST(ContextMenu, PlacementDownwardOrUpward) {
  GridPtr grid = MenuGrid();
  // Six items: 2 x 8 + 6 x 28 = 184 high; the viewport ends at 800 - 20 - 28.8 = 751.2.
  const struct {
    // A downward menu must end at least 29 plus its own height above the viewport's end: 751.2 -
    // 213 = 538.2. From y = 360 it would end at 544, so it opens upward at 360 - 184 = 176; from
    // 700 it starts at 516.
    float y;
    float expectedY;
  } cases[] = {
      {100, 100},
      {354, 354},  // 354 + 184 = 538 = 751.2 - (29 + 184) - 0.2: still downward
      {360, 176},  // upward: the bottom edge at the pointer
      {700, 516},
  };
  for (const auto& c : cases) {
    OpenContextMenu(grid.get(), 300, c.y, kClient, CellMenuState{});
    EXPECT_FLOAT_EQ(grid->contextMenu.menuHeight, 184);
    EXPECT_FLOAT_EQ(grid->contextMenu.menuY, c.expectedY) << c.y;
    EXPECT_FLOAT_EQ(grid->contextMenu.menuWidth, 150);
  }
  // The panel takes room from the viewport. Without it a menu at y = 300 would end at 484, within
  // the 538.2 limit, and open downward; with it the menu flips to 300 - 184 = 116.
  grid->bottomPanelVisible = 1;
  grid->bottomPanelHeight = 300;
  OpenContextMenu(grid.get(), 300, 300, kClient, CellMenuState{});
  EXPECT_FLOAT_EQ(grid->contextMenu.menuY, 116);
  // Upward it would leave the window's top: it opens downward instead.
  OpenContextMenu(grid.get(), 300, 100, kClient, CellMenuState{});
  // Upward the menu would start at 100 - 184 = -84.
  EXPECT_FLOAT_EQ(grid->contextMenu.menuY, 100);
}

// Pointer events while a menu is open, as the window feeds them.
enum class Event { kMove, kLeftPress, kLeftRelease, kRightRelease };

TEST(ContextMenu, OpenKeepAndCloseRules) {
  // The cell menu at (300, 100) with Paste disabled: items from y = 108, 28 DIP each.
  const CellMenuState state{true, true, false, false};
  // The cell menu covers x 300 to 450 and y 100 to 284, far edges included. Copy starts at 108,
  // Copy As Markdown at 136, Cut at 164, Paste at 192, Edit at 220 and Delete at 248; the bottom
  // margin runs from 276. So y = 140 hits index 1, 195 the disabled Paste and 270 Delete.
  const struct {
    const char* name;
    // 0 opens the cell menu, 1 the row header menu for row 4.
    int kind;  // the menu opened first
    Event event;
    float x, y;
    // consumed is the handler's result, true when the event must not reach the grid as well. It
    // stays false for moves, whose handler result is not read.
    bool consumed, visible;
    // A chosen of 0 means that no command was picked, and a hovered of -1 that no item is lit.
    int chosen, hovered;
  } cases[] = {
      {"hover the second item", 0, Event::kMove, 350, 140, false, true, 0, 1},
      {"hover a disabled item", 0, Event::kMove, 350, 195, false, true, 0, -1},
      {"release on Copy chooses it", 0, Event::kLeftRelease, 350, 110, true, false, kMenuCopy, -1},
      {"release in the top margin chooses the first item", 0, Event::kLeftRelease, 350, 101, true,
       false, kMenuCopy, -1},
      {"release on the last item", 0, Event::kLeftRelease, 350, 270, true, false, kMenuDelete, -1},
      {"release on a disabled item keeps the menu", 0, Event::kLeftRelease, 350, 195, true, true, 0,
       -1},
      {"release in the bottom margin keeps the menu", 0, Event::kLeftRelease, 350, 280, true, true,
       0, -1},
      {"release outside closes", 0, Event::kLeftRelease, 10, 10, true, false, 0, -1},
      {"press inside does nothing", 0, Event::kLeftPress, 350, 140, true, true, 0, -1},
      {"press outside closes", 0, Event::kLeftPress, 600, 140, true, false, 0, -1},
      {"right release at the corner keeps it", 0, Event::kRightRelease, 300, 100, true, true, 0,
       -1},
      {"right release on the far edge keeps it", 0, Event::kRightRelease, 450, 284, true, true, 0,
       -1},
      {"right release outside closes", 0, Event::kRightRelease, 451, 100, true, false, 0, -1},
      {"row menu stays over the row headers", 1, Event::kRightRelease, 20, 500, true, true, 0, -1},
      {"cell menu closes over the row headers", 0, Event::kRightRelease, 20, 500, true, false, 0,
       -1},
      {"row menu item keeps its row", 1, Event::kLeftRelease, 60, 140, true, false,
       kMenuInsertRowAfter, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridPtr grid = MenuGrid();
    if (c.kind == 0) {
      OpenContextMenu(grid.get(), 300, 100, kClient, state);
    } else {
      // The row is set by hand so that the check for -1 after closing has a tint to see dropped.
      grid->menuRow = 4;
      OpenRowHeaderContextMenu(grid.get(), 20, 100, 4, kClient);
    }
    MenuChoice choice;
    bool consumed = false;
    switch (c.event) {
      case Event::kMove:
        ContextMenu_UpdateHover(grid.get(), c.x, c.y);
        break;
      case Event::kLeftPress:
        consumed = ContextMenu_OnLeftPress(grid.get(), c.x, c.y);
        break;
      case Event::kLeftRelease:
        consumed = ContextMenu_OnLeftRelease(grid.get(), c.x, c.y, choice);
        break;
      case Event::kRightRelease:
        consumed = ContextMenu_OnRightRelease(grid.get(), c.x, c.y, false);
        break;
    }
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(grid->contextMenu.menuVisible, c.visible ? 1 : 0);
    EXPECT_EQ(choice.commandId, c.chosen);
    EXPECT_EQ(grid->contextMenu.hoveredItem, c.hovered);
    if (c.chosen == kMenuInsertRowAfter) {
      // The choice carries the row the menu was opened on, because the menu is already closed when
      // the command gets to run.
      EXPECT_EQ(choice.contextRow, 4);
    }
    if (!c.visible) {
      EXPECT_EQ(grid->menuRow, -1);  // closing drops the header tint
    }
  }
  // With no menu shown every event goes on to the grid.
  GridPtr grid = MenuGrid();
  MenuChoice choice;
  EXPECT_FALSE(ContextMenu_OnLeftPress(grid.get(), 1, 1));
  EXPECT_FALSE(ContextMenu_OnLeftRelease(grid.get(), 1, 1, choice));
  EXPECT_FALSE(ContextMenu_OnRightRelease(grid.get(), 1, 1, false));
  EXPECT_EQ(ContextMenu_HitTestItem(grid.get(), 1, 1), -1);
}

TEST(ContextMenu, ChosenCommandsChangeTheTable) {
  // Inserting after row 0 gives a,b / blank / c,d; deleting column 0 then leaves b, blank and d.
  // SheetRows still reads two columns, hence the trailing commas.
  GridPtr grid = MakeCsvGrid("a,b\nc,d\n", 2, 2);
  ASSERT_TRUE(ContextMenu_RunGridCommand(grid.get(), MenuChoice{kMenuInsertRowAfter, 0, -1}));
  ASSERT_TRUE(ContextMenu_RunGridCommand(grid.get(), MenuChoice{kMenuDeleteColumn, -1, 0}));
  EXPECT_EQ(SheetRows(grid.get(), 2), (std::vector<std::string>{"b,", ",", "d,"}));
  // A row command without a row is refused, and Copy is refused because it is no command that this
  // function runs.
  EXPECT_FALSE(ContextMenu_RunGridCommand(grid.get(), MenuChoice{kMenuDeleteRow, -1, -1}));
  EXPECT_FALSE(ContextMenu_RunGridCommand(grid.get(), MenuChoice{kMenuCopy, -1, -1}));
  // Delete: the engine's selection when it holds one, else the bounds given.
  const SS_Range cell{2, 0, 2, 0};
  // SS_Range lists row before column, while CellBlock lists column before row. After the insertion
  // above, row 2 holds "d".
  ASSERT_EQ(ss_set_selection(grid->spreadsheet->handle, &cell), SS_OK);
  ASSERT_TRUE(ContextMenu_RunGridCommand(grid.get(), MenuChoice{kMenuDelete, -1, -1},
                                         CellBlock{0, 0, 0, 0}));
  EXPECT_EQ(SheetText(grid.get(), 2, 0), "");
  // The bounds passed in named this cell; its value survives because the engine's selection took
  // precedence.
  EXPECT_EQ(SheetText(grid.get(), 0, 0), "b");
  ASSERT_EQ(ss_clear_selection(grid->spreadsheet->handle), SS_OK);
  ASSERT_TRUE(ContextMenu_RunGridCommand(grid.get(), MenuChoice{kMenuDelete, -1, -1},
                                         CellBlock{0, 0, 0, 0}));
  EXPECT_EQ(SheetText(grid.get(), 0, 0), "");
}

// A click where the menu opened ran its first item (a column inserted); Escape left it open.
TEST(ContextMenu, TheOpeningPointChoosesNothingAndEscapeCloses) {
  // The grid can be shared because each case opens the menu again, whatever state the previous one
  // left.
  GridPtr grid = MenuGrid();
  const struct {
    float x, y;
    bool visible;
    int chosen;
  } cases[] = {
      {300, 100, true, 0},                         // the opening point
      {303, 103, true, 0},                         // a small slip of the pointer
      {350, 101, false, kMenuInsertColumnBefore},  // the top margin elsewhere
  };
  for (const auto& c : cases) {
    OpenColumnHeaderContextMenu(grid.get(), 300, 100, 4, kClient);
    // A press inside the menu is consumed but decides nothing; the release that follows chooses or
    // keeps the menu open.
    EXPECT_TRUE(ContextMenu_OnLeftPress(grid.get(), c.x, c.y));
    MenuChoice choice;
    EXPECT_TRUE(ContextMenu_OnLeftRelease(grid.get(), c.x, c.y, choice));
    EXPECT_EQ(grid->contextMenu.menuVisible != 0, c.visible) << c.x;
    EXPECT_EQ(choice.commandId, c.chosen) << c.x;
  }
  OpenColumnHeaderContextMenu(grid.get(), 300, 100, 4, kClient);
  EXPECT_FALSE(ContextMenu_OnKeyDown(grid.get(), 0x28));  // other keys go on
  EXPECT_TRUE(ContextMenu_OnKeyDown(grid.get(), 0x1B));
  EXPECT_EQ(grid->contextMenu.menuVisible, 0);
  EXPECT_EQ(grid->menuColumn, -1);
  EXPECT_FALSE(ContextMenu_OnKeyDown(grid.get(), 0x1B));  // no menu: the grid's Escape
}

TEST(ParametersMenu, EntryBandAndClick) {
  GridPtr grid = MenuGrid();
  ParametersMenu_Init(grid.get());
  ContextMenu& m = grid->contextMenu;
  // Shown flag and position are written directly, so the box starts at a known corner, (100, 200).
  m.parametersShown = 1;
  m.parametersX = 100;
  m.parametersY = 200;
  // The box runs to x = 250 and y = 248, both included. Its one entry fills y from 208 up to but
  // not including 240, leaving margins of 8 that count as inside yet light nothing.
  const struct {
    float x, y;
    bool inside;
    int hovered;
  } cases[] = {{100, 200, true, -1}, {150, 208, true, 0},  {250, 239.9f, true, 0},
               {150, 240, true, -1}, {250, 248, true, -1}, {251, 220, false, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParametersMenu_HitTest(grid.get(), c.x, c.y), c.inside) << c.x << "," << c.y;
    ParametersMenu_UpdateHover(grid.get(), c.x, c.y);
    EXPECT_EQ(m.parametersHovered, c.hovered) << c.x << "," << c.y;
  }
  // The click takes no coordinates and acts on the hovered entry, so the hover must be set first:
  // the last case above left it at -1.
  ParametersMenu_UpdateHover(grid.get(), 150, 220);
  EXPECT_TRUE(ParametersMenu_OnClick(grid.get()));
  EXPECT_EQ(m.parametersShown, 0);
  EXPECT_FALSE(ParametersMenu_OnClick(grid.get()));
}

// The column header's menu stayed drawn while toolbar buttons were clicked and acted: a press in
// another window closes the menus (the header's tint goes with them) and says so for the repaint.
TEST(ContextMenu, APressInAnotherWindowClosesTheMenus) {
  GridPtr grid = MenuGrid();
  ParametersMenu_Init(grid.get());
  EXPECT_FALSE(GridMenus_CloseOnPressElsewhere(grid.get()));  // nothing shown: no repaint
  grid->menuColumn = 2;  // the header the window tints while its menu shows
  OpenColumnHeaderContextMenu(grid.get(), 120, 10, 2, kClient);
  ASSERT_TRUE(ContextMenu_IsOpen(grid.get()));
  EXPECT_TRUE(GridMenus_CloseOnPressElsewhere(grid.get()));
  EXPECT_FALSE(ContextMenu_IsOpen(grid.get()));
  EXPECT_EQ(grid->menuColumn, -1);
  grid->contextMenu.parametersShown = 1;
  EXPECT_TRUE(GridMenus_CloseOnPressElsewhere(grid.get()));
  EXPECT_FALSE(ParametersMenu_IsOpen(grid.get()));
  EXPECT_FALSE(GridMenus_CloseOnPressElsewhere(nullptr));
}

// "Insert Row After" under a filter or the collection view mapped the view row + 1 to the next
// shown row, so the new row landed below the hidden rows. Rows 0..7, B "keep" in sheet rows 1, 3,
// 4 and 7: the filter and the collection show rows 0, 1, 3, 4 and 7.
TEST(ContextMenu, InsertedRowsAndColumnsGoBesideTheClickedOneInEveryView) {
  const char csv[] = "id,flag\nr1,keep\nr2,drop\nr3,keep\nr4,keep\nr5,drop\nr6,drop\nr7,keep\n";
  enum View { kAll, kFilterOn, kCollection };
  // View rows 0 to 4 stand for sheet rows 0, 1, 3, 4 and 7. Inserting after view row 1 must
  // therefore blank sheet row 2, not 3, and after view row 3 sheet row 5, not 7.
  const struct {
    const char* name;
    View view;
    MenuChoice choice;  // rows in the view
    // -1 here marks a column case, and the check below branches on it.
    int blankRow;       // the sheet row left empty, or the one column
    int blankColumn;
  } cases[] = {
      {"all rows, row before", kAll, {kMenuInsertRowBefore, 3, -1}, 3, -1},
      {"all rows, row after", kAll, {kMenuInsertRowAfter, 3, -1}, 4, -1},
      {"filtered, row before", kFilterOn, {kMenuInsertRowBefore, 2, -1}, 3, -1},
      {"filtered, row after", kFilterOn, {kMenuInsertRowAfter, 1, -1}, 2, -1},
      {"filtered, row after a run", kFilterOn, {kMenuInsertRowAfter, 3, -1}, 5, -1},
      {"collection, row before", kCollection, {kMenuInsertRowBefore, 2, -1}, 3, -1},
      {"collection, row after", kCollection, {kMenuInsertRowAfter, 1, -1}, 2, -1},
      {"collection, row after a run", kCollection, {kMenuInsertRowAfter, 3, -1}, 5, -1},
      {"all rows, column before", kAll, {kMenuInsertColumnBefore, -1, 1}, -1, 1},
      {"all rows, column after", kAll, {kMenuInsertColumnAfter, -1, 0}, -1, 1},
      {"filtered, column after", kFilterOn, {kMenuInsertColumnAfter, -1, 1}, -1, 2},
      {"collection, column before", kCollection, {kMenuInsertColumnBefore, -1, 0}, -1, 0},
      {"collection, column after", kCollection, {kMenuInsertColumnAfter, -1, 0}, -1, 1},
  };
  for (const auto& c : cases) {
    GridPtr grid = MakeCsvGrid(csv, 2, 8);
    SpreadsheetWrapper* h = grid->spreadsheet->handle;
    if (c.view == kFilterOn) {
      ASSERT_EQ(ss_filter_apply_pattern(h, 1, "keep"), SS_OK);
    } else if (c.view == kCollection) {
      // The collection takes its rows from the engine's selection, so this comes first. Row 0 is
      // picked too, which makes the collection show the same rows as the filter.
      const SS_Range picked[] = {{0, 0, 1, 0}, {3, 0, 4, 0}, {7, 0, 7, 0}};
      ASSERT_EQ(ss_set_selection_multiple(h, picked, 3), SS_OK);
      ASSERT_TRUE(Collection_AddSelectedRows(grid.get()));
      ASSERT_TRUE(Collection_ToggleFilter(grid.get()));
    }
    // The filter was applied straight to the engine, so the grid's view-to-sheet mapping has to be
    // rebuilt before a view row is used.
    UpdateRowMapping(grid.get());
    if (c.view != kAll) {
      ASSERT_EQ(*RowMap_ShownRows(grid.get()), (std::vector<int>{0, 1, 3, 4, 7}));
    }
    ASSERT_TRUE(ContextMenu_RunGridCommand(grid.get(), c.choice)) << c.name;
    std::vector<std::string> expected = {"id,flag", "r1,keep", "r2,drop", "r3,keep",
                                         "r4,keep", "r5,drop", "r6,drop", "r7,keep"};
    if (c.blankRow >= 0) {
      // SheetRows reads hidden rows as well, so the expected list is the full sheet with one blank
      // line at the insertion point.
      expected.insert(expected.begin() + c.blankRow, ",");
      EXPECT_EQ(SheetRows(grid.get(), 2), expected) << c.name;
    } else {
      // Each line is split at its comma and rejoined around the blank cell: r1,keep becomes
      // ",r1,keep" for column 0, "r1,,keep" for 1 and "r1,keep," for 2.
      for (std::string& line : expected) {
        const std::string left = line.substr(0, line.find(','));
        const std::string right = line.substr(line.find(',') + 1);
        line = c.blankColumn == 0   ? "," + left + "," + right
               : c.blankColumn == 1 ? left + ",," + right
                                    : left + "," + right + ",";
      }
      // Three columns are read here because the insertion widened the two-column table by one.
      EXPECT_EQ(SheetRows(grid.get(), 3), expected) << c.name;
    }
  }
}

}  // namespace
