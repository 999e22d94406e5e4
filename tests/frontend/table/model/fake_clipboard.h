#pragma once
// A text clipboard that always opens and holds whatever was last put on it.
#include <string>
#include <string_view>

#include "frontend/common/model/text_edit.h"

namespace tablarium::frontend::testing {

class FakeClipboard : public TextClipboard {
 public:
  bool GetText(std::wstring& out) override {
    out = text;
    return true;
  }
  bool SetText(std::wstring_view t) override {
    text = t;
    return true;
  }
  std::wstring text;
};

}  // namespace tablarium::frontend::testing
