/*
 * Defines what a mouse or keyboard listener must answer and supplies bases that accept everything
 * and react to nothing. The context orders listeners by getPriority() when one is added, then asks
 * accepts() before each ordinary delivery and calls the method for that event. A class derived
 * from a base overrides just the notifications it cares about.
 */
#pragma once
// Listener interfaces of the input context and do-nothing bases to derive from. A listener is
// told only when its accepts() agrees, except for the drag notifications, which every mouse
// listener receives.
#include <cstdint>

#include "spreadsheet/ui/input/input_events.h"

namespace tablarium::ui::input {

class IMouseListener {
 public:
  virtual ~IMouseListener() = default;
  // Events come by non-const reference: setting handled stops the delivery to the listeners that
  // follow.
  virtual void onClick(MouseEvent& event) = 0;
  virtual void onDoubleClick(MouseEvent& event) = 0;
  virtual void onMouseDown(MouseEvent& event) = 0;
  virtual void onMouseUp(MouseEvent& event) = 0;
  virtual void onMouseMove(MouseEvent& event) = 0;
  virtual void onMouseEnter(MouseEvent& event) = 0;
  virtual void onMouseLeave(MouseEvent& event) = 0;
  virtual void onContextMenu(MouseEvent& event) = 0;
  virtual void onWheel(MouseEvent& event) = 0;
  // Drag records are const, so a listener cannot end the round by marking them handled.
  virtual void onDragStart(const DragInfo& drag) = 0;
  virtual void onDrag(const DragInfo& drag) = 0;
  virtual void onDragEnd(const DragInfo& drag) = 0;
  // Higher priorities are told first.
  virtual std::int32_t getPriority() const = 0;
  // False skips this listener alone; the event goes on to the next one.
  virtual bool accepts(const MouseEvent& event) const = 0;
};

class IKeyboardListener {
 public:
  virtual ~IKeyboardListener() = default;
  // Not called for a key down that a hotkey has already dealt with.
  virtual void onKeyDown(KeyboardEvent& event) = 0;
  virtual void onKeyUp(KeyboardEvent& event) = 0;
  virtual void onKeyPress(KeyboardEvent& event) = 0;
  virtual std::int32_t getPriority() const = 0;
  virtual bool accepts(const KeyboardEvent& event) const = 0;
};

class BaseMouseListener : public IMouseListener {
 public:
  explicit BaseMouseListener(std::int32_t priority = 0) : priority_(priority) {}
  void onClick(MouseEvent&) override {}
  void onDoubleClick(MouseEvent&) override {}
  void onMouseDown(MouseEvent&) override {}
  void onMouseUp(MouseEvent&) override {}
  void onMouseMove(MouseEvent&) override {}
  void onMouseEnter(MouseEvent&) override {}
  void onMouseLeave(MouseEvent&) override {}
  void onContextMenu(MouseEvent&) override {}
  void onWheel(MouseEvent&) override {}
  void onDragStart(const DragInfo&) override {}
  void onDrag(const DragInfo&) override {}
  void onDragEnd(const DragInfo&) override {}
  std::int32_t getPriority() const override { return priority_; }
  // Override this to narrow the events received; drag notifications arrive regardless.
  bool accepts(const MouseEvent&) const override { return true; }

 private:
  // Set once at construction, so the order established when listeners are added stays correct.
  std::int32_t priority_;
};

class BaseKeyboardListener : public IKeyboardListener {
 public:
  explicit BaseKeyboardListener(std::int32_t priority = 0) : priority_(priority) {}
  void onKeyDown(KeyboardEvent&) override {}
  void onKeyUp(KeyboardEvent&) override {}
  void onKeyPress(KeyboardEvent&) override {}
  std::int32_t getPriority() const override { return priority_; }
  bool accepts(const KeyboardEvent&) const override { return true; }

 private:
  // Compared with other keyboard listeners only; mouse listeners are kept in a list of their own.
  std::int32_t priority_;
};

}  // namespace tablarium::ui::input
