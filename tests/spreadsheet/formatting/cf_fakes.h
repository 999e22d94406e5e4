#pragma once
// A value-only sheet and an index manager that answers from a snapshot of the sheet's columns, for
// the conditional-formatting tests.
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "spreadsheet/core/isheet.h"
#include "spreadsheet/services/indexing/i_index_manager.h"

namespace tablarium::testing {

class ValueSheet : public ISheet {
 public:
  void set(const CellAddress& a, const CellValue& v) {
    if (v.isEmpty()) {
      values_.erase(a);
    } else {
      values_[a] = v;
    }
  }
  void set(const char* a1, const CellValue& v) { set(CellAddress::parse(a1), v); }
  const std::map<CellAddress, CellValue>& values() const { return values_; }
  std::uint64_t reads() const { return reads_.load(); }

  CellValue getCellValue(const CellAddress& a) const override {
    ++reads_;
    const auto it = values_.find(a);
    return it == values_.end() ? CellValue() : it->second;
  }
  Cell getCell(const CellAddress& a) const override { return Cell(getCellValue(a)); }
  CellRange getUsedRange() const override { return CellRange(); }
  bool hasValue(const CellAddress& a) const override { return values_.contains(a); }
  Result<void> setCellValue(const CellAddress& a, const CellValue& v) override {
    set(a, v);
    return Result<void>::ok();
  }
  Result<void> setCell(const CellAddress& a, const Cell& c) override { return setCellValue(a, c.getValue()); }
  Result<void> clearCell(const CellAddress& a) override {
    values_.erase(a);
    return Result<void>::ok();
  }
  Result<void> clearRange(const CellRange&) override { return Result<void>::ok(); }
  std::string getName() const override { return "Values"; }
  Result<void> setName(std::string_view) override { return Result<void>::ok(); }
  std::int64_t getId() const override { return 1; }
  bool isValidAddress(const CellAddress&) const override { return true; }
  std::uint64_t getMaxRows() const override { return 1048576; }
  std::uint64_t getMaxColumns() const override { return 16384; }
  bool isMerged(const CellAddress&) const override { return false; }
  CellRange getMergedRange(const CellAddress& a) const override { return CellRange(a, a); }
  CellAddress getMergeOrigin(const CellAddress& a) const override { return a; }

 private:
  std::map<CellAddress, CellValue> values_;
  mutable std::atomic<std::uint64_t> reads_{0};
};

// Indexes are snapshots taken by index(column): later edits of the sheet leave them stale, as a
// real index is until its rebuild. The queries follow the index service's contract: ranges
// include both bounds and hold numbers only; a pattern without "%" is an exact text match.
class ScanIndexManager : public IIndexManager {
 public:
  explicit ScanIndexManager(const ValueSheet& sheet) : sheet_(sheet) {}

  void index(std::uint64_t column) {
    auto& rows = columns_[column];
    rows.clear();
    for (const auto& [a, v] : sheet_.values())
      if (a.col.value() == column) rows[a.row.value()] = v;
  }
  int queries() const { return queries_.load(); }

  void buildIndex(std::uint64_t column, const ColumnValues&, IndexTypeHint) override { index(column); }
  void rebuildIndex(std::uint64_t column, const ColumnValues&, IndexTypeHint) override { index(column); }
  void removeIndex(std::uint64_t column) override { columns_.erase(column); }
  bool hasIndex(std::uint64_t column) const override { return columns_.contains(column); }
  std::optional<IndexInfo> getIndexInfo(std::uint64_t column) const override {
    if (!hasIndex(column)) return std::nullopt;
    return IndexInfo{};
  }
  std::shared_ptr<IColumnIndex> getColumnIndex(std::uint64_t) const override { return nullptr; }
  void markDirty(std::uint64_t) override {}

  IndexRows searchExact(std::uint64_t column, const CellValue& value) const override {
    return scan(column, [&](const CellValue& v) {
      if (v.isNumber() && value.isNumber()) return v.asNumber() == value.asNumber();
      return v.getType() == value.getType() && v.toString() == value.toString();
    });
  }
  IndexRows searchRange(std::uint64_t column, const CellValue& low, const CellValue& high) const override {
    if (!low.isNumber() || !high.isNumber()) return scan(column, [](const CellValue&) { return false; });
    return scan(column, [&](const CellValue& v) {
      return v.isNumber() && v.asNumber() >= low.asNumber() && v.asNumber() <= high.asNumber();
    });
  }
  IndexRows searchPattern(std::uint64_t column, const std::string& pattern) const override {
    if (pattern.starts_with("%")) {
      std::string rest = pattern.substr(1);
      if (rest.ends_with("%")) rest.pop_back();
      return scan(column, [&](const CellValue& v) { return v.isText() && v.toString().find(rest) != std::string::npos; });
    }
    if (pattern.ends_with("%")) {
      const std::string head = pattern.substr(0, pattern.size() - 1);
      return scan(column, [&](const CellValue& v) { return v.isText() && v.toString().starts_with(head); });
    }
    return scan(column, [&](const CellValue& v) { return v.isText() && v.toString() == pattern; });
  }
  IndexRows searchPrefix(std::uint64_t column, const std::string& prefix) const override {
    return scan(column, [&](const CellValue& v) { return !v.isEmpty() && v.toString().starts_with(prefix); });
  }
  IndexRows searchContains(std::uint64_t column, const std::string& text) const override {
    return scan(column, [&](const CellValue& v) { return v.toString().find(text) != std::string::npos; });
  }

  bool buildHMTIndex(std::uint64_t, const ColumnValues&) override { return false; }
  bool hasHMTIndex(std::uint64_t) const override { return false; }
  void rebuildDirtyIndexes(const std::map<std::uint64_t, ColumnValues>&) override {}
  bool isRebuilding() const override { return false; }
  double getRebuildProgress() const override { return 0.0; }
  IndexBuildStatus getStatus() const override { return {}; }
  void setProgressCallback(IndexProgressCallback) override {}
  void setStatusCallback(IndexStatusCallback) override {}
  void clearAll() override { columns_.clear(); }
  IndexBytes serialize() const override { return {}; }
  void deserialize(const IndexBytes&) override {}
  void moveColumn(std::uint64_t, std::uint64_t) override {}
  void swapColumns(std::uint64_t, std::uint64_t) override {}

 private:
  template <class Pred>
  IndexRows scan(std::uint64_t column, Pred&& pred) const {
    ++queries_;
    IndexRows rows;
    const auto it = columns_.find(column);
    if (it == columns_.end()) return rows;
    for (const auto& [row, v] : it->second)
      if (pred(v)) rows.push_back(row);
    return rows;
  }

  const ValueSheet& sheet_;
  std::unordered_map<std::uint64_t, std::map<std::uint64_t, CellValue>> columns_;
  mutable std::atomic<int> queries_{0};
};

}  // namespace tablarium::testing
