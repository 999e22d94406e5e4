#pragma once
// The records the input model routes: mouse and keyboard events as a host fills them, a buffered
// event, the drag record handed to drag notifications, and the usage statistics.
#include <cstdint>
#include <map>
#include <string>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/ui/input/key_code.h"

namespace tablarium::ui::input {

enum class MouseButton : std::int32_t { Left = 0, Right = 1, Middle = 2 };

struct MouseEvent {
  std::int32_t x = 0;
  std::int32_t y = 0;
  CellAddress cell{};
  MouseButton button = MouseButton::Left;
  KeyModifiers modifiers{};
  std::int32_t clickCount = 1;
  // A listener sets it to keep the event from listeners of lower priority.
  bool handled = false;
  // Unix seconds, set by the context when it receives the event.
  std::int64_t timestamp = 0;
};

struct KeyboardEvent {
  KeyCode key = KeyCode::None;
  char character = '\0';  // one UTF-8 code unit, for "keypress"
  KeyModifiers modifiers{};
  bool handled = false;
  std::int64_t timestamp = 0;  // Unix seconds, set by the context
  CellAddress cell{};
};

// An event held back while the context buffers; the slot of the other kind stays default.
struct BufferedEvent {
  std::string type;
  MouseEvent mouse;
  KeyboardEvent keyboard;
  std::int64_t timestamp = 0;
};

struct DragInfo {
  MouseEvent pressEvent;
  MouseEvent currentEvent;
};

struct InputStatistics {
  std::uint64_t mouseEvents = 0;
  std::uint64_t keyEvents = 0;
  std::string mostUsedHotkey;
  std::int32_t mostUsedCount = 0;
  std::map<std::string, std::int32_t> hotkeyUsage;  // key text ("Ctrl+S") -> times fired
};

}  // namespace tablarium::ui::input
