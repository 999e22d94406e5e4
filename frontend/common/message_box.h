#pragma once
// A message box whose text, caption and answer go to the test log, and the rule that keeps a
// box from being answered by input given before it showed (model/wait_input.h). Interface
// thread only.
#include "frontend/common/win_headers.h"

// Drops, before it shows, keys and clicks queued during a wait that just ended.
int LoggedMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);

// Every wait of the interface thread for a write, a file check or a long step calls this as it
// ends.
void WaitInput_WaitEnded();
// The message loop calls this for each message it takes.
void WaitInput_LoopTookMessage(const MSG& message);
// Drops the keys and clicks queued during a wait that just ended, once; every box and dialog
// calls it before it shows (LoggedMessageBox does).
void WaitInput_DropBeforeBox();
