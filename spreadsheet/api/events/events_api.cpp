/*
 * Turns typed callbacks into plain event handlers and registers them with the one EventManager it
 * owns, which does the ordering, queueing and delivery. Each shortcut pairs an event type name
 * with a wrapper that checks the event's class and unpacks its fields for the callback. Publishing
 * passes through the on/off switch first; the other calls reach the manager whatever the switch
 * says.
 */
#include "spreadsheet/api/events/events_api.h"

#include <utility>

namespace tablarium::api::events {
namespace {

// Wraps a typed callback: events of any other class are ignored.
template <class Event, class Call>
EventHandler typed(Call call) {
  // The manager matches on the type name alone, so a host's own class could answer the same name;
  // the cast is what protects the callback from it.
  return [call = std::move(call)](SpreadsheetEvent& event) {
    if (auto* e = dynamic_cast<Event*>(&event)) call(*e);
  };
}

}  // namespace

std::uint64_t EventsAPI::subscribeAll(EventHandler handler, std::int32_t priority) {
  return manager_.subscribe(kAnyEventType, std::move(handler), priority, {});
}

std::uint64_t EventsAPI::onCellChanged(CellChangedCallback callback) {
  return manager_.subscribe(
      "CellChanged", typed<CellChangedEvent>([cb = std::move(callback)](const CellChangedEvent& e) {
        // The getters return by value, so the callback's references point at temporaries that end
        // with this call; a callback must copy what it wants to keep.
        cb(e.getAddress(), e.getOldValue(), e.getNewValue());
      }),
      0, {});
}

std::uint64_t EventsAPI::onRangeChanged(RangeChangedCallback callback) {
  return manager_.subscribe(
      "RangeChanged",
      typed<RangeChangedEvent>([cb = std::move(callback)](const RangeChangedEvent& e) {
        cb(e.getRange(), e.getChangeType());
      }),
      0, {});
}

std::uint64_t EventsAPI::onSelectionChanged(SelectionChangedCallback callback) {
  return manager_.subscribe(
      "SelectionChanged",
      typed<SelectionChangedEvent>([cb = std::move(callback)](const SelectionChangedEvent& e) {
        cb(e.getSelectedRanges(), e.getActiveCell());
      }),
      0, {});
}

std::uint64_t EventsAPI::onStructure(OperationType op, StructureCallback callback) {
  return manager_.subscribe(
      "StructureChanged",
      typed<StructureChangedEvent>([op, cb = std::move(callback)](const StructureChangedEvent& e) {
        // All structure changes share one type name, so the operation is compared here. A callback
        // for InsertRows is still woken by a DeleteRows event but not called.
        if (e.getOperation() == op) cb(e.getIndex(), e.getCount());
      }),
      0, {});
}

std::uint64_t EventsAPI::onRowsInserted(StructureCallback callback) {
  return onStructure(OperationType::InsertRows, std::move(callback));
}

std::uint64_t EventsAPI::onColumnsInserted(StructureCallback callback) {
  return onStructure(OperationType::InsertColumns, std::move(callback));
}

std::uint64_t EventsAPI::onRowsDeleted(StructureCallback callback) {
  return onStructure(OperationType::DeleteRows, std::move(callback));
}

std::uint64_t EventsAPI::onColumnsDeleted(StructureCallback callback) {
  return onStructure(OperationType::DeleteColumns, std::move(callback));
}

std::uint64_t EventsAPI::onFormatChanged(FormatChangedCallback callback) {
  return manager_.subscribe(
      "FormatChanged",
      typed<FormatChangedEvent>([cb = std::move(callback)](const FormatChangedEvent& e) {
        cb(e.getRange(), formatTypeName(e.getFormatType(), "cast(FormatType)"));
      }),
      0, {});
}

void EventsAPI::unsubscribe(std::uint64_t id) {
  manager_.unsubscribe(id);
}

void EventsAPI::clear() {
  // Leaves the on/off switch and an open batch as they are; a batch begun before still needs its
  // endBatch.
  manager_.clear();
}

void EventsAPI::beginBatch() {
  manager_.beginBatch();
}

void EventsAPI::endBatch() {
  manager_.endBatch();
}

void EventsAPI::batch(const std::function<void()>& fn) {
  beginBatch();
  try {
    fn();
  } catch (...) {
    // Events queued before the throw are still delivered, and that happens before the caller sees
    // the exception.
    endBatch();
    throw;
  }
  endBatch();
}

std::uint64_t EventsAPI::subscribe(std::string eventType, EventHandler handler,
                                   EventFilter filter) {
  return manager_.subscribe(std::move(eventType), std::move(handler), 0, std::move(filter));
}

EventStatistics EventsAPI::getStatistics() const {
  return manager_.getStatistics();
}

void EventsAPI::publish(std::shared_ptr<SpreadsheetEvent> event) {
  // The switch is read at publish time only: events queued before disable() are still delivered
  // when their batch ends.
  if (enabled_) manager_.publish(std::move(event));
}

}  // namespace tablarium::api::events
