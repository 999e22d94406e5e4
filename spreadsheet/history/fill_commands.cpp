#include "spreadsheet/history/fill_commands.h"

#include <utility>

#include "spreadsheet/history/text_replace.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

void copyCell(Sheet& sheet, const Cell& source, const CellAddress& target) {
  if (source.isEmpty()) {
    sheet.clearCell(target);
  } else {
    sheet.setCell(target, source);
  }
}

CellAddress at(std::int64_t row, std::int64_t column) {
  return CellAddress(row, column);
}

}  // namespace

FillDownCommand::FillDownCommand(Sheet& sheet, const CellRange& range)
    : sheet_(sheet), range_(range) {}

bool FillDownCommand::execute() {
  if (range_.rowCount() == 1) return true;
  before_ = sheet_.snapshotRange(range_);
  const std::int64_t top = range_.start.row.asInt();
  for (std::int64_t c = range_.start.col.asInt(); c <= range_.end.col.asInt(); ++c) {
    const Cell source = sheet_.getCell(at(top, c));
    for (std::int64_t r = top + 1; r <= range_.end.row.asInt(); ++r) {
      copyCell(sheet_, source, at(r, c));
    }
  }
  markExecuted();
  return true;
}

bool FillDownCommand::undo() {
  if (before_) sheet_.restoreSnapshot(*before_);
  return true;
}

std::string FillDownCommand::getDescription() const {
  return "Fill down " + range_.toString();
}

FillRightCommand::FillRightCommand(Sheet& sheet, const CellRange& range)
    : sheet_(sheet), range_(range) {}

bool FillRightCommand::execute() {
  if (range_.columnCount() == 1) return true;
  before_ = sheet_.snapshotRange(range_);
  const std::int64_t left = range_.start.col.asInt();
  for (std::int64_t r = range_.start.row.asInt(); r <= range_.end.row.asInt(); ++r) {
    const Cell source = sheet_.getCell(at(r, left));
    for (std::int64_t c = left + 1; c <= range_.end.col.asInt(); ++c) {
      copyCell(sheet_, source, at(r, c));
    }
  }
  markExecuted();
  return true;
}

bool FillRightCommand::undo() {
  if (before_) sheet_.restoreSnapshot(*before_);
  return true;
}

std::string FillRightCommand::getDescription() const {
  return "Fill right " + range_.toString();
}

AutoFillCommand::AutoFillCommand(Sheet& sheet, const CellRange& source, const CellRange& target,
                                 bool series)
    : sheet_(sheet), source_(source), target_(target), series_(series) {}

bool AutoFillCommand::execute() {
  before_ = sheet_.snapshotRange(target_);
  if (!series_ || !seriesFill()) copyFill();
  markExecuted();
  return true;
}

bool AutoFillCommand::seriesFill() {
  if (source_.cellCount64() == 1) return false;
  const CellAddress start = source_.start;
  const CellAddress next = source_.rowCount() > 1 ? at(start.row.asInt() + 1, start.col.asInt())
                                                  : at(start.row.asInt(), start.col.asInt() + 1);
  const CellValue first = sheet_.getCell(start).data.value;
  const CellValue second = sheet_.getCell(next).data.value;
  if (!first.isNumber() || !second.isNumber()) return false;
  const double a = first.asNumber();
  const double step = second.asNumber() - a;
  double k = 0.0;
  target_.forEachCell([&](const CellAddress& cell) {
    sheet_.setCellValue(cell, CellValue(a + k * step));
    k += 1.0;
    return 0;
  });
  return true;
}

void AutoFillCommand::copyFill() {
  const std::int64_t rows = source_.rowCount();
  const std::int64_t cols = source_.columnCount();
  target_.forEachCell([&](const CellAddress& cell) {
    const std::int64_t r =
        source_.start.row.asInt() + (cell.row.asInt() - target_.start.row.asInt()) % rows;
    const std::int64_t c =
        source_.start.col.asInt() + (cell.col.asInt() - target_.start.col.asInt()) % cols;
    copyCell(sheet_, sheet_.getCell(at(r, c)), cell);
    return 0;
  });
}

bool AutoFillCommand::undo() {
  if (before_) sheet_.restoreSnapshot(*before_);
  return true;
}

std::string AutoFillCommand::getDescription() const {
  return std::string("Auto fill (") + (series_ ? "series" : "copy") + ") " + source_.toString() +
         " to " + target_.toString();
}

ReplaceCommand::ReplaceCommand(Sheet& sheet, std::vector<CellAddress> addresses, std::string find,
                               std::string replacement, bool caseSensitive)
    : sheet_(sheet),
      addresses_(std::move(addresses)),
      find_(std::move(find)),
      replacement_(std::move(replacement)),
      caseSensitive_(caseSensitive) {}

bool ReplaceCommand::execute() {
  // Every text contains the empty text everywhere: there is nothing sensible to replace.
  if (find_.empty()) return false;
  CellSnapshot before = sheet_.snapshotCells(addresses_);
  // All texts are read before any is written, so an address listed twice is replaced once.
  std::vector<std::pair<CellAddress, std::string>> writes;
  for (const CellAddress& address : addresses_) {
    const Cell old = sheet_.getCell(address);
    if (old.isEmpty()) continue;
    const std::string text = old.data.value.toString();
    std::string replaced = replaceAllOccurrences(text, find_, replacement_, caseSensitive_);
    if (replaced != text) writes.emplace_back(address, std::move(replaced));
  }
  for (const auto& [address, replaced] : writes) {
    if (!sheet_.setCellValue(address, CellValue(std::string_view(replaced))).isOk()) {
      sheet_.restoreSnapshot(before);
      return false;
    }
  }
  before_ = std::move(before);
  markExecuted();
  return true;
}

bool ReplaceCommand::undo() {
  if (before_) sheet_.restoreSnapshot(*before_);
  return true;
}

std::string ReplaceCommand::getDescription() const {
  return "Replace '" + find_ + "' with '" + replacement_ + "' (" +
         std::to_string(addresses_.size()) + " cells)";
}

}  // namespace tablarium
