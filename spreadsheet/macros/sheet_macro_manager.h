#pragma once
// The macros of a workbook's sheets: at most one attached macro per sheet and any number of
// stored ones, a line runner that records what each line of a macro would do, the result of each
// sheet's latest run, macros fired by named triggers, code files, and the whole state as a JSON
// document.
//
// The line runner changes nothing in the sheet: it counts command lines and writes a transcript;
// a MESSAGE line prints its text on standard output, as text (never as a format).
//
// Misuse throws SpreadsheetException with the messages below; a run's outcome is its result
// record. No lock: one caller at a time. The workbook must outlive the manager.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/core/macro_value.h"
#include "spreadsheet/macros/macro_api.h"

namespace tablarium {

class Spreadsheet;

enum class MacroTrigger : std::int32_t {
  Manual = 0,
  OnSheetOpen,
  OnSheetClose,
  OnCellChange,
  OnSelectionChange,
  OnFormulaChange,
  OnDataEntry,
  OnBeforeSave,
  OnAfterSave,
  OnTimer,
  OnRowInsert,
  OnRowDelete,
  OnColumnInsert,
  OnColumnDelete,
  OnMerge,
  OnUnmerge,
  OnSort,
  OnFilter,
  OnFormat,
};

// The member's name; outside the members "cast(MacroTrigger)" + number.
std::string macroTriggerName(MacroTrigger trigger);

// A macro's name from its code file's path: the path without the extension of its last
// component (the text after that component's last dot, unless the dot starts it). "/" and "\"
// both separate components on every system. The name is a name, never opened as a path.
std::string macroNameOfPath(const std::string& path);

struct SheetMacroInfo {
  std::string id;  // random UUID text
  std::string name;
  std::string sheetName;
  // The code file last read or written: a record of where the code came from, never opened by
  // the manager again.
  std::string fileName;
  std::string code;
  std::string language = "stub";
  std::string description;
  platform::WallTime lastModified{};
  bool enabled = true;
  std::vector<std::string> triggers;  // MacroTrigger names
  std::map<std::string, std::string> metadata;
};

struct MacroExecutionResult {
  bool success = false;
  std::string output;
  std::string error;
  platform::WallTime startTime{};  // the epoch when not set
  platform::WallTime endTime{};
  std::uint64_t linesExecuted = 0;
  MacroValue returnValue;  // "Executed <n> lines"; empty when the runner did not run
};

struct MacroStatistics {
  std::uint64_t macros = 0;
  std::uint64_t enabledMacros = 0;
  std::uint64_t sheetsWithMacro = 0;
  std::uint64_t results = 0;
  std::uint64_t successfulResults = 0;
  std::uint64_t failedResults = 0;
};

class SheetMacroManager {
 public:
  // A macro state document given as text: bounds of what is read.
  static constexpr std::size_t kMaxStateBytes = std::size_t{64} << 20;
  static constexpr std::size_t kMaxStateDepth = 16;

  // Manual, OnSheetOpen and OnCellChange start enabled.
  explicit SheetMacroManager(Spreadsheet& owner);
  ~SheetMacroManager();
  SheetMacroManager(const SheetMacroManager&) = delete;
  SheetMacroManager& operator=(const SheetMacroManager&) = delete;

  // A new enabled macro attached to the sheet (the previous one stays stored, detached). Throws
  // "Sheet '<name>' not found".
  std::string createMacro(const std::string& sheetName, const std::string& macroName,
                          const std::string& code, const std::string& description);
  // The file's text as the code, named by the path without its extension. Throws "Macro file
  // '<path>' not found"; read errors propagate.
  std::string createMacroFromFile(const std::string& sheetName, const std::string& path);
  // Writes the code to the path (created or replaced). Throws "Macro '<id>' not found".
  void saveMacroToFile(const std::string& id, const std::string& path);
  const SheetMacroInfo* getSheetMacro(const std::string& sheetName) const;
  // Removes the sheet's attached macro, the attachment and the sheet's MacroAPI.
  bool deleteSheetMacro(const std::string& sheetName);
  // Both throw "Macro '<id>' not found".
  void updateMacroCode(const std::string& id, const std::string& code);
  void setMacroEnabled(const std::string& id, bool enabled);

  // Runs the sheet's attached macro and stores the result (without its end time) under the
  // macro's id. Without a macro, with a disabled one or for a sheet the workbook does not have,
  // a failed result that is not stored.
  MacroExecutionResult executeSheetMacro(const std::string& sheetName);
  // Runs the macro now attached to the id's sheet; "Macro '<id>' not found" in the result.
  MacroExecutionResult executeMacro(const std::string& id);
  // Every enabled macro of the sheet (any sheet for an empty name) listing the trigger; nothing
  // while the trigger is switched off.
  std::vector<MacroExecutionResult> fireTrigger(MacroTrigger trigger, const std::string& sheetName);
  // Both throw "Macro '<id>' not found".
  void addTrigger(const std::string& id, MacroTrigger trigger);
  void removeTrigger(const std::string& id, MacroTrigger trigger);
  void setTriggerEnabled(MacroTrigger trigger, bool enabled);
  bool isTriggerEnabled(MacroTrigger trigger) const;

  std::vector<MacroExecutionResult> onSheetOpen(const std::string& sheetName);
  std::vector<MacroExecutionResult> onSheetClose(const std::string& sheetName);
  // Sets "changedCell", "oldValue" and "newValue" in the sheet's MacroAPI, when it has one.
  void onCellChange(const std::string& sheetName, const CellAddress& address,
                    const CellValue& oldValue, const CellValue& newValue);
  // Sets "selection" in the sheet's MacroAPI, when it has one.
  void onSelectionChange(const std::string& sheetName, const CellRange& range);

  // {"version": "1.0", "macros": [...]}, each sheet's attached macro after its detached ones, so
  // that fromJSON, where the last element of a sheet wins, attaches the same macro again.
  Json toJSON() const;
  // Adds or replaces the document's macros and attaches each to its sheet. Every element is
  // read before anything is stored, so a document that fails (no "version": "Invalid macro
  // data: missing version"; a missing key or a wrong type: the JSON layer's error) changes
  // nothing.
  void fromJSON(const Json& document);
  // The same from text, read within kMaxStateBytes and kMaxStateDepth.
  void fromJSONText(std::string_view text);

  std::int32_t macroCount() const { return static_cast<std::int32_t>(macros_.size()); }
  std::int32_t sheetMacroCount() const { return static_cast<std::int32_t>(attached_.size()); }
  const SheetMacroInfo* getMacro(const std::string& id) const;
  const MacroExecutionResult* getExecutionResult(const std::string& id) const;
  bool hasSheetMacro(const std::string& sheetName) const { return attached_.count(sheetName) != 0; }
  MacroStatistics getStatistics() const;
  // The sheet's MacroAPI, or null before the sheet's first macro or run and after the sheet was
  // deleted.
  MacroAPI* getMacroAPI(const std::string& sheetName) const;
  // The workbook is about to destroy the sheet: its MacroAPI is detached and dropped (kept alive,
  // detached, for whoever still holds it; a MacroAPI may be deleting its own sheet). The macros
  // stay.
  void forgetSheet(const Sheet& sheet);

  // The line runner: counts and transcribes the command lines of the code.
  static MacroExecutionResult runMacroLines(MacroAPI& api, std::string_view code);

 private:
  SheetMacroInfo& require(const std::string& id);

  Spreadsheet& owner_;
  std::unordered_map<std::string, SheetMacroInfo> macros_;
  std::unordered_map<std::string, std::unique_ptr<MacroAPI>> apis_;
  std::vector<std::unique_ptr<MacroAPI>> detached_;        // of deleted sheets
  std::unordered_map<std::string, std::string> attached_;  // sheet name -> id
  std::unordered_map<std::string, MacroExecutionResult> results_;
  std::unordered_map<MacroTrigger, bool> triggers_;
};

}  // namespace tablarium
