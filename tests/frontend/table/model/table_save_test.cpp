#include "frontend/table/model/table_save.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/row_map.h"
#include "frontend/window/model/commands.h"
#include "tests/frontend/table/model/grid_ptr.h"

namespace {

using tablarium::frontend::testing::GridPtr;

// Save writes nothing for a table holding its file's data unedited unless the collection or a
// filter hides rows, which sends it to Save As of the shown rows; an edited one goes through Save
// As (the shown rows when the grid shows only some); a closing table is written whole in place,
// never over a read-only file; a write over the table's file changed since it was read asks
// first; a load refuses every save.
TEST(TableSaveTest, SavePlanWritesEditsOnlyAndInPlaceOnlyTheWholeTable) {
  using enum SaveCommand;
  using R = SaveRoute;
  const struct {
    SaveCommand command;
    bool loading, holds, shown, hidden, modified, path, readOnly, changed;
    SavePlan plan;
  } cases[] = {
      // command  load   holds  shown  hidden modif  path   ro     changed
      {kSave, false, true, false, false, false, true, false, false, {R::kNoChanges}},
      // Search hits or the filter row shown: still nothing to write.
      {kSave, false, true, true, false, false, true, false, false, {R::kNoChanges}},
      {kSave, false, true, false, false, false, true, true, false, {R::kNoChanges}},
      {kSave, false, true, false, false, false, true, false, true, {R::kNoChanges}},
      // Rows hidden by the collection or a filter: Save As of those, edited or not.
      {kSave, false, true, true, true, false, true, false, false, {R::kSaveAs, true}},
      {kSave, false, true, true, true, true, true, false, true, {R::kSaveAs, true}},
      {kSave, false, false, true, true, false, false, false, false, {R::kSaveAs, true}},
      {kSave, true, true, true, true, false, true, false, false, {R::kRefuse}},
      {kSave, true, true, false, false, false, true, false, false, {R::kRefuse}},
      {kSave, true, false, false, false, true, false, false, false, {R::kRefuse}},
      {kSave, false, true, false, false, true, true, false, false, {R::kSaveAs, false}},
      {kSave, false, true, true, false, true, true, false, false, {R::kSaveAs, true}},
      // The path names a file whose data the table does not hold (a load not yet in).
      {kSave, false, false, false, false, false, true, false, false, {R::kSaveAs, false}},
      {kSave, false, false, false, false, false, false, false, false, {R::kSaveAs, false}},
      {kSaveAs, false, true, false, false, false, true, false, false, {R::kSaveAs, false}},
      {kSaveAs, false, true, true, false, false, true, false, false, {R::kSaveAs, true}},
      {kSaveAs, false, true, true, true, false, true, false, false, {R::kSaveAs, true}},
      // Onto the table's own file, changed since it was read.
      {kSaveAs, false, true, false, false, true, true, false, true, {R::kSaveAs, false, true}},
      {kSaveAs, false, true, true, true, false, true, false, true, {R::kSaveAs, true, true}},
      {kSaveAs, true, true, false, false, false, true, false, true, {R::kRefuse}},
      {kClosing, false, true, false, false, true, true, false, false, {R::kInPlace, false}},
      {kClosing, false, true, true, true, true, true, false, false, {R::kInPlace, false}},
      {kClosing, false, true, false, false, true, true, false, true, {R::kInPlace, false, true}},
      {kClosing, false, true, true, true, true, true, false, true, {R::kInPlace, false, true}},
      {kClosing, false, true, true, false, true, true, true, false, {R::kReadOnly, false}},
      {kClosing, false, true, false, false, true, true, true, true, {R::kReadOnly, false}},
      {kClosing, false, false, true, false, true, true, false, false, {R::kSaveAs, false}},
      {kClosing, false, false, false, false, true, false, false, false, {R::kSaveAs, false}},
      {kClosing, true, true, false, false, true, true, false, true, {R::kRefuse}},
  };
  for (const auto& c : cases) {
    SaveFacts f;
    f.command = c.command;
    f.loading = c.loading;
    f.holdsFileData = c.holds;
    f.shownRowsOnly = c.shown;
    f.rowsHidden = c.hidden;
    f.modified = c.modified;
    f.hasPath = c.path;
    f.readOnly = c.readOnly;
    f.fileChanged = c.changed;
    const SavePlan plan = ChooseSavePlan(f);
    EXPECT_EQ(plan, c.plan) << static_cast<int>(c.command) << c.loading << c.holds << c.shown
                            << c.hidden << c.modified << c.path << c.readOnly << c.changed
                            << " gave " << static_cast<int>(plan.route) << plan.shownRowsOnly
                            << plan.askReplace;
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
      {0, 0, 0, 0, 0, false}, {1, 0, 0, 0, 0, true},  {0, 1, 0, 0, 0, true}, {0, 0, 1, 0, 0, true},
      {0, 0, 0, 1, 3, false}, {0, 0, 0, 1, 0, false}, {0, 1, 0, 1, 3, true},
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

// The table as the window has it: search hits hide no row, so they leave an unedited Save with
// nothing to write and send an edited one to the whole table's Save As, offering its own file,
// whose write leaves nothing unsaved; an edit makes the closing save a whole write in place, and
// a read-only file refuses it.
TEST_F(TableSaveEngineTest, PlansFollowTheTableAndItsFile) {
  const std::filesystem::path source = dir / "blanks.csv";
  {
    std::ofstream out(source, std::ios::binary);
    out << "id,name,city\n1,Ann ,Paris \n2, Bob,Rome\n3,\"  Cy  \",Oslo\n";
  }
  ASSERT_EQ(ss_load_file(table.wrapper->handle, Utf8(source).c_str()), SS_OK);
  table.wrapper->csvDataReady = 1;
  table.filePath = table.dataPath = Wide(source);
  table.fileStamp = File_Stamp(table.filePath);
  grid->searchBox.hasSearchResults = 1;
  grid->searchBox.searchResultsCount = 1;
  EXPECT_FALSE(Grid_SavesVisibleRowsOnly(grid.get()));
  EXPECT_EQ(Table_ChooseSavePlan(&table, SaveCommand::kSave), (SavePlan{SaveRoute::kNoChanges}));
  EXPECT_EQ(Table_ChooseSavePlan(&table, SaveCommand::kSaveAs), (SavePlan{SaveRoute::kSaveAs}));
  ASSERT_EQ(SpreadsheetWrapper_SetCellText(table.wrapper, 1, 3, L"x"), 1);
  const SavePlan save = Table_ChooseSavePlan(&table, SaveCommand::kSave);
  EXPECT_EQ(save, (SavePlan{SaveRoute::kSaveAs}));
  EXPECT_EQ(ChooseSaveDialog(save.shownRowsOnly, table.filePath).fileName, table.filePath);
  EXPECT_EQ(Table_ChooseSavePlan(&table, SaveCommand::kClosing), (SavePlan{SaveRoute::kInPlace}));
  // Save As onto its own file, as the dialog offers it.
  const SavePlan saveAs = Table_ChooseSavePlan(&table, SaveCommand::kSaveAs, table.filePath);
  EXPECT_EQ(saveAs, (SavePlan{SaveRoute::kSaveAs}));
  SS_FileStamp written{};
  ASSERT_EQ(SpreadsheetWrapper_ExportCSV(table.wrapper, table.filePath.c_str(), &written), 1);
  Table_FileWritten(&table, table.filePath, saveAs.shownRowsOnly, {&table}, File_StampOf(written));
  EXPECT_FALSE(Table_HasUnsavedChanges(&table));
  EXPECT_EQ(Table_ChooseSavePlan(&table, SaveCommand::kSave), (SavePlan{SaveRoute::kNoChanges}));
  EXPECT_NE(ReadAll(source).find("3,x,"), std::string::npos);  // the edit, in the file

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

// A table as the window has it after its file loaded in the background, in a grid of its own:
// its stamp of the file is the one the load took.
struct LoadedTable {
  GridPtr grid;
  TableControl table;
  LoadedTable(const std::wstring& path, const std::string& utf8) : grid(Grid_Create(26, 10)) {
    EXPECT_TRUE(Grid_AttachEngine(grid.get()));
    table.grid = grid.get();
    table.wrapper = grid->spreadsheet;
    Table_BeginFileLoad(&table, path);
    SS_LoadParams params{};
    params.path = utf8.c_str();
    AsyncOperation* op = nullptr;
    EXPECT_TRUE(Engine_LoadCsvAsync(table.wrapper, params, op));
    while (op != nullptr && !EngineOp_IsComplete(op))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(EngineOp_Result(op), SS_OK);
    Table_FileLoaded(&table, File_StampOf(EngineOp_FileStamp(op)));
    EngineOp_Destroy(op);
    table.wrapper->csvDataReady = 1;
    table.dataPath = path;
    table.csvDataLoaded = 1;
    EnsureGridSize(grid.get(), 26, 12);
  }
};

// The plan of each command for a loaded table, unedited or edited, its file as it read it or
// changed by another program since (also to the same size within the time's resolution), with
// rows hidden by a filter or the collection, or only search hits shown (which hide no row).
TEST_F(TableSaveEngineTest, PlansFollowEditsTheFileOnDiskAndWhatTheGridHides) {
  using enum SaveCommand;
  using R = SaveRoute;
  enum class View { kAll, kFilter, kCollection, kHits };
  const struct {
    View view;
    bool edited, changed;
    SaveCommand command;
    SavePlan plan;
    bool sameSizeAndTime = false;  // the change keeps the file's size and write time
  } cases[] = {
      {View::kAll, false, false, kSave, {R::kNoChanges}},
      {View::kAll, false, true, kSave, {R::kNoChanges}},
      {View::kAll, true, false, kSave, {R::kSaveAs, false}},
      {View::kAll, true, true, kSaveAs, {R::kSaveAs, false, true}},
      {View::kAll, false, false, kSaveAs, {R::kSaveAs, false}},
      {View::kAll, true, false, kClosing, {R::kInPlace}},
      {View::kAll, true, true, kClosing, {R::kInPlace, false, true}},
      {View::kAll, true, true, kClosing, {R::kInPlace, false, true}, true},
      {View::kAll, false, true, kSaveAs, {R::kSaveAs, false, true}, true},
      {View::kFilter, false, false, kSave, {R::kSaveAs, true}},
      {View::kFilter, true, true, kSave, {R::kSaveAs, true}},
      {View::kFilter, false, true, kSaveAs, {R::kSaveAs, true, true}},
      {View::kFilter, true, false, kClosing, {R::kInPlace}},
      {View::kFilter, true, true, kClosing, {R::kInPlace, false, true}},
      {View::kCollection, false, false, kSave, {R::kSaveAs, true}},
      {View::kCollection, true, false, kSave, {R::kSaveAs, true}},
      {View::kCollection, false, false, kSaveAs, {R::kSaveAs, true}},
      {View::kCollection, true, true, kClosing, {R::kInPlace, false, true}},
      {View::kHits, false, false, kSave, {R::kNoChanges}},
      {View::kHits, false, true, kSave, {R::kNoChanges}},
      {View::kHits, true, false, kSave, {R::kSaveAs, false}},
      {View::kHits, false, true, kSaveAs, {R::kSaveAs, false, true}},
      {View::kHits, true, false, kClosing, {R::kInPlace}},
  };
  const std::filesystem::path source = dir / "plans.csv";
  int index = 0;
  for (const auto& c : cases) {
    {
      std::ofstream out(source, std::ios::binary | std::ios::trunc);
      out << "id,city\n1,Rome\n2,Oslo\n3,Rome\n4,Lima\n";
    }
    LoadedTable loaded(Wide(source), Utf8(source));
    TableControl& t = loaded.table;
    Grid* g = loaded.grid.get();
    switch (c.view) {
      case View::kAll:
        break;
      case View::kFilter:
        ASSERT_EQ(SpreadsheetWrapper_ApplyFilter(t.wrapper, 1, L"Rome"), 1);
        // A filter counts as a change until the next save, after which it still hides rows.
        Table_MarkSaved(&t);
        break;
      case View::kCollection: {
        const SS_Range picked[] = {{1, 0, 1, 1}};
        ASSERT_EQ(ss_set_selection_multiple(t.wrapper->handle, picked, 1), SS_OK);
        ASSERT_TRUE(Collection_AddSelectedRows(g));
        ASSERT_TRUE(Collection_ToggleFilter(g));
        break;
      }
      case View::kHits:
        g->searchBox.hasSearchResults = 1;
        g->searchBox.searchResultsCount = 2;
        break;
    }
    // Showing some rows is no edit.
    EXPECT_FALSE(Table_HasUnsavedChanges(&t)) << "case " << index;
    EXPECT_EQ(RowMap_Active(g), c.view == View::kFilter || c.view == View::kCollection);
    if (c.edited) {  // row 1, shown in every view
      ASSERT_EQ(SpreadsheetWrapper_SetCellText(t.wrapper, 1, 1, L"Bern"), 1) << "case " << index;
    }
    if (c.changed && c.sameSizeAndTime) {
      const auto time = std::filesystem::last_write_time(source);
      {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out << "id,city\n1,ROME\n2,Oslo\n3,Rome\n4,Lima\n";
      }
      std::filesystem::last_write_time(source, time);
    } else if (c.changed) {
      std::ofstream(source, std::ios::binary | std::ios::app) << "5,Kyiv\n";
    }
    const SavePlan plan =
        Table_ChooseSavePlan(&t, c.command, c.command == kSaveAs ? t.filePath : L"");
    EXPECT_EQ(plan, c.plan) << "case " << index << " gave " << static_cast<int>(plan.route)
                            << plan.shownRowsOnly << plan.askReplace;
    ++index;
  }
}

// Two tables of one file: the first one's write makes the second ask before it replaces the
// file, whatever the write's size and time; Save As of the shown rows onto the file leaves no
// table of it holding the file unchanged; a whole Save As gives the writer the new file.
TEST_F(TableSaveEngineTest, AWriteOverAFileTellsEveryTableOfIt) {
  const std::filesystem::path source = dir / "same.csv";
  std::ofstream(source, std::ios::binary) << "id,city\n1,Rome\n2,Oslo\n3,Rome\n";
  LoadedTable first(Wide(source), Utf8(source));
  LoadedTable second(Wide(source), Utf8(source));
  TableControl* a = &first.table;
  TableControl* b = &second.table;
  const std::vector<TableControl*> tables{a, b};
  ASSERT_EQ(SpreadsheetWrapper_SetCellText(a->wrapper, 1, 1, L"Bern"), 1);
  ASSERT_EQ(SpreadsheetWrapper_SetCellText(b->wrapper, 1, 2, L"Kyiv"), 1);
  EXPECT_EQ(Table_ChooseSavePlan(a, SaveCommand::kClosing), (SavePlan{SaveRoute::kInPlace}));
  EXPECT_EQ(Table_ChooseSavePlan(b, SaveCommand::kClosing), (SavePlan{SaveRoute::kInPlace}));
  SS_FileStamp written{};
  ASSERT_EQ(SpreadsheetWrapper_ExportCSV(a->wrapper, a->filePath.c_str(), &written), 1);
  Table_FileWritten(a, a->filePath, false, tables, File_StampOf(written));
  EXPECT_FALSE(Table_HasUnsavedChanges(a));
  EXPECT_EQ(Table_ChooseSavePlan(a, SaveCommand::kSave), (SavePlan{SaveRoute::kNoChanges}));
  EXPECT_EQ(Table_ChooseSavePlan(a, SaveCommand::kSaveAs, a->filePath),
            (SavePlan{SaveRoute::kSaveAs}));
  EXPECT_EQ(Table_ChooseSavePlan(b, SaveCommand::kClosing),
            (SavePlan{SaveRoute::kInPlace, false, true}));
  EXPECT_TRUE(Table_HasUnsavedChanges(b));

  // The second table, with its collection shown, writes its shown rows over the file: neither
  // table holds the file's data now. The writer knows the file as it wrote it; the other asks.
  const SS_Range picked[] = {{1, 0, 1, 1}};
  ASSERT_EQ(ss_set_selection_multiple(b->wrapper->handle, picked, 1), SS_OK);
  ASSERT_TRUE(Collection_AddSelectedRows(second.grid.get()));
  ASSERT_TRUE(Collection_ToggleFilter(second.grid.get()));
  Table_MarkSaved(b);
  ASSERT_EQ(Table_ChooseSavePlan(b, SaveCommand::kSave), (SavePlan{SaveRoute::kSaveAs, true}));
  // The first table's engine digests the file it wrote in the background, for its index cache,
  // and on Windows nothing replaces a file held open: that engine's next write waits for it.
  ASSERT_EQ(SpreadsheetWrapper_ExportCSV(a->wrapper, Wide(dir / "after.csv").c_str()), 1);
  ASSERT_EQ(SpreadsheetWrapper_ExportCSVFiltered(b->wrapper, b->filePath.c_str(), &written), 1)
      << Utf8(std::filesystem::path(SpreadsheetWrapper_GetLastError()));
  Table_FileWritten(b, b->filePath, true, tables, File_StampOf(written));
  std::string bytes = ReadAll(source);
  std::erase(bytes, '\r');  // the platform's line end
  EXPECT_EQ(bytes, "1,Rome\n");
  EXPECT_TRUE(Table_HasUnsavedChanges(a));
  EXPECT_TRUE(Table_HasUnsavedChanges(b));
  EXPECT_EQ(Table_ChooseSavePlan(a, SaveCommand::kSave), (SavePlan{SaveRoute::kSaveAs}));
  EXPECT_EQ(Table_ChooseSavePlan(a, SaveCommand::kClosing),
            (SavePlan{SaveRoute::kInPlace, false, true}));
  EXPECT_EQ(Table_ChooseSavePlan(b, SaveCommand::kClosing), (SavePlan{SaveRoute::kInPlace}));

  // A whole Save As elsewhere: the writer's file, saved; the other table keeps its own.
  const std::wstring copy = Wide(dir / "copy.csv");
  ASSERT_EQ(SpreadsheetWrapper_ExportCSV(a->wrapper, copy.c_str(), &written), 1);
  Table_FileWritten(a, copy, false, tables, File_StampOf(written));
  EXPECT_EQ(a->filePath, copy);
  EXPECT_TRUE(Table_HoldsFileData(a));
  EXPECT_FALSE(Table_HasUnsavedChanges(a));
  EXPECT_EQ(Table_ChooseSavePlan(a, SaveCommand::kSave), (SavePlan{SaveRoute::kNoChanges}));
  EXPECT_EQ(b->filePath, Wide(source));
  EXPECT_EQ(Table_ChooseSavePlan(b, SaveCommand::kClosing), (SavePlan{SaveRoute::kInPlace}));
}

// A whole write over a file that an unedited table also holds: that table answered Save with
// nothing to save and closed without a question while it showed what the file no longer holds.
// The write comes from a closing table of that file, or from Save As of another file's table.
TEST_F(TableSaveEngineTest, AWholeWriteMarksAnUneditedTableOfTheFileChanged) {
  const std::filesystem::path source = dir / "same.csv";
  const std::filesystem::path other = dir / "other.csv";
  for (const bool fromOtherFile : {false, true}) {
    std::ofstream(source, std::ios::binary | std::ios::trunc) << "id,city\n1,Rome\n2,Oslo\n";
    std::ofstream(other, std::ios::binary | std::ios::trunc) << "id,city\n7,Lima\n";
    LoadedTable writer(Wide(fromOtherFile ? other : source), Utf8(fromOtherFile ? other : source));
    LoadedTable unedited(Wide(source), Utf8(source));
    TableControl* a = &writer.table;
    TableControl* b = &unedited.table;
    ASSERT_EQ(SpreadsheetWrapper_SetCellText(a->wrapper, 1, 1, L"Bern"), 1);
    ASSERT_EQ(Table_ChooseSavePlan(b, SaveCommand::kSave), (SavePlan{SaveRoute::kNoChanges}));
    SS_FileStamp written{};
    ASSERT_EQ(SpreadsheetWrapper_ExportCSV(a->wrapper, Wide(source).c_str(), &written), 1);
    Table_FileWritten(a, Wide(source), false, {a, b}, File_StampOf(written));
    EXPECT_FALSE(Table_HasUnsavedChanges(a)) << fromOtherFile;
    EXPECT_TRUE(Table_HasUnsavedChanges(b)) << fromOtherFile;
    EXPECT_EQ(Table_ChooseSavePlan(b, SaveCommand::kSave), (SavePlan{SaveRoute::kSaveAs}))
        << fromOtherFile;
    EXPECT_EQ(Table_ChooseSavePlan(b, SaveCommand::kSaveAs, b->filePath),
              (SavePlan{SaveRoute::kSaveAs, false, true}))
        << fromOtherFile;
    EXPECT_EQ(Table_ChooseSavePlan(b, SaveCommand::kClosing),
              (SavePlan{SaveRoute::kInPlace, false, true}))
        << fromOtherFile;
    // The writer's engine digests the file it wrote in the background; on Windows nothing
    // replaces or removes a file held open, so the next round waits for it.
    ASSERT_EQ(SpreadsheetWrapper_ExportCSV(a->wrapper, Wide(dir / "after.csv").c_str()), 1);
  }
}

// A table's stamp of its file is that of the bytes it read or wrote. Another program that
// rewrites the file between the table's write and its taking the stamp is seen by the closing
// save, also at the same size and write time.
TEST_F(TableSaveEngineTest, AWriteKeepsTheStampOfItsOwnBytes) {
  const std::filesystem::path source = dir / "own.csv";
  enum class Other { kNone, kSameSizeAndTime, kLonger };
  for (const Other other : {Other::kNone, Other::kSameSizeAndTime, Other::kLonger}) {
    const int n = static_cast<int>(other);
    std::ofstream(source, std::ios::binary | std::ios::trunc) << "id,city\n1,Rome\n2,Oslo\n";
    LoadedTable loaded(Wide(source), Utf8(source));
    TableControl* t = &loaded.table;
    EXPECT_TRUE(t->fileStamp.exists) << n;
    EXPECT_EQ(t->fileStamp, File_Stamp(t->filePath)) << n;
    ASSERT_EQ(SpreadsheetWrapper_SetCellText(t->wrapper, 1, 1, L"Bern"), 1);
    SS_FileStamp written{};
    ASSERT_EQ(SpreadsheetWrapper_ExportCSV(t->wrapper, t->filePath.c_str(), &written), 1);
    EXPECT_EQ(File_StampOf(written), File_Stamp(t->filePath)) << n;
    std::string bytes = ReadAll(source);
    const auto time = std::filesystem::last_write_time(source);
    if (other == Other::kSameSizeAndTime) {
      bytes.replace(bytes.find("Bern"), 4, "BERN");
      std::ofstream(source, std::ios::binary | std::ios::trunc) << bytes;
      std::filesystem::last_write_time(source, time);
    } else if (other == Other::kLonger) {
      std::ofstream(source, std::ios::binary | std::ios::app) << "3,Lima\n";
    }
    Table_FileWritten(t, t->filePath, false, {t}, File_StampOf(written));
    EXPECT_FALSE(Table_HasUnsavedChanges(t)) << n;
    EXPECT_EQ(Table_ChooseSavePlan(t, SaveCommand::kClosing),
              (SavePlan{SaveRoute::kInPlace, false, other != Other::kNone}))
        << n;
    // The writer's engine digests the file it wrote in the background; on Windows nothing
    // replaces a file held open, so the next round waits for it.
    ASSERT_EQ(SpreadsheetWrapper_ExportCSV(t->wrapper, Wide(dir / "after.csv").c_str()), 1);
  }
}

// The check that may read the whole file runs where the window says (on another thread, which
// leaves the window painting), once for each plan that replaces the table's file, never for Save.
TEST_F(TableSaveEngineTest, TheFileCheckRunsWhereTheWindowSays) {
  const std::filesystem::path source = dir / "checked.csv";
  std::ofstream(source, std::ios::binary) << "id,city\n1,Rome\n";
  LoadedTable loaded(Wide(source), Utf8(source));
  TableControl* t = &loaded.table;
  int runs = 0;
  bool elsewhere = true;
  const FileCheckRunner run = [&](const std::function<bool()>& check) {
    ++runs;
    bool answer = false;
    const std::thread::id caller = std::this_thread::get_id();
    std::thread([&] {
      elsewhere = elsewhere && std::this_thread::get_id() != caller;
      answer = check();
    }).join();
    return answer;
  };
  EXPECT_EQ(Table_ChooseSavePlan(t, SaveCommand::kSave, {}, run),
            (SavePlan{SaveRoute::kNoChanges}));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(Table_ChooseSavePlan(t, SaveCommand::kClosing, {}, run),
            (SavePlan{SaveRoute::kInPlace}));
  EXPECT_EQ(runs, 1);
  std::ofstream(source, std::ios::binary | std::ios::app) << "2,Oslo\n";
  EXPECT_EQ(Table_ChooseSavePlan(t, SaveCommand::kClosing, {}, run),
            (SavePlan{SaveRoute::kInPlace, false, true}));
  EXPECT_EQ(Table_ChooseSavePlan(t, SaveCommand::kSaveAs, t->filePath, run),
            (SavePlan{SaveRoute::kSaveAs, false, true}));
  EXPECT_EQ(runs, 3);
  EXPECT_TRUE(elsewhere);
}

TEST_F(TableSaveEngineTest, FileStampsAndSameFiles) {
  const std::filesystem::path file = dir / "stamp.csv";
  std::ofstream(file, std::ios::binary) << "a,b\n";
  const FileStamp first = File_Stamp(Wide(file));
  EXPECT_TRUE(first.exists);
  EXPECT_EQ(first.size, 4u);
  EXPECT_EQ(File_Stamp(Wide(file)), first);
  std::ofstream(file, std::ios::binary | std::ios::app) << "c,d\n";
  EXPECT_NE(File_Stamp(Wide(file)), first);
  EXPECT_FALSE(File_Stamp(Wide(dir / "missing.csv")).exists);
  EXPECT_FALSE(File_Stamp(Wide(dir)).exists);
  EXPECT_FALSE(File_Stamp(L"").exists);

  EXPECT_TRUE(File_Same(Wide(file), Wide(file)));
  EXPECT_TRUE(File_Same(Wide(file), Wide(dir / "." / "stamp.csv")));
  EXPECT_FALSE(File_Same(Wide(file), Wide(dir / "other.csv")));
  // Another file of the same bytes, written in the same second.
  std::filesystem::copy_file(file, dir / "twin.csv");
  EXPECT_FALSE(File_Same(Wide(file), Wide(dir / "twin.csv")));
  EXPECT_FALSE(File_Same(Wide(file), L""));
  EXPECT_FALSE(File_Same(L"", L""));
}

}  // namespace
