#pragma once
// How a structural operation (an operation on one column, a sort, inserting or deleting rows or
// columns) meets a sheet's merged regions, and carrying out a chosen resolution. The analyzer
// lists the regions involved, says whether they conflict and, by its policy, whether the
// operation may go ahead and which resolutions to offer.
//
// Both classes keep a reference to the sheet's region list (the analyzer reads what
// Sheet::getMergedRegions hands out), which must outlive them. No locks; the caller serialises
// access as for the sheet itself.
#include <cstdint>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/storage/merged_regions.h"

namespace tablarium {

struct MergeConflictResolution {
  // No analysis offers Reserved; resolving it does nothing.
  enum class Action : std::int32_t { Cancel = 0, Unmerge = 1, Reserved = 2, Split = 3, Extend = 4 };

  std::string id;
  std::string label;
  bool isDefault = false;
  Action action = Action::Cancel;

  friend bool operator==(const MergeConflictResolution&, const MergeConflictResolution&) = default;
};

struct MergeConflictInfo {
  // 1: a region lies only partly inside the affected lines; 2: wholly inside; 3: it straddles an
  // insertion point or reaches outside a sort range.
  enum Kind : std::int32_t { None = 0, Partial = 1, Inside = 2, Straddles = 3 };

  bool hasConflict = false;
  bool canProceed = true;
  std::int32_t conflictKind = None;
  std::vector<CellRange> regions;
  std::string message;
  std::vector<MergeConflictResolution> options;
};

class MergeConflictAnalyzer {
 public:
  // 0: refuse and offer cancel or unmerge; 1: unmerge automatically; 2: leave it to the
  // operation (insertions extend regions); 3: ask the user.
  enum Policy : std::uint32_t { Refuse = 0, AutoUnmerge = 1, Manual = 2, Confirm = 3 };

  // Fails with std::invalid_argument for a policy outside 0-3.
  MergeConflictAnalyzer(const std::vector<MergedRegion>& regions, std::uint32_t policy);
  virtual ~MergeConflictAnalyzer() = default;
  MergeConflictAnalyzer(const MergeConflictAnalyzer&) = delete;
  MergeConflictAnalyzer& operator=(const MergeConflictAnalyzer&) = delete;

  virtual MergeConflictInfo analyzeColumnOperation(std::uint64_t column) const;
  virtual MergeConflictInfo analyzeSort(const CellRange& range) const;
  // A region straddles row `at` when it starts above it and ends at or below it.
  virtual MergeConflictInfo analyzeInsertRows(std::uint64_t at) const;
  virtual MergeConflictInfo analyzeInsertColumns(std::uint64_t at) const;
  // A count of 0 affects no line.
  virtual MergeConflictInfo analyzeDeleteRows(std::uint64_t first, std::uint64_t count) const;
  virtual MergeConflictInfo analyzeDeleteColumns(std::uint64_t first, std::uint64_t count) const;

  // Sets canProceed, the message and the options by the policy.
  void applyPolicy(MergeConflictInfo& info) const;

  std::uint32_t policy() const noexcept { return policy_; }

 private:
  MergeConflictInfo analyzeInsert(bool columns, std::uint64_t at) const;
  MergeConflictInfo analyzeDelete(bool columns, std::uint64_t first, std::uint64_t count) const;

  const std::vector<MergedRegion>& regions_;
  std::uint32_t policy_;
};

class MergeConflictResolver {
 public:
  explicit MergeConflictResolver(MergedRegions& regions) noexcept : regions_(regions) {}
  virtual ~MergeConflictResolver() = default;
  MergeConflictResolver(const MergeConflictResolver&) = delete;
  MergeConflictResolver& operator=(const MergeConflictResolver&) = delete;

  // Unmerge removes every listed region (true, also for an empty list); Extend leaves the
  // regions to the operation (true); Cancel, Reserved and Split do nothing (false). An action
  // outside the enumeration fails with std::invalid_argument before anything changes.
  virtual bool resolve(const MergeConflictResolution& option, const std::vector<CellRange>& ranges);

 private:
  MergedRegions& regions_;
};

}  // namespace tablarium
