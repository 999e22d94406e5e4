#pragma once
// Holds a host's menus: the main menu (created with the controller), named menus and context
// menus, and a two-way binding between toolbar commands and hotkeys. Builds no menus of its own.
// Not thread-safe.
#include <map>
#include <memory>
#include <string>

#include "spreadsheet/ui/menu/hotkey.h"
#include "spreadsheet/ui/menu/menu.h"
#include "spreadsheet/ui/toolbar/command.h"

namespace tablarium::ui::menu {

class IMenuController {
 public:
  virtual ~IMenuController() = default;
  // The create operations store a new empty menu under the name, replacing any there.
  virtual std::shared_ptr<IMenu> createContextMenu(const std::string& name) = 0;
  virtual std::shared_ptr<IMenu> createMenu(const std::string& name) = 0;
  virtual std::shared_ptr<IMenu> recreateContextMenu(const std::string& name) = 0;
  // The host's own object, kept for it and never used here.
  virtual void setHostObject(void* host) = 0;
  virtual void* getHostObject() const = 0;
  virtual void registerMenu(const std::string& name, std::shared_ptr<IMenu> menu) = 0;
  // Null when absent.
  virtual std::shared_ptr<IMenu> getMenu(const std::string& name) const = 0;
  // False when absent.
  virtual bool isMenuEnabled(const std::string& name) const = 0;
  // A submenu item of the main menu; returns the new, empty submenu.
  virtual std::shared_ptr<IMenu> addMainMenu(const std::string& id, const std::string& text) = 0;
  virtual void removeMainMenu(const std::string& id) = 0;
  // A command may have several hotkeys; a hotkey runs one command (the last bound).
  virtual void bindHotkey(std::shared_ptr<toolbar::ICommand> command, const Hotkey& hotkey) = 0;
  virtual void unbindHotkey(const Hotkey& hotkey) = 0;
  // Runs the command bound to the hotkey when it can run; true when it ran.
  virtual bool handleHotkey(const Hotkey& hotkey) = 0;
};

class MenuController : public IMenuController {
 public:
  MenuController() : mainMenu_(std::make_shared<Menu>()) {}

  std::shared_ptr<IMenu> createContextMenu(const std::string& name) override;
  std::shared_ptr<IMenu> createMenu(const std::string& name) override;
  std::shared_ptr<IMenu> recreateContextMenu(const std::string& name) override;
  void setHostObject(void* host) override { host_ = host; }
  void* getHostObject() const override { return host_; }
  void registerMenu(const std::string& name, std::shared_ptr<IMenu> menu) override;
  std::shared_ptr<IMenu> getMenu(const std::string& name) const override;
  bool isMenuEnabled(const std::string& name) const override;
  std::shared_ptr<IMenu> addMainMenu(const std::string& id, const std::string& text) override;
  void removeMainMenu(const std::string& id) override;
  void bindHotkey(std::shared_ptr<toolbar::ICommand> command, const Hotkey& hotkey) override;
  void unbindHotkey(const Hotkey& hotkey) override;
  bool handleHotkey(const Hotkey& hotkey) override;

  std::shared_ptr<Menu> getMainMenu() const { return mainMenu_; }

 private:
  std::map<std::string, std::shared_ptr<IMenu>> contextMenus_;
  std::map<std::string, std::shared_ptr<IMenu>> menus_;
  void* host_ = nullptr;
  std::shared_ptr<Menu> mainMenu_;
  std::map<std::shared_ptr<toolbar::ICommand>, Hotkey> commandHotkeys_;
  std::map<Hotkey, std::shared_ptr<toolbar::ICommand>> hotkeyCommands_;
};

}  // namespace tablarium::ui::menu
