#include "frontend/table/model/structure_edit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "frontend/common/model/logger.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/animations.h"
#include "frontend/table/model/clipboard_ops.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/grid_input.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/model/visible_range.h"

namespace {

// Process-wide: row inserts and deletes of all tables are refused while one runs.
std::atomic<int> g_insertingRows{0};
std::atomic<int> g_deletingRows{0};

class BusyFlag {
 public:
  explicit BusyFlag(std::atomic<int>& flag) : flag_(flag) {
    int expected = 0;
    taken_ = flag_.compare_exchange_strong(expected, 1);
  }
  ~BusyFlag() {
    if (taken_) flag_.exchange(0);
  }
  bool Taken() const { return taken_; }

 private:
  std::atomic<int>& flag_;
  bool taken_ = false;
};

void RenumberRows(Grid* grid) {
  for (size_t i = 0; i < grid->rows.size(); ++i) grid->rows[i].number = static_cast<int>(i) + 1;
}

// Headers name the column the engine addresses: after an insert, delete or move the letters
// follow the position, so no two headers repeat a name.
void RenameColumns(Grid* grid, int from) {
  for (int c = std::max(0, from); c < grid->colCount; ++c) {
    FormatColumnName(c, grid->columns[static_cast<size_t>(c)].name, 4);
  }
}

// The engine's edit moved its generation, so the row map and checkpoints are rebuilt on their
// next use; what depends on the grid's own row records is redone here.
void AfterRowChange(Grid* grid) {
  RenumberRows(grid);
  Grid_RecountUnevenRows(grid);
  Checkpoints_RecheckUniformity(grid);
  RowMap_HeightsChanged(grid);
}

bool SingleCellSelected(const Grid* grid) {
  return grid->currentCol >= 0 && grid->currentRow >= 0 && !MultiSelection_IsActive(grid);
}

// Where an index lands when [position, position + count) is removed.
int AfterRemoval(int index, int position, int count, int remaining) {
  if (index < position) return index;
  if (index < position + count) return std::max(0, std::min(position, remaining - 1));
  return index - count;
}

// The engine's filters name columns by position: they are dropped before a move.
void ClearFiltersForMove(Grid* grid) {
  EngineWrapper* engine = Grid_Engine(grid);
  SS_FilterStats stats{};
  const bool engineFiltered = Engine_FilterStats(engine, stats) && stats.any_filter_active;
  const bool texts = std::any_of(grid->filterTexts.begin(), grid->filterTexts.end(),
                                 [](const std::wstring& t) { return !t.empty(); });
  if (!engineFiltered && !texts) return;
  SpreadsheetWrapper_ClearAllFilters(engine);
  if (SearchBox_CollectionFilterOn(grid) || stats.collection_filter) {
    Engine_CollectionShow(engine, false);  // the grid's flag and the engine stay alike
  }
  for (std::wstring& text : grid->filterTexts) text.clear();
  for (GridColumn& column : grid->columns) column.filterApplied = 0;
  SearchBox_SetCollectionFilter(grid, false);
}

template <class T>
void MoveEntry(std::vector<T>& items, int from, int to) {
  const auto f = items.begin() + from, t = items.begin() + to;
  if (from < to) {
    std::rotate(f, f + 1, t + 1);
  } else {
    std::rotate(t, f, f + 1);
  }
}

void MoveLocalCells(Grid* grid, int from, int to) {
  if (static_cast<size_t>(std::max(from, to)) >= grid->cells.size()) return;
  MoveEntry(grid->cells, from, to);
  for (int c = std::min(from, to); c <= std::max(from, to); ++c) {
    for (GridCell& cell : grid->cells[static_cast<size_t>(c)]) cell.column = c;
  }
}

constexpr size_t kJournalSteps = 256;

// The description of the step the engine's undo (or redo) would run; empty when none.
std::string HistoryDescription(const EngineWrapper* engine, bool redo) {
  char text[512];
  return Engine_HistoryDescription(engine, redo, text, sizeof text) ? std::string(text)
                                                                    : std::string();
}

StructureStep Step(StructureStep::Kind kind, int position, int count) {
  StructureStep step;
  step.kind = kind;
  step.position = position;
  step.count = count;
  return step;
}

LineEdit EditOf(const StructureStep& step, bool forward) {
  LineEdit edit;
  switch (step.kind) {
    case StructureStep::kInsertColumns:
    case StructureStep::kDeleteColumns:
    case StructureStep::kInsertRows:
    case StructureStep::kDeleteRows: {
      const bool insert =
          step.kind == StructureStep::kInsertColumns || step.kind == StructureStep::kInsertRows;
      edit.kind = insert == forward ? LineEdit::kInsert : LineEdit::kRemove;
      edit.columns =
          step.kind == StructureStep::kInsertColumns || step.kind == StructureStep::kDeleteColumns;
      edit.position = step.position;
      edit.count = step.count;
      break;
    }
    case StructureStep::kMoveColumn:
      edit.kind = LineEdit::kMove;
      edit.columns = true;
      edit.position = forward ? step.position : step.count;
      edit.count = forward ? step.count : step.position;
      break;
  }
  return edit;
}

// The search hits and cell flashes follow a step the engine has just made, undone or redone:
// hits in removed lines are kept in the step, for the way back to put them in again.
void FollowLines(Grid* grid, StructureStep& step, bool forward) {
  const LineEdit edit = EditOf(step, forward);
  AnimationSystem_FollowLines(grid, edit);
  std::vector<KeptHit> removed = SearchBox_FollowLines(grid, edit);
  if (edit.kind == LineEdit::kRemove) {
    step.hits = std::move(removed);
  } else if (edit.kind == LineEdit::kInsert) {
    SearchBox_PutBackHits(grid, step.hits);
    step.hits.clear();
  }
}

// Records a structure edit the engine has just made an undo step of.
void Journal(Grid* grid, StructureStep step) {
  StructureJournal& j = grid->structureJournal;
  try {
    FollowLines(grid, step, true);
    j.redo.clear();
    step.description = HistoryDescription(Grid_Engine(grid), false);
    if (step.description.empty()) return;
    if (j.undo.size() >= kJournalSteps) j.undo.erase(j.undo.begin());
    j.undo.push_back(std::move(step));
  } catch (const std::bad_alloc&) {
    j.undo.clear();  // unmatched steps fall back to growing the grid at its ends
    j.redo.clear();
  }
}

void AfterReplayedRows(Grid* grid) {
  RenumberRows(grid);
  Grid_RecountUnevenRows(grid);
  Checkpoints_RowsChanged(grid);
}

// Puts `count` records at `position` back (the ones a removal kept, else new ones) or takes them
// out (keeping them for the way back). False when the grid does not reach that far.
template <class T>
bool ReplaceRecords(std::vector<T>& items, int position, int count, bool insert,
                    std::vector<T>& kept, const T& fresh) {
  const auto at = items.begin() + position;
  if (insert) {
    if (position > static_cast<int>(items.size())) return false;
    if (kept.size() == static_cast<size_t>(count)) {
      items.insert(at, kept.begin(), kept.end());
    } else {
      items.insert(at, static_cast<size_t>(count), fresh);
    }
    return true;
  }
  if (position + count > static_cast<int>(items.size())) return false;
  kept.assign(at, at + count);
  items.erase(at, at + count);
  return true;
}

// Replays a journal entry on the grid's records: as the edit did (forward) or as its undo.
void ReplayStep(Grid* grid, StructureStep& step, bool forward) {
  const int position = step.position, count = step.count;
  switch (step.kind) {
    case StructureStep::kInsertColumns:
    case StructureStep::kDeleteColumns: {
      const bool insert = (step.kind == StructureStep::kInsertColumns) == forward;
      if (!insert && position + count > grid->colCount) return;
      GridColumn fresh;
      if (!ReplaceRecords(grid->columns, position, count, insert, step.columns, fresh) ||
          !ReplaceRecords(grid->filterTexts, position, count, insert, step.filterTexts,
                          std::wstring())) {
        grid->filterTexts.resize(grid->columns.size());
      }
      grid->colCount = static_cast<int>(grid->columns.size());
      RenameColumns(grid, position);
      return;
    }
    case StructureStep::kInsertRows:
    case StructureStep::kDeleteRows: {
      const bool insert = (step.kind == StructureStep::kInsertRows) == forward;
      if (ReplaceRecords(grid->rows, position, count, insert, step.rows, GridRow{})) {
        grid->rowCount = static_cast<int>(grid->rows.size());
        AfterReplayedRows(grid);
      }
      return;
    }
    case StructureStep::kMoveColumn: {
      const int from = forward ? position : count, to = forward ? count : position;
      if (std::max(from, to) >= grid->colCount) return;
      MoveEntry(grid->columns, from, to);
      MoveEntry(grid->filterTexts, from, to);
      RenameColumns(grid, std::min(from, to));
      return;
    }
  }
}

bool IsColumnStep(const StructureStep& step) {
  return step.kind == StructureStep::kInsertColumns || step.kind == StructureStep::kDeleteColumns ||
         step.kind == StructureStep::kMoveColumn;
}

// The engine's criteria do not follow an undone or redone column step as the drawn texts do: an
// order change carries none with it, and a deleted column's criterion is gone for good. They are
// set again from the texts that were in force, so each filters the column it is drawn under and
// nothing filters without one.
void FiltersFromTexts(Grid* grid) {
  EngineWrapper* engine = Grid_Engine(grid);
  if (engine == nullptr || grid->filtersVisible == 0) return;  // hidden, the engine holds none
  SS_FilterStats stats{};
  const bool engineFiltered = Engine_FilterStats(engine, stats) && stats.filter_count > 0;
  const bool inForce =
      std::any_of(grid->columns.begin(), grid->columns.end(),
                  [](const GridColumn& column) { return column.filterApplied != 0; });
  if (!engineFiltered && !inForce) return;
  SpreadsheetWrapper_ClearAllFilters(engine);  // the collection filter stays on
  const size_t columns = std::min(grid->columns.size(), grid->filterTexts.size());
  for (size_t c = 0; c < columns; ++c) {
    int& applied = grid->columns[c].filterApplied;
    // A refused text stays drawn, in force no more, as a text Enter could not apply.
    if (applied != 0) {
      applied = SpreadsheetWrapper_ApplyFilter(engine, static_cast<int>(c),
                                               grid->filterTexts[c].c_str()) != 0
                    ? 1
                    : 0;
    }
  }
}

bool HistoryStep(Grid* grid, bool undo) {
  if (grid == nullptr || grid->spreadsheet == nullptr) return false;
  EngineWrapper* w = grid->spreadsheet;
  if ((undo ? SpreadsheetWrapper_CanUndo(w) : SpreadsheetWrapper_CanRedo(w)) == 0) return false;
  const std::string description = HistoryDescription(w, !undo);
  if ((undo ? SpreadsheetWrapper_Undo(w) : SpreadsheetWrapper_Redo(w)) == 0) return false;
  // The engine does not say where a step acted; the journal does for the grid's own edits.
  StructureJournal& j = grid->structureJournal;
  std::vector<StructureStep>& from = undo ? j.undo : j.redo;
  std::vector<StructureStep>& to = undo ? j.redo : j.undo;
  bool columnStep = false;
  if (!description.empty() && !from.empty() && from.back().description == description) {
    try {
      columnStep = IsColumnStep(from.back());
      // Its column may move: the text typed is dropped as Escape drops it.
      if (columnStep) Grid_CancelFilterInput(grid);
      ReplayStep(grid, from.back(), !undo);
      FollowLines(grid, from.back(), !undo);
      to.push_back(std::move(from.back()));
      from.pop_back();
    } catch (const std::bad_alloc&) {
      j.undo.clear();
      j.redo.clear();
    }
  }
  // A step that brought rows or columns back must not leave them outside the grid.
  int32_t lastRow = -1, lastCol = -1;
  Engine_StoredExtent(w, lastRow, lastCol);
  EnsureGridSize(grid, lastCol + 1, lastRow + 1);
  if (columnStep) FiltersFromTexts(grid);
  GridClearData(grid);
  Grid_SelectionChanged(grid);  // the step may have changed the selected cell's formula
  return true;
}

// Inserts `count` rows at sheet row `physical`, which a caller has checked lies in the grid.
bool InsertRowsAt(Grid* grid, int physical, int count) {
  BusyFlag busy(g_insertingRows);
  if (!busy.Taken()) return false;
  if (count < 1 || count > kMaxInsertRows || Grid_Engine(grid) == nullptr) return false;
  if (physical < 0 || physical > grid->rowCount) return false;  // the grid does not reach it
  if (!Engine_InsertRows(Grid_Engine(grid), physical, count)) return false;
  try {
    grid->rows.insert(grid->rows.begin() + physical, static_cast<size_t>(count), GridRow{});
  } catch (const std::bad_alloc&) {
    return false;  // the grid stays smaller than the table until it grows again
  }
  grid->rowCount += count;
  AfterRowChange(grid);
  Journal(grid, Step(StructureStep::kInsertRows, physical, count));
  Grid_SelectionChanged(grid);  // formulas follow the rows they read
  return true;
}

}  // namespace

int LineEdit_Apply(const LineEdit& edit, int index) {
  const int at = edit.position, n = edit.count;
  switch (edit.kind) {
    case LineEdit::kInsert:
      return index < at ? index : index + n;
    case LineEdit::kRemove:
      if (index < at) return index;
      return index < at + n ? -1 : index - n;
    case LineEdit::kMove:
      if (index == at) return n;
      if (n < at && index >= n && index < at) return index + 1;
      if (n > at && index > at && index <= n) return index - 1;
      return index;
  }
  return index;
}

bool Grid_InsertRows(Grid* grid, int position, int count) {
  if (grid == nullptr) return false;
  int physical = position;
  if (RowMap_Active(grid)) {
    physical = RowMap_InsertionRow(grid, position);
    if (physical < 0) return false;
  } else if (position < 0 || position > grid->rowCount) {
    return false;
  }
  return InsertRowsAt(grid, physical, count);
}

bool Grid_InsertRowsAfter(Grid* grid, int row, int count) {
  if (grid == nullptr) return false;
  if (!RowMap_Active(grid)) {
    return row >= 0 && row < grid->rowCount && InsertRowsAt(grid, row + 1, count);
  }
  const int physical = RowMap_GetPhysicalRow(grid, row);
  return physical >= 0 && InsertRowsAt(grid, physical + 1, count);
}

bool Grid_DeleteRows(Grid* grid, int position, int count) {
  if (grid == nullptr) return false;
  BusyFlag busy(g_deletingRows);
  if (!busy.Taken()) return false;
  if (count < 1 || Grid_Engine(grid) == nullptr) return false;
  int start = position, n = 0;
  if (RowMap_Active(grid)) {
    RowRun run;
    if (!RowMap_DeletionRun(grid, position, count, &run)) return false;
    start = run.first;
    n = run.count;
  } else {
    if (position < 0 || position >= grid->rowCount) return false;
    n = std::min(count, grid->rowCount - position);
  }
  if (start >= grid->rowCount) return false;
  n = std::min(n, grid->rowCount - start);
  if (!Engine_DeleteRows(Grid_Engine(grid), start, n)) return false;
  StructureStep step = Step(StructureStep::kDeleteRows, start, n);
  step.rows.assign(grid->rows.begin() + start, grid->rows.begin() + start + n);
  Journal(grid, std::move(step));
  grid->rows.erase(grid->rows.begin() + start, grid->rows.begin() + start + n);
  grid->rowCount -= n;
  AfterRowChange(grid);
  if (SingleCellSelected(grid) && grid->currentRow >= start) {
    SetSingleSelection(grid, grid->currentCol,
                       AfterRemoval(grid->currentRow, start, n, grid->rowCount));
  }
  Grid_SelectionChanged(grid);  // formulas follow the rows they read
  return true;
}

bool Grid_InsertColumns(Grid* grid, int position, int count) {
  if (grid == nullptr || position < 0 || position > grid->colCount || count < 1 ||
      Grid_Engine(grid) == nullptr) {
    return false;
  }
  Grid_CancelFilterInput(grid);  // the input's column may move
  if (!Engine_InsertColumns(Grid_Engine(grid), position, count)) return false;
  try {
    grid->columns.reserve(grid->columns.size() + static_cast<size_t>(count));
    grid->filterTexts.reserve(grid->filterTexts.size() + static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  GridColumn fresh;
  fresh.color = Color4{0.9f, 0.9f, 0.9f, 1.0f};
  grid->columns.insert(grid->columns.begin() + position, static_cast<size_t>(count), fresh);
  grid->filterTexts.insert(grid->filterTexts.begin() + position, static_cast<size_t>(count),
                           std::wstring());
  grid->colCount += count;
  RenameColumns(grid, position);
  Journal(grid, Step(StructureStep::kInsertColumns, position, count));
  Grid_SelectionChanged(grid);  // formulas follow the columns they read
  return true;
}

bool Grid_DeleteColumns(Grid* grid, int position, int count) {
  if (grid == nullptr || position < 0 || position >= grid->colCount || count < 1 ||
      Grid_Engine(grid) == nullptr) {
    return false;
  }
  count = std::min(count, grid->colCount - position);
  Grid_CancelFilterInput(grid);  // the input's column may move or go
  if (!Engine_DeleteColumns(Grid_Engine(grid), position, count)) return false;
  StructureStep step = Step(StructureStep::kDeleteColumns, position, count);
  step.columns.assign(grid->columns.begin() + position, grid->columns.begin() + position + count);
  step.filterTexts.assign(grid->filterTexts.begin() + position,
                          grid->filterTexts.begin() + position + count);
  Journal(grid, std::move(step));
  grid->columns.erase(grid->columns.begin() + position, grid->columns.begin() + position + count);
  grid->filterTexts.erase(grid->filterTexts.begin() + position,
                          grid->filterTexts.begin() + position + count);
  grid->colCount -= count;
  RenameColumns(grid, position);
  if (SingleCellSelected(grid) && grid->currentCol >= position) {
    SetSingleSelection(grid, AfterRemoval(grid->currentCol, position, count, grid->colCount),
                       grid->currentRow);
  }
  Grid_SelectionChanged(grid);  // formulas follow the columns they read
  return true;
}

bool MoveColumn(Grid* grid, int from, int to) {
  if (grid == nullptr || from == to || from < 0 || to < 0 || from >= grid->colCount ||
      to >= grid->colCount) {
    return false;
  }
  const LineEdit moved{LineEdit::kMove, true, from, to};
  Grid_CancelFilterInput(grid);  // the input's column may move
  if (EngineWrapper* engine = Grid_Engine(grid)) {
    ClearFiltersForMove(grid);
    if (!Engine_MoveColumn(engine, from, to)) {
      Logger_Print(LOG_LEVEL_ERROR, "[MoveColumn] Move failed (%d): %ls\n", from,
                   SpreadsheetWrapper_GetLastError());
      return false;
    }
    SpreadsheetWrapper_ClearCache(engine);
    if (SpreadsheetWrapper_Recalculate(engine) == 0) {
      Logger_Print(LOG_LEVEL_WARN, "[MoveColumn] Recalculation failed after the move\n");
    }
    Journal(grid, Step(StructureStep::kMoveColumn, from, to));
  } else {
    MoveLocalCells(grid, from, to);
  }
  MoveEntry(grid->columns, from, to);
  MoveEntry(grid->filterTexts, from, to);
  RenameColumns(grid, std::min(from, to));
  if (SingleCellSelected(grid)) {
    SetSingleSelection(grid, LineEdit_Apply(moved, grid->currentCol), grid->currentRow);
  }
  int first = 0, last = 0;
  if (MultiSelection_Columns(grid, &first, &last)) {
    MultiSelection_SetColumns(grid, LineEdit_Apply(moved, first), LineEdit_Apply(moved, last));
  }
  if (grid->spreadsheet != nullptr) {
    for (int c = std::min(from, to); c <= std::max(from, to); ++c) Grid_AutoFitColumn(grid, c);
  }
  Grid_SelectionChanged(grid);
  return true;
}

void Grid_UpdateColumnDrag(Grid* grid, float x) {
  int source = -1, target = -1;
  if (grid == nullptr || !ColumnDrag_Columns(grid, &source, &target) || x < grid->rowHeaderWidth) {
    return;
  }
  const double gx = static_cast<double>(x) - grid->rowHeaderWidth + grid->scrollX;
  double left = 0;
  for (int c = 0; c < grid->colCount; ++c) {
    const double right = left + grid->columns[static_cast<size_t>(c)].width;
    if (gx >= left && gx < right) {
      ColumnDrag_SetTarget(grid, c);
      return;
    }
    left = right;
  }
}

bool Grid_EndColumnDrag(Grid* grid) {
  if (grid == nullptr) return false;
  int source = -1, target = -1;
  bool moved = false;
  if (ColumnDrag_Columns(grid, &source, &target) && source >= 0 && target >= 0 &&
      target != source) {
    moved = MoveColumn(grid, source, target);
  }
  ColumnDrag_Reset(grid);
  return moved;
}

bool Grid_CanUndo(Grid* grid) {
  return grid != nullptr && SpreadsheetWrapper_CanUndo(grid->spreadsheet) != 0;
}

bool Grid_CanRedo(Grid* grid) {
  return grid != nullptr && SpreadsheetWrapper_CanRedo(grid->spreadsheet) != 0;
}

bool Grid_NextStepIsStructureEdit(Grid* grid, bool redo, std::string* description) {
  if (grid == nullptr || grid->spreadsheet == nullptr) return false;
  const std::string next = HistoryDescription(grid->spreadsheet, redo);
  const std::vector<StructureStep>& from =
      redo ? grid->structureJournal.redo : grid->structureJournal.undo;
  if (description != nullptr) *description = next;
  return !next.empty() && !from.empty() && from.back().description == next;
}

bool Grid_Undo(Grid* grid) {
  return HistoryStep(grid, true);
}

bool Grid_Redo(Grid* grid) {
  return HistoryStep(grid, false);
}

void Grid_SetFiltersInForce(Grid* grid) {
  if (grid != nullptr) FiltersFromTexts(grid);
}

bool Grid_SavesVisibleRowsOnly(const Grid* grid) {
  return grid->filtersVisible != 0 || RowMap_Active(grid) || SearchBox_CollectionFilterOn(grid);
}

bool Grid_SaveSpreadsheetFile(Grid* grid, const wchar_t* path) {
  if (grid == nullptr || grid->spreadsheet == nullptr || path == nullptr) {
    SpreadsheetWrapper_SetLastError("No table to save");
    return false;
  }
  const int ok = Grid_SavesVisibleRowsOnly(grid)
                     ? SpreadsheetWrapper_ExportCSVFiltered(grid->spreadsheet, path)
                     : SpreadsheetWrapper_ExportCSV(grid->spreadsheet, path);
  return ok != 0;
}

std::unique_ptr<char[]> Utf16ToUtf8Alloc(const wchar_t* text) {
  if (text == nullptr) return nullptr;
  const std::string utf8 = tablarium::frontend::WideToUtf8(text);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[utf8.size() + 1]);
  if (copy != nullptr) std::memcpy(copy.get(), utf8.c_str(), utf8.size() + 1);
  return copy;
}
