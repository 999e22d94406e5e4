/*
 * Turns front-end calls into single engine calls and records what each one changed. An edit checks
 * the handle, maps the shown row through the wrapper's row map, converts the text to UTF-8, calls
 * the engine, and only on success reaches the shared step that marks the table modified and moves
 * its generation. Failures pass through two small helpers that fill one process-wide message
 * buffer and return 0. Global initialization must succeed before a wrapper can be created, and the
 * text and count readers answer empty or 0 until loaded data is marked ready.
 */
#include "frontend/table/model/engine_wrapper.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/row_map.h"

using tablarium::frontend::Utf8ToUtf16;
using tablarium::frontend::WideToUtf8;

namespace {

bool g_initialized = false;
int g_liveWrappers = 0;  // only for diagnostics
// Successful calls leave the old message in place, so it means something only right after a call
// that reported failure.
wchar_t g_lastError[kLastErrorCapacity] = L"";

bool HasHandle(const EngineWrapper* w) {
  return w != nullptr && w->handle != nullptr;
}

// A failed export: the engine's own text, or the fallback when the engine gives none at all.
int Fail(const EngineWrapper* w, const char* fallback) {
  // The given flag separates no text from an empty text: with a null engine text the fallback is
  // stored, while an empty engine text is stored as it is and leaves the message empty.
  const EngineError error = Engine_LastError(w);
  SpreadsheetWrapper_SetLastError(error.given ? error.text.c_str() : fallback);
  return 0;
}

// Used when the engine has no error of its own to report, such as a bad argument or a hidden row.
// The constant 0 lets callers refuse and return in one statement.
int Invalid(const char* message) {
  SpreadsheetWrapper_SetLastError(message);
  return 0;
}

// The row the cell exports expect: logical under a filter (-1 for a hidden row).
int EngineRow(const EngineWrapper* w, int row) {
  return w->rows != nullptr ? RowMap_ToEngineRow(*w->rows, row) : row;
}

// Call this only after the engine accepted the edit, so that a refused edit neither marks the
// table modified nor makes the grid read its caches again. It takes the caller's row, not the
// mapped one.
int EditDone(EngineWrapper* w, int col, int row) {
  w->modified = 1;
  ++w->generation;
  ss_invalidate_cache_cell(w->handle, row, col);
  return 1;
}

}  // namespace

void SpreadsheetWrapper_SetLastError(const char* msg) {
  Utf8ToUtf16(msg != nullptr ? msg : "", g_lastError, kLastErrorCapacity);
}

const wchar_t* SpreadsheetWrapper_GetLastError() {
  // This points at the shared buffer itself, so the next stored message overwrites what the caller
  // sees. Copy the text to keep it.
  return g_lastError;
}

EngineError Engine_LastError(const EngineWrapper* w) {
  EngineError error;
  // Without a handle the answer is the default: code SS_OK, an empty text and given false.
  if (!HasHandle(w)) return error;
  error.code = ss_get_last_error_code(w->handle);
  if (const char* text = ss_get_last_error(w->handle)) {
    // The text is copied, so the result does not depend on how long the engine keeps its own
    // string.
    error.text = text;
    error.given = true;
  }
  return error;
}

int SpreadsheetWrapper_GlobalInit() {
  if (g_initialized) return 1;
  // An engine that is already running is accepted as it is; ss_initialize is called only when it
  // reports 0. After a failure the flag stays false, so a later call tries again.
  if (ss_is_initialized() == 0 && ss_initialize() != SS_OK) {
    return Invalid("Failed to initialize spreadsheet library");
  }
  g_initialized = true;
  return 1;
}

void SpreadsheetWrapper_GlobalShutdown() {
  ss_shutdown();
  // From here on Create refuses until GlobalInit has succeeded again.
  g_initialized = false;
}

int SpreadsheetWrapper_IsInitialized() {
  // Both must agree: this module's own flag and the engine's report.
  return g_initialized && ss_is_initialized() == 1 ? 1 : 0;
}

EngineWrapper* SpreadsheetWrapper_Create() {
  if (!g_initialized) {
    Invalid("Library not initialized. Call SpreadsheetWrapper_GlobalInit first.");
    return nullptr;
  }
  // The nothrow form turns a failed allocation into null, which is reported through the last error
  // like the other failures here.
  auto* w = new (std::nothrow) EngineWrapper{};
  if (w == nullptr) {
    Invalid("Failed to allocate SpreadsheetWrapper");
    return nullptr;
  }
  w->handle = ss_create();
  if (w->handle == nullptr) {
    // The wrapper is not counted as live yet, so a plain delete is enough and the live count stays
    // untouched.
    delete w;
    Invalid("Failed to create spreadsheet handle");
    return nullptr;
  }
  w->valid = 1;
  ++g_liveWrappers;
  return w;
}

void SpreadsheetWrapper_Destroy(EngineWrapper* w) {
  if (w == nullptr) return;
  if (w->handle != nullptr) {
    ss_destroy(w->handle);  // the engine defers this while operations are registered
    // Create counts a wrapper only once it has a handle, so the count goes down under the same
    // condition.
    --g_liveWrappers;
  }
  delete w;
}

void Engine_StopBackgroundWork(EngineWrapper* w) {
  if (w != nullptr && w->handle != nullptr) ss_stop_background_work(w->handle);
}

// Texts going into the engine are converted whole: a cell text longer than the conversion
// buffer must not lose its tail.
int SpreadsheetWrapper_SetCellText(EngineWrapper* w, int col, int row, const wchar_t* text) {
  if (!HasHandle(w)) return Invalid("Invalid wrapper for SetCellText");
  // A null text means clearing the cell. The unmapped row is passed on because ClearCell maps it
  // itself; mapping it here too would apply the filter twice.
  if (text == nullptr) return SpreadsheetWrapper_ClearCell(w, col, row);
  const int at = EngineRow(w, row);
  // The row map answers -1 for a row the filter hides, and such a row is refused before the engine
  // is called.
  if (at < 0) return Invalid("Row is hidden by filters");
  // The converted string is a temporary that lives until the end of this condition, which covers
  // the whole engine call. The engine takes the row before the column, the reverse of this
  // function's order.
  if (ss_set_cell_text(w->handle, at, col, WideToUtf8(text).c_str()) != SS_OK) {
    return Fail(w, "Failed to set cell text");
  }
  return EditDone(w, col, row);
}

int SpreadsheetWrapper_ClearCell(EngineWrapper* w, int col, int row) {
  if (!HasHandle(w)) return Invalid("Invalid wrapper for ClearCell");
  const int at = EngineRow(w, row);
  if (at < 0) return Invalid("Row is hidden by filters");
  if (ss_clear_cell(w->handle, at, col) != SS_OK) return Fail(w, "Failed to clear cell");
  return EditDone(w, col, row);
}

int SpreadsheetWrapper_SetCellFormula(EngineWrapper* w, int col, int row, const wchar_t* formula) {
  if (!HasHandle(w) || formula == nullptr) {
    return Invalid("Invalid parameters for SetCellFormula");
  }
  if (ss_set_cell_formula(w->handle, row, col, WideToUtf8(formula).c_str()) != SS_OK) {
    return Fail(w, "Failed to set cell formula");
  }
  return EditDone(w, col, row);
}

int SpreadsheetWrapper_HasCellFormula(EngineWrapper* w, int col, int row, int* out) {
  if (!HasHandle(w) || out == nullptr) return Invalid("Invalid parameters for HasCellFormula");
  int32_t has = 0;
  // The result goes to a local first, so the caller's value is untouched when the check fails.
  if (ss_has_cell_formula(w->handle, row, col, &has) != SS_OK) {
    return Fail(w, "Failed to check cell formula");
  }
  *out = has != 0 ? 1 : 0;
  return 1;
}

int SpreadsheetWrapper_GetCellFormula(EngineWrapper* w, int col, int row, wchar_t* buf,
                                      int buf_len) {
  if (!HasHandle(w) || buf == nullptr || buf_len <= 0) {
    return Invalid("Invalid parameters for GetCellFormula");
  }
  int32_t has = 0;
  if (ss_has_cell_formula(w->handle, row, col, &has) != SS_OK) {
    return Fail(w, "Failed to check cell formula");
  }
  // The buffer is emptied before the formula is looked at: a cell without one succeeds with an
  // empty text, and a failed read below leaves an empty text too.
  buf[0] = L'\0';
  if (has == 0) return 1;
  char formula[1024] = "";
  if (ss_get_cell_formula(w->handle, row, col, formula, sizeof formula) != SS_OK) {
    return Fail(w, "Failed to get cell formula");
  }
  Utf8ToUtf16(formula, buf, static_cast<std::size_t>(buf_len));
  return 1;
}

int SpreadsheetWrapper_Recalculate(EngineWrapper* w) {
  if (!HasHandle(w)) return Invalid("Invalid wrapper for Recalculate");
  if (ss_recalculate(w->handle) != SS_OK) return Fail(w, "Failed to recalculate formulas");
  // Computed values may differ now, so caches must be read again, but the modified flag is left
  // alone.
  ++w->generation;
  return 1;
}

namespace {

// Undo and redo may touch any cell: the engine's cell cache starts over.
int HistoryStep(EngineWrapper* w, int32_t (*step)(SpreadsheetWrapper*), const char* invalid,
                const char* fallback) {
  if (!HasHandle(w)) return Invalid(invalid);
  if (step(w->handle) != SS_OK) return Fail(w, fallback);
  w->modified = 1;
  ++w->generation;
  // A replayed step may bring back or remove whole rows, so row positions have to be treated as
  // changed along with the contents.
  ++w->rowsGeneration;
  ss_clear_cache(w->handle);
  return 1;
}

// Callers run the engine call while building the argument, so they must check the handle first.
// The rows generation stays put because a filter changes which rows show, not where they are
// stored.
int FilterChange(EngineWrapper* w, int32_t result) {
  if (result != SS_OK) return Fail(w, "");
  w->modified = 1;
  ++w->generation;
  return 1;
}

}  // namespace

int SpreadsheetWrapper_Undo(EngineWrapper* w) {
  return HistoryStep(w, ss_undo, "Invalid wrapper for Undo", "Failed to undo");
}

int SpreadsheetWrapper_Redo(EngineWrapper* w) {
  return HistoryStep(w, ss_redo, "Invalid wrapper for Redo", "Failed to redo");
}

int SpreadsheetWrapper_CanUndo(EngineWrapper* w) {
  return HasHandle(w) && ss_can_undo(w->handle) == 1 ? 1 : 0;
}

int SpreadsheetWrapper_CanRedo(EngineWrapper* w) {
  return HasHandle(w) && ss_can_redo(w->handle) == 1 ? 1 : 0;
}

int SpreadsheetWrapper_ApplyFilter(EngineWrapper* w, int col, const wchar_t* pattern) {
  if (!HasHandle(w) || pattern == nullptr) return 0;
  return FilterChange(w, ss_filter_apply_pattern(w->handle, col, WideToUtf8(pattern).c_str()));
}

int SpreadsheetWrapper_ClearFilter(EngineWrapper* w, int col) {
  if (!HasHandle(w)) return 0;
  return FilterChange(w, ss_filter_clear(w->handle, col));
}

int SpreadsheetWrapper_ClearAllFilters(EngineWrapper* w) {
  if (!HasHandle(w)) return 0;
  return FilterChange(w, ss_filter_clear_all(w->handle));
}

namespace {

// What differs between the exports: the engine function and the three messages. Everything else is
// shared in Export.
struct ExportKind {
  int32_t (*save)(SpreadsheetWrapper*, const char*, SS_FileStamp*);
  const char* noWrapper;  // also for a null path
  const char* noHandle;
  const char* failed;
};

int Export(EngineWrapper* w, const wchar_t* path, SS_FileStamp* written, const ExportKind& kind) {
  // The stamp is reset before any check, so a caller who reads it after an early refusal finds an
  // empty stamp and not an old one.
  if (written != nullptr) *written = SS_FileStamp{};
  if (w == nullptr || path == nullptr) return Invalid(kind.noWrapper);
  if (w->handle == nullptr) return Invalid(kind.noHandle);
  // A null stamp pointer is handed on unchanged. A successful export leaves the modified flag and
  // the generation as they were.
  if (kind.save(w->handle, WideToUtf8(path).c_str(), written) != SS_OK) return Fail(w, kind.failed);
  return 1;
}

}  // namespace

int SpreadsheetWrapper_ExportCSV(EngineWrapper* w, const wchar_t* path, SS_FileStamp* written) {
  return Export(w, path, written,
                {ss_export_csv_stamped, "Invalid parameters for ExportCSVW",
                 "Invalid parameters for ExportCSV", "Failed to export CSV"});
}

int SpreadsheetWrapper_ExportCSVFiltered(EngineWrapper* w, const wchar_t* path,
                                         SS_FileStamp* written) {
  return Export(w, path, written,
                {ss_save_csv_visible_stamped, "Invalid parameters for ExportCSVFilteredW",
                 "Invalid parameters for ExportCSVFiltered", "Failed to export filtered CSV"});
}

double Engine_SaveProgress(EngineWrapper* w) {
  return w != nullptr && w->handle != nullptr ? ss_save_progress(w->handle) : -1;
}

bool Engine_FileIsReadOnly(const wchar_t* path) {
  return path != nullptr && ss_file_may_replace(WideToUtf8(path).c_str()) == SS_REPLACE_READ_ONLY;
}

SS_FileStamp Engine_FileStamp(const wchar_t* path) {
  // The zeroed stamp is what a null path returns.
  SS_FileStamp stamp{};
  if (path != nullptr) ss_file_stamp(WideToUtf8(path).c_str(), &stamp);
  return stamp;
}

bool Engine_FileChanged(const wchar_t* path, const SS_FileStamp& stamp) {
  return path != nullptr && ss_file_changed(WideToUtf8(path).c_str(), &stamp) == 1;
}

void SpreadsheetWrapper_ClearCache(EngineWrapper* w) {
  if (HasHandle(w)) ss_clear_cache(w->handle);
}

void SpreadsheetWrapper_SetCacheSize(EngineWrapper* w, int n) {
  // A negative size is ignored, since the cast to size_t would turn -1 into the largest possible
  // value.
  if (HasHandle(w) && n >= 0) ss_set_cache_size(w->handle, static_cast<size_t>(n));
}

// The result may point into the value, into the number buffer or at a literal, so both arguments
// must outlive its use.
const char* CellValueDisplayText(const SS_CellValue& value, char (&number)[40]) {
  switch (value.type) {
    case SS_VALUE_EMPTY:
      return "";
    case SS_VALUE_NUMBER:
      if (std::isfinite(value.number)) {
        // The same digits as "%.15g", a few times faster: a screen holds hundreds of numbers.
        // Whole numbers below 1e15 print as integers there (zero keeps its sign below).
        const double x = value.number;
        // The integer path takes 42.0 and writes 42. From 1e15 on, the general format with 15
        // digits switches to an exponent and gives 1e+15, hence the limit. Negative zero fails the
        // first test, because the integer cast would drop its sign. The last byte of the buffer is
        // held back for the terminator, which to_chars does not write.
        const auto end =
            x != 0 && std::fabs(x) < 1e15 && std::trunc(x) == x
                ? std::to_chars(number, number + sizeof number - 1, static_cast<long long>(x))
                : std::to_chars(number, number + sizeof number - 1, x, std::chars_format::general,
                                15);
        *end.ptr = '\0';
      } else {
        // Infinities and NaN come here, so they get printf's own spelling.
        std::snprintf(number, sizeof number, "%.15g", value.number);
      }
      return number;
    case SS_VALUE_BOOLEAN:
      if (value.text[0] == '\0') return value.boolean ? "TRUE" : "FALSE";
      return value.text;
    default:
      return value.text;
  }
}

const wchar_t* SpreadsheetWrapper_GetCellText(EngineWrapper* w, int col, int row) {
  static const wchar_t kEmpty[] = L"";
  if (!HasHandle(w) || w->csvDataReady == 0) return kEmpty;
  SS_CellValue value{};
  const int at = EngineRow(w, row);
  // A hidden row maps to -1 and reads as empty, just like an engine failure, and neither stores an
  // error.
  if (at < 0 || ss_get_cell(w->handle, at, col, &value) != SS_OK) return kEmpty;
  char number[40];
  // The conversion happens before the local value and number buffer go away, so the returned text
  // does not point into either of them.
  return Utf8ToUtf16Static(CellValueDisplayText(value, number));
}

namespace {

int CountFromLast(EngineWrapper* w, int32_t (*last)(SpreadsheetWrapper*, int32_t*)) {
  if (!HasHandle(w) || w->csvDataReady == 0) return 0;
  // Starting at -1 makes an index the engine left unset count as no rows or columns.
  int32_t index = -1;
  if (last(w->handle, &index) != SS_OK || index < 0) return 0;
  // The engine gives a zero-based last index: 9 means 10 rows, and -1 has already been answered
  // with 0.
  return index + 1;
}

}  // namespace

int SpreadsheetWrapper_GetLastRow(EngineWrapper* w) {
  return CountFromLast(w, ss_get_last_row);
}

int SpreadsheetWrapper_GetLastColumn(EngineWrapper* w) {
  return CountFromLast(w, ss_get_last_column);
}
