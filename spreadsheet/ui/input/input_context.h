#pragma once
// Routes a host's mouse and keyboard events: hotkeys first for key presses, then listeners in
// priority order until one marks the event handled; recognises double clicks (same cell within
// 500 ms) and drags (a move farther than the threshold from the press while the button is down);
// can hold events back and replay them later; counts events and hotkey use.
//
// Time comes from the clock in force (platform/clock.h): the monotonic clock for double clicks,
// the wall clock for event time stamps. Runs on the caller's thread, no locks. Listeners are
// shared with the host; listeners may add or remove listeners while an event is delivered.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/ui/input/hotkey_handler.h"
#include "spreadsheet/ui/input/input_events.h"
#include "spreadsheet/ui/input/input_listeners.h"

namespace tablarium::ui::input {

class InputContext {
 public:
  static constexpr std::chrono::milliseconds kDoubleClickTime{500};

  // Equal priorities keep the order they were added in.
  void addMouseListener(std::shared_ptr<IMouseListener> listener);
  void addKeyboardListener(std::shared_ptr<IKeyboardListener> listener);
  // Removes every entry of that listener.
  void removeMouseListener(const IMouseListener* listener);
  void removeKeyboardListener(const IKeyboardListener* listener);
  HotkeyHandler& getHotkeyHandler() { return hotkeys_; }

  void setDragThreshold(float pixels) { dragThreshold_ = pixels; }
  float getDragThreshold() const { return dragThreshold_; }

  // Mouse names: "click", "doubleclick", "mousedown", "mouseup", "mousemove", "mouseenter",
  // "mouseleave", "contextmenu", "wheel". The event's timestamp and handled flag are updated in
  // place. Exceptions of listeners reach the caller, except those of drag notifications, which
  // are written to standard output.
  void handleMouseEvent(std::string_view name, MouseEvent& event);
  // Keyboard names: "keydown", "keyup", "keypress". A key down that fires a hotkey is marked
  // handled and goes no further.
  void handleKeyboardEvent(std::string_view name, KeyboardEvent& event);

  // Turning buffering off replays what was held back.
  void setBuffering(bool on);
  // Replays the held events in order, each through the path it came in by, then forgets them.
  void flushBuffer();

  InputStatistics getStatistics() const;
  void resetStatistics();

 private:
  void trackDrag(const MouseEvent& move);
  template <class Notify>
  void notifyDrag(Notify notify, const char* errorTag);
  void deliverMouse(std::string_view name, MouseEvent& event);
  void deliverKeyboard(std::string_view name, KeyboardEvent& event);
  void countHotkey(const KeyboardEvent& event);

  std::vector<std::shared_ptr<IMouseListener>> mouseListeners_;        // highest priority first
  std::vector<std::shared_ptr<IKeyboardListener>> keyboardListeners_;  // highest priority first
  HotkeyHandler hotkeys_;

  bool buttonDown_ = false;  // a press seen and no release yet: a drag may begin
  bool dragging_ = false;
  DragInfo drag_;
  float dragThreshold_ = 5.0f;
  std::optional<platform::MonotonicTime> lastClickTime_;  // none before the first click
  CellAddress lastClickCell_;

  std::vector<BufferedEvent> buffer_;
  bool buffering_ = false;

  InputStatistics stats_;
};

}  // namespace tablarium::ui::input
