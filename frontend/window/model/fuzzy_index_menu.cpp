/*
 * Keeps a table of the columns that can have, have or are getting a fuzzy index, and makes the
 * submenu and prompts from it. HmtManager_Refresh fills the table from the engine and has to run
 * first, since the per-column calls reject columns beyond the known count. HmtManager_StartBuild
 * puts a running build on the builds list; HmtManager_PollBuilds must be called repeatedly to take
 * finished ones off and update the table. The functions share m->lock, a std::mutex that one
 * thread can't take twice, so a function holding it must not call another that locks.
 */
#include "frontend/window/model/fuzzy_index_menu.h"

#include <algorithm>
#include <cstdio>

#include "frontend/common/model/logger.h"
#include "frontend/table/model/progress_slots.h"

namespace {

EngineWrapper* Handle(const HmtManager* m) {
  return m != nullptr ? m->wrapper : nullptr;
}

constexpr int kTextType = 1;
constexpr int kSampledRows = 10;

// Reads rows 1 to 10 at most and leaves out row 0. Cells the engine can't return aren't counted,
// so a column without a readable cell in those rows isn't offered as text.
bool Sampled(const EngineWrapper* h, int column, int lastRow) {
  int counted = 0, texts = 0;
  for (int row = 1; row <= std::min(lastRow, kSampledRows); ++row) {
    SS_CellValue value{};
    if (!Engine_GetCell(h, row, column, value)) continue;
    ++counted;
    if (value.type == kTextType) ++texts;
  }
  return counted > 0 && texts >= counted / 2;
}

}  // namespace

void HmtColumnName(int column, wchar_t (&name)[8]) {
  name[0] = name[1] = name[2] = L'\0';
  if (column < 0) return;
  if (column < 26) {
    name[0] = static_cast<wchar_t>(L'A' + column);
    return;
  }
  // Column 26 gives 64 + 1 and 65 + 0, AA; 27 gives AB; 701, the last that fits two letters, gives
  // ZZ.
  name[0] = static_cast<wchar_t>(64 + column / 26);
  name[1] = static_cast<wchar_t>(65 + column % 26);
}

bool HmtManager_SetWrapper(HmtManager* m, EngineWrapper* wrapper) {
  if (m == nullptr) return false;
  std::lock_guard<std::mutex> hold(m->lock);
  m->wrapper = wrapper;
  return true;
}

bool HmtManager_Refresh(HmtManager* m) {
  EngineWrapper* h = Handle(m);
  if (h == nullptr) return false;
  std::lock_guard<std::mutex> hold(m->lock);
  SS_Range used{};
  if (!Engine_UsedRange(h, used)) return false;
  // end_col is the last used index: 4 means five columns, 0 to 4. The count may exceed
  // kHmtMaxColumns, so loops over the array stop at whichever limit comes first.
  m->columnCount = used.end_col + 1;
  m->textColumnCount = 0;
  for (int c = 0; c < m->columnCount && c < kHmtMaxColumns; ++c) {
    HmtColumnInfo& info = m->columns[c];
    info.column = c;
    HmtColumnName(c, info.name);
    info.isText = Sampled(h, c, used.end_row) ? 1 : 0;
    info.hasIndex = Engine_HasFuzzyIndex(h, c) ? 1 : 0;
    // The flag is worked out again from the running builds, so a refresh during a build doesn't
    // offer the column for a second one.
    info.building = 0;
    for (const HmtBuild& b : m->builds) {
      if (b.column == c) info.building = 1;  // still running: the menu keeps it disabled
    }
    if (info.isText != 0) ++m->textColumnCount;
  }
  return true;
}

bool HmtManager_GetColumnInfo(HmtManager* m, int column, HmtColumnInfo* out) {
  if (Handle(m) == nullptr || out == nullptr) return false;
  std::lock_guard<std::mutex> hold(m->lock);
  if (column < 0 || column >= kHmtMaxColumns || column >= m->columnCount) return false;
  *out = m->columns[column];
  return true;
}

bool HmtManager_StartBuild(HmtManager* m, int column, Grid* grid) {
  EngineWrapper* h = Handle(m);
  if (h == nullptr || grid == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(m->lock);
    if (column < 0 || column >= m->columnCount || column >= kHmtMaxColumns) return false;
    HmtColumnInfo& info = m->columns[column];
    if (info.isText == 0 || info.building != 0) return false;
    // Set before the lock is let go, so that a second call for this column is refused while the
    // engine is still starting the first.
    info.building = 1;
  }
  AsyncOperation* op = nullptr;
  int slot = -1;
  if (Engine_BuildFuzzyIndexAsync(h, column, op)) {
    wchar_t label[32];
    std::swprintf(label, 32, L"HMT Col %ls", m->columns[column].name);
    slot = ProgressSlot_Take(grid, label);
    // Without a free progress slot the build is given up; a null op then takes the same path as a
    // failed start, which clears the building flag.
    if (slot < 0) {
      EngineOp_Cancel(op);
      EngineOp_Destroy(op);
      op = nullptr;
    }
  }
  std::lock_guard<std::mutex> hold(m->lock);
  if (op == nullptr) {
    m->columns[column].building = 0;
    return false;
  }
  m->builds.push_back({op, grid, slot, column});
  Logger_Print(LOG_LEVEL_INFO, "[HMT] Started async HMT build for column %d in slot %d\n", column,
               slot);
  return true;
}

int HmtManager_PollBuilds(HmtManager* m) {
  if (m == nullptr) return 0;
  std::lock_guard<std::mutex> hold(m->lock);
  int finished = 0;
  for (auto it = m->builds.begin(); it != m->builds.end();) {
    if (!EngineOp_IsComplete(it->operation)) {
      ++it;
      continue;
    }
    const int32_t rc = EngineOp_Result(it->operation);
    EngineOp_Destroy(it->operation);
    ProgressSlot_Release(it->grid, it->slot, rc == SS_OK ? 1.0f : 0.0f);
    if (it->column < kHmtMaxColumns) {
      HmtColumnInfo& info = m->columns[it->column];
      info.building = 0;
      // Asked from the engine rather than derived from rc, so the flag shows whether an index
      // exists even after a failed build.
      info.hasIndex = Engine_HasFuzzyIndex(Handle(m), it->column) ? 1 : 0;
    }
    it = m->builds.erase(it);
    ++finished;
  }
  return finished;
}

int HmtManager_BuildCount(HmtManager* m, const Grid* grid) {
  if (m == nullptr) return 0;
  std::lock_guard<std::mutex> hold(m->lock);
  return static_cast<int>(std::count_if(m->builds.begin(), m->builds.end(),
                                        [grid](const HmtBuild& b) { return b.grid == grid; }));
}

// Call it before the grid is freed: the builds hold a plain pointer to it, which
// HmtManager_PollBuilds would pass on once a build completes. Progress slots aren't released here.
void HmtManager_ForgetGrid(HmtManager* m, Grid* grid) {
  if (m == nullptr) return;
  std::lock_guard<std::mutex> hold(m->lock);
  for (auto it = m->builds.begin(); it != m->builds.end();) {
    if (it->grid != grid) {
      ++it;
      continue;
    }
    EngineOp_Cancel(it->operation);
    EngineOp_Destroy(it->operation);
    if (it->column < kHmtMaxColumns) m->columns[it->column].building = 0;
    it = m->builds.erase(it);
  }
}

bool HmtManager_Remove(HmtManager* m, int column) {
  EngineWrapper* h = Handle(m);
  if (h == nullptr) return false;
  std::lock_guard<std::mutex> hold(m->lock);
  if (column < 0 || column >= m->columnCount || column >= kHmtMaxColumns) return false;
  if (!Engine_RemoveFuzzyIndex(h, column)) return false;
  m->columns[column].hasIndex = 0;
  return true;
}

bool HmtManager_RemoveAll(HmtManager* m) {
  EngineWrapper* h = Handle(m);
  if (h == nullptr) return false;
  std::lock_guard<std::mutex> hold(m->lock);
  bool any = false;
  for (int c = 0; c < m->columnCount && c < kHmtMaxColumns; ++c) {
    // A column the engine fails to remove keeps its flag; the result is true once at least one
    // index went.
    if (m->columns[c].hasIndex == 0 || !Engine_RemoveFuzzyIndex(h, c)) continue;
    m->columns[c].hasIndex = 0;
    any = true;
  }
  return any;
}

std::vector<HmtMenuItem> HmtManager_SubmenuItems(HmtManager* m) {
  std::vector<HmtMenuItem> items;
  if (m == nullptr) return items;
  std::lock_guard<std::mutex> hold(m->lock);
  if (m->textColumnCount == 0) {
    items.push_back({0, L"(No text columns available)", false});
    return items;
  }
  for (int c = 0; c < m->columnCount && c < kHmtMaxColumns; ++c) {
    const HmtColumnInfo& info = m->columns[c];
    if (info.isText == 0) continue;
    wchar_t text[64];
    const wchar_t* format = info.hasIndex != 0   ? L"Column %ls [\u2713 Indexed]"
                            : info.building != 0 ? L"Column %ls [Building...]"
                                                 : L"Column %ls";
    std::swprintf(text, 64, format, info.name);
    // The id carries the column, which HmtManager_PromptFor gets back by subtracting the base:
    // base + 2 is column C. Only a build without an existing index disables the item.
    items.push_back({kHmtMenuBaseId + c, text, info.building == 0 || info.hasIndex != 0});
  }
  return items;
}

HmtPrompt HmtManager_PromptFor(HmtManager* m, int commandId) {
  HmtPrompt p;
  HmtColumnInfo info;
  // No lock is held here because HmtManager_GetColumnInfo takes it and copies the entry out. An id
  // below the base gives a negative column, which that call rejects.
  if (!HmtManager_GetColumnInfo(m, commandId - kHmtMenuBaseId, &info) || info.isText == 0) return p;
  wchar_t text[320];
  if (info.hasIndex != 0) {
    std::swprintf(text, 320, L"Column %ls already has an HMT index.\n\nRemove it?", info.name);
    p.kind = HmtPrompt::Remove;
    p.caption = L"Remove HMT Index";
  } else {
    std::swprintf(text, 320,
                  L"Build HMT index for column %ls?\n\nThis will enable advanced fuzzy search but "
                  L"may take 5-10 seconds\nand use approximately 80 MB of memory.",
                  info.name);
    p.kind = HmtPrompt::Build;
    p.caption = L"Build HMT Index";
  }
  p.text = text;
  return p;
}
