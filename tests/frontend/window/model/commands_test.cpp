#include "frontend/window/model/commands.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandsTest, FileNameAfterTheLastSeparator) {
  EXPECT_EQ(FileNameOfPath(L"Z:\\data\\cities.csv"), L"cities.csv");
  EXPECT_EQ(FileNameOfPath(L"Z:/data/cities.csv"), L"cities.csv");
  EXPECT_EQ(FileNameOfPath(L"C:\\a/b\\c.csv"), L"c.csv");  // the backslash wins
  EXPECT_EQ(FileNameOfPath(L"cities.csv"), L"cities.csv");
  EXPECT_EQ(FileNameOfPath(L"Z:\\data\\"), L"");
}

TEST(CommandsTest, SaveInPlaceOnlyForAWholeUnmodifiedTableWithAPath) {
  EXPECT_EQ(ChooseSaveRoute(false, false, false, true), SaveRoute::kInPlace);
  EXPECT_EQ(ChooseSaveRoute(true, false, false, true), SaveRoute::kSaveAs);
  EXPECT_EQ(ChooseSaveRoute(false, true, false, true), SaveRoute::kSaveAs);
  EXPECT_EQ(ChooseSaveRoute(false, false, true, true), SaveRoute::kSaveAs);
  EXPECT_EQ(ChooseSaveRoute(false, false, false, false), SaveRoute::kSaveAs);
}

TEST(CommandsTest, OpenFillsOnlyAnEmptyActiveTable) {
  EXPECT_EQ(ChooseOpenTarget(true, false, false), OpenTarget::kActiveTable);
  EXPECT_EQ(ChooseOpenTarget(false, false, false), OpenTarget::kNewTable);
  EXPECT_EQ(ChooseOpenTarget(true, true, false), OpenTarget::kNewTable);
  EXPECT_EQ(ChooseOpenTarget(true, false, true), OpenTarget::kNewTable);
}

TEST(CommandsTest, CloseAsksOnlyWithUnsavedChanges) {
  EXPECT_EQ(ChooseCloseStep(false, 2), CloseStep::kClose);
  EXPECT_EQ(ChooseCloseStep(true, 6), CloseStep::kSaveThenClose);
  EXPECT_EQ(ChooseCloseStep(true, 7), CloseStep::kClose);
  EXPECT_EQ(ChooseCloseStep(true, 2), CloseStep::kStay);
  EXPECT_EQ(ChooseCloseStep(true, 0), CloseStep::kStay);  // the box could not be shown
}

TEST(CommandsTest, TheTitleCarriesTheCompiledInDomain) {
  const std::wstring title = kMainWindowTitle;
  EXPECT_EQ(title, std::wstring(L"Tablarium 0.8 | ") + kMakerDomain);
  EXPECT_NE(std::wstring(kMakerWebPage).find(kMakerDomain), std::wstring::npos);
}

}  // namespace
