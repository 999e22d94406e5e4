#pragma once
// One-line and multi-line text fields of the panels and the in-cell editor: the text, the caret,
// the selection, editing keys, the clipboard and mouse selection. The fields differ only in a few
// rules (TextRules); everything else is shared. Positions come from the caller, who hit-tests the
// pointer (TextPositionFromX where DirectWrite cannot). Interface thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// The selection is [min(selStart, selEnd), max(...)) when both ends are set; -1 means no end.
// selStart may exceed selEnd (a selection made leftwards).
struct TextField {
  std::wstring text;
  int caret = 0;
  int selStart = -1, selEnd = -1;
};

// The clipboard's Unicode text, given by the window (no clipboard in tests).
class TextClipboard {
 public:
  virtual ~TextClipboard() = default;
  // False when the clipboard cannot be opened or holds no Unicode text.
  virtual bool GetText(std::wstring& out) = 0;
  virtual bool SetText(std::wstring_view text) = 0;
};

enum class EditKey {
  Backspace,
  Delete,
  Home,
  End,
  Left,
  Right,
  Enter,  // inserts a line feed only with Shift where the rules allow it
  A,
  C,
  V,
  X,
  Tab,  // the panels' own keys: the text core ignores them
  Escape,
  F3,
  Other
};

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
};

struct TextRules {
  // Largest length reached by typing (0: none) and by pasting (0: none). A typed character or a
  // paste that would pass its limit is refused whole.
  std::size_t maxTypedLength = 0;
  std::size_t maxPastedLength = 0;
  bool acceptTab = false;  // a typed TAB is inserted (otherwise characters below 32 are not)
  bool shiftEnterNewLine = false;  // Shift+Enter inserts a line feed
  bool ctrlKeys = true;            // Ctrl+A, C, V, X act
  bool shiftExtends = true;        // Shift with Home, End, Left, Right extends the selection
  // The replace field's selection rules: Shift+End without a selection selects from the start,
  // Shift+Home from the end; Ctrl+Left and Ctrl+Right jump over words.
  bool anchorsAtEnds = false;
  bool wordJumps = false;
};

// A one-line field holds at most this many characters: a paste of a long text into one is
// refused instead of being laid out again at every frame.
inline constexpr std::size_t kFieldTextLimit = 32767;
inline constexpr TextRules kSearchFieldRules{kFieldTextLimit, kFieldTextLimit};
inline constexpr TextRules kEditorRules{0, 0, false, true, true, true, false, false};
inline constexpr TextRules kReplaceFieldRules{
    kFieldTextLimit, kFieldTextLimit, false, false, true, true, true, true};
// A filter input: typing (Tab included), Backspace, Delete, the caret keys and Ctrl+A, C, V, X;
// Shift adds nothing there.
inline constexpr TextRules kFilterFieldRules{kFieldTextLimit, kFieldTextLimit, true, false, true,
                                             false,           false,           false};
// The formula field is edited as a filter input, Ctrl+A, C, V and X included; at most 1023
// characters are typed, and a paste must leave the text below 1023.
inline constexpr TextRules kFormulaFieldRules = [] {
  TextRules rules = kFilterFieldRules;
  rules.maxTypedLength = 1023;
  rules.maxPastedLength = 1022;
  return rules;
}();

enum class EditResult {
  None,         // nothing happened
  Moved,        // caret or selection changed
  TextChanged,  // the text changed
  Copied,       // the selection went to the clipboard, the text is unchanged
};

bool TextEdit_HasSelection(const TextField& field);
// The ordered selection clamped to the text; {0, 0} without one.
std::pair<int, int> TextEdit_SelectionSpan(const TextField& field);
std::wstring TextEdit_SelectedText(const TextField& field);
void TextEdit_SetText(TextField& field, std::wstring text);  // caret at 0, no selection
void TextEdit_Clear(TextField& field);
// Caret to the position (clamped, never inside a surrogate pair); the selection is cleared.
void TextEdit_SetCaret(TextField& field, int position);
bool TextEdit_DeleteSelection(TextField& field);
void TextEdit_SelectAll(TextField& field);

EditResult TextEdit_OnChar(TextField& field, wchar_t c, const TextRules& rules);
EditResult TextEdit_OnKey(TextField& field, EditKey key, KeyModifiers mods, const TextRules& rules,
                          TextClipboard* clipboard);
EditResult TextEdit_Paste(TextField& field, const TextRules& rules, TextClipboard* clipboard);
EditResult TextEdit_Copy(const TextField& field, TextClipboard* clipboard);

// Multi-click detection: a press within `slop` DIP of the last one in both directions (whole DIP)
// and sooner than the double-click time counts up 1, 2, 3, then 1 again.
struct ClickCounter {
  uint32_t lastTick = 0;
  int lastX = 0, lastY = 0;
  int count = 0;
};
int ClickCounter_Press(ClickCounter& counter, uint32_t tick, float x, float y,
                       uint32_t doubleClickMs, int slop);

// A press at a text position with the click count: 1 places the caret (a drag may follow:
// returns true), 2 selects the word around it (white space separates words), 3 everything.
bool TextEdit_Press(TextField& field, int position, int clickCount);
// The drag of a selection that a single press started: caret and selection end follow.
void TextEdit_DragTo(TextField& field, int position);
// The word around a position: [start, end) bounded by white space.
std::pair<int, int> TextEdit_WordAt(std::wstring_view text, int position);

// The text field's popup menu: Cut 1, Copy 2, Paste 3, Delete 4, Select All 5.
struct TextMenuState {
  bool cut = false, copy = false, paste = false, del = false, selectAll = false;
};
TextMenuState TextEdit_MenuState(const TextField& field, bool clipboardHasText);
EditResult TextEdit_MenuCommand(TextField& field, int id, const TextRules& rules,
                                TextClipboard* clipboard);
