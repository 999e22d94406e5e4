// The workbook facade: what a new one holds, the hand-over of the active sheet, the sheet
// operations and their messages, lifecycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "spreadsheet/api/services/clipboard_service.h"
#include "spreadsheet/api/services/data_service.h"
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
namespace {

using Names = std::vector<std::string>;

CellAddress A(const char* a1) {
  return CellAddress::parse(a1);
}

// Each service that takes the active sheet, seen through what it does with it: a service that
// holds no sheet refuses or answers for an empty one.
struct Holders {
  Spreadsheet& book;
  // A marker value in the sheet's A1 that each service's read path must see.
  bool dataSees(const std::string& text) {
    return book.getDataService().getCellValue(A("A1")).value().toString() == text;
  }
  bool searchSees(const std::string& text) {
    const auto hits = book.getSearchService().findAll(text, ServiceSearchOptions{});
    return hits.isOk() && hits.value().size() == 1;
  }
};

#ifdef __linux__
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Every load makes a facade: making one must not start threads.
TEST(SpreadsheetTest, ConstructionStartsNoThread) {
  const std::size_t before = threadCount();
  {
    Spreadsheet a, b, c;
    EXPECT_EQ(threadCount(), before);
  }
  EXPECT_EQ(threadCount(), before);
}
#endif

TEST(SpreadsheetTest, NewWorkbookHasSheet1ActiveAndKnownToEveryService) {
  Spreadsheet book;
  EXPECT_EQ(book.getSheetNames(), Names{"Sheet1"});
  Sheet* sheet = book.peekActiveSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->getName(), "Sheet1");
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

  ASSERT_TRUE(book.setCellValue(A("A1"), CellValue(std::string("marker"))).isOk());
  Holders h{book};
  EXPECT_TRUE(h.dataSees("marker"));
  EXPECT_TRUE(h.searchSees("marker"));
}

}  // namespace
}  // namespace tablarium
