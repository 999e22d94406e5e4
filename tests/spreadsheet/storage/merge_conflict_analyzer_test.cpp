/*
 * Runs the merge conflict analysis on small lists of merged regions and compares the whole result,
 * then applies resolutions and looks at which regions are left. A table row holds the regions, a
 * policy number and a deferred call; the loop builds the list, puts an analyzer over it and only
 * then makes the call. The analyzer has to see later changes to the list it was given, so that
 * list must outlive it. The resolver works on the MergedRegions object itself, where unmerging
 * takes regions out and the other actions leave them alone.
 */
#include "spreadsheet/storage/merge_conflict_analyzer.h"

#include "spreadsheet/storage/sheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tablarium {
namespace {

using Action = MergeConflictResolution::Action;
using Op = std::function<MergeConflictInfo(const MergeConflictAnalyzer&)>;

// Regions are added in the order given, and the tests rely on that order when they compare
// results. A range that overlaps an earlier one is refused by add, which marks the test as failed
// but does not stop it.
MergedRegions regionsOf(const std::vector<std::string>& ranges) {
  MergedRegions list;
  for (const std::string& r : ranges) {
    EXPECT_TRUE(list.add(CellRange::parse(r), Cell(), {}, {})) << r;
  }
  return list;
}

std::vector<std::string> texts(const std::vector<CellRange>& ranges) {
  std::vector<std::string> out;
  for (const CellRange& r : ranges) out.push_back(r.toString());
  return out;
}

// Option ids in order, a trailing "*" marking the default one.
std::vector<std::string> optionKeys(const std::vector<MergeConflictResolution>& options) {
  std::vector<std::string> out;
  for (const MergeConflictResolution& o : options) out.push_back(o.id + (o.isDefault ? "*" : ""));
  return out;
}

// One analysis and its full expected result. The two flags are separate from the list: column 1
// against B1:B3 lists the region without a conflict, since the region is one column wide, while
// policy 1 can report a conflict and still let the operation proceed. The kind, too, can be
// nonzero without a conflict, as when a deletion takes a region whole.
struct AnalysisCase {
  const char* name;
  std::vector<std::string> regions;
  std::uint32_t policy;
  Op op;
  std::vector<std::string> listed;
  bool hasConflict;
  bool canProceed;
  std::int32_t kind;
  std::string message;
  std::vector<std::string> options;
};

// The call is wrapped because the table is built before any analyzer exists; c is captured by
// value so that it is still there when the loop runs it.
Op column(std::uint64_t c) {
  return [c](const MergeConflictAnalyzer& a) { return a.analyzeColumnOperation(c); };
}
// Only the pointer is captured, so the text must live until the call; the string literals in the
// table do. For A1:D10 a region within the first row, A1:B1, is listed without a conflict, while
// A2:B2 one row lower is a conflict. C9:E12 reaches past column D and row 10, which gives another
// kind than a region inside and adds the split option.
Op sort(const char* range) {
  return [range](const MergeConflictAnalyzer& a) { return a.analyzeSort(CellRange::parse(range)); };
}
// A region conflicts when the new rows would land between its own rows. A3:B5 covers rows 2 to 4,
// so inserting at 3 or 4 splits it and inserting at 5 does not touch it. D4:D5 starts at row 3, so
// an insertion at 3 comes before it and it is not listed.
Op insertRows(std::uint64_t at) {
  return [at](const MergeConflictAnalyzer& a) { return a.analyzeInsertRows(at); };
}
Op insertColumns(std::uint64_t at) {
  return [at](const MergeConflictAnalyzer& a) { return a.analyzeInsertColumns(at); };
}
// Removes count rows starting at first, so (2, 2) takes rows 2 and 3: A3:B4 goes whole, without a
// conflict, while A2:B4 keeps row 1 and is cut. A count of 0 lists nothing. With first 3 and count
// UINT64_MAX a plain 64-bit sum would wrap round to 2, yet the region must still be found cut.
Op deleteRows(std::uint64_t first, std::uint64_t count) {
  return [=](const MergeConflictAnalyzer& a) { return a.analyzeDeleteRows(first, count); };
}
Op deleteColumns(std::uint64_t first, std::uint64_t count) {
  return [=](const MergeConflictAnalyzer& a) { return a.analyzeDeleteColumns(first, count); };
}

// Messages are compared in full, so a change of wording in the analyzer has to be made here too.
// Policy 1 is expected to answer with kAuto for a column operation or an insertion, but with
// kUnmerged for a deletion that cuts a region.
const std::string kConflicts = "Operation conflicts with merged cells.";
const std::string kAuto = "Conflicting merges will be automatically unmerged.";
const std::string kConfirm = "User confirmation required.";
const std::string kSortRefused = "Cannot sort range with merged cells. Please unmerge cells first.";
const std::string kUnmerged = "Affected merged regions will be unmerged.";

TEST(MergeConflictAnalyzerTest, AnalysesAndPolicies) {
  // Rows and columns are zero-based: row 1 is A1 text row 2, column 1 is B.
  const AnalysisCase cases[] = {
      // Nothing merged: the fresh result, whatever the operation.
      {"none column", {}, 0, column(1), {}, false, true, 0, "", {}},
      {"none sort", {}, 0, sort("A1:D10"), {}, false, true, 0, "", {}},
      {"none delete", {}, 1, deleteRows(0, 5), {}, false, true, 0, "", {}},

      {"column inside one-column region",
       {"B1:B3"},
       0,
       column(1),
       {"B1:B3"},
       false,
       true,
       0,
       "",
       {}},
      {"column through wide region",
       {"A1:C1"},
       0,
       column(1),
       {"A1:C1"},
       true,
       false,
       1,
       kConflicts,
       {"cancel*", "unmerge"}},
      {"column at region edge",
       {"B1:C1", "E1:E2"},
       1,
       column(2),
       {"B1:C1"},
       true,
       true,
       1,
       kAuto,
       {"unmerge*"}},
      {"column elsewhere", {"A1:C1"}, 0, column(5), {}, false, true, 0, "", {}},

      {"sort header band", {"A1:B1"}, 0, sort("A1:D10"), {"A1:B1"}, false, true, 0, "", {}},
      {"sort band below the first row",
       {"A2:B2"},
       0,
       sort("A1:D10"),
       {"A2:B2"},
       true,
       false,
       2,
       kSortRefused,
       {"cancel*", "unmerge"}},
      {"sort one column wide",
       {"A1:A2"},
       0,
       sort("A1:D10"),
       {"A1:A2"},
       true,
       false,
       2,
       kSortRefused,
       {"cancel*", "unmerge"}},
      {"sort reaching outside",
       {"C9:E12"},
       3,
       sort("A1:D10"),
       {"C9:E12"},
       true,
       false,
       3,
       kConfirm,
       {"cancel", "unmerge", "split"}},
      {"sort inside under confirm",
       {"B2:C3"},
       3,
       sort("A1:D10"),
       {"B2:C3"},
       true,
       false,
       2,
       kConfirm,
       {"cancel", "unmerge"}},
      {"sort under manual", {"B2:C3"}, 2, sort("A1:D10"), {"B2:C3"}, true, true, 2, "", {}},
      {"sort outside the range", {"F1:G1"}, 0, sort("A1:D10"), {}, false, true, 0, "", {}},

      {"insert rows straddled",
       {"A3:B5", "D4:D5"},
       2,
       insertRows(3),
       {"A3:B5"},
       true,
       true,
       3,
       "Merged regions will be extended to include new rows.",
       {"extend*"}},
      {"insert rows straddled, refuse",
       {"A3:B5"},
       0,
       insertRows(3),
       {"A3:B5"},
       true,
       false,
       3,
       kConflicts,
       {"cancel*", "unmerge"}},
      {"insert rows straddled, confirm",
       {"A3:B5"},
       3,
       insertRows(4),
       {"A3:B5"},
       true,
       false,
       3,
       kConfirm,
       {"cancel", "unmerge", "split"}},
      {"insert rows at region end",
       {"A3:B5"},
       1,
       insertRows(4),
       {"A3:B5"},
       true,
       true,
       3,
       kAuto,
       {"unmerge*"}},
      {"insert rows after region", {"A3:B5"}, 2, insertRows(5), {}, false, true, 0, "", {}},
      {"insert columns straddled",
       {"B1:D1"},
       2,
       insertColumns(2),
       {"B1:D1"},
       true,
       true,
       3,
       "Merged regions will be extended to include new columns.",
       {"extend*"}},

      {"delete rows whole region",
       {"A3:B4"},
       1,
       deleteRows(2, 2),
       {"A3:B4"},
       false,
       true,
       2,
       "",
       {}},
      {"delete rows cut region",
       {"A2:B4"},
       1,
       deleteRows(2, 2),
       {"A2:B4"},
       true,
       true,
       1,
       kUnmerged,
       {"unmerge*", "unmerge*"}},
      {"delete rows cut region, refuse",
       {"A2:B4"},
       0,
       deleteRows(2, 2),
       {"A2:B4"},
       true,
       false,
       1,
       kConflicts,
       {"cancel*", "unmerge"}},
      {"delete rows below", {"A2:B4"}, 1, deleteRows(4, 3), {}, false, true, 0, "", {}},
      {"delete zero rows", {"A1:B4"}, 1, deleteRows(0, 0), {}, false, true, 0, "", {}},
      {"delete rows to the end",
       {"A2:B4"},
       1,
       deleteRows(3, UINT64_MAX),
       {"A2:B4"},
       true,
       true,
       1,
       kUnmerged,
       {"unmerge*", "unmerge*"}},
      // A region deleted whole after a cut one does not hide the cut.
      {"delete rows cut then whole",
       {"A1:A3", "C3:C4"},
       2,
       deleteRows(2, 2),
       {"A1:A3", "C3:C4"},
       true,
       true,
       1,
       "",
       {}},
      {"delete columns cut",
       {"B1:D2"},
       1,
       deleteColumns(3, 1),
       {"B1:D2"},
       true,
       true,
       1,
       kUnmerged,
       {"unmerge*", "unmerge*"}},
  };
  for (const AnalysisCase& c : cases) {
    // A failed EXPECT does not end the loop, so the trace tells which row it belongs to.
    SCOPED_TRACE(c.name);
    const MergedRegions regions = regionsOf(c.regions);
    // The regions are kept in a named local because the analyzer goes on reading them when the
    // call is made.
    const MergeConflictAnalyzer analyzer(regions.regions(), c.policy);
    const MergeConflictInfo info = c.op(analyzer);
    // Compares order as well as content, so regions must be reported in the order they were added.
    EXPECT_EQ(texts(info.regions), c.listed);
    EXPECT_EQ(info.hasConflict, c.hasConflict);
    EXPECT_EQ(info.canProceed, c.canProceed);
    EXPECT_EQ(info.conflictKind, c.kind);
    EXPECT_EQ(info.message, c.message);
    EXPECT_EQ(optionKeys(info.options), c.options);
  }
}

TEST(MergeConflictAnalyzerTest, OptionRecordsCarryLabelsAndActions) {
  const MergedRegions regions = regionsOf({"A1:C1"});
  const std::vector<MergeConflictResolution> refuse =
      MergeConflictAnalyzer(regions.regions(), 0).analyzeColumnOperation(1).options;
  // The extra parentheses keep the commas inside the braces from being read as macro arguments.
  EXPECT_EQ(refuse, (std::vector<MergeConflictResolution>{
                        {"cancel", "Cancel operation", true, Action::Cancel},
                        {"unmerge", "Unmerge and proceed", false, Action::Unmerge}}));
  EXPECT_EQ(MergeConflictAnalyzer(regions.regions(), 1).analyzeColumnOperation(1).options,
            (std::vector<MergeConflictResolution>{
                {"unmerge", "Unmerge affected regions", true, Action::Unmerge}}));
  EXPECT_EQ(MergeConflictAnalyzer(regions.regions(), 2).analyzeInsertColumns(1).options,
            (std::vector<MergeConflictResolution>{
                {"extend", "Extend merged regions", true, Action::Extend}}));
  // Three rows tall, so that an insertion at row 1 falls inside; split is then expected as the
  // last option.
  const MergedRegions tall = regionsOf({"A1:A3"});
  EXPECT_EQ(MergeConflictAnalyzer(tall.regions(), 3).analyzeInsertRows(1).options.back(),
            (MergeConflictResolution{"split", "Split merged region", false, Action::Split}));
}

TEST(MergeConflictAnalyzerTest, ReadsASheetsRegionsAsTheyChange) {
  Sheet sheet("S");
  // Built while the sheet has no merged regions. The second analysis below goes through the same
  // analyzer, so it finds A1:C1 only if the analyzer reads the sheet's current list and not a copy
  // made here.
  const MergeConflictAnalyzer analyzer(sheet.getMergedRegions(), 0);
  EXPECT_FALSE(analyzer.analyzeColumnOperation(1).hasConflict);
  ASSERT_TRUE(sheet.mergeCells(CellRange::parse("A1:C1")));
  const MergeConflictInfo info = analyzer.analyzeColumnOperation(1);
  EXPECT_TRUE(info.hasConflict);
  EXPECT_EQ(texts(info.regions), std::vector<std::string>{"A1:C1"});
}

TEST(MergeConflictAnalyzerTest, RefusesAnUnknownPolicy) {
  const std::vector<MergedRegion> regions;
  // The policy is checked on construction, before any analysis; 3 is accepted and 4 is not.
  EXPECT_THROW(MergeConflictAnalyzer(regions, 4), std::invalid_argument);
  EXPECT_NO_THROW(MergeConflictAnalyzer(regions, 3));
}

TEST(MergeConflictResolverTest, ResolveByAction) {
  // The ranges are those handed to resolve, and left names the regions that must remain. A true
  // result does not mean that something was removed: unmerging with no ranges, or with A1:B3 when
  // the region is A1:B2, succeeds and changes nothing.
  struct Case {
    const char* name;
    Action action;
    std::vector<std::string> ranges;
    bool result;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"unmerge two", Action::Unmerge, {"A1:B2", "D1:D5"}, true, {"F1:G1"}},
      {"unmerge none listed", Action::Unmerge, {}, true, {"A1:B2", "D1:D5", "F1:G1"}},
      {"unmerge a range that is no region",
       Action::Unmerge,
       {"A1:B3"},
       true,
       {"A1:B2", "D1:D5", "F1:G1"}},
      {"extend", Action::Extend, {"A1:B2"}, true, {"A1:B2", "D1:D5", "F1:G1"}},
      {"cancel", Action::Cancel, {"A1:B2"}, false, {"A1:B2", "D1:D5", "F1:G1"}},
      {"reserved", Action::Reserved, {"A1:B2"}, false, {"A1:B2", "D1:D5", "F1:G1"}},
      {"split", Action::Split, {"A1:B2"}, false, {"A1:B2", "D1:D5", "F1:G1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built again for each case, since unmerging changes the list.
    MergedRegions regions = regionsOf({"A1:B2", "D1:D5", "F1:G1"});
    MergeConflictResolver resolver(regions);
    std::vector<CellRange> ranges;
    for (const std::string& r : c.ranges) ranges.push_back(CellRange::parse(r));
    // Id, label and default flag are the same in each case, so the action alone decides the
    // outcome.
    EXPECT_EQ(resolver.resolve({"x", "x", true, c.action}, ranges), c.result);
    std::vector<std::string> left;
    for (const MergedRegion& m : regions.regions()) left.push_back(m.range.toString());
    EXPECT_EQ(left, c.left);
  }

  MergedRegions regions = regionsOf({"A1:B2"});
  MergeConflictResolver resolver(regions);
  // A value that resolve has to reject by throwing, unlike cancel, reserved and split, which
  // return false.
  const auto bad = static_cast<Action>(5);
  EXPECT_THROW(resolver.resolve({"x", "x", true, bad}, {CellRange::parse("A1:B2")}),
               std::invalid_argument);
  // The throw must come before anything is removed, even though the range matches a region
  // exactly.
  EXPECT_EQ(regions.size(), 1u);
}

}  // namespace
}  // namespace tablarium
