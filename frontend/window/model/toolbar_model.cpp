/*
 * Keeps a toolbar's buttons, places them in DIP and turns mouse events into command ids.
 * Toolbar_UpdateMetrics derives the heights from the font size and must run before
 * Toolbar_RecalculateLayout, which writes the rectangles that hit testing reads. A hit is an index
 * into model.buttons; it goes to the mouse functions, which keep hover and pressed as such indexes
 * and change each button's visual state. Commands, by contrast, address buttons by id.
 */
#include "frontend/window/model/toolbar_model.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "frontend/common/model/file_open.h"
#include "frontend/window/model/commands.h"

namespace {

constexpr float kButtonPadding = 16;  // DIP on each side of a label
constexpr float kSquare = 28;         // separators and unlabelled buttons are this tall

// Buttons are addressed by int index, -1 meaning none, as the hit test answers.
template <class Model>
auto& At(Model& model, int index) {
  return model.buttons[static_cast<size_t>(index)];
}

int Member(const ToolbarButton& group, int m) {
  return group.groupMembers[static_cast<size_t>(m)];
}

bool IsGroupMember(const ToolbarModel& model, int index) {
  for (const ToolbarButton& b : model.buttons) {
    // A group lists its own index as its first member. Without skipping the group itself it would
    // count as a member, and the layout would pass over it.
    if (b.type != kButtonGroup || &b == &At(model, index)) continue;
    for (int m = 0; m < b.groupMemberCount; ++m) {
      if (Member(b, m) == index) return true;
    }
  }
  return false;
}

ToolbarButton* Find(ToolbarModel& model, int id) {
  for (ToolbarButton& b : model.buttons) {
    if (b.commandId == id) return &b;
  }
  return nullptr;
}

}  // namespace

// The limits count characters in widths of "M". With an M of 10, 3 to 15 characters give 62 to 182
// DIP including padding: a label of 100 gets 132, while one of 170 would need 202 and is wrapped
// into 150. Each failed measurement falls back to a fixed height, and a missing measure function
// to a fixed size.
ButtonSize CalculateButtonSize(const MeasureText& measure, std::wstring_view label, int minChars,
                               int maxChars) {
  if (!measure) return {100, 40, false, 1};
  TextExtent m;
  const float em = measure(L"M", 1000, 100, false, &m) ? m.width : 10.0f;
  const float minWidth = static_cast<float>(minChars) * em + 2 * kButtonPadding;
  const float maxWidth = static_cast<float>(maxChars) * em + 2 * kButtonPadding;
  TextExtent line;
  if (!measure(label, 10000, 100, false, &line)) return {minWidth, 36, false, 1};
  if (line.width + 2 * kButtonPadding <= maxWidth) {
    return {std::clamp(line.width + 2 * kButtonPadding, minWidth, maxWidth), line.height + 16,
            false, 1};
  }
  TextExtent wrapped;
  if (!measure(label, maxWidth - 2 * kButtonPadding, 1000, true, &wrapped)) {
    return {maxWidth, 56, true, 2};
  }
  // The line count is capped at 2, but the height is that of all wrapped lines.
  return {maxWidth, wrapped.height + 16, true, std::min(wrapped.lines, 2)};
}

void Toolbar_UpdateMetrics(ToolbarModel& model) {
  const float f = model.fontSize > 0 ? model.fontSize : 12.0f;
  // Font size 12 gives buttons 30 + 16 = 46 high and a toolbar of 62.
  model.buttonHeight = static_cast<int>(f * 2.5f + 16);
  model.height = model.buttonHeight + 8 + 8;
}

int Toolbar_PixelHeight(const ToolbarModel& model) {
  return static_cast<int>(static_cast<float>(model.height) * model.scale);
}

bool Toolbar_AddButton(ToolbarModel& model, int id, int type, const wchar_t* label,
                       const wchar_t* tooltip, wchar_t glyph) {
  if (model.buttons.size() >= kToolbarMaxButtons) return false;
  ToolbarButton b;
  b.commandId = id;
  b.type = type;
  // A null label leaves the optional empty, which the layout treats differently from an empty
  // text: the button gets the fixed width of 90 instead of a measured one.
  if (label != nullptr) b.label = label;
  if (tooltip != nullptr) b.tooltip = tooltip;
  b.glyph = glyph;
  model.buttons.push_back(std::move(b));
  return true;
}

bool Toolbar_AddSeparator(ToolbarModel& model) {
  if (model.buttons.size() >= kToolbarMaxButtons) return false;
  ToolbarButton b;
  b.type = kButtonSeparator;
  b.enabled = 0;
  model.buttons.push_back(std::move(b));
  return true;
}

bool Toolbar_SetButtonEnabled(ToolbarModel& model, int id, bool enabled) {
  ToolbarButton* b = Find(model, id);
  if (b == nullptr) return false;
  b->enabled = enabled ? 1 : 0;
  b->state = enabled ? kVisualNormal : kVisualDisabled;
  return true;
}

// The result tells whether a toggle with this id exists, not whether its check changed.
bool Toolbar_SetButtonChecked(ToolbarModel& model, int id, bool checked) {
  ToolbarButton* b = Find(model, id);
  if (b == nullptr || b->type != kButtonToggle) return false;
  b->checked = checked ? 1 : 0;
  b->state = checked ? kVisualChecked : kVisualNormal;
  return true;
}

bool Toolbar_ShowTable(ToolbarModel& model, const TableToggles& table) {
  bool any = Toolbar_SetButtonChecked(model, IDM_SEARCH, table.search);
  // The call stands left of ||, so it runs even when an earlier one succeeded; swapped, the
  // remaining toggles would keep the previous table's checks.
  any = Toolbar_SetButtonChecked(model, IDM_FORMULAS, table.formulas) || any;
  return Toolbar_SetButtonChecked(model, IDM_VIEW_FILTERS, table.filters) || any;
}

bool Toolbar_SetButtonMarked(ToolbarModel& model, int id, bool marked) {
  ToolbarButton* b = Find(model, id);
  if (b == nullptr) return false;
  b->marked = marked ? 1 : 0;
  return true;
}

const ToolbarButton* Toolbar_FindButton(const ToolbarModel& model, int id) {
  // Casting const away holds because Find writes nothing and the result is const again.
  return Find(const_cast<ToolbarModel&>(model), id);
}

// Works left to right in two passes: first undo directly followed by redo becomes a group, then x
// advances past each visible entry. Running it again gives the same groups, so it can follow every
// change of font, labels or visibility.
void Toolbar_RecalculateLayout(ToolbarModel& model, const MeasureText& measure,
                               float clientHeightDip) {
  const int entries = static_cast<int>(model.buttons.size());
  for (int i = 0; i + 1 < entries; ++i) {
    ToolbarButton& b = At(model, i);
    if (b.commandId == kToolbarUndoId && At(model, i + 1).commandId == kToolbarRedoId) {
      // The undo entry turns into the group while staying its first member, so no entry is added
      // and the indexes held in hover and pressed stay valid.
      b.type = kButtonGroup;
      b.groupMembers = {i, i + 1, 0, 0};
      b.groupMemberCount = 2;
    }
  }
  const float h = static_cast<float>(model.height);
  const float bh = static_cast<float>(model.buttonHeight);
  float x = 12;
  for (int i = 0; i < entries; ++i) {
    ToolbarButton& b = At(model, i);
    // Group members are skipped because their group places them.
    if (b.visible == 0 || IsGroupMember(model, i)) continue;
    if (b.type == kButtonSeparator) {
      const float top = (h - kSquare) / 2;
      b.rect = {x, top, x + 1, top + kSquare};
      x += 5;
      // Looks ahead to the next entry that takes up room; when that is a group, the separator gets
      // 4 more DIP after it.
      for (int n = i + 1; n < entries; ++n) {
        if (At(model, n).visible == 0 || IsGroupMember(model, n)) continue;
        if (At(model, n).type == kButtonGroup) x += 4;
        break;
      }
    } else if (b.type == kButtonGroup) {
      // Groups are centred on the client height passed in, the other entries on model.height; 14
      // is half the 28 of a square.
      const float top = clientHeightDip / 2 - 14;
      for (int m = 0; m < b.groupMemberCount; ++m) {
        const float left = x + 36 * static_cast<float>(m);
        At(model, Member(b, m)).rect = {left, top, left + kSquare, top + kSquare};
      }
      // Two members at 36 each, the 28 square plus 8 of space.
      x += 72;
    } else if (b.label.has_value()) {
      const ButtonSize size = CalculateButtonSize(measure, *b.label, 3, 15);
      const float top = (h - bh) / 2;
      b.rect = {x, top, x + size.width, top + size.height};
      x += size.width + 4;
    } else {
      const float top = (h - kSquare) / 2;
      b.rect = {x, top, x + 90, top + kSquare};
      x += 94;
    }
  }
}

int Toolbar_HitTestDip(const ToolbarModel& model, float x, float y) {
  const int entries = static_cast<int>(model.buttons.size());
  for (int i = 0; i < entries; ++i) {
    const ToolbarButton& b = At(model, i);
    if (b.type == kButtonSeparator || b.visible == 0) continue;
    if (b.type == kButtonGroup) {
      for (int m = 0; m < b.groupMemberCount; ++m) {
        // Answers with the member's index rather than the group's, so hover, press and command id
        // belong to undo or redo separately.
        if (At(model, Member(b, m)).rect.Contains(x, y)) return Member(b, m);
      }
      continue;
    }
    if (b.rect.Contains(x, y)) return i;
  }
  return -1;
}

// One line for the point in pixels and DIP with the result, then one per button with its
// rectangle, so a wrong hit can be compared with the layout it was tested against. snprintf cuts
// lines that outgrow the buffer.
std::string Toolbar_HitTestReport(const ToolbarModel& model, int x, int y, int widthPx,
                                  int heightPx, int result) {
  char line[200];
  std::snprintf(line, sizeof line,
                "hit test #%d: point %d,%d px (%.1f,%.1f DIP) toolbar %dx%d px dpi %.0f -> %d\n",
                model.hitTests, x, y, static_cast<double>(x) / static_cast<double>(model.scale),
                static_cast<double>(y) / static_cast<double>(model.scale), widthPx, heightPx,
                static_cast<double>(96 * model.scale), result);
  std::string report = line;
  for (size_t i = 0; i < model.buttons.size(); ++i) {
    const ToolbarButton& b = model.buttons[i];
    std::snprintf(line, sizeof line, "  [%zu] id %d type %d visible %d rect %.1f,%.1f-%.1f,%.1f\n",
                  i, b.commandId, b.type, b.visible, static_cast<double>(b.rect.left),
                  static_cast<double>(b.rect.top), static_cast<double>(b.rect.right),
                  static_cast<double>(b.rect.bottom));
    report += line;
  }
  return report;
}

int Toolbar_HitTest(ToolbarModel& model, int x, int y, int widthPx, int heightPx) {
  const float scale = model.scale > 0 ? model.scale : 1.0f;
  const int hit =
      Toolbar_HitTestDip(model, static_cast<float>(x) / scale, static_cast<float>(y) / scale);
  if (model.hitTests < kToolbarHitTestLogged) {
    // Counted before the file is opened, so a failed open also uses up one of the logged tests and
    // the attempts come to an end.
    ++model.hitTests;
    if (std::FILE* file = OpenForAppend(kToolbarHitTestFile)) {
      const std::string report = Toolbar_HitTestReport(model, x, y, widthPx, heightPx, hit);
      std::fwrite(report.data(), 1, report.size(), file);
      std::fclose(file);
    }
  }
  return hit;
}

// Swaps only the normal and hover looks, so a pressed, checked or disabled button keeps its own
// while the pointer passes. False means the same button is still under the pointer and nothing
// changed.
bool Toolbar_OnMouseMove(ToolbarModel& model, int hit) {
  if (hit == model.hover) return false;
  if (model.hover >= 0 && At(model, model.hover).state == kVisualHover) {
    At(model, model.hover).state = kVisualNormal;
  }
  model.hover = hit;
  if (hit >= 0 && At(model, hit).state == kVisualNormal) At(model, hit).state = kVisualHover;
  return true;
}

bool Toolbar_OnButtonDown(ToolbarModel& model, int hit) {
  if (hit < 0) return false;
  model.pressed = hit;
  At(model, hit).state = kVisualPressed;
  return true;
}

std::optional<int> Toolbar_OnButtonUp(ToolbarModel& model, int hit) {
  const int pressed = model.pressed;
  // Cleared before any return, so each press is answered by at most one release.
  model.pressed = -1;
  if (pressed < 0) return std::nullopt;
  ToolbarButton& b = At(model, pressed);
  // Releasing over another button, or over none, drops the click without a command.
  if (hit != pressed) {
    b.state = kVisualNormal;
    return std::nullopt;
  }
  if (b.type == kButtonToggle) {
    // The check flips before the command id is returned, so the caller already finds the new value
    // in the model.
    b.checked = b.checked != 0 ? 0 : 1;
    b.state = b.checked != 0 ? kVisualChecked : kVisualHover;
  } else {
    b.state = kVisualHover;
  }
  return b.commandId;
}

bool Toolbar_OnMouseLeave(ToolbarModel& model) {
  if (model.hover >= 0 && At(model, model.hover).state == kVisualHover) {
    At(model, model.hover).state = kVisualNormal;
  }
  // The pressed index is kept, so a release after leaving is still matched with its press.
  model.hover = -1;
  return true;
}

// Packs the values a paint depends on as raw bytes, for comparing and not for reading: equal
// strings mean an equal picture. Hover and pressed show through each button's state, and a tooltip
// change makes no difference. A new field that affects drawing has to be added here, or its change
// would go unnoticed.
std::string Toolbar_DrawnState(const ToolbarModel& model) {
  std::string state;
  const auto put = [&state](const auto& value) {
    state.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  put(model.scale);
  put(model.fontSize);
  put(model.height);
  put(model.buttons.size());
  for (const ToolbarButton& b : model.buttons) {
    put(b.commandId);
    put(b.type);
    put(b.state);
    put(b.glyph);
    put(b.rect);
    put(b.enabled);
    put(b.visible);
    put(b.checked);
    put(b.marked);
    put(b.groupMemberCount);
    put(b.groupMembers);
    // Separates a missing label from an empty one, which are laid out differently; the length
    // before the text keeps neighbouring fields from running together.
    put(b.label.has_value());
    const std::wstring label = b.label.value_or(L"");
    put(label.size());
    state.append(reinterpret_cast<const char*>(label.data()), label.size() * sizeof(wchar_t));
  }
  return state;
}
