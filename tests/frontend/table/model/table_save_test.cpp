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

// Save writes nothing for a table holding its file's data unedited, whatever the grid shows;
// an edited one goes through Save As (the shown rows when the grid shows only some); a closing
// table is written whole in place, never over a read-only file; a load refuses every save.
TEST(TableSaveTest, SavePlanWritesEditsOnlyAndInPlaceOnlyTheWholeTable) {
  using enum SaveCommand;
  const struct {
    SaveCommand command;
    bool loading, holds, shown, modified, path, readOnly;
    SavePlan plan;
  } cases[] = {
      {kSave, false, true, false, false, true, false, {SaveRoute::kNoChanges, false}},
      // Search hits or the filter row shown: still nothing to write.
      {kSave, false, true, true, false, true, false, {SaveRoute::kNoChanges, false}},
      {kSave, false, true, false, false, true, true, {SaveRoute::kNoChanges, false}},
      {kSave, true, true, false, false, true, false, {SaveRoute::kRefuse, false}},
      {kSave, true, false, false, true, false, false, {SaveRoute::kRefuse, false}},
      {kSave, false, true, false, true, true, false, {SaveRoute::kSaveAs, false}},
      {kSave, false, true, true, true, true, false, {SaveRoute::kSaveAs, true}},
      // The path names a file whose data the table does not hold (a load not yet in).
      {kSave, false, false, false, false, true, false, {SaveRoute::kSaveAs, false}},
      {kSave, false, false, false, false, false, false, {SaveRoute::kSaveAs, false}},
      {kSaveAs, false, true, false, false, true, false, {SaveRoute::kSaveAs, false}},
      {kSaveAs, false, true, true, false, true, false, {SaveRoute::kSaveAs, true}},
      {kSaveAs, true, true, false, false, true, false, {SaveRoute::kRefuse, false}},
      {kClosing, false, true, false, true, true, false, {SaveRoute::kInPlace, false}},
      {kClosing, false, true, true, true, true, false, {SaveRoute::kInPlace, false}},
      {kClosing, false, true, true, true, true, true, {SaveRoute::kReadOnly, false}},
      {kClosing, false, false, true, true, true, false, {SaveRoute::kSaveAs, false}},
      {kClosing, false, false, false, true, false, false, {SaveRoute::kSaveAs, false}},
      {kClosing, true, true, false, true, true, false, {SaveRoute::kRefuse, false}},
  };
  for (const auto& c : cases) {
    SaveFacts f;
    f.command = c.command;
    f.loading = c.loading;
    f.holdsFileData = c.holds;
    f.shownRowsOnly = c.shown;
    f.modified = c.modified;
    f.hasPath = c.path;
    f.readOnly = c.readOnly;
    const SavePlan plan = ChooseSavePlan(f);
    EXPECT_EQ(plan, c.plan) << static_cast<int>(c.command) << c.loading << c.holds << c.shown
                            << c.modified << c.path << c.readOnly << " gave "
                            << static_cast<int>(plan.route) << plan.shownRowsOnly;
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

  // The filter row shown: the visible rows, all of them without a filter, written as a whole
  // save writes them.
  grid->filtersVisible = 1;
  ASSERT_TRUE(Grid_SaveSpreadsheetFile(grid.get(), Wide(out).c_str()));
  EXPECT_EQ(ReadAll(out), ReadAll(source));

  SpreadsheetWrapper_SetLastError(nullptr);
  EXPECT_FALSE(
      Grid_SaveSpreadsheetFile(grid.get(), Wide(dir / "no such folder" / "x.csv").c_str()));
  EXPECT_NE(std::wstring(SpreadsheetWrapper_GetLastError()), L"");
  EXPECT_FALSE(Grid_SaveSpreadsheetFile(nullptr, Wide(out).c_str()));
}

// The table as the window has it: search hits leave an unedited Save with nothing to write, an
// edit makes the closing save a whole write in place, and a read-only file refuses it.
TEST_F(TableSaveEngineTest, PlansFollowTheTableAndItsFile) {
  const std::filesystem::path source = dir / "blanks.csv";
  {
    std::ofstream out(source, std::ios::binary);
    out << "id,name,city\n1,Ann ,Paris \n2, Bob,Rome\n3,\"  Cy  \",Oslo\n";
  }
  ASSERT_EQ(ss_load_file(table.wrapper->handle, Utf8(source).c_str()), SS_OK);
  table.wrapper->csvDataReady = 1;
  table.filePath = table.dataPath = Wide(source);
  grid->searchBox.hasSearchResults = 1;
  grid->searchBox.searchResultsCount = 1;
  ASSERT_TRUE(Grid_SavesVisibleRowsOnly(grid.get()));
  EXPECT_EQ(Table_ChooseSavePlan(&table, SaveCommand::kSave), (SavePlan{SaveRoute::kNoChanges}));
  EXPECT_EQ(Table_ChooseSavePlan(&table, SaveCommand::kSaveAs),
            (SavePlan{SaveRoute::kSaveAs, true}));
  ASSERT_EQ(SpreadsheetWrapper_SetCellText(table.wrapper, 1, 3, L"x"), 1);
  EXPECT_EQ(Table_ChooseSavePlan(&table, SaveCommand::kSave), (SavePlan{SaveRoute::kSaveAs, true}));
  EXPECT_EQ(Table_ChooseSavePlan(&table, SaveCommand::kClosing), (SavePlan{SaveRoute::kInPlace}));

  EXPECT_FALSE(File_IsReadOnly(table.filePath));
  std::filesystem::permissions(source,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  EXPECT_TRUE(File_IsReadOnly(table.filePath));
  EXPECT_EQ(Table_ChooseSavePlan(&table, SaveCommand::kClosing), (SavePlan{SaveRoute::kReadOnly}));
  std::filesystem::permissions(source, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_FALSE(File_IsReadOnly(Wide(dir / "missing.csv")));
  EXPECT_FALSE(File_IsReadOnly(Wide(dir)));
  EXPECT_FALSE(File_IsReadOnly(L""));
}

}  // namespace
