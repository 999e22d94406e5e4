#pragma once
// When a step of the interface thread shows that the program is busy (the wait cursor and a
// status slot saying what it does), and what the slot says. Pure; interface thread only.
#include <cstdint>
#include <string>

// A save or a close's write says so once it has run this long; a step that blocks the interface
// thread is shown when it is expected to run longer than kLongStepMs.
inline constexpr double kLongSaveMs = 500;
inline constexpr double kLongStepMs = 250;
// The slot's text and squares follow a running write at most this often.
inline constexpr double kBusyRefreshMs = 200;
// Cells a column step, undo or redo moves in about kLongStepMs on a slow machine (a column
// deleted from a table of 789,185 rows and 17 columns, 13.4 million cells, took 0.9-1.5 s
// to its next paint under Wine).
inline constexpr std::int64_t kLongStepCells = 2'000'000;

// Whether a step over a table of `rows` x `columns` (a column inserted or deleted, an undo or a
// redo) is expected to take longer than kLongStepMs. Such a step holds the interface thread
// from its start, so the sign goes up before it, not after a delay.
bool BusyStep_ExpectLong(std::int64_t rows, std::int64_t columns);

// Debounce of a busy sign over an injected clock (milliseconds): nothing shows before `delay`
// has passed since the start; then Show() is due once, and Refresh() at most every kBusyRefreshMs.
class BusyWatch {
 public:
  BusyWatch(double startMs, double delayMs) : start_(startMs), delay_(delayMs) {}
  // True once: the first call at or after start + delay.
  bool ShowDue(double nowMs);
  // True, once shown, when kBusyRefreshMs passed since the last show or refresh.
  bool RefreshDue(double nowMs);
  bool Shown() const { return shown_; }

 private:
  double start_, delay_, last_ = 0;
  bool shown_ = false;
};

enum class BusyStepKind { kInsertColumn, kDeleteColumn, kUndo, kRedo };
// "Deleting column D...", "Inserting column...", "Undoing Delete column..." (the history's
// description of the step, when known): at most `capacity` characters.
std::wstring BusyStep_Label(BusyStepKind kind, int column, const std::wstring& description,
                            std::size_t capacity);
// "Saving big1g.csv 42%" (progress 0..1; "Saving big1g.csv..." when unknown, below 0): the file
// name of `path`, cut in its middle with "..." so the whole stays within `capacity` characters
// and the share stays readable.
std::wstring BusyStep_SaveLabel(const std::wstring& path, double progress, std::size_t capacity);
