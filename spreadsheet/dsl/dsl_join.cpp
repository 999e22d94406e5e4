#include "spreadsheet/dsl/dsl_join.h"

#include <optional>
#include <unordered_map>

namespace tablarium {

namespace {

struct KeyHash {
  std::size_t operator()(const DSLCompareKey& k) const noexcept { return dslKeyHash(k); }
};
struct KeyEqual {
  bool operator()(const DSLCompareKey& a, const DSLCompareKey& b) const noexcept {
    return dslKeyEqual(a, b);
  }
};

DSLCompareKey keyOf(const ResultRow& row, std::uint32_t key) {
  const DSLValue* v = row.find(key);
  return v != nullptr ? dslCompareKey(*v) : DSLCompareKey{};
}

void requireEquals(const DSLJoinKeys& c) {
  if (c.op != "=") throw InterpreterException("Unsupported comparison operator: " + c.op);
}

// One side's rows by their value for one key: rows of equal value in row order.
class KeyIndex {
 public:
  KeyIndex(const std::vector<ResultRow>& rows, std::uint32_t key) {
    keys_.reserve(rows.size());
    buckets_.reserve(rows.size());
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
      keys_.push_back(keyOf(rows[i], key));
      buckets_[keys_.back()].push_back(i);
    }
  }
  const std::vector<std::uint32_t>* rowsEqualTo(const DSLCompareKey& k) const {
    const auto it = buckets_.find(k);
    return it != buckets_.end() ? &it->second : nullptr;
  }
  const DSLCompareKey& keyOfRow(std::uint32_t i) const { return keys_[i]; }

 private:
  std::vector<DSLCompareKey> keys_;
  std::unordered_map<DSLCompareKey, std::vector<std::uint32_t>, KeyHash, KeyEqual> buckets_;
};

// A condition seen from the two sides it joins: the key in the driving row and in the other.
struct Side {
  std::uint32_t drivingKey;
  std::uint32_t otherKey;
};

std::vector<ResultRow> joinTwo(const DSLSourceRows& a, const DSLSourceRows& b,
                               const std::vector<DSLJoinKeys>& conditions, DSLJoinKind kind) {
  std::vector<Side> sides;
  for (const DSLJoinKeys& c : conditions) {
    const bool forward = c.leftAlias == a.alias && c.rightAlias == b.alias;
    const bool backward = c.leftAlias == b.alias && c.rightAlias == a.alias;
    if (!forward && !backward) continue;
    if (!a.rows.empty() && !b.rows.empty()) requireEquals(c);
    sides.push_back(forward ? Side{c.leftKey, c.rightKey} : Side{c.rightKey, c.leftKey});
  }
  std::vector<ResultRow> out;
  if (sides.empty()) {
    for (const ResultRow& row : a.rows) {
      for (const ResultRow& other : b.rows) out.push_back(mergeRows(row, other));
      if (b.rows.empty() && kind == DSLJoinKind::Left) out.push_back(row);
    }
    return out;
  }
  std::vector<KeyIndex> indexes;
  indexes.reserve(sides.size());
  for (const Side& s : sides) indexes.emplace_back(b.rows, s.otherKey);
  out.reserve(a.rows.size());
  std::vector<DSLCompareKey> drivingKeys(sides.size());
  for (const ResultRow& row : a.rows) {
    for (std::size_t c = 0; c < sides.size(); ++c) drivingKeys[c] = keyOf(row, sides[c].drivingKey);
    bool matched = false;
    if (const auto* candidates = indexes[0].rowsEqualTo(drivingKeys[0])) {
      for (const std::uint32_t i : *candidates) {
        bool all = true;
        for (std::size_t c = 1; c < sides.size() && all; ++c)
          all = dslKeyEqual(drivingKeys[c], indexes[c].keyOfRow(i));
        if (!all) continue;
        out.push_back(mergeRows(row, b.rows[i]));
        matched = true;
      }
    }
    if (!matched && kind == DSLJoinKind::Left) out.push_back(row);
  }
  return out;
}

std::vector<ResultRow> joinMany(const std::vector<DSLSourceRows>& sources,
                                const std::vector<DSLJoinKeys>& conditions, DSLJoinKind kind) {
  const DSLSourceRows& first = sources.front();
  // Per later source, the conditions whose right alias it is, and their indexes made on first use.
  std::vector<std::vector<const DSLJoinKeys*>> toSource(sources.size());
  std::vector<std::vector<std::optional<KeyIndex>>> indexes(sources.size());
  for (std::size_t k = 1; k < sources.size(); ++k) {
    for (const DSLJoinKeys& c : conditions)
      if (c.rightAlias == sources[k].alias) toSource[k].push_back(&c);
    indexes[k].resize(toSource[k].size());
  }
  const auto indexFor = [&](std::size_t k, std::size_t c) -> const KeyIndex& {
    if (!indexes[k][c]) indexes[k][c].emplace(sources[k].rows, toSource[k][c]->rightKey);
    return *indexes[k][c];
  };

  std::vector<ResultRow> out;
  out.reserve(first.rows.size());
  std::vector<std::size_t> applicable;
  std::vector<DSLCompareKey> builtKeys;
  for (const ResultRow& row : first.rows) {
    ResultRow built = row;
    bool complete = true;
    for (std::size_t k = 1; k < sources.size() && complete; ++k) {
      const DSLSourceRows& source = sources[k];
      applicable.clear();
      builtKeys.clear();
      for (std::size_t c = 0; c < toSource[k].size(); ++c) {
        const DSLJoinKeys& cond = *toSource[k][c];
        const DSLValue* held = built.find(cond.leftKey);
        if (cond.leftAlias != first.alias && (held == nullptr || held->isNull())) continue;
        if (!source.rows.empty()) requireEquals(cond);
        applicable.push_back(c);
        builtKeys.push_back(keyOf(built, cond.leftKey));
      }
      std::optional<std::uint32_t> found;
      if (!source.rows.empty() && applicable.empty()) found = 0;
      if (!source.rows.empty() && !applicable.empty()) {
        if (const auto* candidates = indexFor(k, applicable[0]).rowsEqualTo(builtKeys[0])) {
          for (const std::uint32_t i : *candidates) {
            bool all = true;
            for (std::size_t c = 1; c < applicable.size() && all; ++c)
              all = dslKeyEqual(builtKeys[c], indexFor(k, applicable[c]).keyOfRow(i));
            if (all) {
              found = i;
              break;
            }
          }
        }
      }
      if (found)
        built = mergeRows(built, source.rows[*found]);
      else
        complete = false;
    }
    if (complete || kind == DSLJoinKind::Left) out.push_back(std::move(built));
  }
  return out;
}

}  // namespace

std::vector<ResultRow> joinSources(const std::vector<DSLSourceRows>& sources,
                                   const std::vector<DSLJoinKeys>& conditions, DSLJoinKind kind) {
  if (sources.size() == 2) return joinTwo(sources[0], sources[1], conditions, kind);
  return joinMany(sources, conditions, kind);
}

}  // namespace tablarium
