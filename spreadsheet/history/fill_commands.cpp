#include "spreadsheet/history/fill_commands.h"

#include <optional>
#include <utility>

#include "spreadsheet/core/calendar.h"
#include "spreadsheet/core/text_replace.h"
#include "spreadsheet/formula/formula_updater.h"
#include "spreadsheet/history/restore_on_throw.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

CellAddress at(std::int64_t row, std::int64_t column) {
  return CellAddress(row, column);
}

// Copies the cell from `from` to `target`; a formula's relative references move with it.
void copyCell(Sheet& sheet, const Cell& source, const CellAddress& from,
              const CellAddress& target) {
  if (source.isEmpty()) {
    sheet.clearCell(target);
    return;
  }
  if (!source.hasFormula() || from == target) {
    sheet.setCell(target, source);
    return;
  }
  Cell moved = source;
  moved.setFormula(FormulaUpdater::shiftReferences(
      source.getFormula(), std::int64_t{target.row.asInt()} - from.row.asInt(),
      std::int64_t{target.col.asInt()} - from.col.asInt()));
  sheet.setCell(target, moved);
}

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t secondOfDay(const Time& t) {
  return (std::int64_t{t.hour} * 60 + t.minute) * 60 + t.second;
}

Time timeAt(std::int64_t second) {
  second = ((second % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
  return Time{static_cast<std::int32_t>(second / 3600), static_cast<std::int32_t>(second / 60 % 60),
              static_cast<std::int32_t>(second % 60)};
}

std::optional<std::int64_t> dayOf(const Date& d) {
  if (!calendar::isValidDate(d.year, d.month, d.day)) return std::nullopt;
  return calendar::daysFromCivil(d.year, d.month, d.day);
}

// Years 1 to 9999 only; the bound keeps the conversion's arithmetic small.
std::optional<Date> dateAt(std::int64_t day) {
  if (day < -800000 || day > 3000000) return std::nullopt;
  const calendar::CivilDate c = calendar::civilFromDays(day);
  if (c.year < 1 || c.year > 9999) return std::nullopt;
  return Date{static_cast<std::int32_t>(c.year), static_cast<std::int32_t>(c.month),
              static_cast<std::int32_t>(c.day)};
}

// a + steps * (b - a), nothing when it leaves 64 bits.
std::optional<std::int64_t> stepped(std::int64_t a, std::int64_t b, std::int64_t steps) {
  std::int64_t offset = 0, out = 0;
  if (__builtin_mul_overflow(steps, b - a, &offset) || __builtin_add_overflow(a, offset, &out))
    return std::nullopt;
  return out;
}

// The value `steps` places from `first` of the series whose first two values are `first` and
// `second`: numbers, dates, times (wrapping at midnight) or date-times of one kind. Nothing when
// the two make no series, or the date falls outside the years 1 to 9999.
std::optional<CellValue> seriesValue(const CellValue& first, const CellValue& second,
                                     std::int64_t steps) {
  if (first.getType() != second.getType()) return std::nullopt;
  switch (first.getType()) {
    case CellType::Number: {
      const double a = first.asNumber();
      return CellValue(a + static_cast<double>(steps) * (second.asNumber() - a));
    }
    case CellType::Date: {
      const auto a = dayOf(first.asDate());
      const auto b = dayOf(second.asDate());
      if (!a || !b) return std::nullopt;
      const auto day = stepped(*a, *b, steps);
      const auto d = day ? dateAt(*day) : std::nullopt;
      return d ? std::optional<CellValue>(CellValue(*d)) : std::nullopt;
    }
    case CellType::Time: {
      const auto seconds =
          stepped(secondOfDay(first.asTime()), secondOfDay(second.asTime()), steps);
      if (!seconds) return std::nullopt;
      return CellValue(timeAt(*seconds));
    }
    case CellType::DateTime: {
      const DateTime x = first.asDateTime();
      const DateTime y = second.asDateTime();
      const auto dx = dayOf(x.date);
      const auto dy = dayOf(y.date);
      if (!dx || !dy) return std::nullopt;
      const std::int64_t a = *dx * kSecondsPerDay + secondOfDay(x.time);
      const std::int64_t b = *dy * kSecondsPerDay + secondOfDay(y.time);
      const auto stepSeconds = stepped(a, b, steps);
      if (!stepSeconds) return std::nullopt;
      const std::int64_t v = *stepSeconds;
      const std::int64_t day = v >= 0 ? v / kSecondsPerDay : -((-v - 1) / kSecondsPerDay) - 1;
      const auto d = dateAt(day);
      if (!d) return std::nullopt;
      return CellValue(DateTime{*d, timeAt(v - day * kSecondsPerDay)});
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

FillDownCommand::FillDownCommand(Sheet& sheet, const CellRange& range)
    : sheet_(sheet), range_(range) {}

bool FillDownCommand::execute() {
  if (range_.rowCount() == 1) return true;
  // Only the rows it writes: an undo must not put back the first row, which a later write may
  // have changed.
  CellSnapshot before = sheet_.snapshotRange(
      CellRange(at(range_.start.row.asInt() + 1, range_.start.col.asInt()), range_.end));
  const auto keep = [&] { keepExecuted(before_, before); };
  restoredOnThrow(sheet_, before, keep, [&] {
    const std::int64_t top = range_.start.row.asInt();
    for (std::int64_t c = range_.start.col.asInt(); c <= range_.end.col.asInt(); ++c) {
      const Cell source = sheet_.getCell(at(top, c));
      for (std::int64_t r = top + 1; r <= range_.end.row.asInt(); ++r) {
        copyCell(sheet_, source, at(top, c), at(r, c));
      }
    }
  });
  keep();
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
  // Only the columns it writes, as for a fill down.
  CellSnapshot before = sheet_.snapshotRange(
      CellRange(at(range_.start.row.asInt(), range_.start.col.asInt() + 1), range_.end));
  const auto keep = [&] { keepExecuted(before_, before); };
  restoredOnThrow(sheet_, before, keep, [&] {
    const std::int64_t left = range_.start.col.asInt();
    for (std::int64_t r = range_.start.row.asInt(); r <= range_.end.row.asInt(); ++r) {
      const Cell source = sheet_.getCell(at(r, left));
      for (std::int64_t c = left + 1; c <= range_.end.col.asInt(); ++c) {
        copyCell(sheet_, source, at(r, left), at(r, c));
      }
    }
  });
  keep();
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
  CellSnapshot before = sheet_.snapshotRange(target_);
  const auto keep = [&] { keepExecuted(before_, before); };
  restoredOnThrow(sheet_, before, keep, [&] { fill(); });
  keep();
  return true;
}

// The target continues the source along its rows when it lies above or below the source's
// columns, along its columns when it lies beside the source's rows, else along the source's
// longer side as a column when the source has two rows or more.
bool AutoFillCommand::alongColumns() const {
  const bool rowsApart = target_.end.row < source_.start.row || target_.start.row > source_.end.row;
  const bool columnsApart =
      target_.end.col < source_.start.col || target_.start.col > source_.end.col;
  const bool withinColumns =
      target_.start.col >= source_.start.col && target_.end.col <= source_.end.col;
  const bool withinRows =
      target_.start.row >= source_.start.row && target_.end.row <= source_.end.row;
  if (rowsApart && withinColumns) return true;
  if (columnsApart && withinRows) return false;
  return source_.rowCount() > 1;
}

// Each target cell takes the source cell at the same place in the repeated source, aligned to the
// target's top-left corner; in a series fill, a cell whose source line (its column, or its row)
// starts with two values of a series takes that series' value at its own place instead.
void AutoFillCommand::fill() {
  const std::int64_t rows = source_.rowCount();
  const std::int64_t cols = source_.columnCount();
  const bool columns = alongColumns();
  const std::int64_t lineLength = columns ? rows : cols;
  target_.forEachCell([&](const CellAddress& cell) {
    const std::int64_t r =
        source_.start.row.asInt() + (cell.row.asInt() - target_.start.row.asInt()) % rows;
    const std::int64_t c =
        source_.start.col.asInt() + (cell.col.asInt() - target_.start.col.asInt()) % cols;
    if (series_ && lineLength > 1) {
      const CellAddress start =
          columns ? at(source_.start.row.asInt(), c) : at(r, source_.start.col.asInt());
      const CellAddress next =
          columns ? at(start.row.asInt() + 1, c) : at(r, start.col.asInt() + 1);
      const std::int64_t steps = columns ? std::int64_t{cell.row.asInt()} - start.row.asInt()
                                         : std::int64_t{cell.col.asInt()} - start.col.asInt();
      if (const auto value = seriesValue(sheet_.getCell(start).data.value,
                                         sheet_.getCell(next).data.value, steps)) {
        sheet_.setCellValue(cell, *value);
        return 0;
      }
    }
    copyCell(sheet_, sheet_.getCell(at(r, c)), at(r, c), cell);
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
  const auto keep = [&] { keepExecuted(before_, before); };
  const bool written = restoredOnThrow(sheet_, before, keep, [&] {
    for (const auto& [address, replaced] : writes) {
      if (!sheet_.setCellValue(address, CellValue(std::string_view(replaced))).isOk()) return false;
    }
    return true;
  });
  if (!written) {
    sheet_.restoreSnapshot(before);
    return false;
  }
  keep();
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
