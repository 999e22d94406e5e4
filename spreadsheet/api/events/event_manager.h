#pragma once
// Prioritised publish/subscribe of SpreadsheetEvents with batches: events published inside a
// batch wait until the outermost batch ends, overlapping range changes merged into one.
//
// Runs on the caller's thread and takes no locks: one manager belongs to one thread. Handlers may
// subscribe, unsubscribe or publish while an event is being delivered; a subscription removed or
// disabled during a delivery sees nothing further of it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/api/events/spreadsheet_event.h"

namespace tablarium::api::events {

using EventHandler = std::function<void(SpreadsheetEvent&)>;
using EventFilter = std::function<bool(const SpreadsheetEvent&)>;

// Type "*" receives every event.
inline constexpr const char* kAnyEventType = "*";

struct EventSubscription {
  std::uint64_t id = 0;
  std::string eventType;
  EventHandler handler;
  std::int32_t priority = 0;
  bool active = true;
  EventFilter filter;  // empty: no filter
};

struct EventStatistics {
  std::uint64_t eventsDispatched = 0;
  std::uint64_t eventsQueued = 0;
  std::uint64_t pendingEvents = 0;
  std::uint64_t activeSubscriptions = 0;
  std::optional<platform::WallTime> lastEventTime;  // none before the first delivery
};

class EventManager {
 public:
  EventManager() = default;
  virtual ~EventManager() = default;
  EventManager(const EventManager&) = delete;
  EventManager& operator=(const EventManager&) = delete;

  // Ids start at 1 and are never reused until clear(). Higher priorities are served first; equal
  // priorities in subscription order.
  virtual std::uint64_t subscribe(std::string eventType, EventHandler handler,
                                  std::int32_t priority, EventFilter filter);
  // An unknown id changes nothing in these three.
  virtual void unsubscribe(std::uint64_t id);
  virtual void disableSubscription(std::uint64_t id);
  virtual void enableSubscription(std::uint64_t id);
  // Delivers at once, or queues while a batch is open. A null event is ignored.
  virtual void publish(std::shared_ptr<SpreadsheetEvent> event);
  virtual void beginBatch();
  // Only the outermost end flushes; an end without a begin flushes whatever is queued.
  virtual void endBatch();
  virtual EventStatistics getStatistics() const;
  // Drops subscriptions and queued events and restarts ids at 1; counters and batch depth stay.
  virtual void clear();

 private:
  void dispatch(SpreadsheetEvent& event);
  void flushBatch();

  std::vector<std::shared_ptr<EventSubscription>> subscriptions_;
  std::uint64_t nextId_ = 1;
  std::vector<std::shared_ptr<SpreadsheetEvent>> pendingEvents_;
  bool batching_ = false;
  std::uint64_t batchDepth_ = 0;
  std::uint64_t eventsDispatched_ = 0;
  std::uint64_t eventsQueued_ = 0;
  std::optional<platform::WallTime> lastEventTime_;
};

// Whether the later of two queued events folds into the earlier: both range changes with equal
// codes whose ranges share at least one cell.
bool canMergeEvents(const SpreadsheetEvent& earlier, const SpreadsheetEvent& later);
// The bounding range of both, their summed cell count and the earlier change type; code 0, tag
// "range", stamped now, no details. Both must be range changes.
std::shared_ptr<RangeChangedEvent> mergeEvents(const RangeChangedEvent& earlier,
                                               const RangeChangedEvent& later);

}  // namespace tablarium::api::events
