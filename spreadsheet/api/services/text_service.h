#pragma once
// Text operations over columns and ranges of the active sheet: splitting a column by a
// delimiter, joining columns, trimming, changing case, normalising and cleaning white space, and
// extracting numbers. One call is one undoable step: its writes form one group run through the
// history (or directly without one), and undo puts every written cell back as it was stored,
// formulas included. A refusal writes nothing.
//
// Rows given to split and join are one-based and inclusive; an end row of 0 means the last row
// holding a value, wherever it lies. Holds the sheet, history and merge service it is given, owns
// none; they must outlive it. One caller at a time: nothing here locks.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/history/service.h"

namespace tablarium {

class CommandGroup;
class DataService;
class HistoryService;
class MergeService;
class Sheet;

enum class MergeStrategy : std::int32_t {
  Fail = 0,       // a merged source or target fails the call
  Ignore = 1,     // merged cells are passed over (a merged join source counts as empty)
  Overwrite = 2,  // as Ignore, but merged split targets are written
};

class TextService : public IService {
 public:
  // History and merge service may be null; without a merge service no cell counts as merged.
  // Cells are read through the data service, which is handed every sheet this service gets;
  // without one they are read from the sheet.
  TextService(DataService* data, HistoryService* history, MergeService* merges);
  TextService(HistoryService* history, MergeService* merges)
      : TextService(nullptr, history, merges) {}
  ~TextService() override;

  void initialize() override { ready_ = true; }
  // The merge service stays.
  void dispose() override;
  bool isReady() const override;
  void setSheet(Sheet* sheet);

  Result<void> splitColumn(std::string_view sourceColumn, std::string_view delimiter,
                           const std::vector<std::string>& targetColumns, MergeStrategy strategy,
                           std::uint64_t startRow, std::uint64_t endRow);
  Result<void> splitColumnByIndex(std::uint64_t sourceColumn, std::string_view delimiter,
                                  const std::vector<std::uint64_t>& targetColumns,
                                  MergeStrategy strategy, std::uint64_t startRow,
                                  std::uint64_t endRow);
  Result<void> joinColumns(const std::vector<std::string>& sourceColumns,
                           std::string_view separator, std::string_view targetColumn,
                           MergeStrategy strategy, std::uint64_t startRow, std::uint64_t endRow);
  Result<void> joinColumnsByIndex(const std::vector<std::uint64_t>& sourceColumns,
                                  std::string_view separator, std::uint64_t targetColumn,
                                  MergeStrategy strategy, std::uint64_t startRow,
                                  std::uint64_t endRow);
  Result<void> trimWhitespace(const CellRange& range);
  Result<void> toUpperCase(const CellRange& range);
  Result<void> toLowerCase(const CellRange& range);
  Result<void> normalizeWhitespace(const CellRange& range);
  Result<void> cleanText(const CellRange& range);
  // The first number in each source cell's text, written as a Number to the target cell of the
  // same position (both ranges row by row).
  Result<void> extractNumbers(const CellRange& source, const CellRange& target);

  // One more than the last row of the column holding a value (1 when none): a one-based end row.
  std::uint64_t findLastRow(std::uint64_t column) const;

 private:
  enum class RangeOp { Trim, Upper, Lower, Normalize, Clean };
  Result<void> transformRange(const CellRange& range, RangeOp op);
  CellValue read(std::uint64_t row, std::uint64_t column) const;
  bool merged(const CellAddress& address) const;
  std::string regionText(const CellAddress& address) const;
  void write(CommandGroup& group, const CellAddress& address, CellValue value);
  // Ok without commands; with a history its result; else the group's own run.
  Result<void> runGroup(std::unique_ptr<CommandGroup> group, const char* historyPrefix,
                        const std::string& directFailure);

  Sheet* sheet_ = nullptr;
  DataService* data_;
  HistoryService* history_;
  MergeService* merges_;
  bool ready_ = false;
};

}  // namespace tablarium
