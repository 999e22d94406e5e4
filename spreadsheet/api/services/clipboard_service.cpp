#include "spreadsheet/api/services/clipboard_service.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "spreadsheet/api/services/clipboard_commands.h"
#include "spreadsheet/core/address_walk.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/history/restore_on_throw.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/table_bounds.h"

namespace tablarium {
namespace {

const char* const kClipboardNotReady = "ClipboardService not ready";

bool validMode(PasteMode mode) {
  const auto m = static_cast<std::int32_t>(mode);
  return m >= 0 && m <= 5;
}

CellAddress offsetBy(const CellAddress& origin, const RelativePosition& p) {
  return CellAddress(RowIndex(static_cast<std::int64_t>(origin.row.asInt()) +
                              static_cast<std::int64_t>(p.rowOffset)),
                     ColumnIndex(static_cast<std::int64_t>(origin.col.asInt()) +
                                 static_cast<std::int64_t>(p.columnOffset)));
}

// Runs a command through the history, or directly without one. A refused command did nothing,
// so the refusal is reported rather than an ok.
Result<void> runCommand(HistoryService* history, std::unique_ptr<ICommand> command,
                        const std::string& failure) {
  if (history != nullptr) {
    Result<void> done = history->execute(std::move(command));
    if (!done.isOk()) return Result<void>::err(failure + done.errorText());
    return Result<void>::ok();
  }
  if (!command->execute()) return Result<void>::err(failure + "not applied");
  return Result<void>::ok();
}

}  // namespace

ClipboardService::ClipboardService(HistoryService* history) : history_(history) {}

void ClipboardService::initialize() {
  initialized_ = true;
  clearContent();
}

void ClipboardService::dispose() {
  sheet_ = nullptr;
  view_ = nullptr;
  clearContent();
  initialized_ = false;
}

void ClipboardService::setSheet(Sheet* sheet) {
  sheet_ = sheet;
  if (sheet != nullptr) view_ = sheet;
}

void ClipboardService::clearContent() {
  content_ = ClipboardContent{};
  hasContent_ = false;
  cutPending_ = false;
  cutRange_ = CellRange{};
}

void ClipboardService::endCut() noexcept {
  cutPending_ = false;
  cutRange_ = CellRange{};
}

std::string ClipboardService::getDescription() const {
  if (!hasContent_) return "Empty";
  return std::to_string(content_.sourceRange.cellCount64()) + " cells from " +
         content_.sourceRange.toString() + (cutPending_ ? " (cut)" : " (copy)");
}

ClipboardCells::ClipboardCells(std::vector<Entry> entries) {
  const auto byAddress = [](const Entry& x, const Entry& y) { return x.first < y.first; };
  if (!std::is_sorted(entries.begin(), entries.end(), byAddress))
    std::sort(entries.begin(), entries.end(), byAddress);
  entries_ = std::make_shared<const std::vector<Entry>>(std::move(entries));
}

bool ClipboardCells::contains(const CellAddress& a) const {
  if (!entries_) return false;
  const auto it =
      std::lower_bound(entries_->begin(), entries_->end(), a,
                       [](const Entry& e, const CellAddress& x) { return e.first < x; });
  return it != entries_->end() && it->first == a;
}

ClipboardContent ClipboardService::take(const CellRange& range, bool cut) const {
  ClipboardContent content;
  content.sourceRange = range;
  content.cut = cut;
  // Sorted before the cells are read: sorting whole cells moves their texts around.
  std::vector<CellAddress> filled = filledIn(range);
  std::sort(filled.begin(), filled.end());
  std::vector<ClipboardCells::Entry> cells;
  cells.reserve(filled.size());
  for (const CellAddress& a : filled)
    cells.emplace_back(a, sheet_ != nullptr ? sheet_->getCellAt(a) : Cell(view_->getCellValue(a)));
  content.cells = ClipboardCells(std::move(cells));
  if (cut && sheet_ != nullptr) content.cutSource = sheet_->snapshotRange(range);
  return content;
}

void ClipboardService::install(ClipboardContent content, bool cutPending) {
  const CellRange range = content.sourceRange;
  content_ = std::move(content);
  hasContent_ = true;
  cutPending_ = cutPending;
  cutRange_ = cutPending ? range : CellRange{};
}

std::vector<CellAddress> ClipboardService::filledIn(const CellRange& range) const {
  if (sheet_ != nullptr) return sheet_->storedAddressesIn(range);
  std::vector<CellAddress> filled;
  forEachFilledAddress(*view_, range, [&](const CellAddress& a) {
    filled.push_back(a);
    return true;
  });
  return filled;
}

// With a sheet, the cells of a cut or a paste are told to it as one change (Sheet::CellBatch):
// cell by cell, a long paste's index upkeep grows with the square of its cells.
void ClipboardService::emptyRange(const CellRange& range) {
  std::optional<Sheet::CellBatch> batch;
  if (sheet_ != nullptr) batch.emplace(*sheet_, range);
  for (const CellAddress& a : filledIn(range)) {
    if (sheet_ != nullptr) {
      if (sheet_->hasValue(a) || sheet_->getCellStyle(a) != CellStyle{}) batch->clear(a);
    } else {
      view_->setCellValue(a, CellValue());
    }
  }
  if (batch) batch->finish();
}

void ClipboardService::write(const ClipboardContent& content, const CellAddress& destination,
                             PasteMode mode) {
  // The source's blanks land as blanks: only target cells that hold something need the write.
  const RelativePosition last = content.positionOf(content.sourceRange.end);
  const CellRange target(destination, offsetBy(destination, last));
  std::optional<Sheet::CellBatch> batch;
  if (sheet_ != nullptr) batch.emplace(*sheet_, target);
  Sheet::CellBatch* cells = batch ? &*batch : nullptr;
  const Cell blank;
  for (const CellAddress& t : filledIn(target)) {
    const CellAddress source(
        content.sourceRange.start.row.asInt() + (t.row.asInt() - destination.row.asInt()),
        content.sourceRange.start.col.asInt() + (t.col.asInt() - destination.col.asInt()));
    if (!content.cells.contains(source)) writeOne(cells, t, blank, mode);
  }
  for (const auto& [source, c] : content.cells)
    writeOne(cells, offsetBy(destination, content.positionOf(source)), c, mode);
  if (batch) batch->finish();
}

void ClipboardService::writeOne(Sheet::CellBatch* batch, const CellAddress& t, const Cell& c,
                                PasteMode mode) {
  if (batch == nullptr) {
    // A view takes the value alone, in every mode that writes one.
    const bool writes = mode == PasteMode::All || mode == PasteMode::Values ||
                        (mode == PasteMode::Formulas && c.hasFormula()) ||
                        (mode == PasteMode::SkipBlanks && !c.isEmpty());
    if (writes) view_->setCellValue(t, c.data.value);
    return;
  }
  switch (mode) {
    case PasteMode::All:
      batch->setCell(t, c);
      // The store keeps no record for an empty value, so a styled blank brings its style.
      if (c.isEmpty() && c.style != CellStyle{}) batch->setStyle(t, c.style);
      break;
    case PasteMode::Values:
      batch->setCell(t, Cell(c.data.value));
      break;
    case PasteMode::Formulas:
      if (c.hasFormula()) {
        Cell f(c.data.value);
        f.setFormula(c.getFormula());
        batch->setCell(t, f);
      }
      break;
    case PasteMode::SkipBlanks:
      if (!c.isEmpty()) {
        batch->setCell(t, c);
      } else if (sheet_->getCellStyle(t) != c.style) {
        // The target keeps its value, formula and metadata; only the style comes over.
        batch->setStyle(t, c.style);
      }
      break;
    default:
      break;
  }
}

Result<void> ClipboardService::copy(const CellRange& range) {
  if (!isReady()) return Result<void>::err(kClipboardNotReady);
  try {
    install(take(range, false), false);
    if (history_ != nullptr) {
      // The clipboard already holds the copy; the history only makes it undoable.
      (void)history_->execute(std::make_unique<CopyCommand>(*this, range, content_));
    }
    return Result<void>::ok();
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Failed to copy: ") + e.what());
  }
}

Result<void> ClipboardService::cut(const CellRange& range) {
  if (!isReady()) return Result<void>::err(kClipboardNotReady);
  try {
    ClipboardContent content = take(range, true);
    install(content, true);
    return runCommand(history_, std::make_unique<CutCommand>(*this, range, std::move(content)),
                      "Failed to cut: ");
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Failed to cut: ") + e.what());
  }
}

Result<void> ClipboardService::paste(const CellAddress& destination, PasteMode mode) {
  if (!isReady()) return Result<void>::err(kClipboardNotReady);
  if (!hasContent_) return Result<void>::err("Clipboard is empty");
  if (!validMode(mode)) {
    return Result<void>::err(
        "Invalid paste mode: " + std::to_string(static_cast<std::int32_t>(mode)) +
        " (expected 0 to 5)");
  }
  if (sheet_ == nullptr && view_ == nullptr) return Result<void>::err("Invalid paste destination");
  if (sheet_ != nullptr && !content_.cells.empty()) {
    // What the paste stores must land inside the table; the source's blanks store nothing, so a
    // copy of whole columns may still be pasted lower down.
    RelativePosition last;
    for (const auto& entry : content_.cells) {
      const RelativePosition p = content_.positionOf(entry.first);
      last.rowOffset = std::max(last.rowOffset, p.rowOffset);
      last.columnOffset = std::max(last.columnOffset, p.columnOffset);
    }
    if (Result<void> inside = checkInsideTable(*sheet_, offsetBy(destination, last)); !inside)
      return inside;
  }
  try {
    auto command = std::make_unique<PasteCommand>(*this, destination, mode, content_);
    Result<void> done = runCommand(history_, std::move(command), "Failed to paste: ");
    if (done.isOk()) endCut();
    return done;
  } catch (const std::exception& e) {
    return Result<void>::err(std::string("Failed to paste: ") + e.what());
  }
}

// ---- commands -----------------------------------------------------------------------------------

CopyCommand::CopyCommand(ClipboardService& service, const CellRange& range,
                         ClipboardContent content)
    : service_(service), range_(range), content_(std::move(content)) {}

bool CopyCommand::execute() {
  service_.install(content_, false);
  markExecuted();
  return true;
}

bool CopyCommand::undo() {
  service_.clearContent();
  return true;
}

std::string CopyCommand::getDescription() const {
  return "Copy " + range_.toString();
}

CutCommand::CutCommand(ClipboardService& service, const CellRange& range, ClipboardContent content)
    : service_(service), range_(range), content_(std::move(content)) {}

bool CutCommand::execute() {
  service_.install(content_, true);
  if (Sheet* sheet = service_.sheet()) before_ = sheet->snapshotRange(range_);
  service_.emptyRange(range_);
  markExecuted();
  return true;
}

bool CutCommand::undo() {
  if (Sheet* sheet = service_.sheet(); sheet != nullptr && before_)
    sheet->restoreSnapshot(*before_);
  service_.clearContent();
  return true;
}

std::string CutCommand::getDescription() const {
  return "Cut " + range_.toString();
}

PasteCommand::PasteCommand(ClipboardService& service, const CellAddress& destination,
                           PasteMode mode, ClipboardContent content)
    : service_(service), destination_(destination), mode_(mode), content_(std::move(content)) {}

CellRange PasteCommand::target() const {
  const RelativePosition last = content_.positionOf(content_.sourceRange.end);
  return CellRange(destination_, offsetBy(destination_, last));
}

void PasteCommand::paste(Sheet* sheet) {
  if (sheet != nullptr) before_ = sheet->snapshotRange(target());
  // A paste that fails part way leaves the target as it was.
  if (sheet != nullptr && before_) {
    restoredOnThrow(
        *sheet, *before_, [this] { markExecuted(); },
        [&] { service_.write(content_, destination_, mode_); });
  } else {
    service_.write(content_, destination_, mode_);
  }
}

bool PasteCommand::execute() {
  Sheet* sheet = service_.sheet();
  if (sheet == nullptr || !sourceBeforeUndo_) {
    paste(sheet);
    markExecuted();
    return true;
  }
  // A redo: the source as the paste left it, then the paste. When the paste fails, the source goes
  // back as the undo left it, so that the redo changed nothing and can be run again.
  CellSnapshot undone = sheet->snapshotRange(content_.sourceRange);
  sheet->restoreSnapshot(*sourceBeforeUndo_);
  try {
    paste(sheet);
  } catch (const PartlyWritten&) {
    sourceBeforeUndo_.reset();
    throw;
  } catch (...) {
    try {
      sheet->restoreSnapshot(undone);
    } catch (...) {
      // The source stays cut: kept as done, the undo puts it back.
      sourceBeforeUndo_.reset();
      markExecuted();
      throw partlyWrittenFrom(std::current_exception());
    }
    throw;
  }
  sourceBeforeUndo_.reset();
  markExecuted();
  return true;
}

bool PasteCommand::undo() {
  Sheet* sheet = service_.sheet();
  if (sheet == nullptr) return true;
  if (!content_.cut) {
    if (before_) sheet->restoreSnapshot(*before_);
    return true;
  }
  // The cut cells go back as part of putting the target back: when they cannot, the target goes
  // back as the paste left it as well, with nothing copied for it.
  const auto putSourceBack = [&] {
    CellSnapshot source = sheet->snapshotRange(content_.sourceRange);
    if (content_.cutSource) {
      sheet->restoreSnapshot(*content_.cutSource);
    } else {
      try {
        for (const auto& [address, cell] : content_.cells) sheet->setCell(address, cell);
      } catch (...) {
        try {
          sheet->restoreSnapshot(source);
        } catch (...) {
          throw PartlyRestored();
        }
        throw;
      }
    }
    sourceBeforeUndo_ = std::move(source);
  };
  if (before_) {
    sheet->restoreSnapshot(*before_, putSourceBack);
  } else {
    putSourceBack();
  }
  return true;
}

std::string PasteCommand::getDescription() const {
  return "Paste to " + destination_.toString();
}

}  // namespace tablarium
