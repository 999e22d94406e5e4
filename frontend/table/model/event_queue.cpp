#include "frontend/table/model/event_queue.h"

#include <cstdio>
#include <new>

namespace {

// The operation an event belongs to: its handle, or, before the load returned it, the context
// and its use.
bool SameOperation(const QueuedEvent& a, const QueuedEvent& b) {
  if (a.operation != nullptr || b.operation != nullptr) return a.operation == b.operation;
  return a.context >= 0 && a.context == b.context && a.contextUse == b.contextUse;
}

}  // namespace

bool QueuedEvent_IsProgressOnly(const QueuedEvent& event) {
  // Every report after the data-ready step is ready too, and the grid fills on any ready event:
  // only the completion changes state.
  return event.type == EVENT_TYPE_CSV_PROGRESS && !event.loadStatus.indexing_complete;
}

EventQueue* EventQueue_Create(int capacity) {
  if (capacity <= 0) {
    std::fprintf(stderr, "[EventQueue] Invalid capacity: %d\n", capacity);
    return nullptr;
  }
  auto* queue = new (std::nothrow) EventQueue;
  if (queue == nullptr) {
    std::fprintf(stderr, "[EventQueue] Failed to allocate queue\n");
    return nullptr;
  }
  try {
    queue->buffer.resize(static_cast<size_t>(capacity));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "[EventQueue] Failed to allocate event buffer\n");
    delete queue;
    return nullptr;
  }
  queue->capacity = capacity;
  queue->initialised = 1;
  std::fprintf(stdout, "[EventQueue] Created queue with capacity %d\n", capacity);
  return queue;
}

void EventQueue_Destroy(EventQueue* queue) {
  if (queue == nullptr) return;
  std::fprintf(stdout, "[EventQueue] Destroying queue (had %ld pending events)\n",
               queue->count.load());
  delete queue;
}

bool EventQueue_Push(EventQueue* queue, const QueuedEvent* event) {
  if (queue == nullptr || queue->initialised == 0 || event == nullptr) return false;
  const bool progressOnly = QueuedEvent_IsProgressOnly(*event);
  std::lock_guard<std::mutex> hold(queue->lock);
  const int count = static_cast<int>(queue->count.load(std::memory_order_relaxed));
  if (progressOnly) {
    // The operation's latest queued event: a progress step is overwritten by the newer one
    // (which, being later, is ready whenever the queued one was). Events of the operation stay
    // in order, since none of it follows the overwritten one.
    for (int k = count - 1; k >= 0; --k) {
      QueuedEvent& queued =
          queue->buffer[static_cast<size_t>((queue->readIndex + k) % queue->capacity)];
      if (!SameOperation(queued, *event)) continue;
      if (QueuedEvent_IsProgressOnly(queued) &&
          (!queued.loadStatus.csv_data_ready || event->loadStatus.csv_data_ready)) {
        queued = *event;
        return true;
      }
      break;
    }
  }
  const int limit = progressOnly ? queue->capacity - kEventQueueStateReserve : queue->capacity;
  if (count >= limit) {
    std::fprintf(stderr, "[EventQueue] Queue full! Dropping event (type=%d)\n", event->type);
    return false;
  }
  queue->buffer[static_cast<size_t>(queue->writeIndex)] = *event;
  queue->writeIndex = (queue->writeIndex + 1) % queue->capacity;
  queue->count.fetch_add(1);
  return true;
}

bool EventQueue_PopBatch(EventQueue* queue, QueuedEvent* out, int maximum, int* outCount) {
  if (outCount != nullptr) *outCount = 0;
  if (queue == nullptr || queue->initialised == 0 || out == nullptr || maximum <= 0) {
    return false;
  }
  int taken = 0;
  {
    std::lock_guard<std::mutex> hold(queue->lock);
    while (taken < maximum && queue->count.load() > 0) {
      out[taken++] = queue->buffer[static_cast<size_t>(queue->readIndex)];
      queue->readIndex = (queue->readIndex + 1) % queue->capacity;
      queue->count.fetch_sub(1);
    }
  }
  if (outCount != nullptr) *outCount = taken;
  return taken > 0;
}

long EventQueue_GetCount(EventQueue* queue) {
  if (queue == nullptr || queue->initialised == 0) return 0;
  return queue->count.load();
}

bool EventQueue_IsEmpty(EventQueue* queue) {
  return EventQueue_GetCount(queue) == 0;
}
