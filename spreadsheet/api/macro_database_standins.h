#pragma once
// STAND-INS for the sheet macros and the database service, which are not built yet. They carry
// the operations the facade forwards to, and each refuses plainly instead of pretending: a
// Result error or an exception with "... are not available yet", no macro or connection ever
// exists. Replace them when macros and the database service are built.
#include <cstddef>
#include <optional>
#include <string>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/result.h"

namespace tablarium {

class Sheet;
class Spreadsheet;

inline constexpr const char* kMacrosNotAvailable = "Sheet macros are not available yet";
inline constexpr const char* kDatabaseNotAvailable = "Database access is not available yet";

struct MacroExecutionResult {
  bool success = false;
  std::string message;
};

struct SheetMacroInfo {
  std::string id;
  std::string sheetName;
  std::string name;
};

class SheetMacroManager {
 public:
  explicit SheetMacroManager(Spreadsheet& owner) noexcept : owner_(owner) {}
  // Throws "Sheet '<name>' not found" for an unknown sheet, else the not-available refusal.
  std::string createMacro(const std::string& sheetName, const std::string& macroName,
                          const std::string& code, const std::string& description);
  // Throws "Macro file '<path>' not found" for a missing file, else the not-available refusal.
  std::string createMacroFromFile(const std::string& sheetName, const std::string& path);
  // Never runs anything: a failed result with the not-available text.
  MacroExecutionResult executeSheetMacro(const std::string& sheetName);
  std::optional<SheetMacroInfo> getSheetMacro(const std::string& sheetName) const;
  // No macro exists: throws "Macro '<id>' not found".
  void saveMacroToFile(const std::string& macroId, const std::string& path) const;
  std::size_t sheetMacroCount() const noexcept { return 0; }
  bool hasSheetMacro(const std::string& /*sheetName*/) const noexcept { return false; }

 private:
  Spreadsheet& owner_;
};

struct ConnectionArguments {
  std::string name;
  std::string connectionString;
};

// A query record; the facade fills the kind (6) and the text.
struct DatabaseQuery {
  std::int32_t kind = 0;
  std::string text;
  std::string table;
  std::string condition;
};

struct DatabaseExportArguments {
  bool includeHeader = true;
  bool replaceExisting = false;
};

class IDatabaseService {
 public:
  virtual ~IDatabaseService() = default;
  virtual Result<void> createDefaultConnection(const ConnectionArguments& arguments) = 0;
  virtual Result<void> closeConnection(const std::string& name) = 0;
  virtual Result<void> importToSheet(const DatabaseQuery& query, const CellAddress& start,
                                     bool header, const std::string& connection, Sheet* sheet) = 0;
  virtual Result<void> exportRange(const CellRange& range, const std::string& target,
                                   const DatabaseExportArguments& arguments, Sheet* sheet) = 0;
};

class DatabaseService : public IDatabaseService {
 public:
  void initialize() noexcept { ready_ = true; }
  bool isReady() const noexcept { return ready_; }
  // The not-available refusal.
  Result<void> createDefaultConnection(const ConnectionArguments& arguments) override;
  // "Connection not found: " + name: no connection is ever open.
  Result<void> closeConnection(const std::string& name) override;
  // "Target sheet is required for import" without a sheet, else the refusal.
  Result<void> importToSheet(const DatabaseQuery& query, const CellAddress& start, bool header,
                             const std::string& connection, Sheet* sheet) override;
  // The refusal; nothing is written.
  Result<void> exportRange(const CellRange& range, const std::string& target,
                           const DatabaseExportArguments& arguments, Sheet* sheet) override;

 private:
  bool ready_ = false;
};

class DatabaseMacroAPI {
 public:
  DatabaseMacroAPI(IDatabaseService& database, Spreadsheet& owner) noexcept
      : database_(database), owner_(owner) {}
  IDatabaseService& database() const noexcept { return database_; }
  Spreadsheet& spreadsheet() const noexcept { return owner_; }

 private:
  IDatabaseService& database_;
  Spreadsheet& owner_;
};

}  // namespace tablarium
