/*
 * Stores the rows of a query run as sorted runs of numbered keys and looks values up by binary
 * search. DSLKeyTable turns key texts into the numbers that every row is ordered by, so rows can
 * be compared or merged only when their numbers come from the same key table. Plain rows own a
 * stretch of entries_, while joined rows refer to two views in parts_.
 */
#include "spreadsheet/dsl/dsl_rows.h"

#include <algorithm>

namespace tablarium {

// The number is the key's index in names_, so both containers must grow together. The first key
// gets 0, the second 1, and a repeated key its old number.
std::uint32_t DSLKeyTable::id(const std::string& key) {
  const auto [it, added] = ids_.try_emplace(key, static_cast<std::uint32_t>(names_.size()));
  if (added) names_.push_back(key);
  return it->second;
}

namespace {
bool keyBelow(const DSLEntry& entry, std::uint32_t key) noexcept {
  return entry.first < key;
}
}  // namespace

const DSLValue* findValue(DSLRowValues row, std::uint32_t key) noexcept {
  const auto it = std::lower_bound(row.begin(), row.end(), key, keyBelow);
  return it != row.end() && it->first == key ? &it->second : nullptr;
}

const DSLValue* DSLRowTable::find(std::size_t row, std::uint32_t key) const noexcept {
  const ResultRow& r = rows_[row];
  if (!r.joined) return findValue(values(row), key);
  // Goes from the last part to the first so that the second row wins: with begin 4 and count 2 it
  // searches part 5, then part 4.
  for (std::size_t p = r.begin + r.count; p-- > r.begin;)
    if (const DSLValue* v = findValue(parts_[p], key)) return v;
  return nullptr;
}

void DSLRowTable::startRow(std::uint64_t rowIndex) {
  rows_.push_back({entries_.size(), 0, rowIndex, false});
}

void DSLRowTable::set(std::uint32_t key, DSLValue value) {
  ResultRow& row = rows_.back();
  // The count is tested first because entries_.back() may belong to an earlier row or not exist.
  if (row.count == 0 || entries_.back().first < key) {
    entries_.emplace_back(key, std::move(value));
    ++row.count;
    return;
  }
  // The last row's run must end the store, as the search runs to entries_.end(). After keys 2 and
  // 5, key 3 is inserted before 5.
  const auto first = entries_.begin() + static_cast<std::ptrdiff_t>(row.begin);
  const auto it = std::lower_bound(first, entries_.end(), key, keyBelow);
  if (it != entries_.end() && it->first == key) {
    it->second = std::move(value);
    return;
  }
  entries_.emplace(it, key, std::move(value));
  ++row.count;
}

void DSLRowTable::append(DSLRowValues values, std::uint64_t rowIndex) {
  // Records the start before the values go in; they must already be sorted by key number.
  rows_.push_back({entries_.size(), values.size(), rowIndex, false});
  entries_.insert(entries_.end(), values.begin(), values.end());
}

void DSLRowTable::appendJoined(DSLRowValues a, DSLRowValues b) {
  rows_.push_back({parts_.size(), 2, 0, true});
  parts_.push_back(a);
  parts_.push_back(b);
}

void DSLRowTable::reorder(const std::vector<std::size_t>& order) {
  std::vector<ResultRow> rows;
  rows.reserve(order.size());
  // Only the row records move, so existing views stay valid. Afterwards the last row may not end
  // the store; call startRow before set.
  for (const std::size_t i : order) rows.push_back(rows_[i]);
  rows_ = std::move(rows);
}

void mergeValues(DSLRowValues a, DSLRowValues b, std::vector<DSLEntry>& out) {
  auto x = a.begin();
  auto y = b.begin();
  while (x != a.end() || y != b.end()) {
    if (y == b.end() || (x != a.end() && x->first < y->first)) {
      out.push_back(*x++);
    } else {
      // On a shared key a's entry is dropped: keys 1, 3 and 3, 4 give a's 1, then b's 3 and 4.
      if (x != a.end() && x->first == y->first) ++x;
      out.push_back(*y++);
    }
  }
}

}  // namespace tablarium
