#pragma once
// A sheet that counts its changes implements ISheetRevision next to ISheet. The formula evaluator
// then keeps the values of the formula cells it computed at one revision and reuses them while
// the revision stays the same, so a grid showing a column of running totals computes each link
// once instead of once per cell shown.
#include <cstdint>

namespace tablarium {

class ISheetRevision {
 public:
  virtual ~ISheetRevision() = default;
  // Changes whenever anything a formula can read changes: a stored value or formula, or the
  // structure (rows and columns inserted, deleted or reordered). Cheap and thread-safe to read.
  virtual std::uint64_t revision() const = 0;
};

}  // namespace tablarium
