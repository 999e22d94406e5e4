#pragma once
// Recording doubles of the services a Sheet owns: a conditional-formatting manager and an index
// manager. Each keeps what it is told in fields a test reads; given a CallLog, both also write
// every notification into it, so a test sees the order across the two.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"

namespace tablarium::testing {

using CallLog = std::vector<std::string>;

inline std::string describe(const CellValue& v) {
  return v.isEmpty() ? "(empty)" : v.toString();
}

// Records what the sheet tells it, then lets the real manager do its part.
class RecordingFormatting : public SheetConditionalFormatting {
 public:
  explicit RecordingFormatting(const ISheet& sheet, CallLog* log = nullptr)
      : SheetConditionalFormatting(sheet), sheet_(sheet), log_(log) {}

  // Also logs what the sheet holds at that moment, to show the store was written first.
  void onCellValueChanged(const CellAddress& a, const CellValue& oldValue,
                          const CellValue& newValue) override {
    if (log_ != nullptr) {
      log_->push_back("cf " + a.toString() + " " + describe(oldValue) + "->" + describe(newValue) +
                      " stored " + describe(sheet_.getCell(a).getValue()));
    }
    SheetConditionalFormatting::onCellValueChanged(a, oldValue, newValue);
  }
  void onRangeModified(const CellRange& r) override {
    if (log_ != nullptr) log_->push_back("cf range " + r.toString());
    SheetConditionalFormatting::onRangeModified(r);
  }
  void removeRulesForColumn(std::uint64_t column) override {
    if (log_ != nullptr) log_->push_back("cf column " + std::to_string(column));
    removedColumns.push_back(column);
    SheetConditionalFormatting::removeRulesForColumn(column);
  }
  void refreshIntersecting(const CellRange& range) override {
    refreshed.push_back(range);
    SheetConditionalFormatting::refreshIntersecting(range);
  }

  std::vector<std::uint64_t> removedColumns;
  std::vector<CellRange> refreshed;

 private:
  const ISheet& sheet_;
  CallLog* log_;
};

// The sheet's adapter type, so the sheet also hands it the column-data delegate and opens
// batches. It builds nothing of its own; hasIndex answers from the columns built or set in
// `indexed`, and the calls it does not record keep the adapter's answers.
class RecordingIndexManager : public SheetIndexManagerAdapter {
 public:
  struct Build {
    std::uint64_t column;
    ColumnValues values;
    IndexTypeHint hint;
  };

  RecordingIndexManager() = default;
  explicit RecordingIndexManager(CallLog& log) : log_(&log) {}

  std::vector<Build> builds;
  std::vector<std::uint64_t> batches;
  ColumnDataProvider provider;
  std::vector<std::uint64_t> dirty;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> moves;
  std::vector<ColumnShift> shifts;  // inserts and deletes; moves are in `moves`
  int clearAllCalls = 0;
  int backgroundBuilds = 0;
  std::set<std::uint64_t> indexed;
  bool rebuilding = false;

  void setDataProvider(ColumnDataProvider p) override { provider = std::move(p); }
  void beginBatch(std::uint64_t columns) override { batches.push_back(columns); }

  void buildIndex(std::uint64_t column, const ColumnValues& values, IndexTypeHint hint) override {
    if (log_ != nullptr) {
      log_->push_back("build " + std::to_string(column) + " n=" + std::to_string(values.size()) +
                      " hint=" + std::to_string(hint));
    }
    builds.push_back({column, values, hint});
    indexed.insert(column);
  }
  void rebuildIndex(std::uint64_t column, const ColumnValues& values, IndexTypeHint hint) override {
    buildIndex(column, values, hint);
  }
  // Recorded as a build, and counted: the sheet's rebuilds after edits come this way.
  void rebuildInBackground(std::uint64_t column, ColumnValues values, IndexTypeHint hint,
                           std::uint64_t) override {
    ++backgroundBuilds;
    buildIndex(column, values, hint);
  }
  void removeIndex(std::uint64_t column) override { indexed.erase(column); }
  bool hasIndex(std::uint64_t column) const override { return indexed.count(column) != 0; }
  std::optional<IndexInfo> getIndexInfo(std::uint64_t column) const override {
    if (!hasIndex(column)) return std::nullopt;
    return IndexInfo{};
  }
  void markDirty(std::uint64_t column) override {
    if (log_ != nullptr) log_->push_back("dirty " + std::to_string(column));
    dirty.push_back(column);
  }
  bool isRebuilding() const override { return rebuilding; }

  void clearAll() override {
    if (log_ != nullptr) log_->push_back("clearAll");
    ++clearAllCalls;
    indexed.clear();
  }
  void moveColumn(std::uint64_t from, std::uint64_t to) override { moves.emplace_back(from, to); }
  void shiftColumns(const ColumnShift& shift) override {
    if (shift.kind == ColumnShift::Kind::Move) {
      moveColumn(shift.at, shift.to);
      return;
    }
    shifts.push_back(shift);
    std::set<std::uint64_t> kept;
    for (const std::uint64_t c : indexed)
      if (const std::optional<std::uint64_t> to = shift.map(c)) kept.insert(*to);
    indexed = std::move(kept);
  }

  std::vector<std::uint64_t> builtColumns() const {
    std::vector<std::uint64_t> out;
    for (const auto& b : builds) out.push_back(b.column);
    return out;
  }
  void reset() {
    builds.clear();
    dirty.clear();
    moves.clear();
    shifts.clear();
  }

 private:
  CallLog* log_ = nullptr;
};

// A sheet whose conditional formatting and index manager both log into `log`.
inline std::unique_ptr<Sheet> recordingSheet(CallLog& log) {
  auto sheet = std::make_unique<Sheet>(
      "Rec", [&log](const Sheet& s) -> std::unique_ptr<SheetConditionalFormatting> {
        return std::make_unique<RecordingFormatting>(s, &log);
      });
  sheet->setIndexManager(std::make_shared<RecordingIndexManager>(log));
  log.clear();
  return sheet;
}

inline CellAddress at(const char* a1) {
  return CellAddress::parse(a1);
}

}  // namespace tablarium::testing
