/*
 * Reads, sets and clears a table's unsaved state: the answer comes from the wrapper's flag,
 * marking writes the table's own flag too, and without a wrapper the answer is false.
 */
#include "frontend/window/model/table_save.h"

#include "frontend/table/model/engine_wrapper.h"

bool Table_HasUnsavedChanges(const TableControl* table) {
  return table != nullptr && table->wrapper != nullptr && table->wrapper->modified != 0;
}

void Table_MarkModified(TableControl* table) {
  if (table == nullptr) return;
  table->modified = 1;
  if (table->wrapper != nullptr) table->wrapper->modified = 1;
}

void Table_MarkSaved(TableControl* table) {
  if (table == nullptr) return;
  table->modified = 0;
  if (table->wrapper != nullptr) table->wrapper->modified = 0;
}
