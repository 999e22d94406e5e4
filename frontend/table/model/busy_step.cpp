/*
 * Decides when a busy sign is due and builds its text; nothing here reads a clock or draws. A
 * blocking step is judged beforehand by its cell count, while a running write is timed by
 * BusyWatch from the times its caller passes in. RefreshDue stays false until ShowDue has returned
 * true. Both label builders keep their result within the given capacity.
 */
#include "frontend/table/model/busy_step.h"

#include <algorithm>
#include <cmath>

#include "frontend/table/model/grid_core.h"

namespace {

constexpr const wchar_t* kEllipsis = L"...";
constexpr std::size_t kEllipsisLength = 3;

// `text` within `capacity` characters: its start and end kept around "..." in its middle.
std::wstring CutMiddle(const std::wstring& text, std::size_t capacity) {
  if (text.size() <= capacity) return text;
  if (capacity <= kEllipsisLength) return text.substr(0, capacity);
  const std::size_t keep = capacity - kEllipsisLength;
  // An odd character goes to the head: capacity 10 keeps 7, 4 in front and 3 behind the dots.
  const std::size_t head = (keep + 1) / 2, tail = keep - head;
  return text.substr(0, head) + kEllipsis + text.substr(text.size() - tail);
}

std::wstring FileName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool BusyStep_ExpectLong(std::int64_t rows, std::int64_t columns) {
  if (rows <= 0 || columns <= 0) return false;
  // Compares rows with the limit divided by columns, rounded up, since rows * columns could
  // overflow. With 17 columns the step counts as long from 117,648 rows.
  return rows >= kLongStepCells / columns + (kLongStepCells % columns != 0 ? 1 : 0);
}

bool BusyWatch::ShowDue(double nowMs) {
  if (shown_ || nowMs - start_ < delay_) return false;
  shown_ = true;
  // The show counts as the first refresh, so the next one waits a full interval.
  last_ = nowMs;
  return true;
}

bool BusyWatch::RefreshDue(double nowMs) {
  if (!shown_ || nowMs - last_ < kBusyRefreshMs) return false;
  last_ = nowMs;
  return true;
}

std::wstring BusyStep_Label(BusyStepKind kind, int column, const std::wstring& description,
                            std::size_t capacity) {
  std::wstring text;
  switch (kind) {
    case BusyStepKind::kInsertColumn:
      text = L"Inserting column";
      break;
    case BusyStepKind::kDeleteColumn:
      text = L"Deleting column";
      break;
    case BusyStepKind::kUndo:
      text = L"Undoing";
      break;
    case BusyStepKind::kRedo:
      text = L"Redoing";
      break;
  }
  const bool columnStep =
      kind == BusyStepKind::kInsertColumn || kind == BusyStepKind::kDeleteColumn;
  if (columnStep && column >= 0) {
    wchar_t name[8] = {};
    FormatColumnName(column, name, 8);
    text += L' ';
    text += name;
  } else if (!columnStep && !description.empty()) {
    text += L' ';
    text += description;
  }
  text += kEllipsis;
  if (text.size() <= capacity) return text;
  // A long description is cut at its end, the dots kept.
  if (capacity <= kEllipsisLength) return text.substr(0, capacity);
  return text.substr(0, capacity - kEllipsisLength) + kEllipsis;
}

std::wstring BusyStep_SaveLabel(const std::wstring& path, double progress, std::size_t capacity) {
  const std::wstring verb = L"Saving ";
  std::wstring share = kEllipsis;
  if (progress >= 0) {
    // Rounded down, so 100% appears only once progress reaches 1; 0.999 gives 99%.
    const int percent = static_cast<int>(std::floor(std::min(progress, 1.0) * 100));
    share = L" " + std::to_wstring(percent) + L"%";
  }
  // Without this return the unsigned subtraction below could wrap around to a huge capacity.
  if (verb.size() + share.size() >= capacity) return (verb + share).substr(0, capacity);
  return verb + CutMiddle(FileName(path), capacity - verb.size() - share.size()) + share;
}
