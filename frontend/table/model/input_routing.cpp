/*
 * Decides which one component gets a mouse or key event, by testing the flags of an
 * InputRouteState in a fixed order where the first match wins. The Route_ functions only read that
 * snapshot, so a caller has to fill it afresh for each event. The Keys_ functions keep the one
 * lasting piece of state, keysToGrid on the Grid: a routed press sets or clears it, and it comes
 * back as gridHasKeys when the next key or character is routed.
 */
#include "frontend/table/model/input_routing.h"

#include "frontend/table/model/grid.h"
#include "frontend/table/model/grid_input.h"

namespace {

constexpr int kVirtualPageUp = 0x21, kVirtualPageDown = 0x22, kVirtualF3 = 0x72;

// The open panel under the point, searched in the order search, replace, formula.
InputTarget PanelUnder(const InputRouteState& s) {
  // Both flags are required, so a point flag left set for a closed panel has no effect.
  if (s.searchOpen && s.inSearch) return InputTarget::kSearch;
  if (s.replaceOpen && s.inReplace) return InputTarget::kReplace;
  if (s.formulaOpen && s.inFormula) return InputTarget::kFormula;
  return InputTarget::kNothing;
}

// The first open panel, which takes keys and characters.
InputTarget OpenPanel(const InputRouteState& s) {
  if (s.searchOpen) return InputTarget::kSearch;
  if (s.replaceOpen) return InputTarget::kReplace;
  if (s.formulaOpen) return InputTarget::kFormula;
  return InputTarget::kGrid;
}

}  // namespace

InputTarget Route_LeftDown(const InputRouteState& s) {
  // A press inside the menu does nothing yet; the release picks the item, through kMenu in
  // Route_LeftUp.
  if (s.menuOpen) return s.inMenu ? InputTarget::kNothing : InputTarget::kCloseMenu;
  if (s.scrollbarTook) return InputTarget::kScrollbar;
  // The band is settled before the parameters popup and the editor: a press there that hits no
  // open panel ends as kNothing and neither closes the popup nor commits the edit.
  if (s.inBottomBand) return PanelUnder(s);
  if (s.parametersOpen)
    return s.inParameters ? InputTarget::kNothing : InputTarget::kCloseParameters;
  if (const InputTarget panel = PanelUnder(s); panel != InputTarget::kNothing) return panel;
  if (!s.editorOpen) return InputTarget::kGrid;
  return s.inEditor ? InputTarget::kEditor : InputTarget::kCommitEditor;
}

InputTarget Route_LeftUp(const InputRouteState& s) {
  if (s.parametersOpen) return s.inParameters ? InputTarget::kParameters : InputTarget::kNothing;
  if (s.menuOpen) return s.inMenu ? InputTarget::kMenu : InputTarget::kCloseMenu;
  return s.editorOpen ? InputTarget::kEditor : InputTarget::kGrid;
}

InputTarget Route_DoubleClick(const InputRouteState& s) {
  if (s.scrollbarTook) return InputTarget::kScrollbar;
  if (s.inScrollbarStrip) return InputTarget::kNothing;
  // The replace box's fields count their own clicks: the second press of a double click is one.
  if (s.replaceOpen && s.inReplace) return InputTarget::kReplace;
  // These already had the first press, so the second must not reach the grid cell beneath them.
  if ((s.searchOpen && s.inSearch) || (s.formulaOpen && s.inFormula) ||
      (s.editorOpen && s.inEditor)) {
    return InputTarget::kRepaintOnly;
  }
  return InputTarget::kGrid;
}

InputTarget Route_RightDown(const InputRouteState& s) {
  if (s.inScrollbarStrip) return InputTarget::kNothing;
  // Unlike a left press, a right press closes the menu even when the point is inside it.
  if (s.menuOpen) return InputTarget::kCloseMenu;
  if (s.formulaOpen && s.inFormula) return InputTarget::kFormula;
  if (s.searchOpen && s.inSearch) return InputTarget::kSearch;
  if (s.parametersOpen && !s.inParameters) return InputTarget::kCloseParameters;
  if (s.editorOpen) return s.inEditor ? InputTarget::kEditor : InputTarget::kCloseEditor;
  return s.inStatusBand ? InputTarget::kNothing : InputTarget::kGrid;
}

InputTarget Route_Key(const InputRouteState& s, int virtualKey) {
  // The editor comes before gridHasKeys, which may still be set from the press on the grid that
  // preceded the edit.
  if (s.editorOpen) return InputTarget::kEditor;
  if (s.filterInputActive) return InputTarget::kGrid;
  // F3 steps through the open search panel's hits wherever the keys are.
  if (s.gridHasKeys)
    return virtualKey == kVirtualF3 && s.searchOpen ? InputTarget::kSearch : InputTarget::kGrid;
  const InputTarget panel = OpenPanel(s);
  const bool page = virtualKey == kVirtualPageUp || virtualKey == kVirtualPageDown;
  // With the search panel holding the keys, Page Down (0x22) gives kGridAfterFocus; with only the
  // formula panel open it stays kFormula, and with no panel it is kGrid.
  if (page && (panel == InputTarget::kSearch || panel == InputTarget::kReplace)) {
    return InputTarget::kGridAfterFocus;
  }
  return panel;
}

InputTarget Route_Char(const InputRouteState& s) {
  if (s.editorOpen) return InputTarget::kEditor;
  if (s.filterInputActive || s.gridHasKeys) return InputTarget::kGrid;
  return OpenPanel(s);
}

EditKey Keys_EditKey(int virtualKey, bool ctrl) {
  switch (virtualKey) {
    case kKeyBack:
      return EditKey::Backspace;
    case kKeyDelete:
      return EditKey::Delete;
    case kKeyHome:
      return EditKey::Home;
    case kKeyEnd:
      return EditKey::End;
    case kKeyLeft:
      return EditKey::Left;
    case kKeyRight:
      return EditKey::Right;
    case kKeyReturn:
      return EditKey::Enter;
    case kKeyTab:
      return EditKey::Tab;
    case kKeyEscape:
      return EditKey::Escape;
    case 'A':
      // Without Ctrl the letter is Other, so typing a plain "a" is not taken for a command.
      return ctrl ? EditKey::A : EditKey::Other;
    case 'C':
      return ctrl ? EditKey::C : EditKey::Other;
    case 'V':
      return ctrl ? EditKey::V : EditKey::Other;
    case 'X':
      return ctrl ? EditKey::X : EditKey::Other;
    default:
      return EditKey::Other;
  }
}

void Keys_AfterPress(Grid* grid, InputTarget target) {
  if (grid == nullptr) return;
  switch (target) {
    case InputTarget::kGrid:
    case InputTarget::kCommitEditor:
      grid->keysToGrid = 1;
      return;
    case InputTarget::kSearch:
    case InputTarget::kReplace:
    case InputTarget::kFormula:
      Keys_ToPanel(grid);
      return;
    // Other targets, such as kScrollbar or kCloseMenu, leave the keys with whoever had them.
    default:
      return;
  }
}

void Keys_ToPanel(Grid* grid) {
  if (grid == nullptr) return;
  grid->keysToGrid = 0;
  // An active filter input would keep the keys (and its caret) from the panel's field.
  Grid_CancelFilterInput(grid);
}

bool Keys_GridHasThem(const Grid* grid) {
  return grid != nullptr && grid->keysToGrid != 0;
}
