#pragma once
// The undoable change of one column's filter criterion. It lives beside the filter service it
// works through, above the command layer.
#include <cstdint>
#include <string>
#include <utility>

#include "spreadsheet/history/command.h"
#include "spreadsheet/services/search/filter_criteria.h"

namespace tablarium {

class FilterService;

// One column's criterion through the filter service; undo puts back the one it replaced, or
// clears the column when there was none.
class SetFilterCommand : public BaseCommand {
 public:
  SetFilterCommand(FilterService& filters, std::uint64_t column, FilterCriteria criteria)
      : filters_(filters), column_(column), newFilter_(std::move(criteria)) {}
  bool execute() override;  // false when the service refuses
  bool undo() override;
  std::string getDescription() const override;  // "Set filter on column C"

 private:
  FilterService& filters_;
  std::uint64_t column_;
  FilterCriteria newFilter_;
  FilterCriteria oldFilter_;
  bool hadOldFilter_ = false;
};

}  // namespace tablarium
