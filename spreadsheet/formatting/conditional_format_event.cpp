// Names and description of the conditional-formatting change event.
#include "spreadsheet/formatting/conditional_format_event.h"

#include <array>
#include <string_view>

namespace tablarium {

std::string changeTypeToString(ChangeType type) {
  // The order must follow the enumerators' numeric values, since the value is the index. A value
  // outside 0 to 7 gives the cast text instead, such as "cast(const(ChangeType))9".
  static constexpr std::array<std::string_view, 8> kNames = {
      "RuleAdded",       "RuleRemoved",      "RuleModified",      "RuleToggled",
      "AllRulesCleared", "CellValueChanged", "ColumnTypeChanged", "RangeModified"};
  const auto v = static_cast<std::int32_t>(type);
  if (v >= 0 && static_cast<std::size_t>(v) < kNames.size())
    return std::string(kNames[static_cast<std::size_t>(v)]);
  return "cast(const(ChangeType))" + std::to_string(v);
}

// Empty parts are left out with their punctuation. Type value 0, rule "r1" and details "new" give
// "ConditionalFormat RuleAdded (rule: r1) - new".
std::string ConditionalFormatChangedEvent::getDescription() const {
  std::string out = "ConditionalFormat " + changeTypeToString(changeType_);
  if (!ruleId_.empty()) out += " (rule: " + ruleId_ + ")";
  if (!details_.empty()) out += " - " + details_;
  return out;
}

}  // namespace tablarium
