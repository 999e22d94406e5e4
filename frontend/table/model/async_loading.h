#pragma once
// Asynchronous file loading and the operations a table runs: the process-wide operation table
// and load contexts, the two callbacks that engine threads call, LoadFileAsync, the event
// processing of the table's timers, and the teardown a table runs before it is freed.
//
// Threads: everything here runs on the interface thread except OnCSVLoadProgress and
// OnIndexingPhaseChanged, which run on engine threads. Those read the operation table and their
// context under one process-wide lock and push into the table's queue while they hold it, so
// once UnregisterOperation has cleared an operation's entry and context (under that lock) no
// callback can reach its table any more; only then may the table be freed.
#include <cstdint>

#include "c_api/tablarium.h"
#include "frontend/table/model/event_queue.h"
#include "frontend/table/model/table_control.h"

inline constexpr int kOperationTableSize = 3;
inline constexpr int kEventsPerTick = 10;
inline constexpr uint32_t kEventBudgetMs = 50;
inline constexpr int kMaxUtf8PathBytes = 780;  // with the terminator

struct OperationEntry {
  AsyncOperation* operation = nullptr;  // null: free
  int operationType = 0;
  int slot = -1;
  int column = -1;
  void* tableWindow = nullptr;    // HWND of the table the slot belongs to
  TableControl* table = nullptr;  // the same table's record
};

struct CSVCallbackContext {
  TableControl* table = nullptr;  // null: free
  AsyncOperation* operation = nullptr;
  uint64_t use = 0;    // numbers each taking of the context
  bool woken = false;  // the table was woken for the data's arrival
};

// Process-wide tables (interface thread; callbacks read them under the lock).
int GetSlotForHandle(AsyncOperation* operation);  // -1 for null or unknown
bool RegisterOperation(AsyncOperation* operation, int operationType, int slot, int column,
                       TableControl* table);
void UnregisterOperation(AsyncOperation* operation);
// Copies of the entries, for the status bar and diagnostics.
OperationEntry OperationTable_Get(int index);
int OperationTable_ActiveCount();
CSVCallbackContext CallbackContext_Get(int index);

// The engine callbacks (engine threads).
void OnCSVLoadProgress(SS_CSVLoadStatus* status, void* context);
void OnIndexingPhaseChanged(AsyncOperation* operation, int32_t operationType, int32_t oldPhase,
                            int32_t newPhase, const SS_IndexingStatus* status, void* table);

// The table's asynchronous part: the queue, made with the table. False when it cannot be made.
bool TableAsync_Init(TableControl* table);
// Before the table is freed: unregisters every operation of the table (entry and context under
// the lock), then cancels and destroys it (which waits for its worker), the running search too,
// then destroys the queue. Timers are the window part's.
void TableAsync_Shutdown(TableControl* table);

// Starts loading a CSV file (UTF-16 path) into the table; true when the load runs and is
// tracked. Refusals and failures show their box through the host.
bool LoadFileAsync(TableControl* table, const wchar_t* path);

// Brings the loaded data into the grid (sizes it, fills the visible cells, announces it); false
// when the engine cannot give the used range or the grid cannot grow, the table staying loading.
bool TableAsync_FillGrid(TableControl* table);

// Timer 6: takes up to 10 events (50 ms budget unless the batch completes an operation) and
// turns them into slot updates, the first filling of the grid and the completion.
void ProcessEventQueue(TableControl* table);
// Timer 4: frees completed slots, completes the asynchronous search, and finishes load
// operations the engine reports complete whose events did not (a failed load sends none).
void OnAsyncOperationsTimer(TableControl* table);
// Timer 6's tick: processes the queue and stops the timer once nothing is left to do.
void OnEventQueueTimer(TableControl* table);
// A load or other event still waiting in the queue or carried over from a stopped batch.
bool TableAsync_HasPendingEvents(TableControl* table);
