#pragma once
// The logical-to-physical column map of one sheet. Logical column L below kSize is shown from
// physical column entries()[L]; columns at or beyond kSize pass unchanged. The identity until a
// caller reorders, and kept as no entries while it is: most sheets never reorder, and a sheet
// made for a few cells should not pay for the whole map. Entries set from outside are not
// checked, so the map need not be a permutation (commitColumnOrder refuses such a map).
//
// Owned by its Sheet and used under the sheet's rules: no locks, callers serialise.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tablarium {

class ColumnOrder {
 public:
  static constexpr std::size_t kSize = 16'384;
  using PhysicalToLogical = std::unordered_map<std::int32_t, std::int32_t>;

  bool isModified() const noexcept { return modified_; }
  // Empty while the map is the identity.
  const std::vector<std::uint64_t>& entries() const noexcept { return map_; }

  std::uint64_t physicalOf(std::uint64_t logical) const noexcept {
    return logical < map_.size() ? map_[logical] : logical;
  }
  // In the 32-bit range of an address; an entry past it throws the bad-column error.
  std::int32_t physicalColumn(std::int32_t logical) const;
  // The logical column showing each physical one: the first entry naming it. Empty while the map
  // is the identity.
  PhysicalToLogical logicalColumns() const;
  std::int32_t logicalColumn(const PhysicalToLogical& inverse, std::int32_t physical) const;
  // The last logical column that shows a physical column at or before `lastPhysical`: where a
  // walk over shown columns must stop so that no stored column is left out.
  std::uint64_t logicalExtent(std::uint64_t lastPhysical) const noexcept;
  // Whether logical columns first .. first + count - 1 are shown from themselves.
  bool isIdentityOver(std::uint64_t first, std::uint64_t count) const noexcept;

  // An empty list restores the identity. Otherwise the first min(size, kSize) entries replace
  // the identity's; modified when one differs.
  void set(const std::vector<std::uint64_t>& order);
  void reset();
  // The first min(lastColumn + 100, kSize) entries; empty when not modified or lastColumn is 0.
  std::vector<std::uint64_t> shown(std::uint64_t lastColumn) const;
  // One entry taken out and put back at `to`, those between shifting. False beyond the map.
  bool move(std::uint64_t from, std::uint64_t to);
  bool swap(std::uint64_t a, std::uint64_t b);

 private:
  void makeEntries();

  std::vector<std::uint64_t> map_;
  bool modified_ = false;
};

}  // namespace tablarium
