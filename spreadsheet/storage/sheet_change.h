#pragma once
// What a sheet tells its listeners after each change, once, from its write path and its
// structure changes. A listener keeps a derived state current (the conditional formatting, the
// column indexes); a cache that can compare revisions needs no listener at all.
//
// Listeners run on the writer's thread, in the order they were added, after the change is
// stored and revision() counts it. A listener must not write to the sheet.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/column_shift.h"

namespace tablarium {

struct SheetChange {
  enum class Kind : std::uint8_t {
    Cells,        // what `area` stores (values, formulas, styles or merged regions) changed
    Rows,         // rows inserted, deleted, moved or reordered: cells changed address
    Columns,      // stored columns from firstColumn on changed place or were inserted/deleted
    ColumnOrder,  // only the shown order of the columns changed; nothing stored moved
    HeaderRow,    // the header row changed, so the data rows start elsewhere
    Cleared,      // every cell went
  };
  // How the column indexes take a change of stored cells: None leaves them alone (a write the
  // sheet keeps from its indexes, a load whose index came with it), Mark leaves them dirty,
  // Rebuild also counts the change toward a rebuild of the column.
  enum class Index : std::uint8_t { None, Mark, Rebuild };

  Kind kind = Kind::Cells;
  std::uint64_t revision = 0;
  // Logical cells; for Rows and Columns the band from the first line that moved.
  CellRange area;
  // Physical columns whose stored cells may differ, inclusive; empty when first > last.
  std::uint64_t firstColumn = 1;
  std::uint64_t lastColumn = 0;
  // Exactly the physical columns that changed, when the span above would name too many.
  const std::vector<std::uint64_t>* columns = nullptr;
  // The physical row of a one-cell change.
  std::optional<std::uint64_t> row;
  // For Rows from an insertion or a deletion: `removed` rows from `at` on went, then `inserted`
  // rows came in at `at`; the rows below moved by the difference. Moves and reorders have none.
  struct RowShift {
    std::uint64_t at = 0;
    std::uint64_t inserted = 0;
    std::uint64_t removed = 0;
  };
  std::optional<RowShift> rowShift;
  // For Columns from an insertion or a deletion: how the stored column numbers changed. What a
  // listener keeps per column follows it; the cells of the columns did not change.
  std::optional<ColumnShift> columnShift;
  Index index = Index::Mark;
  // A shown value changed; for a one-cell change `before` and `after` are the values.
  bool valuesChanged = false;
  // Merged regions or whole lines were put back: what meets `area` is to be looked at again.
  bool regionsChanged = false;
  // False when only styles or merged regions changed, which no index holds.
  bool storedChanged = true;
  const CellValue* before = nullptr;
  const CellValue* after = nullptr;

  bool oneCell() const noexcept { return before != nullptr; }
  template <class Fn>
  void forEachColumn(Fn&& fn) const {
    if (columns != nullptr) {
      for (const std::uint64_t c : *columns) fn(c);
      return;
    }
    for (std::uint64_t c = firstColumn; c <= lastColumn && firstColumn <= lastColumn; ++c) fn(c);
  }
};

using SheetListener = std::function<void(const SheetChange&)>;

// The sheet's list of listeners. Not thread-safe: changed and called under the sheet's rules.
class SheetListeners {
 public:
  using Id = std::uint64_t;
  Id add(SheetListener listener) {
    entries_.emplace_back(++lastId_, std::move(listener));
    return lastId_;
  }
  void remove(Id id) {
    std::erase_if(entries_, [id](const auto& e) { return e.first == id; });
  }
  void notify(const SheetChange& change) const {
    for (const auto& entry : entries_) entry.second(change);
  }

 private:
  std::vector<std::pair<Id, SheetListener>> entries_;
  Id lastId_ = 0;
};

}  // namespace tablarium
