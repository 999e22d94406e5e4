/*
 * Swaps one column's filter through the service and keeps the former criterion for undo, so
 * execute must run first.
 */
#include "spreadsheet/api/services/filter_command.h"

#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/core/cell_address.h"

namespace tablarium {

bool SetFilterCommand::execute() {
  // Read before setFilter overwrites it; each execute captures the state afresh.
  hadOldFilter_ = filters_.hasFilter(column_);
  if (hadOldFilter_) oldFilter_ = filters_.getFilter(column_);
  return filters_.setFilter(column_, newFilter_).isOk();
}

bool SetFilterCommand::undo() {
  return (hadOldFilter_ ? filters_.setFilter(column_, oldFilter_) : filters_.clearFilter(column_))
      .isOk();
}

std::string SetFilterCommand::getDescription() const {
  return "Set filter on column " + columnToLetters(column_);
}

}  // namespace tablarium
