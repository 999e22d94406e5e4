/*
 * Exercises the bounded event queue from a single thread. State events, such as phase changes and
 * completions, each take an entry and come out in push order, while a progress report may be
 * merged into the one already queued for its operation. Progress cannot use up the last entries,
 * so state events still find room. Ticks number the events, and the tests compare them after
 * draining to see what was kept and in which order.
 */
#include "frontend/table/model/event_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Frees the queue also when a failed ASSERT leaves the test early.
struct QueueDeleter {
  void operator()(EventQueue* queue) const { EventQueue_Destroy(queue); }
};
using QueuePtr = std::unique_ptr<EventQueue, QueueDeleter>;

// The pointer is an identity and must not be followed, as no AsyncOperation lives there. Distinct
// numbers give distinct addresses: 1 becomes 64, 2 becomes 128.
AsyncOperation* FakeOperation(uintptr_t n) {
  return reinterpret_cast<AsyncOperation*>(n * 64);
}

// A load report of an operation; the tick numbers it.
QueuedEvent Report(uintptr_t op, uint32_t tick, bool ready, bool complete) {
  QueuedEvent e;
  e.type = EVENT_TYPE_CSV_PROGRESS;
  e.operation = FakeOperation(op);
  e.loadStatus.csv_data_ready = ready;
  e.loadStatus.indexing_complete = complete;
  e.tick = tick;
  return e;
}

// A state event. Several from one operation are not merged, so the tests can fill a queue from
// operation 1 alone.
QueuedEvent Phase(uintptr_t op, uint32_t tick) {
  QueuedEvent e;
  e.type = EVENT_TYPE_INDEXING_PHASE;
  e.operation = FakeOperation(op);
  e.newPhase = 2;
  e.tick = tick;
  return e;
}

// Empties the queue; 200 events take 20 full batches and one last pop that finds nothing.
std::vector<uint32_t> DrainTicks(EventQueue* queue) {
  std::vector<uint32_t> ticks;
  QueuedEvent batch[10];
  int n = 0;
  while (EventQueue_PopBatch(queue, batch, 10, &n)) {
    for (int i = 0; i < n; ++i) ticks.push_back(batch[i].tick);
  }
  return ticks;
}

TEST(EventQueue, KeepsTheFirst200StateEventsAndRefusesThe201st) {
  QueuePtr queue(EventQueue_Create(kEventQueueCapacity));
  for (uint32_t i = 0; i < 200; ++i) {
    const QueuedEvent e = Phase(1, i);
    ASSERT_TRUE(EventQueue_Push(queue.get(), &e)) << i;
  }
  // At the limit the new event is the one lost; nothing older is pushed out.
  const QueuedEvent last = Phase(1, 200);
  EXPECT_FALSE(EventQueue_Push(queue.get(), &last));
  EXPECT_EQ(EventQueue_GetCount(queue.get()), 200);
  const std::vector<uint32_t> ticks = DrainTicks(queue.get());
  ASSERT_EQ(ticks.size(), 200u);
  EXPECT_EQ(ticks.front(), 0u);
  EXPECT_EQ(ticks.back(), 199u);
}

TEST(EventQueue, KeepsPushOrderAcrossTheWrap) {
  QueuePtr queue(EventQueue_Create(200));
  uint32_t next = 0;
  for (int i = 0; i < 150; ++i) {
    const QueuedEvent e = Phase(1, next++);
    ASSERT_TRUE(EventQueue_Push(queue.get(), &e));
  }
  QueuedEvent batch[100];
  int n = 0;
  ASSERT_TRUE(EventQueue_PopBatch(queue.get(), batch, 100, &n));
  ASSERT_EQ(n, 100);
  EXPECT_EQ(batch[99].tick, 99u);
  // After 150 pushes and 100 pops, 50 events remain, so these 150 fill the queue to exactly 200,
  // and ticks 100 to 299 must come out unbroken.
  for (int i = 0; i < 150; ++i) {
    const QueuedEvent e = Phase(1, next++);
    ASSERT_TRUE(EventQueue_Push(queue.get(), &e));
  }
  const std::vector<uint32_t> ticks = DrainTicks(queue.get());
  ASSERT_EQ(ticks.size(), 200u);
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i], 100u + i);
}

TEST(EventQueue, PopsBatchesOldestFirst) {
  QueuePtr queue(EventQueue_Create(200));
  for (uint32_t i = 0; i < 3; ++i) {
    const QueuedEvent e = Phase(i + 1, i);
    EventQueue_Push(queue.get(), &e);
  }
  QueuedEvent batch[10];
  // Starts at -1 so that the 0 stored by the pop with batch size 0 is seen to be written.
  int n = -1;
  EXPECT_FALSE(EventQueue_PopBatch(queue.get(), batch, 0, &n));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(EventQueue_GetCount(queue.get()), 3);
  EXPECT_TRUE(EventQueue_PopBatch(queue.get(), batch, 10, &n));
  ASSERT_EQ(n, 3);
  EXPECT_EQ(batch[0].tick, 0u);
  EXPECT_EQ(batch[2].tick, 2u);
  EXPECT_FALSE(EventQueue_PopBatch(queue.get(), batch, 10, &n));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(EventQueue_IsEmpty(queue.get()));
}

TEST(EventQueue, MergesProgressOfOneOperationIntoItsLatestQueuedReport) {
  QueuePtr queue(EventQueue_Create(200));
  auto push = [&](const QueuedEvent& e) { return EventQueue_Push(queue.get(), &e); };
  EXPECT_TRUE(push(Report(1, 1, false, false)));
  EXPECT_TRUE(push(Report(2, 2, false, false)));
  EXPECT_TRUE(push(Report(1, 3, true, false)));  // overwrites op 1's report in place
  EXPECT_EQ(EventQueue_GetCount(queue.get()), 2);
  EXPECT_TRUE(push(Report(1, 4, false, false)));  // not ready: never replaces a ready one
  EXPECT_EQ(EventQueue_GetCount(queue.get()), 3);
  EXPECT_TRUE(push(Report(1, 5, true, true)));   // the completion takes its own entry
  EXPECT_TRUE(push(Report(1, 6, true, false)));  // and is never overwritten
  // Tick 3 took the place of tick 1, so it comes before tick 2. Tick 6 does not reach back to tick
  // 4, because the completion between them is the operation's latest report.
  EXPECT_EQ(DrainTicks(queue.get()), (std::vector<uint32_t>{3, 2, 4, 5, 6}));
}

TEST(EventQueue, KeepsRoomForStateEventsWhenProgressFloods) {
  QueuePtr queue(EventQueue_Create(200));
  int accepted = 0;
  for (uintptr_t op = 1; op <= 250; ++op) {  // each its own operation: nothing merges
    const QueuedEvent e = Report(op, static_cast<uint32_t>(op), true, false);
    accepted += EventQueue_Push(queue.get(), &e) ? 1 : 0;
  }
  EXPECT_EQ(accepted, 200 - kEventQueueStateReserve);
  // These operations already have progress queued, yet each completion takes its own entry from
  // the reserve. After them the queue holds 200 events and even a completion is refused.
  for (uintptr_t op = 1; op <= kEventQueueStateReserve; ++op) {
    const QueuedEvent completion = Report(op, 1000, true, true);
    EXPECT_TRUE(EventQueue_Push(queue.get(), &completion)) << op;
  }
  const QueuedEvent oneMore = Report(1, 2000, true, true);
  EXPECT_FALSE(EventQueue_Push(queue.get(), &oneMore));
}

TEST(EventQueue, NullAndInvalidQueuesAnswerNeutrally) {
  EXPECT_EQ(EventQueue_Create(0), nullptr);
  EXPECT_EQ(EventQueue_Create(-5), nullptr);
  EXPECT_TRUE(EventQueue_IsEmpty(nullptr));
  EXPECT_EQ(EventQueue_GetCount(nullptr), 0);
  const QueuedEvent e = Phase(1, 0);
  EXPECT_FALSE(EventQueue_Push(nullptr, &e));
  QueuePtr queue(EventQueue_Create(4));
  EXPECT_FALSE(EventQueue_Push(queue.get(), nullptr));
  // Destroying a queue that still holds events discards them (the sanitizers see no leak).
  EXPECT_TRUE(EventQueue_Push(queue.get(), &e));
}

}  // namespace
