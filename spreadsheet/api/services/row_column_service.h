#pragma once
// Structure changes of the active sheet (rows and columns inserted, deleted, cleared, resized,
// a column moved), each as one command run through the workbook's history, or run directly when
// the service has none. Every failure is an InvalidOperation error; the sheet changes only by a
// command that ran.
//
// Holds the sheet and the history it is given, owns neither; both must outlive it. One caller at
// a time (the exported interface holds its data lock around every call).
#include <cstddef>
#include <memory>

#include "spreadsheet/core/result.h"
#include "spreadsheet/history/command.h"
#include "spreadsheet/history/service.h"

namespace tablarium {

class HistoryService;
class Sheet;

class RowColumnService : public IService {
 public:
  // The history may be null.
  explicit RowColumnService(HistoryService* history);

  void initialize() override { initialized_ = true; }
  void dispose() override;
  // Initialised and a sheet handed over.
  bool isReady() const override { return initialized_ && sheet_ != nullptr; }
  void setSheet(Sheet* sheet) noexcept { sheet_ = sheet; }
  Sheet* getSheet() const noexcept { return sheet_; }

  // A count of 0 (and a move onto itself) succeeds with nothing recorded.
  Result<void> insertRows(std::size_t index, std::size_t count);
  Result<void> deleteRows(std::size_t index, std::size_t count);
  Result<void> clearRow(std::size_t index);
  Result<void> insertColumns(std::size_t index, std::size_t count);
  Result<void> deleteColumns(std::size_t index, std::size_t count);
  Result<void> clearColumn(std::size_t index);
  // Negative sizes are refused; NaN passes.
  Result<void> setColumnWidth(std::size_t index, float width);
  Result<void> setRowHeight(std::size_t index, float height);
  Result<void> moveColumn(std::size_t from, std::size_t to);
  // The sheet's answer when ready, else 100.0 and 20.0.
  float getColumnWidth(std::size_t index) const;
  float getRowHeight(std::size_t index) const;

 private:
  template <class MakeCommand>
  Result<void> run(const char* failure, MakeCommand&& make);

  Sheet* sheet_ = nullptr;
  HistoryService* history_;
  bool initialized_ = false;
};

}  // namespace tablarium
