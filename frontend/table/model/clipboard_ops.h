#pragma once
// Copy, paste and clearing of blocks of cells between the grid and its engine. The texts are
// read from the engine, never from the viewport cache, so a block larger than the view copies
// whole; writes go to the engine as one undo step, or into the local cells without an engine.
// Interface thread only; the clipboard itself belongs to the window part.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/table/model/clipboard_text.h"

struct Grid;

// A rectangle of cells, ends included; rows are physical.
struct CellBlock {
  int firstCol = -1, firstRow = -1, lastCol = -1, lastRow = -1;
  bool IsSet() const { return firstCol >= 0 && firstRow >= 0 && lastCol >= 0 && lastRow >= 0; }
};

// The text of the block in the given form, UTF-8 (clipboard_text.h). Under a filter only the
// visible rows of the block are copied. False when the block is not set, no row is left or the
// engine fails; `text` is then empty.
bool Clipboard_BuildBlockText(Grid* grid, const CellBlock& block, ClipFormat format,
                              std::string& text);

// The selection's bounds, or the current cell while the engine holds no usable range; not set
// when nothing is selected.
CellBlock Clipboard_SelectionBlock(Grid* grid);

// Copy and Cut of the selection. Nothing selected (a second click on the current cell clears
// the selection) or nothing read copies nothing, and the clipboard must keep what it holds: the
// window says why on the status line instead.
enum class CopyOutcome { kCopied, kNothingSelected, kNothingRead };
CopyOutcome Clipboard_CopySelection(Grid* grid, ClipFormat format, std::string& text);
// The status line's words for a copy or cut that put nothing on the clipboard; null after a copy.
const wchar_t* CopyOutcome_Notice(CopyOutcome outcome, bool cut);

// Where a paste goes: the top-left cell (physical row) and the size of the selection there.
struct PasteTarget {
  int column = 0, row = 0;
  int selectionRows = 1, selectionColumns = 1;
};
// Pastes tab-separated text as one undo step "Paste cells". Under a filter the rows go to the
// visible rows from the target down. A failed check or write changes no cell; a size mismatch
// also ends the drag selection. The caller shows PasteCheck_Message when there is one.
PasteCheck Clipboard_Paste(Grid* grid, const PasteTarget& target, std::wstring_view text);
// The same with parsed data (the benchmark times the writes alone).
PasteCheck Clipboard_PasteData(Grid* grid, const PasteTarget& target, const PasteData& data);

// Empties the cells of the engine's selection ranges as one undo step "Delete cells": only the
// ranges' own cells, hidden rows kept, clipped to the stored data, one range export per run of
// consecutive rows. False when the engine holds no selection, the cells hold nothing or a write
// fails (nothing then changes).
bool Grid_ClearSelectionRanges(Grid* grid);
// The same for one block (physical rows; hidden rows kept), for a selection the engine does not
// hold; without an engine the local cells are emptied. False when nothing was there to clear.
bool Grid_ClearBlock(Grid* grid, const CellBlock& block);
// Delete, Cut and Select All + Delete: the engine's selection ranges when it holds any, else the
// selection's bounds.
bool Grid_DeleteSelectedCells(Grid* grid, const CellBlock& bounds);

// Delete of the selection. Cells the filters hide are not deleted, and a Delete on them alone
// would change nothing on screen: the window says why on the status line, as for a copy.
enum class DeleteOutcome { kDeleted, kNothingStored, kRowsHidden };
DeleteOutcome Clipboard_DeleteSelection(Grid* grid);
// The status line's words for a Delete that left hidden cells alone; null otherwise (empty cells
// stay empty without a word).
const wchar_t* DeleteOutcome_Notice(DeleteOutcome outcome);
