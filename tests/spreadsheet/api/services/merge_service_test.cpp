// The merge service: its list and the sheet's registry stay in step through merges, unmerges,
// undo, redo and the next hand-over of the sheet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spreadsheet/api/services/merge_service.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace merge_service_test {

using testing::A;
using testing::R;
using testing::sheetState;

// Checks that the merge service's own list and the sheet's registry describe the same regions
// after each change. Regions are compared as range texts, in order, and the whole sheet is
// compared through a snapshot text taken before a merge and again after its undo or refusal. Most
// tests go through a history, where a merge is a command; others build a service without one,
// which acts directly. The service learns of regions merged on the sheet itself only when the
// sheet is handed over again.
std::vector<std::string> sheetRegions(const Sheet& sheet) {
  std::vector<std::string> out;
  for (const MergedRegion& m : sheet.getMergedRegions()) out.push_back(m.range.toString());
  return out;
}

std::vector<std::string> serviceRegions(const MergeService& service) {
  std::vector<std::string> out;
  for (const CellRange& r : service.getMergedRegions()) out.push_back(r.toString());
  return out;
}

class MergeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history.initialize();
    service.initialize();
    service.setSheet(&sheet);
  }
  // Both lists, and the list rebuilt by a new hand-over of the sheet.
  void expectRegions(const std::vector<std::string>& expected) {
    // Handing over the sheet makes the service rebuild its list from the registry, so the last
    // check fails if the two differ in content or order. Tests undo and redo after this call, so
    // recorded commands must survive a repeated hand-over.
    EXPECT_EQ(serviceRegions(service), expected);
    EXPECT_EQ(sheetRegions(sheet), expected);
    service.setSheet(&sheet);
    EXPECT_EQ(serviceRegions(service), expected);
  }
  // The service is given the history's address, so the history is declared before it and outlives
  // it.
  Sheet sheet{"S"};
  HistoryService history;
  MergeService service{&history};
};

TEST_F(MergeServiceTest, MergeUndoRedoKeepTheSheetInStep) {
  sheet.setCellValue(A("A1"), CellValue("main"));
  sheet.setCellValue(A("B2"), CellValue("lost"));
  sheet.setCellStyle(A("B2"), testing::boldRed());
  const std::string before = sheetState(sheet);
  // Data under the merge does not stop it: only the top-left cell keeps its value, and B2 is
  // cleared. The warning about loss belongs to validateMerge and canMerge.
  ASSERT_TRUE(service.mergeCells(R("A1:B2")).isOk());
  EXPECT_EQ(history.getUndoDescription(), "Merge cells A1:B2");
  EXPECT_FALSE(sheet.hasValue(A("B2")));
  // B1 was never stored; membership follows from the region's bounds, not from cells.
  EXPECT_TRUE(service.isMerged(A("B1")));
  expectRegions({"A1:B2"});

  ASSERT_TRUE(history.undo().isOk());
  // Undo has to restore the covered cell's value as well as drop the region; the style is checked
  // separately below.
  EXPECT_EQ(sheetState(sheet), before);
  EXPECT_EQ(sheet.getCellStyle(A("B2")), testing::boldRed());
  expectRegions({});

  ASSERT_TRUE(history.redo().isOk());
  expectRegions({"A1:B2"});
}

TEST_F(MergeServiceTest, UnmergeAndItsUndoKeepTheSheetInStep) {
  sheet.setCellValue(A("C3"), CellValue("kept"));
  ASSERT_TRUE(service.mergeCells(R("C3:D4")).isOk());
  ASSERT_TRUE(service.mergeCells(R("F1:F2")).isOk());
  // Only the first listed region the range meets is unmerged.
  ASSERT_TRUE(service.unmergeCells(R("D4:F1")).isOk());
  // D4:F1 spans D1 to F4 and so meets both regions, C3:D4 at D4 and F1:F2 in column F. C3:D4 was
  // merged first, so it is the one removed.
  EXPECT_EQ(history.getUndoDescription(), "Unmerge cells C3:D4");
  EXPECT_EQ(sheet.getCellValue(A("C3")).toString(), "kept");
  expectRegions({"F1:F2"});
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(sheet.getCellValue(A("C3")).toString(), "kept");
  EXPECT_TRUE(service.isMerged(A("D4")));
  // Only the number of regions is checked, so the place in the list that a restored region returns
  // to is left open.
  EXPECT_EQ(sheetRegions(sheet).size(), 2u);
  EXPECT_EQ(service.unmergeCells(R("H8")).error().message,
            "No merged cells found in the specified range");
}

TEST_F(MergeServiceTest, ChecksAndAnswers) {
  // The two calls word the same refusal differently: mergeCells gives a general text and
  // validateMerge gives the reason.
  EXPECT_EQ(service.mergeCells(R("B2")).error().message, "Invalid range for merging");
  EXPECT_EQ(service.validateMerge(R("B2")), "Range must contain at least 2 cells");
  ASSERT_TRUE(service.mergeCells(R("B2:C3")).isOk());
  // One shared corner cell, C3, is enough to count as an overlap.
  EXPECT_EQ(service.mergeCells(R("C3:D4")).error().message,
            "Range overlaps with existing merged cells");
  EXPECT_EQ(service.validateMerge(R("A1:B2")), "Range overlaps with existing merged region B2:C3");
  sheet.setCellValue(A("E1"), CellValue("x"));
  sheet.setCellValue(A("E2"), CellValue("y"));
  // E1 would be kept and E2 lost. For E2:E3 below, the only value sits in the top-left cell, so
  // nothing would be lost and the reason is empty.
  EXPECT_EQ(service.validateMerge(R("E1:E2")), "Merging would cause data loss in non-empty cells");
  EXPECT_FALSE(service.canMerge(R("E1:E2")));
  EXPECT_TRUE(service.canMerge(R("E2:E3")));
  EXPECT_EQ(service.validateMerge(R("E2:E3")), "");
  // A cell outside any region is answered with its own one-cell range and false, so callers get a
  // usable range either way.
  EXPECT_EQ(service.findMergedRange(A("G7")), std::make_pair(R("G7"), false));
  EXPECT_EQ(service.findMergedRange(A("C2")), std::make_pair(R("B2:C3"), true));
  EXPECT_EQ(service.getMergedRegion(A("G7")).error().message,
            "Cell is not part of a merged region");
  EXPECT_EQ(service.getMergedRegionsInRange(R("A1:Z9")).size(), 1u);
  service.dispose();
  // After dispose the readiness refusal comes first, even for E2:E3, which could be merged before.
  EXPECT_EQ(service.mergeCells(R("E2:E3")).error().message, "MergeService not ready");
  EXPECT_EQ(service.unmergeCells(R("B2")).error().message, "MergeService not ready");
}

// A region the sheet already holds but the list does not know (merged on the sheet after the
// hand-over) makes the sheet refuse: the failure comes back and nothing changes.
TEST_F(MergeServiceTest, RefusedRegistrationIsReportedAndChangesNothing) {
  ASSERT_TRUE(sheet.mergeCells(R("A1:B1")));
  sheet.setCellValue(A("A2"), CellValue("stays"));
  const std::string before = sheetState(sheet);
  // The service's list is empty, so its own overlap check passes and the refusal comes from the
  // sheet, whose A1:B1 shares A1 with the new range.
  const Result<void> merged = service.mergeCells(R("A1:A2"));
  ASSERT_FALSE(merged.isOk());
  // Through the history the caller sees the command's description, not the sheet's reason; the
  // service without a history below returns the specific text.
  EXPECT_EQ(merged.error().message, "Failed to execute command: Merge cells A1:A2");
  EXPECT_EQ(sheetState(sheet), before);
  EXPECT_TRUE(serviceRegions(service).empty());

  MergeService direct(nullptr);
  direct.initialize();
  direct.setSheet(&sheet);
  // The hand-over has just put A1:B1 on the list. Clearing it and merging again on the sheet
  // recreates a region the list does not know.
  direct.unmergeAll();
  ASSERT_TRUE(sheet.mergeCells(R("A1:B1")));
  EXPECT_EQ(direct.mergeCells(R("A1:A2")).error().message,
            "Failed to register merged region in Sheet's manager");
  // A refused registration must not cost the covered cell its value.
  EXPECT_EQ(sheet.getCellValue(A("A2")).toString(), "stays");
}

TEST_F(MergeServiceTest, WithoutHistoryUnmergeLeavesCellsAlone) {
  MergeService direct(nullptr);
  direct.initialize();
  direct.setSheet(&sheet);
  sheet.setCellValue(A("A1"), CellValue("main"));
  sheet.setCellValue(A("A2"), CellValue("cleared"));
  ASSERT_TRUE(direct.mergeCells(R("A1:A2")).isOk());
  EXPECT_FALSE(sheet.hasValue(A("A2")));
  // Any cell of the region finds it; A2 is not the top-left one.
  ASSERT_TRUE(direct.unmergeCells(R("A2")).isOk());
  EXPECT_TRUE(direct.getMergedRegions().empty());
  EXPECT_TRUE(sheetRegions(sheet).empty());
  EXPECT_EQ(sheet.getCellValue(A("A1")).toString(), "main");
  // Unmerging only removes the region, so the value cleared by the merge stays gone.
  EXPECT_FALSE(sheet.hasValue(A("A2")));
  EXPECT_EQ(history.getHistorySize(), 0u);
}

}  // namespace merge_service_test
}  // namespace tablarium

namespace tablarium {
namespace merge_service_test {

// A whole-sheet merge costs what the sheet stores: the region is one record and undo brings the
// covered cells back.
TEST_F(MergeServiceTest, WholeSheetMergeVisitsOnlyStoredCells) {
  ASSERT_TRUE(sheet.setCellValue(A("A1"), CellValue("top")).isOk());
  ASSERT_TRUE(sheet.setCellValue(A("C900000"), CellValue(5.0)).isOk());
  // This is 1,048,576 rows by 16,384 columns, over 17 billion addresses, of which two are stored.
  // A merge or undo that walked every address would not finish in reasonable time.
  const CellRange whole = R("A1:XFD1048576");
  EXPECT_FALSE(service.canMerge(whole));
  EXPECT_EQ(service.validateMerge(whole), "Merging would cause data loss in non-empty cells");
  const std::string before = sheetState(sheet);
  ASSERT_TRUE(service.mergeCells(whole).isOk());
  expectRegions({"A1:XFD1048576"});
  EXPECT_EQ(sheet.getCellValue(A("A1")), CellValue("top"));
  EXPECT_TRUE(sheet.getCellValue(A("C900000")).isEmpty());
  ASSERT_TRUE(history.undo().isOk());
  expectRegions({});
  EXPECT_EQ(sheetState(sheet), before);
}

}  // namespace merge_service_test
}  // namespace tablarium
