/*
 * Checks the pure decisions behind window commands: file names from paths, save dialog setup,
 * where an opened file goes, tab names and the close step. Each test passes plain values and
 * compares the returned string, struct or enum, so no window is needed and the tests share no
 * state.
 */
#include "frontend/window/model/commands.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandsTest, FileNameAfterTheLastSeparator) {
  EXPECT_EQ(FileNameOfPath(L"Z:\\data\\cities.csv"), L"cities.csv");
  EXPECT_EQ(FileNameOfPath(L"Z:/data/cities.csv"), L"cities.csv");
  EXPECT_EQ(FileNameOfPath(L"C:\\a/b\\c.csv"), L"c.csv");  // the backslash wins
  EXPECT_EQ(FileNameOfPath(L"cities.csv"), L"cities.csv");
  // A path that ends in a separator has no file name; the tab name test relies on the same case to
  // fall back to the sheet name.
  EXPECT_EQ(FileNameOfPath(L"Z:\\data\\"), L"");
}

TEST(CommandsTest, AShownRowsSaveProposesNoNameAndSaysSo) {
  SaveDialogSetup whole = ChooseSaveDialog(false, L"Z:\\data\\cities.csv");
  EXPECT_EQ(whole.fileName, L"Z:\\data\\cities.csv");
  EXPECT_EQ(whole.title, L"");
  EXPECT_EQ(whole.folder, L"");
  SaveDialogSetup shown = ChooseSaveDialog(true, L"Z:\\data\\cities.csv");
  EXPECT_EQ(shown.fileName, L"");
  // The folder keeps its trailing separator, and is filled only when the name is left blank; a
  // whole-table save carries the full path in fileName instead.
  EXPECT_EQ(shown.folder, L"Z:\\data\\");
  EXPECT_NE(shown.title.find(L"only the shown rows"), std::wstring::npos);
  shown = ChooseSaveDialog(true, L"");
  EXPECT_EQ(shown.fileName, L"");
  EXPECT_EQ(shown.folder, L"");
}

TEST(CommandsTest, OpenFillsOnlyAnEmptyActiveTable) {
  EXPECT_EQ(ChooseOpenTarget(true, false, false, false), OpenTarget::kActiveTable);
  // The first flag must be true and the other three false to reuse the active table; each case
  // below breaks one condition alone.
  EXPECT_EQ(ChooseOpenTarget(false, false, false, false), OpenTarget::kNewTable);
  EXPECT_EQ(ChooseOpenTarget(true, true, false, false), OpenTarget::kNewTable);
  EXPECT_EQ(ChooseOpenTarget(true, false, true, false), OpenTarget::kNewTable);
  // Cells typed into the empty first table are not replaced by the file.
  EXPECT_EQ(ChooseOpenTarget(true, false, false, true), OpenTarget::kNewTable);
}

TEST(CommandsTest, TabsAreNamedByTheirFile) {
  EXPECT_EQ(TabDisplayName(L"Sheet1", L""), L"Sheet1");
  EXPECT_EQ(TabDisplayName(L"Sheet2", L"Z:\\data\\cities.csv"), L"cities.csv");
  EXPECT_EQ(TabDisplayName(L"Sheet2", L"Z:\\data\\"), L"Sheet2");
  EXPECT_NE(TabCloseQuestion(L"cities.csv").find(L"\"cities.csv\""), std::wstring::npos);
  EXPECT_EQ(ChangedFileQuestion(L"Z:\\data\\same.csv"),
            L"same.csv was changed since it was opened. Replace it with this table?");
}

TEST(CommandsTest, CloseAsksOnlyWithUnsavedChanges) {
  // Without unsaved changes the answer is ignored: 2 closes here but stays below.
  EXPECT_EQ(ChooseCloseStep(false, 2), CloseStep::kClose);
  EXPECT_EQ(ChooseCloseStep(true, 6), CloseStep::kSaveThenClose);
  EXPECT_EQ(ChooseCloseStep(true, 7), CloseStep::kClose);
  EXPECT_EQ(ChooseCloseStep(true, 2), CloseStep::kStay);
  EXPECT_EQ(ChooseCloseStep(true, 0), CloseStep::kStay);  // the box could not be shown
}

TEST(CommandsTest, TheTitleCarriesTheCompiledInDomain) {
  const std::wstring title = kMainWindowTitle;
  // The version text is spelled out here, so changing it in the title means changing this line
  // too.
  EXPECT_EQ(title, std::wstring(L"Tablarium 0.8 | ") + kMakerDomain);
  EXPECT_NE(std::wstring(kMakerWebPage).find(kMakerDomain), std::wstring::npos);
}

}  // namespace
