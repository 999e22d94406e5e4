// Sheet: a run of reorders made at once, as a frame takes them back and makes them again.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/storage/line_order.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

namespace {

// A row moved cell by cell (read, removed, stored again with its ids) costs about as much as this
// many rows of a span moved slot by slot in one pass over each column. Swaps move two rows each,
// about what working them into the order costs, so only moves count.
constexpr std::uint64_t kRowMovedByCells = 16;

}  // namespace

void Sheet::reorderColumns(ColumnOrder& order, const ReorderStep& step, bool forward) {
  const std::uint64_t from = forward ? step.a : step.b;
  const std::uint64_t to = forward ? step.b : step.a;
  if (!(step.kind == ReorderStep::Kind::SwapColumns ? order.swap(from, to) : order.move(from, to)))
    throw InvalidOperationException(kReordersOutOfReach);
}

void Sheet::makeReorders(const std::vector<ReorderStep>& steps, bool forward, std::size_t& made) {
  using Kind = ReorderStep::Kind;
  made = 0;
  std::uint64_t low = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t high = 0;
  std::uint64_t byCells = 0;  // rows the moves one by one would carry
  for (const ReorderStep& step : steps) {
    if (step.kind == Kind::None || step.onColumns()) continue;
    low = std::min({low, step.a, step.b});
    high = std::max({high, step.a, step.b});
    if (step.isMove()) byCells += std::max(step.a, step.b) - std::min(step.a, step.b) + 1;
  }
  if (low > high || byCells <= (high - low + 1) / kRowMovedByCells) {
    for (const ReorderStep& step : steps) {
      makeReorder(step, forward);
      ++made;
    }
    return;
  }

  // Worked out on the side, so that a throw here changes nothing.
  LineOrder rows(low, high - low + 1);
  std::optional<ColumnOrder> order;
  for (const ReorderStep& step : steps) {
    const std::uint64_t from = forward ? step.a : step.b;
    const std::uint64_t to = forward ? step.b : step.a;
    switch (step.kind) {
      case Kind::None:
        break;
      case Kind::SwapRows:
        rows.swap(from, to);
        break;
      case Kind::MoveRow:
        rows.move(from, to);
        break;
      case Kind::SwapColumns:
      case Kind::MoveColumn:
        if (!order) order = columnOrder_;
        reorderColumns(*order, step, forward);
        break;
    }
  }
  std::vector<std::uint32_t> sources = rows.sources();
  // Rows at the span's ends that end where they began are left alone.
  std::size_t begin = 0;
  while (begin < sources.size() && sources[begin] == begin) ++begin;
  std::size_t end = sources.size();
  while (end > begin && sources[end - 1] == end - 1) --end;
  if (begin < end) {
    std::vector<std::uint32_t> moved(sources.begin() + static_cast<std::ptrdiff_t>(begin),
                                     sources.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::uint32_t& source : moved) source -= static_cast<std::uint32_t>(begin);
    sources = {};
    if (!storage_->permuteRows(static_cast<std::uint32_t>(low + begin), moved,
                               storage_->storedColumns(), true))
      throw InvalidOperationException(kReordersOutOfReach);
  }
  if (order) columnOrder_ = std::move(*order);
  made = steps.size();
}

}  // namespace tablarium
