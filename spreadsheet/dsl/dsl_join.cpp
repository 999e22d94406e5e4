#include "spreadsheet/dsl/dsl_join.h"

#include <optional>
#include <string>

namespace tablarium {

namespace {

DSLCompareKey keyOf(DSLRowValues row, std::uint32_t key) {
  const DSLValue* v = findValue(row, key);
  return v != nullptr ? dslCompareKey(*v) : DSLCompareKey{};
}

void requireEquals(const DSLJoinKeys& c) {
  if (c.op != "=") throw InterpreterException("Unsupported comparison operator: " + c.op);
}

[[noreturn]] void refuseSize(const DSLJoinLimits& limits) {
  throw InterpreterException("Join result exceeds " + std::to_string(limits.maxRows) + " rows");
}

void poll(const DSLJoinLimits& limits) {
  if (limits.poll) limits.poll();
}

// One side's rows by their value for one key: an open-addressing table of the first row of
// each distinct value, and a chain from each row to the next row of equal value, in row order.
class KeyIndex {
 public:
  KeyIndex(const DSLRowTable& rows, std::uint32_t key) {
    const auto n = static_cast<std::uint32_t>(rows.size());
    keys_.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) keys_.push_back(keyOf(rows.values(i), key));
    std::size_t size = 16;
    while (size < 2 * static_cast<std::size_t>(n)) size *= 2;
    slots_.assign(size, Slot{});
    next_.assign(n, kNone);
    std::vector<std::uint32_t> last(n, kNone);  // per chain head, the chain's last row
    for (std::uint32_t i = 0; i < n; ++i) {
      Slot& slot = slots_[probe(keys_[i], dslKeyHash(keys_[i]))];
      if (slot.row == kNone) {
        slot = {dslKeyHash(keys_[i]), i, 1, keys_[i].kind};
        last[i] = i;
      } else {
        next_[last[slot.row]] = i;
        last[slot.row] = i;
        ++slot.count;
      }
    }
  }
  // The first row whose value equals k, or kNone; next() walks the rest.
  std::uint32_t first(const DSLCompareKey& k) const { return slots_[probe(k, dslKeyHash(k))].row; }
  // How many rows have a value equal to k.
  std::uint32_t matches(const DSLCompareKey& k) const {
    return slots_[probe(k, dslKeyHash(k))].count;
  }
  std::uint32_t next(std::uint32_t row) const { return next_[row]; }
  const DSLCompareKey& keyOfRow(std::uint32_t i) const { return keys_[i]; }

  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

 private:
  // The hash of a number is a bijection of its bits, so for numbers an equal hash is an equal
  // value and the row's key need not be read.
  struct Slot {
    std::size_t hash = 0;
    std::uint32_t row = kNone;
    std::uint32_t count = 0;
    DSLCompareKey::Kind kind = DSLCompareKey::Kind::Null;
  };

  // The slot holding k's chain, or the empty slot where it would go.
  std::size_t probe(const DSLCompareKey& k, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (true) {
      const Slot& s = slots_[at];
      if (s.row == kNone) return at;
      if (s.kind == k.kind && s.hash == hash &&
          (k.kind != DSLCompareKey::Kind::Text || dslKeyEqual(keys_[s.row], k)))
        return at;
      at = (at + 1) & mask;
    }
  }

  std::vector<DSLCompareKey> keys_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> next_;
};

// A condition seen from the two sides it joins: the key in the driving row and in the other.
struct Side {
  std::uint32_t drivingKey;
  std::uint32_t otherKey;
};

DSLRowTable joinTwo(const DSLSourceRows& a, const DSLSourceRows& b,
                    const std::vector<DSLJoinKeys>& conditions, DSLJoinKind kind,
                    const DSLJoinLimits& limits) {
  std::vector<Side> sides;
  for (const DSLJoinKeys& c : conditions) {
    const bool forward = c.leftAlias == a.alias && c.rightAlias == b.alias;
    const bool backward = c.leftAlias == b.alias && c.rightAlias == a.alias;
    if (!forward && !backward) continue;
    if (!a.rows.empty() && !b.rows.empty()) requireEquals(c);
    sides.push_back(forward ? Side{c.leftKey, c.rightKey} : Side{c.rightKey, c.leftKey});
  }
  const bool left = kind == DSLJoinKind::Left;
  const std::uint64_t n = a.rows.size();
  const std::uint64_t m = b.rows.size();
  DSLRowTable out;
  if (sides.empty()) {
    if (m == 0) {
      if (!left) return out;
      for (std::size_t r = 0; r < n; ++r) out.append(a.rows.values(r), a.rows.rowIndex(r));
      return out;
    }
    if (n != 0 && m > limits.maxRows / n) refuseSize(limits);
    out.reserveJoined(n * m);
    for (std::size_t r = 0; r < n; ++r) {
      poll(limits);
      for (std::size_t o = 0; o < m; ++o) out.appendJoined(a.rows.values(r), b.rows.values(o));
    }
    return out;
  }
  std::vector<KeyIndex> indexes;
  indexes.reserve(sides.size());
  for (const Side& s : sides) indexes.emplace_back(b.rows, s.otherKey);
  // The driving rows' keys of the first condition are made once: making a key costs its text.
  std::vector<DSLCompareKey> firstKeys;
  firstKeys.reserve(n);
  for (std::size_t r = 0; r < n; ++r)
    firstKeys.push_back(keyOf(a.rows.values(r), sides[0].drivingKey));
  std::vector<DSLCompareKey> otherKeys(sides.size());
  const auto otherKeysOf = [&](DSLRowValues row) {
    for (std::size_t c = 1; c < sides.size(); ++c) otherKeys[c] = keyOf(row, sides[c].drivingKey);
  };
  // Calls `visit` with each match of driving row r (its other keys in otherKeys) until it
  // returns false.
  const auto forEachMatch = [&](std::size_t r, auto&& visit) {
    for (std::uint32_t i = indexes[0].first(firstKeys[r]); i != KeyIndex::kNone;
         i = indexes[0].next(i)) {
      bool all = true;
      for (std::size_t c = 1; c < sides.size() && all; ++c)
        all = dslKeyEqual(otherKeys[c], indexes[c].keyOfRow(i));
      if (all && !visit(i)) return;
    }
  };
  // The first condition's matches bound the result; with one condition they are the result.
  std::uint64_t bound = 0;
  for (std::size_t r = 0; r < n; ++r) {
    const std::uint64_t k = indexes[0].matches(firstKeys[r]);
    bound += k == 0 && left ? 1 : k;
  }
  std::uint64_t exact = sides.size() == 1 ? bound : 0;
  if (bound > limits.maxRows) {
    if (sides.size() == 1) refuseSize(limits);
    for (std::size_t r = 0; r < n; ++r) {
      poll(limits);
      otherKeysOf(a.rows.values(r));
      std::uint64_t k = 0;
      forEachMatch(r, [&](std::uint32_t) { return ++k + exact <= limits.maxRows; });
      exact += k == 0 && left ? 1 : k;
      if (exact > limits.maxRows) refuseSize(limits);
    }
  }
  out.reserveJoined(exact);
  for (std::size_t r = 0; r < n; ++r) {
    poll(limits);
    const DSLRowValues row = a.rows.values(r);
    otherKeysOf(row);
    bool matched = false;
    forEachMatch(r, [&](std::uint32_t i) {
      out.appendJoined(row, b.rows.values(i));
      matched = true;
      return true;
    });
    if (!matched && left) out.append(row, a.rows.rowIndex(r));
  }
  return out;
}

DSLRowTable joinMany(const std::vector<DSLSourceRows>& sources,
                     const std::vector<DSLJoinKeys>& conditions, DSLJoinKind kind,
                     const DSLJoinLimits& limits) {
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

  DSLRowTable out;
  std::vector<std::size_t> applicable;
  std::vector<DSLCompareKey> builtKeys;
  std::vector<DSLEntry> built, merged;
  for (std::size_t r = 0; r < first.rows.size(); ++r) {
    poll(limits);
    const DSLRowValues start = first.rows.values(r);
    built.assign(start.begin(), start.end());
    std::uint64_t rowIndex = first.rows.rowIndex(r);
    bool complete = true;
    for (std::size_t k = 1; k < sources.size() && complete; ++k) {
      const DSLSourceRows& source = sources[k];
      applicable.clear();
      builtKeys.clear();
      for (std::size_t c = 0; c < toSource[k].size(); ++c) {
        const DSLJoinKeys& cond = *toSource[k][c];
        const DSLValue* held = findValue(built, cond.leftKey);
        if (cond.leftAlias != first.alias && (held == nullptr || held->isNull())) continue;
        if (!source.rows.empty()) requireEquals(cond);
        applicable.push_back(c);
        builtKeys.push_back(keyOf(built, cond.leftKey));
      }
      std::optional<std::uint32_t> found;
      if (!source.rows.empty() && applicable.empty()) found = 0;
      if (!source.rows.empty() && !applicable.empty()) {
        const KeyIndex& index = indexFor(k, applicable[0]);
        for (std::uint32_t i = index.first(builtKeys[0]); i != KeyIndex::kNone; i = index.next(i)) {
          bool all = true;
          for (std::size_t c = 1; c < applicable.size() && all; ++c)
            all = dslKeyEqual(builtKeys[c], indexFor(k, applicable[c]).keyOfRow(i));
          if (all) {
            found = i;
            break;
          }
        }
      }
      if (found) {
        merged.clear();
        mergeValues(built, source.rows.values(*found), merged);
        built.swap(merged);
        rowIndex = 0;
      } else {
        complete = false;
      }
    }
    if (complete || kind == DSLJoinKind::Left) out.append(built, rowIndex);
  }
  return out;
}

}  // namespace

DSLRowTable joinSources(const std::vector<DSLSourceRows>& sources,
                        const std::vector<DSLJoinKeys>& conditions, DSLJoinKind kind,
                        const DSLJoinLimits& limits) {
  if (sources.size() == 2) return joinTwo(sources[0], sources[1], conditions, kind, limits);
  return joinMany(sources, conditions, kind, limits);
}

}  // namespace tablarium
