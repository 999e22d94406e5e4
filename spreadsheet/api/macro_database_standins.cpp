/*
 * Answers the macro and database calls without running a macro or opening a connection. Macro
 * creation checks its sheet or file first and then throws, so a caller with a wrong name learns
 * that before hearing that macros are not available. Execution and the database calls report
 * failure in their result instead of throwing.
 */
#include "spreadsheet/api/macro_database_standins.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/core/exceptions.h"

namespace tablarium {

namespace {

// Being noreturn lets the string-returning methods below end with this call and no return
// statement.
[[noreturn]] void refuse(const char* what) {
  throw SpreadsheetException(ErrorCode::InvalidOperation, what);
}

}  // namespace

std::string SheetMacroManager::createMacro(const std::string& sheetName,
                                           const std::string& /*macroName*/,
                                           const std::string& /*code*/,
                                           const std::string& /*description*/) {
  // An unknown sheet gives NotFound, a known one InvalidOperation from refuse.
  if (!owner_.getSheetByName(sheetName))
    throw SpreadsheetException(ErrorCode::NotFound, "Sheet '" + sheetName + "' not found");
  refuse(kMacrosNotAvailable);
}

std::string SheetMacroManager::createMacroFromFile(const std::string& /*sheetName*/,
                                                   const std::string& path) {
  std::error_code ec;
  // With the error code passed in, a check that fails, say for lack of access, yields false rather
  // than a filesystem exception, and so ends as NotFound too.
  if (!std::filesystem::exists(platform::pathFromUtf8(path), ec))
    throw SpreadsheetException(ErrorCode::NotFound, "Macro file '" + path + "' not found");
  refuse(kMacrosNotAvailable);
}

MacroExecutionResult SheetMacroManager::executeSheetMacro(const std::string& /*sheetName*/) {
  return MacroExecutionResult{false, kMacrosNotAvailable};
}

std::optional<SheetMacroInfo> SheetMacroManager::getSheetMacro(
    const std::string& /*sheetName*/) const {
  return std::nullopt;
}

void SheetMacroManager::saveMacroToFile(const std::string& macroId,
                                        const std::string& /*path*/) const {
  // Creation never hands out an id, so no id can name a macro here.
  throw SpreadsheetException(ErrorCode::NotFound, "Macro '" + macroId + "' not found");
}

Result<void> DatabaseService::createDefaultConnection(const ConnectionArguments& /*arguments*/) {
  return Result<void>::err(kDatabaseNotAvailable);
}

Result<void> DatabaseService::closeConnection(const std::string& name) {
  // No connection is ever opened, so each name is reported as not found.
  return Result<void>::err("Connection not found: " + name);
}

Result<void> DatabaseService::importToSheet(const DatabaseQuery& /*query*/,
                                            const CellAddress& /*start*/, bool /*header*/,
                                            const std::string& /*connection*/, Sheet* sheet) {
  // A null sheet is the caller's mistake and gets its own message, ahead of the general refusal.
  if (sheet == nullptr) return Result<void>::err("Target sheet is required for import");
  return Result<void>::err(kDatabaseNotAvailable);
}

Result<void> DatabaseService::exportRange(const CellRange& /*range*/, const std::string& /*target*/,
                                          const DatabaseExportArguments& /*arguments*/,
                                          Sheet* /*sheet*/) {
  return Result<void>::err(kDatabaseNotAvailable);
}

}  // namespace tablarium
