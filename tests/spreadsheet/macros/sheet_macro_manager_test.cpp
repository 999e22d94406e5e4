// The sheet macro manager: attaching, the line runner, stored results, triggers, code files and
// the JSON state.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/macros/sheet_macro_manager.h"
#include "spreadsheet/services/persistence/package_records.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// Returns the message of the exception, or a fixed phrase when nothing is thrown, so a missing
// exception shows up as a plain text mismatch. Exceptions not derived from std::exception pass
// through.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

// The manager belongs to the workbook, so each test starts with no macros and a default workbook.
class SheetMacroManagerTest : public ::testing::Test {
 protected:
  SheetMacroManager& macros() { return book.getSheetMacroManager(); }
  Spreadsheet book;
};

TEST_F(SheetMacroManagerTest, LineRunnerRecognisesCommandWordsByPrefix) {
  // Only the start of a trimmed line is compared with the command words, so MERGED and SET_CELLS
  // pass as commands. Letter case counts, which makes set_cell unknown. Comments and blank lines
  // leave no trace in the transcript.
  const struct {
    const char* line;
    const char* transcript;  // "" when the line is skipped
  } cases[] = {
      {"// comment", ""},
      {"# comment", ""},
      {" \t ", ""},
      {"SET_CELL A1 5", "[Executed: SET_CELL A1 5]\n"},
      {"  GET_CELL B2  ", "[Executed: GET_CELL B2]\n"},
      {"MERGED", "[Executed: MERGED]\n"},
      {"SET_CELLS", "[Executed: SET_CELLS]\n"},
      {"FORMAT A1 bold", "[Executed: FORMAT A1 bold]\n"},
      {"MESSAGE  hi ", "[Message shown: hi]\n"},
      {"set_cell A1 1", "[Unknown command: set_cell A1 1]\n"},
      {"foo", "[Unknown command: foo]\n"},
  };
  Sheet& sheet = *book.peekActiveSheet();
  MacroAPI api(&book, sheet, "m");
  for (const auto& c : cases) {
    const MacroExecutionResult r = SheetMacroManager::runMacroLines(api, c.line);
    // An unknown command is noted in the transcript but does not make the run fail.
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.output, c.transcript) << c.line;
    // An empty transcript marks a skipped line. Unknown commands do count as executed lines.
    EXPECT_EQ(r.linesExecuted, *c.transcript != '\0' ? 1u : 0u) << c.line;
  }
  // Every line break form separates lines; only the three command lines count.
  const MacroExecutionResult all = SheetMacroManager::runMacroLines(
      api, "SET_CELL A\r\nfoo\rMERGE\x0b//x\x0c#y\xc2\x85\xe2\x80\xa8\xe2\x80\xa9");
  // The breaks tried are CR LF, a lone CR, vertical tab, form feed, and the UTF-8 forms of next
  // line, line separator and paragraph separator. Between them stand three lines that count,
  // SET_CELL A, foo and MERGE, and two comments that do not. CR LF must act as one break or as two
  // around a blank line; the count is the same.
  EXPECT_EQ(all.linesExecuted, 3u);
  EXPECT_EQ(all.returnValue, MacroValue("Executed 3 lines"));
  EXPECT_TRUE(all.error.empty());
  EXPECT_EQ(SheetMacroManager::runMacroLines(api, "\n// a\n#b\n").returnValue,
            MacroValue("Executed 0 lines"));
}

// The text looks like a format string, so passing it to a formatting function as the format would
// garble it. It must reach both the transcript and the log unchanged.
TEST_F(SheetMacroManagerTest, MessageLinePrintsItsTextAsIs) {
  platform::ScopedLogCapture capture;
  const std::string id = macros().createMacro("Sheet1", "m", "MESSAGE 100%n %s done", "");
  const MacroExecutionResult r = macros().executeSheetMacro("Sheet1");
  EXPECT_EQ(r.output, "[Message shown: 100%n %s done]\n");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[Macro] 100%n %s done"}));
  EXPECT_FALSE(id.empty());
}

TEST_F(SheetMacroManagerTest, AttachingRunningAndStoredResults) {
  // A macro can be created only for a sheet that exists; otherwise createMacro throws with the
  // sheet's name.
  EXPECT_EQ(messageOf([&] { (void)macros().createMacro("Nope", "m", "", ""); }),
            "Sheet 'Nope' not found");
  const std::string first = macros().createMacro("Sheet1", "first", "foo", "d");
  // A second macro on the same sheet takes over the attachment, but the first stays registered
  // under its id. That gives one sheet with a macro and two macros in all.
  const std::string second = macros().createMacro("Sheet1", "second", "SET_CELL A1 1", "");
  EXPECT_EQ(macros().sheetMacroCount(), 1);
  EXPECT_EQ(macros().macroCount(), 2);
  ASSERT_NE(macros().getSheetMacro("Sheet1"), nullptr);
  EXPECT_EQ(macros().getSheetMacro("Sheet1")->id, second);
  EXPECT_EQ(macros().getMacro(first)->description, "d");
  EXPECT_EQ(macros().getMacroAPI("Sheet1")->macroName(), "first");  // made once, by the first

  // The first id runs the macro now attached to its sheet; the result is stored under it.
  const MacroExecutionResult run = macros().executeMacro(first);
  EXPECT_EQ(run.output, "[Executed: SET_CELL A1 1]\n");
  EXPECT_GE(run.endTime, run.startTime);
  // Results are filed under the id of the macro that really ran, so asking with the first id finds
  // nothing. The stored copy has no end time; the returned one does.
  const MacroExecutionResult* stored = macros().getExecutionResult(second);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->endTime, platform::WallTime{});
  EXPECT_EQ(macros().getExecutionResult(first), nullptr);

  // A disabled macro gives a failed result to the caller, but that result is not stored and so
  // does not replace the earlier success.
  macros().setMacroEnabled(second, false);
  const MacroExecutionResult disabled = macros().executeSheetMacro("Sheet1");
  EXPECT_FALSE(disabled.success);
  EXPECT_EQ(disabled.error, "Macro is disabled");
  EXPECT_TRUE(macros().getExecutionResult(second)->success);  // the older result stays
  EXPECT_EQ(macros().executeSheetMacro("Other").error, "No macro attached to sheet 'Other'");
  EXPECT_EQ(macros().executeMacro("x").error, "Macro 'x' not found");
  // These calls have no result object to carry an error, so an unknown id makes them throw.
  // executeMacro reports the same message in its result instead.
  for (const auto& misuse : std::vector<std::function<void()>>{
           [&] { macros().updateMacroCode("x", ""); }, [&] { macros().setMacroEnabled("x", true); },
           [&] { macros().addTrigger("x", MacroTrigger::Manual); },
           [&] { macros().removeTrigger("x", MacroTrigger::Manual); },
           [&] { macros().saveMacroToFile("x", "unused"); }})
    EXPECT_EQ(messageOf(misuse), "Macro 'x' not found");

  const MacroStatistics stats = macros().getStatistics();
  // Two macros exist, the second is disabled, and one stored result remains from the successful
  // run. The refused runs add nothing to the counts.
  EXPECT_EQ(stats.macros, 2u);
  EXPECT_EQ(stats.enabledMacros, 1u);
  EXPECT_EQ(stats.results, 1u);
  EXPECT_EQ(stats.successfulResults, 1u);

  // Removes the attached macro and the sheet's interface together, so a second call finds nothing
  // and answers false.
  EXPECT_TRUE(macros().deleteSheetMacro("Sheet1"));
  EXPECT_FALSE(macros().deleteSheetMacro("Sheet1"));
  EXPECT_EQ(macros().macroCount(), 1);  // the detached one stays
  EXPECT_EQ(macros().getMacroAPI("Sheet1"), nullptr);
}

TEST_F(SheetMacroManagerTest, TriggersMatchEnabledMacrosOfTheSheet) {
  ASSERT_TRUE(book.createSheet("Two").isOk());
  const std::string a = macros().createMacro("Sheet1", "a", "foo", "");
  const std::string b = macros().createMacro("Two", "b", "foo\nbar", "");
  macros().addTrigger(a, MacroTrigger::OnSheetOpen);
  // Adding the same trigger again has no effect; a duplicate in the list would show in the next
  // check.
  macros().addTrigger(a, MacroTrigger::OnSheetOpen);
  EXPECT_EQ(macros().getMacro(a)->triggers, (std::vector<std::string>{"OnSheetOpen"}));
  macros().addTrigger(b, MacroTrigger::OnSheetOpen);
  macros().addTrigger(b, MacroTrigger::OnSheetClose);

  EXPECT_EQ(macros().onSheetOpen("Sheet1").size(), 1u);
  // An empty sheet name matches every sheet, so the macros of Sheet1 and Two both run.
  EXPECT_EQ(macros().onSheetOpen("").size(), 2u);
  // A trigger has two conditions: the macro must list it, and the manager must have that trigger
  // switched on. Here b lists OnSheetClose, but the switch is still off.
  EXPECT_TRUE(macros().onSheetClose("Two").empty());  // switched off at first
  macros().setTriggerEnabled(MacroTrigger::OnSheetClose, true);
  ASSERT_EQ(macros().onSheetClose("Two").size(), 1u);
  // Both lines of b are unknown commands, and they still count as executed.
  EXPECT_EQ(macros().onSheetClose("Two")[0].linesExecuted, 2u);
  // The trigger stays switched on, so it is the disabled macro alone that now keeps the list
  // empty.
  macros().setMacroEnabled(b, false);
  EXPECT_TRUE(macros().onSheetClose("Two").empty());
  macros().removeTrigger(a, MacroTrigger::OnSheetOpen);
  EXPECT_TRUE(macros().onSheetOpen("Sheet1").empty());

  // A detached macro that matches runs its sheet's current macro.
  macros().addTrigger(a, MacroTrigger::Manual);
  (void)macros().createMacro("Sheet1", "c", "x\ny\nz", "");
  // Here a matches the trigger but c is attached to Sheet1. Three executed lines show that the
  // code of c ran, since a has a single line, and c lists no trigger that could fire a second run.
  const auto fired = macros().fireTrigger(MacroTrigger::Manual, "Sheet1");
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].linesExecuted, 3u);

  // The event's details reach a macro as context variables in text form, so the number 1.0 becomes
  // 1.
  macros().onCellChange("Sheet1", CellAddress::parse("B3"), CellValue(1.0), CellValue("x"));
  MacroAPI* api = macros().getMacroAPI("Sheet1");
  EXPECT_EQ(api->getContextVariable("changedCell"), MacroValue("B3"));
  EXPECT_EQ(api->getContextVariable("oldValue"), MacroValue("1"));
  EXPECT_EQ(api->getContextVariable("newValue"), MacroValue("x"));
  macros().onSelectionChange("Sheet1", CellRange::parse("A1:B2"));
  EXPECT_EQ(api->getContextVariable("selection"), MacroValue("A1:B2"));
  EXPECT_EQ(macroTriggerName(MacroTrigger::OnFormat), "OnFormat");
  // A value outside the named triggers still gets a text made from its number and does not throw.
  EXPECT_EQ(macroTriggerName(static_cast<MacroTrigger>(19)), "cast(MacroTrigger)19");
}

TEST_F(SheetMacroManagerTest, CodeFilesAreReadAndWrittenWhole) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tablarium_macro_files_" + platform::randomUuid());
  std::filesystem::create_directories(dir);
  const std::string path = platform::pathToUtf8(dir / "test.mac");
  EXPECT_EQ(messageOf([&] { (void)macros().createMacroFromFile("Sheet1", path); }),
            "Macro file '" + path + "' not found");
  // The CR LF is there to show that line ends are neither converted on reading nor on saving.
  platform::atomicReplace(dir / "test.mac", std::string_view("MESSAGE a\r\nfoo"));
  const std::string id = macros().createMacroFromFile("Sheet1", path);
  const SheetMacroInfo* m = macros().getMacro(id);
  // The macro's name is the whole path without its extension, not just the last component.
  EXPECT_EQ(m->name, platform::pathToUtf8(dir / "test"));
  EXPECT_EQ(m->description, "Loaded from " + path);
  EXPECT_EQ(m->fileName, path);
  EXPECT_EQ(m->code, "MESSAGE a\r\nfoo");

  const std::string copy = platform::pathToUtf8(dir / "copy.txt");
  macros().saveMacroToFile(id, copy);
  EXPECT_EQ(platform::readWholeFile(dir / "copy.txt"), "MESSAGE a\r\nfoo");
  // Saving to another path makes that path the macro's file from then on.
  EXPECT_EQ(macros().getMacro(id)->fileName, copy);
  std::filesystem::remove_all(dir);
}

// Only a dot inside the last component counts: the one in dir.v2 belongs to a directory, and a
// leading dot as in .hidden begins a name instead of an extension. With a.b.c just the last part
// goes, leaving a.b.
TEST(MacroNameOfPathTest, DropsOnlyTheLastComponentsExtension) {
  // Both separators count on every system, so a Windows path names the same macro everywhere.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"C:\\m\\test.mac", "C:\\m\\test"},
               {"dir.v2/code", "dir.v2/code"},
               {"dir.v2\\code", "dir.v2\\code"},
               {"dir/.hidden", "dir/.hidden"},
               {"a.b.c", "a.b"},
               {"plain", "plain"}};
  for (const auto& c : cases) EXPECT_EQ(macroNameOfPath(c.path), c.name) << c.path;
}

TEST_F(SheetMacroManagerTest, JsonRoundTripKeepsEachSheetsAttachedMacro) {
  ASSERT_TRUE(book.createSheet("Two").isOk());
  ASSERT_TRUE(book.createSheet("Three").isOk());
  // Each sheet gets three macros and the map keeps the last id, because the newest macro is the
  // attached one. The other two make it possible for a load to attach the wrong one.
  std::map<std::string, std::string> attached;
  for (const std::string sheet : {"Sheet1", "Two", "Three"}) {
    for (int i = 0; i < 3; ++i)
      attached[sheet] = macros().createMacro(sheet, "m" + std::to_string(i), sheet, "");
  }
  // Several trials: the written order follows the map's hashing of fresh ids.
  for (int trial = 0; trial < 8; ++trial) {
    Spreadsheet other;
    // The new workbook was given no sheets Two or Three, yet their macros load and attach by name,
    // so reading the state does not require the sheets.
    other.getSheetMacroManager().fromJSON(macros().toJSON());
    // Three sheets with three macros make nine, and each finished trial adds one per sheet: at
    // trial 2 the count is 9 + 6 = 15.
    EXPECT_EQ(other.getSheetMacroManager().macroCount(), 9 + 3 * trial);
    for (const auto& [sheet, id] : attached)
      EXPECT_EQ(other.getSheetMacroManager().getSheetMacro(sheet)->id, id) << sheet;
    // New ids change the hash order of the next trial.
    for (auto& [sheet, id] : attached) id = macros().createMacro(sheet, "again", sheet, "");
  }
}

TEST_F(SheetMacroManagerTest, DeletedSheetLeavesNoMacroInterfaceBehind) {
  ASSERT_TRUE(book.createSheet("Two").isOk());
  ASSERT_TRUE(book.createSheet("Three").isOk());
  const std::string id = macros().createMacro("Two", "m", "MESSAGE hi", "");
  macros().createMacro("Three", "n", "", "");
  // Taken before the deletion, so that the test can use the pointer afterwards.
  MacroAPI* held = macros().getMacroAPI("Two");
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(book.deleteSheet(book.getSheetIndex("Two").value()).isOk());
  EXPECT_EQ(macros().getMacroAPI("Two"), nullptr);
  EXPECT_NE(macros().getMacroAPI("Three"), nullptr);
  // One held from before is detached, not freed: it refuses instead of reaching the sheet.
  EXPECT_EQ(messageOf([&] { held->setCellValue("A1", MacroValue(1.0)); }),
            "The macro's sheet has been deleted: m");
  EXPECT_EQ(messageOf([&] { (void)held->getSheetName(); }),
            "The macro's sheet has been deleted: m");
  // The macro still names its old sheet, so running it gives a result with an error and does not
  // throw.
  EXPECT_EQ(macros().executeMacro(id).error, "Sheet 'Two' not found");
  EXPECT_NE(macros().getMacro(id), nullptr);  // the macro itself stays

  // A macro interface deleting its own sheet.
  MacroAPI* own = macros().getMacroAPI("Three");
  // The interface is still inside its own call while its sheet goes away. Freeing it at that
  // moment would leave the call running on a destroyed object, so it is detached and can still be
  // asked whether it has a sheet.
  EXPECT_TRUE(own->deleteSheet("Three"));
  EXPECT_FALSE(own->hasSheet());
  EXPECT_EQ(macros().getMacroAPI("Three"), nullptr);
  EXPECT_THROW(own->getCellValue("A1"), std::exception);

  // A workbook whose sheets are all replaced.
  macros().createMacro("Sheet1", "k", "", "");
  MacroAPI* replaced = macros().getMacroAPI("Sheet1");
  LoadedWorkbook loaded;
  // The new sheet has the same name as the old one but is another object, so an interface found by
  // name alone would still point to the sheet that was replaced.
  loaded.sheets.push_back(std::make_unique<Sheet>("Sheet1"));
  ASSERT_TRUE(book.adoptLoadedWorkbook(loaded).isOk());
  EXPECT_EQ(macros().getMacroAPI("Sheet1"), nullptr);
  EXPECT_FALSE(replaced->hasSheet());
  EXPECT_TRUE(macros().executeSheetMacro("Sheet1").success);  // made anew on the new sheet
  // Comparing addresses proves that the interface made by the run is bound to the new sheet.
  EXPECT_EQ(&macros().getMacroAPI("Sheet1")->getSheet(), book.getSheetByName("Sheet1").value());
}

TEST_F(SheetMacroManagerTest, JsonStateRoundTripAndErrors) {
  const std::string id = macros().createMacro("Sheet1", "m", "foo", "desc");
  // The trigger and the disabled state differ from what a new macro has, so a load that dropped
  // them and used defaults would be noticed.
  macros().addTrigger(id, MacroTrigger::OnCellChange);
  macros().setMacroEnabled(id, false);
  const Json doc = macros().toJSON();
  EXPECT_EQ(doc["version"], "1.0");

  Spreadsheet other;
  SheetMacroManager& restored = other.getSheetMacroManager();
  restored.fromJSON(doc);
  const SheetMacroInfo* a = macros().getMacro(id);
  const SheetMacroInfo* b = restored.getMacro(id);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->name, a->name);
  EXPECT_EQ(b->sheetName, a->sheetName);
  EXPECT_EQ(b->code, a->code);
  EXPECT_EQ(b->description, a->description);
  EXPECT_EQ(b->enabled, false);
  EXPECT_EQ(b->triggers, a->triggers);
  EXPECT_EQ(b->lastModified, a->lastModified);
  // The same pointer by sheet and by id shows that the attachment is restored, not just the macro.
  EXPECT_EQ(restored.getSheetMacro("Sheet1"), b);
  // Loading makes no interface; one appears when a macro is created or run on an existing sheet.
  EXPECT_EQ(restored.getMacroAPI("Sheet1"), nullptr);

  EXPECT_EQ(messageOf([&] {
              restored.fromJSON(Json{{"macros", Json::array()}});
            }),
            "Invalid macro data: missing version");
  restored.fromJSON(Json{{"version", 2}});  // any version; no macros changes nothing
  EXPECT_EQ(restored.macroCount(), 1);

  // A document that fails part-way stores none of its macros.
  const Json good = {{"id", "g"}, {"name", "n"}, {"sheetName", "S"}, {"code", ""}};
  // The good macro stands first in the list, so a load that stored entries as it went would leave
  // g behind when this one fails.
  const Json bad = {{"id", "b"}, {"name", "n"}, {"sheetName", "S"}};  // no code
  EXPECT_EQ(messageOf([&] {
              restored.fromJSON(Json{{"version", "1.0"}, {"macros", {good, bad}}});
            }),
            "Key not found: code");
  Json wrongType = good;
  // Triggers must be texts; the number is refused instead of being skipped or converted.
  wrongType["triggers"] = Json::array({1});
  EXPECT_THROW(restored.fromJSON(Json{{"version", "1.0"}, {"macros", {wrongType}}}),
               std::exception);
  EXPECT_EQ(restored.macroCount(), 1);
  EXPECT_EQ(restored.getMacro("g"), nullptr);

  // Text: malformed, too deep or too long documents are refused before anything changes.
  EXPECT_THROW(restored.fromJSONText("{\"version\": "), std::exception);
  EXPECT_THROW(restored.fromJSONText(std::string(40, '[') + std::string(40, ']')), std::exception);
  EXPECT_THROW(restored.fromJSONText(std::string(SheetMacroManager::kMaxStateBytes + 1, ' ')),
               std::exception);
  // Description, enabled state and triggers are left out, so these keys are optional. Loading adds
  // to the macros already present, which takes the count from one to two.
  restored.fromJSONText(R"({"version":"1.0","macros":[{"id":"t","name":"n","sheetName":"S",)"
                        R"("code":"","lastModified":"2024-03-05T14:07:09.25Z"}]})");
  EXPECT_EQ(restored.macroCount(), 2);
  // The stored time is an instant, not a local reading: 15:07:09.25 at one hour ahead is the same
  // moment as 14:07:09.25 in UTC.
  EXPECT_EQ(platform::parseIsoTime("2024-03-05T15:07:09.25+01:00"),
            restored.getMacro("t")->lastModified);
  // Unknown sheet (possible after a document): a run fails plainly.
  EXPECT_EQ(restored.executeSheetMacro("S").error, "Sheet 'S' not found");
}

}  // namespace
}  // namespace tablarium
