#pragma once
// A menu hotkey: a key code (the input model's values; 0 is no hotkey) and four modifier flags,
// with the short text a menu shows beside an item ("Ctrl+Shift+S", "Alt+Del").
#include <compare>
#include <cstdint>
#include <string>

namespace tablarium::ui::menu {

struct Hotkey {
  std::uint32_t key = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;

  // Empty for key 0; keys without a short name show as their decimal code.
  std::string toString() const;
  friend auto operator<=>(const Hotkey&, const Hotkey&) = default;
};

}  // namespace tablarium::ui::menu
