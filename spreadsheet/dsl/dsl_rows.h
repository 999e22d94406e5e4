#pragma once
// The interpreter's working rows and its failure. A row maps keys ("alias.column") to values; the
// keys of one run are numbered by a key table, and the rows of one table keep their values in one
// shared store, each row a run of (key number, value) sorted by key number. A join of
// 100,000-row sources thus makes a few large allocations instead of one or more per row, and a
// sort moves only the rows' positions.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/dsl/dsl_value.h"

namespace tablarium {

// A failure of a run; a message only.
class InterpreterException : public SpreadsheetException {
 public:
  explicit InterpreterException(const std::string& message)
      : SpreadsheetException(ErrorCode::InvalidOperation, message) {}
};

// One run's keys; numbers are handed out in first-use order.
class DSLKeyTable {
 public:
  std::uint32_t id(const std::string& key);
  const std::string& name(std::uint32_t id) const { return names_[id]; }

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::string> names_;
};

using DSLEntry = std::pair<std::uint32_t, DSLValue>;
using DSLRowValues = std::span<const DSLEntry>;

// The value for the key in a row sorted by key number, or null.
const DSLValue* findValue(DSLRowValues row, std::uint32_t key) noexcept;

// A list of rows. Views of a table's rows stay valid until rows are added to that table. A row
// is either its own run of values or a joined row: the values of two rows of other tables, the
// second winning on a shared key, which must outlive this table.
class DSLRowTable {
 public:
  std::size_t size() const noexcept { return rows_.size(); }
  bool empty() const noexcept { return rows_.empty(); }
  // The values of a row that is not a joined one.
  DSLRowValues values(std::size_t row) const noexcept {
    return {entries_.data() + rows_[row].begin, rows_[row].count};
  }
  // The row's value for the key, or null.
  const DSLValue* find(std::size_t row, std::uint32_t key) const noexcept;
  // The sheet row a row was read from; 0 for a merged row. Informational.
  std::uint64_t rowIndex(std::size_t row) const noexcept { return rows_[row].rowIndex; }

  void reserve(std::size_t rows, std::size_t entries) {
    rows_.reserve(rows);
    entries_.reserve(entries);
  }
  // Room for joined rows.
  void reserveJoined(std::size_t rows) {
    rows_.reserve(rows);
    parts_.reserve(2 * rows);
  }
  std::size_t entryCount() const noexcept { return entries_.size(); }
  // Starts an empty row at the end; set() fills it.
  void startRow(std::uint64_t rowIndex);
  // Adds or replaces the key's value in the last row.
  void set(std::uint32_t key, DSLValue value);
  // A copy of another table's row.
  void append(DSLRowValues values, std::uint64_t rowIndex);
  // a's values with b's added, b winning on a shared key; row index 0. Only the two views are
  // kept, so a join of large tables does not copy their values.
  void appendJoined(DSLRowValues a, DSLRowValues b);
  // Keeps the rows in this order of their current positions (a permutation).
  void reorder(const std::vector<std::size_t>& order);

 private:
  struct ResultRow {    // one row: its values and the sheet row it came from
    std::size_t begin;  // into entries_, or for a joined row into parts_
    std::size_t count;
    std::uint64_t rowIndex;
    bool joined;
  };
  std::vector<DSLEntry> entries_;
  std::vector<DSLRowValues> parts_;
  std::vector<ResultRow> rows_;
};

// a's values with b's added (b wins), appended to out.
void mergeValues(DSLRowValues a, DSLRowValues b, std::vector<DSLEntry>& out);

}  // namespace tablarium
