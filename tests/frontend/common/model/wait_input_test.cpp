#include "frontend/common/model/wait_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// An Enter typed during a save that failed dismissed "Save Failed" before it was seen; letters
// typed during one table's save went into the next table's Save As name; an Enter typed during a
// save answered the failure box of another file's load, whose event was posted before the save
// ended and so came before the queued keys. A box drops what was queued during the wait, once,
// until the loop has taken input made after the wait or found none queued.
TEST(WaitInput, ABoxDropsTheWaitsInputUntilTheLoopHasTakenIt) {
  enum Kind { kWait, kPosted, kPostedQueueEmpty, kInput, kBox };
  struct GateStep {
    Kind kind;
    std::uint32_t ms = 0;  // when the wait ended or the input was made
  };
  constexpr std::uint32_t kEnd = 5000;
  const GateStep wait{kWait, kEnd}, posted{kPosted}, postedAlone{kPostedQueueEmpty}, box{kBox};
  const GateStep inputDuring{kInput, kEnd - 300}, inputAtEnd{kInput, kEnd},
      inputAfter{kInput, kEnd + 40};
  const struct {
    const char* name;
    std::vector<GateStep> steps;
    std::vector<bool> drops;  // one per box, in order
  } cases[] = {
      {"no wait: a box takes what is typed", {box}, {false}},
      {"a wait, then a box", {wait, box}, {true}},
      {"a wait, a box, then a second box", {wait, box, box}, {true, false}},
      {"a message posted during the wait opens a box before its keys", {wait, posted, box}, {true}},
      {"the loop took some keys of the wait, then a posted box",
       {wait, inputDuring, posted, box},
       {true}},
      {"a key made as the wait ended still counts as the wait's", {wait, inputAtEnd, box}, {true}},
      {"the loop took a key made after the wait", {wait, inputDuring, inputAfter, box}, {false}},
      {"the loop took a message with no input queued", {wait, postedAlone, box}, {false}},
      {"two saves on a close, a dialog after each", {wait, box, wait, box}, {true, true}},
      {"a check and a save, then the box", {wait, wait, box}, {true}},
      {"the tick count wrapped since the wait ended",
       {{kWait, 0xFFFFFFF0u}, {kInput, 0x10u}, box},
       {false}},
  };
  for (const auto& c : cases) {
    WaitInputGate gate;
    std::vector<bool> drops;
    for (const GateStep& step : c.steps) {
      if (step.kind == kWait) gate.WaitEnded(step.ms);
      if (step.kind == kPosted) gate.LoopTookMessage(false, 0, true);
      if (step.kind == kPostedQueueEmpty) gate.LoopTookMessage(false, 0, false);
      if (step.kind == kInput) gate.LoopTookMessage(true, step.ms, true);
      if (step.kind == kBox) drops.push_back(gate.TakeDrop());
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
  for (const unsigned message : kept)
    EXPECT_FALSE(IsQueuedInputMessage(message)) << std::hex << message;
  for (const unsigned message : dropped)
    EXPECT_TRUE(IsQueuedInputMessage(message)) << std::hex << message;
}

}  // namespace
