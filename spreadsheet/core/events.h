#pragma once
// Event objects describing what happened to a sheet, and a small publish/subscribe hub for them.
// Everything runs on the caller's thread; nothing here locks.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/validation_records.h"

namespace tablarium {

// Codes 7 and 9 to 12 belong to no event class.
enum class EventType : std::int32_t {
  CellChanged = 0,
  SelectionChanged = 1,
  ActiveCellChanged = 2,
  SheetStructureChanged = 3,
  ValidationFailed = 4,
  FormulaRecalculated = 5,
  ColumnTypeChanged = 6,
  ConditionalFormatChanged = 8,
  ZoomChanged = 13,
};

class ISpreadsheetEvent {
 public:
  virtual ~ISpreadsheetEvent() = default;
  virtual EventType getType() const = 0;
  virtual std::string getDescription() const = 0;
  virtual std::int64_t getTimestamp() const = 0;
  virtual bool isCancelable() const = 0;
  virtual void cancel() = 0;
  virtual bool isCancelled() const = 0;
};

class BaseSpreadsheetEvent : public ISpreadsheetEvent {
 public:
  // Stamps the event with the current Unix time in whole seconds (64 bits: no 2038 limit).
  explicit BaseSpreadsheetEvent(bool cancelable);

  std::int64_t getTimestamp() const override { return timestamp_; }
  bool isCancelable() const override { return cancelable_; }
  // Has no effect on an event made not cancelable.
  void cancel() override {
    if (cancelable_) cancelled_ = true;
  }
  bool isCancelled() const override { return cancelled_; }

 private:
  std::int64_t timestamp_;
  bool cancelled_ = false;
  bool cancelable_;
};

// The event classes have no constructor beyond the base's: whoever makes one fills its fields.

class CellChangedEvent : public BaseSpreadsheetEvent {
 public:
  using BaseSpreadsheetEvent::BaseSpreadsheetEvent;
  EventType getType() const override { return EventType::CellChanged; }
  // "Cell B3 value changed".
  std::string getDescription() const override;
  CellAddress getAddress() const { return address; }
  CellValue getOldValue() const { return oldValue; }
  CellValue getNewValue() const { return newValue; }
  std::string getProperty() const { return property; }

  CellAddress address;
  CellValue oldValue;
  CellValue newValue;
  std::string property;
};

class SelectionChangedEvent : public BaseSpreadsheetEvent {
 public:
  using BaseSpreadsheetEvent::BaseSpreadsheetEvent;
  EventType getType() const override { return EventType::SelectionChanged; }
  // "Selection changed from 1 to 2 ranges".
  std::string getDescription() const override;
  std::vector<CellRange> getOldRanges() const { return oldRanges; }
  std::vector<CellRange> getNewRanges() const { return newRanges; }

  std::vector<CellRange> oldRanges;
  std::vector<CellRange> newRanges;
};

class ActiveCellChangedEvent : public BaseSpreadsheetEvent {
 public:
  using BaseSpreadsheetEvent::BaseSpreadsheetEvent;
  EventType getType() const override { return EventType::ActiveCellChanged; }
  // "Active cell changed from A1 to B2".
  std::string getDescription() const override;
  CellAddress getOldAddress() const { return oldAddress; }
  CellAddress getNewAddress() const { return newAddress; }

  CellAddress oldAddress;
  CellAddress newAddress;
};

class SheetStructureChangedEvent : public BaseSpreadsheetEvent {
 public:
  using BaseSpreadsheetEvent::BaseSpreadsheetEvent;
  EventType getType() const override { return EventType::SheetStructureChanged; }
  // operation + " affecting " + range text.
  std::string getDescription() const override;
  std::int32_t getStructureKind() const { return structureKind; }
  std::string getOperation() const { return operation; }
  CellRange getRange() const { return range; }
  std::int32_t getCount() const { return count; }

  std::int32_t structureKind = 0;  // stored for the maker; nothing reads it
  std::string operation;
  CellRange range;
  std::int32_t count = 0;
};

class ValidationFailedEvent : public BaseSpreadsheetEvent {
 public:
  using BaseSpreadsheetEvent::BaseSpreadsheetEvent;
  EventType getType() const override { return EventType::ValidationFailed; }
  // "Validation failed for cell A1: " + message.
  std::string getDescription() const override;
  CellAddress getAddress() const { return address; }
  CellValue getValue() const { return value; }
  ValidationRule getRule() const { return rule; }
  std::string getMessage() const { return message; }

  CellAddress address;
  CellValue value;
  ValidationRule rule;
  std::string message;
};

class FormulaRecalculatedEvent : public BaseSpreadsheetEvent {
 public:
  using BaseSpreadsheetEvent::BaseSpreadsheetEvent;
  EventType getType() const override { return EventType::FormulaRecalculated; }
  // "Recalculated 3 formulas in 12.5ms" (the duration as %g prints it).
  std::string getDescription() const override;
  std::vector<CellAddress> getCells() const { return cells; }
  double getDurationMs() const { return durationMs; }

  std::vector<CellAddress> cells;
  double durationMs = 0.0;
};

class ColumnTypeChangedEvent : public BaseSpreadsheetEvent {
 public:
  using BaseSpreadsheetEvent::BaseSpreadsheetEvent;
  EventType getType() const override { return EventType::ColumnTypeChanged; }
  // "Column C type changed from Text to Number".
  std::string getDescription() const override;
  std::uint64_t getColumn() const { return column; }
  CellType getOldType() const { return oldType; }
  CellType getNewType() const { return newType; }
  std::int32_t getCount() const { return count; }

  std::uint64_t column = 0;
  CellType oldType = CellType::Empty;
  CellType newType = CellType::Empty;
  std::int32_t count = 0;
};

class ZoomChangedEvent : public BaseSpreadsheetEvent {
 public:
  using BaseSpreadsheetEvent::BaseSpreadsheetEvent;
  EventType getType() const override { return EventType::ZoomChanged; }
  // "Zoom changed from 100% to 150%": each zoom times 100 in float, cut toward zero.
  std::string getDescription() const override;
  float getOldZoom() const { return oldZoom; }
  float getNewZoom() const { return newZoom; }

  float oldZoom = 1.0f;
  float newZoom = 1.0f;
};

class IEventListener {
 public:
  virtual ~IEventListener() = default;
  virtual void handleEvent(ISpreadsheetEvent& event) = 0;
  virtual std::int32_t getPriority() const = 0;
  // Empty: every kind.
  virtual std::vector<EventType> getEventTypes() const = 0;
};

class BaseEventListener : public IEventListener {
 public:
  explicit BaseEventListener(std::int32_t priority = 0, std::vector<EventType> eventTypes = {})
      : priority_(priority), eventTypes_(std::move(eventTypes)) {}
  std::int32_t getPriority() const override { return priority_; }
  std::vector<EventType> getEventTypes() const override { return eventTypes_; }

 private:
  std::int32_t priority_;
  std::vector<EventType> eventTypes_;
};

struct EventStatistics {
  std::uint64_t totalEvents = 0;
  std::unordered_map<EventType, std::int32_t> eventCounts;
  EventType mostFrequentType = EventType::CellChanged;  // 0 when nothing was dispatched
  std::int32_t mostFrequentCount = 0;
};

class EventService {
 public:
  // Listeners are not owned; they must outlive their registration. Priority and kinds are read
  // once, when the listener is added.
  void addListener(EventType type, IEventListener& listener);
  void addGlobalListener(IEventListener& listener);
  // Removes every entry of that listener object.
  void removeListener(EventType type, const IEventListener& listener);
  void removeGlobalListener(const IEventListener& listener);
  // Global listeners first, then those of the event's kind, each list by descending priority,
  // until a listener cancels the event. A listener's exception is reported on standard output
  // and the walk goes on.
  void dispatch(ISpreadsheetEvent& event);
  void setEnabled(bool enabled) { enabled_ = enabled; }
  void clearAllListeners();
  void removeAllListeners(EventType type);
  EventStatistics getStatistics() const;
  void resetStatistics();

 private:
  struct ListenerInfo {
    IEventListener* listener;
    std::int32_t priority;
    std::vector<EventType> eventTypes;
  };

  static ListenerInfo infoOf(IEventListener& listener);
  static void sortByPriority(std::vector<ListenerInfo>& list);
  // False when the event was cancelled before the walk ended.
  static bool deliver(const std::vector<ListenerInfo>& list, ISpreadsheetEvent& event);

  std::unordered_map<EventType, std::vector<ListenerInfo>> listeners_;
  std::vector<ListenerInfo> globalListeners_;
  bool enabled_ = true;
  std::unordered_map<EventType, std::int32_t> eventCounts_;
  std::uint64_t totalEvents_ = 0;
};

}  // namespace tablarium
