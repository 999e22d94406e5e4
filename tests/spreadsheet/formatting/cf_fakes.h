/*
 * Gives the manager tests an in-memory sheet and an index whose answers come from scanning copied
 * values. A test writes cells through set, calls index(column) to copy that column into columns_,
 * and passes the index to the code under test. Each search then goes through scan, which reads
 * only the copy and counts the call, so a test can tell whether the index was asked. The index
 * holds a reference to the sheet, so the sheet must outlive it.
 */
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

#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/core/i_sheet.h"
#include "tests/support/cell_map_sheet.h"
#include "tests/support/null_index_manager.h"

namespace tablarium::testing {

// Keeps values only: a write stores the cell's value, an empty value removes the cell.
class ValueSheet : public CellMapSheet<> {
 public:
  ValueSheet() : CellMapSheet("Values") {}

  // Erasing instead of storing an empty value leaves no entry in cells() for a cleared cell, so
  // index() copies no row for it.
  void set(const CellAddress& a, const CellValue& v) {
    if (v.isEmpty()) {
      cells_.erase(a);
    } else {
      cells_[a] = Cell(v);
    }
  }
  void set(const char* a1, const CellValue& v) { set(CellAddress::parse(a1), v); }

  // A default range whatever the cells hold, so the extent of the data cannot be learned from
  // here.
  CellRange getUsedRange() const override { return CellRange(); }
  Result<void> setCellValue(const CellAddress& a, const CellValue& v) override {
    set(a, v);
    return Result<void>::ok();
  }
  Result<void> setCell(const CellAddress& a, const Cell& c) override {
    return setCellValue(a, c.getValue());
  }
};

// Indexes are snapshots taken by index(column): later edits of the sheet leave them stale, as a
// real index is until its rebuild. The queries follow the index service's contract: ranges
// include both bounds and hold numbers only; a pattern without "%" is an exact text match.
class ScanIndexManager : public NullIndexManager {
 public:
  explicit ScanIndexManager(const ValueSheet& sheet) : sheet_(sheet) {}

  // Rows are cleared first, so a repeated call is a full rebuild and rows erased from the sheet
  // vanish. A column without cells still gets an entry, which makes hasIndex true for it.
  void index(std::uint64_t column) {
    auto& rows = columns_[column];
    rows.clear();
    for (const auto& [a, cell] : sheet_.cells())
      if (a.col.value() == column) rows[a.row.value()] = cell.getValue();
  }
  int queries() const { return queries_.load(); }

  // The passed values and hint are ignored: the snapshot is taken from the sheet itself.
  void buildIndex(std::uint64_t column, const ColumnValues&, IndexTypeHint) override {
    index(column);
  }
  void rebuildIndex(std::uint64_t column, const ColumnValues&, IndexTypeHint) override {
    index(column);
  }
  void removeIndex(std::uint64_t column) override { columns_.erase(column); }
  bool hasIndex(std::uint64_t column) const override { return columns_.contains(column); }
  std::optional<IndexInfo> getIndexInfo(std::uint64_t column) const override {
    if (!hasIndex(column)) return std::nullopt;
    return IndexInfo{};
  }

  // Two numbers match by value, all else by type plus display text, so the text "10" does not find
  // the number 10.
  IndexRows searchExact(std::uint64_t column, const CellValue& value) const override {
    return scan(column, [&](const CellValue& v) {
      if (v.isNumber() && value.isNumber()) return v.asNumber() == value.asNumber();
      return v.getType() == value.getType() && v.toString() == value.toString();
    });
  }
  IndexRows searchRange(std::uint64_t column, const CellValue& low,
                        const CellValue& high) const override {
    // Goes through scan although nothing can match, so the query is still counted.
    if (!low.isNumber() || !high.isNumber())
      return scan(column, [](const CellValue&) { return false; });
    return scan(column, [&](const CellValue& v) {
      return v.isNumber() && v.asNumber() >= low.asNumber() && v.asNumber() <= high.asNumber();
    });
  }
  IndexRows searchPattern(std::uint64_t column, const std::string& pattern) const override {
    // "%bc%" looks for "bc" anywhere in a text, "bc%" only at its start.
    if (pattern.starts_with("%")) {
      std::string rest = pattern.substr(1);
      if (rest.ends_with("%")) rest.pop_back();
      return scan(column, [&](const CellValue& v) {
        return v.isText() && v.toString().find(rest) != std::string::npos;
      });
    }
    if (pattern.ends_with("%")) {
      const std::string head = pattern.substr(0, pattern.size() - 1);
      return scan(column,
                  [&](const CellValue& v) { return v.isText() && v.toString().starts_with(head); });
    }
    return scan(column, [&](const CellValue& v) { return v.isText() && v.toString() == pattern; });
  }
  // Values that are not text take part through their display text, so "1" finds the number 10.
  IndexRows searchPrefix(std::uint64_t column, const std::string& prefix) const override {
    return scan(column, [&](const CellValue& v) {
      return !v.isEmpty() && v.toString().starts_with(prefix);
    });
  }
  IndexRows searchContains(std::uint64_t column, const std::string& text) const override {
    return scan(column,
                [&](const CellValue& v) { return v.toString().find(text) != std::string::npos; });
  }

  void clearAll() override { columns_.clear(); }

 private:
  template <class Pred>
  IndexRows scan(std::uint64_t column, Pred&& pred) const {
    // Counted before the lookup, so asking about a column without an index raises the total too.
    ++queries_;
    IndexRows rows;
    const auto it = columns_.find(column);
    if (it == columns_.end()) return rows;
    // The map is ordered by row, so rows come back ascending.
    for (const auto& [row, v] : it->second)
      if (pred(v)) rows.push_back(row);
    return rows;
  }

  const ValueSheet& sheet_;
  std::unordered_map<std::uint64_t, std::map<std::uint64_t, CellValue>> columns_;
  // Mutable because const queries count themselves, atomic so that concurrent readers can do so.
  mutable std::atomic<int> queries_{0};
};

}  // namespace tablarium::testing
