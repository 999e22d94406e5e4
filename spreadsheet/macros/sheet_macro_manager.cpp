/*
 * Stores a workbook's macros by id, attaches one to each sheet, and runs the attached one on
 * request or when a trigger fires. Events set context variables on the sheet's MacroAPI, then go
 * through fireTrigger, which selects macros and passes their ids on until runMacroLines walks the
 * code. The attachment, API and result maps are separate: the first two are keyed by sheet name,
 * the last by macro id. A MacroAPI holds a pointer to its sheet, so forgetSheet has to be called
 * before that sheet is destroyed.
 */
#include "spreadsheet/macros/sheet_macro_manager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <ratio>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "platform/unicode.h"
#include "platform/uuid.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

std::string macroTriggerName(MacroTrigger trigger) {
  // Indexed by the enum's value, so the order must follow the enum. Macros store these names as
  // text and are matched by them, so a changed name no longer matches the triggers already saved.
  // A value of 19 is past the end and gives "cast(MacroTrigger)19".
  static constexpr const char* kNames[] = {
      "Manual",          "OnSheetOpen", "OnSheetClose",   "OnCellChange",   "OnSelectionChange",
      "OnFormulaChange", "OnDataEntry", "OnBeforeSave",   "OnAfterSave",    "OnTimer",
      "OnRowInsert",     "OnRowDelete", "OnColumnInsert", "OnColumnDelete", "OnMerge",
      "OnUnmerge",       "OnSort",      "OnFilter",       "OnFormat"};
  const auto i = static_cast<std::int32_t>(trigger);
  if (i >= 0 && i < static_cast<std::int32_t>(std::size(kNames))) return kNames[i];
  return "cast(MacroTrigger)" + std::to_string(i);
}

namespace {

// To the 100 ns the JSON form keeps, so a state written and read back keeps its instant.
platform::WallTime modifiedNow() {
  // Drops everything below the seventh decimal of a second: 0.123456789 s becomes 0.1234567 s.
  return std::chrono::floor<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
      platform::wallNow());
}

[[noreturn]] void macroNotFound(const std::string& id) {
  throw SpreadsheetException(ErrorCode::NotFound, "Macro '" + id + "' not found");
}

// Splits at LF, CR, CR LF, VT, FF, U+0085, U+2028 and U+2029, terminators dropped.
std::vector<std::string_view> codeLines(std::string_view code) {
  // The lines are views into the code, so the text passed in must outlive them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  // Ends a line at i and skips the terminator. For a, CR, LF, b the cut comes at i = 1 with length
  // 2, which stores "a" and restarts at 3.
  const auto cut = [&](std::size_t terminator) {
    lines.push_back(code.substr(start, i - start));
    i += terminator;
    start = i;
  };
  while (i < code.size()) {
    const auto c = static_cast<unsigned char>(code[i]);
    if (c == '\r') {
      cut(i + 1 < code.size() && code[i + 1] == '\n' ? 2 : 1);
    } else if (c == '\n' || c == 0x0B || c == 0x0C) {
      cut(1);
    } else if (c == 0xC2 && i + 1 < code.size() &&
               static_cast<unsigned char>(code[i + 1]) == 0x85) {
      cut(2);
    } else if (c == 0xE2 && code.substr(i + 1, 2) == "\x80\xA8") {
      // U+2028 is E2 80 A8 in UTF-8. The substr cannot throw, since i + 1 is at most the size, and
      // a sequence cut short by the end of the text merely compares unequal.
      cut(3);
    } else if (c == 0xE2 && code.substr(i + 1, 2) == "\x80\xA9") {
      cut(3);
    } else {
      ++i;
    }
  }
  // A terminator at the very end adds no empty last line, so "a" followed by LF is one line.
  if (start < code.size()) lines.push_back(code.substr(start));
  return lines;
}

bool startsWith(std::string_view text, std::string_view word) {
  // substr stops at the end of the text, so a text shorter than the word compares unequal.
  return text.substr(0, word.size()) == word;
}

}  // namespace

std::string macroNameOfPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A dot in a directory name or at the start of the file name is no extension, so "x.d/run" and
  // ".rc" come back whole. Otherwise the directories stay in the name: "x/run.txt" gives "x/run".
  if (dot == std::string::npos || dot <= begin) return path;
  return path.substr(0, dot);
}

SheetMacroManager::SheetMacroManager(Spreadsheet& owner) : owner_(owner) {
  // A trigger without an entry counts as off, so the others do nothing until setTriggerEnabled
  // turns them on.
  triggers_[MacroTrigger::Manual] = true;
  triggers_[MacroTrigger::OnSheetOpen] = true;
  triggers_[MacroTrigger::OnCellChange] = true;
}

SheetMacroManager::~SheetMacroManager() = default;

// For callers that change a macro: an unknown id throws instead of giving null. The reference
// holds until that macro is erased.
SheetMacroInfo& SheetMacroManager::require(const std::string& id) {
  const auto it = macros_.find(id);
  if (it == macros_.end()) macroNotFound(id);
  return it->second;
}

std::string SheetMacroManager::createMacro(const std::string& sheetName,
                                           const std::string& macroName, const std::string& code,
                                           const std::string& description) {
  const Result<Sheet*> sheet = owner_.getSheetByName(sheetName);
  if (!sheet)
    throw SpreadsheetException(ErrorCode::NotFound, "Sheet '" + sheetName + "' not found");
  SheetMacroInfo info;
  info.id = platform::randomUuid();
  info.name = macroName;
  info.sheetName = sheetName;
  info.code = code;
  info.description = description;
  info.lastModified = modifiedNow();
  std::unique_ptr<MacroAPI> api;
  // A sheet that already has an API keeps it, along with its context variables and the macro name
  // it was made with.
  if (apis_.count(sheetName) == 0)
    api = std::make_unique<MacroAPI>(&owner_, *sheet.value(), macroName);
  const std::string id = info.id;
  // The maps change only after the sheet lookup and the API construction, so a throw from either
  // leaves no trace of the new macro.
  macros_[id] = std::move(info);
  // A macro attached earlier stays in macros_ under its own id but is no longer the sheet's
  // attached one.
  attached_[sheetName] = id;
  if (api) apis_[sheetName] = std::move(api);
  return id;
}

std::string SheetMacroManager::createMacroFromFile(const std::string& sheetName,
                                                   const std::string& path) {
  const std::filesystem::path file = platform::pathFromUtf8(path);
  // With an error code, exists answers false instead of throwing, so a path that cannot be
  // examined is reported as not found.
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    throw SpreadsheetException(ErrorCode::NotFound, "Macro file '" + path + "' not found");
  std::string code = platform::readWholeFile(file);
  // The name is only a name: nothing opens it as a path again.
  const std::string id =
      createMacro(sheetName, macroNameOfPath(path), std::move(code), "Loaded from " + path);
  // createMacro takes no path, so the file name is filled in afterwards.
  macros_[id].fileName = path;
  return id;
}

void SheetMacroManager::saveMacroToFile(const std::string& id, const std::string& path) {
  SheetMacroInfo& info = require(id);
  // The write comes first, so if it throws, the macro keeps its former file name.
  platform::atomicReplace(platform::pathFromUtf8(path), info.code);
  info.fileName = path;
}

const SheetMacroInfo* SheetMacroManager::getSheetMacro(const std::string& sheetName) const {
  const auto it = attached_.find(sheetName);
  return it == attached_.end() ? nullptr : getMacro(it->second);
}

bool SheetMacroManager::deleteSheetMacro(const std::string& sheetName) {
  const auto it = attached_.find(sheetName);
  if (it == attached_.end()) return false;
  // The id is read through the iterator, so the macro has to go before the attachment entry that
  // holds the id.
  macros_.erase(it->second);
  attached_.erase(it);
  // This destroys the API and its context variables; a pointer obtained earlier from getMacroAPI
  // dangles from here on.
  apis_.erase(sheetName);
  return true;
}

void SheetMacroManager::updateMacroCode(const std::string& id, const std::string& code) {
  SheetMacroInfo& info = require(id);
  info.code = code;
  info.lastModified = modifiedNow();
}

void SheetMacroManager::setMacroEnabled(const std::string& id, bool enabled) {
  require(id).enabled = enabled;
}

MacroExecutionResult SheetMacroManager::executeSheetMacro(const std::string& sheetName) {
  MacroExecutionResult result;
  result.startTime = platform::wallNow();
  // The early failures below return through this with an error text and are not entered in
  // results_.
  const auto finish = [&](std::string error) {
    result.error = std::move(error);
    result.endTime = platform::wallNow();
    return result;
  };
  const SheetMacroInfo* macro = getSheetMacro(sheetName);
  if (macro == nullptr) return finish("No macro attached to sheet '" + sheetName + "'");
  if (!macro->enabled) return finish("Macro is disabled");
  auto api = apis_.find(sheetName);
  if (api == apis_.end()) {
    // Possible after fromJSON named a sheet the workbook does not have.
    const Result<Sheet*> sheet = owner_.getSheetByName(sheetName);
    if (!sheet) return finish("Sheet '" + sheetName + "' not found");
    api = apis_.emplace(sheetName, std::make_unique<MacroAPI>(&owner_, *sheet.value(), macro->name))
              .first;
  }
  // The assignment from runMacroLines replaces the whole result, so the start time is set aside
  // and put back.
  const platform::WallTime started = result.startTime;
  result = runMacroLines(*api->second, macro->code);
  result.startTime = started;
  results_[macro->id] = result;
  result.endTime = platform::wallNow();
  return result;
}

MacroExecutionResult SheetMacroManager::executeMacro(const std::string& id) {
  const SheetMacroInfo* macro = getMacro(id);
  if (macro == nullptr) {
    MacroExecutionResult result;
    result.error = "Macro '" + id + "' not found";
    return result;
  }
  return executeSheetMacro(macro->sheetName);
}

std::vector<MacroExecutionResult> SheetMacroManager::fireTrigger(MacroTrigger trigger,
                                                                 const std::string& sheetName) {
  std::vector<MacroExecutionResult> results;
  if (!isTriggerEnabled(trigger)) return results;
  // Macros keep their triggers as text, so the comparison is by name and not by enum value.
  const std::string name = macroTriggerName(trigger);
  // Runs add no macro, so the walk sees a fixed map; the ids are taken first all the same.
  std::vector<std::string> matching;
  for (const auto& [id, macro] : macros_) {
    // An empty sheet name lets the macros of every sheet through.
    if (!sheetName.empty() && sheetName != macro.sheetName) continue;
    if (!macro.enabled) continue;
    if (std::find(macro.triggers.begin(), macro.triggers.end(), name) != macro.triggers.end())
      matching.push_back(id);
  }
  for (const std::string& id : matching) results.push_back(executeMacro(id));
  return results;
}

void SheetMacroManager::addTrigger(const std::string& id, MacroTrigger trigger) {
  std::vector<std::string>& list = require(id).triggers;
  const std::string name = macroTriggerName(trigger);
  // Adding a trigger twice leaves one entry.
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

void SheetMacroManager::removeTrigger(const std::string& id, MacroTrigger trigger) {
  std::vector<std::string>& list = require(id).triggers;
  const std::string name = macroTriggerName(trigger);
  // Removes every copy, as a list read from JSON may hold duplicates.
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
}

void SheetMacroManager::setTriggerEnabled(MacroTrigger trigger, bool enabled) {
  triggers_[trigger] = enabled;
}

bool SheetMacroManager::isTriggerEnabled(MacroTrigger trigger) const {
  const auto it = triggers_.find(trigger);
  return it != triggers_.end() && it->second;
}

std::vector<MacroExecutionResult> SheetMacroManager::onSheetOpen(const std::string& sheetName) {
  return fireTrigger(MacroTrigger::OnSheetOpen, sheetName);
}

std::vector<MacroExecutionResult> SheetMacroManager::onSheetClose(const std::string& sheetName) {
  return fireTrigger(MacroTrigger::OnSheetClose, sheetName);
}

void SheetMacroManager::onCellChange(const std::string& sheetName, const CellAddress& address,
                                     const CellValue& oldValue, const CellValue& newValue) {
  // The variables are set before the trigger fires, so they describe this change during the run.
  // They are updated even when the trigger is off, and skipped when the sheet has no API.
  if (MacroAPI* api = getMacroAPI(sheetName)) {
    api->setContextVariable("changedCell", MacroValue(address.toString()));
    api->setContextVariable("oldValue", MacroValue(oldValue.toString()));
    api->setContextVariable("newValue", MacroValue(newValue.toString()));
  }
  (void)fireTrigger(MacroTrigger::OnCellChange, sheetName);
}

void SheetMacroManager::onSelectionChange(const std::string& sheetName, const CellRange& range) {
  if (MacroAPI* api = getMacroAPI(sheetName))
    api->setContextVariable("selection", MacroValue(range.toString()));
  (void)fireTrigger(MacroTrigger::OnSelectionChange, sheetName);
}

const SheetMacroInfo* SheetMacroManager::getMacro(const std::string& id) const {
  const auto it = macros_.find(id);
  return it == macros_.end() ? nullptr : &it->second;
}

const MacroExecutionResult* SheetMacroManager::getExecutionResult(const std::string& id) const {
  const auto it = results_.find(id);
  return it == results_.end() ? nullptr : &it->second;
}

MacroAPI* SheetMacroManager::getMacroAPI(const std::string& sheetName) const {
  const auto it = apis_.find(sheetName);
  return it == apis_.end() ? nullptr : it->second.get();
}

void SheetMacroManager::forgetSheet(const Sheet& sheet) {
  // Erasing yields the next entry, so the iterator advances by itself only when nothing was
  // removed. hasSheet is tested first because getSheet throws on a detached API.
  for (auto it = apis_.begin(); it != apis_.end();) {
    // Matched by the sheet itself: a MacroAPI may have renamed it behind the map's back.
    if (it->second->hasSheet() && &it->second->getSheet() == &sheet) {
      it->second->detachSheet();
      // The API is kept rather than destroyed, so pointers handed out by getMacroAPI stay valid
      // and their sheet operations throw.
      detached_.push_back(std::move(it->second));
      it = apis_.erase(it);
    } else {
      ++it;
    }
  }
}

MacroStatistics SheetMacroManager::getStatistics() const {
  MacroStatistics s;
  s.macros = macros_.size();
  for (const auto& [id, macro] : macros_) s.enabledMacros += macro.enabled ? 1 : 0;
  s.sheetsWithMacro = attached_.size();
  // Results are keyed by macro id and a new run replaces the old entry, so this counts macros with
  // a recorded run, not runs.
  s.results = results_.size();
  for (const auto& [id, result] : results_) {
    if (result.success) {
      ++s.successfulResults;
    } else {
      ++s.failedResults;
    }
  }
  return s;
}

MacroExecutionResult SheetMacroManager::runMacroLines(MacroAPI& api, std::string_view code) {
  MacroExecutionResult result;
  result.success = true;
  std::uint64_t count = 0;
  for (const std::string_view raw : codeLines(code)) {
    const std::string_view line = platform::trimWhiteSpace(raw);
    // Blank and comment lines are not counted: a "//" line, an empty line and "MESSAGE hi" give a
    // count of 1.
    if (line.empty() || startsWith(line, "//") || startsWith(line, "#")) continue;
    ++count;
    // Commands are matched by prefix and case-sensitively, so "MERGED" passes as MERGE while
    // "merge" is unknown.
    if (startsWith(line, "SET_CELL") || startsWith(line, "GET_CELL") || startsWith(line, "MERGE") ||
        startsWith(line, "FORMAT")) {
      result.output.append("[Executed: ").append(line).append("]\n");
    } else if (startsWith(line, "MESSAGE")) {
      // Skips the seven letters of MESSAGE. A bare "MESSAGE" is allowed: substr at the end of the
      // text gives an empty view.
      const std::string_view text = platform::trimWhiteSpace(line.substr(7));
      api.formatMessage(text, "Macro");
      result.output.append("[Message shown: ").append(text).append("]\n");
    } else {
      result.output.append("[Unknown command: ").append(line).append("]\n");
    }
  }
  result.linesExecuted = count;
  result.returnValue = MacroValue("Executed " + std::to_string(count) + " lines");
  return result;
}

}  // namespace tablarium
