#pragma once
// Which single component of the table window receives an input event: the scrollbars, the
// popups, the docked and floating panels, the in-cell editor or the grid. The window fills an
// InputRouteState from its components (each one's open flag and whether the point lies inside
// it) and calls the matching component. The scrollbars are asked first: the window sets
// scrollbarTook from HandleD2DScrollbarMouse, which it calls for a left press only while the popup
// menu is closed. Where a route says a component closes first (kCloseEditor on a right press),
// the window routes again with that component closed. Pure; interface thread only.
#include <cstdint>

#include "frontend/common/model/text_edit.h"

struct InputRouteState {
  bool scrollbarTook = false;  // HandleD2DScrollbarMouse took the press (asked first)
  bool inBottomBand = false;   // the point lies in the docked bottom panel's band
  bool parametersOpen = false, inParameters = false;
  bool menuOpen = false, inMenu = false;
  bool searchOpen = false, inSearch = false;
  bool replaceOpen = false, inReplace = false;
  bool formulaOpen = false, inFormula = false;
  bool editorOpen = false, inEditor = false;
  bool filterInputActive = false;
  bool gridHasKeys = false;       // a press on the grid took the keys from the open panel (Keys_*)
  bool inScrollbarStrip = false;  // either scrollbar's strip (double and right clicks)
  bool inStatusBand = false;      // within statusBarHeight of the bottom (right clicks)
};

enum class InputTarget {
  kNothing,
  kScrollbar,
  kCloseParameters,
  kCloseMenu,
  kMenu,
  kParameters,
  kSearch,
  kReplace,
  kFormula,
  kEditor,
  kCommitEditor,  // a press outside the open editor commits it and marks the table modified
  kCloseEditor,   // closes it without committing (right press outside it)
  kGrid,
  kGridAfterFocus,  // Page Up/Down from a panel: the window takes the focus, then the grid
  kRepaintOnly,
};

InputTarget Route_LeftDown(const InputRouteState& s);
// kEditor or kGrid after the open panels each had the release; kGrid also ends a scrollbar
// drag first.
InputTarget Route_LeftUp(const InputRouteState& s);
InputTarget Route_DoubleClick(const InputRouteState& s);
// The component that handles a right press before the grid's popup menus are considered;
// kGrid means a row-header, column-header or cell menu opens.
InputTarget Route_RightDown(const InputRouteState& s);
InputTarget Route_Key(const InputRouteState& s, int virtualKey);
InputTarget Route_Char(const InputRouteState& s);

// The text fields' key for a virtual key (Windows values): Backspace, Delete, Home, End, Left,
// Right, Enter, Tab and Escape, and with Ctrl the clipboard keys A, C, V and X; Other for the
// rest. The in-cell editor, the panels' fields and the filter input all read keys through it.
EditKey Keys_EditKey(int virtualKey, bool ctrl);

struct Grid;
// Who takes keys and characters while a panel is open. A press routed to the grid (a cell, a
// header, a filter input, or outside the open editor) gives them to the grid; a press in a
// panel gives them to that panel's field, and so does a panel opening, which also ends an active
// filter input as Escape does. F3 reaches the open search panel either way.
void Keys_AfterPress(Grid* grid, InputTarget target);
void Keys_ToPanel(Grid* grid);
bool Keys_GridHasThem(const Grid* grid);
