#pragma once
// A toolkit-neutral toolbar: named groups of items (buttons, toggle buttons, drop-downs,
// separators, text inputs, combo boxes) with per-item state, options, values and key bindings,
// and click handling that runs the item's command and tells listeners. A host draws it.
//
// Items are addressed by id; operations on an id no item has change nothing. Runs on the
// caller's thread, no locks. Commands and listeners may change the toolbar while a click is
// handled.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/ui/input/key_code.h"
#include "spreadsheet/ui/toolbar/command.h"

namespace tablarium::ui::toolbar {

enum class ToolBarItemType : std::int32_t {
  Button = 0,
  ToggleButton = 1,
  Dropdown = 2,
  Separator = 3,
  TextInput = 4,
  ComboBox = 5,
};

enum class ToolBarItemState : std::int32_t { Normal = 0, Disabled = 1, Checked = 3 };

struct ToolBarItem {
  std::string id;  // empty for separators
  std::string text;
  std::string tooltip;
  std::string icon;
  ToolBarItemType type = ToolBarItemType::Button;
  ToolBarItemState state = ToolBarItemState::Normal;
  std::shared_ptr<ICommand> command;  // may be absent
  input::KeyCode key = input::KeyCode::None;
  input::KeyModifiers modifiers{};
  bool visible = true;
  std::vector<std::string> options;  // drop-downs and combo boxes
  std::int32_t selectedIndex = -1;
  std::string value;       // text inputs and combo boxes
  std::int32_t width = 0;  // text inputs
};

struct ToolBarGroup {
  std::string name;
  std::vector<ToolBarItem> items;
  bool visible = true;
};

class IToolBarListener {
 public:
  virtual ~IToolBarListener() = default;
  virtual void onItemClicked(const std::string& id) = 0;
};

class IToolBar {
 public:
  virtual ~IToolBar() = default;
  // Items go to the current group, or "default" outside beginGroup/endGroup; when that group was
  // removed the item is dropped. An empty tooltip becomes the label.
  virtual void addButton(const std::string& id, const std::string& text,
                         std::shared_ptr<ICommand> command, const std::string& icon,
                         const std::string& tooltip) = 0;
  virtual void addToggleButton(const std::string& id, const std::string& text,
                               std::shared_ptr<ICommand> command, const std::string& icon,
                               const std::string& tooltip) = 0;
  virtual void addDropdown(const std::string& id, const std::string& text,
                           const std::vector<std::string>& options, const std::string& icon,
                           const std::string& tooltip) = 0;
  virtual void addSeparator() = 0;
  virtual void addTextInput(const std::string& id, const std::string& value,
                            std::int32_t width) = 0;
  virtual void addComboBox(const std::string& id, const std::vector<std::string>& options,
                           const std::string& value) = 0;
  // Makes the group current, creating it (visible, empty) unless it exists.
  virtual void beginGroup(const std::string& name) = 0;
  virtual void endGroup() = 0;
  virtual void setGroupVisible(const std::string& name, bool visible) = 0;
  // Normal or Disabled; then Checked when asked for on a toggle button, even a disabled one.
  virtual void setItemState(const std::string& id, bool enabled, bool checked) = 0;
  virtual void setItemEnabled(const std::string& id, bool enabled) = 0;
  // Toggle buttons only.
  virtual void setItemChecked(const std::string& id, bool checked) = 0;
  virtual void setItemVisible(const std::string& id, bool visible) = 0;
  virtual void setItemText(const std::string& id, const std::string& text) = 0;
  virtual void setItemTooltip(const std::string& id, const std::string& tooltip) = 0;
  // Drop-downs and combo boxes only; clears the selection.
  virtual void setItemOptions(const std::string& id, const std::vector<std::string>& options) = 0;
  // Drop-downs and combo boxes only, and only an index into the options.
  virtual void setSelectedIndex(const std::string& id, std::int32_t index) = 0;
  // -1 for any other item or an unknown id.
  virtual std::int32_t getSelectedIndex(const std::string& id) const = 0;
  // Text inputs and combo boxes only.
  virtual void setItemValue(const std::string& id, const std::string& value) = 0;
  // Empty for any other item or an unknown id.
  virtual std::string getItemValue(const std::string& id) const = 0;
  virtual void setItemHotkey(const std::string& id, input::KeyCode key,
                             const input::KeyModifiers& modifiers) = 0;
  // The first item with the id, groups in order; null when none. Valid until the next change.
  virtual const ToolBarItem* findItem(const std::string& id) const = 0;
  virtual const ToolBarGroup* findGroup(const std::string& name) const = 0;
  // Back to a single empty "default" group.
  virtual void clear() = 0;
  virtual void removeItem(const std::string& id) = 0;
  virtual void removeGroup(const std::string& name) = 0;
};

class ToolBar : public IToolBar {
 public:
  ToolBar();

  void addButton(const std::string& id, const std::string& text, std::shared_ptr<ICommand> command,
                 const std::string& icon, const std::string& tooltip) override;
  void addToggleButton(const std::string& id, const std::string& text,
                       std::shared_ptr<ICommand> command, const std::string& icon,
                       const std::string& tooltip) override;
  void addDropdown(const std::string& id, const std::string& text,
                   const std::vector<std::string>& options, const std::string& icon,
                   const std::string& tooltip) override;
  void addSeparator() override;
  void addTextInput(const std::string& id, const std::string& value, std::int32_t width) override;
  void addComboBox(const std::string& id, const std::vector<std::string>& options,
                   const std::string& value) override;
  void beginGroup(const std::string& name) override;
  void endGroup() override { currentGroup_.clear(); }
  void setGroupVisible(const std::string& name, bool visible) override;
  void setItemState(const std::string& id, bool enabled, bool checked) override;
  void setItemEnabled(const std::string& id, bool enabled) override;
  void setItemChecked(const std::string& id, bool checked) override;
  void setItemVisible(const std::string& id, bool visible) override;
  void setItemText(const std::string& id, const std::string& text) override;
  void setItemTooltip(const std::string& id, const std::string& tooltip) override;
  void setItemOptions(const std::string& id, const std::vector<std::string>& options) override;
  void setSelectedIndex(const std::string& id, std::int32_t index) override;
  std::int32_t getSelectedIndex(const std::string& id) const override;
  void setItemValue(const std::string& id, const std::string& value) override;
  std::string getItemValue(const std::string& id) const override;
  void setItemHotkey(const std::string& id, input::KeyCode key,
                     const input::KeyModifiers& modifiers) override;
  const ToolBarItem* findItem(const std::string& id) const override;
  const ToolBarGroup* findGroup(const std::string& name) const override;
  void clear() override;
  void removeItem(const std::string& id) override;
  void removeGroup(const std::string& name) override;

  // Listeners are told of clicks in the order they were added.
  void addListener(std::shared_ptr<IToolBarListener> listener);
  void removeListener(const IToolBarListener* listener);
  // Ignored for an unknown id or a disabled item. Runs the command when it can run, flips a
  // toggle button, then tells the listeners and the onItemClicked callback.
  void clickItem(const std::string& id);
  const std::vector<ToolBarGroup>& getGroups() const { return groups_; }

  std::function<void(const std::string& id)> onItemClicked;
  std::function<void(const std::string& id, bool checked)> onToggled;

 private:
  ToolBarItem* item(const std::string& id);
  ToolBarGroup* group(const std::string& name);
  void add(ToolBarItem item);

  std::vector<ToolBarGroup> groups_;
  std::string currentGroup_;  // empty: "default"
  std::vector<std::shared_ptr<IToolBarListener>> listeners_;
};

}  // namespace tablarium::ui::toolbar
