/*
 * Keeps one vector of hotkeys sorted by falling priority, and everything else here relies on that
 * order. Registration appends and sorts again, a key press walks the vector from the front until a
 * callback returns true, and the enable switch changes the first match it meets. The named actions
 * live in a separate map that key handling does not consult; callers look them up by name and run
 * them themselves.
 */
#include "spreadsheet/ui/input/hotkey_handler.h"

#include <algorithm>
#include <utility>

namespace tablarium::ui::input {

void HotkeyHandler::registerHotkey(KeyCode key, KeyModifiers modifiers, Callback callback,
                                   std::string description, std::string category,
                                   std::int32_t priority, std::string context) {
  Hotkey h;
  h.key = key;
  h.modifiers = modifiers;
  h.callback = std::move(callback);
  h.description = std::move(description);
  h.category = std::move(category);
  h.priority = priority;
  h.context = std::move(context);
  // No search for an existing entry: a combination registered twice is kept twice, and both are
  // tried in order.
  hotkeys_.push_back(std::move(h));
  // The sort must be stable: registering priority 5 into 5, 0 gives old 5, new 5, 0.
  std::stable_sort(hotkeys_.begin(), hotkeys_.end(),
                   [](const Hotkey& a, const Hotkey& b) { return a.priority > b.priority; });
}

void HotkeyHandler::registerCtrl(KeyCode key, Callback callback, std::string description,
                                 std::string category) {
  // The short forms leave priority at 0 and the context global, so such a hotkey comes after those
  // of positive priority.
  registerHotkey(key, KeyModifiers{.ctrl = true}, std::move(callback), std::move(description),
                 std::move(category));
}

void HotkeyHandler::registerShift(KeyCode key, Callback callback, std::string description,
                                  std::string category) {
  registerHotkey(key, KeyModifiers{.shift = true}, std::move(callback), std::move(description),
                 std::move(category));
}

void HotkeyHandler::registerAlt(KeyCode key, Callback callback, std::string description,
                                std::string category) {
  registerHotkey(key, KeyModifiers{.alt = true}, std::move(callback), std::move(description),
                 std::move(category));
}

void HotkeyHandler::registerCtrlShift(KeyCode key, Callback callback, std::string description,
                                      std::string category) {
  registerHotkey(key, KeyModifiers{.ctrl = true, .shift = true}, std::move(callback),
                 std::move(description), std::move(category));
}

// Contexts are not compared, so with several hotkeys on one combination only the one of highest
// priority changes.
bool HotkeyHandler::setHotkeyEnabled(KeyCode key, const KeyModifiers& modifiers, bool enabled) {
  for (auto& h : hotkeys_) {
    if (h.key == key && h.modifiers == modifiers) {
      h.enabled = enabled;
      return true;
    }
  }
  return false;
}

bool HotkeyHandler::handleKey(const KeyboardEvent& event) {
  if (!enabled_) return false;
  // A callback may register or remove hotkeys; walk a copy.
  const auto snapshot = hotkeys_;
  // Since the copy is walked, a hotkey removed or disabled by a callback may still be tried for
  // this same key press.
  for (const auto& h : snapshot) {
    if (!h.enabled || !h.callback) continue;
    if (h.context != kGlobalContext && h.context != currentContext_) continue;
    if (h.key != event.key || !(h.modifiers == event.modifiers)) continue;
    // A callback that returns false passes the key on to the next match of equal or lower
    // priority.
    if (h.callback()) return true;
  }
  return false;
}

std::vector<HotkeyHandler::Hotkey> HotkeyHandler::getHotkeys(
    const std::optional<std::string>& category, const std::optional<std::string>& context) const {
  std::vector<Hotkey> out;
  for (const auto& h : hotkeys_) {
    if (category && h.category != *category) continue;
    if (context && h.context != *context) continue;
    out.push_back(h);
  }
  return out;
}

std::vector<HotkeyInfo> HotkeyHandler::getHotkeyInfo(
    const std::optional<std::string>& category) const {
  std::vector<HotkeyInfo> out;
  for (const auto& h : hotkeys_) {
    if (category && h.category != *category) continue;
    out.push_back(
        HotkeyInfo{keyText(h.key, h.modifiers), h.description, h.category, h.enabled, h.context});
  }
  return out;
}

void HotkeyHandler::registerAction(std::string name, std::function<void()> callback) {
  // A name already in use gets the new callback in place of the old one.
  actions_[std::move(name)] = std::move(callback);
}

std::function<void()> HotkeyHandler::getAction(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? std::function<void()>{} : it->second;
}

void HotkeyHandler::removeCategory(const std::string& category) {
  std::erase_if(hotkeys_, [&](const Hotkey& h) { return h.category == category; });
}

void HotkeyHandler::unregister(KeyCode key, const KeyModifiers& modifiers) {
  // Removes every match in whatever context, unlike setHotkeyEnabled, which stops at the first.
  std::erase_if(hotkeys_,
                [&](const Hotkey& h) { return h.key == key && h.modifiers == modifiers; });
}

}  // namespace tablarium::ui::input
