/*
 * Edits a TextField in place for characters, keys, menu commands and mouse presses, and tells the
 * caller through EditResult what changed. Typing, pasting and Shift+Enter end in Insert, which
 * removes the selection before it applies the length limit. Positions count UTF-16 units; the
 * caret passes through Whole before an insertion or a deletion beside it, which keeps surrogate
 * pairs together. For a mouse selection TextEdit_Press sets the anchor, and TextEdit_DragTo then
 * moves the other end.
 */
#include "frontend/common/model/text_edit.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

namespace {

bool IsHigh(wchar_t u) {
  const auto v = static_cast<unsigned>(u) & 0xFFFFu;
  return v >= 0xD800 && v <= 0xDBFF;
}
bool IsLow(wchar_t u) {
  const auto v = static_cast<unsigned>(u) & 0xFFFFu;
  return v >= 0xDC00 && v <= 0xDFFF;
}

int Length(const TextField& f) {
  return static_cast<int>(f.text.size());
}

// A position inside a surrogate pair moves to the pair's start.
int Whole(const std::wstring& text, int position) {
  // Clamped first, so a negative position or one past the end is accepted.
  position = std::clamp(position, 0, static_cast<int>(text.size()));
  if (position > 0 && position < static_cast<int>(text.size()) &&
      IsLow(text[static_cast<size_t>(position)]) && IsHigh(text[static_cast<size_t>(position) - 1]))
    --position;
  return position;
}

// One character left or right of a position, a surrogate pair counting as one.
int StepLeft(const std::wstring& text, int position) {
  if (position <= 0) return 0;
  --position;
  return Whole(text, position);
}
int StepRight(const std::wstring& text, int position) {
  const int n = static_cast<int>(text.size());
  if (position >= n) return n;
  ++position;
  // Landing between the halves of a pair means going on to its end. Whole would move back to the
  // start, and the caret would never get past the pair.
  if (position < n && IsLow(text[static_cast<size_t>(position)]) &&
      IsHigh(text[static_cast<size_t>(position) - 1]))
    ++position;
  return position;
}

bool IsSpace(wchar_t c) {
  return std::iswspace(static_cast<wint_t>(c)) != 0;
}

// Skips white space to the left, then the word before it: from 8 in "one two " the result is 4.
int WordLeft(const std::wstring& text, int position) {
  while (position > 0 && IsSpace(text[static_cast<size_t>(position) - 1])) --position;
  while (position > 0 && !IsSpace(text[static_cast<size_t>(position) - 1])) --position;
  return position;
}
// Skips the rest of the word, then the white space after it: from 1 in "one two" the result is 4,
// the start of the next word.
int WordRight(const std::wstring& text, int position) {
  const int n = static_cast<int>(text.size());
  while (position < n && !IsSpace(text[static_cast<size_t>(position)])) ++position;
  while (position < n && IsSpace(text[static_cast<size_t>(position)])) ++position;
  return position;
}

void NoSelection(TextField& f) {
  f.selStart = f.selEnd = -1;
}

// Inserts at the caret after removing a selection; refused whole past the limit.
EditResult Insert(TextField& f, std::wstring_view piece, std::size_t limit) {
  // The selection goes first, so its length does not count against the limit: with a limit of 10,
  // a full field with 3 characters selected takes a piece of 3. It stays removed if the piece is
  // then refused, which is why the result can still be TextChanged.
  const bool removed = TextEdit_DeleteSelection(f);
  if (piece.empty() || (limit != 0 && f.text.size() + piece.size() > limit))
    return removed ? EditResult::TextChanged : EditResult::None;
  f.caret = Whole(f.text, f.caret);
  f.text.insert(static_cast<size_t>(f.caret), piece);
  f.caret += static_cast<int>(piece.size());
  NoSelection(f);
  return EditResult::TextChanged;
}

// Removes the selection if there is one, otherwise one character on the chosen side. Both sides
// become a range from..to, which is empty at the text's start or end, and then nothing happens.
EditResult DeleteBesideCaret(TextField& f, bool before) {
  if (TextEdit_DeleteSelection(f)) return EditResult::TextChanged;
  f.caret = Whole(f.text, f.caret);
  const int from = before ? StepLeft(f.text, f.caret) : f.caret;
  const int to = before ? f.caret : StepRight(f.text, f.caret);
  if (from == to) return EditResult::None;
  f.text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
  f.caret = from;
  NoSelection(f);
  return EditResult::TextChanged;
}

// Finds the target first, then settles the selection. Without an effective Shift it is dropped.
// With Shift, selStart is set only when there is no anchor yet and selEnd follows the caret, so
// repeated moves grow or shrink one selection. Moved is returned even when the caret was already
// at the target.
EditResult MoveCaret(TextField& f, EditKey key, KeyModifiers mods, const TextRules& rules) {
  const int old = Whole(f.text, f.caret);
  int target = old;
  switch (key) {
    case EditKey::Home:
      target = 0;
      break;
    case EditKey::End:
      target = Length(f);
      break;
    case EditKey::Left:
      target = rules.wordJumps && mods.ctrl ? WordLeft(f.text, old) : StepLeft(f.text, old);
      break;
    // This is the Right key: TextEdit_OnKey passes only the four caret keys.
    default:
      target = rules.wordJumps && mods.ctrl ? WordRight(f.text, old) : StepRight(f.text, old);
      break;
  }
  f.caret = target;
  if (!(mods.shift && rules.shiftExtends)) {
    NoSelection(f);
    return EditResult::Moved;
  }
  if (f.selStart < 0) {
    // The replace field anchors a fresh Shift+Home / Shift+End selection at the far end.
    if (rules.anchorsAtEnds && key == EditKey::End)
      f.selStart = 0;
    else if (rules.anchorsAtEnds && key == EditKey::Home)
      f.selStart = Length(f);
    else
      f.selStart = old;
  }
  f.selEnd = target;
  return EditResult::Moved;
}

}  // namespace

bool TextEdit_HasSelection(const TextField& field) {
  if (field.selStart < 0 || field.selEnd < 0) return false;
  const auto [lo, hi] = TextEdit_SelectionSpan(field);
  // Equal ends count as no selection. A single press leaves them equal, and Backspace must then
  // delete beside the caret.
  return lo < hi;
}

std::pair<int, int> TextEdit_SelectionSpan(const TextField& field) {
  if (field.selStart < 0 || field.selEnd < 0) return {0, 0};
  const int n = Length(field);
  // Both ends are clamped so that substr and erase get offsets inside the text even when a stored
  // end lies past it.
  const int lo = std::clamp(std::min(field.selStart, field.selEnd), 0, n);
  const int hi = std::clamp(std::max(field.selStart, field.selEnd), 0, n);
  return {lo, hi};
}

std::wstring TextEdit_SelectedText(const TextField& field) {
  const auto [lo, hi] = TextEdit_SelectionSpan(field);
  return field.text.substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
}

void TextEdit_SetText(TextField& field, std::wstring text) {
  field.text = std::move(text);
  field.caret = 0;
  NoSelection(field);
}

void TextEdit_Clear(TextField& field) {
  TextEdit_SetText(field, std::wstring());
}

void TextEdit_SetCaret(TextField& field, int position) {
  field.caret = Whole(field.text, position);
  NoSelection(field);
}

bool TextEdit_DeleteSelection(TextField& field) {
  if (!TextEdit_HasSelection(field)) return false;
  const auto [lo, hi] = TextEdit_SelectionSpan(field);
  field.text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
  field.caret = lo;
  NoSelection(field);
  return true;
}

void TextEdit_SelectAll(TextField& field) {
  field.selStart = 0;
  field.selEnd = field.caret = Length(field);
}

EditResult TextEdit_OnChar(TextField& field, wchar_t c, const TextRules& rules) {
  // Control characters such as backspace (8) and carriage return (13) stop here; the editing keys
  // act through TextEdit_OnKey.
  if (static_cast<unsigned>(c) < 32 && !(c == L'\t' && rules.acceptTab)) return EditResult::None;
  return Insert(field, std::wstring_view(&c, 1), rules.maxTypedLength);
}

EditResult TextEdit_Copy(const TextField& field, TextClipboard* clipboard) {
  if (clipboard == nullptr || !TextEdit_HasSelection(field)) return EditResult::None;
  return clipboard->SetText(TextEdit_SelectedText(field)) ? EditResult::Copied : EditResult::None;
}

EditResult TextEdit_Paste(TextField& field, const TextRules& rules, TextClipboard* clipboard) {
  std::wstring pasted;
  // A failed read returns before Insert, so the selection survives it.
  if (clipboard == nullptr || !clipboard->GetText(pasted)) return EditResult::None;
  return Insert(field, pasted, rules.maxPastedLength);
}

EditResult TextEdit_OnKey(TextField& field, EditKey key, KeyModifiers mods, const TextRules& rules,
                          TextClipboard* clipboard) {
  if (mods.ctrl && rules.ctrlKeys) {
    switch (key) {
      case EditKey::A:
        if (field.text.empty()) return EditResult::None;
        TextEdit_SelectAll(field);
        return EditResult::Moved;
      case EditKey::C:
        return TextEdit_Copy(field, clipboard);
      case EditKey::X:
        // The text is removed only after the clipboard has taken it, so a failed copy loses
        // nothing.
        if (TextEdit_Copy(field, clipboard) != EditResult::Copied) return EditResult::None;
        TextEdit_DeleteSelection(field);
        return EditResult::TextChanged;
      case EditKey::V:
        return TextEdit_Paste(field, rules, clipboard);
      default:
        // Other Ctrl combinations go on to the switch below, where MoveCaret looks at ctrl again
        // for word jumps.
        break;
    }
  }
  switch (key) {
    case EditKey::Backspace:
      return DeleteBesideCaret(field, true);
    case EditKey::Delete:
      return DeleteBesideCaret(field, false);
    case EditKey::Home:
    case EditKey::End:
    case EditKey::Left:
    case EditKey::Right:
      return MoveCaret(field, key, mods, rules);
    case EditKey::Enter:
      if (mods.shift && rules.shiftEnterNewLine) return Insert(field, L"\n", rules.maxTypedLength);
      return EditResult::None;
    default:
      return EditResult::None;
  }
}

int ClickCounter_Press(ClickCounter& counter, uint32_t tick, float x, float y,
                       uint32_t doubleClickMs, int slop) {
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  // The distance and time are measured from the previous press, not the first of the series. The
  // unsigned subtraction stays right when the tick wraps: 5 - 0xFFFFFFFB is 10.
  const bool repeated = counter.count > 0 && std::abs(ix - counter.lastX) <= slop &&
                        std::abs(iy - counter.lastY) <= slop &&
                        tick - counter.lastTick < doubleClickMs;
  counter.count = repeated ? (counter.count >= 3 ? 1 : counter.count + 1) : 1;
  counter.lastTick = tick;
  counter.lastX = ix;
  counter.lastY = iy;
  return counter.count;
}

// Grows both ways from the position until white space or an end of the text: 3 in "one two" gives
// {0, 3}. Between two spaces the span is empty.
std::pair<int, int> TextEdit_WordAt(std::wstring_view text, int position) {
  const int n = static_cast<int>(text.size());
  int start = std::clamp(position, 0, n), end = start;
  while (start > 0 && !IsSpace(text[static_cast<size_t>(start) - 1])) --start;
  while (end < n && !IsSpace(text[static_cast<size_t>(end)])) ++end;
  return {start, end};
}

bool TextEdit_Press(TextField& field, int position, int clickCount) {
  const int at = Whole(field.text, position);
  // In an empty text a double or triple press falls through to the single-press case, which places
  // the caret and returns true.
  if (clickCount == 2 && !field.text.empty()) {
    const auto [start, end] = TextEdit_WordAt(field.text, at);
    field.selStart = start;
    field.selEnd = field.caret = end;
    return false;
  }
  if (clickCount == 3 && !field.text.empty()) {
    TextEdit_SelectAll(field);
    return false;
  }
  // Equal ends form an empty selection whose start is the anchor for TextEdit_DragTo.
  field.caret = field.selStart = field.selEnd = at;
  return true;
}

void TextEdit_DragTo(TextField& field, int position) {
  field.caret = field.selEnd = Whole(field.text, position);
  // Without an anchor the drag begins one here, and the selection stays empty until the pointer
  // reaches another position.
  if (field.selStart < 0) field.selStart = field.caret;
}

TextMenuState TextEdit_MenuState(const TextField& field, bool clipboardHasText) {
  const bool sel = TextEdit_HasSelection(field);
  // The values follow the member order: cut, copy, paste, del, selectAll.
  return {sel, sel, clipboardHasText, sel, !field.text.empty()};
}

// Runs the same operations as the Ctrl keys, with the same paste limit, but does not consult
// rules.ctrlKeys, so the menu also works where those keys are off.
EditResult TextEdit_MenuCommand(TextField& field, int id, const TextRules& rules,
                                TextClipboard* clipboard) {
  switch (id) {
    case 1:
      if (TextEdit_Copy(field, clipboard) != EditResult::Copied) return EditResult::None;
      TextEdit_DeleteSelection(field);
      return EditResult::TextChanged;
    case 2:
      return TextEdit_Copy(field, clipboard);
    case 3:
      return TextEdit_Paste(field, rules, clipboard);
    case 4:
      return TextEdit_DeleteSelection(field) ? EditResult::TextChanged : EditResult::None;
    case 5:
      if (field.text.empty()) return EditResult::None;
      TextEdit_SelectAll(field);
      return EditResult::Moved;
    default:
      return EditResult::None;
  }
}
