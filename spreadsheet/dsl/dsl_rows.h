#pragma once
// The interpreter's working rows and its failure. A row maps keys ("alias.column") to values; the
// keys of one run are numbered by a key table so that a row is a short vector sorted by key number
// rather than a map of texts, which keeps a join of 100,000-row sources to a few allocations per
// row.
#include <cstdint>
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

struct ResultRow {
  std::vector<std::pair<std::uint32_t, DSLValue>> values;  // sorted by key number
  // The sheet row the row was read from; 0 for a merged row. Informational.
  std::uint64_t rowIndex = 0;

  // Null when the row has no value for the key.
  const DSLValue* find(std::uint32_t key) const noexcept;
  // Adds or replaces.
  void set(std::uint32_t key, DSLValue value);
};

// a's values with b's added, b winning on a shared key; row index 0.
ResultRow mergeRows(const ResultRow& a, const ResultRow& b);

}  // namespace tablarium
