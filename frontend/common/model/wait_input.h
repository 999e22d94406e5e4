#pragma once
// Keys and clicks given while the interface thread waits (a save, a file check, a long step)
// stay queued for after the wait, and the system gives each to whichever window reads it first.
// When the code after the wait goes back to the message loop, that is the grid, as the person
// meant; when it opens a box or a dialog first, the box's own loop reads them and takes an Enter,
// a Space, a Y or typed letters as its answer before it was seen. WaitInputGate says when a box
// must first drop that input: once after each wait, until the message loop takes its next
// message. Interface thread only.
class WaitInputGate {
 public:
  // A wait ended: what was queued during it is meant for the grid, not for a box.
  void WaitEnded() { pending_ = true; }
  // The message loop took a message: the code after the wait has returned and the queued input
  // goes where it was given.
  void LoopTookMessage() { pending_ = false; }
  // Whether the box or dialog about to open drops the queued input; true once per wait.
  bool TakeDrop() {
    const bool drop = pending_;
    pending_ = false;
    return drop;
  }

 private:
  bool pending_ = false;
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
