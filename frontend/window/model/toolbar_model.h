#pragma once
// The toolbar's buttons without a window: metrics, layout, hit test and the hover/press state
// machine. The window part (toolbar.h) measures labels with DirectWrite through a callback,
// draws and forwards mouse messages here. Interface thread only.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/window/model/dip_rect.h"

inline constexpr int kToolbarMaxButtons = 32;
inline constexpr int kToolbarUndoId = 106;
inline constexpr int kToolbarRedoId = 107;
// The first hit tests of a process append their geometry here (relative to the current
// directory, which the program sets to its own folder), when the file can be opened.
inline constexpr const char* kToolbarHitTestFile = "build/toolbar_hittest.txt";
inline constexpr int kToolbarHitTestLogged = 20;

enum ToolbarButtonType {
  kButtonPush = 0,
  kButtonToggle = 1,
  kButtonSeparator = 3,
  kButtonGroup = 4
};
enum ToolbarVisual {
  kVisualNormal = 0,
  kVisualHover = 1,
  kVisualPressed = 2,
  kVisualDisabled = 3,
  kVisualChecked = 4
};

struct ToolbarButton {
  int commandId = -1;  // -1 for a separator
  int type = kButtonPush;
  int state = kVisualNormal;
  std::optional<std::wstring> label;
  std::optional<std::wstring> tooltip;  // kept, never shown
  wchar_t glyph = 0;                    // drawn when there is no label
  DipRect rect;
  int enabled = 1;
  int visible = 1;
  int checked = 0;
  std::array<int, 4> groupMembers{};
  int groupMemberCount = 0;
  int marked = 0;
};

struct ToolbarModel {
  std::vector<ToolbarButton> buttons;
  int hover = -1;
  int pressed = -1;
  float scale = 1.0f;
  float fontSize = 0;    // DIP; 0 until the fonts exist
  int height = 0;        // DIP
  int buttonHeight = 0;  // DIP
  int hitTests = 0;      // calls of Toolbar_HitTest, for the diagnostic file
};

// A label laid out with the toolbar's label format on one line (wrap false, box maxWidth x
// maxHeight) or wrapped at maxWidth. False when it cannot be laid out.
struct TextExtent {
  float width = 0, height = 0;
  int lines = 1;
};
using MeasureText = std::function<bool(std::wstring_view text, float maxWidth, float maxHeight,
                                       bool wrap, TextExtent* out)>;

struct ButtonSize {
  float width = 0, height = 0;
  bool wrapped = false;
  int lines = 1;
};
// Between minChars and maxChars "M" widths plus 16 DIP padding on each side; a label too wide for
// the maximum wraps onto at most two lines. Without a measure: 100 x 40.
ButtonSize CalculateButtonSize(const MeasureText& measure, std::wstring_view label, int minChars,
                               int maxChars);

// Button height f x 2.5 + 16 and toolbar height that + 16, as whole DIP (f = 12 before the fonts).
void Toolbar_UpdateMetrics(ToolbarModel& model);
// The window's height in pixels: (int)(height x scale).
int Toolbar_PixelHeight(const ToolbarModel& model);

// False when 32 entries exist.
bool Toolbar_AddButton(ToolbarModel& model, int id, int type, const wchar_t* label,
                       const wchar_t* tooltip, wchar_t glyph);
bool Toolbar_AddSeparator(ToolbarModel& model);
// Each returns whether a button with the id exists (and so a repaint is due).
bool Toolbar_SetButtonEnabled(ToolbarModel& model, int id, bool enabled);
bool Toolbar_SetButtonChecked(ToolbarModel& model, int id, bool checked);  // toggles only
bool Toolbar_SetButtonMarked(ToolbarModel& model, int id, bool marked);
const ToolbarButton* Toolbar_FindButton(const ToolbarModel& model, int id);

// The toggles that show the active table's own state (its search and formula panels, its filter
// row), set from it together: after a tab switch none keeps the previous table's state. True
// when the toolbar holds any of them.
struct TableToggles {
  bool search = false, formulas = false, filters = false;
};
bool Toolbar_ShowTable(ToolbarModel& model, const TableToggles& table);

// Lays the entries out left to right from x 12; Undo directly followed by Redo becomes a group
// of two 28 x 28 squares. clientHeightDip is the window's client height (the group's centre).
void Toolbar_RecalculateLayout(ToolbarModel& model, const MeasureText& measure,
                               float clientHeightDip);

// The entry under a point in DIP (a group answers with its member), -1 for none. Disabled
// buttons are hit like others.
int Toolbar_HitTestDip(const ToolbarModel& model, float x, float y);
// The same for a point in pixels; the first 20 calls of the process also append their point,
// the window's size and DPI and every rectangle to kToolbarHitTestFile.
int Toolbar_HitTest(ToolbarModel& model, int x, int y, int widthPx, int heightPx);
// The diagnostic block of one hit test.
std::string Toolbar_HitTestReport(const ToolbarModel& model, int x, int y, int widthPx,
                                  int heightPx, int result);

// Mouse state machine over hit-test results; each returns whether a repaint is due.
bool Toolbar_OnMouseMove(ToolbarModel& model, int hit);
bool Toolbar_OnButtonDown(ToolbarModel& model, int hit);
// Ends a press; the command to send when the release hits the pressed button, else nullopt.
std::optional<int> Toolbar_OnButtonUp(ToolbarModel& model, int hit);
bool Toolbar_OnMouseLeave(ToolbarModel& model);
// Everything the toolbar's drawing reads from the model, as one text: two models draw the same
// pixels at the same width exactly when their texts are equal.
std::string Toolbar_DrawnState(const ToolbarModel& model);
