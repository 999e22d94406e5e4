#pragma once
// Keys and modifier sets of the input model. Key codes are the Windows virtual-key values written
// out as numbers, so the model builds and runs on every target without the Windows headers.
#include <cstdint>
#include <string>

namespace tablarium::ui::input {

// Any 32-bit value may be carried; only these have names.
enum class KeyCode : std::int32_t {
  None = 0,
  Backspace = 8,
  Tab = 9,
  Enter = 13,
  Pause = 19,
  CapsLock = 20,
  Escape = 27,
  Space = 32,
  PageUp = 33,
  PageDown = 34,
  End = 35,
  Home = 36,
  ArrowLeft = 37,
  ArrowUp = 38,
  ArrowRight = 39,
  ArrowDown = 40,
  PrintScreen = 44,
  Insert = 45,
  Delete = 46,
  Digit0 = 48,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  A = 65,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Numpad0 = 96,
  Numpad1,
  Numpad2,
  Numpad3,
  Numpad4,
  Numpad5,
  Numpad6,
  Numpad7,
  Numpad8,
  Numpad9,
  NumpadMultiply = 106,
  NumpadAdd = 107,
  NumpadSubtract = 109,
  NumpadDecimal = 110,
  NumpadDivide = 111,
  F1 = 112,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  NumLock = 144,
  ScrollLock = 145,
  Semicolon = 186,
  Equals = 187,
  Comma = 188,
  Minus = 189,
  Period = 190,
  Slash = 191,
  Backtick = 192,
  LeftBracket = 219,
  Backslash = 220,
  RightBracket = 221,
  Quote = 222,
};

// The member name ("ArrowLeft", "F5", "Digit0"); a value without a member shows as
// "cast(KeyCode)" and its decimal value.
std::string keyCodeName(KeyCode key);

struct KeyModifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;

  bool any() const { return ctrl || alt || shift || meta; }
  // The set flags as "Meta+Ctrl+Alt+Shift" (in that order), "None" when none is set.
  std::string toString() const;
  friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

// "Ctrl+Shift+A" for a key with modifiers, the key's name alone without any.
std::string keyText(KeyCode key, const KeyModifiers& modifiers);

}  // namespace tablarium::ui::input
