/*
 * Registers menus by name and dispatches hotkeys to commands. Context menus and named menus live
 * in separate maps, so the same name may appear in both, and getMenu looks at the named ones
 * alone. Main menu entries are submenu items of one Menu made by the constructor.
 */
#include "spreadsheet/ui/menu/menu_controller.h"

#include <utility>

namespace tablarium::ui::menu {

std::shared_ptr<IMenu> MenuController::createContextMenu(const std::string& name) {
  auto menu = std::make_shared<Menu>();
  // A replaced menu lives on for as long as someone else holds it, but changes to it no longer
  // reach the one stored here.
  contextMenus_[name] = menu;
  return menu;
}

std::shared_ptr<IMenu> MenuController::createMenu(const std::string& name) {
  auto menu = std::make_shared<Menu>();
  menus_[name] = menu;
  return menu;
}

std::shared_ptr<IMenu> MenuController::recreateContextMenu(const std::string& name) {
  return createContextMenu(name);
}

void MenuController::registerMenu(const std::string& name, std::shared_ptr<IMenu> menu) {
  menus_[name] = std::move(menu);
}

std::shared_ptr<IMenu> MenuController::getMenu(const std::string& name) const {
  auto it = menus_.find(name);
  return it == menus_.end() ? nullptr : it->second;
}

bool MenuController::isMenuEnabled(const std::string& name) const {
  const auto menu = getMenu(name);
  return menu && menu->isEnabled();
}

std::shared_ptr<IMenu> MenuController::addMainMenu(const std::string& id, const std::string& text) {
  return mainMenu_->addSubmenu(id, text);
}

void MenuController::removeMainMenu(const std::string& id) {
  // Takes the id given to addMainMenu; an unknown id changes nothing.
  mainMenu_->removeItem(id);
}

void MenuController::bindHotkey(std::shared_ptr<toolbar::ICommand> command, const Hotkey& hotkey) {
  // Must come before the next line, which moves the pointer away and would leave a null key here.
  commandHotkeys_[command] = hotkey;
  hotkeyCommands_[hotkey] = std::move(command);
}

void MenuController::unbindHotkey(const Hotkey& hotkey) {
  auto it = hotkeyCommands_.find(hotkey);
  if (it == hotkeyCommands_.end()) return;
  commandHotkeys_.erase(it->second);
  hotkeyCommands_.erase(it);
}

bool MenuController::handleHotkey(const Hotkey& hotkey) {
  auto it = hotkeyCommands_.find(hotkey);
  // A null command can be bound, so the stored pointer is tested as well as the lookup.
  if (it == hotkeyCommands_.end() || !it->second) return false;
  const auto command = it->second;  // the command may unbind itself
  if (!command->canExecute()) return false;
  command->execute();
  return true;
}

}  // namespace tablarium::ui::menu
