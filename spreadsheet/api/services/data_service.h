#pragma once
// Reading and writing the cell contents of the active sheet. Every write goes through the
// workbook's history as one command, so each call is one undo step; reads go to the sheet or,
// once one is attached, through the cell-value cache.
//
// Holds the sheet, the history and the cache it is given, owns none; all must outlive it. Takes
// no lock: callers serialise (the exported interface holds its data lock around every call).
// Writes do not invalidate the cache: its owner does, after each write.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/history/command.h"
#include "spreadsheet/history/service.h"

namespace tablarium {

class CacheEngine;
class HistoryService;
class Sheet;

class IDataService : public IService {
 public:
  virtual Result<void> setCellValue(const CellAddress& address, const CellValue& value) = 0;
  virtual Result<CellValue> getCellValue(const CellAddress& address) = 0;
  virtual Result<void> setRangeValue(const CellRange& range, const CellValue& value) = 0;
  virtual Result<void> setRangeValues(const CellRange& range,
                                      const std::vector<CellValue>& values) = 0;
  virtual Result<std::vector<CellValue>> getRangeValues(const CellRange& range) = 0;
  virtual Result<void> clearCell(const CellAddress& address) = 0;
  virtual Result<void> clearRange(const CellRange& range) = 0;
  virtual Result<void> setCellFormula(const CellAddress& address, std::string_view formula) = 0;
  virtual Result<std::string> getCellFormula(const CellAddress& address) = 0;
  virtual void setSheet(Sheet* sheet) = 0;
};

// Every operation below but the lifecycle and the setters fails with "DataService not ready: no
// active sheet" until initialised and given a sheet. Write failures carry the history's error
// text as their message.
class DataService : public IDataService {
 public:
  explicit DataService(HistoryService& history);

  void initialize() override { ready_ = true; }
  void dispose() override;
  bool isReady() const override { return ready_ && sheet_ != nullptr; }
  void setSheet(Sheet* sheet) override { sheet_ = sheet; }
  // Reads go through it from now on; it stays until replaced.
  void setCacheEngine(CacheEngine* cache) noexcept { cache_ = cache; }

  Result<void> setCellValue(const CellAddress& address, const CellValue& value) override;
  // Sets the formula text at once, outside the history.
  Result<void> setCellFormulaDirect(const CellAddress& address, std::string_view formula);
  Result<CellValue> getCellValue(const CellAddress& address) override;
  Result<void> setRangeValue(const CellRange& range, const CellValue& value) override;
  // One history entry per cell, row-major, until the values run out; extra values are ignored.
  // Stops at the first refused cell: "Failed to set cell at B2: <error text>".
  Result<void> setRangeValues(const CellRange& range,
                              const std::vector<CellValue>& values) override;
  // Row-major, one value per cell, empty cells as empty values.
  Result<std::vector<CellValue>> getRangeValues(const CellRange& range) override;
  Result<void> clearCell(const CellAddress& address) override;
  // One undo step, "Clear range A1:C10"; costs what the range stores, not what it spans.
  Result<void> clearRange(const CellRange& range) override;
  // "=" is put in front of a text that lacks it; an empty text passes unchanged.
  Result<void> setCellFormula(const CellAddress& address, std::string_view formula) override;
  // "" for a cell without a formula.
  Result<std::string> getCellFormula(const CellAddress& address) override;

 private:
  Result<void> runCommand(std::unique_ptr<ICommand> command);

  HistoryService& history_;
  Sheet* sheet_ = nullptr;
  CacheEngine* cache_ = nullptr;
  bool ready_ = false;
};

}  // namespace tablarium
