/*
 * Runs database requests by connection name and turns failures into Result values, with a stub
 * connection that gives canned answers. getConnection finds the connection, an empty name meaning
 * the default; executeQuery and executeStatement hand it to onConnection, where a null pointer or
 * a thrown std::exception becomes an error. importToSheet builds on executeQuery, converts values
 * with cellValueForSqlType and places them in the sheet row by row. The map owns the connections,
 * so a pointer handed out lasts only until its entry is closed, replaced or cleared. A transaction
 * is one flag on the stub: begin sets it, commit or rollback clears it.
 */
#include "spreadsheet/api/services/database_service.h"

#include <algorithm>
#include <array>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/unicode.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/formatting/conditional_formatting_manager.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/table_bounds.h"

namespace tablarium {

// ------------------------------------------------------------------ stub connection

QueryResult StubDatabaseConnection::executeQuery(const DatabaseQuery& query) {
  QueryResult r;
  switch (query.kind) {
    case QueryKind::Insert:
    case QueryKind::Update:
    case QueryKind::Delete:
      r.kind = QueryResultKind::Affected;
      r.affectedRows = 1;
      break;
    case QueryKind::Select:
      r.kind = QueryResultKind::Rows;
      r.columns = {"id", "name", "value"};
      r.columnTypes = {"integer", "text", "decimal"};
      // Values and column types fit together for cellValueForSqlType: int32 1 under "integer"
      // becomes the number 1, 100.5 under "decimal" stays a double, and "text" matches no branch
      // there and is written as text.
      r.rows = {{MacroValue(std::int32_t{1}), MacroValue("Item 1"), MacroValue(100.5)},
                {MacroValue(std::int32_t{2}), MacroValue("Item 2"), MacroValue(200.75)},
                {MacroValue(std::int32_t{3}), MacroValue("Item 3"), MacroValue(300.25)}};
      break;
    default:
      r.kind = QueryResultKind::Success;
  }
  return r;
}

QueryResult StubDatabaseConnection::execute(const std::string& sql,
                                            const std::vector<MacroValue>& /*parameters*/) {
  const std::string lower = platform::toLower(sql);
  // rfind with position 0 can match only at the very start, so this is a prefix test: "SELECT 1"
  // counts as a select, while a leading space matches nothing and leaves the result at its default
  // kind.
  const auto startsWith = [&](std::string_view word) { return lower.rfind(word, 0) == 0; };
  QueryResult r;
  if (startsWith("select")) {
    r.kind = QueryResultKind::Rows;
    r.columns = {"column1", "column2"};
    r.rows = {{MacroValue("data1"), MacroValue("data2")}};
  } else if (startsWith("insert") || startsWith("update") || startsWith("delete")) {
    r.kind = QueryResultKind::Affected;
    r.affectedRows = 1;
  }
  return r;
}

Result<void> StubDatabaseConnection::beginTransaction() {
  // One flag means no nesting: a second begin fails and leaves the open transaction as it was.
  if (inTransaction_) return Result<void>::err("Transaction already in progress");
  inTransaction_ = true;
  return Result<void>::ok();
}

Result<void> StubDatabaseConnection::commit() {
  if (!inTransaction_) return Result<void>::err("No transaction in progress");
  inTransaction_ = false;
  return Result<void>::ok();
}

Result<void> StubDatabaseConnection::rollback() {
  // The stub keeps no changes to undo, so both ways of ending a transaction only clear the flag;
  // without an open one this fails with commit's message.
  return commit();
}

ConnectionConfig StubDatabaseConnection::connectionInfo() const {
  // Returned by value, password included, so changing the copy does not touch the connection.
  ConnectionConfig c;
  c.type = config_.type;
  c.host = config_.host;
  c.port = config_.port;
  c.database = config_.database;
  c.username = config_.username;
  c.password = config_.password;
  c.options = config_.options;
  return c;
}

// ------------------------------------------------------------------ service

Result<void> DatabaseService::createConnection(const std::string& name,
                                               const ConnectionConfig& config) {
  connections_[name] = std::make_unique<StubDatabaseConnection>(config);
  // The size is taken after the insertion, so it is 1 for the first connection and also when the
  // sole connection is replaced; in both cases this name becomes the one an empty name resolves
  // to.
  if (connections_.size() == 1) defaultName_ = name;
  return Result<void>::ok();
}

Result<void> DatabaseService::createDefaultConnection(const std::string& name,
                                                      const std::string& /*connectionText*/) {
  return createConnection(name, ConnectionConfig{});
}

Result<void> DatabaseService::closeConnection(const std::string& name) {
  // An empty name closes the default connection. Empty names then find nothing until a connection
  // of that name is stored again or createConnection leaves exactly one entry.
  const auto it = connections_.find(resolve(name));
  if (it == connections_.end()) return Result<void>::err("Connection not found: " + name);
  it->second->close();
  connections_.erase(it);
  return Result<void>::ok();
}

IDatabaseConnection* DatabaseService::getConnection(const std::string& name) {
  // The result is borrowed, not handed over; callers test it for null before use.
  const auto it = connections_.find(resolve(name));
  return it == connections_.end() ? nullptr : it->second.get();
}

namespace {

constexpr const char* kNotFound = "Connection not found";

// Shared path of both execute calls. The null check comes first because run takes a reference.
template <class Run>
Result<QueryResult> onConnection(IDatabaseConnection* connection, Run&& run) {
  if (connection == nullptr) return Result<QueryResult>::err(kNotFound);
  try {
    return Result<QueryResult>::ok(run(*connection));
  } catch (const std::exception& e) {
    return Result<QueryResult>::err(e.what());
  }
}

}  // namespace

Result<QueryResult> DatabaseService::executeQuery(const DatabaseQuery& query,
                                                  const std::string& connection) {
  return onConnection(getConnection(connection),
                      [&](IDatabaseConnection& c) { return c.executeQuery(query); });
}

Result<QueryResult> DatabaseService::executeStatement(const std::string& sql,
                                                      const std::vector<MacroValue>& parameters,
                                                      const std::string& connection) {
  return onConnection(getConnection(connection),
                      [&](IDatabaseConnection& c) { return c.execute(sql, parameters); });
}

CellValue cellValueForSqlType(const MacroValue& value, std::string_view sqlType) {
  using Kind = MacroValue::Kind;
  // Tested before the type, so that a null under "bit" gives an empty cell and not false.
  if (value.isEmpty() || value.isNull()) return CellValue();
  const std::string type = platform::toLower(sqlType);
  const auto isOneOf = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), type) != names.end();
  };
  const Kind kind = value.kind();
  // The type name only picks which representations are tried. A value held in another form, such
  // as a text under "integer", leaves its branch without returning and ends at the text cell at
  // the bottom.
  if (isOneOf({"int", "bigint", "integer", "tinyint", "smallint"})) {
    if (const auto* n = value.getIf<std::int64_t>()) return CellValue(static_cast<double>(*n));
    if (const auto* n = value.getIf<std::int32_t>()) return CellValue(static_cast<double>(*n));
  } else if (isOneOf({"real", "float", "double", "decimal", "numeric"})) {
    if (const auto* x = value.getIf<double>()) return CellValue(*x);
    if (const auto* x = value.getIf<float>()) return CellValue(static_cast<double>(*x));
  } else if (isOneOf({"bit", "bool", "boolean"})) {
    if (kind == Kind::Boolean) return CellValue(value.asBoolean());
    // Anything but a real boolean is judged by its text: "1" or "true" gives true, everything
    // else, "TRUE" and "2" included, gives false.
    const std::string text = value.toText();
    return CellValue(text == "true" || text == "1");
  } else if (isOneOf({"money", "currency"})) {
    // Only a double takes the Decimal2 form; an amount held as text or as an integer goes on to
    // the text cell below.
    if (const auto* x = value.getIf<double>())
      return CellValue(*x, NumberPrecision::Decimal2, true, 2);
  } else if (isOneOf({"json", "jsonb"})) {
    return CellValue(value.toText(), true);
  }
  return CellValue(value.toText(), false);
}

Result<CellRange> DatabaseService::importToSheet(const DatabaseQuery& query,
                                                 const CellAddress& start, bool header,
                                                 const std::string& connection, Sheet* sheet) {
  // The query runs before the sheet and the start are checked, so its error is the one reported
  // when several things are wrong.
  const Result<QueryResult> answer = executeQuery(query, connection);
  if (!answer) return Result<CellRange>::err(answer.error().message);
  if (sheet == nullptr) return Result<CellRange>::err("Target sheet is required for import");
  // The start is a typed address; the rows below it come from the answer and may pass the limit.
  try {
    requireInsideTable(*sheet, start);
  } catch (const InvalidAddressException&) {
    // Passing on the exception itself keeps the address error's own code; the catch at the end
    // reports only a message.
    return Result<CellRange>::failure(std::current_exception());
  }
  try {
    const QueryResult& result = answer.value();
    std::int64_t row = start.row.asInt();
    const std::int64_t c0 = start.col.asInt();
    const std::size_t n = result.columns.size();
    // Gives nothing on success and the message on failure, so both loops can stop at the first
    // refused cell. An exception raised while the address is built or the value placed goes to the
    // catch below.
    const auto write = [&](std::int64_t r, std::size_t i, const CellValue& value,
                           const char* what) -> std::optional<std::string> {
      const CellAddress at(r, c0 + static_cast<std::int64_t>(i));
      const Result<void> written = sheet->placeCellValue(at, value);
      if (written) return std::nullopt;
      return std::string(what) + at.toString() + ": " + written.errorText();
    };
    if (header && n > 0) {
      for (std::size_t i = 0; i < n; ++i) {
        if (auto failure =
                write(row, i, CellValue(result.columns[i], false), "Failed to set header at "))
          return Result<CellRange>::err(std::move(*failure));
      }
      ++row;
    }
    for (const auto& values : result.rows) {
      // Bounded by both counts: values beyond the named columns are dropped, and a row shorter
      // than the column list leaves its remaining cells as they were.
      for (std::size_t j = 0; j < values.size() && j < n; ++j) {
        // There may be fewer types than columns; a column without one is written as text.
        const std::string_view type =
            j < result.columnTypes.size() ? std::string_view(result.columnTypes[j]) : "text";
        if (auto failure =
                write(row, j, cellValueForSqlType(values[j], type), "Failed to set cell at "))
          return Result<CellRange>::err(std::move(*failure));
      }
      ++row;
    }
    // Nothing written: the start cell alone, rather than a range ending above its start.
    if (row == start.row.asInt()) return Result<CellRange>::ok(CellRange(start, start));
    // row is already one past the last row. From row 1, column 1 with a header, the stub's three
    // rows leave it at 5, so the range ends at row 4, column 3. The n > 0 test keeps the unsigned
    // n - 1 from wrapping.
    const CellAddress end(row - 1, c0 + static_cast<std::int64_t>(n > 0 ? n - 1 : 0));
    const CellRange written(start, end);
    SheetConditionalFormatting& formats = sheet->getConditionalFormatting();
    // Comes after the writes, so that formatting cached for the former values is dropped cell by
    // cell.
    written.forEachCell([&](const CellAddress& a) {
      formats.invalidateCache(CellRange(a, a));
      return 0;
    });
    return Result<CellRange>::ok(written);
  } catch (const std::exception& e) {
    return Result<CellRange>::err(e.what());
  }
}

Result<std::int64_t> DatabaseService::exportRange(const CellRange& /*range*/,
                                                  const std::string& /*table*/,
                                                  std::int32_t /*mode*/,
                                                  const std::string& /*connection*/,
                                                  Sheet* /*sheet*/) {
  return Result<std::int64_t>::ok(0);
}

Result<TableSchema> DatabaseService::getTableSchema(const std::string& table,
                                                    const std::string& /*connection*/) {
  TableSchema schema;
  schema.tableName = table;
  return Result<TableSchema>::ok(std::move(schema));
}

Result<std::string> DatabaseService::connectionText(const std::string& /*connection*/) {
  return Result<std::string>::ok(std::string());
}

Result<void> DatabaseService::rangeToTable(const CellRange& /*range*/, const std::string& /*table*/,
                                           bool /*flag*/, const std::string& /*connection*/,
                                           Sheet* /*sheet*/) {
  return Result<void>::ok();
}

Result<void> DatabaseService::runInTransaction(const std::function<void()>& action,
                                               const std::string& connection) {
  // The pointer is used until the end of the call, so the action must not close or replace this
  // connection.
  IDatabaseConnection* c = getConnection(connection);
  if (c == nullptr) return Result<void>::err(kNotFound);
  try {
    // A begin that fails (a transaction already open) must not run the action and then commit
    // the outer transaction in its name.
    if (Result<void> begun = c->beginTransaction(); !begun) return begun;
    // An exception from here skips the commit and reaches the catch, where the rollback clears the
    // stub's flag and lets a later begin succeed.
    action();
    // The commit's error is the one returned; the rollback's own result is dropped, as it would
    // hide the cause.
    if (Result<void> committed = c->commit(); !committed) {
      (void)c->rollback();
      return committed;
    }
    return Result<void>::ok();
  } catch (const std::exception& e) {
    (void)c->rollback();
    return Result<void>::err(e.what());
  }
}

void DatabaseService::dispose() {
  // A repeated call does nothing until initialize() sets ready_ again. The default name is kept,
  // unlike in closeAllConnections().
  if (!ready_) return;
  for (auto& [name, connection] : connections_) connection->close();
  connections_.clear();
  ready_ = false;
}

void DatabaseService::closeAllConnections() {
  // Does not look at ready_ or change it, so new connections can be created straight away.
  for (auto& [name, connection] : connections_) connection->close();
  connections_.clear();
  defaultName_ = kInitialDefaultName;
}

}  // namespace tablarium
