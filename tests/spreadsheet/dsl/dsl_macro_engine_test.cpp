/*
 * Exercises the macro engine against a real Spreadsheet, from creating and editing macros to
 * running, cancelling, saving and importing them. Each test gets its own book with the number 4 in
 * the first cell of Data, an engine working on that book, and a randomly named folder, so tests do
 * not meet through files. Runs report their failures in a result object, while invalid programs
 * and failed file operations throw, and the fixture turns such exceptions into text for
 * comparison.
 */
#include "spreadsheet/dsl/dsl_macro_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/uuid.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

namespace fs = std::filesystem;

// A valid program of four lines, a count that the first test checks. The fixture makes only the
// sheet Data, so Out comes into being through the run.
const char* const kSort = "sort [\n  s: Data.A\n  to: Out.A1\n]";

class DSLMacroEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This is only a path; nothing creates the folder until a macro is saved. The test of refused
    // names relies on that when it checks that the folder does not exist.
    folder = platform::tempDirectory() / ("dsl-macros-" + platform::randomUuid());
    engine.setMacroFolder(platform::pathToUtf8(folder));
    book.getOrCreateSheet("Data").setCellValue(CellAddress(0, 0), CellValue(4.0));
  }
  // remove_all does nothing on a missing path, so tests that save no file need no special case.
  void TearDown() override { fs::remove_all(folder); }

  // Gives the exception's text, or "ok" if nothing was thrown, so one string comparison covers
  // both outcomes.
  std::string failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "ok";
  }

  // The engine writes into this very book, so the book is declared first: members are built in
  // order of declaration and destroyed in reverse.
  Spreadsheet book;
  DSLMacroEngine engine{book};
  fs::path folder;
};

TEST_F(DSLMacroEngineTest, CreateEditRunAndDelete) {
  // Programs are parsed on creation, so an empty one is refused here and not at its first run.
  EXPECT_EQ(failure([&] { engine.createMacro("m", "", "", ""); }),
            "Invalid DSL syntax: Empty input");
  engine.setUser("ann");
  const std::string id = engine.createMacroForSheet("Data", "report", kSort, "d");
  const MacroMetadata made = *engine.getMacro(id);
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(made.author, "ann");
  EXPECT_EQ(made.version, "1.0");
  EXPECT_EQ(made.sheetName, "Data");
  EXPECT_EQ(engine.getState(id), MacroState::Idle);

  const DSLMacroExecutionResult ran = engine.executeSheetMacro("Data");
  EXPECT_TRUE(ran.success) << ran.error;
  EXPECT_EQ(ran.message, "Macro executed successfully");
  EXPECT_EQ(ran.lineCount, 4u);
  EXPECT_EQ(ran.state, MacroState::Completed);
  EXPECT_EQ(engine.getState(id), MacroState::Completed);
  EXPECT_EQ(engine.getMacro(id)->executionCount, 1u);
  EXPECT_TRUE(engine.getMacro(id)->lastExecuted.has_value());
  // Rows count from zero. The output starts at A1, yet the value 4 is expected one row below it.
  EXPECT_EQ(book.getSheetByName("Out").value()->getCellValue(CellAddress(1, 0)).toString(), "4");

  // Parsing does not look up sheets, so a program naming a missing sheet is accepted and fails
  // only when run. Each accepted edit raises the last part of the version by one, even if the code
  // stays the same: 1.0 becomes 1.2 after two.
  EXPECT_TRUE(engine.editMacro(id, "sort [ s: Nowhere.A ]", ""));
  EXPECT_TRUE(engine.editMacro(id, "sort [ s: Nowhere.A ]", "why"));
  EXPECT_EQ(engine.getMacro(id)->version, "1.2");
  EXPECT_EQ(engine.getMacro(id)->metadata.at("lastChange"), "why");
  EXPECT_EQ(engine.getMacro(id)->metadata.at("lastEditor"), "ann");
  EXPECT_EQ(failure([&] { engine.editMacro(id, "sort [", ""); }),
            "Invalid DSL syntax: Expected ']' at end of operation. Got EOF instead");
  EXPECT_FALSE(engine.editMacro("nope", kSort, ""));

  const DSLMacroExecutionResult failed = engine.executeMacro(id);
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error, "Sheet not found: Nowhere");
  EXPECT_EQ(failed.state, MacroState::Failed);
  EXPECT_EQ(engine.getState(id), MacroState::Failed);
  // A failed run changes the state and the stored result but is not counted, so the one earlier
  // success remains.
  EXPECT_EQ(engine.getMacro(id)->executionCount, 1u);
  EXPECT_EQ(engine.getExecutionResult(id)->error, "Sheet not found: Nowhere");

  ASSERT_TRUE(engine.setEnabled(id, false));
  EXPECT_EQ(engine.executeMacro(id).error, "Macro is disabled: report");
  EXPECT_EQ(engine.executeMacro("nope").error, "Macro not found: nope");
  // The refusal is stored under the id asked for, even though no macro has it.
  EXPECT_EQ(engine.getExecutionResult("nope")->error, "Macro not found: nope");

  EXPECT_TRUE(engine.deleteMacro(id));
  EXPECT_FALSE(engine.deleteMacro(id));
  EXPECT_EQ(engine.executeSheetMacro("Data").error, "No macro found for sheet: Data");
  // Deleting the macro also removes its stored result. Later calls with the id answer with
  // nothing, an empty string or false instead of throwing.
  EXPECT_FALSE(engine.getExecutionResult(id).has_value());
  EXPECT_EQ(engine.getCode(id), "");
  EXPECT_FALSE(engine.cancelMacro(id));
}

TEST_F(DSLMacroEngineTest, VersionAtTheLargestNumberIsNotEdited) {
  // Reaching the largest version by edits is out of the question, so the macro's JSON is altered
  // and imported under the id "v". Its last number is one below the maximum of a signed 64-bit
  // integer, which leaves room for exactly one edit.
  Json macro = macroMetadataToJson(*engine.getMacro(engine.createMacro("m", "", kSort, "")));
  macro["id"] = "v";
  macro["version"] = "1.9223372036854775806";
  engine.importAll(Json::object({{"macros", Json::array({macro})}}));
  EXPECT_TRUE(engine.editMacro("v", kSort, ""));
  EXPECT_EQ(engine.getMacro("v")->version, "1.9223372036854775807");
  // The new text is a valid program that differs from kSort, so the two checks that follow would
  // reveal an edit that replaced the code before the version overflowed.
  EXPECT_EQ(failure([&] { engine.editMacro("v", "join [ x: Data.A y: Data.A ]", ""); }),
            "Overflow in integral conversion");
  EXPECT_EQ(engine.getMacro("v")->version, "1.9223372036854775807");
  EXPECT_EQ(engine.getCode("v"), kSort);
}

TEST_F(DSLMacroEngineTest, CancelStopsARunningMacro) {
  // A source read down to row 50,000,000: long enough to be cancelled while it runs.
  book.getOrCreateSheet("Data").placeCellValue(CellAddress(49'999'999, 0), CellValue(1.0));
  const std::string id = engine.createMacro("long", "", "sort [ s: Data.A ]", "");
  std::atomic<bool> done{false};
  // Needs no atomic: the main thread reads it only after join, which orders the accesses.
  bool cancelled = false;
  // A cancel that comes before the run has started returns false, so the thread keeps trying. The
  // done flag ends the loop if the run finishes first, otherwise join would wait forever.
  std::thread canceller([&] {
    while (!done && !(cancelled = engine.cancelMacro(id))) std::this_thread::yield();
  });
  const DSLMacroExecutionResult result = engine.executeMacro(id);
  done = true;
  canceller.join();
  // Without an accepted cancel the checks below would prove nothing, so the test stops here.
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "Run cancelled");
  EXPECT_EQ(result.state, MacroState::Cancelled);
  EXPECT_EQ(engine.getState(id), MacroState::Cancelled);
  EXPECT_EQ(engine.getMacro(id)->executionCount, 0u);
  EXPECT_FALSE(engine.cancelMacro(id));
}

// Two threads running, editing, adding and removing macros at once; ThreadSanitizer watches.
TEST_F(DSLMacroEngineTest, ConcurrentRunsAndEdits) {
  // This macro has no sheet name, so the other thread's runs by sheet cannot pick it and disturb
  // the count checked at the end.
  const std::string mine = engine.createMacro("a", "", kSort, "");
  constexpr int kRounds = 40;
  std::thread other([&] {
    std::string last;
    for (int i = 0; i < kRounds; ++i) {
      const std::string id = engine.createMacro("b", "Data", "sort [ s: Data.A to: Two.A1 ]", "");
      // From the second round on, the previous macro is still tied to Data. The sheet run must
      // pick the newer one, or there would be no result under id to read below.
      EXPECT_TRUE(engine.executeSheetMacro("Data").success);
      EXPECT_TRUE(engine.editMacro(id, kSort, "again"));
      EXPECT_EQ(engine.getExecutionResult(id)->state, MacroState::Completed);
      if (!last.empty()) {
        EXPECT_TRUE(engine.deleteMacro(last));
      }
      (void)engine.exportAll();
      last = id;
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_TRUE(engine.executeMacro(mine).success);
    EXPECT_TRUE(engine.editMacro(mine, kSort, std::to_string(i)));
    (void)engine.listMacros();
    (void)engine.getState(mine);
  }
  other.join();
  // Edits between runs must not reset the count or lose an increment.
  EXPECT_EQ(engine.getMacro(mine)->executionCount, static_cast<std::uint64_t>(kRounds));
  // The other thread deletes each macro one round late, so its last one survives beside mine.
  EXPECT_EQ(engine.listMacros().size(), 2u);
}

TEST_F(DSLMacroEngineTest, FilePairRoundTrip) {
  const std::string id = engine.createMacro("report", "Data", kSort, "the report");
  engine.editMacro(id, kSort, "note");
  // With an empty path the pair goes to the macro folder under the macro's name: the program as it
  // is in report.dsl, the rest in report.meta.json.
  engine.saveToFile(id, "");
  const fs::path program = folder / "report.dsl";
  EXPECT_EQ(platform::readWholeFile(program), kSort);
  const std::string meta = platform::readWholeFile(folder / "report.meta.json");
  EXPECT_NE(meta.find("\n    \"author\": \"default\",\n    \"autoRun\": false,"), std::string::npos)
      << meta;
  // A macro that has not run has no such member at all.
  EXPECT_EQ(meta.find("lastExecuted"), std::string::npos);

  DSLMacroEngine other(book);
  // The id is read from the metadata file, so another engine holds the macro under the same id,
  // with its dates and version kept.
  EXPECT_EQ(other.loadFromFile(platform::pathToUtf8(program), ""), id);
  const MacroMetadata back = *other.getMacro(id);
  const MacroMetadata original = *engine.getMacro(id);
  EXPECT_EQ(back.name, "report");
  EXPECT_EQ(back.description, "the report");
  EXPECT_EQ(back.version, "1.1");
  EXPECT_EQ(back.created, original.created);
  EXPECT_EQ(back.lastModified, original.lastModified);
  EXPECT_EQ(back.metadata, original.metadata);
  EXPECT_TRUE(other.executeSheetMacro("Data").success);

  // Absent members take their defaults; a member of the wrong type fails.
  std::ofstream(folder / "report.meta.json") << R"({"tags": "x", "name": "n"})";
  const std::string loose = other.loadFromFile(platform::pathToUtf8(program), "S");
  EXPECT_EQ(loose.size(), 36u);
  EXPECT_TRUE(other.getMacro(loose)->enabled);
  EXPECT_EQ(other.getMacro(loose)->version, "1.0");
  // A string given for tags is tolerated and read as an empty list, whereas a number for name
  // below makes the load fail.
  EXPECT_TRUE(other.getMacro(loose)->tags.empty());
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before it is loaded.
  std::ofstream(folder / "report.meta.json") << R"({"name": 5})";
  EXPECT_NE(failure([&] { other.loadFromFile(platform::pathToUtf8(program), ""); }), "ok");
  // Deeply nested JSON has to end in an exception, not in an exhausted stack.
  std::ofstream(folder / "report.meta.json") << std::string(5000, '[');
  EXPECT_NE(failure([&] { other.loadFromFile(platform::pathToUtf8(program), ""); }), "ok");

  fs::remove(folder / "report.meta.json");
  // With no metadata file the macro gets a new id, takes its name from the file name and records
  // its source path as description.
  const std::string fresh = other.loadFromFile(platform::pathToUtf8(program), "");
  EXPECT_NE(fresh, id);
  EXPECT_EQ(other.getMacro(fresh)->name, "report");
  EXPECT_EQ(other.getMacro(fresh)->description, "Loaded from " + platform::pathToUtf8(program));
  EXPECT_EQ(failure([&] { other.loadFromFile(platform::pathToUtf8(folder / "none.dsl"), ""); }),
            "File not found: " + platform::pathToUtf8(folder / "none.dsl"));
  EXPECT_EQ(failure([&] { engine.saveToFile("nope", ""); }), "Macro not found: nope");
}

TEST_F(DSLMacroEngineTest, NamesThatAreNoPlainFileNameAreRefused) {
  using namespace std::string_literals;
  // Creating a macro accepts these names; only saving refuses them. CON and com1 are device names
  // on Windows, with an extension too. The s suffix keeps the characters after the NUL, which a
  // plain literal would lose on conversion to a string.
  for (const std::string& name : {""s, "."s, ".."s, "../up"s, "a/b"s, "a\\b"s, "/abs"s, "C:x"s,
                                  "CON"s, "com1.txt"s, "a\0b"s}) {
    const std::string id = engine.createMacro(name, "", kSort, "");
    // An exception's text is a C string: a NUL in the name ends it.
    const std::string expected = "Macro name cannot be used as a file name: " + name;
    EXPECT_EQ(failure([&] { engine.saveToFile(id, ""); }), std::string(expected.c_str())) << name;
  }
  // A refused save must not even create the folder, and "../up" must not have landed beside it.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(folder.parent_path() / "up.dsl"));
  // Spaces and inner dots are allowed, and ".v2" is kept, not replaced as if it were an extension.
  const std::string id = engine.createMacro("ok name.v2", "", kSort, "");
  engine.saveToFile(id, "");
  EXPECT_TRUE(fs::exists(folder / "ok name.v2.dsl"));
  EXPECT_TRUE(fs::exists(folder / "ok name.v2.meta.json"));
}

TEST_F(DSLMacroEngineTest, ExportImportRestoresEveryMacro) {
  const std::string a = engine.createMacro("a", "Data", kSort, "");
  const std::string b = engine.createMacro("b", "", "join [ x: Data.A y: Data.A ]", "");
  // Only a is run, so the export holds one macro with a last execution time and one without.
  engine.executeMacro(a);
  const Json exported = engine.exportAll();
  EXPECT_EQ(exported.at("version"), "2.0");
  EXPECT_EQ(exported.at("user"), "default");
  EXPECT_EQ(exported.at("macros").size(), 2u);

  DSLMacroEngine other(book);
  // Passing through text checks that the export survives as written JSON and not just as an object
  // in memory.
  other.importAll(parseJsonText(writeJsonText(exported)));
  std::vector<std::string> ids = other.listMacros();
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> expected{a, b};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(other.getMacro(a)->executionCount, 1u);
  EXPECT_EQ(other.getMacro(a)->lastExecuted, engine.getMacro(a)->lastExecuted);
  EXPECT_EQ(other.getCode(b), "join [ x: Data.A y: Data.A ]");
  EXPECT_TRUE(other.executeSheetMacro("Data").success);
  // A member "macros" that is not an array is ignored, and the two macros already there stay.
  other.importAll(Json::object({{"macros", "none"}}));
  EXPECT_EQ(other.listMacros().size(), 2u);
}

}  // namespace
}  // namespace tablarium
