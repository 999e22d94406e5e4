// The formula panel's layout and pointer input, and the floating replace box's layout: what the
// window parts draw and hit-test by.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/formula_panel.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/input_routing.h"
#include "frontend/table/model/replace_panel.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/structure_edit.h"
#include "tests/frontend/table/model/engine_grid.h"
#include "tests/frontend/table/model/fake_clipboard.h"
#include "tests/frontend/table/model/grid_ptr.h"

namespace {

using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeTallGrid;

constexpr float kBase = 12.0f;
constexpr float kPanel = kBase * 2.5f * 1.1f * 1.232f;
constexpr float kField = kBase * 2.75f;

// Every character 10 DIP wide.
const PrefixWidth kTenEach = [](std::size_t n) { return 10.0f * static_cast<float>(n); };

class FormulaPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid = MakeTallGrid(4, 10);
    ASSERT_NE(grid, nullptr);
    grid->rowHeaderWidth = 50;
  }
  void OpenSized(float width, float height) {
    FormulaBox_UpdateLayout(grid.get(), width, height, kBase);
    OpenFormulaBox(grid.get(), -1, -1);
    FormulaBox_UpdateLayout(grid.get(), grid->formulaBox.tableWidth, grid->formulaBox.tableHeight,
                            kBase);
  }
  FormulaBoxLayout Layout() const { return FormulaBox_GetLayout(grid.get(), kBase); }
  FormulaAction Press(float x, float y) {
    return OnFormulaBoxMouseDown(grid.get(), x, y, kBase, kTenEach);
  }

  GridPtr grid;
};

TEST_F(FormulaPanelTest, SpansTheTableBottomAndTakesTheBand) {
  const struct {
    float width, height;  // given
    float panelWidth, panelTop;
  } cases[] = {
      {1000, 600, 1000, 600 - kPanel},
      {0, 0, 800, 600 - kPanel},     // no size yet: 800 x 600
      {-5, 400, 800, 400 - kPanel},  // each non-positive side on its own
      {1200, -1, 1200, 600 - kPanel},
  };
  for (const auto& c : cases) {
    CloseFormulaBox(grid.get());
    OpenSized(c.width, c.height);
    const FormulaBoxLayout l = Layout();
    EXPECT_FLOAT_EQ(l.panel.left, 0) << c.width;
    EXPECT_FLOAT_EQ(l.panel.width, c.panelWidth) << c.width;
    EXPECT_FLOAT_EQ(l.panel.top, c.panelTop) << c.width;
    EXPECT_FLOAT_EQ(l.panel.height, kPanel);
    EXPECT_EQ(grid->bottomPanelVisible, 1);
    EXPECT_FLOAT_EQ(grid->bottomPanelHeight, kPanel);
  }
  // The elements, right to left: close 27 from the edge, Calculate 150 left of it, the field
  // ending 10 before Calculate and starting 4 after the row header.
  OpenSized(1000, 600);
  const FormulaBoxLayout l = Layout();
  const float top = 600 - kPanel + (kPanel - kField) / 2;
  EXPECT_FLOAT_EQ(l.close.left, 973);
  EXPECT_FLOAT_EQ(l.close.top, 600 - kPanel + 1);
  EXPECT_FLOAT_EQ(l.close.width, 26);
  EXPECT_FLOAT_EQ(l.calculate.left, 823);
  EXPECT_FLOAT_EQ(l.calculate.width, 100);
  EXPECT_FLOAT_EQ(l.calculate.top, top + 0.075f * kField);
  EXPECT_FLOAT_EQ(l.calculate.height, 0.85f * kField);
  EXPECT_FLOAT_EQ(l.field.left, 54);
  EXPECT_FLOAT_EQ(l.field.left + l.field.width, 813);
  EXPECT_FLOAT_EQ(l.field.top, top);
  EXPECT_FLOAT_EQ(l.field.height, 0.98f * kField);
  EXPECT_FLOAT_EQ(l.textLeft, 62);
  EXPECT_TRUE(IsPointInFormulaBox(grid.get(), 0, 600 - kPanel));  // edges included
  EXPECT_FALSE(IsPointInFormulaBox(grid.get(), 0, 600 - kPanel - 1));

  // Closing frees the band; a resize while closed is only stored.
  CloseFormulaBox(grid.get());
  EXPECT_EQ(grid->bottomPanelVisible, 0);
  EXPECT_FALSE(IsPointInFormulaBox(grid.get(), 10, 590));
  FormulaBox_UpdateLayout(grid.get(), 700, 500, kBase);
  EXPECT_EQ(grid->bottomPanelVisible, 0);
  EXPECT_FLOAT_EQ(grid->formulaBox.tableWidth, 700);
}

TEST_F(FormulaPanelTest, PressesPlaceTheCaretAndDragsSelect) {
  OpenSized(1000, 600);
  for (wchar_t c : std::wstring(L"=A1+B1")) OnFormulaBoxChar(grid.get(), c);
  const FormulaBoxLayout l = Layout();
  const float midY = l.field.top + l.field.height / 2;
  // Between the third and fourth character (x 30 past the text's start, nearest edge 3).
  EXPECT_EQ(Press(l.textLeft + 31, midY), FormulaAction::Changed);
  EXPECT_EQ(grid->formulaBox.field.caret, 3);
  EXPECT_FALSE(TextEdit_HasSelection(grid->formulaBox.field));
  EXPECT_EQ(grid->formulaBox.dragging, 1);
  // Dragging right selects from the press to the pointer; far right clamps to the field.
  EXPECT_TRUE(OnFormulaBoxMouseMove(grid.get(), l.textLeft + 49, midY, kBase, kTenEach));
  EXPECT_EQ(TextEdit_SelectionSpan(grid->formulaBox.field), std::make_pair(3, 5));
  OnFormulaBoxMouseMove(grid.get(), l.field.left + l.field.width + 500, midY, kBase, kTenEach);
  EXPECT_EQ(TextEdit_SelectionSpan(grid->formulaBox.field), std::make_pair(3, 6));
  OnFormulaBoxMouseUp(grid.get());
  EXPECT_EQ(grid->formulaBox.dragging, 0);
  OnFormulaBoxMouseMove(grid.get(), l.textLeft, midY, kBase, kTenEach);
  EXPECT_EQ(TextEdit_SelectionSpan(grid->formulaBox.field), std::make_pair(3, 6));  // kept
  // Left of the text: caret 0; without a way to measure: caret 0 as well.
  Press(l.field.left + 1, midY);
  EXPECT_EQ(grid->formulaBox.field.caret, 0);
  Press(l.textLeft + 31, midY);
  OnFormulaBoxMouseUp(grid.get());
  OnFormulaBoxMouseDown(grid.get(), l.textLeft + 31, midY, kBase, {});
  EXPECT_EQ(grid->formulaBox.field.caret, 0);
  OnFormulaBoxMouseUp(grid.get());

  // The buttons ask for their action; hovers follow the pointer and stop a drag's selection.
  const auto centre = [](const PanelRect& r) {
    return std::make_pair(r.left + r.width / 2, r.top + r.height / 2);
  };
  const auto [bx, by] = centre(l.calculate);
  const auto [cx, cy] = centre(l.close);
  EXPECT_EQ(Press(bx, by), FormulaAction::Calculate);
  EXPECT_EQ(Press(cx, cy), FormulaAction::Close);
  EXPECT_TRUE(OnFormulaBoxMouseMove(grid.get(), bx, by, kBase, kTenEach));
  EXPECT_EQ(grid->formulaBox.calculateHover, 1);
  OnFormulaBoxMouseMove(grid.get(), cx, cy, kBase, kTenEach);
  EXPECT_EQ(grid->formulaBox.calculateHover, 0);
  EXPECT_EQ(grid->formulaBox.closeHover, 1);
  EXPECT_EQ(Press(l.field.left - 2, midY), FormulaAction::None);  // the row header's strip
  // A press stops typing into the filter row.
  grid->activeFilterColumn = 2;
  Press(l.textLeft, midY);
  EXPECT_EQ(grid->activeFilterColumn, -1);

  // The text menu is offered over the field's text area only.
  EXPECT_TRUE(FormulaBox_MenuAt(grid.get(), 100, midY, kBase));
  EXPECT_TRUE(FormulaBox_MenuAt(grid.get(), 100, midY + 12, kBase));
  EXPECT_FALSE(FormulaBox_MenuAt(grid.get(), 100, midY + 13, kBase));
  EXPECT_FALSE(FormulaBox_MenuAt(grid.get(), 0.8f * 1000 - 50, midY, kBase));

  CloseFormulaBox(grid.get());
  EXPECT_EQ(Press(l.textLeft, midY), FormulaAction::None);
  EXPECT_FALSE(OnFormulaBoxMouseMove(grid.get(), bx, by, kBase, kTenEach));
}

// The formula of a cell (physical row), empty without one.
std::wstring FormulaAt(Grid* grid, int column, int row) {
  int has = 0;
  wchar_t buffer[256] = {};
  if (SpreadsheetWrapper_HasCellFormula(grid->spreadsheet, column, row, &has) == 0 || has == 0) {
    return L"";
  }
  SpreadsheetWrapper_GetCellFormula(grid->spreadsheet, column, row, buffer, 256);
  return buffer;
}

// Replaces the table's data with another file's, as a load into the same table does.
void LoadOther(Grid* grid) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("tablarium_formula_" + std::to_string(std::random_device{}()) + ".csv");
  {
    std::ofstream out(file, std::ios::binary);
    out << "x,y,z\nn1,n2,n3\nm1,m2,m3\nk1,k2,k3\n";
  }
  ASSERT_EQ(ss_load_csv(grid->spreadsheet->handle, file.string().c_str()), SS_OK);
  std::filesystem::remove(file);
  Engine_DataArrived(grid->spreadsheet);
}

// A pattern typed into column A's filter input and applied with Enter, as a person does.
void FilterRowEnter(Grid* grid, const std::wstring& pattern) {
  grid->filtersVisible = 1;
  OnGridMouseDown(grid, 60, grid->inputBarHeight + grid->headerHeight + 5, false, false);
  ASSERT_EQ(grid->activeFilterColumn, 0);
  for (const wchar_t ch : pattern) OnGridChar(grid, ch);
  OnGridKeyDown(grid, kKeyReturn, false, false, 600, 0);
  ASSERT_EQ(grid->activeFilterColumn, -1);
}

// The field was loaded from C3; then the data, the shown rows or the selection change, by a path
// that runs the selection hook or (as a load once did) one that does not. Calculate then writes
// the field's text into the shown cell the field names as its own, or, when that cell was
// replaced, hidden or its rows moved without the field being loaded again, nowhere: the text then
// stays and the status line says why.
TEST(FormulaFieldTarget, FollowsTheHookAndWritesNowhereWhenItsCellIsGone) {
  const struct {
    const char* name;
    std::function<void(Grid*)> change;
    const wchar_t* shown;  // the field's text after the change
    int column, row;       // where Calculate writes; -1: nowhere
  } cases[] = {
      {"nothing changes", [](Grid*) {}, L"=1+1", 2, 2},
      {"another cell selected", [](Grid* g) { SetSingleSelection(g, 1, 3); }, L"=B2", 1, 3},
      {"a range selected", [](Grid* g) { SelectRow(g, 1); }, L"", -1, -1},
      {"a file loaded into the table",
       [](Grid* g) {
         LoadOther(g);
         Grid_ResetSelection(g);
       },
       L"", -1, -1},
      {"a file loaded without the hook", [](Grid* g) { LoadOther(g); }, L"=1+1", -1, -1},
      {"the filter row toggled", [](Grid* g) { Grid_ResetSelection(g); }, L"", -1, -1},
      {"a file loading", [](Grid* g) { g->fileLoading = 1; }, L"=1+1", -1, -1},
      {"a load refused: the data stays", [](Grid* g) { g->fileLoading = 0; }, L"=1+1", 2, 2},
      {"a row deleted above: the cell moves up",
       [](Grid* g) { ASSERT_TRUE(Grid_DeleteRows(g, 1, 1)); }, L"=A3*2", 2, 1},
      {"a row inserted above without the hook",
       [](Grid* g) { ASSERT_TRUE(Engine_InsertRows(g->spreadsheet, 1, 1)); }, L"=1+1", -1, -1},
      {"an undo without the hook",
       [](Grid* g) { ASSERT_EQ(SpreadsheetWrapper_Undo(g->spreadsheet), 1); }, L"=1+1", -1, -1},
      {"the filter row hides the cell's row", [](Grid* g) { FilterRowEnter(g, L"7"); }, L"", -1,
       -1},
      {"the filter row keeps the cell's row", [](Grid* g) { FilterRowEnter(g, L"4"); }, L"=A4*2", 2,
       2},
      {"a filter hides the cell's row without the hook",
       [](Grid* g) { ASSERT_EQ(SpreadsheetWrapper_ApplyFilter(g->spreadsheet, 0, L"7"), 1); },
       L"=1+1", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridPtr grid = tablarium::frontend::testing::MakeCsvGrid("a,b,c\n1,2,3\n4,5,6\n7,8,9\n", 3, 4);
    Grid* g = grid.get();
    SpreadsheetWrapper* h = g->spreadsheet->handle;
    ASSERT_EQ(ss_set_cell_formula(h, 2, 2, "=A4*2"), SS_OK);
    ASSERT_EQ(ss_set_cell_formula(h, 3, 1, "=B2"), SS_OK);
    ASSERT_EQ(ss_set_cell_text(h, 0, 0, "edited"), SS_OK);  // a step for Undo
    SetSingleSelection(g, 2, 2);
    OpenFormulaBox(g, 2, 2);
    ASSERT_EQ(FormulaBox_Text(g), L"=A4*2");
    TextEdit_SetText(g->formulaBox.field, L"=1+1");

    c.change(g);
    EXPECT_EQ(FormulaBox_Text(g), c.shown);
    int column = -1, row = -1;
    EXPECT_EQ(FormulaBox_Cell(g, &column, &row), c.column >= 0);
    EXPECT_EQ(std::make_pair(column, row), std::make_pair(c.column, c.row));

    // Whatever the field shows, Calculate is asked to write =1+1.
    std::wstring formulas[3][4];
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 4; ++y) formulas[x][y] = FormulaAt(g, x, y);
    }
    TextEdit_SetText(g->formulaBox.field, L"=1+1");
    const FormulaCalculation result = FormulaBox_Calculate(g);
    EXPECT_EQ(result, c.column >= 0 ? FormulaCalculation::kWritten : FormulaCalculation::kNoCell);
    EXPECT_EQ(FormulaBox_Text(g), c.column >= 0 ? L"" : L"=1+1");
    EXPECT_EQ(FormulaCalculation_Notice(result) != nullptr, c.column < 0);
    for (int x = 0; x < 3; ++x) {
      for (int y = 0; y < 4; ++y) {
        const bool target = x == c.column && y == c.row;
        EXPECT_EQ(FormulaAt(g, x, y), target ? L"=1+1" : formulas[x][y]) << x << "," << y;
      }
    }
  }
}

// Ctrl+A, C, X and V act on the field's text, as in a filter input.
TEST(FormulaFieldTarget, ClipboardKeysActOnTheText) {
  tablarium::frontend::testing::FakeClipboard clip;
  GridPtr grid = MakeTallGrid(3, 3);
  Grid* g = grid.get();
  OpenFormulaBox(g, -1, -1);
  for (wchar_t c : std::wstring(L"=A1+B1")) OnFormulaBoxChar(g, c);
  const KeyModifiers ctrl{false, true};
  EXPECT_EQ(OnFormulaBoxKeyDown(g, EditKey::A, ctrl, &clip), FormulaAction::Changed);
  EXPECT_EQ(OnFormulaBoxKeyDown(g, EditKey::C, ctrl, &clip), FormulaAction::Changed);
  EXPECT_EQ(clip.text, L"=A1+B1");
  EXPECT_EQ(OnFormulaBoxKeyDown(g, EditKey::X, ctrl, &clip), FormulaAction::Changed);
  EXPECT_EQ(FormulaBox_Text(g), L"");
  clip.text = L"=SUM(A1:A3)";
  EXPECT_EQ(OnFormulaBoxKeyDown(g, EditKey::V, ctrl, &clip), FormulaAction::Changed);
  EXPECT_EQ(FormulaBox_Text(g), L"=SUM(A1:A3)");
  // The window reads the keys as the filter input does.
  EXPECT_EQ(Keys_EditKey('V', true), EditKey::V);
  EXPECT_EQ(Keys_EditKey('V', false), EditKey::Other);
}

TEST(ReplaceBoxLayoutTest, FloatingColumnLabelSitsBesideTheFindField) {
  GridPtr grid = MakeTallGrid(4, 10);
  ASSERT_NE(grid, nullptr);
  ReplaceBox_UpdateLayout(grid.get(), 1200, 800, kBase);
  OpenReplaceBox(grid.get(), kBase);
  const ReplaceBoxLayout l = ReplaceBox_GetLayout(grid.get(), kBase);
  EXPECT_FLOAT_EQ(l.label.top, l.find.top);
  EXPECT_GT(l.label.left, l.find.left + l.find.width);
  EXPECT_GE(l.value.left, l.label.left + l.label.width);
  const ReplaceBox& box = grid->replaceBox;
  EXPECT_LE(l.value.left + l.value.width, box.panelX + box.panelWidth);
  // A press on the label neither moves the box nor focuses a field.
  OnReplaceBoxMouseDown(grid.get(), l.label.left + 5, l.label.top + 5, kBase, 0, 500, {}, {},
                        nullptr);
  EXPECT_EQ(box.isDragging, 0);
  EXPECT_EQ(box.selectingText, 0);
}

}  // namespace
