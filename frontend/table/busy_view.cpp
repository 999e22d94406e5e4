#include "frontend/table/busy_view.h"

#include "frontend/common/message_box.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/progress_slots.h"

void BusySign::Cursor() {
  if (cursor_) return;
  cursor_ = true;
  previous_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  TestLog_Write("BUSY cursor wait");
}

void BusySign::Show(const std::wstring& label, double progress) {
  Cursor();
  if (grid_ == nullptr) return;
  if (slot_ < 0) {
    slot_ = ProgressSlot_Take(grid_, label.c_str());
    label_ = label;
    if (slot_ >= 0) {
      TestLog_Write("BUSY shown %s", tablarium::frontend::WideToUtf8(label).c_str());
    }
  } else if (label != label_) {
    label_ = label;
    SetSlotText(grid_, slot_, label.c_str());
  }
  if (slot_ >= 0 && progress >= 0) SetSlotProgress(grid_, slot_, static_cast<float>(progress));
}

BusySign::~BusySign() {
  // What was typed while the sign showed is meant for the grid, never for a box that follows.
  if (Shown()) WaitInput_WaitEnded();
  if (slot_ >= 0) FreeSlot(grid_, slot_);
  if (cursor_) {
    // The next mouse move sets the cursor of whatever lies under it.
    SetCursor(previous_ != nullptr ? previous_ : LoadCursorW(nullptr, IDC_ARROW));
    TestLog_Write("BUSY ended");
  }
}
