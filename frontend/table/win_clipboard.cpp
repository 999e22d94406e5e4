#include "frontend/table/win_clipboard.h"

#include <cstring>

#include "frontend/table/model/clipboard_text.h"

bool WindowsClipboard::GetText(std::wstring& out) {
  out.clear();
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(owner_)) return false;
  bool ok = false;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      // The block may be larger than its text: stop at the terminator or the block's end.
      const std::size_t units = GlobalSize(data) / sizeof(wchar_t);
      std::size_t n = 0;
      while (n < units && text[n] != L'\0') ++n;
      out.assign(text, n);
      GlobalUnlock(data);
      ok = true;
    }
  }
  CloseClipboard();
  return ok;
}

bool WindowsClipboard::SetText(std::wstring_view text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (block == nullptr) return false;
  auto* target = static_cast<wchar_t*>(GlobalLock(block));
  if (target == nullptr) {
    GlobalFree(block);
    return false;
  }
  std::memcpy(target, text.data(), text.size() * sizeof(wchar_t));
  target[text.size()] = L'\0';
  GlobalUnlock(block);
  return Publish(block);
}

bool WindowsClipboard::SetUtf8Text(std::string_view utf8, size_t* units) {
  if (units != nullptr) *units = 0;
  // Never more units than bytes: the block is sized once, without measuring.
  const size_t capacity = utf8.size() + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, capacity * sizeof(wchar_t));
  if (block == nullptr) return false;
  auto* target = static_cast<wchar_t*>(GlobalLock(block));
  if (target == nullptr) {
    GlobalFree(block);
    return false;
  }
  const size_t n = ClipboardText_ToUtf16(utf8, target, capacity);
  GlobalUnlock(block);
  if (n + 1 < capacity) {
    // Text of many multi-byte characters: give back the room it did not take.
    if (HGLOBAL smaller = GlobalReAlloc(block, (n + 1) * sizeof(wchar_t), GMEM_MOVEABLE)) {
      block = smaller;
    }
  }
  if (!Publish(block)) return false;
  if (units != nullptr) *units = n;
  return true;
}

bool WindowsClipboard::Publish(HGLOBAL block) {
  if (!OpenClipboard(owner_)) {
    GlobalFree(block);
    return false;
  }
  EmptyClipboard();
  const bool ok = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  CloseClipboard();
  if (!ok) GlobalFree(block);  // the clipboard owns it only when it was taken
  return ok;
}
