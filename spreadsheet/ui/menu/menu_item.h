/*
 * Defines what a menu entry is: the IMenuItem interface that menus work with, and MenuItem, which
 * stores the values in plain fields. The type and id are fixed at construction, while the rest is
 * filled in through setters, by the menu's add methods or by whoever holds the shared item.
 * Setters notify nobody; group rules and callbacks belong to the menu, and execute() is where the
 * flags and the command meet.
 */
#pragma once
// One entry of a menu: a plain item, a separator, a submenu, a check item or a radio item of a
// group, with its command, hotkey and flags. Not thread-safe.
#include <cstdint>
#include <memory>
#include <string>

#include "spreadsheet/ui/menu/hotkey.h"
#include "spreadsheet/ui/toolbar/command.h"

namespace tablarium::ui::menu {

// Declared rather than included, because menu.h includes this header and needs IMenuItem complete.
// A shared_ptr to the incomplete type is enough for the submenu accessors.
class IMenu;

// The type decides what a click does in Menu::handleItemClick: Checkbox flips, Radio selects
// within its group, and the others change no check state. findItem descends into Submenu items
// alone.
enum class MenuItemType : std::int32_t {
  Normal = 0,
  Separator = 1,
  Submenu = 2,
  Checkbox = 3,
  Radio = 4,
};

class IMenuItem {
 public:
  // Virtual so that an item deleted through the interface is destroyed as its real class.
  virtual ~IMenuItem() = default;
  // Separators made by Menu::addSeparator share the empty id, so an id is not necessarily unique
  // within a menu.
  virtual std::string getId() const = 0;
  virtual std::string getText() const = 0;
  virtual void setText(const std::string& text) = 0;
  virtual std::string getTooltip() const = 0;
  virtual void setTooltip(const std::string& tooltip) = 0;
  virtual MenuItemType getType() const = 0;
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isVisible() const = 0;
  virtual void setVisible(bool visible) = 0;
  virtual bool isChecked() const = 0;
  // Sets the flag only; radio groups are kept by the menu.
  virtual void setChecked(bool checked) = 0;
  // May be null; execute() then does nothing.
  virtual std::shared_ptr<toolbar::ICommand> getCommand() const = 0;
  virtual void setCommand(std::shared_ptr<toolbar::ICommand> command) = 0;
  virtual Hotkey getHotkey() const = 0;
  virtual void setHotkey(const Hotkey& hotkey) = 0;
  virtual std::string getIcon() const = 0;
  virtual void setIcon(const std::string& icon) = 0;
  // Null unless a submenu has been set; Menu::findItem tests for that even on Submenu items.
  virtual std::shared_ptr<IMenu> getSubmenu() const = 0;
  virtual void setSubmenu(std::shared_ptr<IMenu> submenu) = 0;
  // Runs the command when the item is enabled and visible and the command can run.
  virtual void execute() = 0;
  virtual std::string getGroup() const = 0;
  virtual void setGroup(const std::string& group) = 0;
};

class MenuItem : public IMenuItem {
 public:
  // Strings are taken by value and moved in, so a caller's temporary isn't copied again. The item
  // starts enabled, visible and unchecked, with no command and a hotkey of key 0, which shows as
  // empty text.
  MenuItem(std::string id, std::string text, MenuItemType type)
      : id_(std::move(id)), text_(std::move(text)), type_(type) {}

  std::string getId() const override { return id_; }
  std::string getText() const override { return text_; }
  void setText(const std::string& text) override { text_ = text; }
  std::string getTooltip() const override { return tooltip_; }
  void setTooltip(const std::string& tooltip) override { tooltip_ = tooltip; }
  MenuItemType getType() const override { return type_; }
  bool isEnabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool isVisible() const override { return visible_; }
  void setVisible(bool visible) override { visible_ = visible; }
  bool isChecked() const override { return checked_; }
  void setChecked(bool checked) override { checked_ = checked; }
  std::shared_ptr<toolbar::ICommand> getCommand() const override { return command_; }
  void setCommand(std::shared_ptr<toolbar::ICommand> command) override {
    command_ = std::move(command);
  }
  Hotkey getHotkey() const override { return hotkey_; }
  void setHotkey(const Hotkey& hotkey) override { hotkey_ = hotkey; }
  std::string getIcon() const override { return icon_; }
  void setIcon(const std::string& icon) override { icon_ = icon; }
  std::shared_ptr<IMenu> getSubmenu() const override { return submenu_; }
  void setSubmenu(std::shared_ptr<IMenu> submenu) override { submenu_ = std::move(submenu); }
  std::string getGroup() const override { return group_; }
  void setGroup(const std::string& group) override { group_ = group; }
  void execute() override;

 private:
  std::string id_;
  std::string text_;
  std::string tooltip_;
  MenuItemType type_;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  // Shared ownership: the same command object may also be held by a hotkey binding or by the
  // caller, and dropping the item releases just this hold.
  std::shared_ptr<toolbar::ICommand> command_;
  Hotkey hotkey_;
  std::string icon_;
  std::shared_ptr<IMenu> submenu_;
  // Compared as plain text by Menu::selectRadio, so radio items that never had a group set count
  // as one group, the empty one.
  std::string group_;
};

}  // namespace tablarium::ui::menu
