/*
 * Keeps a toolbar's groups and items in nested vectors and carries out clicks on them. The adders
 * build an item with makeItem and hand it to add, which picks the group; the setters look an item
 * up by id and write to it in place, some only for the types that carry the field. In clickItem
 * control passes to the host's code: the command, the toggle callback, the listeners, then the
 * click callback. Pointers into the vectors go stale when items or groups are added or removed, so
 * none is kept across the command.
 */
#include "spreadsheet/ui/toolbar/toolbar.h"

#include <algorithm>
#include <utility>

namespace tablarium::ui::toolbar {
namespace {

constexpr const char* kDefaultGroup = "default";

// Combo boxes pass both this test and hasValue: they carry a list and a text, which are set
// independently.
bool hasOptions(const ToolBarItem& it) {
  return it.type == ToolBarItemType::Dropdown || it.type == ToolBarItemType::ComboBox;
}

bool hasValue(const ToolBarItem& it) {
  return it.type == ToolBarItemType::TextInput || it.type == ToolBarItemType::ComboBox;
}

ToolBarItem makeItem(ToolBarItemType type, const std::string& id, const std::string& text,
                     const std::string& icon, const std::string& tooltip) {
  ToolBarItem it;
  it.type = type;
  it.id = id;
  it.text = text;
  it.icon = icon;
  // The label is copied here once; a later setItemText leaves the tooltip as it was.
  it.tooltip = tooltip.empty() ? text : tooltip;
  return it;
}

}  // namespace

ToolBar::ToolBar() {
  clear();
}

// The const_cast is sound because this method is non-const, so the groups it reaches are too. One
// lookup thus serves readers and setters.
ToolBarItem* ToolBar::item(const std::string& id) {
  return const_cast<ToolBarItem*>(std::as_const(*this).findItem(id));
}

ToolBarGroup* ToolBar::group(const std::string& name) {
  return const_cast<ToolBarGroup*>(std::as_const(*this).findGroup(name));
}

const ToolBarItem* ToolBar::findItem(const std::string& id) const {
  for (const auto& g : groups_) {
    for (const auto& it : g.items) {
      if (it.id == id) return &it;
    }
  }
  return nullptr;
}

const ToolBarGroup* ToolBar::findGroup(const std::string& name) const {
  auto g = std::find_if(groups_.begin(), groups_.end(),
                        [&](const ToolBarGroup& x) { return x.name == name; });
  return g == groups_.end() ? nullptr : &*g;
}

// The group is looked up by name on each call. After removeGroup on the current group, items are
// dropped until beginGroup creates it again or endGroup returns to the default one.
void ToolBar::add(ToolBarItem it) {
  if (auto* g = group(currentGroup_.empty() ? kDefaultGroup : currentGroup_)) {
    g->items.push_back(std::move(it));
  }
}

void ToolBar::addButton(const std::string& id, const std::string& text,
                        std::shared_ptr<ICommand> command, const std::string& icon,
                        const std::string& tooltip) {
  auto it = makeItem(ToolBarItemType::Button, id, text, icon, tooltip);
  it.command = std::move(command);
  add(std::move(it));
}

void ToolBar::addToggleButton(const std::string& id, const std::string& text,
                              std::shared_ptr<ICommand> command, const std::string& icon,
                              const std::string& tooltip) {
  auto it = makeItem(ToolBarItemType::ToggleButton, id, text, icon, tooltip);
  it.command = std::move(command);
  add(std::move(it));
}

void ToolBar::addDropdown(const std::string& id, const std::string& text,
                          const std::vector<std::string>& options, const std::string& icon,
                          const std::string& tooltip) {
  auto it = makeItem(ToolBarItemType::Dropdown, id, text, icon, tooltip);
  it.options = options;
  add(std::move(it));
}

void ToolBar::addSeparator() {
  add(makeItem(ToolBarItemType::Separator, "", "", "", ""));
}

void ToolBar::addTextInput(const std::string& id, const std::string& value, std::int32_t width) {
  auto it = makeItem(ToolBarItemType::TextInput, id, "", "", "");
  it.value = value;
  it.width = width;
  add(std::move(it));
}

void ToolBar::addComboBox(const std::string& id, const std::vector<std::string>& options,
                          const std::string& value) {
  auto it = makeItem(ToolBarItemType::ComboBox, id, "", "", "");
  it.options = options;
  it.value = value;
  add(std::move(it));
}

void ToolBar::beginGroup(const std::string& name) {
  currentGroup_ = name;
  // A group that exists keeps its items, its visibility and its place; a new one goes last, which
  // also puts it last in findItem's search.
  if (!findGroup(name)) groups_.push_back(ToolBarGroup{name, {}, true});
}

void ToolBar::setGroupVisible(const std::string& name, bool visible) {
  if (auto* g = group(name)) g->visible = visible;
}

void ToolBar::setItemState(const std::string& id, bool enabled, bool checked) {
  auto* it = item(id);
  if (!it) return;
  it->state = enabled ? ToolBarItemState::Normal : ToolBarItemState::Disabled;
  // One field holds the whole state, so Checked replaces the Disabled set above, and clickItem
  // then accepts the item.
  if (checked && it->type == ToolBarItemType::ToggleButton) it->state = ToolBarItemState::Checked;
}

void ToolBar::setItemEnabled(const std::string& id, bool enabled) {
  if (auto* it = item(id))
    it->state = enabled ? ToolBarItemState::Normal : ToolBarItemState::Disabled;
}

void ToolBar::setItemChecked(const std::string& id, bool checked) {
  auto* it = item(id);
  if (it && it->type == ToolBarItemType::ToggleButton)
    it->state = checked ? ToolBarItemState::Checked : ToolBarItemState::Normal;
}

void ToolBar::setItemVisible(const std::string& id, bool visible) {
  if (auto* it = item(id)) it->visible = visible;
}

void ToolBar::setItemText(const std::string& id, const std::string& text) {
  if (auto* it = item(id)) it->text = text;
}

void ToolBar::setItemTooltip(const std::string& id, const std::string& tooltip) {
  if (auto* it = item(id)) it->tooltip = tooltip;
}

void ToolBar::setItemOptions(const std::string& id, const std::vector<std::string>& options) {
  auto* it = item(id);
  if (!it || !hasOptions(*it)) return;
  it->options = options;
  // The old index could lie past the end of the new list. A combo box keeps its value.
  it->selectedIndex = -1;
}

void ToolBar::setSelectedIndex(const std::string& id, std::int32_t index) {
  auto* it = item(id);
  if (!it || !hasOptions(*it)) return;
  // With three options, 0 to 2 are taken, while -1 and 3 leave the selection alone; only
  // setItemOptions clears it. The sign is tested before the cast to an unsigned type.
  if (index >= 0 && static_cast<std::size_t>(index) < it->options.size()) it->selectedIndex = index;
}

std::int32_t ToolBar::getSelectedIndex(const std::string& id) const {
  const auto* it = findItem(id);
  return it && hasOptions(*it) ? it->selectedIndex : -1;
}

void ToolBar::setItemValue(const std::string& id, const std::string& value) {
  auto* it = item(id);
  if (it && hasValue(*it)) it->value = value;
}

std::string ToolBar::getItemValue(const std::string& id) const {
  const auto* it = findItem(id);
  return it && hasValue(*it) ? it->value : std::string();
}

void ToolBar::setItemHotkey(const std::string& id, input::KeyCode key,
                            const input::KeyModifiers& modifiers) {
  if (auto* it = item(id)) {
    it->key = key;
    it->modifiers = modifiers;
  }
}

void ToolBar::clear() {
  groups_.clear();
  currentGroup_.clear();
  beginGroup(kDefaultGroup);
  // beginGroup has just made the default group current; this returns to the state outside any
  // group.
  currentGroup_.clear();
}

// Removes every item with the id in all groups, whereas the lookups stop at the first.
void ToolBar::removeItem(const std::string& id) {
  for (auto& g : groups_) {
    std::erase_if(g.items, [&](const ToolBarItem& it) { return it.id == id; });
  }
}

void ToolBar::removeGroup(const std::string& name) {
  std::erase_if(groups_, [&](const ToolBarGroup& g) { return g.name == name; });
}

// Null is refused here because clickItem calls each entry unchecked. A listener added twice is
// told twice.
void ToolBar::addListener(std::shared_ptr<IToolBarListener> listener) {
  if (listener) listeners_.push_back(std::move(listener));
}

void ToolBar::removeListener(const IToolBarListener* listener) {
  std::erase_if(listeners_, [listener](const auto& l) { return l.get() == listener; });
}

// Visibility plays no part, and a command that cannot run stops neither the flip nor the
// notifications.
void ToolBar::clickItem(const std::string& id) {
  const auto* it = findItem(id);
  if (!it || it->state == ToolBarItemState::Disabled) return;
  // The command may change the toolbar: keep what we need, look the item up again afterwards.
  if (auto command = it->command; command && command->canExecute()) command->execute();
  // The command may have removed the item or moved it in memory, so the earlier pointer must not
  // be used.
  it = findItem(id);
  if (it && it->type == ToolBarItemType::ToggleButton) {
    // The flip starts from the state the command left: if it set a Normal button to Checked, the
    // button ends Normal and onToggled gets false.
    const bool checked = it->state != ToolBarItemState::Checked;
    // Set before the callback, so that onToggled finds the new state in the toolbar.
    setItemChecked(id, checked);
    if (onToggled) onToggled(id, checked);
  }
  // The copy keeps the loop valid and the listeners alive if one adds or removes listeners. One
  // removed during this click is still told of it; one added waits for the next.
  const auto snapshot = listeners_;
  for (const auto& l : snapshot) l->onItemClicked(id);
  if (onItemClicked) onItemClicked(id);
}

}  // namespace tablarium::ui::toolbar
