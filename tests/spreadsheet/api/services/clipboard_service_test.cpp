// The engine clipboard: copy, cut and paste in every mode, each one undoable step whose redo
// applies it again, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "spreadsheet/api/services/clipboard_service.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/storage/sheet.h"
#include "tests/spreadsheet/history/sheet_state.h"

namespace tablarium {
namespace {

using testing::A;
using testing::R;
using testing::sheetState;

class ClipboardServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history.initialize();
    service.initialize();
    service.setSheet(&sheet);
    // B2:C3: a number with the file's text, a formula, a styled blank, a text.
    testing::putImportedNumber(sheet, A("B2"), 6.0, "6.00");
    sheet.setCellValue(A("C2"), CellValue(2.0));
    sheet.setCellFormula(A("C2"), "=1+1");
    sheet.setCellStyle(A("B3"), testing::boldRed());
    sheet.setCellValue(A("C3"), CellValue("text"));
    sheet.setCellValue(A("E5"), CellValue(7.0));
    sheet.setCellValue(A("F6"), CellValue("old"));
  }
  // The four target cells E5:F6 as "value|formula|bold" each.
  std::string target() const {
    std::string out;
    for (const char* a : {"E5", "F5", "E6", "F6"}) {
      const Cell c = sheet.getCellAt(A(a));
      out += c.data.value.toString() + "|" + c.data.formula + "|" + (c.style.bold ? "b" : "") + " ";
    }
    return out;
  }
  Sheet sheet{"S"};
  HistoryService history;
  ClipboardService service{&history};
};

TEST_F(ClipboardServiceTest, PasteModesWriteWhatTheyShouldAndUndoRedoExactly) {
  struct Case {
    PasteMode mode;
    const char* expected;
  } cases[] = {
      {PasteMode::All, "6|| 2|=1+1| ||b text|| "},
      {PasteMode::Values, "6|| 2|| || text|| "},
      {PasteMode::Formulas, "7|| 2|=1+1| || old|| "},
      {PasteMode::SkipBlanks, "6|| 2|=1+1| ||b text|| "},
      {static_cast<PasteMode>(4), "7|| || || old|| "},
      {static_cast<PasteMode>(5), "7|| || || old|| "},
  };
  ASSERT_TRUE(service.copy(R("B2:C3")).isOk());
  EXPECT_EQ(service.getDescription(), "4 cells from B2:C3 (copy)");
  const std::string before = sheetState(sheet);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    ASSERT_TRUE(service.paste(A("E5"), c.mode).isOk());
    EXPECT_EQ(target(), c.expected);
    const std::string after = sheetState(sheet);
    ASSERT_TRUE(history.undo().isOk());
    EXPECT_EQ(sheetState(sheet), before);
    ASSERT_TRUE(history.redo().isOk());
    EXPECT_EQ(sheetState(sheet), after);
    ASSERT_TRUE(history.undo().isOk());
  }
  EXPECT_EQ(sheetState(sheet), before);
}

TEST_F(ClipboardServiceTest, SkipBlanksKeepsTheTargetAndTakesTheBlankSourcesStyle) {
  ASSERT_TRUE(service.copy(R("B3:B3")).isOk());  // the styled blank
  ASSERT_TRUE(service.paste(A("E5"), PasteMode::SkipBlanks).isOk());
  EXPECT_EQ(sheet.getCellValue(A("E5")).toString(), "7");
  EXPECT_TRUE(sheet.getCellStyle(A("E5")).bold);
}

TEST_F(ClipboardServiceTest, CutPasteThenUndoTwiceRestoresEverything) {
  const std::string before = sheetState(sheet);
  ASSERT_TRUE(service.cut(R("B2:C3")).isOk());
  EXPECT_EQ(service.getDescription(), "4 cells from B2:C3 (cut)");
  EXPECT_FALSE(sheet.hasValue(A("B2")));
  EXPECT_FALSE(sheet.hasValue(A("C3")));
  const std::string cutState = sheetState(sheet);
  ASSERT_TRUE(service.paste(A("E5"), PasteMode::All).isOk());
  EXPECT_EQ(service.getDescription(), "4 cells from B2:C3 (copy)");
  EXPECT_EQ(target(), "6|| 2|=1+1| ||b text|| ");
  const std::string pasted = sheetState(sheet);

  ASSERT_TRUE(history.undo().isOk());  // the paste: target back, cut cells back at the source
  EXPECT_EQ(sheet.getCellValue(A("E5")).toString(), "7");
  EXPECT_EQ(sheet.getCellSourceText(A("B2")).value_or(""), "6.00");
  ASSERT_TRUE(history.redo().isOk());
  EXPECT_EQ(sheetState(sheet), pasted);
  ASSERT_TRUE(history.undo().isOk());
  ASSERT_TRUE(history.undo().isOk());  // the cut
  EXPECT_EQ(sheetState(sheet), before);
  EXPECT_FALSE(service.hasContent());
  ASSERT_TRUE(history.redo().isOk());  // the cut again
  EXPECT_EQ(sheetState(sheet), cutState);
  EXPECT_EQ(service.getDescription(), "4 cells from B2:C3 (cut)");
}

// The undo of a cut's paste puts the target back and then the cut cells at their source; its redo
// cuts the source again and then writes the target. Either one failing part way, at any record it
// puts back or any cell it writes, changes nothing, says so, and completes with memory back.
TEST_F(ClipboardServiceTest, AFailedUndoOrRedoOfACutsPasteChangesNothing) {
  const std::string original = sheetState(sheet);
  ASSERT_TRUE(service.cut(R("B2:C3")).isOk());
  ASSERT_TRUE(service.paste(A("E5"), PasteMode::All).isOk());
  const std::string pasted = sheetState(sheet);
  struct Run {
    const char* name;
    bool undo;
    const std::string& after;
  };
  const Run runs[] = {
      {"undo failing at a record it puts back", true, original},
      {"redo failing at a cell it writes", false, pasted},
  };
  for (const Run& run : runs) {
    const std::string at = sheetState(sheet);
    int failures = 0;
    for (std::uint64_t point = 1; point <= 32; ++point) {
      SCOPED_TRACE(std::string(run.name) + ", at " + std::to_string(point));
      run.undo ? sheet.failPutBackAfter(point) : sheet.failCellWriteAfter(point);
      const Result<void> result = run.undo ? history.undo() : history.redo();
      run.undo ? sheet.failPutBackAfter(0) : sheet.failCellWriteAfter(0);
      if (result.isOk()) break;
      ++failures;
      EXPECT_NE(result.error().message.find("nothing changed"), std::string::npos)
          << result.error().message;
      EXPECT_EQ(sheetState(sheet), at);
      EXPECT_EQ(history.getUndoDescription() == "Paste to E5", run.undo);
    }
    EXPECT_GT(failures, 0) << run.name;
    EXPECT_EQ(sheetState(sheet), run.after) << run.name;
  }
}

TEST_F(ClipboardServiceTest, PastingTwiceWritesTheSameCellsAgain) {
  ASSERT_TRUE(service.cut(R("C3:C3")).isOk());
  ASSERT_TRUE(service.paste(A("A1"), PasteMode::All).isOk());
  ASSERT_TRUE(service.paste(A("A2"), PasteMode::All).isOk());
  EXPECT_EQ(sheet.getCellValue(A("A1")).toString(), "text");
  EXPECT_EQ(sheet.getCellValue(A("A2")).toString(), "text");
}

TEST_F(ClipboardServiceTest, RefusalsAndEmptyRanges) {
  EXPECT_EQ(service.paste(A("A1"), PasteMode::All).error().message, "Clipboard is empty");
  EXPECT_EQ(service.getDescription(), "Empty");
  ASSERT_TRUE(service.copy(R("H1:I2")).isOk());
  EXPECT_EQ(service.getDescription(), "4 cells from H1:I2 (copy)");
  const std::string before = sheetState(sheet);
  const std::size_t steps = history.getHistorySize();
  for (const int mode : {-1, 6, 99}) {
    const Result<void> r = service.paste(A("A1"), static_cast<PasteMode>(mode));
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(r.error().message,
              "Invalid paste mode: " + std::to_string(mode) + " (expected 0 to 5)");
  }
  EXPECT_EQ(history.getHistorySize(), steps);
  EXPECT_EQ(sheetState(sheet), before);
  ClipboardService idle(&history);
  EXPECT_EQ(idle.copy(R("A1:A1")).error().message, "ClipboardService not ready");
  service.dispose();
  EXPECT_FALSE(service.isReady());
  EXPECT_FALSE(service.hasContent());
}

TEST_F(ClipboardServiceTest, UndoOfACopyEmptiesTheClipboard) {
  ASSERT_TRUE(service.copy(R("B2:C3")).isOk());
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_FALSE(service.hasContent());
  ASSERT_TRUE(history.redo().isOk());
  EXPECT_EQ(service.getDescription(), "4 cells from B2:C3 (copy)");
}

}  // namespace
}  // namespace tablarium

namespace tablarium {
namespace {

// Copying whole columns holds their stored cells; the range's blanks still land as blanks.
TEST_F(ClipboardServiceTest, CopyOfWholeColumnsPastesItsBlanksAsBlanks) {
  ASSERT_TRUE(service.copy(R("B1:C1048576")).isOk());
  EXPECT_EQ(service.getDescription(), "2097152 cells from B1:C1048576 (copy)");
  const std::string before = sheetState(sheet);
  ASSERT_TRUE(service.paste(A("E3"), PasteMode::All).isOk());
  // E5:F5 take B3:C3 (a styled blank, a text); E6:F6 take the unstored B4:C4, so "old" goes.
  EXPECT_EQ(target(), "||b text|| || || ");
  ASSERT_TRUE(history.undo().isOk());
  EXPECT_EQ(sheetState(sheet), before);
}

}  // namespace
}  // namespace tablarium
