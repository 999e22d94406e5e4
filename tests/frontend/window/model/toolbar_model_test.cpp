/*
 * Drives the toolbar model as a window would: build it, lay it out, feed it pointer events and
 * compare its state, without a window or real fonts. Most tests start from ProgramToolbar, which
 * adds a fixed list of buttons and measures labels with a fake of known widths, so rectangles are
 * exact numbers. Pointer tests turn a pixel point into a button index, and indices into hover,
 * press and command results. Other tests cover the diagnostic file of the first hit tests and the
 * text that tells whether the picture must be drawn again.
 */
#include "frontend/window/model/toolbar_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A label format where "M" is 10 DIP wide, every other character 7, lines 16 high.
bool FakeMeasure(std::wstring_view text, float maxWidth, float, bool wrap, TextExtent* out) {
  float width = 0;
  for (wchar_t c : text) width += c == L'M' ? 10.0f : 7.0f;
  out->lines = 1;
  // Wrapped text is given the full limit as its width: 210 against 150 gives ceil(1.4) = 2 lines,
  // 150 wide and 32 high.
  if (wrap && width > maxWidth) {
    out->lines = static_cast<int>(std::ceil(width / maxWidth));
    width = maxWidth;
  }
  out->width = width;
  out->height = 16.0f * static_cast<float>(out->lines);
  return true;
}
const MeasureText kMeasure = FakeMeasure;

// The main window's buttons, in its order.
ToolbarModel ProgramToolbar(float scale) {
  ToolbarModel m;
  m.scale = scale;
  m.fontSize = 13.2f;  // a 12-DIP menu font x 1.1
  // The font size must be set before this, or the metrics are worked out for 12 instead of 13.2:
  // height 62, not 65.
  Toolbar_UpdateMetrics(m);
  Toolbar_AddButton(m, 102, kButtonPush, L"Open", L"Open File", 0);
  Toolbar_AddButton(m, 103, kButtonPush, L"Save", L"Save File (Ctrl+S)", 0);
  // Separators take an index like buttons do, which the tests count on: Open 0, Save 1, Undo 3,
  // Redo 4, Search 6, Filters 8, Show Collection 9, Formulas 10.
  Toolbar_AddSeparator(m);
  Toolbar_AddButton(m, 106, kButtonPush, L"", L"Undo", 0);
  Toolbar_AddButton(m, 107, kButtonPush, L"", L"Redo", 0);
  Toolbar_AddSeparator(m);
  Toolbar_AddButton(m, 400, kButtonToggle, L"Search", L"Open Search Box (Ctrl+F)", 0);
  Toolbar_AddSeparator(m);
  Toolbar_AddButton(m, 304, kButtonToggle, L"Filters", L"Show/Hide Column Filters", 0);
  Toolbar_AddButton(m, 305, kButtonToggle, L"Show Collection", L"Show Only Collection Rows", 0);
  Toolbar_AddButton(m, 404, kButtonToggle, L"Formulas", L"Open Formula Panel", 0);
  // Layout comes last, once every entry is there to be placed. The height passed is the
  // whole-pixel one turned back into DIP, so at scale 1.5 it is 97 / 1.5 = 64.67 rather than 65.
  Toolbar_RecalculateLayout(m, kMeasure, static_cast<float>(Toolbar_PixelHeight(m)) / scale);
  return m;
}

TEST(ToolbarModelTest, MetricsAt96And144Dpi) {
  const ToolbarModel m96 = ProgramToolbar(1.0f);
  EXPECT_EQ(m96.buttonHeight, 49);
  EXPECT_EQ(m96.height, 65);
  EXPECT_EQ(Toolbar_PixelHeight(m96), 65);
  EXPECT_EQ(Toolbar_PixelHeight(ProgramToolbar(1.5f)), 97);
  ToolbarModel fresh;  // before the fonts exist the size is taken as 12
  Toolbar_UpdateMetrics(fresh);
  EXPECT_EQ(fresh.height, 62);
}

TEST(ToolbarModelTest, LayoutOfTheProgramsButtons) {
  // The layout is in DIP, so it is the same at 96 and 144 DPI.
  for (const float scale : {1.0f, 1.5f}) {
    const ToolbarModel m = ProgramToolbar(scale);
    const struct {
      int index;
      // A negative top or bottom stands for the group's value worked out below: 65 / 2 - 14 = 18.5
      // at 96 DPI, about 18.33 at 144. Separators keep 18.5 at both scales.
      float left, top, right, bottom;
    } expected[] = {
        {0, 12, 8, 74, 40},   // Open: 4 x 7 + 32 raised to 3 em + 32 = 62
        {1, 78, 8, 140, 40},  // Save
        {2, 144, 18.5f, 145, 46.5f},
        {3, 153, -1, 181, -1},  // Undo and Redo 8 apart, centred; 4 more after the separator
        {4, 189, -1, 217, -1},
        {5, 225, 18.5f, 226, 46.5f},
        {6, 230, 8, 304, 40},   // Search: 6 x 7 + 32
        {8, 313, 8, 394, 40},   // Filters
        {9, 398, 8, 535, 40},   // Show Collection: 15 x 7 + 32
        {10, 539, 8, 627, 40},  // Formulas
    };
    // The group is centred on the window's client height in DIP (97 pixels at 144 DPI).
    const float groupTop = static_cast<float>(Toolbar_PixelHeight(m)) / scale / 2 - 14;
    for (const auto& e : expected) {
      const DipRect& r = m.buttons[static_cast<size_t>(e.index)].rect;
      EXPECT_FLOAT_EQ(r.left, e.left) << e.index << " at scale " << scale;
      EXPECT_FLOAT_EQ(r.top, e.top < 0 ? groupTop : e.top) << e.index;
      EXPECT_FLOAT_EQ(r.right, e.right) << e.index;
      EXPECT_FLOAT_EQ(r.bottom, e.bottom < 0 ? groupTop + 28 : e.bottom) << e.index;
    }
    // Undo was added as a push button without a label; it has become the head of a group that
    // counts Redo too.
    EXPECT_EQ(m.buttons[3].type, kButtonGroup);
    EXPECT_EQ(m.buttons[3].groupMemberCount, 2);
  }
}

TEST(ToolbarModelTest, ButtonSizesClampWrapAndFallBack) {
  // 3 and 15 are the least and greatest text width in em, one em being the width of "M", 10 here.
  // Padding adds 32, so widths stay between 62 and 182; the 28 of "Open" is raised to 30.
  ButtonSize s = CalculateButtonSize(kMeasure, L"Open", 3, 15);
  EXPECT_FLOAT_EQ(s.width, 62);
  EXPECT_FALSE(s.wrapped);
  // 30 characters (242 DIP with padding) exceed 15 em + 32 = 182: wrapped at that width.
  s = CalculateButtonSize(kMeasure, L"A label that is far too wide!!", 3, 15);
  EXPECT_FLOAT_EQ(s.width, 182);
  EXPECT_TRUE(s.wrapped);
  EXPECT_EQ(s.lines, 2);
  EXPECT_FLOAT_EQ(s.height, 48);
  // With no measuring function, a fixed 100 x 40 comes back and the em limits play no part.
  s = CalculateButtonSize(MeasureText(), L"Open", 3, 15);
  EXPECT_FLOAT_EQ(s.width, 100);
  EXPECT_FLOAT_EQ(s.height, 40);
  // Measures the em but fails for the label itself, so the width falls to the minimum, 3 x 10 +
  // 32.
  const MeasureText onlyEm = [](std::wstring_view text, float, float, bool, TextExtent* out) {
    out->width = 10;
    return text == L"M";
  };
  s = CalculateButtonSize(onlyEm, L"Open", 3, 15);
  EXPECT_FLOAT_EQ(s.width, 62);
  EXPECT_FLOAT_EQ(s.height, 36);
}

TEST(ToolbarModelTest, HitTestInPixelsAtBothScales) {
  for (const float scale : {1.0f, 1.5f}) {
    ToolbarModel m = ProgramToolbar(scale);
    m.hitTests = kToolbarHitTestLogged;  // no diagnostic file here
    // Points are written in DIP and cut to whole pixels: x 185 becomes 277 at scale 1.5, about
    // 184.7 DIP, still in the gap from 181 to 189.
    const auto at = [&](float x, float y) {
      return Toolbar_HitTest(m, static_cast<int>(x * scale), static_cast<int>(y * scale), 1750,
                             Toolbar_PixelHeight(m));
    };
    EXPECT_EQ(at(20, 20), 0);
    EXPECT_EQ(at(160, 30), 3);      // Undo
    EXPECT_EQ(at(200, 30), 4);      // Redo
    EXPECT_EQ(at(185, 30), -1);     // between the squares
    EXPECT_EQ(at(144.5f, 30), -1);  // a separator
    EXPECT_EQ(at(12, 8), 0);        // edges count
    EXPECT_EQ(at(700, 20), -1);
    Toolbar_SetButtonEnabled(m, 305, false);
    EXPECT_EQ(at(400, 20), 9);  // disabled, still hit
  }
}

TEST(ToolbarModelTest, PressAndReleaseSendCommandsOnlyOnTheSameButton) {
  // Pointer calls take a button's index, the SetButton calls its command id: index 8 and id 304
  // are both Filters.
  ToolbarModel m = ProgramToolbar(1.0f);
  EXPECT_TRUE(Toolbar_OnMouseMove(m, 0));
  EXPECT_EQ(m.buttons[0].state, kVisualHover);
  EXPECT_TRUE(Toolbar_OnButtonDown(m, 0));
  EXPECT_EQ(m.buttons[0].state, kVisualPressed);
  EXPECT_EQ(Toolbar_OnButtonUp(m, 1), std::nullopt);  // released elsewhere
  EXPECT_EQ(m.buttons[0].state, kVisualNormal);
  EXPECT_EQ(m.pressed, -1);

  Toolbar_OnButtonDown(m, 8);  // Filters, a toggle
  // The check flips on release, along with sending the command. A checked button shows
  // kVisualChecked even under the pointer; once unchecked there, it shows hover.
  EXPECT_EQ(Toolbar_OnButtonUp(m, 8), 304);
  EXPECT_EQ(m.buttons[8].checked, 1);
  EXPECT_EQ(m.buttons[8].state, kVisualChecked);
  Toolbar_OnButtonDown(m, 8);
  EXPECT_EQ(Toolbar_OnButtonUp(m, 8), 304);
  EXPECT_EQ(m.buttons[8].checked, 0);
  EXPECT_EQ(m.buttons[8].state, kVisualHover);

  Toolbar_SetButtonEnabled(m, 305, false);  // a disabled button still sends its command
  Toolbar_OnButtonDown(m, 9);
  EXPECT_EQ(Toolbar_OnButtonUp(m, 9), 305);
  EXPECT_EQ(Toolbar_OnButtonUp(m, 9), std::nullopt);  // nothing pressed any more

  Toolbar_OnMouseMove(m, 1);
  // Staying on the same button reports no change, unlike the first move onto one.
  EXPECT_FALSE(Toolbar_OnMouseMove(m, 1));
  Toolbar_OnMouseLeave(m);
  EXPECT_EQ(m.buttons[1].state, kVisualNormal);
  EXPECT_EQ(m.hover, -1);

  EXPECT_FALSE(Toolbar_SetButtonChecked(m, 103, true));  // a push button has no check
  EXPECT_TRUE(Toolbar_SetButtonChecked(m, 400, true));
  EXPECT_EQ(m.buttons[6].state, kVisualChecked);
  EXPECT_TRUE(Toolbar_SetButtonMarked(m, 103, true));
  EXPECT_EQ(m.buttons[1].marked, 1);
  EXPECT_FALSE(Toolbar_SetButtonMarked(m, 999, true));
}

TEST(ToolbarModelTest, ThirtyThirdEntryIsRefused) {
  ToolbarModel m;
  // Sixteen pairs fill all 32 places, since separators count as entries too.
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(Toolbar_AddButton(m, 1000 + i, kButtonPush, L"B", nullptr, 0));
    ASSERT_TRUE(Toolbar_AddSeparator(m));
  }
  EXPECT_FALSE(Toolbar_AddButton(m, 2000, kButtonPush, L"B", nullptr, 0));
  EXPECT_FALSE(Toolbar_AddSeparator(m));
}

TEST(ToolbarModelTest, FirstTwentyHitTestsGoToTheDiagnosticFile) {
  // The model writes to build/ under the working directory, so the test moves into its own folder.
  // The working directory belongs to the whole process and is put back before the checks.
  const std::filesystem::path old = std::filesystem::current_path();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "tablarium_toolbar_hittest_test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "build");
  std::filesystem::current_path(dir);
  ToolbarModel m = ProgramToolbar(1.0f);
  for (int i = 0; i < 25; ++i) Toolbar_HitTest(m, 20, 20, 1750, 65);
  std::filesystem::current_path(old);
  std::stringstream text;
  {
    // The inner scope closes the file before the folder is removed, as Windows does not delete a
    // file that is open like this.
    std::ifstream in(dir / "build" / "toolbar_hittest.txt");
    text << in.rdbuf();
  }
  const std::string s = text.str();
  int blocks = 0;
  for (size_t at = s.find("hit test #"); at != std::string::npos;
       at = s.find("hit test #", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 20);
  EXPECT_NE(s.find("point 20,20 px"), std::string::npos);
  EXPECT_NE(s.find("[3] id 106 type 4"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// The kept picture is keyed by this text: every field the drawing reads must change it, and what
// the drawing does not read must not (else the picture would be drawn again for nothing).
TEST(ToolbarModelTest, DrawnStateChangesWithEveryDrawnField) {
  const ToolbarModel base = ProgramToolbar(1.0f);
  const std::string before = Toolbar_DrawnState(base);
  // Two models built alike must give the same text. The cases below need this, since each changes
  // a newly built model and compares it with the text of this one.
  EXPECT_EQ(Toolbar_DrawnState(ProgramToolbar(1.0f)), before);
  using Change = void (*)(ToolbarModel&);
  const struct {
    const char* name;
    Change change;
    bool drawn;
  } cases[] = {
      {"scale", [](ToolbarModel& m) { m.scale = 1.25f; }, true},
      {"font size", [](ToolbarModel& m) { m.fontSize += 1; }, true},
      {"height", [](ToolbarModel& m) { m.height += 1; }, true},
      {"a button more", [](ToolbarModel& m) { Toolbar_AddSeparator(m); }, true},
      {"state", [](ToolbarModel& m) { m.buttons[0].state = kVisualHover; }, true},
      {"enabled", [](ToolbarModel& m) { m.buttons[1].enabled = 0; }, true},
      {"visible", [](ToolbarModel& m) { m.buttons[1].visible = 0; }, true},
      {"checked", [](ToolbarModel& m) { m.buttons[6].checked = 1; }, true},
      {"marked", [](ToolbarModel& m) { m.buttons[1].marked = 1; }, true},
      {"place", [](ToolbarModel& m) { m.buttons[8].rect.left += 0.5f; }, true},
      {"label", [](ToolbarModel& m) { m.buttons[0].label = L"Opem"; }, true},
      {"no label", [](ToolbarModel& m) { m.buttons[0].label.reset(); }, true},
      {"glyph", [](ToolbarModel& m) { m.buttons[3].glyph = L'x'; }, true},
      {"command", [](ToolbarModel& m) { m.buttons[3].commandId = 999; }, true},
      {"type", [](ToolbarModel& m) { m.buttons[0].type = kButtonToggle; }, true},
      {"group", [](ToolbarModel& m) { m.buttons[0].groupMemberCount = 1; }, true},
      {"tooltip", [](ToolbarModel& m) { m.buttons[0].tooltip = L"other"; }, false},
      {"hover index", [](ToolbarModel& m) { m.hover = 4; }, false},
      {"hit tests", [](ToolbarModel& m) { m.hitTests = 7; }, false},
  };
  for (const auto& c : cases) {
    ToolbarModel m = ProgramToolbar(1.0f);
    c.change(m);
    EXPECT_EQ(Toolbar_DrawnState(m) != before, c.drawn) << c.name;
  }
}

}  // namespace

// A tab switch left the Filters button pressed for a table whose filter row was hidden.
TEST(ToolbarModelTest, TheTablesTogglesFollowTheActiveTable) {
  ToolbarModel m = ProgramToolbar(1.0f);
  const auto checked = [&m](int id) { return Toolbar_FindButton(m, id)->checked != 0; };
  const struct {
    const char* table;
    TableToggles toggles;
  } tables[] = {
      {"filters and search shown", {true, false, true}},
      {"nothing shown", {}},
      {"the formula panel open", {false, true, false}},
  };
  // One model goes through all rows in order, so the second must clear what the first has checked.
  for (const auto& t : tables) {
    EXPECT_TRUE(Toolbar_ShowTable(m, t.toggles)) << t.table;
    EXPECT_EQ(checked(400), t.toggles.search) << t.table;
    EXPECT_EQ(checked(404), t.toggles.formulas) << t.table;
    EXPECT_EQ(checked(304), t.toggles.filters) << t.table;
    EXPECT_EQ(Toolbar_FindButton(m, 304)->state, t.toggles.filters ? kVisualChecked : kVisualNormal)
        << t.table;
  }
}
