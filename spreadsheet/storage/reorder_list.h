#pragma once
// The reorders of a sheet that are no undo steps (column swaps, row swaps, row moves), kept so
// that an undo or redo made after them can take them back, run its step where the step left its
// cells, and make them again. What a step adds, takes away or moves on the axis of a reorder
// changes the lines the reorder meets: the list follows each reorder through the step by the
// lines themselves, so that a reorder keeps acting on the lines it moved wherever they are.
//
// Owned by its Sheet and used under the sheet's rules: no locks, callers serialise.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace tablarium {

// One elementary reorder. Columns are shown (logical) columns, rows stored ones.
struct ReorderStep {
  enum class Kind : std::uint8_t { None, SwapColumns, MoveColumn, SwapRows, MoveRow };
  Kind kind = Kind::None;
  std::uint64_t a = 0;  // for a move, the line taken out
  std::uint64_t b = 0;  // for a move, where it goes
  bool onColumns() const noexcept { return kind == Kind::SwapColumns || kind == Kind::MoveColumn; }
  bool isMove() const noexcept { return kind == Kind::MoveColumn || kind == Kind::MoveRow; }
};

// What a step does to the lines of one axis when it runs: it takes away `removeCount` lines from
// `removeAt` on, then puts `addCount` lines in at `addAt` (numbered as they are afterwards). An
// insertion only adds, a deletion only takes away, a move of one line does both.
struct LineChange {
  bool columns = false;
  std::uint64_t removeAt = 0;
  std::uint64_t removeCount = 0;
  std::uint64_t addAt = 0;
  std::uint64_t addCount = 0;
  // The same change run backwards, as its undo makes it.
  LineChange inverse() const noexcept { return {columns, addAt, addCount, removeAt, removeCount}; }
};

// A reorder as kept: the steps that make it, usually one; none once the lines it moved are gone.
struct Reorder {
  ReorderStep first;
  std::vector<ReorderStep> more;
};

// Moves that take the lines from where `from` leaves them to where `to` does, both made from
// the same place: as few as there are lines out of their order, however far apart the lines.
std::vector<ReorderStep> bridgeSteps(const std::vector<Reorder>& from,
                                     const std::vector<Reorder>& to);

// One past the last stored row once `changes` are made on a sheet whose stored rows end before
// `rows`; at most that, as the lines a change puts in count as stored.
std::uint64_t rowsAfter(std::uint64_t rows, const std::vector<LineChange>& changes) noexcept;

// The last row a step of `reorders` names; none when they name no row.
std::optional<std::uint64_t> lastRow(const std::vector<Reorder>& reorders) noexcept;

class ReorderList {
 public:
  // Every reorder made so far counts, kept or not; a kept one is named by the count before it.
  std::uint64_t count() const noexcept { return first_ + kept_.size(); }
  std::size_t keptCount() const noexcept { return kept_.size(); }
  // Kept only while some step may take it back (keepFrom).
  void add(const ReorderStep& step);
  // Keeps the reorders from `first` on and those to come, dropping older ones; none keeps none.
  void keepFrom(std::optional<std::uint64_t> first) noexcept;
  // The steps of the reorders from `from` on, oldest first; none when some are not kept.
  std::optional<std::vector<ReorderStep>> stepsFrom(std::uint64_t from) const;
  // The reorders from `from` on as they act once `changes` are made (in order) before them: each
  // moves the lines it moved, where the changes put them. None when some are not kept or a step
  // would leave the lines a reorder can reach.
  std::optional<std::vector<Reorder>> followed(std::uint64_t from,
                                               const std::vector<LineChange>& changes) const;
  // The reorders kept from `from` on; none when some are not kept.
  std::vector<Reorder> keptFrom(std::uint64_t from) const;
  // Puts `reorders` in place of those kept from `from` on.
  void replaceFrom(std::uint64_t from, std::vector<Reorder> reorders);

 private:
  std::deque<Reorder> kept_;
  std::uint64_t first_ = 0;  // the count before kept_.front()
  bool keeping_ = false;
};

}  // namespace tablarium
