#pragma once
// The Windows clipboard's Unicode text (CF_UNICODETEXT) for the text fields and the grid's
// copy and paste. Interface thread only.
#include "frontend/window/model/text_edit.h"
#include "frontend/window/win_headers.h"

class WindowsClipboard : public TextClipboard {
 public:
  explicit WindowsClipboard(HWND owner) : owner_(owner) {}
  bool GetText(std::wstring& out) override;
  bool SetText(std::wstring_view text) override;

 private:
  HWND owner_;
};
