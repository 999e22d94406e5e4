#include "frontend/common/model/text_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeClipboard : public TextClipboard {
 public:
  bool GetText(std::wstring& out) override {
    if (!hasText) return false;
    out = text;
    return true;
  }
  bool SetText(std::wstring_view t) override {
    text = t;
    hasText = true;
    ++writes;
    return true;
  }
  std::wstring text;
  bool hasText = false;
  int writes = 0;
};

struct Step {
  EditKey key;
  bool shift, ctrl;
};

struct Case {
  const char* name;
  const TextRules* rules;
  std::wstring text;
  int caret, selStart, selEnd;
  std::vector<Step> steps;
  std::wstring typed;  // typed after the keys
  std::wstring wantText;
  int wantCaret, wantSelStart, wantSelEnd;
};

TEST(TextEdit, KeysAndTypingPerField) {
  // clang-format off
  const std::wstring pair = {L'a', wchar_t(0xD83D), wchar_t(0xDE00)};
  const Case cases[] = {
    // Typing replaces the selection; Backspace and Delete take only the selection.
    {"type over selection", &kSearchFieldRules, L"hello", 0, 1, 4, {}, L"X", L"hXo", 2, -1, -1},
    {"backspace selection", &kEditorRules, L"hello", 0, 4, 1, {{EditKey::Backspace, 0, 0}}, L"",
     L"ho", 1, -1, -1},
    {"backspace at 0", &kEditorRules, L"ab", 0, -1, -1, {{EditKey::Backspace, 0, 0}}, L"",
     L"ab", 0, -1, -1},
    {"delete at end", &kSearchFieldRules, L"ab", 2, -1, -1, {{EditKey::Delete, 0, 0}}, L"",
     L"ab", 2, -1, -1},
    {"delete at caret", &kSearchFieldRules, L"abc", 1, -1, -1, {{EditKey::Delete, 0, 0}}, L"",
     L"ac", 1, -1, -1},
    // Shift extends from the caret; the selection's end follows the caret.
    {"shift right twice", &kSearchFieldRules, L"abcd", 1, -1, -1,
     {{EditKey::Right, 1, 0}, {EditKey::Right, 1, 0}}, L"", L"abcd", 3, 1, 3},
    {"shift home", &kEditorRules, L"abcd", 3, -1, -1, {{EditKey::Home, 1, 0}}, L"",
     L"abcd", 0, 3, 0},
    {"left clears selection", &kSearchFieldRules, L"abcd", 3, 0, 3, {{EditKey::Left, 0, 0}}, L"",
     L"abcd", 2, -1, -1},
    {"right stops at end", &kSearchFieldRules, L"ab", 2, -1, -1, {{EditKey::Right, 1, 0}}, L"",
     L"ab", 2, 2, 2},
    // The replace field anchors Shift+End at the start and Shift+Home at the end.
    {"replace shift end", &kReplaceFieldRules, L"abcd", 2, -1, -1, {{EditKey::End, 1, 0}}, L"",
     L"abcd", 4, 0, 4},
    {"replace shift home", &kReplaceFieldRules, L"abcd", 2, -1, -1, {{EditKey::Home, 1, 0}}, L"",
     L"abcd", 0, 4, 0},
    {"replace shift end with start", &kReplaceFieldRules, L"abcd", 1, 1, 2,
     {{EditKey::End, 1, 0}}, L"", L"abcd", 4, 1, 4},
    {"replace ctrl left", &kReplaceFieldRules, L"one two  three", 14, -1, -1,
     {{EditKey::Left, 0, 1}, {EditKey::Left, 0, 1}}, L"", L"one two  three", 4, -1, -1},
    {"replace ctrl shift right", &kReplaceFieldRules, L"one two", 0, -1, -1,
     {{EditKey::Right, 1, 1}}, L"", L"one two", 4, 0, 4},
    // Only the in-cell editor takes Shift+Enter as a line feed.
    {"editor shift enter", &kEditorRules, L"ab", 1, -1, -1, {{EditKey::Enter, 1, 0}}, L"",
     L"a\nb", 2, -1, -1},
    {"search shift enter", &kSearchFieldRules, L"ab", 1, -1, -1, {{EditKey::Enter, 1, 0}}, L"",
     L"ab", 1, -1, -1},
    // Control characters are not typed, except TAB in the formula field.
    {"no control chars", &kSearchFieldRules, L"ab", 1, -1, -1, {}, L"\t\x01", L"ab", 1, -1, -1},
    {"formula takes tab", &kFormulaFieldRules, L"ab", 1, -1, -1, {}, L"\t", L"a\tb", 2, -1, -1},
    // The formula field moves without Shift selections, as a filter input does, and selects all
    // with Ctrl+A.
    {"formula shift end", &kFormulaFieldRules, L"abc", 0, -1, -1, {{EditKey::End, 1, 0}}, L"",
     L"abc", 3, -1, -1},
    {"formula ctrl a", &kFormulaFieldRules, L"abc", 1, -1, -1, {{EditKey::A, 0, 1}}, L"",
     L"abc", 3, 0, 3},
    {"ctrl a", &kSearchFieldRules, L"abc", 1, -1, -1, {{EditKey::A, 0, 1}}, L"", L"abc", 3, 0, 3},
    {"ctrl a on empty", &kSearchFieldRules, L"", 0, -1, -1, {{EditKey::A, 0, 1}}, L"",
     L"", 0, -1, -1},
    // A surrogate pair is one character for the caret and for deletion.
    {"pair backspace", &kEditorRules, pair, 3, -1, -1, {{EditKey::Backspace, 0, 0}}, L"",
     L"a", 1, -1, -1},
    {"pair left", &kEditorRules, pair, 3, -1, -1, {{EditKey::Left, 0, 0}}, L"", pair, 1, -1, -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    TextField f{c.text, c.caret, c.selStart, c.selEnd};
    for (const Step& s : c.steps) TextEdit_OnKey(f, s.key, {s.shift, s.ctrl}, *c.rules, nullptr);
    for (wchar_t ch : c.typed) TextEdit_OnChar(f, ch, *c.rules);
    EXPECT_EQ(f.text, c.wantText) << c.name;
    EXPECT_EQ(f.caret, c.wantCaret) << c.name;
    EXPECT_EQ(f.selStart, c.wantSelStart) << c.name;
    EXPECT_EQ(f.selEnd, c.wantSelEnd) << c.name;
  }
}

TEST(TextEdit, ClipboardKeys) {
  FakeClipboard clip;
  TextField f{L"hello world", 0, 6, 11};
  // Copy leaves the text; with an empty selection it leaves the clipboard alone.
  EXPECT_EQ(TextEdit_OnKey(f, EditKey::C, {false, true}, kEditorRules, &clip), EditResult::Copied);
  EXPECT_EQ(clip.text, L"world");
  TextField none{L"abc", 1, 2, 2};
  EXPECT_EQ(TextEdit_OnKey(none, EditKey::C, {false, true}, kEditorRules, &clip), EditResult::None);
  EXPECT_EQ(clip.writes, 1);
  // Cut copies and removes; paste replaces a selection, else inserts at the caret.
  EXPECT_EQ(TextEdit_OnKey(f, EditKey::X, {false, true}, kEditorRules, &clip),
            EditResult::TextChanged);
  EXPECT_EQ(f.text, L"hello ");
  EXPECT_EQ(f.caret, 6);
  TextField g{L"abcd", 0, 3, 1};
  clip.text = L"XY";
  TextEdit_OnKey(g, EditKey::V, {false, true}, kEditorRules, &clip);
  EXPECT_EQ(g.text, L"aXYd");
  EXPECT_EQ(g.caret, 3);
  TextField h{L"ab", 1, -1, -1};
  clip.text = L"1\r\n2";  // line breaks go in as they are
  TextEdit_OnKey(h, EditKey::V, {false, true}, kEditorRules, &clip);
  EXPECT_EQ(h.text, L"a1\r\n2b");
  EXPECT_EQ(h.caret, 5);
  // No clipboard text: nothing.
  clip.hasText = false;
  EXPECT_EQ(TextEdit_OnKey(h, EditKey::V, {false, true}, kEditorRules, &clip), EditResult::None);
}

// A 394 KB paste went into the search query whole. The one-line fields (search, replace,
// filter) hold at most 32,767 characters; a paste past that is refused whole.
TEST(TextEdit, OneLineFieldsHoldAtMost32767Characters) {
  FakeClipboard clip;
  clip.hasText = true;
  const TextRules* const fields[] = {&kSearchFieldRules, &kReplaceFieldRules, &kFilterFieldRules};
  const struct {
    std::size_t length, pasted;
    bool typed;
    std::size_t want;
  } cases[] = {
      {0, 394000, false, 0},   {0, 32767, false, 32767}, {1, 32767, false, 1},
      {32766, 0, true, 32767}, {32767, 0, true, 32767},
  };
  for (const TextRules* rules : fields) {
    for (const auto& c : cases) {
      TextField f{std::wstring(c.length, L'a'), static_cast<int>(c.length), -1, -1};
      if (c.typed) TextEdit_OnChar(f, L'x', *rules);
      if (c.pasted > 0) {
        clip.text.assign(c.pasted, L'p');
        TextEdit_OnKey(f, EditKey::V, {false, true}, *rules, &clip);
      }
      EXPECT_EQ(f.text.size(), c.want) << c.length << " +" << c.pasted;
    }
  }
}

TEST(TextEdit, FormulaFieldLimits) {
  FakeClipboard clip;
  clip.hasText = true;
  const struct {
    std::size_t length;
    std::wstring typed, pasted;
    std::size_t want;
  } cases[] = {
      {1022, L"x", L"", 1023},   // the 1023rd character is typed
      {1023, L"x", L"", 1023},   // the 1024th is refused
      {1021, L"", L"x", 1022},   // a paste that stays below 1023 goes in
      {1021, L"", L"xy", 1021},  // one that would reach 1023 inserts nothing
      {1022, L"", L"x", 1022},
  };
  for (const auto& c : cases) {
    TextField f{std::wstring(c.length, L'a'), static_cast<int>(c.length), -1, -1};
    for (wchar_t ch : c.typed) TextEdit_OnChar(f, ch, kFormulaFieldRules);
    if (!c.pasted.empty()) {
      clip.text = c.pasted;
      TextEdit_MenuCommand(f, 3, kFormulaFieldRules, &clip);
    }
    EXPECT_EQ(f.text.size(), c.want) << c.length << " +" << c.typed.size() << c.pasted.size();
  }
  // A typed character over a selection at the limit replaces it.
  TextField full{std::wstring(1023, L'a'), 0, 0, 1};
  TextEdit_OnChar(full, L'b', kFormulaFieldRules);
  EXPECT_EQ(full.text.size(), 1023u);
  EXPECT_EQ(full.text[0], L'b');
}

TEST(TextEdit, MultiClickSelection) {
  ClickCounter counter;
  // Presses 200 ms apart at about the same place count 1, 2, 3, then 1 again; a distant or late
  // press starts over.
  const struct {
    uint32_t tick;
    float x, y;
    int want;
  } presses[] = {{1000, 50.2f, 10, 1}, {1200, 52.9f, 11, 2}, {1400, 54, 10, 3}, {1600, 54, 10, 1},
                 {1800, 60, 10, 1},    {2000, 60, 10, 2},    {3000, 60, 10, 1}};
  for (const auto& p : presses)
    EXPECT_EQ(ClickCounter_Press(counter, p.tick, p.x, p.y, 500, 4), p.want) << p.tick;

  const std::wstring text = L"find  these words";
  const struct {
    int position, clicks;
    int selStart, selEnd, caret;
    bool drag;
  } cases[] = {
      {8, 1, 8, 8, 8, true},     // caret and an empty selection; a drag may follow
      {8, 2, 6, 11, 11, false},  // the word around the point
      {6, 2, 6, 11, 11, false},  // at a word's start
      {5, 2, 5, 5, 5, false},    // between two spaces: an empty word
      {17, 2, 12, 17, 17, false}, {3, 3, 0, 17, 17, false},  // everything
  };
  for (const auto& c : cases) {
    TextField f{text, 0, -1, -1};
    EXPECT_EQ(TextEdit_Press(f, c.position, c.clicks), c.drag) << c.position << "x" << c.clicks;
    EXPECT_EQ(f.selStart, c.selStart) << c.position << "x" << c.clicks;
    EXPECT_EQ(f.selEnd, c.selEnd) << c.position << "x" << c.clicks;
    EXPECT_EQ(f.caret, c.caret) << c.position << "x" << c.clicks;
  }
  // A drag from the middle to the end selects that part.
  TextField f{text, 0, -1, -1};
  TextEdit_Press(f, 6, 1);
  TextEdit_DragTo(f, 99);
  EXPECT_EQ(TextEdit_SelectedText(f), L"these words");
}

TEST(TextEdit, PopupMenu) {
  FakeClipboard clip;
  TextField f{L"abc", 1, -1, -1};
  // Without a selection only Paste (with clipboard text) and Select All are offered.
  TextMenuState m = TextEdit_MenuState(f, true);
  EXPECT_FALSE(m.cut || m.copy || m.del);
  EXPECT_TRUE(m.paste && m.selectAll);
  EXPECT_FALSE(TextEdit_MenuState(TextField{}, false).selectAll);
  TextEdit_MenuCommand(f, 5, kSearchFieldRules, &clip);
  m = TextEdit_MenuState(f, false);
  EXPECT_TRUE(m.cut && m.copy && m.del);
  EXPECT_EQ(TextEdit_MenuCommand(f, 1, kSearchFieldRules, &clip), EditResult::TextChanged);
  EXPECT_EQ(clip.text, L"abc");
  EXPECT_EQ(f.text, L"");
  EXPECT_EQ(TextEdit_MenuCommand(f, 3, kSearchFieldRules, &clip), EditResult::TextChanged);
  EXPECT_EQ(f.text, L"abc");
  f.selStart = 0;
  f.selEnd = 1;
  EXPECT_EQ(TextEdit_MenuCommand(f, 4, kSearchFieldRules, &clip), EditResult::TextChanged);
  EXPECT_EQ(f.text, L"bc");
  EXPECT_EQ(clip.text, L"abc");  // Delete does not copy
}

}  // namespace
