#pragma once
// EventQueue: the locked ring that carries engine callbacks to the interface thread, one per
// table. Producers are engine threads (the load worker and the index manager's task-pool
// threads, possibly two at once); the only consumer is the interface thread. A producer never
// waits for the consumer: a push either lands or is refused.
//
// The ring keeps room for state changes: progress-only events (load reports other than the
// completion) may use all but kEventQueueStateReserve
// entries, and a progress-only event of an operation whose latest queued event is progress-only
// too overwrites that one instead of taking an entry. So a flood of unthrottled indexing reports
// can neither fill the ring nor push out the events that fill the grid and complete the load.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "c_api/tablarium.h"

inline constexpr int EVENT_TYPE_INDEXING_PHASE = 1;
inline constexpr int EVENT_TYPE_CSV_PROGRESS = 2;
inline constexpr int EVENT_TYPE_ERROR = 5;

inline constexpr int kEventQueueCapacity = 200;
inline constexpr int kEventQueueStateReserve = 20;

struct QueuedEvent {
  int type = 0;
  AsyncOperation* operation = nullptr;  // null while the load had not returned its handle
  int operationType = 0;
  int slot = -1;  // as the callback found it; the interface thread looks it up again
  int oldPhase = 0;
  int newPhase = 0;
  SS_IndexingStatus indexingStatus{};
  SS_CSVLoadStatus loadStatus{};
  int notLoading = 0;
  char errorText[256] = {};
  uint32_t tick = 0;
  // The load context the event came through (-1 for none) and its use number, by which the
  // interface thread finds an operation the event could not name yet.
  int context = -1;
  uint64_t contextUse = 0;
};

// True for an event that only moves a progress bar: losing it loses nothing but a step.
bool QueuedEvent_IsProgressOnly(const QueuedEvent& event);

struct EventQueue {
  std::vector<QueuedEvent> buffer;
  int capacity = 0;
  int writeIndex = 0;
  int readIndex = 0;
  std::atomic<long> count{0};
  std::mutex lock;
  int initialised = 0;
};

// Null for capacity <= 0 or when memory runs out.
EventQueue* EventQueue_Create(int capacity);
// Discards what is queued. Null is ignored.
void EventQueue_Destroy(EventQueue* queue);
// True when the event was queued or merged into a queued one; false when it was dropped.
bool EventQueue_Push(EventQueue* queue, const QueuedEvent* event);
// Up to maximum events, oldest first; true when at least one was taken.
bool EventQueue_PopBatch(EventQueue* queue, QueuedEvent* out, int maximum, int* outCount);
// Without the lock, for the interface thread's decision to stop its timer.
long EventQueue_GetCount(EventQueue* queue);
bool EventQueue_IsEmpty(EventQueue* queue);
