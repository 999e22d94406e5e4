#include "frontend/common/message_box.h"

#include <string>

#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"

int LoggedMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) {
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
