#pragma once
// The busy sign of a step that holds the interface thread or waits for a write: the wait cursor
// and a status slot of the table's grid that says what runs (and how far, for a write). Made
// when the sign is due, gone with the object: the slot freed, the cursor put back. Interface
// thread only.
#include <string>

#include "frontend/common/win_headers.h"
#include "frontend/table/model/grid.h"

class BusySign {
 public:
  explicit BusySign(Grid* grid) : grid_(grid) {}
  ~BusySign();
  BusySign(const BusySign&) = delete;
  BusySign& operator=(const BusySign&) = delete;

  // The wait cursor now (an answer to a click or key while the step runs).
  void Cursor();
  // The wait cursor and the slot with `label` (and `progress` 0..1 when known, else below 0);
  // again later, the slot's text and squares follow.
  void Show(const std::wstring& label, double progress);
  bool Shown() const { return slot_ >= 0 || cursor_; }

 private:
  Grid* grid_;
  int slot_ = -1;
  bool cursor_ = false;
  HCURSOR previous_ = nullptr;
  std::wstring label_;
};
