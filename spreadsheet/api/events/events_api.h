#pragma once
// The host-facing face of the events API: typed subscription shortcuts over an EventManager, an
// on/off switch for publishing, and batches. Same threading rule as EventManager: one thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/api/events/event_manager.h"
#include "spreadsheet/api/events/spreadsheet_event.h"

namespace tablarium::api::events {

using CellChangedCallback =
    std::function<void(const CellAddress&, const CellValue& oldValue, const CellValue& newValue)>;
using RangeChangedCallback = std::function<void(const CellRange&, const std::string& changeType)>;
using SelectionChangedCallback =
    std::function<void(const std::vector<CellRange>& selected, const CellAddress& active)>;
using StructureCallback = std::function<void(std::uint64_t index, std::uint64_t count)>;
// The format type arrives as its member name ("Font"), "cast(FormatType)N" outside the enum.
using FormatChangedCallback =
    std::function<void(const CellRange&, const std::string& formatTypeName)>;

class IEventsAPI {
 public:
  virtual ~IEventsAPI() = default;
  // Every event type, no filter.
  virtual std::uint64_t subscribeAll(EventHandler handler, std::int32_t priority) = 0;
  // The typed shortcuts subscribe with priority 0 and ignore events of other classes.
  virtual std::uint64_t onCellChanged(CellChangedCallback callback) = 0;
  virtual std::uint64_t onRangeChanged(RangeChangedCallback callback) = 0;
  virtual std::uint64_t onSelectionChanged(SelectionChangedCallback callback) = 0;
  virtual std::uint64_t onRowsInserted(StructureCallback callback) = 0;
  virtual std::uint64_t onColumnsInserted(StructureCallback callback) = 0;
  virtual std::uint64_t onRowsDeleted(StructureCallback callback) = 0;
  virtual std::uint64_t onColumnsDeleted(StructureCallback callback) = 0;
  virtual std::uint64_t onFormatChanged(FormatChangedCallback callback) = 0;
  virtual void unsubscribe(std::uint64_t id) = 0;
  virtual void clear() = 0;
  // While disabled, published events are dropped: neither delivered nor queued.
  virtual void disable() = 0;
  virtual void enable() = 0;
  virtual void beginBatch() = 0;
  virtual void endBatch() = 0;
  // Runs fn inside a batch; the batch ends also when fn throws, and the exception passes on.
  virtual void batch(const std::function<void()>& fn) = 0;
  // Priority 0; an empty filter lets every event of the type through.
  virtual std::uint64_t subscribe(std::string eventType, EventHandler handler,
                                  EventFilter filter) = 0;
  virtual EventStatistics getStatistics() const = 0;
};

class EventsAPI : public IEventsAPI {
 public:
  EventsAPI() = default;

  std::uint64_t subscribeAll(EventHandler handler, std::int32_t priority) override;
  std::uint64_t onCellChanged(CellChangedCallback callback) override;
  std::uint64_t onRangeChanged(RangeChangedCallback callback) override;
  std::uint64_t onSelectionChanged(SelectionChangedCallback callback) override;
  std::uint64_t onRowsInserted(StructureCallback callback) override;
  std::uint64_t onColumnsInserted(StructureCallback callback) override;
  std::uint64_t onRowsDeleted(StructureCallback callback) override;
  std::uint64_t onColumnsDeleted(StructureCallback callback) override;
  std::uint64_t onFormatChanged(FormatChangedCallback callback) override;
  void unsubscribe(std::uint64_t id) override;
  void clear() override;
  void disable() override { enabled_ = false; }
  void enable() override { enabled_ = true; }
  void beginBatch() override;
  void endBatch() override;
  void batch(const std::function<void()>& fn) override;
  std::uint64_t subscribe(std::string eventType, EventHandler handler, EventFilter filter) override;
  EventStatistics getStatistics() const override;

  virtual void publish(std::shared_ptr<SpreadsheetEvent> event);

 private:
  std::uint64_t onStructure(OperationType op, StructureCallback callback);

  EventManager manager_;
  bool enabled_ = true;
};

}  // namespace tablarium::api::events
