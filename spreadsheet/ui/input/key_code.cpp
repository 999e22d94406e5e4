/*
 * Turns key codes and modifier sets into display text. keyCodeName tries the four contiguous code
 * runs first, where the name follows from the code's offset, then scans kSingleNames, and ends
 * with a fallback that spells out the number, so each code gets some text. keyText puts the
 * modifier list in front of that name. The functions share nothing but the constant table, so
 * their order of calls doesn't matter.
 */
#include "spreadsheet/ui/input/key_code.h"

#include <string_view>

namespace tablarium::ui::input {
namespace {

struct NamedKey {
  std::int32_t code;
  std::string_view name;
};

// Holds the codes that keyCodeName doesn't compute. Rows must be spelled like the KeyCode members,
// because the lookup returns them as the member name.
constexpr NamedKey kSingleNames[] = {
    {0, "None"},
    {8, "Backspace"},
    {9, "Tab"},
    {13, "Enter"},
    {19, "Pause"},
    {20, "CapsLock"},
    {27, "Escape"},
    {32, "Space"},
    {33, "PageUp"},
    {34, "PageDown"},
    {35, "End"},
    {36, "Home"},
    {37, "ArrowLeft"},
    {38, "ArrowUp"},
    {39, "ArrowRight"},
    {40, "ArrowDown"},
    {44, "PrintScreen"},
    {45, "Insert"},
    {46, "Delete"},
    {106, "NumpadMultiply"},
    {107, "NumpadAdd"},
    {109, "NumpadSubtract"},
    {110, "NumpadDecimal"},
    {111, "NumpadDivide"},
    {144, "NumLock"},
    {145, "ScrollLock"},
    {186, "Semicolon"},
    {187, "Equals"},
    {188, "Comma"},
    {189, "Minus"},
    {190, "Period"},
    {191, "Slash"},
    {192, "Backtick"},
    {219, "LeftBracket"},
    {220, "Backslash"},
    {221, "RightBracket"},
    {222, "Quote"},
};

// Appending rather than operator+: MinGW's g++ 12 at -O3 warns falsely on the latter.
std::string numbered(std::string_view prefix, std::int32_t n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

}  // namespace

std::string keyCodeName(KeyCode key) {
  const auto v = static_cast<std::int32_t>(key);
  // The last digit is the distance from the start of the run: 53 gives "Digit5".
  if (v >= 48 && v <= 57) return numbered("Digit", v - 48);
  // Codes 65 to 90 equal the ASCII capitals, so the value itself is the letter: 67 gives "C".
  if (v >= 65 && v <= 90) return std::string(1, static_cast<char>(v));
  if (v >= 96 && v <= 105) return numbered("Numpad", v - 96);
  // Subtracts 111, not 112, because the names count from F1: 116 gives "F5".
  if (v >= 112 && v <= 123) return numbered("F", v - 111);
  for (const auto& k : kSingleNames) {
    if (k.code == v) return std::string(k.name);
  }
  // Reached by codes in neither a run nor the table: 108 gives "cast(KeyCode)108".
  return numbered("cast(KeyCode)", v);
}

std::string KeyModifiers::toString() const {
  std::string out;
  // The separator goes in front of a name once something precedes it, so alt and shift give
  // "Alt+Shift" with no stray plus at either end.
  auto add = [&out](bool on, const char* name) {
    if (!on) return;
    if (!out.empty()) out += '+';
    out += name;
  };
  add(meta, "Meta");
  add(ctrl, "Ctrl");
  add(alt, "Alt");
  add(shift, "Shift");
  return out.empty() ? "None" : out;
}

std::string keyText(KeyCode key, const KeyModifiers& modifiers) {
  // Testing any() first keeps the "None" of toString() out of the result; without it a plain A
  // would read "None+A".
  return modifiers.any() ? modifiers.toString() + "+" + keyCodeName(key) : keyCodeName(key);
}

}  // namespace tablarium::ui::input
