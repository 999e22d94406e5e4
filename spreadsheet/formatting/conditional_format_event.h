#pragma once
// The event the conditional-formatting manager hands its change callback.
#include <cstdint>
#include <string>
#include <utility>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/events.h"

namespace tablarium {

enum class ChangeType : std::int32_t {
  RuleAdded = 0,
  RuleRemoved = 1,
  RuleModified = 2,
  RuleToggled = 3,
  AllRulesCleared = 4,
  CellValueChanged = 5,
  ColumnTypeChanged = 6,
  RangeModified = 7,
};

// Member name; outside the members "cast(const(ChangeType))" followed by the number.
std::string changeTypeToString(ChangeType type);

// Never cancelable. A missing rule id or details is empty, a missing range A1:A1.
class ConditionalFormatChangedEvent : public BaseSpreadsheetEvent {
 public:
  ConditionalFormatChangedEvent(ChangeType changeType, std::string ruleId, CellRange range,
                                std::string details)
      : BaseSpreadsheetEvent(false),
        changeType_(changeType),
        ruleId_(std::move(ruleId)),
        range_(range),
        details_(std::move(details)) {}

  EventType getType() const override { return EventType::ConditionalFormatChanged; }
  // "ConditionalFormat RuleAdded (rule: <id>) - <details>", the last two parts only when not empty.
  std::string getDescription() const override;

  ChangeType getChangeType() const { return changeType_; }
  std::string getRuleId() const { return ruleId_; }
  CellRange getRange() const { return range_; }
  std::string getDetails() const { return details_; }

 private:
  ChangeType changeType_;
  std::string ruleId_;
  CellRange range_;
  std::string details_;
};

}  // namespace tablarium
