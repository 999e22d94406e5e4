#include "spreadsheet/storage/reorder_list.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/storage/column_order.h"
#include "spreadsheet/storage/line_band.h"
#include "spreadsheet/storage/line_order.h"

namespace tablarium {
namespace {

using Kind = ReorderStep::Kind;

Kind moveOn(const ReorderStep& step) {
  return step.onColumns() ? Kind::MoveColumn : Kind::MoveRow;
}

// What `step` still does to the lines that stay when the band goes: nothing when it only moved
// lines of the band, a move when it exchanged one of them with a line that stays.
std::optional<ReorderStep> withoutBand(const ReorderStep& step, LineBand& band) {
  if (band.empty()) return step;
  if (step.isMove()) {
    if (band.holds(step.a)) {
      band.move(step.a, step.b);
      return std::nullopt;
    }
    const std::uint64_t from = band.rank(step.a);
    band.move(step.a, step.b);
    return ReorderStep{step.kind, from, band.rank(step.b)};
  }
  const bool a = band.holds(step.a);
  const bool b = band.holds(step.b);
  if (a && b) return std::nullopt;
  if (!a && !b) return ReorderStep{step.kind, band.rank(step.a), band.rank(step.b)};
  const std::uint64_t gone = a ? step.a : step.b;
  const std::uint64_t stays = a ? step.b : step.a;
  const std::uint64_t from = band.rank(stays);
  band.swap(gone, stays);
  return ReorderStep{moveOn(step), from, band.rank(gone)};
}

// Appends what `step` does once `change` is made before it. The lines the change puts in stay
// where it put them: a move that passes over them is followed by the one that puts them back.
void follow(const ReorderStep& step, const LineChange& change, LineBand& band,
            std::vector<ReorderStep>& out) {
  if (step.kind == Kind::None) return;
  if (step.onColumns() != change.columns) {
    out.push_back(step);
    return;
  }
  const std::optional<ReorderStep> kept = withoutBand(step, band);
  if (!kept || kept->a == kept->b) return;
  const std::uint64_t at = change.addAt;
  const std::uint64_t count = change.addCount;
  const auto shifted = [&](std::uint64_t line) { return line < at ? line : line + count; };
  out.push_back({kept->kind, shifted(kept->a), shifted(kept->b)});
  if (count == 0 || !kept->isMove()) return;
  if (kept->a < at && kept->b >= at) out.push_back({kept->kind, at - 1 + count, at - 1});
  if (kept->b < at && kept->a >= at) out.push_back({kept->kind, at, at + count});
}

bool reachable(const ReorderStep& step) {
  const std::uint64_t bound =
      step.onColumns() ? ColumnOrder::kSize : static_cast<std::uint64_t>(kMaxIndex) + 1;
  return step.kind == Kind::None || (step.a < bound && step.b < bound);
}

template <class Fn>
void forEachStep(const Reorder& reorder, Fn&& fn) {
  fn(reorder.first);
  for (const ReorderStep& step : reorder.more) fn(step);
}

}  // namespace

void ReorderList::add(const ReorderStep& step) {
  if (keeping_) {
    kept_.push_back({step, {}});
  } else {
    ++first_;
  }
}

void ReorderList::keepFrom(std::optional<std::uint64_t> first) noexcept {
  if (!first) {
    first_ = count();
    kept_.clear();
    keeping_ = false;
    return;
  }
  keeping_ = true;
  while (!kept_.empty() && first_ < *first) {
    kept_.pop_front();
    ++first_;
  }
}

std::optional<std::vector<ReorderStep>> ReorderList::stepsFrom(std::uint64_t from) const {
  if (from < first_ || from > count()) return std::nullopt;
  std::vector<ReorderStep> steps;
  steps.reserve(count() - from);
  for (auto it = kept_.begin() + static_cast<std::ptrdiff_t>(from - first_); it != kept_.end();
       ++it) {
    forEachStep(*it, [&](const ReorderStep& step) {
      if (step.kind != Kind::None) steps.push_back(step);
    });
  }
  return steps;
}

std::optional<std::vector<Reorder>> ReorderList::followed(
    std::uint64_t from, const std::vector<LineChange>& changes) const {
  if (from < first_ || from > count()) return std::nullopt;
  std::vector<Reorder> out(kept_.begin() + static_cast<std::ptrdiff_t>(from - first_), kept_.end());
  std::vector<ReorderStep> steps;
  for (const LineChange& change : changes) {
    if (change.removeCount == 0 && change.addCount == 0) continue;
    LineBand band(change.removeAt, change.removeCount);
    for (Reorder& reorder : out) {
      steps.clear();
      forEachStep(reorder, [&](const ReorderStep& step) { follow(step, change, band, steps); });
      reorder.first = steps.empty() ? ReorderStep{} : steps.front();
      reorder.more.assign(steps.begin() + (steps.empty() ? 0 : 1), steps.end());
    }
  }
  for (const Reorder& reorder : out) {
    bool inside = true;
    forEachStep(reorder, [&](const ReorderStep& step) { inside = inside && reachable(step); });
    if (!inside) return std::nullopt;
  }
  return out;
}

std::vector<Reorder> ReorderList::keptFrom(std::uint64_t from) const {
  if (from < first_ || from > count()) return {};
  return {kept_.begin() + static_cast<std::ptrdiff_t>(from - first_), kept_.end()};
}

void ReorderList::replaceFrom(std::uint64_t from, std::vector<Reorder> reorders) {
  if (from < first_ || from > count()) return;
  kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(from - first_), kept_.end());
  std::move(reorders.begin(), reorders.end(), std::back_inserter(kept_));
}

namespace {

// The lines of one axis from `low` on, counted from it, in the order `reorders` leave them.
std::vector<std::uint32_t> orderAfter(const std::vector<Reorder>& reorders, bool columns,
                                      std::uint64_t low, std::uint64_t count) {
  LineOrder order(low, count);
  for (const Reorder& reorder : reorders) {
    forEachStep(reorder, [&](const ReorderStep& step) {
      if (step.kind == Kind::None || step.onColumns() != columns) return;
      if (step.isMove()) {
        order.move(step.a, step.b);
      } else {
        order.swap(step.a, step.b);
      }
    });
  }
  return order.sources();
}

}  // namespace

std::uint64_t rowsAfter(std::uint64_t rows, const std::vector<LineChange>& changes) noexcept {
  for (const LineChange& change : changes) {
    if (change.columns) continue;
    if (rows > change.removeAt)
      rows = std::max(change.removeAt, rows - std::min(rows, change.removeCount));
    if (change.addCount == 0) continue;
    rows = rows > change.addAt ? rows + change.addCount
                               : std::max(rows, change.addAt + change.addCount);
  }
  return rows;
}

std::optional<std::uint64_t> lastRow(const std::vector<Reorder>& reorders) noexcept {
  std::optional<std::uint64_t> last;
  for (const Reorder& reorder : reorders) {
    forEachStep(reorder, [&](const ReorderStep& step) {
      if (step.kind == Kind::None || step.onColumns()) return;
      last = std::max({last.value_or(0), step.a, step.b});
    });
  }
  return last;
}

namespace {

// Counts of lines present at keys 0 .. n - 1: a Fenwick tree.
class PresentLines {
 public:
  explicit PresentLines(std::size_t n) : tree_(n + 1, 0) {}
  // Built from the keys present, each given once: O(n).
  void build(const std::vector<std::uint64_t>& keys) {
    for (const std::uint64_t key : keys) ++tree_[key + 1];
    for (std::size_t k = 1; k < tree_.size(); ++k) {
      const std::size_t up = k + (k & (~k + 1));
      if (up < tree_.size()) tree_[up] += tree_[k];
    }
  }
  void add(std::size_t key, std::int32_t by) {
    for (std::size_t k = key + 1; k < tree_.size(); k += k & (~k + 1))
      tree_[k] = static_cast<std::uint32_t>(static_cast<std::int64_t>(tree_[k]) + by);
  }
  // Lines present at keys below `key`.
  std::uint64_t below(std::size_t key) const {
    std::uint64_t sum = 0;
    for (std::size_t k = key; k > 0; k -= k & (~k + 1)) sum += tree_[k];
    return sum;
  }

 private:
  std::vector<std::uint32_t> tree_;
};

// Appends the moves that turn the order `now` into `wanted` (both the lines 0 .. n - 1, by
// position, the first position being `low`). The lines of a longest run already in their wanted
// order stay; each other line, in its wanted order, goes right after the line it follows there,
// which keeps the lines placed so far in their wanted order.
void appendMoves(const std::vector<std::uint32_t>& now, const std::vector<std::uint32_t>& wanted,
                 std::uint64_t low, Kind move, std::vector<ReorderStep>& out) {
  constexpr std::uint32_t kNoLine = ~std::uint32_t{0};
  const std::size_t n = now.size();
  std::vector<std::uint32_t> at(n);  // where each line stands in `now`
  for (std::size_t p = 0; p < n; ++p) at[now[p]] = static_cast<std::uint32_t>(p);
  std::vector<std::uint32_t> rank(n);  // of each line in `wanted`
  for (std::size_t q = 0; q < n; ++q) rank[wanted[q]] = static_cast<std::uint32_t>(q);

  // A longest rising run of wanted ranks along `now` (patience sorting).
  std::vector<std::uint32_t> tails;
  std::vector<std::uint32_t> previous(n, kNoLine);
  for (std::size_t p = 0; p < n; ++p) {
    const std::uint32_t r = rank[now[p]];
    // Mostly the orders agree, and the run grows at its end.
    const auto k =
        !tails.empty() && rank[now[tails.back()]] < r
            ? tails.size()
            : static_cast<std::size_t>(std::lower_bound(tails.begin(), tails.end(), r,
                                                        [&](std::uint32_t tail, std::uint32_t v) {
                                                          return rank[now[tail]] < v;
                                                        }) -
                                       tails.begin());
    if (k > 0) previous[p] = tails[k - 1];
    if (k == tails.size()) {
      tails.push_back(static_cast<std::uint32_t>(p));
    } else {
      tails[k] = static_cast<std::uint32_t>(p);
    }
  }
  std::vector<bool> stays(n, false);
  for (std::uint32_t p = tails.empty() ? kNoLine : tails.back(); p != kNoLine; p = previous[p])
    stays[now[p]] = true;

  // Keys in the order the lines stand: a line not moved yet at its place in `now`; a moved line
  // after the last staying line before it in `wanted` (its anchor, one past that line's place in
  // `now`, 0 for none) and the lines moved there before it.
  std::vector<std::uint32_t> anchor(n, 0);
  std::vector<std::uint32_t> behind(n, 0);  // moved lines before it at its anchor, itself counted
  std::vector<std::uint64_t> movedAt(n + 1, 0);
  std::uint32_t last = 0;
  std::uint32_t chain = 0;
  for (std::size_t q = 0; q < n; ++q) {
    const std::uint32_t line = wanted[q];
    if (stays[line]) {
      last = at[line] + 1;
      chain = 0;
      continue;
    }
    anchor[line] = last;
    behind[line] = ++chain;
    ++movedAt[last];
  }
  for (std::size_t a = 1; a <= n; ++a) movedAt[a] += movedAt[a - 1];  // at anchors up to a
  const auto unmovedKey = [&](std::uint32_t line) { return at[line] + movedAt[at[line]]; };
  const auto movedKey = [&](std::uint32_t line) {
    const std::uint32_t a = anchor[line];
    return a + (a == 0 ? 0 : movedAt[a - 1]) + behind[line] - 1;
  };
  PresentLines present(n + movedAt[n]);
  {
    std::vector<std::uint64_t> keys(n);
    for (std::uint32_t line = 0; line < n; ++line) keys[line] = unmovedKey(line);
    present.build(keys);
  }
  for (std::size_t q = 0; q < n; ++q) {
    const std::uint32_t line = wanted[q];
    if (stays[line]) continue;
    const std::uint64_t from = present.below(unmovedKey(line));
    present.add(unmovedKey(line), -1);
    const std::uint64_t to = present.below(movedKey(line));
    present.add(movedKey(line), 1);
    if (from != to) out.push_back({move, low + from, low + to});
  }
}

}  // namespace

std::vector<ReorderStep> bridgeSteps(const std::vector<Reorder>& from,
                                     const std::vector<Reorder>& to) {
  std::vector<ReorderStep> out;
  for (const bool columns : {false, true}) {
    std::uint64_t low = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t high = 0;
    const auto span = [&](const std::vector<Reorder>& reorders) {
      for (const Reorder& reorder : reorders) {
        forEachStep(reorder, [&](const ReorderStep& step) {
          if (step.kind == Kind::None || step.onColumns() != columns) return;
          low = std::min({low, step.a, step.b});
          high = std::max({high, step.a, step.b});
        });
      }
    };
    span(from);
    span(to);
    if (low > high) continue;
    const std::vector<std::uint32_t> now = orderAfter(from, columns, low, high - low + 1);
    const std::vector<std::uint32_t> wanted = orderAfter(to, columns, low, high - low + 1);
    if (now != wanted)
      appendMoves(now, wanted, low, columns ? Kind::MoveColumn : Kind::MoveRow, out);
  }
  return out;
}

}  // namespace tablarium
