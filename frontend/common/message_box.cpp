#include "frontend/common/message_box.h"

#include <string>

#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/common/model/wait_input.h"

namespace {

WaitInputGate g_waitInput;

}  // namespace

void WaitInput_WaitEnded() {
  g_waitInput.WaitEnded(GetTickCount());
}

void WaitInput_LoopTookMessage(const MSG& message) {
  // The queue is looked at only while a wait's input may still be in it.
  if (!g_waitInput.Pending()) return;
  const bool queued = HIWORD(GetQueueStatus(QS_KEY | QS_MOUSEBUTTON | QS_MOUSEMOVE)) != 0;
  g_waitInput.LoopTookMessage(IsQueuedInputMessage(message.message), message.time, queued);
}

void WaitInput_DropBeforeBox() {
  if (!g_waitInput.TakeDrop()) return;
  // Range filters: a posted command or timer in the queue stays.
  int dropped = 0;
  MSG message;
  for (const InputMessageRange& range : kQueuedInputRanges) {
    while (PeekMessageW(&message, nullptr, range.first, range.last, PM_REMOVE)) ++dropped;
  }
  if (dropped > 0) TestLog_Write("BOX dropped %d input message(s) given during the wait", dropped);
}

int LoggedMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
  WaitInput_DropBeforeBox();
  if (TestLog_Enabled()) {
    // One log line per box: its line breaks become bars.
    std::string line = tablarium::frontend::WideToUtf8(text != nullptr ? text : L"");
    for (char& c : line) c = c == '\n' ? '|' : c;
    TestLog_Write("BOX %s: %s",
                  tablarium::frontend::WideToUtf8(caption != nullptr ? caption : L"").c_str(),
                  line.c_str());
  }
  const int answer = MessageBoxW(owner, text, caption, flags);
  TestLog_Write("BOX answered %d", answer);
  return answer;
}
