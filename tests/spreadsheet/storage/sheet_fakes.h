#pragma once
// Recording fakes for the sheet tests: a conditional-formatting manager and an index manager that
// write every call they receive into one shared log, so a test sees the order across both.
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"
#include "tests/support/null_index_manager.h"

namespace tablarium::testing {

using CallLog = std::vector<std::string>;

inline std::string describe(const CellValue& v) {
  return v.isEmpty() ? "(empty)" : v.toString();
}

class RecordingFormatting : public SheetConditionalFormatting {
 public:
  RecordingFormatting(const Sheet& sheet, CallLog& log)
      : SheetConditionalFormatting(sheet), sheet_(sheet), log_(log) {}

  // Also records what the sheet holds at that moment, to show the store was written first.
  void onCellValueChanged(const CellAddress& a, const CellValue& oldValue,
                          const CellValue& newValue) override {
    log_.push_back("cf " + a.toString() + " " + describe(oldValue) + "->" + describe(newValue) +
                   " stored " + describe(sheet_.getCell(a).getValue()));
  }
  void onRangeModified(const CellRange& r) override { log_.push_back("cf range " + r.toString()); }
  void removeRulesForColumn(std::uint64_t column) override {
    log_.push_back("cf column " + std::to_string(column));
  }

 private:
  const Sheet& sheet_;
  CallLog& log_;
};

// Records the calls a sheet makes; answers like a manager without indexes otherwise.
class RecordingIndexManager : public NullIndexManager {
 public:
  explicit RecordingIndexManager(CallLog& log) : log_(log) {}
  void markDirty(std::uint64_t column) override {
    log_.push_back("dirty " + std::to_string(column));
  }
  void buildIndex(std::uint64_t column, const ColumnValues& values, IndexTypeHint hint) override {
    log_.push_back("build " + std::to_string(column) + " n=" + std::to_string(values.size()) +
                   " hint=" + std::to_string(hint));
  }
  void clearAll() override { log_.push_back("clearAll"); }

 private:
  CallLog& log_;
};

// A sheet whose conditional formatting and index manager record into `log`.
inline std::unique_ptr<Sheet> recordingSheet(CallLog& log) {
  auto sheet = std::make_unique<Sheet>(
      "Rec", [&log](const Sheet& s) -> std::unique_ptr<SheetConditionalFormatting> {
        return std::make_unique<RecordingFormatting>(s, log);
      });
  sheet->setIndexManager(std::make_shared<RecordingIndexManager>(log));
  log.clear();
  return sheet;
}

inline CellAddress at(const char* a1) {
  return CellAddress::parse(a1);
}

}  // namespace tablarium::testing
