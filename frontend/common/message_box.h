#pragma once
// A message box whose text, caption and answer go to the test log. Interface thread only.
#include "frontend/common/win_headers.h"

int LoggedMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);
