/*
 * Keeps a menu's ordered items and turns a click on an id into state changes, a command run and
 * callbacks. The add methods build a MenuItem, append it and hand back a shared pointer, so later
 * changes by the caller show in the menu. A click goes through findItem, which also descends into
 * submenus, so one menu can serve the clicks of its whole tree and report them through its own
 * callbacks.
 */
#include "spreadsheet/ui/menu/menu.h"

#include <algorithm>
#include <utility>

namespace tablarium::ui::menu {

std::shared_ptr<IMenuItem> Menu::addItem(const std::string& id, const std::string& text,
                                         std::shared_ptr<toolbar::ICommand> command,
                                         const Hotkey& hotkey) {
  auto item = std::make_shared<MenuItem>(id, text, MenuItemType::Normal);
  item->setCommand(std::move(command));
  item->setHotkey(hotkey);
  items_.push_back(item);
  return item;
}

std::shared_ptr<IMenuItem> Menu::addCheckItem(const std::string& id, const std::string& text,
                                              std::shared_ptr<toolbar::ICommand> command,
                                              bool checked) {
  auto item = std::make_shared<MenuItem>(id, text, MenuItemType::Checkbox);
  item->setCommand(std::move(command));
  // The initial state is set directly, so onCheckChanged isn't told about it.
  item->setChecked(checked);
  items_.push_back(item);
  return item;
}

std::shared_ptr<IMenuItem> Menu::addRadioItem(const std::string& id, const std::string& text,
                                              const std::string& group,
                                              std::shared_ptr<toolbar::ICommand> command,
                                              bool checked) {
  auto item = std::make_shared<MenuItem>(id, text, MenuItemType::Radio);
  item->setCommand(std::move(command));
  item->setGroup(group);
  // Runs before the item joins items_, which works because selectRadio checks the item it is given
  // after clearing the listed ones.
  if (checked) selectRadio(item);
  items_.push_back(item);
  return item;
}

void Menu::selectRadio(const std::shared_ptr<IMenuItem>& item) {
  const std::string group = item->getGroup();
  // Clears the whole group, including the item itself if it is already listed; the check must
  // therefore be set after this loop.
  for (const auto& other : items_) {
    if (other->getType() == MenuItemType::Radio && other->getGroup() == group)
      other->setChecked(false);
  }
  item->setChecked(true);
  radioSelection_[group] = item->getId();
}

std::shared_ptr<IMenu> Menu::addSubmenu(const std::string& id, const std::string& text) {
  auto submenu = std::make_shared<Menu>();
  auto item = std::make_shared<MenuItem>(id, text, MenuItemType::Submenu);
  item->setSubmenu(submenu);
  items_.push_back(std::move(item));
  // The caller gets the submenu to fill; the item that carries it can be reached through
  // findItem(id).
  return submenu;
}

void Menu::addSeparator() {
  items_.push_back(std::make_shared<MenuItem>("", "", MenuItemType::Separator));
}

std::shared_ptr<IMenuItem> Menu::findItem(const std::string& id) const {
  for (const auto& item : items_) {
    // With duplicate ids the first match wins: an item comes before the contents of its own
    // submenu, and those come before later siblings.
    if (item->getId() == id) return item;
    if (item->getType() == MenuItemType::Submenu) {
      if (auto sub = item->getSubmenu()) {
        if (auto found = sub->findItem(id)) return found;
      }
    }
  }
  return nullptr;
}

void Menu::removeItem(const std::string& id) {
  // Removes each item of this menu with the id, not just the first.
  std::erase_if(items_, [&](const auto& item) { return item->getId() == id; });
}

void Menu::clear() {
  items_.clear();
  radioSelection_.clear();
}

void Menu::addExistingItem(std::shared_ptr<IMenuItem> item) {
  // Null is dropped because the other methods dereference the entries of items_ without a check.
  if (item) items_.push_back(std::move(item));
}

void Menu::handleItemClick(const std::string& id) {
  const auto item = findItem(id);  // held: a callback may remove it from the menu
  if (!item || !item->isEnabled() || !item->isVisible()) return;
  if (item->getType() == MenuItemType::Checkbox) {
    const bool checked = !item->isChecked();
    item->setChecked(checked);
    if (onCheckChanged_) onCheckChanged_(id, checked);
  } else if (item->getType() == MenuItemType::Radio) {
    selectRadio(item);
    if (onCheckChanged_) onCheckChanged_(id, true);
  }
  // Runs after the check state has changed, so the command sees the new state.
  item->execute();
  // Told even when the item has no command or the command could not run.
  if (onItemClicked_) onItemClicked_(id);
}

}  // namespace tablarium::ui::menu
