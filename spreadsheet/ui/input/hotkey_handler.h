#pragma once
// The input context's hotkey table: key + modifier combinations with callbacks, grouped by
// category and limited to a context ("global" hotkeys fire in every context), tried highest
// priority first; plus a table of named actions. Runs on the caller's thread, no locks; callbacks
// may change the table while a key is being handled.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/ui/input/input_events.h"
#include "spreadsheet/ui/input/key_code.h"

namespace tablarium::ui::input {

inline constexpr const char* kGlobalContext = "global";

struct HotkeyInfo {
  std::string keys;  // "Ctrl+Shift+A", or "A" without modifiers
  std::string description;
  std::string category;
  bool enabled = true;
  std::string context;
};

class HotkeyHandler {
 public:
  // True: the key was dealt with and no further hotkey is tried.
  using Callback = std::function<bool()>;

  struct Hotkey {
    KeyCode key = KeyCode::None;
    KeyModifiers modifiers;
    Callback callback;  // may be empty: the hotkey then never fires
    std::string description;
    std::string category;
    bool enabled = true;
    std::int32_t priority = 0;
    std::string context = kGlobalContext;
  };

  // Equal priorities keep registration order.
  void registerHotkey(KeyCode key, KeyModifiers modifiers, Callback callback,
                      std::string description, std::string category, std::int32_t priority = 0,
                      std::string context = kGlobalContext);
  void registerCtrl(KeyCode key, Callback callback, std::string description, std::string category);
  void registerShift(KeyCode key, Callback callback, std::string description, std::string category);
  void registerAlt(KeyCode key, Callback callback, std::string description, std::string category);
  void registerCtrlShift(KeyCode key, Callback callback, std::string description,
                         std::string category);

  void setContext(std::string context) { currentContext_ = std::move(context); }
  const std::string& getContext() const { return currentContext_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // The first hotkey on exactly this key and modifier set; false when there is none.
  bool setHotkeyEnabled(KeyCode key, const KeyModifiers& modifiers, bool enabled);

  // Runs the callbacks of the matching hotkeys until one returns true. Exceptions of callbacks
  // reach the caller.
  bool handleKey(const KeyboardEvent& event);

  // Copies of the hotkeys of this category and context; an absent filter matches all.
  std::vector<Hotkey> getHotkeys(const std::optional<std::string>& category = std::nullopt,
                                 const std::optional<std::string>& context = std::nullopt) const;
  std::vector<HotkeyInfo> getHotkeyInfo(
      const std::optional<std::string>& category = std::nullopt) const;

  void registerAction(std::string name, std::function<void()> callback);
  std::size_t getActionCount() const { return actions_.size(); }
  // Empty when no action has that name.
  std::function<void()> getAction(const std::string& name) const;

  // Named actions stay.
  void clear() { hotkeys_.clear(); }
  void removeCategory(const std::string& category);
  void unregister(KeyCode key, const KeyModifiers& modifiers);

 private:
  std::vector<Hotkey> hotkeys_;  // highest priority first
  std::map<std::string, std::function<void()>> actions_;
  std::string currentContext_ = kGlobalContext;
  bool enabled_ = true;
};

}  // namespace tablarium::ui::input
