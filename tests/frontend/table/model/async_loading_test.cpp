#include "frontend/table/model/async_loading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/progress_slots.h"
#include "frontend/table/model/table_save.h"
#include "frontend/table/model/viewport_loader.h"

namespace {

namespace fs = std::filesystem;

// The fake window system: an injected clock, and records of what the table asked of it.
struct FakeHost {
  std::atomic<uint32_t> now{1000};
  std::atomic<uint32_t> step{0};                             // added after each reading
  std::vector<std::pair<std::wstring, std::wstring>> boxes;  // text, caption
  std::vector<unsigned> posts;
  std::map<unsigned, bool> timers;
  std::vector<std::wstring> labels;  // each new slot label, in order
  const Grid* watched = nullptr;
  std::vector<int> repaints;   // csvDataLoaded of the table at each repaint asked for
  std::vector<int> paintsNow;  // the same at each paint asked for at once
  size_t labelsAtPaint = 0;    // labels given before the last paint asked for at once
  std::atomic<int> wakes{0};   // from engine threads
};
FakeHost* g_fake = nullptr;

uint32_t FakeTick() {
  return g_fake->now.fetch_add(g_fake->step.load());
}
void FakeMessage(TableControl*, const wchar_t* text, const wchar_t* caption, MessageKind) {
  g_fake->boxes.emplace_back(text, caption);
}
void FakeInvalidate(TableControl* table) {
  g_fake->repaints.push_back(table->csvDataLoaded);
}
void FakePaintNow(TableControl* table) {
  g_fake->paintsNow.push_back(table->csvDataLoaded);
  g_fake->labelsAtPaint = g_fake->labels.size();
}
void FakeWake(TableControl*) {
  ++g_fake->wakes;
}
void FakePost(unsigned message, uintptr_t, intptr_t) {
  g_fake->posts.push_back(message);
}
void FakeSize(TableControl*, float* width, float* height) {
  *width = 800;
  *height = 600;
}
void FakeAutoFit(TableControl* table) {
  Grid_AutoFitAllColumns(table->grid);
}
uintptr_t FakeSetTimer(TableControl*, unsigned id, unsigned) {
  g_fake->timers[id] = true;
  return id;
}
void FakeKillTimer(TableControl*, unsigned id) {
  g_fake->timers[id] = false;
}
void RecordLabel() {
  if (g_fake->watched == nullptr) return;
  for (int i = 0; i < kSlotCount; ++i) {
    const std::wstring label = ProgressSlot_GetLabel(g_fake->watched, i);
    if (!label.empty() && (g_fake->labels.empty() || g_fake->labels.back() != label)) {
      g_fake->labels.push_back(label);
    }
  }
}

// A table as the window part makes it, without the window.
struct TableDeleter {
  void operator()(TableControl* table) const {
    TableAsync_Shutdown(table);
    AsyncLoad_Shutdown(table->grid);
    Grid_DetachEngine(table->grid);
    Grid_Destroy(table->grid);
    delete table;
  }
};
using TablePtr = std::unique_ptr<TableControl, TableDeleter>;

TablePtr MakeTable() {
  TablePtr table(new TableControl);
  table->grid = Grid_Create(26, 100);
  EXPECT_TRUE(Grid_AttachEngine(table->grid));
  table->wrapper = table->grid->spreadsheet;
  EXPECT_TRUE(TableAsync_Init(table.get()));
  return table;
}

fs::path TempDir() {
  static const fs::path dir = [] {
    const fs::path d =
        fs::temp_directory_path() / ("tablarium_async_" + std::to_string(std::random_device{}()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// rows x cols of "r<row>c<col>", made once per name.
std::wstring CsvFile(const std::string& name, int rows, int cols) {
  const fs::path file = TempDir() / name;
  if (!fs::exists(file)) {
    std::ofstream out(file, std::ios::binary);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) out << (c > 0 ? "," : "") << 'r' << r << 'c' << c;
      out << '\n';
    }
  }
  return file.wstring();
}

class AsyncLoading : public ::testing::Test {
 protected:
  // The files made for the suite (tens of MB) go with it.
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(TempDir(), ignored);
  }

  void SetUp() override {
    ASSERT_EQ(SpreadsheetWrapper_GlobalInit(), 1);
    saved_ = TableHost_Get();
    g_fake = &fake_;
    TableHost_Set(TableHost{FakeTick, FakeMessage, FakeInvalidate, FakePost, FakeSize, FakeAutoFit,
                            FakeSetTimer, FakeKillTimer, nullptr, FakePaintNow, FakeWake});
    ProgressSlots_SetRefreshCallback(RecordLabel);
  }
  void TearDown() override {
    ProgressSlots_SetRefreshCallback(nullptr);
    TableHost_Set(saved_);
    g_fake = nullptr;
    EXPECT_EQ(OperationTable_ActiveCount(), 0);
    for (int i = 0; i < kOperationTableSize; ++i) {
      EXPECT_EQ(CallbackContext_Get(i).table, nullptr) << "context " << i;
    }
  }

  // Runs the table's timers as the window would (timer 6 every 30 ms, timer 4 every 500 ms of
  // the injected clock) until done() or a real-time limit.
  template <class Done>
  bool Pump(TableControl* table, Done done, int seconds = 120) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint32_t lastAsync = fake_.now;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      if (table->eventTimerId != 0) OnEventQueueTimer(table);
      fake_.now += 30;
      if (table->asyncTimerId != 0 && fake_.now - lastAsync >= 500) {
        lastAsync = fake_.now;
        OnAsyncOperationsTimer(table);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  FakeHost fake_;
  TableHost saved_{};
};

TEST_F(AsyncLoading, LoadFillsTheGridCompletesAndStopsItsTimers) {
  TablePtr table = MakeTable();
  fake_.watched = table->grid;
  const int rows = 3000, cols = 7;
  ASSERT_TRUE(LoadFileAsync(table.get(), CsvFile("load.csv", rows, cols).c_str()));
  EXPECT_EQ(table->isLoadingFile, 1);
  EXPECT_EQ(table->grid->fileLoading, 1);
  EXPECT_EQ(table->handleCount, 1);
  EXPECT_TRUE(fake_.timers[TIMER_ID_ASYNC_OPERATIONS]);
  EXPECT_TRUE(fake_.timers[TIMER_ID_EVENT_QUEUE]);
  EXPECT_EQ(OperationTable_ActiveCount(), 1);

  ASSERT_TRUE(Pump(table.get(), [&] { return table->handleCount == 0; }));
  // Woken once for the data, whatever number of reports followed; drawn at once when it came.
  EXPECT_EQ(fake_.wakes.load(), 1);
  EXPECT_EQ(fake_.paintsNow, std::vector<int>{1});
  EXPECT_EQ(table->csvDataLoaded, 1);
  EXPECT_EQ(table->isLoadingFile, 0);
  EXPECT_EQ(table->grid->fileLoading, 0);
  EXPECT_EQ(table->grid->rowCount, rows);
  EXPECT_EQ(table->grid->colCount, 26);  // grown, never shrunk
  EXPECT_EQ(SpreadsheetWrapper_GetLastRow(table->wrapper), rows);
  EXPECT_EQ(std::wstring(GetCellValue(table->grid, 2, 5)), L"r5c2");
  ASSERT_FALSE(fake_.labels.empty());
  EXPECT_EQ(fake_.labels.front(), L"Loading");
  EXPECT_EQ(fake_.labels.back(), L"\u2713 Ready");
  // The rows are drawn before the slot turns to the indexing.
  EXPECT_NE(std::find(fake_.labels.begin() + static_cast<std::ptrdiff_t>(fake_.labelsAtPaint),
                      fake_.labels.end(), L"Indexing"),
            fake_.labels.end());
  EXPECT_EQ(fake_.posts, (std::vector<unsigned>{WM_GRID_DATA_CHANGED, WM_HMT_COLUMNS_CHANGED}));
  EXPECT_TRUE(fake_.boxes.empty());

  // The slot lingers 2 s; then both timers stop.
  const uint32_t done = table->grid->asyncOperations[0].endTick;
  ASSERT_TRUE(Pump(table.get(), [&] { return table->asyncTimerId == 0; }));
  // The start, progress and its ticks repaint only the status bar: the table once, when the
  // data came.
  EXPECT_EQ(fake_.repaints, std::vector<int>{1});
  EXPECT_GE(fake_.now - done, kSlotLingerMs);
  EXPECT_EQ(table->eventTimerId, 0u);
  EXPECT_FALSE(fake_.timers[TIMER_ID_EVENT_QUEUE]);
  EXPECT_EQ(ProgressSlots_ActiveCount(table->grid), 0);

  // A second file into the same table: woken and drawn at once again, and its rows shown.
  ASSERT_TRUE(LoadFileAsync(table.get(), CsvFile("again.csv", 4500, 3).c_str()));
  ASSERT_TRUE(Pump(table.get(), [&] { return table->handleCount == 0; }));
  EXPECT_EQ(fake_.wakes.load(), 2);
  EXPECT_EQ(fake_.paintsNow, (std::vector<int>{1, 1}));
  EXPECT_EQ(table->grid->rowCount, 4500);
  ASSERT_EQ(table->grid->rows.size(), 4500u);
  EXPECT_EQ(table->grid->rows[4499].number, 4500);
  EXPECT_EQ(std::wstring(GetCellValue(table->grid, 1, 5)), L"r5c1");
  EXPECT_EQ(std::wstring(GetCellValue(table->grid, 5, 5)), L"");  // the first file's r5c5
}

TEST_F(AsyncLoading, RefusesWhatItCannotLoad) {
  TablePtr table = MakeTable();
  const struct {
    std::wstring path;
    const wchar_t* caption;
    std::wstring text;
  } cases[] = {
      // Each box names the file and says why.
      {L"data.csv.bak", L"Unsupported Format",
       L"The file could not be opened:\ndata.csv.bak\n\nOnly CSV files are supported"},
      {L"data.txt", L"Unsupported Format",
       L"The file could not be opened:\ndata.txt\n\nOnly CSV files are supported"},
      {L"no_dot", L"Unsupported Format",
       L"The file could not be opened:\nno_dot\n\nOnly CSV files are supported"},
      {(TempDir() / "missing.CSV").wstring(), L"Error",
       L"The file could not be opened:\n" + (TempDir() / "missing.CSV").wstring() +
           L"\n\nFile not found: " + (TempDir() / "missing.CSV").wstring()},
      {L"/" + std::wstring(800, L'x') + L".csv", L"Error",
       L"The file could not be opened:\n/" + std::wstring(800, L'x') +
           L".csv\n\nIts path is too long."},
  };
  for (const auto& c : cases) {
    fake_.boxes.clear();
    EXPECT_FALSE(LoadFileAsync(table.get(), c.path.c_str()));
    ASSERT_EQ(fake_.boxes.size(), 1u);
    EXPECT_EQ(fake_.boxes[0].second, c.caption);
    EXPECT_EQ(fake_.boxes[0].first, c.text);
    EXPECT_EQ(table->isLoadingFile, 0);
    EXPECT_EQ(table->grid->fileLoading, 0);
    EXPECT_EQ(table->handleCount, 0);
    EXPECT_EQ(ProgressSlots_ActiveCount(table->grid), 0);
  }

  // Started, then failed in the worker: no callback says so; the timer's poll does. The
  // engine's import takes any content, so the file is one that even root cannot open for
  // reading: a write-only attribute of the kernel's, reached through a ".csv" link.
#if defined(_WIN32)
  GTEST_SKIP() << "the Wine harness holds a file open without sharing instead";
#endif
  const fs::path writeOnly = "/sys/bus/pci/rescan";
  if (!fs::exists(writeOnly)) GTEST_SKIP() << writeOnly << " is missing";
  const fs::path link = TempDir() / "unreadable.csv";
  std::error_code ignored;
  fs::create_symlink(writeOnly, link, ignored);
  fake_.boxes.clear();
  ASSERT_TRUE(LoadFileAsync(table.get(), link.wstring().c_str()));
  ASSERT_TRUE(Pump(table.get(), [&] { return !fake_.boxes.empty(); }));
  EXPECT_EQ(fake_.boxes[0].second, L"Error");
  EXPECT_NE(fake_.boxes[0].first.find(L"Cannot open file"), std::wstring::npos)
      << std::string(fake_.boxes[0].first.begin(), fake_.boxes[0].first.end());
  EXPECT_EQ(table->isLoadingFile, 0);
  EXPECT_EQ(table->handleCount, 0);
  EXPECT_EQ(ProgressSlots_ActiveCount(table->grid), 0);
  ASSERT_TRUE(Pump(table.get(), [&] { return table->asyncTimerId == 0; }));
}

// A line of more fields than a table takes columns from a file (millions of them would take tens
// of gigabytes) fails the load with the reason; the table keeps what it showed.
TEST_F(AsyncLoading, ALineOfTooManyFieldsIsRefusedWithItsReason) {
  TablePtr table = MakeTable();
  ASSERT_TRUE(LoadFileAsync(table.get(), CsvFile("before.csv", 5, 3).c_str()));
  ASSERT_TRUE(Pump(table.get(), [&] { return table->handleCount == 0; }));
  const fs::path wide = TempDir() / "wide_line.csv";
  {
    std::ofstream out(wide, std::ios::binary);
    out << "a,b\n";
    for (int c = 0; c < 100'001; ++c) out << (c > 0 ? "," : "") << c % 10;
    out << "\nc,d\n";
  }
  fake_.boxes.clear();
  ASSERT_TRUE(LoadFileAsync(table.get(), wide.wstring().c_str()));
  ASSERT_TRUE(Pump(table.get(), [&] { return !fake_.boxes.empty(); }));
  EXPECT_EQ(fake_.boxes[0].second, L"Error");
  EXPECT_NE(fake_.boxes[0].first.find(
                L"The file has a line of 100001 fields; at most 100000 columns can be loaded"),
            std::wstring::npos)
      << std::string(fake_.boxes[0].first.begin(), fake_.boxes[0].first.end());
  EXPECT_EQ(table->isLoadingFile, 0);
  EXPECT_EQ(table->handleCount, 0);
  EXPECT_EQ(SpreadsheetWrapper_GetLastColumn(table->wrapper), 3);
  EXPECT_EQ(std::wstring(GetCellValue(table->grid, 2, 4)), L"r4c2");
}

// A load that fails in the worker after a good one keeps its own reason, whatever the table read
// from the engine meanwhile (its paints), names the file, and tells the main window once the box
// was answered; the table keeps the good file.
TEST_F(AsyncLoading, AFailedLoadKeepsItsReasonWhateverWasReadMeanwhile) {
  TablePtr table = MakeTable();
  const std::wstring good = CsvFile("good.csv", 5, 3);
  Table_BeginFileLoad(table.get(), good);
  ASSERT_TRUE(LoadFileAsync(table.get(), good.c_str()));
  ASSERT_TRUE(Pump(table.get(), [&] { return table->handleCount == 0; }));
  const fs::path utf16 = TempDir() / "utf16.csv";
  std::ofstream(utf16, std::ios::binary) << std::string(
      "\xFF\xFE"
      "a\0,\0b\0\n\0",
      10);
  fake_.posts.clear();
  Table_BeginFileLoad(table.get(), utf16.wstring());
  ASSERT_TRUE(LoadFileAsync(table.get(), utf16.wstring().c_str()));
  AsyncOperation* operation = table->asyncHandles[0];
  ASSERT_NE(operation, nullptr);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!EngineOp_IsComplete(operation) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(EngineOp_IsComplete(operation));
  // A paint reads the cells the table still shows: the handle's last error is gone.
  EXPECT_EQ(std::wstring(GetCellValue(table->grid, 2, 4)), L"r4c2");
  EXPECT_EQ(std::wstring(SpreadsheetWrapper_GetCellText(table->wrapper, 0, 0)), L"r0c0");
  EXPECT_NE(Engine_LastError(table->wrapper).code, SS_ERROR_PARSE_ERROR);
  ASSERT_TRUE(Pump(table.get(), [&] { return !fake_.boxes.empty(); }));
  EXPECT_EQ(fake_.boxes[0].second, L"Error");
  EXPECT_EQ(fake_.boxes[0].first, L"The file could not be opened:\n" + utf16.wstring() +
                                      L"\n\nFailed to import CSV: utf16.csv is UTF-16; save it "
                                      L"as UTF-8 and open it again");
  EXPECT_EQ(fake_.posts, std::vector<unsigned>{WM_TABLE_LOAD_FAILED});
  EXPECT_EQ(table->filePath, good);
  EXPECT_EQ(table->csvDataLoaded, 1);
  EXPECT_EQ(table->handleCount, 0);
}

// Save never writes a table whose file is loading (its data is about to be replaced, and the
// file is being read), has nothing to write once the file's data is in unedited, and a load that
// fails gives the table the file (and unsaved changes) it had back, with the data the engine kept.
TEST_F(AsyncLoading, SaveRouteWhileLoadingLoadedAndAfterAFailedLoad) {
  TablePtr table = MakeTable();
  const std::wstring first = CsvFile("save_first.csv", 2000, 4);
  Table_BeginFileLoad(table.get(), first);
  ASSERT_TRUE(LoadFileAsync(table.get(), first.c_str()));
  EXPECT_EQ(table->filePath, first);
  EXPECT_EQ(Table_ChooseSavePlan(table.get(), SaveCommand::kSave).route, SaveRoute::kRefuse);
  ASSERT_TRUE(Pump(table.get(), [&] { return table->csvDataLoaded != 0; }));
  EXPECT_EQ(Table_ChooseSavePlan(table.get(), SaveCommand::kSave).route, SaveRoute::kNoChanges);
  ASSERT_TRUE(Pump(table.get(), [&] { return table->handleCount == 0; }));
  EXPECT_EQ(Table_ChooseSavePlan(table.get(), SaveCommand::kSave).route, SaveRoute::kNoChanges);
  ASSERT_EQ(SpreadsheetWrapper_SetCellText(table->wrapper, 0, 1, L"edited"), 1);
  EXPECT_EQ(Table_ChooseSavePlan(table.get(), SaveCommand::kSave).route, SaveRoute::kSaveAs);

  // A second file into the same table, ended in the worker (cancelled: the engine keeps the
  // table it had). The path, the edit's flag and the loaded state come back.
  const std::wstring second = CsvFile("save_second.csv", 200000, 6);
  Table_BeginFileLoad(table.get(), second);
  EXPECT_FALSE(Table_HasUnsavedChanges(table.get()));
  ASSERT_TRUE(LoadFileAsync(table.get(), second.c_str()));
  EXPECT_EQ(Table_ChooseSavePlan(table.get(), SaveCommand::kSave).route, SaveRoute::kRefuse);
  ASSERT_NE(table->asyncHandles[0], nullptr);
  ss_async_cancel(table->asyncHandles[0]);
  ASSERT_TRUE(Pump(table.get(), [&] { return !fake_.boxes.empty(); }));
  EXPECT_EQ(fake_.boxes[0].second, L"Error");
  EXPECT_EQ(table->filePath, first);
  EXPECT_EQ(table->csvDataLoaded, 1);
  EXPECT_TRUE(Table_HasUnsavedChanges(table.get()));
  EXPECT_EQ(std::wstring(SpreadsheetWrapper_GetCellText(table->wrapper, 0, 1)), L"edited");
  EXPECT_EQ(SpreadsheetWrapper_GetLastRow(table->wrapper), 2000);
  Table_MarkSaved(table.get());
  EXPECT_EQ(Table_ChooseSavePlan(table.get(), SaveCommand::kSave).route, SaveRoute::kNoChanges);

  // The same in a new table: it had no file, so Save asks for one.
  TablePtr fresh = MakeTable();
  fake_.boxes.clear();
  Table_BeginFileLoad(fresh.get(), second);
  ASSERT_TRUE(LoadFileAsync(fresh.get(), second.c_str()));
  ss_async_cancel(fresh->asyncHandles[0]);
  ASSERT_TRUE(Pump(fresh.get(), [&] { return !fake_.boxes.empty(); }));
  EXPECT_EQ(fresh->filePath, L"");
  EXPECT_EQ(fresh->csvDataLoaded, 0);
  EXPECT_EQ(Table_ChooseSavePlan(fresh.get(), SaveCommand::kSave).route, SaveRoute::kSaveAs);
}

TEST_F(AsyncLoading, AFourthConcurrentLoadIsRefused) {
  const std::wstring big = CsvFile("big.csv", 200000, 6);
  std::vector<TablePtr> tables;
  for (int i = 0; i < 3; ++i) {
    tables.push_back(MakeTable());
    ASSERT_TRUE(LoadFileAsync(tables.back().get(), big.c_str()));
  }
  TablePtr fourth = MakeTable();
  EXPECT_FALSE(LoadFileAsync(fourth.get(), big.c_str()));
  ASSERT_EQ(fake_.boxes.size(), 1u);
  EXPECT_EQ(fake_.boxes[0].first,
            L"The file could not be opened:\n" + big + L"\n\nToo many concurrent operations");
  EXPECT_EQ(OperationTable_ActiveCount(), 3);
  for (const TablePtr& t : tables) EXPECT_EQ(t->handleCount, 1);
  // Destroying the tables mid-load cancels and joins their loads (the teardown checks).
}

// Drives ProcessEventQueue with indexing events of a fake operation (never given to the
// engine): one registered slot, labels by phase.
QueuedEvent IndexEvent(AsyncOperation* op, int phase, float progress) {
  QueuedEvent e;
  e.type = EVENT_TYPE_INDEXING_PHASE;
  e.operation = op;
  e.operationType = SS_OP_BUILD_ALL_INDEXES;
  e.newPhase = phase;
  e.indexingStatus.progress = progress;
  e.indexingStatus.total_columns = 100;
  e.indexingStatus.completed_columns = static_cast<int>(progress * 100);
  return e;
}

TEST_F(AsyncLoading, TenEventsPerTickWithinTheBudgetCompletionsUnlimited) {
  TablePtr table = MakeTable();
  AsyncOperation* op = reinterpret_cast<AsyncOperation*>(uintptr_t{0x1000});
  for (int i = 0; i < 12; ++i) {
    const QueuedEvent e = IndexEvent(op, 2, static_cast<float>(i) / 100.0f);
    ASSERT_TRUE(EventQueue_Push(table->eventQueue, &e));
  }
  ProcessEventQueue(table.get());
  EXPECT_EQ(EventQueue_GetCount(table->eventQueue), 2);
  const int slot = GetSlotForHandle(op);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(std::wstring(ProgressSlot_GetLabel(table->grid, slot)), L"Indexing: 9/100 (9%)");

  // 30 ms pass per reading of the clock: the second event starts past the 50 ms budget, so
  // the batch stops and the rest goes first next time.
  for (int i = 12; i < 20; ++i) {
    const QueuedEvent e = IndexEvent(op, 2, static_cast<float>(i) / 100.0f);
    ASSERT_TRUE(EventQueue_Push(table->eventQueue, &e));
  }
  fake_.step = 30;
  ProcessEventQueue(table.get());
  EXPECT_EQ(std::wstring(ProgressSlot_GetLabel(table->grid, slot)), L"Indexing: 10/100 (10%)");
  EXPECT_EQ(table->pendingEvents.size(), 9u);
  EXPECT_TRUE(TableAsync_HasPendingEvents(table.get()));
  ProcessEventQueue(table.get());
  EXPECT_EQ(std::wstring(ProgressSlot_GetLabel(table->grid, slot)), L"Indexing: 11/100 (11%)");

  // A batch holding a completion runs whole, however slow.
  const QueuedEvent done = IndexEvent(op, 3, 1.0f);
  ASSERT_TRUE(EventQueue_Push(table->eventQueue, &done));
  while (TableAsync_HasPendingEvents(table.get())) ProcessEventQueue(table.get());
  EXPECT_EQ(std::wstring(ProgressSlot_GetLabel(table->grid, slot)), L"\u2713 All indexes built");
  EXPECT_EQ(table->grid->asyncOperations[static_cast<size_t>(slot)].completed, 1);
  EXPECT_EQ(GetSlotForHandle(op), -1);
}

// Real loads race the tables' destruction at every stage: during the import, at the data-ready
// step, during the indexing and after. No callback may reach a freed table (ThreadSanitizer and
// AddressSanitizer watch), and every operation is joined and released.
TEST_F(AsyncLoading, DestroyingTablesWhileTheyLoadIsSafe) {
  const std::wstring file = CsvFile("stress.csv", 4000, 12);
  std::mt19937 random(12345);
  int stages[3] = {};
  for (int round = 0; round < 6; ++round) {
    std::vector<TablePtr> tables;
    for (int i = 0; i < 3; ++i) {
      tables.push_back(MakeTable());
      ASSERT_TRUE(LoadFileAsync(tables.back().get(), file.c_str()));
    }
    // Each table is processed for its own time, then destroyed while the others go on.
    for (TablePtr& t : tables) {
      const int ticks = static_cast<int>(random() % 40);
      for (int k = 0; k < ticks; ++k) {
        for (TablePtr& other : tables) {
          if (other != nullptr) {
            OnEventQueueTimer(other.get());
            if (k % 8 == 0) OnAsyncOperationsTimer(other.get());
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
      }
      ++stages[t->isLoadingFile != 0 ? 0 : t->handleCount != 0 ? 1 : 2];
      t.reset();
    }
  }
  EXPECT_TRUE(fake_.boxes.empty());
  std::printf("destroyed while importing %d, while indexing %d, after %d\n", stages[0], stages[1],
              stages[2]);
}

}  // namespace
