/*
 * Keeps macro code by name, global or under a sheet name, and picks which text a run announces;
 * the run logs the code and does not interpret it.
 */
#include "spreadsheet/macros/macro_engine.h"

#include "platform/log.h"
#include "spreadsheet/core/i_sheet.h"

namespace tablarium {

CellValue MacroContext::getCellValue(const CellAddress& address) const {
  return sheet_.getCellValue(address);
}

Cell MacroContext::getCell(const CellAddress& address) const {
  return sheet_.getCell(address);
}

std::string MacroContext::getSheetName() const {
  return sheet_.getName();
}

void MacroEngine::registerMacro(const std::string& name, const std::string& code,
                                const std::string& sheetName) {
  if (sheetName.empty()) {
    global_[name] = code;
  } else {
    bySheet_[sheetName][name] = code;
  }
}

void MacroEngine::executeMacro(const std::string& name) const {
  const std::string* code = nullptr;
  // An empty function counts as having no current sheet, since calling it would throw
  // std::bad_function_call.
  if (const ISheet* sheet = currentSheet_ ? currentSheet_() : nullptr) {
    const auto macros = bySheet_.find(sheet->getName());
    if (macros != bySheet_.end()) {
      const auto it = macros->second.find(name);
      if (it != macros->second.end()) code = &it->second;
    }
  }
  // The test is on the pointer, so empty code registered for the sheet still hides a global macro
  // of the same name, and nothing is logged.
  if (code == nullptr) {
    const auto it = global_.find(name);
    if (it != global_.end()) code = &it->second;
  }
  if (code != nullptr && !code->empty()) TBL_LOG("", "Executing macro: ", *code);
}

std::vector<MacroToken> MacroInterpreter::tokenize(const std::string& /*text*/) {
  return {MacroToken{}};
}

}  // namespace tablarium
