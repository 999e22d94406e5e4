#include "spreadsheet/dsl/dsl_rows.h"

#include <algorithm>

namespace tablarium {

std::uint32_t DSLKeyTable::id(const std::string& key) {
  const auto [it, added] = ids_.try_emplace(key, static_cast<std::uint32_t>(names_.size()));
  if (added) names_.push_back(key);
  return it->second;
}

namespace {
bool keyBelow(const std::pair<std::uint32_t, DSLValue>& entry, std::uint32_t key) noexcept {
  return entry.first < key;
}
}  // namespace

const DSLValue* ResultRow::find(std::uint32_t key) const noexcept {
  const auto it = std::lower_bound(values.begin(), values.end(), key, keyBelow);
  return it != values.end() && it->first == key ? &it->second : nullptr;
}

void ResultRow::set(std::uint32_t key, DSLValue value) {
  const auto it = std::lower_bound(values.begin(), values.end(), key, keyBelow);
  if (it != values.end() && it->first == key)
    it->second = std::move(value);
  else
    values.emplace(it, key, std::move(value));
}

ResultRow mergeRows(const ResultRow& a, const ResultRow& b) {
  ResultRow out;
  out.values.reserve(a.values.size() + b.values.size());
  auto x = a.values.begin();
  auto y = b.values.begin();
  while (x != a.values.end() || y != b.values.end()) {
    if (y == b.values.end() || (x != a.values.end() && x->first < y->first)) {
      out.values.push_back(*x++);
    } else {
      if (x != a.values.end() && x->first == y->first) ++x;
      out.values.push_back(*y++);
    }
  }
  return out;
}

}  // namespace tablarium
