// The facade's file operations: CSV export per sheet (with hostile sheet names), CSV import,
// workbook packages, and the two entry points that always refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/api/services/merge_service.h"
#include "spreadsheet/api/services/row_column_service.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/io/io_test_util.h"

namespace tablarium {
namespace {

namespace fs = std::filesystem;

CellAddress A(const char* a1) {
  return CellAddress::parse(a1);
}
CellValue T(const std::string& text) {
  return CellValue(text);
}

// Folders are listed as well as the files in them, each relative to the given folder. The set
// makes the result independent of the order in which the file system returns entries.
std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(platform::pathFromUtf8(folder)))
    names.insert(platform::pathToUtf8(fs::relative(e.path(), platform::pathFromUtf8(folder))));
  return names;
}

class SpreadsheetFilesTest : public ::testing::Test {
 protected:
  // Declared first, so it is in place before the book is built and is destroyed after it.
  platform::ScopedLogCapture quiet;
  testing::ScratchDir dir;
  // A new book already has one active sheet, "Sheet1", which is why that name turns up in the
  // expected results.
  Spreadsheet book;
};

TEST_F(SpreadsheetFilesTest, ExportCsvWritesOneFilePerSheetBesideThePath) {
  ASSERT_TRUE(book.peekActiveSheet()->setCellValue(A("A1"), T("one")).isOk());
  Sheet* data = book.createSheet("Data").value();
  ASSERT_TRUE(data->setCellValue(A("A1"), T("two")).isOk());
  fs::create_directories(platform::pathFromUtf8(dir.path("out")));
  // With or without ".csv" the base name is "book", and each sheet adds "_", its name and ".csv".
  for (const char* path : {"out/book.csv", "out/book"}) {
    SCOPED_TRACE(path);
    // The folder is emptied for each path; otherwise files from the first round could hide a
    // second round that wrote nothing.
    fs::remove_all(platform::pathFromUtf8(dir.path("out")));
    fs::create_directories(platform::pathFromUtf8(dir.path("out")));
    ASSERT_TRUE(book.exportCsv(dir.path(path), false).isOk());
    EXPECT_EQ(filesIn(dir.path("out")),
              (std::set<std::string>{"book_Data.csv", "book_Sheet1.csv"}));
    // Only the first three characters are compared, which leaves the line ending out of the test.
    EXPECT_EQ(testing::readAll(dir.path("out/book_Data.csv")).substr(0, 3), "two");
  }
  // A dot in a folder name is no extension.
  fs::create_directories(platform::pathFromUtf8(dir.path("v1.2")));
  // Cutting at the last dot of the whole path would leave "v1" as the base and write outside this
  // folder.
  ASSERT_TRUE(book.exportCsv(dir.path("v1.2/book"), false).isOk());
  EXPECT_EQ(filesIn(dir.path("v1.2")), (std::set<std::string>{"book_Data.csv", "book_Sheet1.csv"}));
  // Active only: the path as given.
  ASSERT_TRUE(book.exportCsv(dir.path("single.txt"), true).isOk());
  EXPECT_EQ(testing::readAll(dir.path("single.txt")).substr(0, 3), "one");
}

// Sheet names come from packages: none of them may place a file outside the folder or on a
// device.
TEST_F(SpreadsheetFilesTest, ExportCsvKeepsHostileSheetNamesInTheFolder) {
  // Leading dots, separators, colons and control characters each become "_": "../up" turns into
  // "___up". Windows device names get a "_" in front, also with an extension, as in "com1.x".
  // "a/b" and "a_b" both come out as "a_b", so the later one gets "_2" instead of overwriting the
  // first file.
  for (const char* name :
       {"../up", "..\\..\\x", "C:evil", "a/b", "tab\there", "NUL", "com1.x", "..", "a_b"})
    ASSERT_TRUE(book.createSheet(name).isOk()) << name;
  const std::string folder = dir.path("out");
  fs::create_directories(platform::pathFromUtf8(folder));
  ASSERT_TRUE(book.exportCsv(folder + "/book.csv", false).isOk());
  const std::set<std::string> written = filesIn(folder);
  EXPECT_EQ(written, (std::set<std::string>{"book_Sheet1.csv", "book____up.csv", "book____.._x.csv",
                                            "book_C_evil.csv", "book_a_b.csv", "book_tab_here.csv",
                                            "book__NUL.csv", "book__com1.x.csv", "book___.csv",
                                            "book_a_b_2.csv"}));
  // The extra entry is the folder "out" itself, as filesIn lists folders too.
  EXPECT_EQ(filesIn(dir.path("")).size(), written.size() + 1);  // nothing beside "out"
}

TEST(SafeSheetFileName, Table) {
  // An empty name becomes "_" so that there is always something to write. Device names match
  // without regard to case and only as the whole part before the dot, so "lpt9.txt" is changed and
  // "CONSOLE" is not. Letters outside ASCII stay as they are.
  struct Case {
    const char* name;
    const char* safe;
  } cases[] = {
      {"Data", "Data"}, {"../x", "___x"},          {"a\\b:c", "a_b_c"},
      {"CON", "_CON"},  {"lpt9.txt", "_lpt9.txt"}, {"CONSOLE", "CONSOLE"},
      {"", "_"},        {"a*b?c|d", "a_b_c_d"},    {"\x7f\x01", "__"},
      {"Лист", "Лист"},
  };
  for (const Case& c : cases) EXPECT_EQ(safeSheetFileName(c.name), c.safe) << c.name;
}

TEST_F(SpreadsheetFilesTest, ImportCsvFillsTheActiveSheet) {
  const std::string path = dir.write("in.csv", "h1,h2\nx,1\n");
  // Z9 lies outside the two columns and two rows of the file, so only clearing the sheet can empty
  // it.
  ASSERT_TRUE(book.setCellValueA1("Z9", T("old")).isOk());
  ASSERT_TRUE(book.importCsv(path, true).isOk());
  EXPECT_EQ(book.getCellValueA1("A2").toString(), "x");
  EXPECT_EQ(book.getCellValueA1("Z9").toString(), "");  // cleared first
  const std::string missing = dir.path("missing.csv");
  EXPECT_EQ(book.importCsv(missing, false).error().message, "File not found: " + missing);
}

TEST_F(SpreadsheetFilesTest, SaveWorkbookReplacesThroughATemporaryFile) {
  ASSERT_TRUE(book.setCellValueA1("B2", T("kept")).isOk());
  ASSERT_TRUE(book.createSheet("Second").isOk());
  ASSERT_TRUE(book.addNamedRange("Prices", "A1:B2"));
  // The target already exists, so the save has to replace a file and not just create one.
  const std::string path = dir.write("book.nxl", "old bytes");
  ASSERT_TRUE(book.saveWorkbook(path).isOk());
  EXPECT_EQ(filesIn(dir.path("")), std::set<std::string>{"book.nxl"});  // no leftovers
  // The names must come back in sheet order, which is why a vector is compared here and not a set.
  const Result<PackageManifest> info = book.getFileInfo(path);
  ASSERT_TRUE(info.isOk()) << info.errorText();
  EXPECT_EQ(info.value().sheetNames, (std::vector<std::string>{"Sheet1", "Second"}));
  const Result<LoadedWorkbook> loaded = book.getPersistenceService().load(path);
  ASSERT_TRUE(loaded.isOk()) << loaded.errorText();
  EXPECT_EQ(loaded.value().sheets[0]->getCellValue(A("B2")).toString(), "kept");
  ASSERT_EQ(loaded.value().namedRanges.size(), 1u);

  // A save that fails is reported and leaves the old file as it was.
  const std::string before = testing::readAll(path);
  // The book accepts all of these sheets, 1002 in total; it is the save that refuses them.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(book.createSheet("").isOk());
  const Result<void> failed = book.saveWorkbook(path);
  ASSERT_FALSE(failed.isOk());
  EXPECT_EQ(testing::readAll(path), before);
  // The failed save must remove its temporary file as well as leave the old one alone.
  EXPECT_EQ(filesIn(dir.path("")), std::set<std::string>{"book.nxl"});
}

TEST_F(SpreadsheetFilesTest, LoadFileAndSaveFileAlwaysRefuse) {
  // The upper-case extension still leads to the CSV branch, so extensions are compared without
  // regard to case.
  const std::string csv = dir.write("data.CSV", "a\n");
  const Result<void> load = book.loadFile(csv);
  EXPECT_EQ(load.error().code, ErrorCode::InternalError);
  EXPECT_EQ(load.error().message, "Ошибка при загрузке файла " + csv);
  // The message names the operation and the path; the reason is in the details.
  EXPECT_EQ(load.error().details,
            "Не удалось загрузить CSV: [InvalidOperation] CSV import not implemented");
  const std::string xlsx = dir.write("data.xlsx", "");
  EXPECT_EQ(book.loadFile(xlsx).error().details, "Неподдерживаемый формат файла: .xlsx");
  const std::string missing = dir.path("none.csv");
  // The name ends in ".csv", yet the details speak of a missing file: existence is checked before
  // the CSV branch is reached.
  EXPECT_EQ(book.loadFile(missing).error().details, "Файл не найден: " + missing);

  const std::string out = dir.path("out.csv");
  const Result<void> save = book.saveFile(out);
  EXPECT_EQ(save.error().code, ErrorCode::InternalError);
  EXPECT_EQ(save.error().message, "Ошибка при сохранении файла " + out);
  EXPECT_EQ(save.error().details,
            "Не удалось экспортировать в CSV: [InvalidOperation] CSV export not implemented");
  EXPECT_EQ(book.saveFile(dir.path("out.ods")).error().details,
            "Неподдерживаемый формат файла: .ods");
  // A refused save must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(platform::pathFromUtf8(out)));
}

// Sheets read from a package take the place of "Sheet1": order and names as they were read, the
// first one active and known to the services, the named ranges added, nothing to undo.
TEST_F(SpreadsheetFilesTest, AdoptsTheSheetsOfALoadedWorkbook) {
  // This edit goes through the facade and can be undone, so the later canUndo() check shows that
  // adopting cleared the history.
  ASSERT_TRUE(book.setCellValue(A("A1"), T("old")).isOk());
  ASSERT_TRUE(book.canUndo());
  LoadedWorkbook loaded;
  for (const char* name : {"First sheet", "Second", "Third"}) {
    loaded.sheets.push_back(std::make_unique<Sheet>(name));
    ASSERT_TRUE(loaded.sheets.back()->setCellValue(A("B2"), T(name)).isOk());
  }
  loaded.namedRanges = {{"Totals", "B1:B3"}};
  // The plain pointer is taken before ownership moves to the book. It stays valid because the same
  // Sheet object is taken over, not copied, as the comparisons below show.
  Sheet* first = loaded.sheets[0].get();

  ASSERT_TRUE(book.adoptLoadedWorkbook(loaded).isOk());
  // On success the sheets have been moved out, so the caller must not use loaded.sheets
  // afterwards.
  EXPECT_TRUE(loaded.sheets.empty());
  EXPECT_EQ(book.getSheetNames(), (std::vector<std::string>{"First sheet", "Second", "Third"}));
  EXPECT_EQ(book.peekActiveSheet(), first);
  EXPECT_EQ(book.getDataService().getCellValue(A("B2")).value().asText(), "First sheet");
  // The services keep their own sheet pointer; one left on the old sheet would read or change a
  // sheet that is no longer in the book.
  EXPECT_EQ(book.getMergeService().sheet(), first);
  EXPECT_EQ(book.getRowColumnService().getSheet(), first);
  EXPECT_EQ(book.getNamedRange("Totals"), "B1:B3");
  EXPECT_FALSE(book.canUndo());
  // The index is zero-based, so 2 is the third sheet.
  book.setActiveSheet(2);
  EXPECT_EQ(book.getActiveSheet()->getCellValue(A("B2")).asText(), "Third");
}

// Names the sheet list could not tell apart or would change refuse the whole workbook, and the
// facade keeps its own sheet.
TEST_F(SpreadsheetFilesTest, RefusesLoadedSheetsItCannotName) {
  ASSERT_TRUE(book.setCellValue(A("A1"), T("kept")).isOk());
  // In each list that is not empty the second name is the bad one: a duplicate, an empty name, or
  // one with blanks. The sheet before it is fine, so the refusal must also hold once a good name
  // has been seen.
  const std::vector<std::vector<std::string>> cases{
      {}, {"A", "A"}, {"A", "two words"}, {"A", ""}, {"A", "a name of twenty bytes"}};
  for (const auto& names : cases) {
    SCOPED_TRACE(names.size() < 2 ? std::string("(none)") : names[1]);
    LoadedWorkbook loaded;
    for (const std::string& name : names) loaded.sheets.push_back(std::make_unique<Sheet>(name));
    const Result<void> r = book.adoptLoadedWorkbook(loaded);
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(r.error().message,
              names.empty() ? "No sheets to take" : "Failed to add sheet: " + names[1]);
    // After a refusal the caller still owns every sheet it passed in.
    EXPECT_EQ(loaded.sheets.size(), names.size());
    EXPECT_EQ(book.getSheetNames(), std::vector<std::string>{"Sheet1"});
    EXPECT_EQ(book.getCellValue(A("A1")).asText(), "kept");
  }
  // The first sheet's name is kept as it was written.
  LoadedWorkbook loaded;
  // Blanks are refused in a later sheet's name, as "two words" above, but accepted in the first
  // one.
  loaded.sheets.push_back(std::make_unique<Sheet>("a first name with blanks"));
  ASSERT_TRUE(book.adoptLoadedWorkbook(loaded).isOk());
  EXPECT_EQ(book.getSheetNames(), std::vector<std::string>{"a first name with blanks"});
}

}  // namespace
}  // namespace tablarium
