// Event descriptions and the event hub.
#include "spreadsheet/core/events.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "platform/clock.h"
#include "platform/log.h"
#include "spreadsheet/core/number_format.h"
#include "spreadsheet/core/result.h"

namespace tablarium {
namespace {

// z × 100 in single precision, cut toward zero ("-0" never shows).
std::string zoomPercent(float zoom) {
  const float percent = zoom * 100.0f;
  // Truncating a small negative such as -0.4 gives -0.0, and adding 0.0 turns that into plain
  // zero. A zoom of 1.256 shows as 125.
  return formatFixed(std::trunc(static_cast<double>(percent)) + 0.0, 0);
}

}  // namespace

BaseSpreadsheetEvent::BaseSpreadsheetEvent(bool cancelable)
    : timestamp_(
          std::chrono::floor<std::chrono::seconds>(platform::wallNow().time_since_epoch()).count()),
      cancelable_(cancelable) {}

std::string CellChangedEvent::getDescription() const {
  return "Cell " + address.toString() + " " + property + " changed";
}

std::string SelectionChangedEvent::getDescription() const {
  return "Selection changed from " + std::to_string(oldRanges.size()) + " to " +
         std::to_string(newRanges.size()) + " ranges";
}

std::string ActiveCellChangedEvent::getDescription() const {
  return "Active cell changed from " + oldAddress.toString() + " to " + newAddress.toString();
}

std::string SheetStructureChangedEvent::getDescription() const {
  return operation + " affecting " + range.toString();
}

std::string ValidationFailedEvent::getDescription() const {
  return "Validation failed for cell " + address.toString() + ": " + message;
}

std::string FormulaRecalculatedEvent::getDescription() const {
  return "Recalculated " + std::to_string(cells.size()) + " formulas in " +
         formatGeneral(durationMs) + "ms";
}

std::string ColumnTypeChangedEvent::getDescription() const {
  return "Column " + columnToLetters(column) + " type changed from " + cellTypeName(oldType) +
         " to " + cellTypeName(newType);
}

std::string ZoomChangedEvent::getDescription() const {
  return "Zoom changed from " + zoomPercent(oldZoom) + "% to " + zoomPercent(newZoom) + "%";
}

// Takes a snapshot of priority and kinds, so a listener that changes either later must be removed
// and added again to be seen differently.
EventService::ListenerInfo EventService::infoOf(IEventListener& listener) {
  return ListenerInfo{&listener, listener.getPriority(), listener.getEventTypes()};
}

// std::sort is not stable, so listeners of equal priority have no promised order among themselves,
// whatever the order they were added in.
void EventService::sortByPriority(std::vector<ListenerInfo>& list) {
  std::sort(list.begin(), list.end(),
            [](const ListenerInfo& a, const ListenerInfo& b) { return a.priority > b.priority; });
}

// Does not look for an existing entry: a listener added twice for a kind is called twice per
// event. The whole list is sorted again on each addition, which lets dispatch walk it as it
// stands.
void EventService::addListener(EventType type, IEventListener& listener) {
  auto& list = listeners_[type];
  list.push_back(infoOf(listener));
  sortByPriority(list);
}

void EventService::addGlobalListener(IEventListener& listener) {
  globalListeners_.push_back(infoOf(listener));
  sortByPriority(globalListeners_);
}

void EventService::removeListener(EventType type, const IEventListener& listener) {
  // Uses find rather than the index operator, so removing from a kind without listeners does not
  // create an empty list.
  const auto it = listeners_.find(type);
  if (it == listeners_.end()) return;
  std::erase_if(it->second, [&](const ListenerInfo& info) { return info.listener == &listener; });
}

void EventService::removeGlobalListener(const IEventListener& listener) {
  std::erase_if(globalListeners_,
                [&](const ListenerInfo& info) { return info.listener == &listener; });
}

bool EventService::deliver(const std::vector<ListenerInfo>& list, ISpreadsheetEvent& event) {
  const EventType type = event.getType();
  for (const ListenerInfo& info : list) {
    // Checked before each listener, so an event that arrives cancelled reaches nobody and a cancel
    // stops the listeners after the one that made it. A cancel by the last listener is caught by
    // the final return.
    if (event.isCancelled()) return false;
    // This filter applies to typed lists too: a listener added for ZoomChanged whose own kinds
    // name only CellChanged is skipped.
    if (!info.eventTypes.empty() &&
        std::find(info.eventTypes.begin(), info.eventTypes.end(), type) == info.eventTypes.end())
      continue;
    try {
      info.listener->handleEvent(event);
    } catch (...) {
      TBL_LOG("Event listener error: ", detail::exceptionMessage(std::current_exception()));
    }
  }
  return !event.isCancelled();
}

void EventService::dispatch(ISpreadsheetEvent& event) {
  // While disabled, events are dropped without being counted. Once past this point an event counts
  // even if no listener takes it or it is already cancelled.
  if (!enabled_) return;
  ++totalEvents_;
  const EventType type = event.getType();
  ++eventCounts_[type];
  // Walk copies: a listener may add or remove listeners while it handles the event.
  const std::vector<ListenerInfo> global = globalListeners_;
  if (!deliver(global, event)) return;
  // Looked up only after the global listeners have run, so typed listeners they add or remove
  // already count for this event. The copies hold plain pointers: a listener removed during its
  // own list's walk may still be called, and must stay alive until the walk ends.
  const auto it = listeners_.find(type);
  if (it == listeners_.end()) return;
  const std::vector<ListenerInfo> typed = it->second;
  deliver(typed, event);
}

// Leaves the statistics and the enabled flag as they are.
void EventService::clearAllListeners() {
  listeners_.clear();
  globalListeners_.clear();
}

void EventService::removeAllListeners(EventType type) {
  listeners_.erase(type);
}

EventStatistics EventService::getStatistics() const {
  EventStatistics stats;
  stats.totalEvents = totalEvents_;
  stats.eventCounts = eventCounts_;
  for (const auto& [type, count] : eventCounts_) {
    // The strict comparison keeps the first kind met on a tie, and the map has no fixed order, so
    // which of two equally frequent kinds is reported is not determined.
    if (count > stats.mostFrequentCount) {
      stats.mostFrequentType = type;
      stats.mostFrequentCount = count;
    }
  }
  return stats;
}

void EventService::resetStatistics() {
  eventCounts_.clear();
  totalEvents_ = 0;
}

}  // namespace tablarium
