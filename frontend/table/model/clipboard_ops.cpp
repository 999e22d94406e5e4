#include "frontend/table/model/clipboard_ops.h"

#include <algorithm>
#include <new>

#include "frontend/common/model/logger.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/selection.h"
#include "frontend/table/model/viewport_cache.h"

namespace {

// Records read or written per engine call: a few megabytes, reused.
constexpr int kChunkCells = 4096;

// The runs of the shown rows among sheet rows [first, last] (`visible`: the grid's shown rows);
// returns how many rows they hold.
size_t RunsBetween(const Grid* grid, const std::vector<int>& visible, int first, int last,
                   std::vector<RowRun>& runs) {
  const auto begin = std::lower_bound(visible.begin(), visible.end(), first);
  const auto end = std::upper_bound(begin, visible.end(), last);
  RowMap_PhysicalRuns(grid, static_cast<int>(begin - visible.begin()),
                      static_cast<int>(end - visible.begin()) - 1, runs);
  return static_cast<size_t>(end - begin);
}

// One undo step around several range exports; a step that cannot be completed is dropped
// unrun, so a failure changes nothing and leaves nothing for Redo to apply.
class EngineBatch {
 public:
  EngineBatch(EngineWrapper* engine, const char* name)
      : engine_(engine), open_(Engine_BeginBatch(engine, name)) {}
  ~EngineBatch() {
    if (open_) Abort();
  }
  bool IsOpen() const { return open_; }
  bool Commit() {
    open_ = false;
    return Engine_EndBatch(engine_);
  }
  void Abort() {
    open_ = false;
    Engine_CancelBatch(engine_);
  }

 private:
  EngineWrapper* engine_;
  bool open_;
};

bool HoldsData(const SS_CellValue& value) {
  return value.has_formula ||
         (value.type != SS_VALUE_EMPTY && !(value.type == SS_VALUE_TEXT && value.text[0] == '\0'));
}

// Whether any cell of the ranges holds a value or a formula; read in chunks, stopping at the
// first one found.
bool RangesHoldData(const EngineWrapper* engine, const std::vector<SS_Range>& ranges) {
  std::vector<SS_CellValue> values;
  for (const SS_Range& range : ranges) {
    const int columns = range.end_col - range.start_col + 1;
    const int chunkRows = std::max(1, kChunkCells / columns);
    for (int r = range.start_row; r <= range.end_row; r += chunkRows) {
      const int n = std::min(chunkRows, range.end_row - r + 1);
      values.resize(static_cast<size_t>(n) * static_cast<size_t>(columns));
      const SS_Range part{r, range.start_col, r + n - 1, range.end_col};
      int32_t got = 0;
      if (!Engine_GetRangeValues(engine, part, values.data(), static_cast<int32_t>(values.size()),
                                 got)) {
        return true;  // unknown: let the clear decide
      }
      const auto end =
          values.begin() + std::clamp<int32_t>(got, 0, static_cast<int32_t>(n) * columns);
      if (std::any_of(values.begin(), end, HoldsData)) return true;
    }
  }
  return false;
}

// Clearing cells that hold nothing changes nothing: no undo step, no modified mark, and false,
// so that Delete and Cut do not report a change.
bool ClearRuns(Grid* grid, const std::vector<SS_Range>& ranges) {
  EngineWrapper* engine = Grid_Engine(grid);
  try {
    if (!RangesHoldData(engine, ranges)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  EngineBatch batch(engine, "Delete cells");
  if (!batch.IsOpen()) return false;
  for (const SS_Range& range : ranges) {
    if (!Engine_ClearRange(engine, range)) return false;
  }
  return batch.Commit();
}

// Adds the clear ranges of physical rows [first, last] and columns [firstCol, lastCol], cut to
// the stored extent; under a filter only the visible rows among them.
void AddClearRuns(const Grid* grid, const std::vector<int>* visible, int first, int last,
                  int firstCol, int lastCol, int32_t storedRow, int32_t storedCol,
                  std::vector<SS_Range>& ranges) {
  last = std::min(last, static_cast<int>(storedRow));
  lastCol = std::min(lastCol, static_cast<int>(storedCol));
  if (first > last || firstCol > lastCol) return;
  std::vector<RowRun> runs;
  if (visible != nullptr) {
    RunsBetween(grid, *visible, first, last, runs);
  } else {
    runs.push_back(RowRun{first, last - first + 1});
  }
  for (const RowRun& run : runs) {
    ranges.push_back(SS_Range{run.first, firstCol, run.first + run.count - 1, lastCol});
  }
}

// Writes the cells of data rows [dataRow, dataRow + count) too long for a record, whole, at
// sheet rows from `row` and columns from `column`.
bool SetLongCells(EngineWrapper* engine, const PasteData& data, int dataRow, int count, int row,
                  int column, std::string& scratch) {
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < data.columns; ++j) {
      const std::string_view cell = data.Cell(dataRow + i, j);
      if (cell.size() <= kPasteRecordBytes) continue;
      scratch.assign(cell);
      if (!Engine_SetCellText(engine, row + i, column + j, scratch)) return false;
    }
  }
  return true;
}

// The display text of a record, read whole from the engine when the record may have cut it (a
// cut on a character boundary stops up to three bytes short of the record's 255).
bool CellText(const EngineWrapper* engine, const SS_CellValue& value, int row, int column,
              char (&number)[40], std::string& whole, std::string_view& text) {
  text = CellValueDisplayText(value, number);
  if (text.size() + 3 < kRecordTextBytes) return true;
  if (!Engine_GetCellText(engine, row, column, whole)) return false;
  text = whole;
  return true;
}

}  // namespace

CellBlock Clipboard_SelectionBlock(Grid* grid) {
  CellBlock block;
  if (grid != nullptr && !Grid_GetSelectionBounds(grid, &block.firstCol, &block.firstRow,
                                                  &block.lastCol, &block.lastRow)) {
    block = CellBlock{grid->currentCol, grid->currentRow, grid->currentCol, grid->currentRow};
  }
  return block;
}

CopyOutcome Clipboard_CopySelection(Grid* grid, ClipFormat format, std::string& text) {
  text.clear();
  const CellBlock block = Clipboard_SelectionBlock(grid);
  if (!block.IsSet()) return CopyOutcome::kNothingSelected;
  return Clipboard_BuildBlockText(grid, block, format, text) ? CopyOutcome::kCopied
                                                             : CopyOutcome::kNothingRead;
}

const wchar_t* CopyOutcome_Notice(CopyOutcome outcome, bool cut) {
  switch (outcome) {
    case CopyOutcome::kCopied:
      return nullptr;
    case CopyOutcome::kNothingSelected:
      return cut ? L"Nothing is selected: nothing was cut, the clipboard is unchanged."
                 : L"Nothing is selected: nothing was copied, the clipboard is unchanged.";
    case CopyOutcome::kNothingRead:
      return cut ? L"The selection could not be read: nothing was cut, the clipboard is unchanged."
                 : L"The selection could not be read: nothing was copied, the clipboard is "
                   L"unchanged.";
  }
  return nullptr;
}

bool Clipboard_BuildBlockText(Grid* grid, const CellBlock& block, ClipFormat format,
                              std::string& text) {
  text.clear();
  if (grid == nullptr || !block.IsSet()) return false;
  const int firstCol = std::min(block.firstCol, block.lastCol);
  const int lastCol = std::min(std::max(block.firstCol, block.lastCol), grid->colCount - 1);
  const int firstRow = std::min(block.firstRow, block.lastRow);
  const int lastRow = std::min(std::max(block.firstRow, block.lastRow), grid->rowCount - 1);
  if (firstCol > lastCol || firstRow > lastRow) return false;
  const int columns = lastCol - firstCol + 1;

  std::vector<RowRun> runs;
  if (const std::vector<int>* visible = RowMap_ShownRows(grid)) {
    const size_t shown = RunsBetween(grid, *visible, firstRow, lastRow, runs);
    Logger_Print(LOG_LEVEL_DEBUG,
                 "[CopyCellsToClipboard] Filter active: copying %d visible rows out of %d total "
                 "rows in selection\n",
                 static_cast<int>(shown), lastRow - firstRow + 1);
  } else {
    runs.push_back(RowRun{firstRow, lastRow - firstRow + 1});
  }
  if (runs.empty()) return false;

  int totalRows = 0;
  for (const RowRun& run : runs) totalRows += run.count;
  ClipboardTextBuilder builder(format, columns, std::move(text));
  const EngineWrapper* engine = Grid_Engine(grid);
  try {
    if (engine == nullptr) {
      for (const RowRun& run : runs) {
        for (int r = run.first; r < run.first + run.count; ++r) {
          builder.BeginRow();
          for (int c = firstCol; c <= lastCol; ++c) builder.AddCell(GetCellValue(grid, c, r));
          builder.EndRow();
        }
      }
      text = builder.Take();
      return true;
    }
    // Chunks of a few thousand records: the text grows while the engine is read.
    const int chunkRows = std::max(1, kChunkCells / columns);
    std::vector<SS_CellValue> values(
        static_cast<size_t>(std::min(chunkRows, lastRow - firstRow + 1)) *
        static_cast<size_t>(columns));
    char number[40];
    std::string whole;
    std::string_view cell;
    for (const RowRun& run : runs) {
      for (int r = run.first; r < run.first + run.count; r += chunkRows) {
        const int n = std::min(chunkRows, run.first + run.count - r);
        const SS_Range range{r, firstCol, r + n - 1, lastCol};
        int32_t got = 0;
        if (!Engine_GetRangeValues(engine, range, values.data(),
                                   static_cast<int32_t>(values.size()), got) ||
            got != n * columns) {
          return false;
        }
        for (int i = 0; i < n; ++i) {
          builder.BeginRow();
          const SS_CellValue* row =
              values.data() + static_cast<size_t>(i) * static_cast<size_t>(columns);
          for (int c = 0; c < columns; ++c) {
            if (!CellText(engine, row[c], r + i, firstCol + c, number, whole, cell)) return false;
            builder.AddCell(cell);
          }
          builder.EndRow();
        }
        if (builder.Rows() == n && n < totalRows) {
          // One allocation for the whole text, sized by the rows seen so far with room to
          // spare: a short guess would copy the text, and untouched room costs no memory.
          builder.Reserve(builder.Size() / static_cast<size_t>(n) * static_cast<size_t>(totalRows) *
                          3 / 2);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  text = builder.Take();
  return true;
}

PasteCheck Clipboard_Paste(Grid* grid, const PasteTarget& target, std::wstring_view text) {
  if (grid == nullptr) return PasteCheck::kEmpty;
  PasteData data;
  if (!ParsePasteText(text, data)) return PasteCheck::kEmpty;
  Logger_Print(LOG_LEVEL_DEBUG, "[PasteCellsFromClipboard] Data size: %d rows x %d columns\n",
               data.rows, data.columns);
  return Clipboard_PasteData(grid, target, data);
}

PasteCheck Clipboard_PasteData(Grid* grid, const PasteTarget& target, const PasteData& data) {
  if (grid == nullptr) return PasteCheck::kEmpty;
  // Rows count among the visible ones: the data goes to the rows the user sees.
  const std::vector<int>* visible = RowMap_ShownRows(grid);
  long long row = target.row, rowLimit = grid->rowCount;
  if (visible != nullptr) {
    row = RowMap_GetLogicalRow(grid, target.row);
    rowLimit = static_cast<long long>(visible->size());
  }
  const PasteCheck check =
      CheckPasteFit(data.rows, data.columns, target.selectionRows, target.selectionColumns, row,
                    target.column, rowLimit, grid->colCount);
  if (check == PasteCheck::kSizeMismatch) MultiSelection_Forget(grid);
  if (check != PasteCheck::kOk) {
    Logger_Print(LOG_LEVEL_DEBUG, "[PasteCellsFromClipboard] Refused: check %d\n",
                 static_cast<int>(check));
    return check;
  }

  EngineWrapper* engine = Grid_Engine(grid);
  if (engine == nullptr) {
    std::wstring value;
    for (int i = 0; i < data.rows; ++i) {
      for (int j = 0; j < data.columns; ++j) {
        tablarium::frontend::Utf8ToWide(data.Cell(i, j), value);
        SetCellValue(grid, target.column + j, target.row + i, value.c_str());
      }
    }
    Logger_Print(LOG_LEVEL_DEBUG,
                 "[PasteCellsFromClipboard] Auto-fitting %d columns after paste (fallback "
                 "mode)...\n",
                 data.columns);
  } else {
    std::vector<RowRun> runs;
    if (visible != nullptr) {
      RowMap_PhysicalRuns(grid, static_cast<int>(row), static_cast<int>(row) + data.rows - 1, runs);
    } else {
      runs.push_back(RowRun{target.row, data.rows});
    }
    // Records a chunk of rows at a time, all in one batch.
    const int chunkRows = std::max(1, kChunkCells / data.columns);
    std::vector<SS_CellValue> records;
    try {
      records.resize(static_cast<size_t>(std::min(chunkRows, data.rows)) *
                     static_cast<size_t>(data.columns));
    } catch (const std::bad_alloc&) {
      return PasteCheck::kEngineFailed;
    }
    std::string longText;
    EngineBatch batch(engine, "Paste cells");
    if (!batch.IsOpen()) return PasteCheck::kEngineFailed;
    int dataRow = 0;
    for (const RowRun& run : runs) {
      for (int r = run.first; r < run.first + run.count; r += chunkRows) {
        const int n = std::min(chunkRows, run.first + run.count - r);
        data.FillRecords(dataRow, n, records.data());
        const SS_Range range{r, target.column, r + n - 1, target.column + data.columns - 1};
        if (!Engine_SetRangeValues(engine, range, records.data(), n * data.columns) ||
            !SetLongCells(engine, data, dataRow, n, r, target.column, longText)) {
          return PasteCheck::kEngineFailed;
        }
        dataRow += n;
      }
    }
    if (!batch.Commit()) return PasteCheck::kEngineFailed;
    Logger_Print(LOG_LEVEL_DEBUG,
                 "[PasteCellsFromClipboard] Auto-fitting %d columns after paste...\n",
                 data.columns);
  }
  for (int j = 0; j < data.columns; ++j) Grid_AutoFitColumn(grid, target.column + j);
  Grid_SelectionChanged(grid);  // the selected cell may hold something else now
  return PasteCheck::kOk;
}

bool Grid_ClearSelectionRanges(Grid* grid) {
  EngineWrapper* engine = Grid_Engine(grid);
  if (engine == nullptr) return false;
  int32_t count = 0;
  if (!Engine_SelectionRanges(engine, nullptr, 0, count) || count <= 0) return false;
  std::vector<SS_Range> selection(static_cast<size_t>(count));
  if (!Engine_SelectionRanges(engine, selection.data(), count, count)) return false;
  selection.resize(
      static_cast<size_t>(std::clamp(count, 0, static_cast<int32_t>(selection.size()))));

  const std::vector<int>* visible = RowMap_ShownRows(grid);
  int32_t storedRow = 0, storedCol = 0;
  Engine_StoredExtent(engine, storedRow, storedCol);
  std::vector<SS_Range> ranges;
  for (const SS_Range& s : selection) {
    // A range whose end row is hidden is reported as -1s; its rows cannot be known. Nor can
    // the rows of any range while the engine filters and the map could not be built.
    if (s.start_row < 0 || s.start_col < 0 || s.end_row < s.start_row || s.end_col < s.start_col ||
        RowMap_FromEngineRow(grid, s.start_row) < 0) {
      continue;
    }
    if (visible != nullptr) {
      // Reported rows are logical rows: positions among the visible rows.
      std::vector<RowRun> runs;
      RowMap_PhysicalRuns(grid, s.start_row, s.end_row, runs);
      for (const RowRun& run : runs) {
        AddClearRuns(grid, nullptr, run.first, run.first + run.count - 1, s.start_col, s.end_col,
                     storedRow, storedCol, ranges);
      }
    } else {
      AddClearRuns(grid, nullptr, s.start_row, s.end_row, s.start_col, s.end_col, storedRow,
                   storedCol, ranges);
    }
  }
  return ClearRuns(grid, ranges);
}

bool Grid_ClearBlock(Grid* grid, const CellBlock& block) {
  if (grid == nullptr || !block.IsSet()) return false;
  const int firstCol = std::min(block.firstCol, block.lastCol);
  const int lastCol = std::max(block.firstCol, block.lastCol);
  const int firstRow = std::min(block.firstRow, block.lastRow);
  const int lastRow = std::max(block.firstRow, block.lastRow);
  const EngineWrapper* engine = Grid_Engine(grid);
  if (engine == nullptr) {
    bool cleared = false;
    for (int c = firstCol; c <= std::min(lastCol, grid->colCount - 1); ++c) {
      for (int r = firstRow; r <= std::min(lastRow, grid->rowCount - 1); ++r) {
        cleared = cleared || !GetCellValue(grid, c, r).empty();
        Grid_ClearLocalCell(grid, c, r);
      }
    }
    return cleared;
  }
  int32_t storedRow = 0, storedCol = 0;
  Engine_StoredExtent(engine, storedRow, storedCol);
  std::vector<SS_Range> ranges;
  AddClearRuns(grid, RowMap_ShownRows(grid), firstRow, lastRow, firstCol, lastCol, storedRow,
               storedCol, ranges);
  return ClearRuns(grid, ranges);
}

bool Grid_DeleteSelectedCells(Grid* grid, const CellBlock& bounds) {
  if (grid == nullptr) return false;
  const EngineWrapper* engine = Grid_Engine(grid);
  int32_t ranges = 0;
  const bool cleared =
      engine != nullptr && Engine_SelectionRanges(engine, nullptr, 0, ranges) && ranges > 0
          ? Grid_ClearSelectionRanges(grid)
          : Grid_ClearBlock(grid, bounds);
  if (cleared) Grid_SelectionChanged(grid);  // the selected cell's formula went with its text
  return cleared;
}

DeleteOutcome Clipboard_DeleteSelection(Grid* grid) {
  const CellBlock block = Clipboard_SelectionBlock(grid);
  if (Grid_DeleteSelectedCells(grid, block)) return DeleteOutcome::kDeleted;
  const std::vector<int>* visible = grid != nullptr ? RowMap_ShownRows(grid) : nullptr;
  if (visible == nullptr || !block.IsSet()) return DeleteOutcome::kNothingStored;
  const int first = std::min(block.firstRow, block.lastRow);
  const int last = std::max(block.firstRow, block.lastRow);
  const auto shown = std::lower_bound(visible->begin(), visible->end(), first);
  return shown == visible->end() || *shown > last ? DeleteOutcome::kRowsHidden
                                                  : DeleteOutcome::kNothingStored;
}

const wchar_t* DeleteOutcome_Notice(DeleteOutcome outcome) {
  return outcome == DeleteOutcome::kRowsHidden
             ? L"The selected rows are hidden by a filter: nothing was deleted."
             : nullptr;
}
