#include "frontend/table/model/clipboard_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/inline_editor.h"
#include "frontend/table/model/structure_edit.h"
#include "frontend/table/model/viewport_cache.h"
#include "tests/frontend/table/model/engine_grid.h"

namespace {

using tablarium::frontend::testing::GridPtr;
using tablarium::frontend::testing::MakeCsvGrid;
using tablarium::frontend::testing::SheetRows;
using tablarium::frontend::testing::SheetText;

std::string NumberedTable(int rows, int cols) {
  std::string csv;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c)
      csv += (c > 0 ? "," : "") + ("r" + std::to_string(r) + "c" + std::to_string(c));
    csv += '\n';
  }
  return csv;
}

// Rows 0..7; column 1 says which rows a filter on "keep" leaves (row 0 is the header).
const char kFiltered[] =
    "id,flag,v\n1,keep,a\n2,drop,b\n3,keep,c\n4,keep,d\n5,drop,e\n6,drop,f\n7,keep,g\n";

void FilterKeep(Grid* grid) {
  ASSERT_EQ(ss_filter_apply_pattern(grid->spreadsheet->handle, 1, "keep"), SS_OK);
  UpdateRowMapping(grid);
  ASSERT_EQ(grid->rowMap.map, (std::vector<int>{0, 1, 3, 4, 7}));
}

TEST(ClipboardCopy, ABlockFarLargerThanTheViewIsCopiedWhole) {
  GridPtr grid = MakeCsvGrid(NumberedTable(6000, 3));
  ASSERT_EQ(grid->viewport.valid, 0);  // nothing cached: the text can only come from the engine
  std::string text;
  ASSERT_TRUE(
      Clipboard_BuildBlockText(grid.get(), CellBlock{1, 0, 2, 4999}, ClipFormat::kPlain, text));
  std::string expected;
  for (int r = 0; r < 5000; ++r) {
    if (r > 0) expected += "\r\n";
    expected += "r" + std::to_string(r) + "c1\tr" + std::to_string(r) + "c2";
  }
  EXPECT_EQ(text, expected);
  // Reversed corners name the same block.
  std::string reversed;
  ASSERT_TRUE(
      Clipboard_BuildBlockText(grid.get(), CellBlock{2, 4999, 1, 0}, ClipFormat::kPlain, reversed));
  EXPECT_EQ(reversed, expected);
  EXPECT_FALSE(Clipboard_BuildBlockText(grid.get(), CellBlock{}, ClipFormat::kPlain, text));
  EXPECT_TRUE(text.empty());
}

TEST(ClipboardCopy, UnderAFilterOnlyVisibleRowsAreCopied) {
  GridPtr grid = MakeCsvGrid(kFiltered);
  FilterKeep(grid.get());
  std::string text;
  ASSERT_TRUE(
      Clipboard_BuildBlockText(grid.get(), CellBlock{0, 2, 2, 7}, ClipFormat::kPlain, text));
  EXPECT_EQ(text, "3\tkeep\tc\r\n4\tkeep\td\r\n7\tkeep\tg");
  ASSERT_TRUE(
      Clipboard_BuildBlockText(grid.get(), CellBlock{0, 3, 2, 4}, ClipFormat::kMarkdown, text));
  EXPECT_EQ(text, "| 3 | keep | c |\r\n|------|------|------|\r\n| 4 | keep | d |\r\n");
  // A block of hidden rows only copies nothing.
  EXPECT_FALSE(
      Clipboard_BuildBlockText(grid.get(), CellBlock{0, 5, 2, 6}, ClipFormat::kPlain, text));
}

// Ctrl+C, Ctrl+X and Delete after clicks on a cell: what goes on the clipboard, or why nothing
// does (the clipboard then keeps its older text, so the status line must say so); Delete said
// nothing on a cell the filter hides.
TEST(ClipboardCopy, NothingSelectedOrShownCopiesNothingAndSaysWhy) {
  const struct {
    const char* name;
    int clicks;       // plain clicks on B2 (the second one clears the selection)
    bool hideTheRow;  // a filter then hides row 2
    CopyOutcome outcome;
    const char* text;  // what a copy takes
    DeleteOutcome deleted;
  } cases[] = {
      {"one click", 1, false, CopyOutcome::kCopied, "keep", DeleteOutcome::kDeleted},
      {"a second click on the same cell", 2, false, CopyOutcome::kNothingSelected, "",
       DeleteOutcome::kNothingStored},
      {"no click", 0, false, CopyOutcome::kNothingSelected, "", DeleteOutcome::kNothingStored},
      {"the selected cell's row hidden since", 1, true, CopyOutcome::kNothingRead, "",
       DeleteOutcome::kRowsHidden},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridPtr grid = MakeCsvGrid("id,flag,v\n1,keep,a\n2,drop,b\n3,keep,c\n", 3, 4);
    Grid* g = grid.get();
    const float x = g->rowHeaderWidth + g->columns[0].width + 10;
    const float y = g->inputBarHeight + g->headerHeight + 29.0f * 1 + 5;
    for (int i = 0; i < c.clicks; ++i) {
      OnGridMouseDown(g, x, y, false, false);
      OnGridMouseUp(g, x, y, false);
    }
    if (c.hideTheRow) {
      ASSERT_EQ(ss_filter_apply_pattern(g->spreadsheet->handle, 1, "drop"), SS_OK);
      UpdateRowMapping(g);
      ASSERT_EQ(RowMap_GetLogicalRow(g, 1), -1);
    }
    std::string text = "old";
    const CopyOutcome outcome = Clipboard_CopySelection(g, ClipFormat::kPlain, text);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(text, c.text);
    for (const bool cut : {false, true}) {
      const wchar_t* notice = CopyOutcome_Notice(outcome, cut);
      EXPECT_EQ(notice == nullptr, c.outcome == CopyOutcome::kCopied);
      if (notice != nullptr) {
        EXPECT_NE(std::wstring(notice).find(cut ? L"cut" : L"copied"), std::wstring::npos);
      }
    }
    EXPECT_EQ(Clipboard_DeleteSelection(g), c.deleted);
    EXPECT_EQ(SheetText(g, 1, 1), c.deleted == DeleteOutcome::kDeleted ? "" : "keep");
    const wchar_t* notice = DeleteOutcome_Notice(c.deleted);
    EXPECT_EQ(notice != nullptr, c.hideTheRow);
    if (notice != nullptr) {
      EXPECT_NE(std::wstring(notice).find(L"hidden by a filter"), std::wstring::npos);
      EXPECT_NE(std::wstring(notice).find(L"nothing was deleted"), std::wstring::npos);
    }
  }
}

TEST(ClipboardPaste, OneUndoStepAndNothingChangedOnAFailure) {
  GridPtr grid = MakeCsvGrid(NumberedTable(6, 4), 4, 6);
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  const std::vector<std::string> before = SheetRows(grid.get(), 4);

  // A size mismatch against a 3 x 3 drag selection ends the selection and writes nothing.
  grid->multiSelection = MultiSelection{0, 0, 2, 2, 1, 0};
  EXPECT_EQ(Clipboard_Paste(grid.get(), PasteTarget{0, 0, 3, 3}, L"x"), PasteCheck::kSizeMismatch);
  EXPECT_EQ(grid->multiSelection.isActive, 0);
  // A 2 x 2 block at the last row does not fit.
  EXPECT_EQ(Clipboard_Paste(grid.get(), PasteTarget{0, 5, 1, 1}, L"a\tb\r\nc\td\r\n"),
            PasteCheck::kOutOfBounds);
  EXPECT_EQ(Clipboard_Paste(grid.get(), PasteTarget{0, 0, 1, 1}, L""), PasteCheck::kEmpty);
  EXPECT_EQ(SheetRows(grid.get(), 4), before);
  EXPECT_EQ(ss_can_undo(h), 0);

  ASSERT_EQ(Clipboard_Paste(grid.get(), PasteTarget{1, 2, 1, 1}, L" a \tb\r\n\tc\r\n"),
            PasteCheck::kOk);
  EXPECT_EQ(SheetRows(grid.get(), 4)[2], "r2c0,a,b,r2c3");
  EXPECT_EQ(SheetRows(grid.get(), 4)[3], "r3c0,,c,r3c3");  // an empty pasted cell empties
  EXPECT_EQ(grid->spreadsheet->modified, 1);
  ASSERT_TRUE(Grid_Undo(grid.get()));
  EXPECT_EQ(SheetRows(grid.get(), 4), before);
  EXPECT_EQ(ss_can_undo(h), 0);
}

// Cells holding a comma, a line break, a TAB and a quote come back whole from a copy and a
// paste, in the same table or another; so do quoted cells another program put on the clipboard.
TEST(ClipboardPaste, CopiedCellsWithSeparatorsPasteBackWhole) {
  const std::string csv =
      "id,b,c,d\n1,\"a,b\",\"line1\nline2\",x\n2,\"tab\tin\",\"q\"\"uote\",y\n" +
      std::string("3,,,\n4,,,\n5,,,\n6,,,\n7,,,\n8,,,\n9,,,\n");
  GridPtr grid = MakeCsvGrid(csv, 4, 10);
  GridPtr other = MakeCsvGrid("h\n", 4, 10);
  ASSERT_EQ(SheetText(grid.get(), 1, 2), "line1\nline2");
  std::string text;
  ASSERT_TRUE(
      Clipboard_BuildBlockText(grid.get(), CellBlock{1, 1, 2, 2}, ClipFormat::kPlain, text));
  EXPECT_EQ(text, "a,b\t\"line1\nline2\"\r\n\"tab\tin\"\t\"q\"\"uote\"");
  const std::wstring wide = tablarium::frontend::Utf8ToWide(text);
  const struct {
    Grid* grid;
    PasteTarget target;
  } targets[] = {
      {grid.get(), PasteTarget{1, 6, 1, 1}},   // one cell
      {grid.get(), PasteTarget{1, 6, 2, 2}},   // a block of the copied size
      {other.get(), PasteTarget{1, 6, 1, 1}},  // another table
  };
  for (const auto& t : targets) {
    ASSERT_EQ(Clipboard_Paste(t.grid, t.target, wide), PasteCheck::kOk);
    EXPECT_EQ(SheetText(t.grid, 6, 1), "a,b");
    EXPECT_EQ(SheetText(t.grid, 6, 2), "line1\nline2");
    EXPECT_EQ(SheetText(t.grid, 7, 1), "tab\tin");
    EXPECT_EQ(SheetText(t.grid, 7, 2), "q\"uote");
    // Nothing outside the 2 x 2 block.
    EXPECT_EQ(SheetText(t.grid, 6, 3), "");
    EXPECT_EQ(SheetText(t.grid, 8, 1), "");
    EXPECT_EQ(SheetText(t.grid, 6, 0), t.grid == grid.get() ? "6" : "");
  }
  // A block of another size is still refused.
  EXPECT_EQ(Clipboard_Paste(grid.get(), PasteTarget{1, 6, 3, 3}, wide), PasteCheck::kSizeMismatch);
  EXPECT_EQ(Clipboard_Paste(grid.get(), PasteTarget{1, 6, 2, 2}, L"a\tb\nc"), PasteCheck::kOk);
  EXPECT_EQ(Clipboard_Paste(grid.get(), PasteTarget{1, 6, 2, 2}, L"a\tb\tc\nd"),
            PasteCheck::kSizeMismatch);

  // Other programs quote such cells the same way; Windows line breaks between the rows.
  ASSERT_EQ(Clipboard_Paste(grid.get(), PasteTarget{1, 8, 1, 1}, L"\"m\r\nn\"\t\"o\"\"p\"\r\n"),
            PasteCheck::kOk);
  EXPECT_EQ(SheetText(grid.get(), 8, 1), "m\nn");
  EXPECT_EQ(SheetText(grid.get(), 8, 2), "o\"p");
  EXPECT_EQ(SheetText(grid.get(), 8, 3), "");
  EXPECT_EQ(SheetText(grid.get(), 9, 1), "");
}

TEST(ClipboardPaste, UnderAFilterRowsLandOnTheVisibleRows) {
  GridPtr grid = MakeCsvGrid(kFiltered, 3, 8);
  FilterKeep(grid.get());
  // From sheet row 3 down: the visible rows 3, 4 and 7.
  ASSERT_EQ(Clipboard_Paste(grid.get(), PasteTarget{2, 3, 1, 1}, L"X\nY\nZ"), PasteCheck::kOk);
  EXPECT_EQ(SheetText(grid.get(), 3, 2), "X");
  EXPECT_EQ(SheetText(grid.get(), 4, 2), "Y");
  EXPECT_EQ(SheetText(grid.get(), 5, 2), "e");  // hidden rows keep their cells
  EXPECT_EQ(SheetText(grid.get(), 6, 2), "f");
  EXPECT_EQ(SheetText(grid.get(), 7, 2), "Z");
  // A fourth row would pass the last visible row.
  EXPECT_EQ(Clipboard_Paste(grid.get(), PasteTarget{2, 3, 1, 1}, L"1\n2\n3\n4"),
            PasteCheck::kOutOfBounds);
  EXPECT_EQ(SheetText(grid.get(), 3, 2), "X");
}

TEST(ClearSelection, OnlyTheRangesCellsAndNeverHiddenRows) {
  GridPtr grid = MakeCsvGrid(kFiltered, 3, 8);
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  const std::vector<std::string> before = SheetRows(grid.get(), 3);
  // Two ranges with a row between them: the row between stays.
  const SS_Range two[] = {{1, 2, 1, 2}, {3, 0, 3, 1}};
  ASSERT_EQ(ss_set_selection_multiple(h, two, 2), SS_OK);
  ASSERT_TRUE(Grid_ClearSelectionRanges(grid.get()));
  EXPECT_EQ(SheetRows(grid.get(), 3)[1], "1,keep,");
  EXPECT_EQ(SheetRows(grid.get(), 3)[2], "2,drop,b");
  EXPECT_EQ(SheetRows(grid.get(), 3)[3], ",,c");
  ASSERT_TRUE(Grid_Undo(grid.get()));
  EXPECT_EQ(SheetRows(grid.get(), 3), before);

  // Under a filter, logical rows 2..4 are sheet rows 3, 4 and 7: rows 5 and 6 stay.
  FilterKeep(grid.get());
  const SS_Range visible{2, 2, 4, 2};
  ASSERT_EQ(ss_set_selection(h, &visible), SS_OK);
  ASSERT_TRUE(Grid_ClearSelectionRanges(grid.get()));
  EXPECT_EQ(SheetText(grid.get(), 3, 2), "");
  EXPECT_EQ(SheetText(grid.get(), 4, 2), "");
  EXPECT_EQ(SheetText(grid.get(), 5, 2), "e");
  EXPECT_EQ(SheetText(grid.get(), 6, 2), "f");
  EXPECT_EQ(SheetText(grid.get(), 7, 2), "");
  ASSERT_TRUE(Grid_Undo(grid.get()));
  EXPECT_EQ(SheetRows(grid.get(), 3), before);

  // A block the engine does not hold as a selection: hidden rows stay as well.
  ASSERT_TRUE(Grid_ClearBlock(grid.get(), CellBlock{0, 2, 0, 6}));
  EXPECT_EQ(SheetText(grid.get(), 2, 0), "2");
  EXPECT_EQ(SheetText(grid.get(), 3, 0), "");
  EXPECT_EQ(SheetText(grid.get(), 4, 0), "");
  EXPECT_EQ(SheetText(grid.get(), 5, 0), "5");
}

TEST(ClearSelection, SelectAllThenDeleteIsOneStepOverTheStoredCells) {
  GridPtr grid = MakeCsvGrid(NumberedTable(300, 5), 26, 300);
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  const std::vector<std::string> before = SheetRows(grid.get(), 5);
  const SS_Range all{0, 0, 1048575, 16383};
  ASSERT_EQ(ss_set_selection(h, &all), SS_OK);
  ASSERT_TRUE(Grid_ClearSelectionRanges(grid.get()));
  for (const std::string& row : SheetRows(grid.get(), 5)) EXPECT_EQ(row, ",,,,");
  ASSERT_TRUE(Grid_Undo(grid.get()));
  EXPECT_EQ(SheetRows(grid.get(), 5), before);
  EXPECT_EQ(ss_can_undo(h), 0);
  // Nothing selected: nothing to clear.
  ASSERT_EQ(ss_clear_selection(h), SS_OK);
  EXPECT_FALSE(Grid_ClearSelectionRanges(grid.get()));
}

// Delete and Cut over cells that hold nothing reported a change and marked the table modified.
TEST(ClearSelection, CellsHoldingNothingChangeNothing) {
  GridPtr grid = MakeCsvGrid("a,,c\n,,\nx,,z\n", 26, 10);
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  grid->spreadsheet->modified = 0;
  const struct {
    const char* name;
    CellBlock block;
    bool changed;
  } cases[] = {
      {"an empty column inside the data", {1, 0, 1, 2}, false},
      {"an empty row inside the data", {0, 1, 2, 1}, false},
      {"beyond the stored cells", {5, 5, 8, 9}, false},
      {"a block holding one value", {1, 1, 2, 2}, true},
  };
  for (const auto& c : cases) {
    const SS_Range range{c.block.firstRow, c.block.firstCol, c.block.lastRow, c.block.lastCol};
    ASSERT_EQ(ss_set_selection(h, &range), SS_OK);
    EXPECT_EQ(Grid_DeleteSelectedCells(grid.get(), c.block), c.changed) << c.name;
    EXPECT_EQ(grid->spreadsheet->modified, c.changed ? 1 : 0) << c.name;
    EXPECT_EQ(ss_can_undo(h), c.changed ? 1 : 0) << c.name;
  }
  EXPECT_EQ(SheetText(grid.get(), 2, 2), "");
  EXPECT_EQ(SheetText(grid.get(), 2, 0), "x");
  GridPtr local(Grid_Create(3, 3));  // the local cells alike
  EXPECT_FALSE(Grid_ClearBlock(local.get(), CellBlock{0, 0, 2, 2}));
}

// A paste the engine refuses part-way (rows past the sheet's limit, one row per export here)
// changes nothing and leaves nothing on the redo stack for Redo to apply.
TEST(ClipboardPaste, APasteFailingPartWayLeavesNoRedo) {
  constexpr int kLimit = 1048576, kCols = 4096;
  GridPtr grid = MakeCsvGrid("a,b\n", kCols, kLimit + 4);
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  ASSERT_EQ(ss_set_cell_text(h, 0, 0, "edited"), SS_OK);  // a step Undo must still find
  std::wstring text;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < kCols; ++c) text += (c > 0 ? L"\t" : L"") + std::wstring(L"p");
    text += L"\r\n";
  }
  EXPECT_EQ(Clipboard_Paste(grid.get(), PasteTarget{0, kLimit - 1, 1, 1}, text),
            PasteCheck::kEngineFailed);
  EXPECT_EQ(SheetText(grid.get(), kLimit - 1, 0), "");
  EXPECT_EQ(ss_can_redo(h), 0);
  ASSERT_EQ(ss_undo(h), SS_OK);
  EXPECT_EQ(SheetText(grid.get(), 0, 0), "a");
}

// A sheet cell's whole text, past the 255 bytes of a record.
std::string WholeText(Grid* grid, int row, int column) {
  std::vector<char> buffer(1 << 20);
  if (ss_get_cell_text(grid->spreadsheet->handle, row, column, buffer.data(),
                       static_cast<int32_t>(buffer.size())) != SS_OK) {
    return "<error>";
  }
  return buffer.data();
}

// Texts of 1,000 and 70,000 characters, with multi-byte characters, TABs, line breaks and quotes.
std::string LongText(size_t count) {
  static const char* const kPieces[] = {"a", "\xc3\xa9", "\xf0\x9f\x98\x80", "\t", "\n", "\"", "z"};
  std::string text;
  for (size_t i = 0; i < count; ++i) text += kPieces[i % 7];
  return text;
}

// Long cells are copied and pasted whole: in the same table, into another one, and from text
// another program put on the clipboard; the paste stays one undo step.
TEST(ClipboardPaste, LongCellsAreCopiedAndPastedWhole) {
  GridPtr grid = MakeCsvGrid(NumberedTable(6, 3), 3, 6);
  GridPtr other = MakeCsvGrid("h\n", 3, 6);
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  const std::string thousand = LongText(1000), seventy = LongText(70000);
  ASSERT_EQ(ss_set_cell_text(h, 1, 1, thousand.c_str()), SS_OK);
  ASSERT_EQ(ss_set_cell_text(h, 1, 2, seventy.c_str()), SS_OK);
  ASSERT_EQ(WholeText(grid.get(), 1, 2), seventy);
  ss_clear_history(h);

  std::string text;
  ASSERT_TRUE(
      Clipboard_BuildBlockText(grid.get(), CellBlock{0, 1, 2, 1}, ClipFormat::kPlain, text));
  PasteData copied;
  ASSERT_TRUE(ParsePasteText(tablarium::frontend::Utf8ToWide(text), copied));
  ASSERT_EQ(copied.columns, 3);
  EXPECT_EQ(copied.Cell(0, 0), "r1c0");
  EXPECT_EQ(copied.Cell(0, 1), thousand);
  EXPECT_EQ(copied.Cell(0, 2), seventy);

  const std::wstring wide = tablarium::frontend::Utf8ToWide(text);
  for (Grid* target : {grid.get(), other.get()}) {
    ASSERT_EQ(Clipboard_Paste(target, PasteTarget{0, 4, 1, 1}, wide), PasteCheck::kOk);
    EXPECT_EQ(WholeText(target, 4, 0), "r1c0");
    EXPECT_EQ(WholeText(target, 4, 1), thousand);
    EXPECT_EQ(WholeText(target, 4, 2), seventy);
    EXPECT_EQ(WholeText(target, 5, 2), target == grid.get() ? "r5c2" : "");
  }
  ASSERT_TRUE(Grid_Undo(grid.get()));
  EXPECT_EQ(WholeText(grid.get(), 4, 1), "r4c1");
  EXPECT_EQ(WholeText(grid.get(), 4, 2), "r4c2");
  EXPECT_EQ(WholeText(grid.get(), 1, 2), seventy);

  // Another program's long text, unquoted, and a cell of exactly a record's 255 bytes.
  const std::wstring outside(70000, L'\u00e9');
  ASSERT_EQ(Clipboard_Paste(grid.get(), PasteTarget{1, 3, 1, 1},
                            outside + L"\t" + std::wstring(kPasteRecordBytes, L'q')),
            PasteCheck::kOk);
  EXPECT_EQ(WholeText(grid.get(), 3, 1), tablarium::frontend::WideToUtf8(outside));
  EXPECT_EQ(WholeText(grid.get(), 3, 2), std::string(kPasteRecordBytes, 'q'));
}

// The end of a long text, for a failure message.
std::string Tail(const std::string& text) {
  return text.substr(text.size() > 20 ? text.size() - 20 : 0);
}

// A text pasted into a typed column is copied back as it is, at every length: the copy of a long
// one reads the cell whole, and that read must not be the column's display form (" [not
// number]"). The editor opens with it the same way.
TEST(ClipboardCopy, ATypedColumnsCellIsCopiedAsItsOwnTextAtEveryLength) {
  GridPtr grid = MakeCsvGrid("n,t\n1,x\n2,y\n3,z\n4,w\n", 2, 5);
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  int32_t detected = 0;
  ASSERT_EQ(ss_get_column_type(h, 0, &detected), SS_OK);
  ASSERT_EQ(detected, 2);  // numbers
  // The detected number column, then boolean, date, time, date-time and text.
  for (const int32_t type : {0, 3, 4, 5, 6, 1}) {
    if (type != 0) {
      ASSERT_EQ(ss_set_column_type(h, 0, type), SS_OK);
    }
    for (const size_t length :
         {size_t{100}, size_t{252}, size_t{254}, size_t{255}, size_t{300}, size_t{70000}}) {
      const std::string text = std::string(length - 1, 'q') + "\xC3\xA9";
      const std::wstring wide = tablarium::frontend::Utf8ToWide(text);
      ASSERT_EQ(Clipboard_Paste(grid.get(), PasteTarget{0, 4, 1, 1}, wide), PasteCheck::kOk);
      std::string copied;
      ASSERT_TRUE(
          Clipboard_BuildBlockText(grid.get(), CellBlock{0, 4, 0, 4}, ClipFormat::kPlain, copied));
      EXPECT_TRUE(copied == text) << "type " << type << ", " << length << ": ..." << Tail(copied);
      ASSERT_EQ(Clipboard_Paste(grid.get(), PasteTarget{0, 2, 1, 1},
                                tablarium::frontend::Utf8ToWide(copied)),
                PasteCheck::kOk);
      const std::string stored = WholeText(grid.get(), 2, 0);
      EXPECT_TRUE(stored == text) << "type " << type << ", " << length << ": ..." << Tail(stored);

      ASSERT_TRUE(ViewportCache_Load(grid.get(), 0, grid->rowCount, 0, grid->colCount));
      ASSERT_TRUE(InlineEditor_Begin(grid.get(), 0, 4));
      const std::string opened = tablarium::frontend::WideToUtf8(grid->inlineEditor.openingText);
      EXPECT_TRUE(opened == text) << "type " << type << ", " << length << ": ..." << Tail(opened);
      InlineEditor_Close(grid.get(), false);
    }
  }
}

TEST(ClipboardWithoutEngine, LocalCellsAreCopiedPastedAndCleared) {
  GridPtr grid(Grid_Create(4, 4));
  ASSERT_EQ(Clipboard_Paste(grid.get(), PasteTarget{1, 1, 1, 1}, L"a\tb\nc\td"), PasteCheck::kOk);
  std::string text;
  ASSERT_TRUE(
      Clipboard_BuildBlockText(grid.get(), CellBlock{0, 1, 2, 2}, ClipFormat::kPlain, text));
  EXPECT_EQ(text, "\ta\tb\r\n\tc\td");
  ASSERT_TRUE(Grid_ClearBlock(grid.get(), CellBlock{1, 1, 1, 2}));
  ASSERT_TRUE(
      Clipboard_BuildBlockText(grid.get(), CellBlock{1, 1, 2, 2}, ClipFormat::kPlain, text));
  EXPECT_EQ(text, "\tb\r\n\td");
}

}  // namespace
