#include "frontend/table/model/table_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/engine_wrapper.h"
#include "tests/frontend/table/model/grid_ptr.h"

namespace {

using tablarium::frontend::testing::GridPtr;

TEST(TableSaveTest, SaveRouteRefusesALoadAndWritesInPlaceOnlyTheFilesOwnData) {
  const struct {
    bool loading, holds, filter, collection, modified, path;
    SaveRoute route;
  } cases[] = {
      {false, true, false, false, false, true, SaveRoute::kInPlace},
      {true, true, false, false, false, true, SaveRoute::kRefuse},  // a load replaces the data
      {true, false, false, false, true, false, SaveRoute::kRefuse},
      // The path names a file whose data the table does not hold (a load not yet in).
      {false, false, false, false, false, true, SaveRoute::kSaveAs},
      {false, true, true, false, false, true, SaveRoute::kSaveAs},
      {false, true, false, true, false, true, SaveRoute::kSaveAs},
      {false, true, false, false, true, true, SaveRoute::kSaveAs},
      {false, false, false, false, false, false, SaveRoute::kSaveAs},
  };
  for (const auto& c : cases) {
    SaveFacts f;
    f.loading = c.loading;
    f.holdsFileData = c.holds;
    f.filterActive = c.filter;
    f.collectionFilterActive = c.collection;
    f.modified = c.modified;
    f.hasPath = c.path;
    EXPECT_EQ(ChooseSaveRoute(f), c.route)
        << c.loading << c.holds << c.filter << c.collection << c.modified << c.path;
  }
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(TableSaveTest, VisibleRowsOnlyWhileRowsAreHidden) {
  const struct {
    int filtersVisible, rowMap, collection, results, resultCount;
    bool visibleOnly;
  } cases[] = {
      {0, 0, 0, 0, 0, false}, {1, 0, 0, 0, 0, true}, {0, 1, 0, 0, 0, true},
      {0, 0, 1, 0, 0, true},  {0, 0, 0, 1, 3, true}, {0, 0, 0, 1, 0, false},
  };
  for (const auto& c : cases) {
    Grid grid;
    grid.filtersVisible = c.filtersVisible;
    grid.rowMap.filterActive = c.rowMap;
    grid.searchBox.collectionFilterActive = c.collection;
    grid.searchBox.hasSearchResults = c.results;
    grid.searchBox.searchResultsCount = c.resultCount;
    EXPECT_EQ(Grid_SavesVisibleRowsOnly(&grid), c.visibleOnly)
        << c.filtersVisible << c.rowMap << c.collection << c.results << c.resultCount;
  }
}

class TableSaveEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SpreadsheetWrapper_GlobalInit(), 1);
    grid.reset(Grid_Create(26, 10));
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(Grid_AttachEngine(grid.get()));
    table.grid = grid.get();
    table.wrapper = grid->spreadsheet;
    dir = std::filesystem::temp_directory_path() / "tablarium_table_save_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    grid.reset();
    std::filesystem::remove_all(dir);
  }
  std::wstring Wide(const std::filesystem::path& path) {
    return tablarium::frontend::Utf8ToWide(Utf8(path).c_str());
  }
  GridPtr grid;
  TableControl table;
  std::filesystem::path dir;
};

// Every engine write through the wrapper counts, not only the edits that set the table's own
// flag; a save clears it.
TEST_F(TableSaveEngineTest, UnsavedChangesFollowEveryWrapperWrite) {
  EXPECT_FALSE(Table_HasUnsavedChanges(&table));
  ASSERT_EQ(SpreadsheetWrapper_SetCellText(table.wrapper, 0, 0, L"edited"), 1);
  EXPECT_EQ(table.modified, 0);
  EXPECT_TRUE(Table_HasUnsavedChanges(&table));
  Table_MarkSaved(&table);
  EXPECT_FALSE(Table_HasUnsavedChanges(&table));
  ASSERT_EQ(SpreadsheetWrapper_Undo(table.wrapper), 1);
  EXPECT_TRUE(Table_HasUnsavedChanges(&table));
  Table_MarkSaved(&table);
  Table_MarkModified(&table);  // a write past the wrapper
  EXPECT_TRUE(Table_HasUnsavedChanges(&table));
  EXPECT_EQ(table.modified, 1);
  EXPECT_FALSE(Table_HasUnsavedChanges(nullptr));
}

TEST_F(TableSaveEngineTest, UneditedSaveWritesTheSameBytesAndFailuresSayWhy) {
  // The engine writes the platform's line end: a file in that form comes back byte for byte.
#ifdef _WIN32
  const std::string end = "\r\n";
#else
  const std::string end = "\n";
#endif
  const std::filesystem::path source = dir / "cities.csv";
  {
    std::ofstream out(source, std::ios::binary);
    out << "city,population,note" << end << "Amsterdam,905234,\"a canal, city\"" << end
        << "Oslo,709037," << end << "Lisbon,0545796,x" << end;
  }
  const std::string utf8 = Utf8(source);
  ASSERT_EQ(ss_load_file(table.wrapper->handle, utf8.c_str()), SS_OK);
  table.wrapper->csvDataReady = 1;

  const std::filesystem::path out = dir / "out.csv";
  ASSERT_TRUE(Grid_SaveSpreadsheetFile(grid.get(), Wide(out).c_str()));
  EXPECT_EQ(ReadAll(out), ReadAll(source));

  // The filter row shown: the visible rows, all of them without a filter. The engine's
  // visible-rows writer ends lines with LF on Windows too, so lines are compared without CR.
  grid->filtersVisible = 1;
  ASSERT_TRUE(Grid_SaveSpreadsheetFile(grid.get(), Wide(out).c_str()));
  const auto withoutCr = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  EXPECT_EQ(withoutCr(ReadAll(out)), withoutCr(ReadAll(source)));

  SpreadsheetWrapper_SetLastError(nullptr);
  EXPECT_FALSE(
      Grid_SaveSpreadsheetFile(grid.get(), Wide(dir / "no such folder" / "x.csv").c_str()));
  EXPECT_NE(std::wstring(SpreadsheetWrapper_GetLastError()), L"");
  EXPECT_FALSE(Grid_SaveSpreadsheetFile(nullptr, Wide(out).c_str()));
}

}  // namespace
