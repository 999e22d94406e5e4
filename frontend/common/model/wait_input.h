#pragma once
// Keys and clicks given while the interface thread waits (a save, a file check, a long step)
// stay queued for after the wait, and the system gives each to whichever window reads it first.
// When the code after the wait goes back to the message loop, that is the grid, as the person
// meant; when it opens a box or a dialog first, the box's own loop reads them and takes an Enter,
// a Space, a Y or typed letters as its answer before it was seen. WaitInputGate says when a box
// must first drop that input: after each wait, until the message loop has taken the wait's input
// (it takes input made after the wait's end, or a message while no input is queued). Any other
// message the loop takes leaves the gate: posted messages come before queued input, so one
// posted before the wait ended (a load's failure reached through the table's events) may open a
// box while the wait's keys still wait. Times are the messages' milliseconds (GetTickCount's
// clock, which wraps). Interface thread only.
#include <cstdint>

class WaitInputGate {
 public:
  // A wait ended at `nowMs`: what was queued during it is meant for the grid, not for a box.
  void WaitEnded(std::uint32_t nowMs) {
    pending_ = true;
    endedMs_ = nowMs;
  }
  bool Pending() const { return pending_; }
  // The message loop took a message (`input`: a key, character or pointer message, made at
  // `timeMs`); `inputQueued`: input still waits in the queue behind it.
  void LoopTookMessage(bool input, std::uint32_t timeMs, bool inputQueued) {
    const bool madeAfter = input && static_cast<std::int32_t>(timeMs - endedMs_) > 0;
    if (madeAfter || !inputQueued) pending_ = false;
  }
  // Whether the box or dialog about to open drops the queued input; true once per wait.
  bool TakeDrop() {
    const bool drop = pending_;
    pending_ = false;
    return drop;
  }

 private:
  bool pending_ = false;
  std::uint32_t endedMs_ = 0;
};

// Message ranges (Windows values) that hold input a person gave: keys and characters, the
// pointer's buttons, wheel and moves in a window, and the same on a window's frame.
struct InputMessageRange {
  unsigned first, last;
};
inline constexpr InputMessageRange kQueuedInputRanges[] = {
    {0x0100, 0x0109},  // WM_KEYFIRST..WM_KEYLAST: keys, characters, dead keys
    {0x0200, 0x020E},  // WM_MOUSEFIRST..WM_MOUSELAST: moves, buttons, wheels
    {0x00A0, 0x00AD},  // WM_NCMOUSEMOVE..WM_NCXBUTTONDBLCLK: the same on the frame
};

inline bool IsQueuedInputMessage(unsigned message) {
  for (const InputMessageRange& range : kQueuedInputRanges) {
    if (message >= range.first && message <= range.last) return true;
  }
  return false;
}
