#pragma once
// The Windows clipboard's Unicode text (CF_UNICODETEXT) for the text fields and the grid's
// copy and paste. Interface thread only.
#include "frontend/common/model/text_edit.h"
#include "frontend/common/win_headers.h"

class WindowsClipboard : public TextClipboard {
 public:
  explicit WindowsClipboard(HWND owner) : owner_(owner) {}
  bool GetText(std::wstring& out) override;
  bool SetText(std::wstring_view text) override;
  // UTF-8 text widened once, straight into the clipboard's block; `units` (optional) receives
  // the UTF-16 units placed.
  bool SetUtf8Text(std::string_view utf8, size_t* units = nullptr);

 private:
  // Hands a filled block to the clipboard, which then owns it; freed when it is not taken.
  bool Publish(HGLOBAL block);
  HWND owner_;
};
