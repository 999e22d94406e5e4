// The workbook facade: what a new one holds, which service holds which sheet through the
// hand-over, the sheet operations and their messages, lifecycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "spreadsheet/api/services/clipboard_service.h"
#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/api/services/database_service.h"
#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/api/services/merge_service.h"
#include "spreadsheet/api/services/row_column_service.h"
#include "spreadsheet/api/services/search_service.h"
#include "spreadsheet/api/services/sheet_service.h"
#include "spreadsheet/api/services/sort_service.h"
#include "spreadsheet/api/services/text_service.h"
#include "spreadsheet/api/services/validation_service.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace spreadsheet_test {

using Names = std::vector<std::string>;

CellAddress A(const char* a1) {
  return CellAddress::parse(a1);
}
CellValue T(const char* text) {
  return CellValue(std::string(text));
}
std::string text(const Sheet& sheet, const char* a1) {
  return sheet.getCellValue(A(a1)).toString();
}

#ifdef __linux__
// Linux lists one entry per thread of the process in this directory, so counting entries counts
// threads.
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Every load makes a facade: making one must not start threads.
TEST(SpreadsheetTest, ConstructionStartsNoThread) {
  // The count covers the whole process, so the comparison holds only while nothing else in the
  // test program starts or ends a thread.
  const std::size_t before = threadCount();
  {
    Spreadsheet a, b, c;
    // Taken inside the block, while the three workbooks are alive; the check after it covers their
    // destruction as well.
    EXPECT_EQ(threadCount(), before);
  }
  EXPECT_EQ(threadCount(), before);
}
#endif

// The workbook's state is checked before any edit, so what is seen here comes from construction
// and from the getters alone.
TEST(SpreadsheetTest, NewWorkbookHasSheet1ActiveAndEveryServiceReady) {
  Spreadsheet book;
  EXPECT_EQ(book.getSheetNames(), Names{"Sheet1"});
  Sheet* sheet = book.peekActiveSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->getName(), "Sheet1");
  EXPECT_EQ(book.getActiveSheet(), sheet);
  EXPECT_TRUE(book.getHistoryService().isReady());
  EXPECT_TRUE(book.getDataService().isReady());
  EXPECT_TRUE(book.getSearchService().isReady());
  EXPECT_TRUE(book.getSortService().isReady());
  EXPECT_TRUE(book.getFilterService().isReady());
  EXPECT_TRUE(book.getMergeService().isReady());
  EXPECT_TRUE(book.getClipboardService().isReady());
  EXPECT_TRUE(book.getValidationService().isReady());
  EXPECT_TRUE(book.getTextService().isReady());
  EXPECT_TRUE(book.getRowColumnService().isReady());
  EXPECT_TRUE(book.getDatabaseService().isReady());
}

// Two sheets with a marker in A2 ("one", "two") and "a" in A3. Each probe makes its service act
// and answers which sheet the service acted on.
struct Probe {
  const char* service;
  std::function<std::string(Spreadsheet&)> heldSheet;
};

// Tells the sheet a service acted on by its traces: exactly one of the two may meet the test. If
// both or neither do, the answer matches no expected name and the check in the caller fails.
std::string changed(Spreadsheet& book, const std::function<bool(const Sheet&)>& test) {
  const Sheet* one = book.getSheet(0).value();
  const Sheet* two = book.getSheet(1).value();
  if (test(*one) == test(*two)) return "neither or both";
  return test(*one) ? "Sheet1" : "Sheet2";
}

// The order of the entries matters: Step::expected further down lists one sheet name per probe in
// this same order, so a new probe needs a new name in each of those lists.
const std::vector<Probe>& probes() {
  static const std::vector<Probe> all = {
      {"data",
       [](Spreadsheet& b) {
         return b.getDataService().getCellValue(A("A2")).value().toString() == "two" ? "Sheet2"
                                                                                     : "Sheet1";
       }},
      {"search",
       [](Spreadsheet& b) {
         return b.getSearchService().findAll("two", {}).value().empty() ? "Sheet1" : "Sheet2";
       }},
      {"sort",
       [](Spreadsheet& b) {
         // Sorted ascending, "a" comes before both "one" and "two", so A2 becomes "a" on the sheet
         // that was sorted and keeps its marker on the other.
         EXPECT_TRUE(b.getSortService().sortByColumn(CellRange::parse("A2:A3"), 0, 0).isOk());
         return changed(b, [](const Sheet& s) { return text(s, "A2") == "a"; });
       }},
      {"filter",
       [](Spreadsheet& b) {
         FilterService& f = b.getFilterService();
         EXPECT_TRUE(f.setAutoFilter(CellRange::parse("A1:A3")).isOk());
         // Row index 1 is A2, just under the heading row of the filter range. Only "two" passes,
         // so the row is hidden exactly when the service holds Sheet1.
         EXPECT_TRUE(f.setFilter(0, FilterCriteria{FilterType::Equals, {std::string("two")}}));
         return f.isRowHidden(1) ? "Sheet1" : "Sheet2";
       }},
      {"merge",
       [](Spreadsheet& b) {
         EXPECT_TRUE(b.getMergeService().mergeCells(CellRange::parse("B1:C1")).isOk());
         return changed(b, [](const Sheet& s) { return s.isMerged(A("B1")); });
       }},
      {"clipboard",
       [](Spreadsheet& b) {
         EXPECT_TRUE(b.getClipboardService().copy(CellRange::parse("A2")).isOk());
         // D2 starts empty on both sheets, so text there marks the sheet that took the paste.
         EXPECT_TRUE(b.getClipboardService().paste(A("D2"), PasteMode::All).isOk());
         return changed(b, [](const Sheet& s) { return !text(s, "D2").empty(); });
       }},
      {"validation",
       [](Spreadsheet& b) {
         ValidationRule rule;
         rule.type = ValidationRule::Type::List;
         // Only "two" is allowed, so A2 is valid on Sheet2 and invalid on Sheet1.
         rule.listValues = {"two"};
         ValidationService& v = b.getValidationService();
         EXPECT_TRUE(v.setValidation(CellRange::parse("A2"), rule).isOk());
         return v.validateRange(CellRange::parse("A2")).value().front().valid ? "Sheet2" : "Sheet1";
       }},
      {"text",
       [](Spreadsheet& b) {
         EXPECT_TRUE(b.getTextService().toUpperCase(CellRange::parse("A2")).isOk());
         return changed(
             b, [](const Sheet& s) { return text(s, "A2") == "ONE" || text(s, "A2") == "TWO"; });
       }},
      {"row/column",
       [](Spreadsheet& b) {
         // The service counts rows from zero, unlike the facade. The new row at the top pushes the
         // marker down to A3 and leaves A2 empty on the sheet it changed.
         EXPECT_TRUE(b.getRowColumnService().insertRows(0, 1).isOk());
         return changed(b, [](const Sheet& s) { return text(s, "A2").empty(); });
       }},
  };
  return all;
}

// Sheet1 stays the active sheet. The markers are written straight to the sheets, because a write
// through the facade could itself hand a sheet to a service and spoil what the probes measure.
std::unique_ptr<Spreadsheet> twoSheets() {
  auto book = std::make_unique<Spreadsheet>();
  Sheet* two = book->createSheet("Sheet2").value();
  Sheet* one = book->getSheet(0).value();
  for (auto [sheet, marker] : {std::pair{one, "one"}, std::pair{two, "two"}}) {
    EXPECT_TRUE(sheet->setCellValue(A("A2"), T(marker)).isOk());
    EXPECT_TRUE(sheet->setCellValue(A("A3"), T("a")).isOk());
  }
  return book;
}

TEST(SpreadsheetTest, HandOverReachesTheListedServicesOnlyWhenTheActiveSheetIsAskedFor) {
  struct Step {
    const char* name;
    std::function<void(Spreadsheet&)> run;
    // Which sheet each probe finds, in probe order.
    Names expected;
  } steps[] = {
      {"a new sheet does not become active",
       [](Spreadsheet&) {},
       {"Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1"}},
      // Only the data service is told at once.
      {"setActiveSheet",
       [](Spreadsheet& b) { b.setActiveSheet(1); },
       {"Sheet2", "Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1"}},
      // Every listed service but the row/column service, which is handed sheets from outside.
      {"setActiveSheet, then getActiveSheet",
       [](Spreadsheet& b) {
         // The lookup is the step under test: asking for the active sheet passes it on to the
         // services, which setActiveSheet alone does only for the data service.
         b.setActiveSheet(1);
         EXPECT_EQ(b.getActiveSheet()->getName(), "Sheet2");
       },
       {"Sheet2", "Sheet2", "Sheet2", "Sheet2", "Sheet2", "Sheet2", "Sheet2", "Sheet2", "Sheet1"}},
      // An index at the sheet count changes nothing; the data service gets the unchanged sheet.
      {"setActiveSheet past the end",
       [](Spreadsheet& b) {
         // Puts the data service on Sheet2 first. Index 2 is refused with two sheets present, and
         // finding the service on Sheet1 afterwards shows that it was still given the active
         // sheet.
         b.getDataService().setSheet(b.getSheet(1).value());
         b.setActiveSheet(2);
       },
       {"Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1", "Sheet1"}},
  };
  for (const Step& step : steps) {
    for (std::size_t i = 0; i < probes().size(); ++i) {
      SCOPED_TRACE(std::string(step.name) + " / " + probes()[i].service);
      // Each probe gets its own workbook, since sorting, inserting rows and changing case would
      // disturb the markers the next one looks for.
      auto book = twoSheets();
      step.run(*book);
      EXPECT_EQ(probes()[i].heldSheet(*book), step.expected[i]);
    }
  }
}

TEST(SpreadsheetTest, SetCellValueHandsTheSheetOverWhenTheDataServiceLostIt) {
  Spreadsheet book;
  // Takes the sheet away from the data service. The facade's write must give it the active sheet
  // again before it can succeed.
  book.getDataService().setSheet(nullptr);
  ASSERT_TRUE(book.setCellValue(A("B2"), CellValue(std::int64_t{7})).isOk());
  EXPECT_EQ(text(*book.peekActiveSheet(), "B2"), "7");
}

TEST(SpreadsheetTest, SheetOperationsAndTheirMessages) {
  Spreadsheet book;
  // Takes both Result<void> and Result<Sheet*>. It reads error(), so it is meant for failed
  // results only.
  const auto message = [](const auto& result) { return result.error().message; };

  // A workbook keeps at least one sheet, so deleting the only one fails and the count stays at 1.
  Result<void> last = book.deleteSheet(0);
  EXPECT_EQ(message(last), "Нельзя удалить последний лист");
  EXPECT_EQ(book.getSheetCount(), 1u);

  const Result<Sheet*> duplicate = book.createSheet("Sheet1");
  EXPECT_EQ(duplicate.error().code, ErrorCode::InvalidOperation);
  EXPECT_EQ(message(duplicate), "[InvalidOperation] Sheet with name 'Sheet1' already exists");
  EXPECT_EQ(message(book.getSheet(5)).rfind("[InvalidOperation] ", 0), 0u);
  // Names are compared with case, so "sheet1" does not find "Sheet1".
  EXPECT_EQ(message(book.getSheetByName("sheet1")).rfind("[InvalidOperation] ", 0), 0u);

  ASSERT_TRUE(book.createSheet("Data").isOk());
  ASSERT_TRUE(book.createSheet("Data2").isOk());
  // Unlike createSheet, addSheet does not refuse a name in use but appends a number. "Data" and
  // "Data2" are both taken, so it arrives at "Data3".
  const Result<Sheet*> added = book.addSheet("Data");
  ASSERT_TRUE(added.isOk());
  EXPECT_EQ(added.value()->getName(), "Data3");
  EXPECT_EQ(book.peekActiveSheet()->getName(), "Sheet1");  // new sheets do not become active

  EXPECT_EQ(message(book.renameSheet(9, "X")), "Лист с индексом 9 не найден");
  EXPECT_EQ(message(book.renameSheet(0, "Data")), "Лист с именем 'Data' уже существует");
  ASSERT_TRUE(book.renameSheet(0, "Main").isOk());
  // Renaming keeps a sheet's place, and new sheets are added at the end.
  EXPECT_EQ(book.getSheetNames(), (Names{"Main", "Data", "Data2", "Data3"}));
  EXPECT_EQ(book.getSheetIndex("Data2").value(), 2u);

  // Compares addresses, so it is the existing sheet that comes back and not a copy.
  EXPECT_EQ(&book.getOrCreateSheet("Data"), book.getSheet(1).value());
  EXPECT_EQ(book.getOrCreateSheet("Fresh").getName(), "Fresh");
  try {
    (void)book.getOrCreateSheet("Fresh");  // found, not made again
    (void)book.getOrCreateSheet("Data2");
  } catch (...) {
    ADD_FAILURE() << "found sheets must not throw";
  }
  // An existing name after the service's normalisation: neither found nor made.
  ASSERT_TRUE(book.createSheet("My_Sheet").isOk());
  // The lookup uses the name as given and finds no "My Sheet". Creating one then turns it into
  // "My_Sheet", which exists, so the call can only throw, a reference leaving no way to return
  // nothing.
  try {
    (void)book.getOrCreateSheet("My Sheet");
    ADD_FAILURE() << "expected a throw";
  } catch (const std::exception& ex) {
    EXPECT_EQ(std::string(ex.what()),
              "Failed to create sheet: My Sheet - [InvalidOperation] [InvalidOperation] Sheet "
              "with name 'My_Sheet' already exists");
  }

  ASSERT_TRUE(book.deleteSheet(1).isOk());
  // Both ways of counting must agree after a sheet has been removed from the middle.
  EXPECT_EQ(book.getAllSheets().size(), book.getSheetCount());
}

// Deleting the sheet the services hold must not leave them pointing at freed memory.
TEST(SpreadsheetTest, DeletingTheHeldSheetHandsTheNewActiveOneOver) {
  // The services start on Sheet1, at index 0, which is the sheet deleted next.
  auto book = twoSheets();
  ASSERT_TRUE(book->deleteSheet(0).isOk());
  ASSERT_EQ(book->getSheetNames(), Names{"Sheet2"});
  // No call to getActiveSheet comes in between, so the deletion itself must have handed Sheet2
  // over.
  EXPECT_EQ(book->getDataService().getCellValue(A("A2")).value().toString(), "two");
  EXPECT_EQ(book->getSearchService().findAll("two", {}).value().size(), 1u);
  // The row/column service is covered too, although switching the active sheet does not reach it.
  // The inserted row moves "two" from A2 to A3.
  ASSERT_TRUE(book->getRowColumnService().insertRows(0, 1).isOk());
  EXPECT_EQ(text(*book->peekActiveSheet(), "A3"), "two");
}

TEST(SpreadsheetTest, DisposeRunsOnceKeepsTheSheetsAndRefusesFurtherUse) {
  Spreadsheet book;
  Sheet* sheet = book.peekActiveSheet();
  ASSERT_TRUE(sheet->setCellValue(A("A1"), T("kept")).isOk());
  // Asked for once before disposal, so that the last check is about a service already in use.
  book.getPersistenceService();
  book.dispose();
  // The second call must do nothing.
  book.dispose();
  EXPECT_TRUE(book.isDisposed());
  // The pointer was taken before disposal, so reading through it shows that the sheet itself is
  // still alive.
  EXPECT_EQ(text(*sheet, "A1"), "kept");
  EXPECT_THROW(book.getDataService(), std::logic_error);
  EXPECT_THROW((void)book.getActiveSheet(), std::logic_error);
  // The persistence service can still be reached after disposal, whereas the data service and the
  // active sheet are refused with a logic_error.
  EXPECT_NO_THROW(book.getPersistenceService());
}

}  // namespace spreadsheet_test
}  // namespace tablarium
