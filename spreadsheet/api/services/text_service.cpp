/*
 * Changes cell texts in bulk: splitting a column into several, joining several into one, cleaning
 * or recasing a range, and pulling numbers out of text. Each operation reads the present values,
 * collects its writes as SetValueCommands in one CommandGroup, and hands the group to runGroup,
 * which executes it through the history or directly. Nothing is written while the group is being
 * built, so reads see the state before the operation and an early error return leaves the sheet
 * unchanged. Split and join also consult the merge service and follow the caller's MergeStrategy.
 */
#include "spreadsheet/api/services/text_service.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/unicode.h"
#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/api/services/merge_service.h"
#include "spreadsheet/api/services/text_transforms.h"
#include "spreadsheet/history/cell_commands.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

const char* const kTextNotReady = "TextService not ready";

// Row and column are zero-based here, while the row arguments of split and join count from 1.
CellAddress cellAt(std::uint64_t row, std::uint64_t column) {
  return CellAddress(RowIndex(static_cast<std::int64_t>(row)),
                     ColumnIndex(static_cast<std::int64_t>(column)));
}

std::string letters(std::uint64_t column) {
  return columnToLetters(column);
}

// Every piece between occurrences of the delimiter, empty ones kept.
std::vector<std::string_view> splitAll(std::string_view text, std::string_view delimiter) {
  std::vector<std::string_view> pieces;
  // The delimiter must not be empty: find would then keep matching at the same place and the loop
  // would not end. "a,,b" gives "a", "" and "b", and a text without the delimiter gives itself as
  // the single piece. The pieces are views into the text, which must outlive them.
  std::size_t from = 0;
  for (std::size_t hit = text.find(delimiter); hit != std::string_view::npos;
       hit = text.find(delimiter, from)) {
    pieces.push_back(text.substr(from, hit - from));
    from = hit + delimiter.size();
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

// The found number as a value: an integer without a point, else a real.
CellValue numberValue(std::string_view digits) {
  if (digits.find('.') == std::string_view::npos) {
    std::int64_t n = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // "12" becomes an integer and "12.0" a real, but 9223372036854775808 is one above the 64-bit
    // maximum and throws. extractNumbers catches that and drops its whole group.
    if (r.ec != std::errc()) {
      throw std::out_of_range("Integer out of range: " + std::string(digits));
    }
    return CellValue(n);
  }
  double x = 0.0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), x);
  if (r.ec != std::errc()) throw std::out_of_range("Number out of range: " + std::string(digits));
  return CellValue(x);
}

const char* opName(int op) {
  // Indexed by the numeric value of RangeOp, so the names must stand in the order of its
  // enumerators.
  static const char* const names[] = {"Trim whitespace", "Convert to uppercase",
                                      "Convert to lowercase", "Normalize whitespace", "Clean text"};
  return names[op];
}

}  // namespace

TextService::TextService(DataService* data, HistoryService* history, MergeService* merges)
    : data_(data), history_(history), merges_(merges) {}

bool TextService::isReady() const {
  // A missing data service does not block readiness, because read then goes to the sheet directly;
  // one that is present must be ready as well.
  return ready_ && sheet_ != nullptr && (data_ == nullptr || data_->isReady());
}

void TextService::setSheet(Sheet* sheet) {
  sheet_ = sheet;
  // The data service must follow to the same sheet, since read takes values through it while write
  // targets sheet_.
  if (data_ != nullptr) data_->setSheet(sheet);
}

TextService::~TextService() = default;

void TextService::dispose() {
  sheet_ = nullptr;
  data_ = nullptr;
  history_ = nullptr;
  ready_ = false;
}

CellValue TextService::read(std::uint64_t row, std::uint64_t column) const {
  try {
    // A failed result and an exception both end as an empty value, which the operations skip, so
    // one unreadable cell does not stop the rest.
    if (data_ != nullptr) {
      Result<CellValue> value = data_->getCellValue(cellAt(row, column));
      return value.isOk() ? std::move(value).value() : CellValue();
    }
    return sheet_->getCellValue(cellAt(row, column));
  } catch (const std::exception&) {
    return CellValue();  // a cell that cannot be read counts as empty
  }
}

bool TextService::merged(const CellAddress& address) const {
  // Without a merge service no cell counts as merged, and the strategies then make no difference.
  return merges_ != nullptr && merges_->isMerged(address);
}

std::string TextService::regionText(const CellAddress& address) const {
  // Uses merges_ unchecked, so call it only after merged has answered true. If the region cannot
  // be fetched, the cell's own address stands in for it in the message.
  const Result<CellRange> region = merges_->getMergedRegion(address);
  return region.isOk() ? region.value().toString() : address.toString();
}

void TextService::write(CommandGroup& group, const CellAddress& address, CellValue value) {
  // Queues the change without applying it. A split can therefore name its own source column as a
  // target, because the source text has been read before the group runs.
  group.add(std::make_unique<SetValueCommand>(*sheet_, address, std::move(value)));
}

Result<void> TextService::runGroup(std::unique_ptr<CommandGroup> group, const char* historyPrefix,
                                   const std::string& directFailure) {
  // An operation that found nothing to change succeeds and puts no empty step into the history.
  if (group->size() == 0) return Result<void>::ok();
  if (history_ != nullptr) {
    Result<void> done = history_->execute(std::move(group));
    // A null prefix passes the history's error on unchanged; otherwise the prefix is put before
    // its text.
    if (done.isOk() || historyPrefix == nullptr) return done;
    return Result<void>::err(historyPrefix + done.errorText());
  }
  if (!group->execute()) return Result<void>::err(directFailure);
  return Result<void>::ok();
}

std::uint64_t TextService::findLastRow(std::uint64_t column) const {
  if (sheet_ == nullptr) return 1;
  // The larger of the row limit and the stored extent, so rows stored beyond the limit are
  // searched too.
  const std::uint64_t bound =
      std::max<std::uint64_t>(Sheet::kMaxRows, sheet_->getStorageExtent().first + 1);
  std::uint64_t last = 0;
  bool any = false;
  sheet_->forEachStoredCellInRange(
      CellRange(cellAt(0, column), cellAt(bound - 1, column)),
      [&](const CellAddress& a, const CellValue& v, std::string_view formula) {
        // A cell with a formula counts as used even if its value is empty. Taking the maximum
        // makes the result independent of the order of the visit.
        if (!v.isEmpty() || !formula.empty()) {
          last = std::max<std::uint64_t>(last, a.row.value());
          any = true;
        }
        return true;
      });
  // last is a zero-based index. With the last used cell at index 4 the result is 6, so a loop
  // running while r < endRow covers index 4 and also looks at index 5, which is empty in this
  // column. An unused column gives 1.
  return any ? last + 2 : 1;
}

// ---- split and join -----------------------------------------------------------------------------

Result<void> TextService::splitColumn(std::string_view sourceColumn, std::string_view delimiter,
                                      const std::vector<std::string>& targetColumns,
                                      MergeStrategy strategy, std::uint64_t startRow,
                                      std::uint64_t endRow) {
  if (!isReady()) return Result<void>::err(kTextNotReady);
  // The column letters are converted first, and an exception from that or from the split itself is
  // returned as an error with its message.
  try {
    std::vector<std::uint64_t> targets;
    for (const auto& t : targetColumns) {
      targets.push_back(static_cast<std::uint64_t>(lettersToColumn(t)));
    }
    return splitColumnByIndex(static_cast<std::uint64_t>(lettersToColumn(sourceColumn)), delimiter,
                              targets, strategy, startRow, endRow);
  } catch (const std::exception& e) {
    return Result<void>::err(e.what());
  }
}

Result<void> TextService::splitColumnByIndex(std::uint64_t source, std::string_view delimiter,
                                             const std::vector<std::uint64_t>& targets,
                                             MergeStrategy strategy, std::uint64_t startRow,
                                             std::uint64_t endRow) {
  if (sheet_ == nullptr) return Result<void>::err(kTextNotReady);
  if (targets.empty()) return Result<void>::err("No target columns specified");
  if (delimiter.empty()) return Result<void>::err("Delimiter cannot be empty");
  // An endRow of 0 stands for the end of the source column's used cells.
  if (endRow == 0) endRow = findLastRow(source);
  // Besides ending an empty range early, this keeps startRow - 1 below from wrapping around when
  // startRow is 0.
  if (startRow > endRow || startRow == 0) return Result<void>::ok();
  auto group = std::make_unique<CommandGroup>("Split column " + letters(source) + " by '" +
                                              std::string(delimiter) + "'");
  // Turns the inclusive rows counted from 1 into zero-based indexes: startRow 2 and endRow 4 visit
  // r = 1, 2 and 3.
  for (std::uint64_t r = startRow - 1; r < endRow; ++r) {
    const CellAddress from = cellAt(r, source);
    if (merged(from)) {
      // Unless the strategy is Fail, a merged source cell skips its row. Under Fail the return
      // drops the group with the writes queued for earlier rows, so no part of the split is
      // applied.
      if (strategy != MergeStrategy::Fail) continue;
      return Result<void>::err("Cannot split: source cell " + from.toString() +
                               " is part of merged region " + regionText(from) +
                               ". Use MergeStrategy.Ignore to skip merged cells.");
    }
    // Checks all targets of the row before its text is read, so a merged target fails the split
    // even where the source is empty or has too few pieces to reach it.
    if (strategy == MergeStrategy::Fail) {
      for (const std::uint64_t t : targets) {
        const CellAddress to = cellAt(r, t);
        if (merged(to)) {
          return Result<void>::err("Cannot split: target cell " + to.toString() +
                                   " is part of merged region " + regionText(to) +
                                   ". Use MergeStrategy.Ignore to skip merged cells.");
        }
      }
    }
    const CellValue value = read(r, source);
    if (value.isEmpty()) continue;
    // Kept in a variable because the pieces below are views into it.
    const std::string text = value.toString();
    const auto pieces = splitAll(text, delimiter);
    // Surplus pieces are dropped and surplus targets keep their contents. Splitting "a, b, c" by
    // "," into two columns writes "a" and "b", the blank before b being stripped. With three
    // targets and the text "a,b" the third is not touched.
    const std::size_t n = std::min(pieces.size(), targets.size());
    for (std::size_t i = 0; i < n; ++i) {
      const CellAddress to = cellAt(r, targets[i]);
      // Only Ignore needs the test here, since under Fail this row's targets have already been
      // checked.
      if (strategy == MergeStrategy::Ignore && merged(to)) continue;
      write(*group, to, CellValue(text_rules::strip(pieces[i])));
    }
  }
  return runGroup(std::move(group),
                  "Failed to execute split operation: ", "Failed to execute split commands");
}

Result<void> TextService::joinColumns(const std::vector<std::string>& sourceColumns,
                                      std::string_view separator, std::string_view targetColumn,
                                      MergeStrategy strategy, std::uint64_t startRow,
                                      std::uint64_t endRow) {
  if (!isReady()) return Result<void>::err(kTextNotReady);
  try {
    std::vector<std::uint64_t> sources;
    for (const auto& s : sourceColumns) {
      sources.push_back(static_cast<std::uint64_t>(lettersToColumn(s)));
    }
    return joinColumnsByIndex(sources, separator,
                              static_cast<std::uint64_t>(lettersToColumn(targetColumn)), strategy,
                              startRow, endRow);
  } catch (const std::exception& e) {
    return Result<void>::err(e.what());
  }
}

Result<void> TextService::joinColumnsByIndex(const std::vector<std::uint64_t>& sources,
                                             std::string_view separator, std::uint64_t target,
                                             MergeStrategy strategy, std::uint64_t startRow,
                                             std::uint64_t endRow) {
  if (sheet_ == nullptr) return Result<void>::err(kTextNotReady);
  if (sources.empty()) return Result<void>::err("No source columns specified");
  if (endRow == 0) {
    // Runs to the end of the longest source column; starting from 1 matches what findLastRow gives
    // for an unused column.
    endRow = 1;
    for (const std::uint64_t s : sources) endRow = std::max(endRow, findLastRow(s));
  }
  if (startRow > endRow || startRow == 0) return Result<void>::ok();
  std::string names;
  for (const std::uint64_t s : sources) names += (names.empty() ? "" : ",") + letters(s);
  auto group = std::make_unique<CommandGroup>("Join columns [" + names + "] with '" +
                                              std::string(separator) + "'");
  for (std::uint64_t r = startRow - 1; r < endRow; ++r) {
    const CellAddress to = cellAt(r, target);
    // Tested before any source is read: a merged target skips the row, or under Fail ends the
    // whole join with nothing written.
    if (merged(to)) {
      if (strategy != MergeStrategy::Fail) continue;
      return Result<void>::err("Cannot join: target cell " + to.toString() +
                               " is part of merged region " + regionText(to) +
                               ". Use MergeStrategy.Ignore to skip merged cells.");
    }
    std::string joined;
    // Records that some source held a value, while first records that no piece has been appended
    // yet. They differ for a cell holding just blanks: it counts as a value but adds no piece, so
    // the target may be given an empty text.
    bool anyValue = false;
    bool first = true;
    for (const std::uint64_t s : sources) {
      const CellAddress from = cellAt(r, s);
      std::string piece;
      // Unless the strategy is Fail, a merged source adds nothing and the remaining sources are
      // still joined.
      if (merged(from)) {
        if (strategy == MergeStrategy::Fail) {
          return Result<void>::err("Cannot join: source cell " + from.toString() +
                                   " is part of merged region " + regionText(from) +
                                   ". Use MergeStrategy.Ignore to skip merged cells.");
        }
      } else {
        const CellValue value = read(r, s);
        if (!value.isEmpty()) {
          anyValue = true;
          piece = std::string(text_rules::strip(value.toString()));
        }
      }
      // Sources "a", blank and "c" joined with "-" therefore give "a-c", not "a--c".
      if (piece.empty()) continue;  // empty pieces leave no separator behind
      if (!first) joined.append(separator);
      joined += piece;
      first = false;
    }
    // A row whose sources are all empty or merged leaves the target as it was, so existing
    // contents are not overwritten with an empty text.
    if (!anyValue) continue;
    write(*group, to, CellValue(joined));
  }
  return runGroup(std::move(group),
                  "Failed to execute join operation: ", "Failed to execute join commands");
}

// ---- range operations ---------------------------------------------------------------------------

Result<void> TextService::transformRange(const CellRange& range, RangeOp op) {
  if (!isReady()) return Result<void>::err(kTextNotReady);
  const char* name = opName(static_cast<int>(op));
  auto group = std::make_unique<CommandGroup>(std::string(name) + " in range " + range.toString());
  // Nothing is stored beyond the extent, so the walk stops there.
  const auto [lastRow, lastColumn] = sheet_->getStorageExtent();
  // A range ending at row index 5000 on a sheet whose last stored row is 99 stops after 99. A
  // range that starts beyond the extent visits no cell, and the empty group then counts as
  // success.
  const std::uint64_t endRow = std::min<std::uint64_t>(range.end.row.value(), lastRow);
  const std::uint64_t endColumn = std::min<std::uint64_t>(range.end.col.value(), lastColumn);
  for (std::uint64_t r = range.start.row.value(); r <= endRow; ++r) {
    for (std::uint64_t c = range.start.col.value(); c <= endColumn; ++c) {
      const CellValue value = read(r, c);
      if (value.isEmpty()) continue;
      const std::string t = value.toString();
      std::string u;
      switch (op) {
        case RangeOp::Trim:
          u = std::string(text_rules::strip(t));
          break;
        case RangeOp::Upper:
          u = platform::toUpper(t);
          break;
        case RangeOp::Lower:
          u = platform::toLower(t);
          break;
        case RangeOp::Normalize:
          u = text_rules::normalizeWhiteSpace(t);
          break;
        case RangeOp::Clean:
          u = text_rules::cleanText(t);
          break;
      }
      // Writing only when the text differs keeps unchanged cells out of the undo step and
      // preserves their type: the number 42 trims to the same "42" and stays a number, whereas a
      // changed value is stored as text.
      if (u != t) write(*group, cellAt(r, c), CellValue(u));
    }
  }
  return runGroup(std::move(group), nullptr,
                  std::string("Failed to execute ") + name + " commands");
}

Result<void> TextService::trimWhitespace(const CellRange& range) {
  return transformRange(range, RangeOp::Trim);
}
Result<void> TextService::toUpperCase(const CellRange& range) {
  return transformRange(range, RangeOp::Upper);
}
Result<void> TextService::toLowerCase(const CellRange& range) {
  return transformRange(range, RangeOp::Lower);
}
Result<void> TextService::normalizeWhitespace(const CellRange& range) {
  return transformRange(range, RangeOp::Normalize);
}
Result<void> TextService::cleanText(const CellRange& range) {
  return transformRange(range, RangeOp::Clean);
}

Result<void> TextService::extractNumbers(const CellRange& source, const CellRange& target) {
  if (!isReady()) return Result<void>::err(kTextNotReady);
  auto group = std::make_unique<CommandGroup>("Extract numbers from text");
  try {
    const auto sourceColumns = static_cast<std::uint64_t>(source.columnCount());
    const auto targetColumns = static_cast<std::uint64_t>(target.columnCount());
    // Cells are paired by position, so the smaller range sets how many pairs there are.
    const auto n = static_cast<std::uint64_t>(std::min(source.cellCount64(), target.cellCount64()));
    const std::uint64_t lastRow = sheet_->getStorageExtent().first;
    for (std::uint64_t i = 0; i < n; ++i) {
      // Both ranges are counted row by row, each by its own width. With source A1:B2 and target
      // D1:D4, i = 3 reads row offset 3 / 2 = 1 and column offset 3 % 2 = 1, which is B2, and
      // writes to row offset 3, which is D4.
      const std::uint64_t r = source.start.row.value() + i / sourceColumns;
      if (r > lastRow) break;  // nothing stored below
      const CellValue value = read(r, source.start.col.value() + i % sourceColumns);
      if (value.isEmpty()) continue;
      const std::string text = value.toString();
      const auto number = text_rules::firstNumber(text);
      // A cell without a number leaves its target untouched, and later results do not move up to
      // fill the gap.
      if (!number) continue;
      write(*group,
            cellAt(target.start.row.value() + i / targetColumns,
                   target.start.col.value() + i % targetColumns),
            numberValue(*number));
    }
  } catch (const std::exception& e) {
    // Returning here discards the group, so one number out of range means that none of the others
    // are written either.
    return Result<void>::err(std::string("Extract numbers failed: ") + e.what());
  }
  return runGroup(std::move(group), nullptr, "Failed to execute extract numbers commands");
}

}  // namespace tablarium
