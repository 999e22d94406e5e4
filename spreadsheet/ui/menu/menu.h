#pragma once
// A menu: an ordered list of items with radio groups and click handling. Items and submenus are
// shared with whoever holds them. Not thread-safe; a command or callback may change the menu
// while a click is handled.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/ui/menu/hotkey.h"
#include "spreadsheet/ui/menu/menu_item.h"
#include "spreadsheet/ui/toolbar/command.h"

namespace tablarium::ui::menu {

class IMenu {
 public:
  virtual ~IMenu() = default;
  virtual std::shared_ptr<IMenuItem> addItem(const std::string& id, const std::string& text,
                                             std::shared_ptr<toolbar::ICommand> command,
                                             const Hotkey& hotkey) = 0;
  virtual std::shared_ptr<IMenuItem> addCheckItem(const std::string& id, const std::string& text,
                                                  std::shared_ptr<toolbar::ICommand> command,
                                                  bool checked) = 0;
  // A checked radio item unchecks the other radio items of its group in this menu.
  virtual std::shared_ptr<IMenuItem> addRadioItem(const std::string& id, const std::string& text,
                                                  const std::string& group,
                                                  std::shared_ptr<toolbar::ICommand> command,
                                                  bool checked) = 0;
  // Returns the new, empty submenu.
  virtual std::shared_ptr<IMenu> addSubmenu(const std::string& id, const std::string& text) = 0;
  virtual void addSeparator() = 0;
  // Depth first, through submenus; null when absent.
  virtual std::shared_ptr<IMenuItem> findItem(const std::string& id) const = 0;
  // This menu's own items only.
  virtual void removeItem(const std::string& id) = 0;
  virtual void clear() = 0;
  virtual std::vector<std::shared_ptr<IMenuItem>> getItems() const = 0;
  virtual void addExistingItem(std::shared_ptr<IMenuItem> item) = 0;
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
};

class Menu : public IMenu {
 public:
  std::shared_ptr<IMenuItem> addItem(const std::string& id, const std::string& text,
                                     std::shared_ptr<toolbar::ICommand> command,
                                     const Hotkey& hotkey) override;
  std::shared_ptr<IMenuItem> addCheckItem(const std::string& id, const std::string& text,
                                          std::shared_ptr<toolbar::ICommand> command,
                                          bool checked) override;
  std::shared_ptr<IMenuItem> addRadioItem(const std::string& id, const std::string& text,
                                          const std::string& group,
                                          std::shared_ptr<toolbar::ICommand> command,
                                          bool checked) override;
  std::shared_ptr<IMenu> addSubmenu(const std::string& id, const std::string& text) override;
  void addSeparator() override;
  std::shared_ptr<IMenuItem> findItem(const std::string& id) const override;
  void removeItem(const std::string& id) override;
  void clear() override;
  std::vector<std::shared_ptr<IMenuItem>> getItems() const override { return items_; }
  void addExistingItem(std::shared_ptr<IMenuItem> item) override;
  bool isEnabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }

  // Ignored for an unknown, disabled or invisible item. A check item flips, a radio item becomes
  // its group's choice (onCheckChanged told either way), the item's command runs, then
  // onItemClicked is told.
  void handleItemClick(const std::string& id);
  void setOnItemClicked(std::function<void(const std::string& id)> callback) {
    onItemClicked_ = std::move(callback);
  }
  void setOnCheckChanged(std::function<void(const std::string& id, bool checked)> callback) {
    onCheckChanged_ = std::move(callback);
  }

 private:
  void selectRadio(const std::shared_ptr<IMenuItem>& item);

  std::vector<std::shared_ptr<IMenuItem>> items_;
  bool enabled_ = true;
  std::map<std::string, std::string> radioSelection_;  // group -> id of its checked item
  std::function<void(const std::string&)> onItemClicked_;
  std::function<void(const std::string&, bool)> onCheckChanged_;
};

}  // namespace tablarium::ui::menu
