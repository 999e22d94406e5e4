#pragma once
// The join of the query language over loaded sources. Matches are found through a hash of the
// right side's key values rather than by testing every pair; the answers and their order are
// those of the pairwise definition: rows of the driving source in order, each with its matches in
// their source order.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "spreadsheet/dsl/dsl_rows.h"

namespace tablarium {

// One source's rows under its alias; sources keep their written order, a repeated alias
// replacing the earlier rows in place.
struct DSLSourceRows {
  std::string alias;
  DSLRowTable rows;
};

// An ON condition with its keys numbered in the run's key table.
struct DSLJoinKeys {
  std::string leftAlias;
  std::uint32_t leftKey = 0;
  std::string op;
  std::string rightAlias;
  std::uint32_t rightKey = 0;
};

enum class DSLJoinKind { Inner, Left };

// The most rows a join of two sources may give. Without an applicable condition, or on a key
// with few distinct values, it gives up to n x m rows: the size is counted before the result is
// built, and a larger one is refused with "Join result exceeds <n> rows". A join of three or more
// gives at most one row per row of its first source.
inline constexpr std::uint64_t kMaxJoinRows = 10'000'000;

struct DSLJoinLimits {
  std::uint64_t maxRows = kMaxJoinRows;
  // Called now and then during the join; it throws to stop the run.
  std::function<void()> poll;
};

// Two sources: every pair of a row of the first and a row of the second that satisfies every ON
// condition naming both (in either order) is emitted merged; a left join also emits a first-source
// row without any match alone. No applicable condition: every pair matches.
// Three or more: each row of the first source takes, for each further source in turn, the first
// row that satisfies the conditions whose right alias is that source and whose left key is the
// first source's or already has a value; without an applicable condition the first row. When a
// source has no such row, an inner join drops the row and a left join emits what was built so
// far (the later sources are not looked at).
// Throws "Unsupported comparison operator: <op>" when a condition to be tested is not "=".
DSLRowTable joinSources(const std::vector<DSLSourceRows>& sources,
                        const std::vector<DSLJoinKeys>& conditions, DSLJoinKind kind,
                        const DSLJoinLimits& limits = {});

}  // namespace tablarium
