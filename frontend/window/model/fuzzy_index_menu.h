#pragma once
// The fuzzy-index (HMT) manager of the main window: for the active table, its columns with
// whether each holds text and has a fuzzy index, the submenu items made from them, and the build
// and remove commands. Builds run on the engine's worker; the main window's timer calls
// HmtManager_PollBuilds, which follows each build to its end, destroys the operation and frees
// its progress slot. Interface thread; the lock makes each call atomic against the others.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid.h"

inline constexpr int kHmtMaxColumns = 256;
inline constexpr int kHmtMenuBaseId = 600;
inline constexpr int kHmtClearAllId = 701;

struct HmtColumnInfo {
  int column = 0;
  wchar_t name[8] = {};
  uint8_t isText = 0, hasIndex = 0, building = 0;
};

struct HmtBuild {
  AsyncOperation* operation = nullptr;
  Grid* grid = nullptr;
  int slot = -1;
  int column = -1;
};

struct HmtManager {
  EngineWrapper* wrapper = nullptr;
  HmtColumnInfo columns[kHmtMaxColumns];
  int columnCount = 0;
  int textColumnCount = 0;
  std::vector<HmtBuild> builds;  // started from the menu, not yet finished
  std::mutex lock;
};

struct HmtMenuItem {
  int id = 0;
  std::wstring text;
  bool enabled = true;
};

// "A".."Z", then two letters: 64 + column / 26 and 65 + column % 26.
void HmtColumnName(int column, wchar_t (&name)[8]);

bool HmtManager_SetWrapper(HmtManager* m, EngineWrapper* wrapper);
bool HmtManager_Refresh(HmtManager* m);
bool HmtManager_GetColumnInfo(HmtManager* m, int column, HmtColumnInfo* out);
// Starts the build of a text column that is not building, with a progress slot "HMT Col %s" of
// the grid; without a free slot the operation is cancelled and the build not started.
bool HmtManager_StartBuild(HmtManager* m, int column, Grid* grid);
// Finished builds: operation destroyed, slot freed, building flag cleared and the index flag
// read again. Returns how many finished (the submenu is then rebuilt).
int HmtManager_PollBuilds(HmtManager* m);
// How many builds of the grid are running.
int HmtManager_BuildCount(HmtManager* m, const Grid* grid);
// Cancels and destroys the builds of a table that goes away.
void HmtManager_ForgetGrid(HmtManager* m, Grid* grid);
bool HmtManager_Remove(HmtManager* m, int column);
bool HmtManager_RemoveAll(HmtManager* m);
std::vector<HmtMenuItem> HmtManager_SubmenuItems(HmtManager* m);

// The question asked for a menu command (id - 600 is the column); kind None when the column is
// not a text column.
struct HmtPrompt {
  enum Kind { None, Remove, Build } kind = None;
  std::wstring text, caption;
};
HmtPrompt HmtManager_PromptFor(HmtManager* m, int commandId);
