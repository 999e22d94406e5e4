/*
 * Builds the short text a menu shows for a hotkey: modifier prefixes in a fixed order, then the
 * key's name from keyName. The names are shorter than those of the input model's keyCodeName, for
 * example "Esc" for "Escape", so the two texts are not interchangeable.
 */
#include "spreadsheet/ui/menu/hotkey.h"

namespace tablarium::ui::menu {
namespace {

std::string keyName(std::uint32_t key) {
  switch (key) {
    case 8:
      return "Backspace";
    case 9:
      return "Tab";
    case 13:
      return "Enter";
    case 27:
      return "Esc";
    case 32:
      return "Space";
    case 33:
      return "PgUp";
    case 34:
      return "PgDn";
    case 35:
      return "End";
    case 36:
      return "Home";
    case 37:
      return "Left";
    case 38:
      return "Up";
    case 39:
      return "Right";
    case 40:
      return "Down";
    case 46:
      return "Del";
    default:
      break;
  }
  if (key >= 65 && key <= 90) return std::string(1, static_cast<char>(key));
  if (key >= 112 && key <= 123) {
    std::string f = "F";  // appended: operator+ here trips a false MinGW -O3 warning
    // Function keys count from 1 at code 112, so 116 gives "F5".
    f += std::to_string(key - 111);
    return f;
  }
  return std::to_string(key);
}

}  // namespace

std::string Hotkey::toString() const {
  if (key == 0) return {};
  std::string out;
  // Each prefix carries its own plus, since a key name always follows. Meta comes last here,
  // whereas KeyModifiers::toString puts it first.
  if (ctrl) out += "Ctrl+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  if (meta) out += "Meta+";
  return out + keyName(key);
}

}  // namespace tablarium::ui::menu
