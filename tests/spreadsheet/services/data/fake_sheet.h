#pragma once
// Small in-memory ISheet for evaluator tests: a map of cells, counting reads. FakeWalkSheet also
// lists its stored cells for range arguments, in row-major or reversed order.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/formula/stored_cell_walk.h"
#include "tests/support/cell_map_sheet.h"

namespace tablarium::testing {

class FakeSheet : public CellMapSheet<> {
 public:
  explicit FakeSheet(std::uint64_t maxRows = 1048576, std::uint64_t maxColumns = 16384)
      : CellMapSheet("Fake", maxRows, maxColumns) {}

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
  void put(const std::string& a1, const CellValue& value) {
    cells_[CellAddress::parse(a1)] = Cell(value);
  }
  void putCell(const CellAddress& a, const Cell& cell) { cells_[a] = cell; }
};

class FakeWalkSheet : public FakeSheet, public IStoredCellWalk {
 public:
  explicit FakeWalkSheet(bool reversed = false) : reversed_(reversed) {}

  void forEachStoredCellInRange(const CellRange& range,
                                const StoredCellVisitor& visit) const override {
    ++walks_;
    std::vector<const std::pair<const CellAddress, Cell>*> hits;
    for (auto it = cells_.lower_bound(range.start);
         it != cells_.end() && it->first.row <= range.end.row; ++it) {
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
