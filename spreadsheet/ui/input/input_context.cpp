/*
 * Takes each incoming event through the same steps: count it, stamp it, then either hold a copy or
 * act on it at once. Mouse events first update the drag and double-click state and then go to the
 * listeners; key presses go to the hotkey table first. Replaying held events sends them through
 * the same two entry points with buffering switched off. Delivery walks a copy of the listener
 * list, so a listener may change the real list, and the copied shared pointers keep a removed
 * listener alive until the walk ends.
 */
#include "spreadsheet/ui/input/input_context.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "platform/log.h"

namespace tablarium::ui::input {
namespace {

std::int64_t unixSecondsNow() {
  // Rounds down rather than toward zero, so half a second before the epoch gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(platform::wallNow().time_since_epoch()).count();
}

// Tells flushBuffer which slot of a held event is filled. The names must match the routes in
// deliverMouse: a mouse name absent here would be replayed as a keyboard event with default
// contents.
bool isMouseEventName(std::string_view name) {
  static constexpr std::string_view kNames[] = {"click",      "doubleclick", "mousedown",
                                                "mouseup",    "mousemove",   "mouseenter",
                                                "mouseleave", "contextmenu", "wheel"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

template <class L>
void insertByPriority(std::vector<std::shared_ptr<L>>& list, std::shared_ptr<L> listener) {
  // A null listener is dropped here because the sort and every later delivery dereference the
  // entries.
  if (!listener) return;
  list.push_back(std::move(listener));
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a->getPriority() > b->getPriority();
  });
}

}  // namespace

void InputContext::addMouseListener(std::shared_ptr<IMouseListener> listener) {
  insertByPriority(mouseListeners_, std::move(listener));
}

void InputContext::addKeyboardListener(std::shared_ptr<IKeyboardListener> listener) {
  insertByPriority(keyboardListeners_, std::move(listener));
}

void InputContext::removeMouseListener(const IMouseListener* listener) {
  std::erase_if(mouseListeners_, [listener](const auto& l) { return l.get() == listener; });
}

void InputContext::removeKeyboardListener(const IKeyboardListener* listener) {
  std::erase_if(keyboardListeners_, [listener](const auto& l) { return l.get() == listener; });
}

void InputContext::handleMouseEvent(std::string_view name, MouseEvent& event) {
  ++stats_.mouseEvents;
  event.timestamp = unixSecondsNow();
  if (buffering_) {
    // The held copy is what a later replay hands to listeners, so the handled flag of the caller's
    // event is not set by them.
    buffer_.push_back(BufferedEvent{std::string(name), event, KeyboardEvent{}, event.timestamp});
    return;
  }
  if (name == "mousedown") {
    // A further press during a drag leaves the original press point in place.
    if (!dragging_) {
      drag_.pressEvent = event;
      drag_.currentEvent = event;
      buttonDown_ = true;
    }
  } else if (name == "mousemove") {
    if (dragging_ || buttonDown_) trackDrag(event);
  } else if (name == "mouseup") {
    buttonDown_ = false;
    if (dragging_) {
      drag_.currentEvent = event;
      // Drag end is told before the mouse-up itself is delivered. notifyDrag swallows listener
      // exceptions, so the flag below is cleared even when a listener throws.
      notifyDrag([this](IMouseListener& l) { l.onDragEnd(drag_); }, "Drag end listener error: ");
      dragging_ = false;
    }
  } else if (name == "click") {
    const auto now = platform::monotonicNow();
    // Strictly less than the limit: a second click in the same cell after 499 ms is a double
    // click, after 500 ms it is not.
    const bool twice = lastClickTime_.has_value() && lastClickCell_ == event.cell &&
                       now - *lastClickTime_ < kDoubleClickTime;
    lastClickTime_ = now;
    lastClickCell_ = event.cell;
    if (twice) {
      handleMouseEvent("doubleclick", event);
      // The second click goes out as a double click only; without this return listeners would get
      // it as a plain click too.
      return;
    }
  }
  deliverMouse(name, event);
}

void InputContext::trackDrag(const MouseEvent& move) {
  if (dragging_) {
    drag_.currentEvent = move;
    notifyDrag([this](IMouseListener& l) { l.onDrag(drag_); }, "Drag listener error: ");
    return;
  }
  // Converting before subtracting keeps far-apart coordinates from overflowing the 32-bit
  // integers.
  const double dx = static_cast<double>(move.x) - drag_.pressEvent.x;
  const double dy = static_cast<double>(move.y) - drag_.pressEvent.y;
  // The distance must exceed the threshold. With the default of 5, a move by (3, 4) is exactly 5
  // and starts nothing; (4, 4) is about 5.66 and starts the drag.
  if (std::sqrt(dx * dx + dy * dy) > static_cast<double>(dragThreshold_)) {
    dragging_ = true;
    notifyDrag([this](IMouseListener& l) { l.onDragStart(drag_); }, "Drag start listener error: ");
  }
}

template <class Notify>
void InputContext::notifyDrag(Notify notify, const char* errorTag) {
  const auto snapshot = mouseListeners_;
  for (const auto& l : snapshot) {
    // Caught per listener, so one that throws does not keep the rest from being told.
    try {
      notify(*l);
    } catch (const std::exception& e) {
      TBL_LOG(errorTag, e.what());
    } catch (...) {
      TBL_LOG(errorTag, "unknown exception");
    }
  }
}

void InputContext::deliverMouse(std::string_view name, MouseEvent& event) {
  using Note = void (IMouseListener::*)(MouseEvent&);
  struct Route {
    std::string_view name;
    Note note;
  };
  static constexpr Route kRoutes[] = {
      {"click", &IMouseListener::onClick},
      {"wheel", &IMouseListener::onWheel},
      {"mouseup", &IMouseListener::onMouseUp},
      {"mousedown", &IMouseListener::onMouseDown},
      {"mousemove", &IMouseListener::onMouseMove},
      {"mouseenter", &IMouseListener::onMouseEnter},
      {"mouseleave", &IMouseListener::onMouseLeave},
      {"contextmenu", &IMouseListener::onContextMenu},
      {"doubleclick", &IMouseListener::onDoubleClick},
  };
  const auto route = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                  [name](const Route& r) { return r.name == name; });
  // An unknown name has been counted by now but reaches no listener.
  if (route == std::end(kRoutes)) return;
  const auto snapshot = mouseListeners_;
  for (const auto& l : snapshot) {
    // Checked before each listener, so an event that arrives already marked handled is delivered
    // to nobody.
    if (event.handled) break;
    if (l->accepts(event)) ((*l).*(route->note))(event);
  }
}

void InputContext::handleKeyboardEvent(std::string_view name, KeyboardEvent& event) {
  ++stats_.keyEvents;
  event.timestamp = unixSecondsNow();
  if (buffering_) {
    buffer_.push_back(BufferedEvent{std::string(name), MouseEvent{}, event, event.timestamp});
    return;
  }
  // Only key downs can fire hotkeys; the key up and key press of the same key still go to the
  // listeners.
  if (name == "keydown" && hotkeys_.handleKey(event)) {
    event.handled = true;
    countHotkey(event);
    return;
  }
  deliverKeyboard(name, event);
}

void InputContext::deliverKeyboard(std::string_view name, KeyboardEvent& event) {
  using Note = void (IKeyboardListener::*)(KeyboardEvent&);
  Note note = nullptr;
  if (name == "keydown") {
    note = &IKeyboardListener::onKeyDown;
  } else if (name == "keyup") {
    note = &IKeyboardListener::onKeyUp;
  } else if (name == "keypress") {
    note = &IKeyboardListener::onKeyPress;
  } else {
    return;
  }
  const auto snapshot = keyboardListeners_;
  for (const auto& l : snapshot) {
    if (event.handled) break;
    if (l->accepts(event)) ((*l).*note)(event);
  }
}

void InputContext::countHotkey(const KeyboardEvent& event) {
  ++stats_.hotkeyUsage[keyText(event.key, event.modifiers)];
  // Ties go to the text that sorts first.
  std::int32_t best = 0;
  // The map is walked in text order and only a greater count replaces the best: with "Ctrl+C" and
  // "Ctrl+S" both at 2, "Ctrl+C" is kept.
  for (const auto& [text, count] : stats_.hotkeyUsage) {
    if (count > best) {
      best = count;
      stats_.mostUsedHotkey = text;
    }
  }
}

void InputContext::setBuffering(bool on) {
  // The flag is set before the flush because flushBuffer restores the value it finds; called on
  // its own while buffering, it leaves buffering on.
  buffering_ = on;
  if (!on) flushBuffer();
}

void InputContext::flushBuffer() {
  // Replayed events must reach the listeners, not the buffer again.
  auto held = std::exchange(buffer_, {});
  const bool wasBuffering = std::exchange(buffering_, false);
  std::size_t next = 0;
  try {
    for (; next < held.size(); ++next) {
      auto& b = held[next];
      if (isMouseEventName(b.type)) {
        handleMouseEvent(b.type, b.mouse);
      } else {
        handleKeyboardEvent(b.type, b.keyboard);
      }
    }
  } catch (...) {
    // A listener threw: what was not replayed yet stays held, ahead of anything buffered since.
    buffer_.insert(buffer_.begin(), held.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                   held.end());
    buffering_ = wasBuffering;
    throw;
  }
  buffering_ = wasBuffering;
}

InputStatistics InputContext::getStatistics() const {
  InputStatistics st = stats_;
  auto it = stats_.hotkeyUsage.find(stats_.mostUsedHotkey);
  // The count is looked up here because stats_ itself stores only the name of the most used
  // hotkey.
  st.mostUsedCount = it == stats_.hotkeyUsage.end() ? 0 : it->second;
  return st;
}

void InputContext::resetStatistics() {
  stats_.mouseEvents = 0;
  stats_.keyEvents = 0;
  stats_.hotkeyUsage.clear();
  stats_.mostUsedHotkey.clear();
}

}  // namespace tablarium::ui::input
