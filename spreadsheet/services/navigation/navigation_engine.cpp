/*
 * Answers where data ends and where a move stops by asking the cell source about one cell at a
 * time. The block methods turn the address into a signed position, move it with step and stop at
 * the limits of walkBounds, while jumpToDataEnd scans one row or column directly, bounded by the
 * last used one. The two also differ in their test: jumpToDataEnd asks isFilled about the stored
 * cell, the block methods ask hasValue about the evaluated value. No result is cached, so each
 * call sees the source as it is then.
 */
#include "spreadsheet/services/navigation/navigation_engine.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/log.h"

namespace tablarium {
namespace {

// Signed and 64 bits wide, so a step beyond the largest 32-bit index is still a valid number that
// can be compared with the bounds before an address is made of it.
struct Position {
  std::int64_t row;
  std::int64_t col;
};

Position positionOf(const CellAddress& a) noexcept {
  return {a.row.asInt(), a.col.asInt()};
}

CellAddress addressOf(Position p) {
  return CellAddress(p.row, p.col);
}

// One step; up and left stay put at row 0 and column 0. Nothing checks the upper limits here.
Position step(Position p, int direction) noexcept {
  switch (direction) {
    case NavigationEngine::Up:
      return {p.row > 0 ? p.row - 1 : p.row, p.col};
    case NavigationEngine::Down:
      return {p.row + 1, p.col};
    case NavigationEngine::Left:
      return {p.row, p.col > 0 ? p.col - 1 : p.col};
    case NavigationEngine::Right:
      return {p.row, p.col + 1};
    default:
      return p;
  }
}

bool samePosition(Position a, Position b) noexcept {
  return a.row == b.row && a.col == b.col;
}

}  // namespace

// Both bounds are counts, so the last index a walk may reach is one less. With a limit of 16384
// columns and data in column 20000, columns becomes 20001 and the walk can still reach 20000.
NavigationEngine::Bounds NavigationEngine::walkBounds() const {
  std::int64_t rows = 1'048'576;
  std::int64_t columns = 16'384;
  if (source_ != nullptr) {
    rows = static_cast<std::int64_t>(source_->getMaxRows());
    columns = static_cast<std::int64_t>(source_->getMaxColumns());
  }
  // An imported table may hold rows beyond the limit; walks must reach them.
  rows = std::max(rows, static_cast<std::int64_t>(getLastUsedRow()) + 1);
  columns = std::max(columns, static_cast<std::int64_t>(getLastUsedColumn()) + 1);
  // Addresses are 32-bit.
  rows = std::min<std::int64_t>(rows, std::int64_t{kMaxIndex} + 1);
  // The added 1 turns the largest index into a count; a walk that stays below it never makes an
  // address above kMaxIndex.
  columns = std::min<std::int64_t>(columns, std::int64_t{kMaxIndex} + 1);
  return {rows, columns};
}

// A stored cell that is not empty.
bool NavigationEngine::isFilled(const CellAddress& address) const {
  // Like hasValue, this dereferences source_ unchecked: callers must have returned already when
  // there is no source.
  return !source_->getCellAt(address).isEmpty();
}

// Its value, formulas evaluated, is not empty.
bool NavigationEngine::hasValue(const CellAddress& address) const {
  return !source_->getCellValue(address).isEmpty();
}

CellAddress NavigationEngine::getLastCell() const {
  if (source_ == nullptr) return CellAddress();
  try {
    // Row and column come from one call and so from the same extent. A failure here is not logged,
    // unlike in the two methods below.
    const auto [row, col] = source_->getStorageExtent();
    return CellAddress(row, col);
  } catch (const std::exception&) {
    return CellAddress();
  }
}

std::uint64_t NavigationEngine::getLastUsedRow() const {
  // A result of 0 can mean that row 0 is the last one, that there is no source or that the source
  // failed; callers cannot tell these apart.
  if (source_ == nullptr) return 0;
  try {
    return source_->getStorageExtent().first;
  } catch (const std::exception& e) {
    TBL_LOG("[ERROR] ", "NavigationEngine.getLastUsedRow: ", e.what());
    return 0;
  }
}

std::uint64_t NavigationEngine::getLastUsedColumn() const {
  if (source_ == nullptr) return 0;
  try {
    return source_->getStorageExtent().second;
  } catch (const std::exception& e) {
    TBL_LOG("[ERROR] ", "NavigationEngine.getLastUsedColumn: ", e.what());
    return 0;
  }
}

CellRange NavigationEngine::getUsedRange() const {
  return CellRange(CellAddress(), CellAddress(getLastUsedRow(), getLastUsedColumn()));
}

CellAddress NavigationEngine::gotoCorner(int corner) const {
  switch (corner) {
    case 1:
      return CellAddress(std::uint64_t{0}, getLastUsedColumn());
    case 2:
      return CellAddress(getLastUsedRow(), std::uint64_t{0});
    case 3:
      return getLastCell();
    default:
      return CellAddress();
  }
}

CellAddress NavigationEngine::navigate(const CellAddress& address, int code) const {
  // Indexed by code, not by Direction: code 2 gives Right, whose own value is 3. The range check
  // below must come before the look-up, and an unknown code leaves the address as it was.
  static constexpr int kDirectionOfCode[] = {Down, Up, Right, Left};
  if (code < 0 || code > 3) return address;
  return jumpToDataEnd(address, kDirectionOfCode[code]);
}

// Probes cell by cell rather than building a map of every stored cell first: the map of a large
// imported table would not fit in memory.
CellAddress NavigationEngine::jumpToDataEnd(const CellAddress& address, int direction) const {
  if (source_ == nullptr) return address;
  const std::int64_t row = address.row.asInt();
  const std::int64_t col = address.col.asInt();
  switch (direction) {
    case Up:
      // The signed counter lets the loop end at -1; from row 0 it does not run at all and row 0 is
      // the answer.
      for (std::int64_t r = row - 1; r >= 0; --r) {
        if (isFilled(CellAddress(r, col))) return CellAddress(r, col);
      }
      return CellAddress(std::int64_t{0}, col);
    case Down: {
      const auto last = static_cast<std::int64_t>(getLastUsedRow());
      // Capped so that the loop never builds an address above kMaxIndex. From row 20 with the last
      // used row at 9, end is 10, the loop does not run and the answer is row 9.
      const std::int64_t end = std::min<std::int64_t>(last + 1, kMaxIndex);
      for (std::int64_t r = row + 1; r <= end; ++r) {
        if (isFilled(CellAddress(r, col))) return CellAddress(r, col);
      }
      return CellAddress(last, col);
    }
    case Left:
      for (std::int64_t c = col - 1; c >= 0; --c) {
        if (isFilled(CellAddress(row, c))) return CellAddress(row, c);
      }
      return CellAddress(row, std::int64_t{0});
    case Right: {
      const auto last = static_cast<std::int64_t>(getLastUsedColumn());
      const std::int64_t end = std::min<std::int64_t>(last + 1, kMaxIndex);
      for (std::int64_t c = col + 1; c <= end; ++c) {
        if (isFilled(CellAddress(row, c))) return CellAddress(row, c);
      }
      return CellAddress(row, last);
    }
    default:
      return address;
  }
}

CellAddress NavigationEngine::jumpToBlockEdge(const CellAddress& address, int direction) const {
  if (source_ == nullptr || direction < Up || direction > Right) return address;
  const Bounds bounds = walkBounds();
  // An unchanged position means that step stopped at row 0 or column 0; the upper limits need the
  // comparison with the bounds, because step does not know them.
  const auto blocked = [&](Position from, Position to) {
    return samePosition(from, to) || to.row >= bounds.rows || to.col >= bounds.columns;
  };

  bool insideData = hasValue(address);
  Position current = positionOf(address);
  Position next = step(current, direction);
  if (blocked(current, next)) return address;
  for (;;) {
    if (hasValue(addressOf(next))) {
      insideData = true;
    } else if (insideData) {
      return addressOf(current);  // the last filled cell
    }
    current = next;
    next = step(current, direction);
    // At the edge of the sheet the current cell is the answer whether it is filled or not: in an
    // empty column of 100 rows, a move down from row 0 ends at row 99.
    if (blocked(current, next)) return addressOf(current);
  }
}

CellRange NavigationEngine::getCurrentRegion(const CellAddress& address) const {
  // The null test must stay first, as hasValue reads through the source.
  if (source_ == nullptr || !hasValue(address)) return CellRange(address, address);
  const Bounds bounds = walkBounds();
  // Steps while the next cell is within the limits, is another cell and holds a value.
  const auto walk = [&](Position from, int direction) {
    for (;;) {
      const Position to = step(from, direction);
      if (samePosition(from, to) || to.row >= bounds.rows || to.col >= bounds.columns) return from;
      if (!hasValue(addressOf(to))) return from;
      from = to;
    }
  };
  const Position start = positionOf(address);
  // Each corner is found along an L-shaped path, and only cells on these paths are probed. With
  // rows 1 to 3 and columns 1 to 3 filled and a start at (2,2), up and left give (1,2) then (1,1);
  // down and right give (3,2) then (3,3).
  const Position topLeft = walk(walk(start, Up), Left);
  const Position bottomRight = walk(walk(start, Down), Right);
  return CellRange(addressOf(topLeft), addressOf(bottomRight));
}

}  // namespace tablarium
