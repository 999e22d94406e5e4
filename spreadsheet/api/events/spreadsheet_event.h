#pragma once
// Change events of the events API: a polymorphic root with code, tag, time stamp, propagation stop
// and details, and five event classes. These are not the sheet's own events (core/events.h);
// nothing in the engine publishes them, a host does. Not thread-safe.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"

namespace tablarium::api::events {

enum class OperationType : std::int32_t {
  InsertRows = 0,
  InsertColumns = 1,
  DeleteRows = 2,
  DeleteColumns = 3,
  MoveRows = 4,
  MoveColumns = 5,
  ResizeRow = 6,
  ResizeColumn = 7,
};

enum class FormatType : std::int32_t {
  Font = 0,
  Color = 1,
  Alignment = 2,
  Borders = 3,
  NumberFormat = 4,
  ConditionalFormat = 5,
};

// Member names; a value outside the enumeration shows as castPrefix and its number.
std::string operationTypeName(OperationType op,
                              const char* castPrefix = "cast(const(OperationType))");
std::string formatTypeName(FormatType type, const char* castPrefix = "cast(const(FormatType))");

// Three host texts and a time; the events carry them as added and give them no meaning.
struct ChangeDetail {
  std::string key;
  std::string oldText;
  std::string newText;
  platform::WallTime time;
};

class SpreadsheetEvent {
 public:
  // Stamped with the wall clock in force at construction.
  SpreadsheetEvent();
  virtual ~SpreadsheetEvent() = default;

  virtual std::int32_t getCode() const { return code; }
  virtual platform::WallTime getTimestamp() const { return timestamp; }
  virtual std::string getTag() const { return tag; }
  virtual void stopPropagation() { propagationStopped_ = true; }
  virtual bool isPropagationStopped() const { return propagationStopped_; }
  virtual void addDetail(ChangeDetail detail) { details_.push_back(std::move(detail)); }
  virtual const std::vector<ChangeDetail>& getDetails() const { return details_; }
  // Subscriptions are matched on this name.
  virtual std::string getTypeName() const = 0;
  virtual std::string getDescription() const = 0;

  // The host's own code and tag. In a batch, range changes merge only when their codes are
  // equal; the merged event has code 0 and tag "range".
  std::int32_t code = 0;
  std::string tag;
  platform::WallTime timestamp;

 private:
  bool propagationStopped_ = false;
  std::vector<ChangeDetail> details_;
};

class CellChangedEvent : public SpreadsheetEvent {
 public:
  CellChangedEvent() = default;
  CellChangedEvent(CellAddress a, CellValue oldV, CellValue newV)
      : address(a), oldValue(std::move(oldV)), newValue(std::move(newV)) {}
  // "CellChanged".
  std::string getTypeName() const override;
  // "Cell B3 changed from '1' to '2'".
  std::string getDescription() const override;
  virtual CellAddress getAddress() const { return address; }
  virtual CellValue getOldValue() const { return oldValue; }
  virtual CellValue getNewValue() const { return newValue; }
  virtual bool getFlag() const { return flag; }

  CellAddress address;
  CellValue oldValue;
  CellValue newValue;
  bool flag = false;  // the host's; the events API does not read it
};

class RangeChangedEvent : public SpreadsheetEvent {
 public:
  RangeChangedEvent() = default;
  RangeChangedEvent(CellRange r, std::uint64_t count, std::string type)
      : range(r), cellCount(count), changeType(std::move(type)) {}
  // "RangeChanged".
  std::string getTypeName() const override;
  // "Range A1:B2 changed (4 cells, type: paste)".
  std::string getDescription() const override;
  virtual CellRange getRange() const { return range; }
  virtual std::uint64_t getCellCount() const { return cellCount; }
  virtual std::string getChangeType() const { return changeType; }

  CellRange range;
  std::uint64_t cellCount = 0;
  std::string changeType;
};

class SelectionChangedEvent : public SpreadsheetEvent {
 public:
  SelectionChangedEvent() = default;
  SelectionChangedEvent(std::vector<CellRange> selected, CellAddress active)
      : selectedRanges(std::move(selected)), activeCell(active) {}
  // "SelectionChanged".
  std::string getTypeName() const override;
  // "Selection changed to 2 range(s)", counting the selected ranges.
  std::string getDescription() const override;
  virtual std::vector<CellRange> getRanges() const { return ranges; }
  virtual std::vector<CellRange> getSelectedRanges() const { return selectedRanges; }
  virtual CellAddress getActiveCell() const { return activeCell; }

  std::vector<CellRange> ranges;  // the host's; the events API does not read it
  std::vector<CellRange> selectedRanges;
  CellAddress activeCell;
};

class StructureChangedEvent : public SpreadsheetEvent {
 public:
  StructureChangedEvent() = default;
  StructureChangedEvent(OperationType op, std::uint64_t i, std::uint64_t n)
      : operation(op), index(i), count(n) {}
  // "StructureChanged".
  std::string getTypeName() const override;
  // "InsertRows at index 4 (count: 2)".
  std::string getDescription() const override;
  virtual OperationType getOperation() const { return operation; }
  virtual std::uint64_t getIndex() const { return index; }
  virtual std::uint64_t getCount() const { return count; }
  virtual float getSize() const { return size; }

  OperationType operation = OperationType::InsertRows;
  std::uint64_t index = 0;
  std::uint64_t count = 0;
  float size = std::numeric_limits<float>::quiet_NaN();  // resizes only
};

class FormatChangedEvent : public SpreadsheetEvent {
 public:
  FormatChangedEvent() = default;
  FormatChangedEvent(CellRange r, FormatType type) : range(r), formatType(type) {}
  // "FormatChanged".
  std::string getTypeName() const override;
  // "Font format changed for range A1:B2".
  std::string getDescription() const override;
  virtual CellRange getRange() const { return range; }
  virtual FormatType getFormatType() const { return formatType; }
  virtual std::string getText() const { return text; }
  virtual std::vector<std::string> getData() const { return data; }

  CellRange range;
  FormatType formatType = FormatType::Font;
  std::string text;               // the host's; the events API does not read it
  std::vector<std::string> data;  // the host's; the events API does not read it
};

}  // namespace tablarium::api::events
