/*
 * Carries a macro's database calls to the service as query records, raw statements or JSON, and
 * turns the answers into plain results in which a failure shows as false, 0, no rows or null.
 * Nearly all the calls run on the connection named by current_, while connect, disconnect and
 * getConnectionInfo take a name and fall back to current_ when it is empty. open_ records the
 * names opened here, and useConnection moves current_ only among those, so a connection has to be
 * opened before it can be chosen.
 */
#include "spreadsheet/macros/database_macro_api.h"

#include <charconv>
#include <utility>

#include "platform/unicode.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/core/cell_address.h"

namespace tablarium {

bool DatabaseMacroAPI::connect(const std::string& connectionText, const std::string& name) {
  const std::string target = nameOr(name);
  // open_ is written only after the service has accepted the connection, so a failed attempt
  // leaves no name that useConnection could choose.
  if (!service_.createDefaultConnection(target, connectionText)) return false;
  open_[target] = target;
  return true;
}

bool DatabaseMacroAPI::connectFromJSON(const Json& settings, const std::string& name) {
  ConnectionConfig config;
  const Json& object = jsonObject(settings);
  // A key that is absent leaves the field as ConnectionConfig set it up.
  const auto text = [&](const char* key, std::string& field) {
    if (object.contains(key)) field = jsonString(object[key]);
  };
  text("type", config.type);
  text("host", config.host);
  text("database", config.database);
  text("username", config.username);
  text("password", config.password);
  // The low 16 bits of the number are kept: 5432 stays 5432, and 65616 (65536 + 80) becomes 80.
  if (object.contains("port"))
    config.port = static_cast<std::uint16_t>(jsonInteger(object["port"]) & 0xFFFF);
  const std::string target = nameOr(name);
  if (!service_.createConnection(target, config)) return false;
  open_[target] = target;
  return true;
}

bool DatabaseMacroAPI::disconnect(const std::string& name) {
  const std::string target = nameOr(name);
  // When the service does not close the connection, its entry in open_ stays and the name can
  // still be chosen. current_ is not touched in either case, even when it is the name just closed.
  if (!service_.closeConnection(target)) return false;
  return open_.erase(target) > 0;
}

bool DatabaseMacroAPI::getConnectionInfo(const std::string& name) {
  const IDatabaseConnection* c = service_.getConnection(nameOr(name));
  return c != nullptr && c->isConnected();
}

std::vector<std::vector<MacroValue>> DatabaseMacroAPI::select(
    const std::string& table, const std::vector<std::string>& columns, const std::string& where,
    const std::string& orderColumn, std::int64_t limit) {
  DatabaseQuery query = DatabaseQuery::select(table, columns);
  // An empty text leaves the query's own default in place instead of setting an empty condition.
  if (!where.empty()) query.where = where;
  if (!orderColumn.empty()) query.orderBy(orderColumn, true);
  if (limit != 0) query.limitTo(limit);
  Result<QueryResult> answer = service_.executeQuery(query, current_);
  // There are two ways to fail: the service returns an error, or it returns an answer that reports
  // no success. Both give an empty list, which looks the same as a query that found no rows.
  if (!answer || !answer.value().success) return {};
  return std::move(answer.value().rows);
}

std::string DatabaseMacroAPI::valueText(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  // Unsigned numbers pass this branch by and are written as JSON text at the end, so one above the
  // signed 64-bit range keeps its digits instead of wrapping.
  if (value.is_number_integer() && !value.is_number_unsigned())
    return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) {
    // As "%g" gives it, without the locale's say in the decimal point.
    char buf[32];
    // Six significant digits: 2.5 gives "2.5" and 1234567.0 gives "1.23457e+06". The longest
    // results, such as "-1.23457e-308", take 13 characters, so the buffer cannot run out.
    const auto r =
        std::to_chars(buf, buf + sizeof buf, value.get<double>(), std::chars_format::general, 6);
    return std::string(buf, r.ptr);
  }
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  return writeJsonText(value);
}

namespace {

// insert and update hand over their column values as text whatever the JSON type, where execute
// binds typed values.
void fillValues(DatabaseQuery& query, const Json& values) {
  for (const auto& [key, value] : jsonObject(values).items())
    query.values[key] = DatabaseMacroAPI::valueText(value);
}

}  // namespace

bool DatabaseMacroAPI::insert(const std::string& table, const Json& values) {
  DatabaseQuery query = DatabaseQuery::insert(table);
  fillValues(query, values);
  const Result<QueryResult> answer = service_.executeQuery(query, current_);
  return answer && answer.value().success;
}

// Shared by update and deleteRows. A statement that ran but touched no row gives 0 as well, so the
// caller cannot tell it from a failure.
std::int64_t DatabaseMacroAPI::affected(const DatabaseQuery& query) {
  const Result<QueryResult> answer = service_.executeQuery(query, current_);
  return answer && answer.value().success ? answer.value().affectedRows : 0;
}

std::int64_t DatabaseMacroAPI::update(const std::string& table, const Json& values,
                                      const std::string& where) {
  DatabaseQuery query = DatabaseQuery::update(table);
  fillValues(query, values);
  query.where = where;
  return affected(query);
}

std::int64_t DatabaseMacroAPI::deleteRows(const std::string& table, const std::string& where) {
  DatabaseQuery query = DatabaseQuery::remove(table);
  query.where = where;
  return affected(query);
}

Json DatabaseMacroAPI::execute(const std::string& sql, const Json& parameters) {
  std::vector<MacroValue> values;
  // The order of the array is the order of binding. Each element keeps its type where MacroValue
  // has one for it; unsigned numbers, arrays and objects reach the last branch and are bound as
  // JSON text.
  for (const Json& p : jsonArray(parameters)) {
    if (p.is_null()) {
      values.push_back(MacroValue::null());
    } else if (p.is_string()) {
      values.emplace_back(p.get<std::string>());
    } else if (p.is_number_integer() && !p.is_number_unsigned()) {
      values.emplace_back(p.get<std::int64_t>());
    } else if (p.is_number_float()) {
      values.emplace_back(p.get<double>());
    } else if (p.is_boolean()) {
      values.emplace_back(p.get<bool>());
    } else {
      values.emplace_back(writeJsonText(p));
    }
  }
  const Result<QueryResult> answer = service_.executeStatement(sql, values, current_);
  // Only an error of the service itself is shaped here; an answer that reports no success goes
  // through queryResultJson like a good one.
  if (!answer) return Json{{"success", false}, {"error", answer.error().message}};
  return queryResultJson(answer.value());
}

Json DatabaseMacroAPI::executeJsonText(const std::string& sql, std::string_view parametersJson) {
  return execute(sql, parseJsonText(parametersJson, kMaxParameterDepth, kMaxParameterBytes));
}

bool DatabaseMacroAPI::importToSheet(const std::string& sql, const std::string& targetA1,
                                     bool header) {
  // The target is parsed before the statement is handed over. The rows go to the sheet that is
  // active at the time of the call, which need not be the one a MacroAPI works on.
  const CellAddress target = CellAddress::parse(targetA1);
  return static_cast<bool>(service_.importToSheet(DatabaseQuery::raw(sql), target, header, current_,
                                                  owner_.getActiveSheet()));
}

bool DatabaseMacroAPI::importTableToSheet(const std::string& table, const std::string& targetA1,
                                          bool header) {
  const CellAddress target = CellAddress::parse(targetA1);
  return static_cast<bool>(service_.importToSheet(DatabaseQuery::select(table, {}), target, header,
                                                  current_, owner_.getActiveSheet()));
}

// An unknown word is not refused: "Upsert" gives 3, but "upserts" gives 1.
std::int32_t DatabaseMacroAPI::exportMode(std::string_view word) {
  const std::string lower = platform::toLower(word);
  if (lower == "replace") return 0;
  if (lower == "update") return 2;
  if (lower == "upsert") return 3;
  return 1;
}

bool DatabaseMacroAPI::exportRange(const std::string& rangeText, const std::string& table,
                                   const std::string& modeWord) {
  const CellRange range = CellRange::parse(rangeText);
  return static_cast<bool>(
      service_.exportRange(range, table, exportMode(modeWord), current_, nullptr));
}

// Statements the action runs through this API use current_ as it stands at that moment, so a
// useConnection inside the action sends them to another connection name.
bool DatabaseMacroAPI::runInTransaction(const std::function<void()>& action) {
  return static_cast<bool>(service_.runInTransaction(action, current_));
}

std::optional<std::string> DatabaseMacroAPI::connectionText() {
  Result<std::string> text = service_.connectionText(current_);
  if (!text) return std::nullopt;
  return std::move(text.value());
}

Json DatabaseMacroAPI::getTableSchema(const std::string& table) {
  const Result<TableSchema> schema = service_.getTableSchema(table, current_);
  // Null marks the failure, so that it differs from a schema without columns, which is an object
  // with an empty "columns" array.
  if (!schema) return Json(nullptr);
  Json columns = Json::array();
  for (const ColumnDescription& c : schema.value().columns) {
    columns.push_back(Json{
        {"name", c.name}, {"type", c.type}, {"nullable", c.nullable}, {"default", c.defaultValue}});
  }
  return Json{{"tableName", schema.value().tableName},
              {"columns", std::move(columns)},
              {"primaryKeys", schema.value().primaryKeys}};
}

bool DatabaseMacroAPI::rangeToTable(const std::string& rangeText, const std::string& table,
                                    bool flag) {
  const CellRange range = CellRange::parse(rangeText);
  return static_cast<bool>(service_.rangeToTable(range, table, flag, current_, nullptr));
}

void DatabaseMacroAPI::useConnection(const std::string& name) {
  // Any other name is ignored without a report. That holds for the initial name too: it can be
  // chosen only while a connection opened under it is in open_.
  if (open_.count(name) != 0) current_ = name;
}

}  // namespace tablarium
