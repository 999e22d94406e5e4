/*
 * Gives the event classes their type names and readable descriptions, and turns the two
 * enumerations into text. The type names are what EventManager compares with a subscription's
 * type, so they must equal the strings EventsAPI subscribes with; a mismatch compiles but leaves
 * the callback uncalled.
 */
#include "spreadsheet/api/events/spreadsheet_event.h"

#include <array>
#include <string_view>

#include "spreadsheet/core/enum_names.h"

namespace tablarium::api::events {
namespace {

// Indexed by the enum's number, so the order must follow OperationType: ResizeRow is 6 and stands
// seventh. A new member needs its name here and a larger array size.
constexpr std::array<std::string_view, 8> kOperationNames = {
    "InsertRows", "InsertColumns", "DeleteRows", "DeleteColumns",
    "MoveRows",   "MoveColumns",   "ResizeRow",  "ResizeColumn"};
// Same rule for FormatType: NumberFormat is 4 and stands fifth.
constexpr std::array<std::string_view, 6> kFormatNames = {
    "Font", "Color", "Alignment", "Borders", "NumberFormat", "ConditionalFormat"};

}  // namespace

std::string operationTypeName(OperationType op, const char* castPrefix) {
  return enumNameOf(kOperationNames, static_cast<std::int32_t>(op), castPrefix);
}

std::string formatTypeName(FormatType type, const char* castPrefix) {
  return enumNameOf(kFormatNames, static_cast<std::int32_t>(type), castPrefix);
}

// The stamp tells when the event was made; one that waits in a batch keeps it, while the manager's
// lastEventTime is taken at delivery.
SpreadsheetEvent::SpreadsheetEvent() : timestamp(platform::wallNow()) {}

std::string CellChangedEvent::getTypeName() const {
  return "CellChanged";
}

std::string CellChangedEvent::getDescription() const {
  return "Cell " + address.toString() + " changed from '" + oldValue.toString() + "' to '" +
         newValue.toString() + "'";
}

std::string RangeChangedEvent::getTypeName() const {
  return "RangeChanged";
}

std::string RangeChangedEvent::getDescription() const {
  return "Range " + range.toString() + " changed (" + std::to_string(cellCount) +
         " cells, type: " + changeType + ")";
}

std::string SelectionChangedEvent::getTypeName() const {
  return "SelectionChanged";
}

std::string SelectionChangedEvent::getDescription() const {
  return "Selection changed to " + std::to_string(selectedRanges.size()) + " range(s)";
}

std::string StructureChangedEvent::getTypeName() const {
  return "StructureChanged";
}

std::string StructureChangedEvent::getDescription() const {
  return operationTypeName(operation) + " at index " + std::to_string(index) +
         " (count: " + std::to_string(count) + ")";
}

std::string FormatChangedEvent::getTypeName() const {
  return "FormatChanged";
}

std::string FormatChangedEvent::getDescription() const {
  return formatTypeName(formatType) + " format changed for range " + range.toString();
}

}  // namespace tablarium::api::events
