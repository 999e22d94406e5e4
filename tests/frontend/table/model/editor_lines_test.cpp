#include "frontend/table/model/editor_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/table/model/inline_editor.h"
#include "tests/frontend/table/model/grid_ptr.h"

namespace {

// Every unit 10 DIP wide; lines 20 DIP high.
const LineWidth kMono = [](int, int n) { return 10.0f * static_cast<float>(n); };

// Three lines at the text's own breaks: "abcdef", "ab", "abcdefgh" (starts 0, 7, 10).
const std::wstring kBroken = L"abcdef\nab\nabcdefgh";
// One paragraph wrapped after its spaces: "hello " / "world " / "again" (starts 0, 6, 12).
const std::wstring kWrapped = L"hello world again";
const std::vector<EditorLine> kWrappedLines{
    {0, 6, 0, 0, 20}, {6, 6, 0, 20, 20}, {12, 5, 0, 40, 20}};

TEST(EditorLines, BreaksMakeLinesAsALayoutDoes) {
  struct Case {
    const wchar_t* text;
    std::vector<EditorLine> lines;
  };
  const Case cases[] = {
      {L"", {{0, 0, 0, 0, 20}}},
      {L"ab\ncd", {{0, 3, 1, 0, 20}, {3, 2, 0, 20, 20}}},
      {L"ab\r\ncd\n", {{0, 4, 2, 0, 20}, {4, 3, 1, 20, 20}, {7, 0, 0, 40, 20}}},
      {L"\r\r", {{0, 1, 1, 0, 20}, {1, 1, 1, 20, 20}, {2, 0, 0, 40, 20}}},
  };
  for (const Case& c : cases) {
    const auto lines = EditorLines_AtBreaks(c.text, 20);
    ASSERT_EQ(lines.size(), c.lines.size()) << testing::PrintToString(std::wstring(c.text));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].start, c.lines[i].start) << i;
      EXPECT_EQ(lines[i].length, c.lines[i].length) << i;
      EXPECT_EQ(lines[i].breakLength, c.lines[i].breakLength) << i;
      EXPECT_FLOAT_EQ(lines[i].top, c.lines[i].top) << i;
    }
  }
}

TEST(EditorLines, UpAndDownKeepTheCaretsX) {
  const auto broken = EditorLines_AtBreaks(kBroken, 20);
  struct Case {
    const std::wstring* text;
    const std::vector<EditorLine>* lines;
    int caret;
    bool down;
    int want;
  };
  const Case cases[] = {
      {&kBroken, &broken, 4, true, 9},    // past the short line's end: its end
      {&kBroken, &broken, 9, true, 12},   // x 20 on the next line
      {&kBroken, &broken, 12, false, 9},  // and back
      {&kBroken, &broken, 7, false, 0},   // a line's start goes to the start above
      {&kBroken, &broken, 6, true, 9},    // before a line break
      {&kBroken, &broken, 2, false, 2},   // Up on the first line stays on it
      {&kBroken, &broken, 14, true, 14},  // Down on the last line stays on it
      {&kBroken, &broken, 0, false, 0},
      {&kBroken, &broken, 18, true, 18},
      {&kWrapped, &kWrappedLines, 3, true, 9},
      {&kWrapped, &kWrappedLines, 5, true, 11},  // not after the wrapped line's last space
      {&kWrapped, &kWrappedLines, 6, true, 12},  // a wrapped line's start is on that line
      {&kWrapped, &kWrappedLines, 17, false, 11},
      {&kWrapped, &kWrappedLines, 11, true, 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditorLines_Vertical(*c.text, *c.lines, c.caret, c.down, kMono), c.want)
        << testing::PrintToString(*c.text) << " caret " << c.caret << (c.down ? " down" : " up");
  }
}

TEST(EditorLines, CaretPointAndSelectionPieces) {
  const auto broken = EditorLines_AtBreaks(kBroken, 20);
  const struct {
    const std::wstring* text;
    const std::vector<EditorLine>* lines;
    int position;
    float x, top;
  } carets[] = {{&kBroken, &broken, 6, 60, 0},
                {&kBroken, &broken, 7, 0, 20},
                {&kBroken, &broken, 18, 80, 40},
                {&kWrapped, &kWrappedLines, 6, 0, 20},
                {&kWrapped, &kWrappedLines, 17, 50, 40}};
  for (const auto& c : carets) {
    const EditorCaret at = EditorLines_Caret(*c.text, *c.lines, c.position, kMono);
    EXPECT_FLOAT_EQ(at.x, c.x) << c.position;
    EXPECT_FLOAT_EQ(at.top, c.top) << c.position;
    EXPECT_FLOAT_EQ(at.height, 20) << c.position;
  }
  // A point: the line under y (clamped to the text), the nearest position on it.
  EXPECT_EQ(EditorLines_PositionAt(kBroken, broken, 24, 25, kMono), 9);
  EXPECT_EQ(EditorLines_PositionAt(kBroken, broken, 24, -5, kMono), 2);
  EXPECT_EQ(EditorLines_PositionAt(kBroken, broken, 999, 999, kMono), 18);
  EXPECT_EQ(EditorLines_PositionAt(kWrapped, kWrappedLines, 999, 30, kMono), 11);

  struct Piece {
    float left, top, right;
  };
  const struct {
    const std::wstring* text;
    const std::vector<EditorLine>* lines;
    int low, high;
    std::vector<Piece> pieces;
  } selections[] = {
      {&kBroken, &broken, 12, 4, {{40, 0, 60}, {0, 20, 20}, {0, 40, 20}}},
      {&kBroken, &broken, 1, 3, {{10, 0, 30}}},
      {&kBroken, &broken, 6, 7, {}},  // only the line break
      {&kWrapped, &kWrappedLines, 3, 8, {{30, 0, 60}, {0, 20, 20}}},
  };
  for (const auto& s : selections) {
    const auto pieces = EditorLines_Selection(*s.text, *s.lines, s.low, s.high, kMono);
    ASSERT_EQ(pieces.size(), s.pieces.size()) << s.low << ".." << s.high;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_FLOAT_EQ(pieces[i].left, s.pieces[i].left);
      EXPECT_FLOAT_EQ(pieces[i].top, s.pieces[i].top);
      EXPECT_FLOAT_EQ(pieces[i].right, s.pieces[i].right);
      EXPECT_FLOAT_EQ(pieces[i].bottom, s.pieces[i].top + 20);
    }
  }
}

TEST(EditorLines, TheEditorsUpAndDownDropTheSelection) {
  auto grid = tablarium::frontend::testing::MakeTallGrid(3, 5);
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(InlineEditor_Begin(grid.get(), 0, 0));
  InlineEditor& ed = grid->inlineEditor;
  TextEdit_SetText(ed.edit, kBroken);
  ASSERT_EQ(InlineEditor_OnKey(grid.get(), EditKey::Enter, {true, false}, nullptr),
            EditorAction::Changed);  // Shift+Enter: a line feed before "abcdef"
  const auto lines = EditorLines_AtBreaks(ed.edit.text, 20);
  ed.edit.selStart = 1;
  ed.edit.selEnd = 3;
  ed.edit.caret = 3;
  EXPECT_EQ(InlineEditor_MoveLine(grid.get(), true, lines, kMono), EditorAction::Moved);
  EXPECT_EQ(ed.edit.caret, 10);  // x 20 on "ab"
  EXPECT_EQ(ed.edit.selStart, -1);
  EXPECT_EQ(ed.edit.selEnd, -1);
  EXPECT_EQ(InlineEditor_MoveLine(grid.get(), false, lines, kMono), EditorAction::Moved);
  EXPECT_EQ(ed.edit.caret, 3);
  // Without a layout, and Up at the start, nothing moves and the selection stays.
  ed.edit.selStart = 0;
  ed.edit.selEnd = 2;
  EXPECT_EQ(InlineEditor_MoveLine(grid.get(), true, {}, kMono), EditorAction::None);
  ed.edit.caret = 0;
  EXPECT_EQ(InlineEditor_MoveLine(grid.get(), false, lines, kMono), EditorAction::None);
  EXPECT_EQ(ed.edit.selEnd, 2);
  InlineEditor_Close(grid.get(), false);
}

}  // namespace
