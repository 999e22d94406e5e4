/*
 * Keeps subscriptions sorted by priority and walks a copy of that list for each delivered event. A
 * published event goes straight to dispatch, or into a queue while a batch is open; the outermost
 * endBatch empties the queue, merges overlapping range changes and dispatches the rest in order.
 * Subscriptions are shared pointers, so a flag cleared in the list is seen at once by a delivery
 * still walking its copy.
 */
#include "spreadsheet/api/events/event_manager.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/log.h"

namespace tablarium::api::events {

std::uint64_t EventManager::subscribe(std::string eventType, EventHandler handler,
                                      std::int32_t priority, EventFilter filter) {
  auto sub = std::make_shared<EventSubscription>();
  sub->id = nextId_++;
  sub->eventType = std::move(eventType);
  sub->handler = std::move(handler);
  sub->priority = priority;
  sub->filter = std::move(filter);
  subscriptions_.push_back(sub);
  // The stable sort keeps subscription order among equal priorities: with 5 and 0 in the list, a
  // new 5 lands second and a new 0 last.
  std::stable_sort(subscriptions_.begin(), subscriptions_.end(),
                   [](const auto& a, const auto& b) { return a->priority > b->priority; });
  return sub->id;
}

void EventManager::unsubscribe(std::uint64_t id) {
  auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                         [id](const auto& s) { return s->id == id; });
  if (it == subscriptions_.end()) return;
  (*it)->active = false;  // a delivery under way holds it in its snapshot
  subscriptions_.erase(it);
}

void EventManager::disableSubscription(std::uint64_t id) {
  for (auto& s : subscriptions_) {
    if (s->id == id) {
      s->active = false;
      return;
    }
  }
}

void EventManager::enableSubscription(std::uint64_t id) {
  for (auto& s : subscriptions_) {
    if (s->id == id) {
      s->active = true;
      return;
    }
  }
}

void EventManager::publish(std::shared_ptr<SpreadsheetEvent> event) {
  if (!event) return;
  if (batching_) {
    pendingEvents_.push_back(std::move(event));
    ++eventsQueued_;
    return;
  }
  dispatch(*event);
}

void EventManager::beginBatch() {
  ++batchDepth_;
  batching_ = true;
}

void EventManager::endBatch() {
  if (batchDepth_ > 0) {
    --batchDepth_;
    if (batchDepth_ > 0) return;
  }
  // Batching goes off before the flush, so an event that a handler publishes meanwhile is
  // delivered at once, in the middle of the flush, instead of being queued.
  batching_ = false;
  flushBatch();
}

EventStatistics EventManager::getStatistics() const {
  EventStatistics st;
  st.eventsDispatched = eventsDispatched_;
  st.eventsQueued = eventsQueued_;
  st.pendingEvents = pendingEvents_.size();
  st.activeSubscriptions = static_cast<std::uint64_t>(std::count_if(
      subscriptions_.begin(), subscriptions_.end(), [](const auto& s) { return s->active; }));
  st.lastEventTime = lastEventTime_;
  return st;
}

void EventManager::clear() {
  // A delivery under way still holds these subscriptions in its copy; the flag keeps it from
  // calling them.
  for (auto& s : subscriptions_) s->active = false;
  subscriptions_.clear();
  nextId_ = 1;
  pendingEvents_.clear();
}

void EventManager::dispatch(SpreadsheetEvent& event) {
  // Counts the event even when no subscription matches it.
  ++eventsDispatched_;
  lastEventTime_ = platform::wallNow();
  const std::string typeName = event.getTypeName();
  // Handlers may change the list while we walk it.
  const auto snapshot = subscriptions_;
  for (const auto& sub : snapshot) {
    // Checked before each handler, so one of higher priority can keep the event from those after
    // it.
    if (event.isPropagationStopped()) break;
    if (!sub->active || (sub->eventType != kAnyEventType && sub->eventType != typeName)) continue;
    // The filter runs inside the try as well: one that throws skips its own handler, and the walk
    // goes on to the next subscription.
    try {
      if (sub->filter && !sub->filter(event)) continue;
      sub->handler(event);
    } catch (const std::exception& e) {
      TBL_LOG("Error in event handler: ", e.what());
    } catch (...) {
      TBL_LOG("Error in event handler: ", "unknown exception");
    }
  }
}

void EventManager::flushBatch() {
  auto taken = std::move(pendingEvents_);
  pendingEvents_.clear();
  std::vector<std::shared_ptr<SpreadsheetEvent>> merged;
  merged.reserve(taken.size());
  for (auto& ev : taken) {
    // The first match in queue order absorbs the event and keeps its place, so the merged change
    // is delivered where the earlier one stood. The casts below rely on canMergeEvents having
    // checked both classes.
    auto target = std::find_if(merged.begin(), merged.end(),
                               [&](const auto& m) { return canMergeEvents(*m, *ev); });
    if (target == merged.end()) {
      merged.push_back(std::move(ev));
    } else {
      *target = mergeEvents(static_cast<const RangeChangedEvent&>(**target),
                            static_cast<const RangeChangedEvent&>(*ev));
    }
  }
  for (auto& ev : merged) dispatch(*ev);
}

bool canMergeEvents(const SpreadsheetEvent& earlier, const SpreadsheetEvent& later) {
  const auto* a = dynamic_cast<const RangeChangedEvent*>(&earlier);
  const auto* b = dynamic_cast<const RangeChangedEvent*>(&later);
  if (a == nullptr || b == nullptr) return false;
  if (a->getTypeName() != b->getTypeName() || a->getCode() != b->getCode()) return false;
  return a->getRange().intersects(b->getRange());
}

std::shared_ptr<RangeChangedEvent> mergeEvents(const RangeChangedEvent& earlier,
                                               const RangeChangedEvent& later) {
  const CellRange ra = earlier.getRange();
  const CellRange rb = later.getRange();
  // A1:B2 and B2:C3 with 4 cells each give A1:C3 and a count of 8: the count is the sum of both,
  // not the area of the new range.
  const CellAddress start(std::min(ra.start.row, rb.start.row),
                          std::min(ra.start.col, rb.start.col));
  const CellAddress end(std::max(ra.end.row, rb.end.row), std::max(ra.end.col, rb.end.col));
  auto m = std::make_shared<RangeChangedEvent>(CellRange(start, end),
                                               earlier.getCellCount() + later.getCellCount(),
                                               earlier.getChangeType());
  m->code = 0;
  m->tag = "range";
  return m;
}

}  // namespace tablarium::api::events
