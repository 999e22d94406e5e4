#pragma once
// EngineWrapper: one table's engine handle, seen from the front-end. The front-end speaks UTF-16
// and (column, row); the engine speaks UTF-8 and (row, column). Each SpreadsheetWrapper_ function
// converts, calls one export and keeps the flags and the engine's cell cache in step.
//
// Interface thread only. The last-error text is one process-wide buffer shared by every wrapper:
// it describes the most recent failure of any of them. Functions return 1 on success and 0 on
// failure (storing the last error) unless their comment says otherwise. Rows are physical.
#include <cstdint>

#include "c_api/tablarium.h"

struct RowMap;

struct EngineWrapper {
  SpreadsheetWrapper* handle = nullptr;
  int32_t valid = 0;         // 1 once the handle exists
  int32_t csvDataReady = 0;  // loaded data reached the grid; the readers answer empty until then
  int32_t modified = 0;      // an edit, filter change, undo or redo went through the wrapper
  // The grid's row map: cell reads and writes take physical rows and hand the engine the
  // logical row it expects under a filter. Null passes rows through.
  const RowMap* rows = nullptr;
};

inline constexpr int kLastErrorCapacity = 2048;

void SpreadsheetWrapper_SetLastError(const char* msg);  // null empties it
const wchar_t* SpreadsheetWrapper_GetLastError();

int SpreadsheetWrapper_GlobalInit();
int SpreadsheetWrapper_IsInitialized();
EngineWrapper* SpreadsheetWrapper_Create();
void SpreadsheetWrapper_Destroy(EngineWrapper* w);

int SpreadsheetWrapper_SetCellText(EngineWrapper* w, int col, int row, const wchar_t* text);
int SpreadsheetWrapper_ClearCell(EngineWrapper* w, int col, int row);
int SpreadsheetWrapper_SetCellFormula(EngineWrapper* w, int col, int row, const wchar_t* formula);
int SpreadsheetWrapper_HasCellFormula(EngineWrapper* w, int col, int row, int* out);
int SpreadsheetWrapper_GetCellFormula(EngineWrapper* w, int col, int row, wchar_t* buf,
                                      int buf_len);
int SpreadsheetWrapper_Recalculate(EngineWrapper* w);
int SpreadsheetWrapper_Undo(EngineWrapper* w);
int SpreadsheetWrapper_Redo(EngineWrapper* w);
int SpreadsheetWrapper_CanUndo(EngineWrapper* w);  // 1 or 0, no last error
int SpreadsheetWrapper_CanRedo(EngineWrapper* w);
int SpreadsheetWrapper_ApplyFilter(EngineWrapper* w, int col, const wchar_t* pattern);
int SpreadsheetWrapper_ClearFilter(EngineWrapper* w, int col);
int SpreadsheetWrapper_ClearAllFilters(EngineWrapper* w);
int SpreadsheetWrapper_ExportCSV(EngineWrapper* w, const wchar_t* path);
int SpreadsheetWrapper_ExportCSVFiltered(EngineWrapper* w, const wchar_t* path);
void SpreadsheetWrapper_ClearCache(EngineWrapper* w);
void SpreadsheetWrapper_SetCacheSize(EngineWrapper* w, int n);

// The display text of an engine value in UTF-8: numbers as "%.15g" (written into number),
// booleans as TRUE or FALSE unless the engine gave a text, everything else the engine's text.
const char* CellValueDisplayText(const SS_CellValue& value, char (&number)[40]);

// Readers: neutral answers instead of errors. The text lives in the calling thread's conversion
// buffer until its next conversion.
const wchar_t* SpreadsheetWrapper_GetCellText(EngineWrapper* w, int col, int row);
int SpreadsheetWrapper_GetLastRow(EngineWrapper* w);     // the row count; 0 before data is ready
int SpreadsheetWrapper_GetLastColumn(EngineWrapper* w);  // the column count, likewise
