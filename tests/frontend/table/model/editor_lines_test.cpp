#include "frontend/table/model/editor_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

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

// A layout's lines for pieces of a text: greedy wrapping at `cols` units (blanks hang past the
// edge, a word longer than a line is cut, or kept whole as Wine's layout keeps it), lines 20 DIP
// high. Records the largest piece asked.
struct FakeLayout {
  std::wstring_view text;
  int cols = 40;
  int largest = 0;
  int calls = 0;
  bool cutsWords = true;

  std::vector<EditorLine> operator()(int from, int end) {
    largest = std::max(largest, end - from);
    ++calls;
    std::vector<EditorLine> lines;
    float top = 0;
    int i = from;
    while (true) {
      const int start = i;
      int cut = -1, breakLength = 0;
      while (i < end) {
        const wchar_t c = text[static_cast<std::size_t>(i)];
        if (c == L'\n') {
          ++i;
          breakLength = 1;
          break;
        }
        if (c == L' ') {
          cut = ++i;
          continue;
        }
        if (i - start >= cols && (cut > start || cutsWords)) {
          if (cut > start) i = cut;
          break;
        }
        ++i;
      }
      lines.push_back({start, i - start, breakLength, top, 20});
      top += 20;
      if (i >= end) {
        if (breakLength == 1) lines.push_back({i, 0, 0, top, 20});
        break;
      }
    }
    return lines;
  }
};

// About `units` of words, a line break after every `perLine` words (0: none).
std::wstring LongText(std::size_t units, int perLine) {
  static const wchar_t* const kWords[] = {L"alpha", L"be", L"gamma", L"delta", L"epsilonzeta"};
  std::wstring text;
  text.reserve(units + 16);
  for (int w = 0; text.size() < units; ++w) {
    text += kWords[(w * 7 + w / 5) % 5];
    text += perLine != 0 && w % perLine == perLine - 1 ? L'\n' : L' ';
  }
  return text;
}

bool SameLines(const std::vector<EditorLine>& part, const std::vector<EditorLine>& whole,
               std::size_t first) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    const EditorLine& a = part[i];
    const EditorLine& b = whole[first + i];
    if (a.start != b.start || a.length != b.length || a.breakLength != b.breakLength ||
        a.top - part[0].top != b.top - whole[first].top) {
      return false;
    }
  }
  return true;
}

// The lines that begin in [from, ...), as an index into the whole layout's lines.
std::size_t LineStartingAt(const std::vector<EditorLine>& lines, int start) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].start == start) return i;
  }
  return lines.size();
}

TEST(EditorLines, AMegabyteTextIsLaidOutOnlyWhereItShows) {
  // Five megabytes of lines of nine words.
  const std::wstring text = LongText(5'000'000, 9);
  FakeLayout whole{text};
  const std::vector<EditorLine> all = whole(0, static_cast<int>(text.size()));
  // The box's lines (down to 112 DIP), and the lines down to a point further below.
  for (const float height : {0.0f, 112.0f, 1000.0f}) {
    FakeLayout piece{text};
    const std::vector<EditorLine> lines =
        EditorLines_LayOutPart(text, 0, height, -1, 4096, std::ref(piece));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_GE(lines.back().top + lines.back().height, height);
    EXPECT_TRUE(SameLines(lines, all, 0)) << height;
    EXPECT_LE(piece.largest, 16384) << height;
  }
  // Lines around a caret deep in the text, from a start before it: Up and Down go where the
  // whole layout takes them.
  for (const int caret : {3, 1'000'003, 4'999'000}) {
    FakeLayout piece{text};
    const int from = EditorLines_PartStart(text, EditorLines_TextLineStart(text, caret), 1 << 15);
    const std::vector<EditorLine> lines =
        EditorLines_LayOutPart(text, from, 0, caret, 4096, std::ref(piece));
    EXPECT_LE(piece.largest, 16384) << caret;
    ASSERT_TRUE(EditorLines_Places(text, lines, caret));
    const std::size_t first = LineStartingAt(all, lines[0].start);
    ASSERT_LT(first, all.size()) << caret;
    EXPECT_TRUE(SameLines(lines, all, first)) << caret;
    for (const bool down : {false, true}) {
      EXPECT_EQ(EditorLines_Vertical(text, lines, caret, down, kMono),
                EditorLines_Vertical(text, all, caret, down, kMono))
          << caret << " " << down;
    }
  }
}

// A text line longer than the limit never reaches the layout: it is one windowed line, whole,
// and the lines around it are the layout's.
TEST(EditorLines, ALongTextLineIsOneWindowedLine) {
  const LayoutLimits limits{4096, 16384, 20};
  const std::wstring ys(70'000, L'y');
  const std::wstring megabytes = LongText(5'000'000, 0);  // one paragraph of words
  const std::wstring around = L"short\n" + ys + L"\r\nafter";
  const std::wstring endsInBreak = ys + L"\n";
  const std::wstring atLimit(4096, L'y');
  struct Case {
    const char* name;
    const std::wstring* text;
    int from;
    int position;
    // start, length, break length, windowed
    std::vector<std::array<int, 4>> lines;
  };
  const int n = static_cast<int>(megabytes.size());
  const Case cases[] = {
      {"70,000 units", &ys, 0, -1, {{0, 70'000, 0, 1}}},
      {"a paragraph of megabytes", &megabytes, 0, -1, {{0, n, 0, 1}}},
      {"from inside it: its start", &ys, 40'000, 40'000, {{0, 70'000, 0, 1}}},
      {"between short lines", &around, 0, -1, {{0, 6, 1, 0}, {6, 70'002, 2, 1}, {70'008, 5, 0, 0}}},
      {"Up from inside it: the line above too",
       &around,
       EditorLines_PartStart(around, EditorLines_TextLineStart(around, 50'000), 1 << 15),
       50'000,
       {{0, 6, 1, 0}, {6, 70'002, 2, 1}, {70'008, 5, 0, 0}}},
      {"ending in a break", &endsInBreak, 0, -1, {{0, 70'001, 1, 1}, {70'001, 0, 0, 0}}},
      {"as long as the limit: the layout's", &atLimit, 0, -1, {{0, 4096, 0, 0}}},
  };
  for (const Case& c : cases) {
    FakeLayout piece{*c.text, 100'000};  // wraps nothing, as Wine's layout wraps no long word
    const std::vector<EditorLine> lines =
        EditorLines_LayOutPart(*c.text, c.from, 1000, c.position, 4096, std::ref(piece), limits);
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].start, c.lines[i][0]) << c.name << " " << i;
      EXPECT_EQ(lines[i].length, c.lines[i][1]) << c.name << " " << i;
      EXPECT_EQ(lines[i].breakLength, c.lines[i][2]) << c.name << " " << i;
      EXPECT_EQ(lines[i].windowed, c.lines[i][3] != 0) << c.name << " " << i;
      EXPECT_FLOAT_EQ(lines[i].top, 20.0f * static_cast<float>(i)) << c.name << " " << i;
    }
    EXPECT_LE(piece.largest, 4096) << c.name;
  }
}

// Every unit 10 DIP wide, measured only over short spans (as a layout may take them).
struct SpanMono {
  int largest = 0;
  float operator()(int a, int b) {
    largest = std::max(largest, b - a);
    return 10.0f * static_cast<float>(b - a);
  }
};

TEST(EditorLines, AWindowedLineShowsAroundTheCaret) {
  const std::wstring ys(70'000, L'y');
  const EditorLine whole{0, 70'000, 0, 0, 20, true};
  // A pair (U+1F600) at units 5000-5001.
  std::wstring paired(6000, L'y');
  paired[5000] = L'\xD83D';
  paired[5001] = L'\xDE00';
  const EditorLine pairedLine{0, 6000, 0, 0, 20, true};
  const float room = 100;  // ten units show
  const int units = EditorLines_WindowUnits(room, 16384);
  EXPECT_EQ(units, 102);
  EXPECT_EQ(EditorLines_WindowUnits(1e9f, 16384), 16384);
  struct Case {
    const char* name;
    const std::wstring* text;
    const EditorLine* line;
    int first, caret;
    int wantFirst;  // where the window starts
    int wantEnd;    // and ends
    float caretX;   // the caret's x in the box
  };
  const Case cases[] = {
      {"caret at the start", &ys, &whole, 0, 0, 0, 102, 0},
      {"caret in what shows", &ys, &whole, 0, 7, 0, 102, 70},
      {"caret at the room's edge", &ys, &whole, 0, 10, 0, 102, 100},
      {"caret in the middle", &ys, &whole, 0, 35'000, 34'990, 35'092, 100},
      {"caret at the end", &ys, &whole, 0, 70'000, 69'990, 70'000, 100},
      {"caret before the window", &ys, &whole, 50'000, 20'000, 20'000, 20'102, 0},
      {"scroll kept", &ys, &whole, 34'990, 34'995, 34'990, 35'092, 50},
      {"scroll past the line's end", &ys, &whole, 90'000, 70'000, 69'990, 70'000, 100},
      {"caret at the start of the line's end", &ys, &whole, 69'995, 69'995, 69'990, 70'000, 50},
      {"window ends inside a pair", &paired, &pairedLine, 4899, 4899, 4899, 5002, 0},
      {"window starts inside a pair", &paired, &pairedLine, 5001, 5005, 5000, 5102, 50},
      {"caret after a pair at the edge", &paired, &pairedLine, 4000, 5011, 5002, 5104, 90},
  };
  for (const Case& c : cases) {
    SpanMono mono;
    const SpanWidth width = std::ref(mono);
    const int first =
        EditorLines_FollowCaret(*c.text, *c.line, c.first, c.caret, room, units, width);
    const LineWindow window = EditorLines_Window(*c.text, *c.line, first, units);
    EXPECT_EQ(window.start, c.wantFirst) << c.name;
    EXPECT_EQ(window.end, c.wantEnd) << c.name;
    EXPECT_FLOAT_EQ(EditorLines_WindowX(window, c.caret, width), c.caretX) << c.name;
    EXPECT_LE(mono.largest, units) << c.name;
  }
}

TEST(EditorLines, PositionsMapBetweenAWindowAndItsLine) {
  const std::wstring ys(70'000, L'y');
  const std::vector<EditorLine> lines{{0, 70'000, 0, 0, 20, true}};
  const LineWindow window{34'990, 35'092};
  SpanMono mono;
  const SpanWidth span = std::ref(mono);
  const LineWidth width = [&](int start, int n) {
    return EditorLines_WindowX(window, start + n, span);
  };
  // A point in the box: its unit on the whole line.
  EXPECT_EQ(EditorLines_PositionAt(ys, lines, 0.01f, 5, width), 34'990);
  EXPECT_EQ(EditorLines_PositionAt(ys, lines, 34, 5, width), 34'993);
  EXPECT_EQ(EditorLines_PositionAt(ys, lines, 36, 5, width), 34'994);
  // The caret and a selection over the window's start: from the box's left edge.
  EXPECT_FLOAT_EQ(EditorLines_Caret(ys, lines, 35'000, width).x, 100);
  const auto pieces = EditorLines_Selection(ys, lines, 10, 34'995, width);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_FLOAT_EQ(pieces[0].left, 0);
  EXPECT_FLOAT_EQ(pieces[0].right, 50);
  // Select All reaches past the window: to its end.
  EXPECT_FLOAT_EQ(EditorLines_Selection(ys, lines, 0, 70'000, width)[0].right, 1020);
  EXPECT_LE(mono.largest, 102);
}

TEST(EditorLines, ShortTextsAreLaidOutWhole) {
  const std::wstring text = L"one two three\nfour";
  FakeLayout piece{text, 8};
  const std::vector<EditorLine> lines =
      EditorLines_LayOutPart(text, 0, 500, -1, 4096, std::ref(piece));
  FakeLayout whole{text, 8};
  const std::vector<EditorLine> all = whole(0, static_cast<int>(text.size()));
  ASSERT_EQ(lines.size(), all.size());
  EXPECT_TRUE(SameLines(lines, all, 0));
  EXPECT_EQ(piece.calls, 1);
  EXPECT_TRUE(EditorLines_Places(text, lines, static_cast<int>(text.size())));
}

TEST(EditorLines, PiecesEndAndStartWhereTheLayoutIsUnchanged) {
  struct End {
    const wchar_t* text;
    int end, want;
  };
  const End ends[] = {
      {L"abc def", 5, 4},         // back to after the blank
      {L"abcdefgh", 5, 5},        // no blank: where asked
      {L"ab\r\ncd", 3, 2},        // not between CR and LF
      {L"a\xD83D\xDE00z", 2, 1},  // not inside a surrogate pair
      {L"ab cd\r\nef", 6, 5},     // after the CR LF's CR: before it
      {L"abc", 9, 3},             // past the end: the end
  };
  for (const End& c : ends) {
    EXPECT_EQ(EditorLines_PieceEnd(c.text, c.end), c.want)
        << testing::PrintToString(std::wstring(c.text));
  }
  struct Start {
    const wchar_t* text;
    int position, reach, want;
  };
  const Start starts[] = {
      {L"ab\ncd\nef", 7, 100, 3},      // the line before the position's
      {L"ab\ncd\nef", 6, 100, 3},      // at a line's start
      {L"ab\ncd\nef", 4, 100, 0},      // the second line: from the first
      {L"ab\r\ncd\r\nef", 9, 100, 4},  // CR LF as one break
      {L"abcdefgh", 7, 3, 4},          // a long line: reach units back
      {L"ab\ncdefgh", 8, 3, 5},
  };
  for (const Start& c : starts) {
    EXPECT_EQ(EditorLines_PartStart(c.text, c.position, c.reach), c.want)
        << testing::PrintToString(std::wstring(c.text)) << " " << c.position;
  }
}

TEST(EditorLines, TheBoxWidthMeasuresOnlyTheTextsStart) {
  const std::wstring text = LongText(5'000'000, 9);
  int largest = 0;
  // 10 DIP a unit: the widest line of the prefix.
  const PrefixLineWidth widest = [&](int end) {
    largest = std::max(largest, end);
    float w = 0;
    int start = 0;
    for (int i = 0; i <= end; ++i) {
      if (i == end || text[static_cast<std::size_t>(i)] == L'\n') {
        w = std::max(w, 10.0f * static_cast<float>(i - start));
        start = i + 1;
      }
    }
    return w;
  };
  // Wide enough at once; never as wide: the text's first 65,536 units at most.
  EXPECT_GE(EditorLines_StartWidth(text, 300, 4096, 1 << 16, widest), 300);
  EXPECT_LE(largest, 4096);
  const float line = EditorLines_StartWidth(text, 1e9f, 4096, 1 << 16, widest);
  EXPECT_LE(largest, 1 << 16);
  EXPECT_GT(line, 300);
  largest = 0;
  EXPECT_FLOAT_EQ(EditorLines_StartWidth(L"short", 1e9f, 4096, 1 << 16,
                                         [](int end) { return 10.0f * static_cast<float>(end); }),
                  50);
}

// Ten DIP a unit; the piece's widest line as a layout reports it, blanks hanging past the edge
// left out.
float WidestLine(std::wstring_view text, const std::vector<EditorLine>& lines) {
  float widest = 0;
  for (const EditorLine& l : lines) {
    int end = l.start + l.length - l.breakLength;
    while (end > l.start && text[static_cast<std::size_t>(end) - 1] == L' ') --end;
    widest = std::max(widest, 10.0f * static_cast<float>(end - l.start));
  }
  return widest;
}

// A word wider than the box (a URL, base64) stays one line under Wine's layout, which breaks no
// word: that line is windowed as a long text line is, so End shows the caret inside the box; the
// lines around it stay the layout's, and a piece that fits measures nothing.
TEST(EditorLines, AWordWiderThanTheBoxIsAWindowedLine) {
  const std::wstring url(3000, L'u');
  const std::wstring between = L"see " + url + L" end\nnext";
  const std::wstring fits = L"see " + std::wstring(40, L'u') + L" end";
  const std::wstring blanks = L"ab" + std::wstring(60, L' ') + L"cd";
  struct Case {
    const char* name;
    const std::wstring* text;
    std::vector<std::array<int, 3>> lines;  // start, length, windowed
  };
  const Case cases[] = {
      {"a 3,000-unit word between words",
       &between,
       {{0, 4, 0}, {4, 3001, 1}, {3005, 4, 0}, {3009, 4, 0}}},
      {"a word as wide as the box", &fits, {{0, 4, 0}, {4, 41, 0}, {45, 3, 0}}},
      {"blanks running past the edge", &blanks, {{0, 62, 0}, {62, 2, 0}}},
  };
  const float room = 400;  // 40 units
  for (const Case& c : cases) {
    const std::wstring& text = *c.text;
    FakeLayout piece{text};
    piece.cutsWords = false;
    int measured = 0;
    const SpanWidth width = [&](int a, int b) {
      ++measured;
      return 10.0f * static_cast<float>(b - a);
    };
    const std::vector<EditorLine> lines =
        EditorLines_LayOutPart(text, 0, 1000, -1, 4096, [&](int from, int end) {
          std::vector<EditorLine> laid = piece(from, end);
          EditorLines_WindowWide(text, laid, room, WidestLine(text, laid), width);
          return laid;
        });
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
    bool wide = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].start, c.lines[i][0]) << c.name << " " << i;
      EXPECT_EQ(lines[i].length, c.lines[i][1]) << c.name << " " << i;
      EXPECT_EQ(lines[i].windowed, c.lines[i][2] != 0) << c.name << " " << i;
      wide = wide || c.lines[i][2] != 0;
      if (!lines[i].windowed) continue;
      // End on the windowed line: the window follows the caret, which stays in the box.
      const int end = EditorLines_LineEnd(lines, static_cast<int>(i));
      const int units = EditorLines_WindowUnits(room, 16384);
      const int first =
          EditorLines_FollowCaret(text, lines[i], lines[i].start, end, room, units, width);
      const LineWindow window = EditorLines_Window(text, lines[i], first, units);
      const float x = EditorLines_WindowX(window, end, width);
      EXPECT_GT(x, room - 20) << c.name;
      EXPECT_LE(x, room) << c.name;
    }
    if (!wide) {
      EXPECT_EQ(measured, 0) << c.name;
    }
  }
}

// Lines of 8 units ("r000000\n"), one a line in the box: the row number's line starts at 8 x row.
std::wstring NumberedLines(int rows) {
  std::wstring text;
  text.reserve(static_cast<std::size_t>(rows) * 8);
  wchar_t line[16];
  for (int r = 0; r < rows; ++r) {
    std::swprintf(line, 16, L"r%06d", r);
    text += line;
    if (r + 1 < rows) text += L'\n';
  }
  return text;
}

// The box (five lines of 20 DIP) follows the caret down and up a tall cell: 130,000 lines (about
// a megabyte) and one paragraph that wraps into 75 lines. Ctrl+End, Ctrl+Home, Down past the box
// and Up above it each leave the caret's line within the box, laying out only pieces near it.
TEST(EditorLines, TheBoxScrollsToShowTheCaretInATallText) {
  const int rows = 130'000;
  const std::wstring tall = NumberedLines(rows);
  const int end = static_cast<int>(tall.size());
  const int last = 8 * (rows - 1);
  const std::wstring paragraph = LongText(3000, 0);
  const int paragraphEnd = static_cast<int>(paragraph.size());
  struct Case {
    const char* name;
    const std::wstring* text;
    int shown, caret;
    int want;  // where the box's first line begins; -1: checked by what shows
  };
  const Case cases[] = {
      {"the caret in the box", &tall, 0, 8 * 3 + 2, 0},
      {"Down past the box's bottom: one line on", &tall, 0, 8 * 5, 8},
      {"Ctrl+End: the last line at the bottom", &tall, 0, end, last - 8 * 4},
      {"typing at the end keeps the scroll", &tall, last - 8 * 4, end, last - 8 * 4},
      {"Ctrl+Home from the end", &tall, last - 8 * 4, 0, 0},
      {"Up above the box's top: that line on top", &tall, 8 * 50, 8 * 49 + 3, 8 * 49},
      {"a jump to the middle", &tall, 0, 8 * 60'000 + 1, 8 * 59'996},
      {"a scroll past a shortened text", &tall, end + 500, 8 * 2, 8 * 2},
      {"the end of a wrapped paragraph", &paragraph, 0, paragraphEnd, -1},
      {"its start again", &paragraph, paragraphEnd - 10, 0, 0},
  };
  const float room = 100;
  for (const Case& c : cases) {
    const std::wstring& text = *c.text;
    FakeLayout piece{text};
    const PartLayout layOut = [&](int from, float height, int position) {
      return EditorLines_LayOutPart(text, from, height, position, 4096, std::ref(piece));
    };
    const int shown = EditorLines_ShownStart(text, c.shown, c.caret, room, 1 << 15, layOut);
    if (c.want >= 0) {
      EXPECT_EQ(shown, c.want) << c.name;
    }
    EXPECT_LE(piece.largest, 16384) << c.name;
    // From there the caret's line lies within the box, and the box is full when the text is.
    const std::vector<EditorLine> lines = layOut(shown, room, -1);
    ASSERT_TRUE(EditorLines_Places(text, lines, c.caret)) << c.name;
    const EditorLine& line = lines[static_cast<std::size_t>(EditorLines_LineOf(lines, c.caret))];
    EXPECT_LE(line.top + line.height, room) << c.name;
    EXPECT_GE(line.top, 0) << c.name;
    // The whole layout starts a line there.
    FakeLayout whole{text};
    const std::vector<EditorLine> all = whole(0, static_cast<int>(text.size()));
    EXPECT_LT(LineStartingAt(all, shown), all.size()) << c.name;
  }
}

}  // namespace
