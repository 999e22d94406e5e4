#include "frontend/common/model/wait_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An Enter typed during a save that failed dismissed "Save Failed" before it was seen; letters
// typed during one table's save went into the next table's Save As name. A box right after a wait
// drops what was queued during it, once; input after the loop took a message is the grid's.
TEST(WaitInput, OnlyTheFirstBoxAfterAWaitDropsTheQueuedInput) {
  enum GateStep { kWait, kLoop, kBox };
  const struct {
    const char* name;
    std::vector<GateStep> steps;
    std::vector<bool> drops;  // one per kBox, in order
  } cases[] = {
      {"no wait: a box takes what is typed", {kBox}, {false}},
      {"a wait, then a box", {kWait, kBox}, {true}},
      {"a wait, a box, then a second box", {kWait, kBox, kBox}, {true, false}},
      {"a wait, the loop, then a box", {kWait, kLoop, kBox}, {false}},
      {"two saves on a close, a dialog after each", {kWait, kBox, kWait, kBox}, {true, true}},
      {"a check and a save, then the box", {kWait, kWait, kBox}, {true}},
  };
  for (const auto& c : cases) {
    WaitInputGate gate;
    std::vector<bool> drops;
    for (const GateStep step : c.steps) {
      if (step == kWait) gate.WaitEnded();
      if (step == kLoop) gate.LoopTookMessage();
      if (step == kBox) drops.push_back(gate.TakeDrop());
    }
    EXPECT_EQ(drops, c.drops) << c.name;
  }
}

// The drop takes input only: Save's posted Save As (WM_COMMAND), timers, paints and the
// program's own messages stay in the queue.
TEST(WaitInput, TheDroppedRangesHoldInputMessagesOnly) {
  const unsigned kept[] = {0x000F /* WM_PAINT */,
                           0x0010 /* WM_CLOSE */,
                           0x0111 /* WM_COMMAND */,
                           0x0112 /* WM_SYSCOMMAND */,
                           0x0113 /* WM_TIMER */,
                           0x0400 /* WM_USER */,
                           0x8000 /* WM_APP */};
  const unsigned dropped[] = {0x0100 /* WM_KEYDOWN */,
                              0x0102 /* WM_CHAR */,
                              0x0104 /* WM_SYSKEYDOWN */,
                              0x0201 /* WM_LBUTTONDOWN */,
                              0x0204 /* WM_RBUTTONDOWN */,
                              0x020A /* WM_MOUSEWHEEL */,
                              0x00A1 /* WM_NCLBUTTONDOWN */};
  const auto inRanges = [](unsigned message) {
    for (const InputMessageRange& r : kQueuedInputRanges) {
      if (message >= r.first && message <= r.last) return true;
    }
    return false;
  };
  for (const unsigned message : kept) EXPECT_FALSE(inRanges(message)) << std::hex << message;
  for (const unsigned message : dropped) EXPECT_TRUE(inRanges(message)) << std::hex << message;
}

}  // namespace
