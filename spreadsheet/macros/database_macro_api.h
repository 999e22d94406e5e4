#pragma once
// The database face macros see: named connections with a current one, select, insert, update
// and delete built as query records, statements with JSON parameters and JSON answers, imports
// into the active sheet, exports, transactions and table schemas. It reaches the service only
// through IDatabaseService and keeps no copy of connection settings.
//
// An empty connection name stands for the current one ("macro_default" at first). No lock: one
// caller at a time. The service and the workbook must outlive the API.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/api/services/database_records.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/core/macro_value.h"

namespace tablarium {

class Spreadsheet;

class DatabaseMacroAPI {
 public:
  static constexpr const char* kInitialConnection = "macro_default";
  // Statement parameters given as JSON text: bounds of the document read.
  static constexpr std::size_t kMaxParameterBytes = std::size_t{16} << 20;
  static constexpr std::size_t kMaxParameterDepth = 16;

  DatabaseMacroAPI(IDatabaseService& service, Spreadsheet& owner) noexcept
      : service_(service), owner_(owner) {}

  // Opens a connection under the name; the current name does not change.
  bool connect(const std::string& connectionText, const std::string& name);
  // Settings from the keys "type", "host", "port", "database", "username", "password" (absent:
  // empty, port 0; a value of the wrong JSON type throws the JSON layer's error).
  bool connectFromJSON(const Json& settings, const std::string& name);
  // True only when the service closed it and this API had opened it.
  bool disconnect(const std::string& name);
  // Whether the connection exists and reports itself connected.
  bool getConnectionInfo(const std::string& name);
  // Ascending order by the column when one is given; a limit of 0 is none. Empty on failure.
  std::vector<std::vector<MacroValue>> select(const std::string& table,
                                              const std::vector<std::string>& columns,
                                              const std::string& where,
                                              const std::string& orderColumn, std::int64_t limit);
  bool insert(const std::string& table, const Json& values);
  // The rows affected, 0 on failure.
  std::int64_t update(const std::string& table, const Json& values, const std::string& where);
  std::int64_t deleteRows(const std::string& table, const std::string& where);
  // The answer in the result JSON form, or {"success": false, "error": ...}. The parameters
  // are a JSON array, bound beside the statement.
  Json execute(const std::string& sql, const Json& parameters);
  // The same with the parameters as JSON text, read within kMaxParameterBytes and
  // kMaxParameterDepth; a text that does not read throws before anything runs.
  Json executeJsonText(const std::string& sql, std::string_view parametersJson);
  // Into the workbook's active sheet from the A1 cell.
  bool importToSheet(const std::string& sql, const std::string& targetA1, bool header);
  bool importTableToSheet(const std::string& table, const std::string& targetA1, bool header);
  // Mode words (case-insensitive): "replace" 0, "update" 2, "upsert" 3, anything else 1.
  bool exportRange(const std::string& rangeText, const std::string& table,
                   const std::string& modeWord);
  bool runInTransaction(const std::function<void()>& action);
  std::optional<std::string> connectionText();
  // {"tableName", "columns": [{"name", "type", "nullable", "default"}], "primaryKeys"}, or null.
  Json getTableSchema(const std::string& table);
  bool rangeToTable(const std::string& rangeText, const std::string& table, bool flag);
  std::string getLastError() const { return "No error tracking implemented yet"; }
  // Only a name this API opened becomes current.
  void useConnection(const std::string& name);
  const std::string& getCurrentConnection() const noexcept { return current_; }

  static std::int32_t exportMode(std::string_view word);
  // The text a JSON value gives a column of an insert or update: "" for null, the string, the
  // integer, "%g" for a float, "true"/"false", compact JSON for anything else.
  static std::string valueText(const Json& value);

 private:
  const std::string& nameOr(const std::string& name) const {
    return name.empty() ? current_ : name;
  }
  std::int64_t affected(const DatabaseQuery& query);

  IDatabaseService& service_;
  Spreadsheet& owner_;
  std::string current_ = kInitialConnection;
  std::map<std::string, std::string> open_;
};

}  // namespace tablarium
