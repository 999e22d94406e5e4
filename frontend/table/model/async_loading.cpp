#include "frontend/table/model/async_loading.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "frontend/common/model/logger.h"
#include "frontend/common/model/test_log.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/progress_slots.h"
#include "frontend/table/model/table_save.h"
#include "frontend/table/model/viewport_cache.h"
#include "frontend/table/model/visible_range.h"

namespace {

// Guards the operation table, the contexts and the list of live tables: engine threads read
// them while the interface thread fills and clears them.
std::mutex g_lock;
std::array<OperationEntry, kOperationTableSize> g_operations{};
std::array<CSVCallbackContext, kOperationTableSize> g_contexts{};
uint64_t g_contextUses = 0;
// Tables whose queue an indexing callback (which names its table directly) may still reach.
std::vector<TableControl*> g_liveTables;

std::atomic<int> g_loadCallbacks{0};
std::atomic<int> g_indexingCallbacks{0};
bool g_processing = false;  // ProcessEventQueue runs (a box's message loop may call it again)

const TableHost& Host() {
  return TableHost_Get();
}

int SlotLocked(AsyncOperation* operation) {
  if (operation == nullptr) return -1;
  for (const OperationEntry& e : g_operations) {
    if (e.operation == operation) return e.slot;
  }
  return -1;
}

bool TableLiveLocked(const TableControl* table) {
  return std::find(g_liveTables.begin(), g_liveTables.end(), table) != g_liveTables.end();
}

// A context's index, -1 for a pointer that is none of them.
int ContextIndex(const void* context) {
  for (size_t i = 0; i < g_contexts.size(); ++i) {
    if (&g_contexts[i] == context) return static_cast<int>(i);
  }
  return -1;
}

int TakeContext(TableControl* table) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (size_t i = 0; i < g_contexts.size(); ++i) {
    if (g_contexts[i].table != nullptr) continue;
    g_contexts[i] = CSVCallbackContext{table, nullptr, ++g_contextUses, false};
    return static_cast<int>(i);
  }
  return -1;
}

void ReleaseContext(int index, uint64_t use) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (index >= 0 && g_contexts[static_cast<size_t>(index)].use == use) {
    g_contexts[static_cast<size_t>(index)].table = nullptr;
    g_contexts[static_cast<size_t>(index)].operation = nullptr;
  }
}

// The table's load operation of a context still held by it, or null.
AsyncOperation* LoadOperationOf(const TableControl* table, int context, uint64_t use) {
  if (context < 0 || context >= kOperationTableSize) return nullptr;
  std::lock_guard<std::mutex> hold(g_lock);
  const CSVCallbackContext& c = g_contexts[static_cast<size_t>(context)];
  return c.table == table && c.use == use ? c.operation : nullptr;
}

bool IsLoadOperation(const TableControl* table, AsyncOperation* operation) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (const CSVCallbackContext& c : g_contexts) {
    if (c.table == table && c.operation == operation) return true;
  }
  return false;
}

// The slot of an operation registered for this table, -1 otherwise.
int SlotOfTable(const TableControl* table, AsyncOperation* operation) {
  if (operation == nullptr) return -1;
  std::lock_guard<std::mutex> hold(g_lock);
  for (const OperationEntry& e : g_operations) {
    if (e.operation == operation) return e.table == table ? e.slot : -1;
  }
  return -1;
}

bool AddHandle(TableControl* table, AsyncOperation* operation) {
  for (AsyncOperation*& h : table->asyncHandles) {
    if (h != nullptr) continue;
    h = operation;
    ++table->handleCount;
    return true;
  }
  return false;
}

bool RemoveHandle(TableControl* table, AsyncOperation* operation) {
  for (AsyncOperation*& h : table->asyncHandles) {
    if (h != operation) continue;
    h = nullptr;
    --table->handleCount;
    return true;
  }
  return false;
}

void StartTimer(TableControl* table, unsigned id, unsigned periodMs, uintptr_t& stored) {
  if (stored == 0) stored = Host().setTimer(table, id, periodMs);
}

void StopTimer(TableControl* table, unsigned id, uintptr_t& stored) {
  if (stored == 0) return;
  Host().killTimer(table, id);
  stored = 0;
}

// A refused file: a person must see which file was not opened, and why.
std::wstring LoadRefusalText(const std::wstring& path, const std::wstring& reason) {
  return L"The file could not be opened:\n" + path + L"\n\n" + reason;
}

// The texts of the cells a frame of the window's size shows.
void UpdateViewportCache(TableControl* table, float width, float height) {
  Grid* grid = table->grid;
  const GridLayout layout = Grid_Layout(grid, width, height);
  const CellRange v = CalculateVisibleRange(grid, layout.CellsWidth(), layout.CellsHeight());
  ViewportCache_Load(grid, v.startRow, std::min(v.endRow, grid->rowCount), v.startCol,
                     std::min(v.endCol, grid->colCount));
}

}  // namespace

bool TableAsync_FillGrid(TableControl* table) {
  Grid* grid = table->grid;
  EngineWrapper* engine = grid->spreadsheet;
  if (engine == nullptr) return false;
  Engine_DataArrived(engine);
  Grid_ResetSelection(grid);  // the cells it named are another file's now
  SS_Range used{};
  if (!Engine_UsedRange(engine, used)) return false;
  if (!EnsureGridSize(grid, used.end_col + 1, used.end_row + 1)) return false;
  Debouncing_UpdateMode(grid);
  table->isLoadingFile = 0;
  grid->fileLoading = 0;
  float width = 0, height = 0;
  Host().clientSizeDip(table, &width, &height);
  UpdateViewportCache(table, width, height);
  table->csvDataLoaded = 1;
  table->modified = 0;
  table->dataPath = table->loadPath;
  // The stamp the load took of the file before it read it.
  for (AsyncOperation* op : table->asyncHandles) {
    if (op != nullptr && IsLoadOperation(table, op))
      Table_FileLoaded(table, File_StampOf(EngineOp_FileStamp(op)));
  }
  TestLog_Write("LOAD done rows=%d cols=%d", SpreadsheetWrapper_GetLastRow(engine),
                SpreadsheetWrapper_GetLastColumn(engine));
  Host().postToMain(WM_GRID_DATA_CHANGED, 0, 0);
  Host().autoFitColumns(table);
  return true;
}

namespace {

// Lets the index builds of the table's load begin (the load waits for this word).
void BeginLoadIndexing(TableControl* table) {
  for (AsyncOperation* op : table->asyncHandles) {
    if (op != nullptr && IsLoadOperation(table, op)) EngineOp_BeginIndexing(op);
  }
}

// The data just reached the grid: its rows are drawn before the messages the filling posted and
// before the index builds take the cores.
void ShowFirstRows(TableControl* table) {
  Host().invalidate(table);
  Host().paintNow(table);
  BeginLoadIndexing(table);
}

void SetLoadLabel(Grid* grid, int slot, int phase) {
  wchar_t label[256];
  FormatLoadIndexingLabel(phase, nullptr, label, 256);
  SetSlotText(grid, slot, label);
}

// The load finished well: its slot shows the full bar and lingers, the operation is released.
void CompleteLoad(TableControl* table, AsyncOperation* operation, int slot) {
  Grid* grid = table->grid;
  SetLoadLabel(grid, slot, SS_PHASE_COMPLETE);
  SetSlotProgress(grid, slot, 1.0f);
  CompleteSlot(grid, slot, Host().tick());
  UnregisterOperation(operation);
  EngineOp_Destroy(operation);
  RemoveHandle(table, operation);
  TestLog_Write("LOAD complete");
  Host().postToMain(WM_HMT_COLUMNS_CHANGED, 0, 0);
}

// The load ended with an error, which no callback reports: tell the user and undo the start.
// The box comes last: its message loop may destroy the table.
void FailLoad(TableControl* table, AsyncOperation* operation, int result) {
  Grid* grid = table->grid;
  // The operation's own reason: the handle's last error is replaced by any later call on it (the
  // table's paints and the viewport loader read cells while the file loads).
  std::wstring reason = tablarium::frontend::Utf8ToWide(EngineOp_Error(operation));
  if (reason.empty()) {
    const wchar_t* kind = result == SS_ERROR_PARSE_ERROR        ? L"the file could not be read"
                          : result == SS_ERROR_FILE_NOT_FOUND   ? L"the file was not found"
                          : result == SS_ERROR_OUT_OF_MEMORY    ? L"out of memory"
                          : result == SS_ERROR_OPERATION_FAILED ? L"cancelled"
                                                                : L"internal error";
    wchar_t fallback[128];
    std::swprintf(fallback, 128, L"Failed to load the file: %ls (error code: %d)", kind, result);
    reason = fallback;
  }
  const std::wstring text = LoadRefusalText(table->loadPath, reason);
  const int slot = SlotOfTable(table, operation);
  UnregisterOperation(operation);
  if (slot >= 0) FreeSlot(grid, slot);
  RemoveHandle(table, operation);
  EngineOp_Destroy(operation);
  table->isLoadingFile = 0;
  grid->fileLoading = 0;
  // Before its data was swapped in the engine keeps the previous table, and the table its
  // previous file; after, the data is the new file's (the indexing failed).
  if (table->csvDataLoaded == 0) {
    table->csvDataLoaded = table->csvDataLoadedBeforeLoad;
    Table_FileLoadFailed(table);
    grid->rows.shrink_to_fit();  // the room made for the file's rows
  }
  Host().invalidate(table);
  TestLog_Write("LOAD failed: result %d: %.300s", result,
                tablarium::frontend::WideToUtf8(reason).c_str());
  const auto window = reinterpret_cast<intptr_t>(table->hwnd);
  Host().showMessage(table, text.c_str(), L"Error", MessageKind::kError);
  // After the box: the main window may remove a table made for this load. Named by its window,
  // since the box's message loop may have ended the table.
  Host().postToMain(WM_TABLE_LOAD_FAILED, 0, window);
}

void HandleLoadProgress(TableControl* table, const QueuedEvent& event) {
  // The operation and slot as they are now: the event may predate the handle's return, and
  // after completion the operation has no slot any more.
  AsyncOperation* operation = LoadOperationOf(table, event.context, event.contextUse);
  const int slot = SlotOfTable(table, operation);
  if (slot < 0) return;
  Grid* grid = table->grid;
  const SS_CSVLoadStatus& s = event.loadStatus;
  if (s.csv_data_ready && table->csvDataLoaded == 0) {
    // Whatever the indexing has reached: an earlier ready event may have been merged away.
    // The rows first; the status bar's labels can wait for them.
    if (TableAsync_FillGrid(table)) ShowFirstRows(table);
    if (s.indexing_complete) {
      CompleteLoad(table, operation, slot);
    } else {
      SetSlotText(grid, slot, L"Indexing");
      SetSlotProgress(grid, slot, s.indexing_progress);
    }
  } else {
    SetSlotProgress(grid, slot,
                    !s.csv_data_ready || s.indexing_complete ? s.progress : s.indexing_progress);
    if (!s.csv_data_ready && s.total_rows > 0) {
      // The count is estimated from the file's first bytes: an eighth more leaves room for error.
      const int64_t rows = int64_t{s.total_rows} + s.total_rows / 8 + 1;
      Grid_PrepareRows(grid, static_cast<int>(std::min<int64_t>(rows, INT32_MAX)));
    }
    if (table->csvDataLoaded == 0 || ProgressSlot_IsCompleted(grid, slot)) return;
    if (s.indexing_complete) {
      CompleteLoad(table, operation, slot);
    } else {
      SetSlotProgress(grid, slot, s.indexing_progress);
    }
  }
}

void HandleIndexingPhase(TableControl* table, const QueuedEvent& event) {
  Grid* grid = table->grid;
  int slot = SlotOfTable(table, event.operation);
  if (slot < 0) {
    slot = AllocateSlot(grid);
    if (slot < 0) return;
    if (!RegisterOperation(event.operation, event.operationType, slot, -1, table)) {
      FreeSlot(grid, slot);
      return;
    }
    SetSlotText(grid, slot,
                event.operationType == SS_OP_BUILD_ALL_INDEXES ? L"Building Indexes" : L"Indexing");
    SetSlotProgress(grid, slot, 0.0f);
  }
  wchar_t label[256];
  FormatSlotLabel(event.operationType, event.newPhase, &event.indexingStatus, label, 256);
  SetSlotText(grid, slot, label);
  SetSlotProgress(grid, slot, event.indexingStatus.progress);
  if (event.operationType == SS_OP_GENERIC &&
      (event.newPhase == SS_PHASE_STARTED || event.newPhase == SS_PHASE_BUILDING) &&
      table->csvDataLoaded == 0) {
    if (TableAsync_FillGrid(table)) ShowFirstRows(table);
    Host().postToMain(WM_HMT_COLUMNS_CHANGED, 0, 0);
  }
  if (event.newPhase == SS_PHASE_COMPLETE) {
    CompleteSlot(grid, slot, Host().tick());
    UnregisterOperation(event.operation);
  }
}

bool CompletesOperation(const QueuedEvent& event) {
  return (event.type == EVENT_TYPE_CSV_PROGRESS && event.loadStatus.indexing_complete) ||
         (event.type == EVENT_TYPE_INDEXING_PHASE && event.newPhase == SS_PHASE_COMPLETE);
}

}  // namespace

int GetSlotForHandle(AsyncOperation* operation) {
  std::lock_guard<std::mutex> hold(g_lock);
  return SlotLocked(operation);
}

bool RegisterOperation(AsyncOperation* operation, int operationType, int slot, int column,
                       TableControl* table) {
  if (operation == nullptr || slot > 2) return false;
  std::lock_guard<std::mutex> hold(g_lock);
  for (OperationEntry& e : g_operations) {
    if (e.operation != nullptr) continue;
    e = OperationEntry{
        operation, operationType, slot, column, table != nullptr ? table->hwnd : nullptr, table};
    return true;
  }
  Logger_Print(LOG_LEVEL_ERROR, "[RegisterOperation] \u274C No free mapping slots!\n");
  return false;
}

void UnregisterOperation(AsyncOperation* operation) {
  if (operation == nullptr) return;
  std::lock_guard<std::mutex> hold(g_lock);
  for (OperationEntry& e : g_operations) {
    if (e.operation == operation) e = OperationEntry{};
  }
  for (CSVCallbackContext& c : g_contexts) {
    if (c.operation == operation) {
      c.table = nullptr;
      c.operation = nullptr;
    }
  }
}

OperationEntry OperationTable_Get(int index) {
  std::lock_guard<std::mutex> hold(g_lock);
  return index >= 0 && index < kOperationTableSize ? g_operations[static_cast<size_t>(index)]
                                                   : OperationEntry{};
}

int OperationTable_ActiveCount() {
  std::lock_guard<std::mutex> hold(g_lock);
  return static_cast<int>(std::count_if(g_operations.begin(), g_operations.end(),
                                        [](const OperationEntry& e) { return e.operation; }));
}

CSVCallbackContext CallbackContext_Get(int index) {
  std::lock_guard<std::mutex> hold(g_lock);
  return index >= 0 && index < kOperationTableSize ? g_contexts[static_cast<size_t>(index)]
                                                   : CSVCallbackContext{};
}

void OnCSVLoadProgress(SS_CSVLoadStatus* status, void* context) {
  const int call = ++g_loadCallbacks;
  const int index = ContextIndex(context);
  if (status == nullptr || index < 0) return;
  if (call <= 10 || call % 50 == 0 || status->indexing_complete) {
    std::fprintf(stderr,
                 "[OnCSVLoadProgress] Callback #%d: progress=%.1f%%, indexing=%.1f%%, "
                 "complete=%d\n",
                 call, static_cast<double>(status->progress) * 100.0,
                 static_cast<double>(status->indexing_progress) * 100.0,
                 status->indexing_complete ? 1 : 0);
  }
  QueuedEvent event;
  event.type = EVENT_TYPE_CSV_PROGRESS;
  event.loadStatus = *status;
  event.notLoading = status->is_loading ? 0 : 1;
  event.tick = Host().tick();
  event.context = index;
  // The table is read and its queue pushed to under the lock: once the context is cleared
  // (under the same lock) no callback holds the table any more.
  std::lock_guard<std::mutex> hold(g_lock);
  const CSVCallbackContext& c = g_contexts[static_cast<size_t>(index)];
  if (c.table == nullptr || c.table->eventQueue == nullptr) return;
  // The operation may not be known yet (the worker reports before ss_load_csv_async returns):
  // the event names the context's use, and the interface thread resolves it.
  event.operation = c.operation;
  event.contextUse = c.use;
  event.slot = SlotLocked(c.operation);
  EventQueue_Push(c.table->eventQueue, &event);
  // The data is in: the first rows are drawn on the table's next message, not its next tick.
  if (status->csv_data_ready && !g_contexts[static_cast<size_t>(index)].woken) {
    g_contexts[static_cast<size_t>(index)].woken = true;
    Host().wake(c.table);
  }
}

void OnIndexingPhaseChanged(AsyncOperation* operation, int32_t operationType, int32_t oldPhase,
                            int32_t newPhase, const SS_IndexingStatus* status, void* table) {
  const int call = ++g_indexingCallbacks;
  if (operation == nullptr || status == nullptr || table == nullptr) return;
  if (call <= 10 || call % 50 == 0) {
    Logger_Print(LOG_LEVEL_INFO, "[OnIndexingPhaseChanged] #%d op type %d phase %d -> %d\n", call,
                 operationType, oldPhase, newPhase);
  }
  QueuedEvent event;
  event.type = EVENT_TYPE_INDEXING_PHASE;
  event.operation = operation;
  event.operationType = operationType;
  event.oldPhase = oldPhase;
  event.newPhase = newPhase;
  event.indexingStatus = *status;
  event.tick = Host().tick();
  std::lock_guard<std::mutex> hold(g_lock);
  auto* target = static_cast<TableControl*>(table);
  if (!TableLiveLocked(target) || target->eventQueue == nullptr) return;
  event.slot = SlotLocked(operation);
  if (!EventQueue_Push(target->eventQueue, &event)) {
    std::fprintf(stderr,
                 "[OnIndexingPhaseChanged] \u26A0\uFE0F Failed to push event to queue (queue "
                 "full?)\n");
  }
}

bool TableAsync_Init(TableControl* table) {
  if (table == nullptr) return false;
  table->eventQueue = EventQueue_Create(kEventQueueCapacity);
  if (table->eventQueue == nullptr) return false;
  try {
    table->pendingEvents.reserve(kEventsPerTick);
    std::lock_guard<std::mutex> hold(g_lock);
    g_liveTables.push_back(table);
  } catch (const std::bad_alloc&) {
    EventQueue_Destroy(table->eventQueue);
    table->eventQueue = nullptr;
    return false;
  }
  return true;
}

void TableAsync_Shutdown(TableControl* table) {
  if (table == nullptr) return;
  std::vector<AsyncOperation*> operations(std::begin(table->asyncHandles),
                                          std::end(table->asyncHandles));
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_liveTables.erase(std::remove(g_liveTables.begin(), g_liveTables.end(), table),
                       g_liveTables.end());
    // Operations registered for the table without a place in its list (an indexing build).
    for (const OperationEntry& e : g_operations) {
      if (e.table == table && e.operation != nullptr) operations.push_back(e.operation);
    }
  }
  if (table->grid != nullptr && SearchBox_RunningSearch(table->grid) != nullptr) {
    operations.push_back(SearchBox_TakeRunningSearch(table->grid));
  }
  std::sort(operations.begin(), operations.end());
  operations.erase(std::unique(operations.begin(), operations.end()), operations.end());
  // First cut every path from the engine's threads to the table, then wait for them.
  for (AsyncOperation* op : operations) UnregisterOperation(op);
  {
    // A context taken by a start that has not stored its operation yet.
    std::lock_guard<std::mutex> hold(g_lock);
    for (CSVCallbackContext& c : g_contexts) {
      if (c.table == table) c = CSVCallbackContext{nullptr, nullptr, c.use, false};
    }
  }
  for (AsyncOperation* op : operations) {
    if (op == nullptr) continue;
    EngineOp_Cancel(op);
    EngineOp_Destroy(op);
  }
  std::fill(std::begin(table->asyncHandles), std::end(table->asyncHandles), nullptr);
  table->handleCount = 0;
  table->pendingEvents.clear();
  EventQueue_Destroy(table->eventQueue);
  table->eventQueue = nullptr;
}

bool LoadFileAsync(TableControl* table, const wchar_t* path) {
  if (table == nullptr || path == nullptr || table->grid == nullptr) return false;
  const TableHost& host = Host();
  const wchar_t* dot = std::wcsrchr(path, L'.');
  auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
  const bool csv = dot != nullptr && std::wcslen(dot) == 4 && lower(dot[1]) == L'c' &&
                   lower(dot[2]) == L's' && lower(dot[3]) == L'v';
  if (!csv) {
    host.showMessage(table, LoadRefusalText(path, L"Only CSV files are supported").c_str(),
                     L"Unsupported Format", MessageKind::kWarning);
    return false;
  }
  Grid* grid = table->grid;
  table->csvDataLoadedBeforeLoad = table->csvDataLoaded;
  table->isLoadingFile = 1;
  table->csvDataLoaded = 0;
  grid->fileLoading = 1;

  const int context = TakeContext(table);
  if (context < 0) {
    host.showMessage(table, LoadRefusalText(path, L"Too many concurrent operations").c_str(),
                     L"Error", MessageKind::kError);
    table->isLoadingFile = 0;
    grid->fileLoading = 0;
    table->csvDataLoaded = table->csvDataLoadedBeforeLoad;
    return false;
  }
  const uint64_t use = CallbackContext_Get(context).use;
  AsyncOperation* operation = nullptr;
  int slot = -1;
  bool inList = false, registered = false;
  auto fail = [&]() {
    if (registered) UnregisterOperation(operation);
    if (slot >= 0) FreeSlot(grid, slot);
    if (inList) RemoveHandle(table, operation);
    EngineOp_Destroy(operation);
    ReleaseContext(context, use);
    table->isLoadingFile = 0;
    grid->fileLoading = 0;
    table->csvDataLoaded = table->csvDataLoadedBeforeLoad;
    return false;
  };
  const std::string utf8 = tablarium::frontend::WideToUtf8(path);
  int32_t started = SS_ERROR_NULL_POINTER;
  if (utf8.size() + 1 <= static_cast<size_t>(kMaxUtf8PathBytes) && grid->spreadsheet != nullptr) {
    SS_LoadParams params{};
    params.path = utf8.c_str();
    params.flags = SS_LOAD_BUILD_INDEXES | SS_LOAD_INDEXES_WHEN_ASKED;
    params.callback = OnCSVLoadProgress;
    params.user_data = &g_contexts[static_cast<size_t>(context)];
    started = Engine_LoadCsvAsync(grid->spreadsheet, params, operation)
                  ? SS_OK
                  : Engine_LastError(grid->spreadsheet).code;
  }
  if (started != SS_OK) {
    const EngineError error =
        grid->spreadsheet != nullptr ? Engine_LastError(grid->spreadsheet) : EngineError{};
    std::wstring reason;
    if (utf8.size() + 1 > static_cast<size_t>(kMaxUtf8PathBytes)) {
      reason = L"Its path is too long.";
    } else if (error.given && !error.text.empty()) {
      reason = tablarium::frontend::Utf8ToWide(error.text);
    } else {
      wchar_t code[64];
      std::swprintf(code, 64, L"Failed to start file loading (error code: %d)", started);
      reason = code;
    }
    host.showMessage(table, LoadRefusalText(path, reason).c_str(), L"Error", MessageKind::kError);
    return fail();
  }
  if (operation == nullptr) {
    host.showMessage(table, LoadRefusalText(path, L"Failed to get async handle").c_str(), L"Error",
                     MessageKind::kError);
    return fail();
  }
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_contexts[static_cast<size_t>(context)].operation = operation;
  }
  inList = AddHandle(table, operation);
  if (!inList) return fail();
  slot = AllocateSlot(grid);
  if (slot < 0) return fail();
  SetSlotText(grid, slot, L"Loading");
  SetSlotProgress(grid, slot, 0.0f);
  registered = RegisterOperation(operation, SS_OP_GENERIC, slot, -1, table);
  if (!registered) return fail();
  if (!EngineOp_SetIndexingCallback(operation, OnIndexingPhaseChanged, table)) return fail();
  table->loadPath = path;
  StartTimer(table, TIMER_ID_ASYNC_OPERATIONS, kAsyncTimerMs, table->asyncTimerId);
  if (table->eventQueue != nullptr) {
    StartTimer(table, TIMER_ID_EVENT_QUEUE, kEventTimerMs, table->eventTimerId);
  }
  // No repaint: the grid looks the same until the data comes, and a whole repaint under Wine
  // would take the cores the import runs on.
  return true;
}

void ProcessEventQueue(TableControl* table) {
  if (table == nullptr || table->eventQueue == nullptr || table->grid == nullptr) return;
  if (g_processing) return;
  g_processing = true;
  const TableHost& host = Host();
  // The data came on an earlier tick, and a pending paint is handled before a timer: the new
  // rows are drawn, so the index builds, which would have slowed that paint, may begin.
  if (table->csvDataLoaded != 0) BeginLoadIndexing(table);
  QueuedEvent batch[kEventsPerTick];
  int count = 0;
  // What a stopped batch left comes first, ahead of anything queued meanwhile.
  for (const QueuedEvent& e : table->pendingEvents) batch[count++] = e;
  table->pendingEvents.clear();
  int popped = 0;
  EventQueue_PopBatch(table->eventQueue, batch + count, kEventsPerTick - count, &popped);
  count += popped;
  if (count == 0) {
    g_processing = false;
    return;
  }
  const uint32_t start = host.tick();
  const bool unlimited = std::any_of(batch, batch + count, CompletesOperation);
  // Progress is the status bar's, which repaints itself: the table repaints only when the data
  // reaches the grid (a whole repaint under Wine costs hundreds of ms, and loads send many).
  std::string errorText;
  for (int i = 0; i < count; ++i) {
    if (!unlimited && host.tick() - start > kEventBudgetMs) {
      table->pendingEvents.assign(batch + i, batch + count);
      break;
    }
    const QueuedEvent& event = batch[i];
    switch (event.type) {
      case EVENT_TYPE_CSV_PROGRESS:
        HandleLoadProgress(table, event);
        break;
      case EVENT_TYPE_INDEXING_PHASE:
        HandleIndexingPhase(table, event);
        break;
      case EVENT_TYPE_ERROR:
        Logger_Print(LOG_LEVEL_ERROR, "%.256s\n", event.errorText);
        errorText.assign(event.errorText, strnlen(event.errorText, sizeof event.errorText));
        break;
      default:
        Logger_Print(LOG_LEVEL_WARN, "[ProcessEventQueue] \u26A0\uFE0F Unknown event type: %d\n",
                     event.type);
        break;
    }
  }
  if (!errorText.empty()) {
    // Every table's processing pauses while the box is open; it is the last use of the table.
    const std::wstring text = tablarium::frontend::Utf8ToWide(errorText);
    host.showMessage(table, text.c_str(), L"Async Operation Error", MessageKind::kError);
  }
  g_processing = false;
}

bool TableAsync_HasPendingEvents(TableControl* table) {
  return table != nullptr &&
         (!table->pendingEvents.empty() || !EventQueue_IsEmpty(table->eventQueue));
}

void OnAsyncOperationsTimer(TableControl* table) {
  if (table == nullptr || table->grid == nullptr) return;
  const TableHost& host = Host();
  Grid* grid = table->grid;
  ProgressSlots_CleanupCompleted(grid, host.tick());
  AsyncOperation* search = SearchBox_RunningSearch(grid);
  if (search != nullptr && EngineOp_IsComplete(search) && host.searchComplete != nullptr) {
    host.searchComplete(table);
    host.invalidate(table);
  }
  // A load the engine reports complete whose events are all handled and which is still
  // tracked: its completion was lost, or it failed (a failed load sends no further callback).
  // The worker sets its completion after its last callback, so nothing of it can follow.
  if (!g_processing && !TableAsync_HasPendingEvents(table)) {
    for (AsyncOperation* op : table->asyncHandles) {
      if (op == nullptr || !EngineOp_IsComplete(op) || !IsLoadOperation(table, op)) continue;
      const int result = EngineOp_Result(op);
      if (result != SS_OK) {
        FailLoad(table, op, result);
        return;  // the box's message loop may have ended the table
      }
      const int slot = SlotOfTable(table, op);
      if (table->csvDataLoaded == 0 && TableAsync_FillGrid(table)) host.invalidate(table);
      if (slot >= 0) {
        CompleteLoad(table, op, slot);
      } else {
        UnregisterOperation(op);
        EngineOp_Destroy(op);
        RemoveHandle(table, op);
      }
    }
  }
  if (ProgressSlots_ActiveCount(grid) == 0 && table->handleCount == 0 &&
      table->isLoadingFile == 0 && SearchBox_RunningSearch(grid) == nullptr) {
    // A search without a progress slot (all three busy) is still polled.
    StopTimer(table, TIMER_ID_ASYNC_OPERATIONS, table->asyncTimerId);
  }
}

void OnEventQueueTimer(TableControl* table) {
  if (table == nullptr) return;
  ProcessEventQueue(table);
  if (!TableAsync_HasPendingEvents(table) && table->handleCount == 0) {
    StopTimer(table, TIMER_ID_EVENT_QUEUE, table->eventTimerId);
  }
}
