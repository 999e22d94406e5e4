#pragma once
// What the database service speaks: connection settings, query records, answers and table
// descriptions, the connection interface a driver implements and the service interface macros
// reach the service through.
//
// A query record is a record: nothing turns it into SQL text, and statement parameters travel
// beside their statement, so no value a caller passes can change what a statement does.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/core/macro_value.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/history/service.h"

namespace tablarium {

class Sheet;

struct ConnectionConfig {
  std::string type;
  std::string host;
  std::uint16_t port = 0;
  std::string database;
  std::string username;
  std::string password;
  std::map<std::string, std::string> options;
  // Kept at their defaults; nothing reads them.
  std::int32_t connectTimeoutSeconds = 30;
  std::int32_t poolSize = 10;
  bool autoCommit = true;
};

enum class QueryKind : std::int32_t { Select = 0, Insert = 1, Update = 2, Delete = 3, Raw = 6 };

struct DatabaseQuery {
  QueryKind kind = QueryKind::Select;
  std::string table;
  std::vector<std::string> columns;           // select
  std::map<std::string, std::string> values;  // column -> value text (insert, update)
  std::string where;
  std::string order;       // column + " ASC" or " DESC"
  std::int64_t limit = 0;  // 0: none
  std::string sql;         // the statement of a raw query

  static DatabaseQuery select(std::string table, std::vector<std::string> columns);
  static DatabaseQuery insert(std::string table);
  static DatabaseQuery update(std::string table);
  static DatabaseQuery remove(std::string table);
  static DatabaseQuery raw(std::string sql);
  DatabaseQuery& orderBy(const std::string& column, bool ascending);
  DatabaseQuery& limitTo(std::int64_t n) {
    limit = n;
    return *this;
  }
};

enum class QueryResultKind : std::int32_t { Rows = 0, Affected = 1, Schema = 2, Success = 3 };
// "Rows", "Affected", "Schema", "Success".
std::string queryResultKindName(QueryResultKind kind);

struct QueryResult {
  QueryResultKind kind = QueryResultKind::Success;
  std::int64_t affectedRows = 0;
  std::vector<std::vector<MacroValue>> rows;
  std::vector<std::string> columns;
  std::vector<std::string> columnTypes;  // SQL type names; may be shorter than columns
  std::string error;
  bool success = true;
};

// {"type", "success"} and then "error" alone for a failure, "affectedRows" for Affected, or
// "columns" and "rows" (every value as its text) for Rows.
Json queryResultJson(const QueryResult& result);

struct ColumnDescription {
  std::string name;
  std::string type;
  bool nullable = true;
  std::string defaultValue;
};

struct TableSchema {
  std::string tableName;
  std::vector<ColumnDescription> columns;
  std::vector<std::string> primaryKeys;
};

// One connection to a database. A driver implements it; the only one here answers from fixed
// data (StubDatabaseConnection).
class IDatabaseConnection {
 public:
  virtual ~IDatabaseConnection() = default;
  virtual bool isConnected() const = 0;
  virtual QueryResult executeQuery(const DatabaseQuery& query) = 0;
  // The parameters are bound by the driver, never pasted into the text.
  virtual QueryResult execute(const std::string& sql,
                              const std::vector<MacroValue>& parameters) = 0;
  virtual Result<void> beginTransaction() = 0;
  virtual Result<void> commit() = 0;
  virtual Result<void> rollback() = 0;
  virtual void close() = 0;
  virtual ConnectionConfig connectionInfo() const = 0;
};

// Wherever a connection name is taken, an empty one means the default connection.
class IDatabaseService : public IService {
 public:
  virtual Result<void> createConnection(const std::string& name,
                                        const ConnectionConfig& config) = 0;
  virtual Result<void> createDefaultConnection(const std::string& name,
                                               const std::string& connectionText) = 0;
  virtual Result<void> closeConnection(const std::string& name) = 0;
  virtual IDatabaseConnection* getConnection(const std::string& name) = 0;
  virtual std::int32_t connectionCount() const = 0;
  virtual Result<QueryResult> executeQuery(const DatabaseQuery& query,
                                           const std::string& connection) = 0;
  virtual Result<QueryResult> executeStatement(const std::string& sql,
                                               const std::vector<MacroValue>& parameters,
                                               const std::string& connection) = 0;
  virtual Result<CellRange> importToSheet(const DatabaseQuery& query, const CellAddress& start,
                                          bool header, const std::string& connection,
                                          Sheet* sheet) = 0;
  virtual Result<std::int64_t> exportRange(const CellRange& range, const std::string& table,
                                           std::int32_t mode, const std::string& connection,
                                           Sheet* sheet) = 0;
  virtual Result<TableSchema> getTableSchema(const std::string& table,
                                             const std::string& connection) = 0;
  virtual Result<std::string> connectionText(const std::string& connection) = 0;
  virtual Result<void> rangeToTable(const CellRange& range, const std::string& table, bool flag,
                                    const std::string& connection, Sheet* sheet) = 0;
  virtual Result<void> runInTransaction(const std::function<void()>& action,
                                        const std::string& connection) = 0;
};

}  // namespace tablarium
