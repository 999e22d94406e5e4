#pragma once
// The engine's facade to databases: named connections, query records and statements run on
// them, imports of an answer into a sheet, and transactions. Every failure comes back as a failed
// Result (code InvalidOperation), never as an exception.
//
// The only connection class is StubDatabaseConnection, which connects to nothing and answers
// from fixed data; a driver would be another IDatabaseConnection. No lock: one caller at a time.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/api/services/database_records.h"
#include "spreadsheet/core/cell_value.h"

namespace tablarium {

// Answers every request from fixed data. Connected from creation until close(); queries are
// still answered afterwards.
class StubDatabaseConnection : public IDatabaseConnection {
 public:
  explicit StubDatabaseConnection(ConnectionConfig config) : config_(std::move(config)) {}

  bool isConnected() const override { return connected_; }
  // Select: three rows of (id, name, value); insert, update, delete: one row affected; any
  // other kind: Success.
  QueryResult executeQuery(const DatabaseQuery& query) override;
  // By the statement's start, lower-cased and not trimmed: "select" one row ("data1",
  // "data2"); "insert", "update", "delete" one row affected; anything else Success.
  QueryResult execute(const std::string& sql, const std::vector<MacroValue>& parameters) override;
  // "Transaction already in progress" / "No transaction in progress".
  Result<void> beginTransaction() override;
  Result<void> commit() override;
  Result<void> rollback() override;
  void close() override { connected_ = false; }
  ConnectionConfig connectionInfo() const override;

 private:
  ConnectionConfig config_;
  bool connected_ = true;
  bool inTransaction_ = false;
};

class DatabaseService : public IDatabaseService {
 public:
  static constexpr const char* kInitialDefaultName = "default";

  DatabaseService() = default;
  DatabaseService(const DatabaseService&) = delete;
  DatabaseService& operator=(const DatabaseService&) = delete;

  // Stores a new stub connection under the name, replacing one of that name; the first
  // connection of an empty service names the default. Always succeeds.
  Result<void> createConnection(const std::string& name, const ConnectionConfig& config) override;
  // createConnection with default settings; the connection text is not read.
  Result<void> createDefaultConnection(const std::string& name,
                                       const std::string& connectionText) override;
  // "Connection not found: <name>"; the default name stays what it was.
  Result<void> closeConnection(const std::string& name) override;
  IDatabaseConnection* getConnection(const std::string& name) override;
  std::int32_t connectionCount() const override {
    return static_cast<std::int32_t>(connections_.size());
  }
  // "Connection not found", or the exception's message when the connection throws.
  Result<QueryResult> executeQuery(const DatabaseQuery& query,
                                   const std::string& connection) override;
  Result<QueryResult> executeStatement(const std::string& sql,
                                       const std::vector<MacroValue>& parameters,
                                       const std::string& connection) override;
  // Writes the column names (when asked and there are any) and the rows from the start cell,
  // each value converted by its column's SQL type name, and returns the range written (the
  // start cell alone when nothing was). Cells written before a failure stay. A start outside the
  // sheet's table (table_bounds.h) fails with code InvalidAddress before anything is written.
  Result<CellRange> importToSheet(const DatabaseQuery& query, const CellAddress& start, bool header,
                                  const std::string& connection, Sheet* sheet) override;
  // Writes nothing: succeeds with 0.
  Result<std::int64_t> exportRange(const CellRange& range, const std::string& table,
                                   std::int32_t mode, const std::string& connection,
                                   Sheet* sheet) override;
  // The table name and nothing else.
  Result<TableSchema> getTableSchema(const std::string& table,
                                     const std::string& connection) override;
  // An empty text.
  Result<std::string> connectionText(const std::string& connection) override;
  // Does nothing.
  Result<void> rangeToTable(const CellRange& range, const std::string& table, bool flag,
                            const std::string& connection, Sheet* sheet) override;
  // Begins a transaction, runs the action and commits. A begin that fails ends it before the
  // action runs; an exception of the action, or a commit that fails, rolls back and fails.
  Result<void> runInTransaction(const std::function<void()>& action,
                                const std::string& connection) override;

  void initialize() override { ready_ = true; }
  // Closes and drops every connection once.
  void dispose() override;
  bool isReady() const override { return ready_; }
  // Closes and drops every connection; the default name goes back to "default".
  void closeAllConnections();

  const std::string& defaultConnectionName() const noexcept { return defaultName_; }

 private:
  const std::string& resolve(const std::string& name) const {
    return name.empty() ? defaultName_ : name;
  }

  std::map<std::string, std::unique_ptr<IDatabaseConnection>> connections_;
  std::string defaultName_ = kInitialDefaultName;
  bool ready_ = true;
};

// The cell value of a database value under its column's SQL type name (case-insensitive; an
// unknown name reads as text). Empty and null values give an Empty cell whatever the type.
CellValue cellValueForSqlType(const MacroValue& value, std::string_view sqlType);

}  // namespace tablarium
