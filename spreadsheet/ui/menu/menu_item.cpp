#include "spreadsheet/ui/menu/menu_item.h"

namespace tablarium::ui::menu {

void MenuItem::execute() {
  if (!enabled_ || !visible_ || !command_) return;
  // The command may remove this item and with it the item's hold on the command.
  const auto command = command_;
  if (command->canExecute()) command->execute();
}

}  // namespace tablarium::ui::menu
