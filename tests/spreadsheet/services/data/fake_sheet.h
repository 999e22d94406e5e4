#pragma once
// Small in-memory ISheet for evaluator tests: a map of cells, counting reads. FakeWalkSheet also
// lists its stored cells for range arguments, in row-major or reversed order.
#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "spreadsheet/core/isheet.h"
#include "spreadsheet/formula/stored_cell_walk.h"

namespace tablarium::testing {

class FakeSheet : public ISheet {
 public:
  explicit FakeSheet(std::uint64_t maxRows = 1048576, std::uint64_t maxColumns = 16384)
      : maxRows_(maxRows), maxColumns_(maxColumns) {}

  // "=..." stores a formula cell, anything else a text value.
  void put(const std::string& a1, const std::string& text) {
    Cell cell;
    if (!text.empty() && text.front() == '=') {
      cell.setFormula(text);
    } else {
      cell.setValue(CellValue(text));
    }
    cells_[CellAddress::parse(a1)] = cell;
  }
  void put(const std::string& a1, const CellValue& value) { cells_[CellAddress::parse(a1)] = Cell(value); }
  void putCell(const CellAddress& a, const Cell& cell) { cells_[a] = cell; }

  std::uint64_t reads() const { return reads_.load(); }
  void resetReads() { reads_ = 0; }

  CellValue getCellValue(const CellAddress& a) const override { return getCell(a).getValue(); }
  Cell getCell(const CellAddress& a) const override {
    ++reads_;
    const auto it = cells_.find(a);
    return it == cells_.end() ? Cell() : it->second;
  }
  CellRange getUsedRange() const override {
    std::int32_t row = 0, col = 0;
    for (const auto& [a, c] : cells_) {
      row = std::max(row, a.row.asInt());
      col = std::max(col, a.col.asInt());
    }
    return CellRange(CellAddress(0, 0), CellAddress(row, col));
  }
  bool hasValue(const CellAddress& a) const override { return cells_.contains(a); }
  Result<void> setCellValue(const CellAddress& a, const CellValue& v) override {
    put(a.toString(), v);
    return Result<void>::ok();
  }
  Result<void> setCell(const CellAddress& a, const Cell& c) override {
    cells_[a] = c;
    return Result<void>::ok();
  }
  Result<void> clearCell(const CellAddress& a) override {
    cells_.erase(a);
    return Result<void>::ok();
  }
  Result<void> clearRange(const CellRange&) override { return Result<void>::ok(); }
  std::string getName() const override { return "Fake"; }
  Result<void> setName(std::string_view) override { return Result<void>::ok(); }
  std::int64_t getId() const override { return 1; }
  bool isValidAddress(const CellAddress&) const override { return true; }
  std::uint64_t getMaxRows() const override { return maxRows_; }
  std::uint64_t getMaxColumns() const override { return maxColumns_; }
  bool isMerged(const CellAddress&) const override { return false; }
  CellRange getMergedRange(const CellAddress& a) const override { return CellRange(a, a); }
  CellAddress getMergeOrigin(const CellAddress& a) const override { return a; }

 protected:
  std::map<CellAddress, Cell> cells_;  // ordered by row, then column
  mutable std::atomic<std::uint64_t> reads_{0};
  std::uint64_t maxRows_;
  std::uint64_t maxColumns_;
};

class FakeWalkSheet : public FakeSheet, public IStoredCellWalk {
 public:
  explicit FakeWalkSheet(bool reversed = false) : reversed_(reversed) {}

  void forEachStoredCellInRange(const CellRange& range, const StoredCellVisitor& visit) const override {
    ++walks_;
    std::vector<const std::pair<const CellAddress, Cell>*> hits;
    for (auto it = cells_.lower_bound(range.start); it != cells_.end() && it->first.row <= range.end.row; ++it) {
      if (range.contains(it->first)) hits.push_back(&*it);
    }
    if (reversed_) std::reverse(hits.begin(), hits.end());
    for (const auto* h : hits) {
      if (!visit(h->first, h->second.data.value, h->second.data.formula)) return;
    }
  }
  std::uint64_t walks() const { return walks_.load(); }

 private:
  bool reversed_;
  mutable std::atomic<std::uint64_t> walks_{0};
};

}  // namespace tablarium::testing
