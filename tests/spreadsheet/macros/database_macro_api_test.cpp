// The database face of macros against the stub service: connections, the query-record
// operations, statements with JSON parameters, imports, exports and schemas.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "spreadsheet/api/services/database_service.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/macros/database_macro_api.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// Remembers the last query record and export mode; answers as the stub does.
class RecordingService : public DatabaseService {
 public:
  Result<QueryResult> executeQuery(const DatabaseQuery& query,
                                   const std::string& connection) override {
    // The record is copied before the stub answers, so a test can inspect it whatever the answer
    // is.
    last = query;
    return DatabaseService::executeQuery(query, connection);
  }
  Result<QueryResult> executeStatement(const std::string& sql,
                                       const std::vector<MacroValue>& parameters,
                                       const std::string& connection) override {
    lastParameters = parameters;
    return DatabaseService::executeStatement(sql, parameters, connection);
  }
  Result<std::int64_t> exportRange(const CellRange& range, const std::string& table,
                                   std::int32_t mode, const std::string& connection,
                                   Sheet* sheet) override {
    lastMode = mode;
    return DatabaseService::exportRange(range, table, mode, connection, sheet);
  }
  DatabaseQuery last;
  std::vector<MacroValue> lastParameters;
  // Starts at -1, which is none of the modes the tests expect, so an export that never reached the
  // service would show.
  std::int32_t lastMode = -1;
};

// The API is built from the service and the workbook, so it is declared after both: members are
// constructed in declaration order and destroyed in reverse.
class DatabaseMacroApiTest : public ::testing::Test {
 protected:
  Spreadsheet book;
  RecordingService service;
  DatabaseMacroAPI db{service, book};
};

TEST_F(DatabaseMacroApiTest, ConnectionsAndTheCurrentName) {
  EXPECT_EQ(db.getCurrentConnection(), "macro_default");
  // An empty name stands for macro_default here: nothing is known under it before connect, and
  // connecting with an empty name opens macro_default at the service.
  EXPECT_FALSE(db.getConnectionInfo(""));
  ASSERT_TRUE(db.connect("anything", ""));
  EXPECT_NE(service.getConnection("macro_default"), nullptr);
  EXPECT_TRUE(db.getConnectionInfo(""));

  // This connection is made at the service directly, so the API has no record of it. Selecting it
  // leaves the current name alone, and disconnect answers false although the service does drop it.
  ASSERT_TRUE(service.createConnection("direct", ConnectionConfig{}).isOk());
  db.useConnection("direct");  // not opened through this API
  EXPECT_EQ(db.getCurrentConnection(), "macro_default");
  EXPECT_FALSE(db.disconnect("direct"));  // closed all the same
  EXPECT_EQ(service.getConnection("direct"), nullptr);

  // The port is cut to its low 16 bits: 65536 + 5432 = 70968, and 70968 modulo 65536 is 5432. The
  // missing database key becomes an empty text.
  const Json settings = {{"type", "pg"}, {"host", "h"}, {"port", 65536 + 5432}, {"password", "p"}};
  ASSERT_TRUE(db.connectFromJSON(settings, "json"));
  const ConnectionConfig info = service.getConnection("json")->connectionInfo();
  EXPECT_EQ(info.type, "pg");
  EXPECT_EQ(info.port, 5432);
  EXPECT_EQ(info.database, "");
  // A port given as text is refused with an exception, not converted.
  EXPECT_THROW(db.connectFromJSON(Json{{"port", "5432"}}, "bad"), std::exception);
  db.useConnection("json");
  EXPECT_EQ(db.getCurrentConnection(), "json");
  EXPECT_TRUE(db.disconnect("json"));
  EXPECT_FALSE(db.disconnect("json"));
  EXPECT_EQ(db.getLastError(), "No error tracking implemented yet");
}

TEST_F(DatabaseMacroApiTest, QueryRecordsCarryValuesBesideTheStatement) {
  ASSERT_TRUE(db.connect("", ""));
  const auto rows = db.select("t", {"a", "b"}, "a > 1", "b", 5);
  // The stub decides the shape of the answer: three rows come back, the first with three values,
  // although two columns were asked for.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].size(), 3u);
  EXPECT_EQ(service.last.kind, QueryKind::Select);
  EXPECT_EQ(service.last.columns, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(service.last.where, "a > 1");
  // A bare column name as the order gains an explicit ascending direction.
  EXPECT_EQ(service.last.order, "b ASC");
  EXPECT_EQ(service.last.limit, 5);

  // Covers each kind of JSON value. Null becomes an empty text and the array its compact JSON
  // form. The big number is the largest unsigned 64-bit integer, so a detour through a signed
  // integer or a double would change its digits. The text with a quote must arrive unaltered, as
  // it travels as a value and not inside a statement.
  const Json values = {{"n", nullptr}, {"s", "x'); drop table t; --"}, {"i", -3},    {"f", 0.1},
                       {"b", true},    {"big", 18446744073709551615u}, {"a", {1, 2}}};
  EXPECT_TRUE(db.insert("t", values));
  EXPECT_EQ(service.last.kind, QueryKind::Insert);
  const std::map<std::string, std::string> expected = {
      {"n", ""},     {"s", "x'); drop table t; --"},  {"i", "-3"},   {"f", "0.1"},
      {"b", "true"}, {"big", "18446744073709551615"}, {"a", "[1,2]"}};
  EXPECT_EQ(service.last.values, expected);
  EXPECT_TRUE(service.last.sql.empty());  // a record, never SQL text
  // The count of 1 is the stub's fixed answer; the condition is not evaluated, only carried along
  // in the record.
  EXPECT_EQ(db.update("t", Json{{"a", 1}}, "nothing matches"), 1);
  EXPECT_EQ(service.last.where, "nothing matches");
  EXPECT_EQ(db.deleteRows("t", ""), 1);
  EXPECT_EQ(service.last.kind, QueryKind::Delete);
  // A floating number is written with six significant digits, so 1234567 is rounded to
  // 1.23457e+06.
  EXPECT_EQ(DatabaseMacroAPI::valueText(Json(1234567.0)), "1.23457e+06");

  db.useConnection("macro_default");
  ASSERT_TRUE(db.disconnect(""));
  // Without a connection the record operations answer with an empty list, zero or false and do not
  // throw.
  EXPECT_TRUE(db.select("t", {}, "", "", 0).empty());
  EXPECT_EQ(db.update("t", Json::object(), ""), 0);
  EXPECT_FALSE(db.insert("t", Json::object()));
}

TEST_F(DatabaseMacroApiTest, StatementsAnswerInJson) {
  // A missing connection is reported inside the JSON answer, so the caller has to look at success.
  // The keys come out in alphabetical order.
  EXPECT_EQ(writeJsonText(db.execute("select 1", Json::array())),
            R"({"error":"Connection not found","success":false})");
  ASSERT_TRUE(db.connect("", ""));
  EXPECT_EQ(writeJsonText(db.execute("select a", Json::array({1, "x", nullptr, 2.5, false}))),
            R"({"columns":["column1","column2"],"rows":[["data1","data2"]],"success":true,)"
            R"("type":"Rows"})");
  // Parameters keep their order and kind: the JSON integer 1 arrives as a 64-bit integer, 2.5 as a
  // double and null as a null value.
  EXPECT_EQ(service.lastParameters,
            (std::vector<MacroValue>{MacroValue(std::int64_t{1}), MacroValue("x"),
                                     MacroValue::null(), MacroValue(2.5), MacroValue(false)}));
  // A statement that changes rows answers with a count in place of columns and rows, and the type
  // key tells the two forms apart.
  EXPECT_EQ(writeJsonText(db.executeJsonText("insert into t values (?)", R"(["a"])")),
            R"({"affectedRows":1,"success":true,"type":"Affected"})");
  // Parameters as text are read within bounds; a bad text runs nothing.
  service.lastParameters.clear();
  // The recorded parameters were emptied just above, so finding them still empty after the three
  // refusals shows that no statement with parameters reached the service.
  EXPECT_THROW(db.executeJsonText("select", "[1,"), std::exception);
  EXPECT_THROW(db.executeJsonText("select", std::string(30, '[') + std::string(30, ']')),
               std::exception);
  // Parameters must form an array; an object is refused even when it is empty.
  EXPECT_THROW(db.execute("select", Json::object()), std::exception);
  EXPECT_TRUE(service.lastParameters.empty());
}

TEST_F(DatabaseMacroApiTest, ImportsExportsSchemasAndTransactions) {
  ASSERT_TRUE(db.connect("", ""));
  EXPECT_TRUE(db.importTableToSheet("t", "B2", true));
  // C4 lies two rows below and one column right of the anchor B2, so this checks the placement as
  // well as the content.
  EXPECT_EQ(book.peekActiveSheet()->getCellValue(CellAddress::parse("C4")).toString(), "Item 2");
  EXPECT_EQ(service.last.kind, QueryKind::Select);
  // A free statement travels as a Raw record with its text unchanged, whereas the table import
  // above is built as a Select.
  EXPECT_TRUE(db.importToSheet("update t", "A1", true));
  EXPECT_EQ(service.last.kind, QueryKind::Raw);
  EXPECT_EQ(service.last.sql, "update t");
  EXPECT_THROW(db.importToSheet("select", "not a cell", true), std::exception);

  // Mode words are matched in any letter case, and both merge and an empty word give mode 1.
  const struct {
    const char* word;
    std::int32_t mode;
  } modes[] = {{"replace", 0}, {"UPSERT", 3}, {"Update", 2}, {"merge", 1}, {"", 1}};
  for (const auto& m : modes) {
    EXPECT_TRUE(db.exportRange("A1:B2", "t", m.word));
    EXPECT_EQ(service.lastMode, m.mode) << m.word;
  }
  EXPECT_TRUE(db.rangeToTable("A1", "t", true));
  // The optional holds an empty text here, which differs from holding nothing.
  EXPECT_EQ(db.connectionText(), std::optional<std::string>(""));
  EXPECT_EQ(writeJsonText(db.getTableSchema("people")),
            R"({"columns":[],"primaryKeys":[],"tableName":"people"})");
  int runs = 0;
  // An exception from the action is turned into false instead of reaching the caller, and an
  // action that succeeds is run once.
  EXPECT_TRUE(db.runInTransaction([&] { ++runs; }));
  EXPECT_FALSE(db.runInTransaction([] { throw std::runtime_error("no"); }));
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tablarium
