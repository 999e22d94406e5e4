#pragma once
// TableControl: the record of one table window (one per tab). The window part
// (frontend/table/table_control.h) creates and drives it; the asynchronous loading and event
// processing (frontend/table/model/async_loading.h) work on it through TableHost, so that they
// run natively in the tests. Interface thread only, except `eventQueue`, which engine threads
// push into (see event_queue.h).
//
// Window handles and the window part's record are held as opaque pointers: this header builds
// natively.
#include <cstdint>
#include <string>
#include <vector>

#include "c_api/tablarium.h"
#include "frontend/table/model/event_queue.h"
#include "frontend/table/model/grid.h"

struct EngineWrapper;
struct TableWindow;

// Private messages, posted to the main window (TableControl_SetWindowHooks) with both parameters
// 0, except WM_GRID_DATA_CHANGED from the in-cell editor (wParam 1) and WM_TABLE_LOAD_FAILED,
// whose lParam is the table's window (after the failure's box was answered).
inline constexpr unsigned WM_COLLECTION_CHANGED = 1124;
inline constexpr unsigned WM_HMT_COLUMNS_CHANGED = 1125;
inline constexpr unsigned WM_GRID_DATA_CHANGED = 1126;
inline constexpr unsigned WM_TABLE_LOAD_FAILED = 1128;

inline constexpr unsigned TIMER_ID_FOCUS = 2;
inline constexpr unsigned TIMER_ID_ASYNC_OPERATIONS = 4;
inline constexpr unsigned TIMER_ID_EVENT_QUEUE = 6;
inline constexpr unsigned TIMER_ID_DEFERRED_REDRAW = 1001;
inline constexpr unsigned TIMER_ID_ANIMATION = 1003;

inline constexpr unsigned kFocusTimerMs = 500;
inline constexpr unsigned kAsyncTimerMs = 500;
inline constexpr unsigned kAsyncSearchTimerMs = 100;
inline constexpr unsigned kEventTimerMs = 30;
inline constexpr unsigned kEventTimerCatchUpMs = 10;
inline constexpr unsigned kAnimationTimerMs = 16;

inline constexpr int kMaxTableOperations = 3;

// A file's size, last write time and the CRC-32 of its bytes as the table last read or wrote it
// (ss_file_stamp); a file that was not there (or a stamp made void) has exists false.
struct FileStamp {
  bool exists = false;
  uint64_t size = 0;
  int64_t time = 0;
  uint32_t crc32 = 0;
  bool operator==(const FileStamp&) const = default;
};

struct TableControl {
  void* hwnd = nullptr;  // HWND
  void* parent = nullptr;
  Grid* grid = nullptr;
  EngineWrapper* wrapper = nullptr;  // the grid's, not owned here
  TableWindow* drawing = nullptr;    // the window part's renderer and factory, owned here
  float dpiScaleX = 1.0f, dpiScaleY = 1.0f;
  int mouseDown = 0, lastMouseX = 0, lastMouseY = 0;
  int x = 0, y = 0, width = 0, height = 0;  // device pixels, in the parent
  std::wstring filePath;                    // set by the main window's commands
  int modified = 0;                         // unsaved edits
  std::wstring name;                        // the tab's name until the table has a file
  std::wstring loadPath;                    // the file the last load started reads
  std::wstring dataPath;  // the file whose whole data the table holds (loaded or saved)
  FileStamp fileStamp;    // of filePath, when the table read or wrote it
  // Given back when a load fails before its data reached the grid.
  std::wstring filePathBeforeLoad;
  int modifiedBeforeLoad = 0;
  FileStamp fileStampBeforeLoad;
  int madeForLoad = 0;                // added for the load running now: removed when it fails
  void* verticalScrollbar = nullptr;  // reserved; nothing creates them
  void* horizontalScrollbar = nullptr;
  int scrollbarWidth = 0;
  uintptr_t deferredRedrawTimerId = 0;
  int deferredRedrawPending = 0;
  uintptr_t focusTimerId = 0;
  int isLoadingFile = 0;  // a file load is running
  int csvDataLoaded = 0;  // its data has reached the grid
  AsyncOperation* asyncHandles[kMaxTableOperations] = {};
  int handleCount = 0;
  uintptr_t asyncTimerId = 0;  // timer 4 while it runs
  int eventTimerPaused = 0;
  EventQueue* eventQueue = nullptr;
  uintptr_t eventTimerId = 0;  // timer 6 while it runs
  // Events of a batch that ran out of time, handled first on the next tick.
  std::vector<QueuedEvent> pendingEvents;
  int csvDataLoadedBeforeLoad = 0;  // restored when the load fails
  int paints = 0;                   // for the test log
  std::string readyLine;            // the last READY line logged
};

// What the table's logic needs of the windowing system. The window part installs the real one;
// tests install fakes. Every member must be set.
enum class MessageKind { kWarning, kError };
struct TableHost {
  uint32_t (*tick)();  // milliseconds of one clock
  void (*showMessage)(TableControl* table, const wchar_t* text, const wchar_t* caption,
                      MessageKind kind);
  void (*invalidate)(TableControl* table);
  void (*postToMain)(unsigned message, uintptr_t wParam, intptr_t lParam);
  void (*clientSizeDip)(TableControl* table, float* width, float* height);
  void (*autoFitColumns)(TableControl* table);
  // The timer's id (the id given) or 0 when it could not start.
  uintptr_t (*setTimer)(TableControl* table, unsigned id, unsigned periodMs);
  void (*killTimer)(TableControl* table, unsigned id);
  // The search panel's completion of an asynchronous search; may be null until it exists.
  void (*searchComplete)(TableControl* table);
  // Draws what is invalid in the table now, ahead of the messages already queued.
  void (*paintNow)(TableControl* table);
  // From any thread: the table's event queue is handled at once, not on its timer's next tick.
  void (*wake)(TableControl* table);
};
void TableHost_Set(const TableHost& host);
const TableHost& TableHost_Get();
