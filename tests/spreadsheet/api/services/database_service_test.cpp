// The database service over its stub connection: connection bookkeeping, the stub's answers by
// kind, the import with its type conversions, transactions and the result JSON.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "spreadsheet/api/services/database_service.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// Checks DatabaseService and its stub connection, which gives fixed answers without a database
// server. The service keeps connections by name, and an empty name stands for the default one.
// Queries, transactions and imports first look up their connection and fail if there is none. An
// import then turns the answer's values into cells by their SQL type names and writes them to a
// sheet. The type conversion and the result JSON are free functions, tested here without a
// service.
TEST(DatabaseServiceTest, ConnectionsAndTheDefaultName) {
  DatabaseService service;
  EXPECT_TRUE(service.isReady());
  // No connection exists yet, so the empty name resolves to nothing and gives null instead of an
  // error.
  EXPECT_EQ(service.getConnection(""), nullptr);
  EXPECT_EQ(service.executeQuery(DatabaseQuery::select("t", {}), "").error().message,
            "Connection not found");
  EXPECT_EQ(service.executeStatement("select 1", {}, "x").error().message, "Connection not found");
  EXPECT_EQ(service.runInTransaction([] {}, "").error().message, "Connection not found");
  EXPECT_EQ(service.closeConnection("a").error().message, "Connection not found: a");

  ASSERT_TRUE(service.createConnection("a", ConnectionConfig{}).isOk());
  ASSERT_TRUE(service.createDefaultConnection("b", "host=ignored").isOk());
  // The first connection created becomes the default, and "b" does not replace it although it came
  // in through createDefaultConnection.
  EXPECT_EQ(service.defaultConnectionName(), "a");
  EXPECT_EQ(service.getConnection(""), service.getConnection("a"));
  EXPECT_EQ(service.connectionCount(), 2);
  ASSERT_TRUE(service.closeConnection("a").isOk());
  EXPECT_EQ(service.defaultConnectionName(), "a");  // stays, so "" now finds nothing
  EXPECT_EQ(service.getConnection(""), nullptr);
  EXPECT_NE(service.getConnection("b"), nullptr);

  service.closeAllConnections();
  EXPECT_EQ(service.connectionCount(), 0);
  // Unlike closing "a" alone, closing all of them resets the default name.
  EXPECT_EQ(service.defaultConnectionName(), "default");
  // Gives dispose an open connection to drop, so the count of 0 below is not just left over from
  // closeAllConnections.
  ASSERT_TRUE(service.createConnection("c", ConnectionConfig{}).isOk());
  service.dispose();
  EXPECT_FALSE(service.isReady());
  EXPECT_EQ(service.connectionCount(), 0);
}

TEST(DatabaseServiceTest, StubAnswersByKindAndStatementStart) {
  ConnectionConfig config;
  config.host = "h";
  config.port = 5432;
  config.password = "p";
  // Differs from the 10 expected below, so a copied value would show.
  config.poolSize = 99;
  StubDatabaseConnection stub(config);
  const ConnectionConfig info = stub.connectionInfo();
  EXPECT_EQ(info.host, "h");
  EXPECT_EQ(info.port, 5432);
  EXPECT_EQ(info.poolSize, 10);  // the further settings are not copied

  const QueryResult rows = stub.executeQuery(DatabaseQuery::select("t", {"a"}));
  EXPECT_EQ(rows.kind, QueryResultKind::Rows);
  // The query asked for column "a" of "t", but the stub's answer has its own three columns
  // whatever is selected.
  EXPECT_EQ(rows.columns, (std::vector<std::string>{"id", "name", "value"}));
  ASSERT_EQ(rows.rows.size(), 3u);
  EXPECT_EQ(rows.rows[1][0], MacroValue(std::int32_t{2}));
  EXPECT_EQ(rows.rows[2][2], MacroValue(300.25));
  for (const DatabaseQuery& q :
       {DatabaseQuery::insert("t"), DatabaseQuery::update("t"), DatabaseQuery::remove("t")}) {
    const QueryResult r = stub.executeQuery(q);
    EXPECT_EQ(r.kind, QueryResultKind::Affected);
    EXPECT_EQ(r.affectedRows, 1);
  }
  // For a query object its kind decides: this one is raw, so its text is not taken as a select and
  // no rows come back.
  EXPECT_EQ(stub.executeQuery(DatabaseQuery::raw("select 1")).kind, QueryResultKind::Success);

  // Plain SQL is sorted by how its text starts, ignoring case. A leading space defeats the match,
  // and a start that is not recognised, such as "create", gives Success.
  const struct {
    const char* sql;
    QueryResultKind kind;
  } statements[] = {{"SELECT * FROM t", QueryResultKind::Rows},
                    {" select 1", QueryResultKind::Success},  // not trimmed
                    {"Insert into t values (?)", QueryResultKind::Affected},
                    {"delete from t", QueryResultKind::Affected},
                    {"create table t (a int)", QueryResultKind::Success}};
  for (const auto& s : statements) {
    // The parameter contains SQL of its own, yet the kind still follows the statement's text
    // alone.
    const QueryResult r = stub.execute(s.sql, {MacroValue("x'); drop table t; --")});
    EXPECT_EQ(r.kind, s.kind) << s.sql;
    EXPECT_TRUE(r.success);
  }
  stub.close();
  EXPECT_FALSE(stub.isConnected());
  // A plain select answers with one row, where a select query object gives three. Closing only
  // changes what isConnected reports.
  EXPECT_EQ(stub.execute("select", {}).rows.size(), 1u);  // still answers
}

TEST(DatabaseServiceTest, TransactionErrors) {
  StubDatabaseConnection stub{ConnectionConfig{}};
  // Commit and rollback both need an open transaction, and begin needs that there is none.
  EXPECT_EQ(stub.commit().error().message, "No transaction in progress");
  EXPECT_EQ(stub.rollback().error().message, "No transaction in progress");
  ASSERT_TRUE(stub.beginTransaction().isOk());
  EXPECT_EQ(stub.beginTransaction().error().message, "Transaction already in progress");
  EXPECT_TRUE(stub.rollback().isOk());

  DatabaseService service;
  ASSERT_TRUE(service.createConnection("db", ConnectionConfig{}).isOk());
  int runs = 0;
  EXPECT_TRUE(service.runInTransaction([&] { ++runs; }, "db").isOk());
  // The exception does not leave runInTransaction: it comes back as an error holding the
  // exception's own text.
  const Result<void> thrown =
      service.runInTransaction([] { throw std::runtime_error("action failed"); }, "db");
  EXPECT_EQ(thrown.error().message, "action failed");
  // The failed action was rolled back, so a new transaction can begin.
  ASSERT_TRUE(service.getConnection("db")->beginTransaction().isOk());
  // A transaction already open: the action does not run and nothing commits in its name.
  const Result<void> nested = service.runInTransaction([&] { ++runs; }, "db");
  EXPECT_EQ(nested.error().message, "Transaction already in progress");
  // Still 1 from the first successful call, so the refused one did not run its action.
  EXPECT_EQ(runs, 1);
  // Succeeds only because the outer transaction is still open: the refused call neither committed
  // nor rolled it back.
  EXPECT_TRUE(service.getConnection("db")->commit().isOk());
}

TEST(DatabaseServiceTest, ImportWritesHeaderAndRowsWithTheirTypes) {
  DatabaseService service;
  ASSERT_TRUE(service.createConnection("db", ConnectionConfig{}).isOk());
  Sheet sheet("S");
  // The connection exists here, so the null sheet alone causes the refusal.
  EXPECT_EQ(
      service.importToSheet(DatabaseQuery::select("t", {}), CellAddress(0, 0), true, "db", nullptr)
          .error()
          .message,
      "Target sheet is required for import");
  const Result<CellRange> range = service.importToSheet(DatabaseQuery::select("t", {}),
                                                        CellAddress::parse("B2"), true, "", &sheet);
  ASSERT_TRUE(range.isOk()) << range.errorText();
  // The header takes row 2 and the stub's three rows take 3 to 5, across its three columns B to D.
  EXPECT_EQ(range.value().toString(), "B2:D5");
  const auto at = [&](const char* a1) { return sheet.getCellValue(CellAddress::parse(a1)); };
  EXPECT_EQ(at("B2").toString(), "id");
  EXPECT_EQ(at("D2").toString(), "value");
  EXPECT_TRUE(at("B3").isNumber());
  // B5 is the third data row, so it holds id 3. The ids arrive as integers and are stored as
  // numbers.
  EXPECT_EQ(at("B5").asNumber(), 3.0);
  EXPECT_TRUE(at("C4").isText());
  EXPECT_EQ(at("C4").toString(), "Item 2");
  EXPECT_EQ(at("D3").asNumber(), 100.5);

  // An answer with no columns and no rows writes nothing: the start cell alone, also in row 1.
  const Result<CellRange> none =
      service.importToSheet(DatabaseQuery::raw("create x"), CellAddress(0, 0), true, "", &sheet);
  // With no size to add to the start, the range must not end before it begins, which in row 1
  // would be a row above the sheet.
  ASSERT_TRUE(none.isOk()) << none.errorText();
  EXPECT_EQ(none.value().toString(), "A1");
}

TEST(DatabaseServiceTest, ImportStartOutsideTheTableIsRefused) {
  DatabaseService service;
  ASSERT_TRUE(service.createConnection("db", ConnectionConfig{}).isOk());
  Sheet sheet("S");
  const auto import = [&](std::int64_t row) {
    return service.importToSheet(DatabaseQuery::select("t", {}), CellAddress(row, 0), true, "",
                                 &sheet);
  };
  // Rows count from 0 and the sheet has 1,048,576 of them, so 1'048'576 is the first index
  // outside; the other value lies far beyond.
  for (const std::int64_t row : {std::int64_t{2'000'000'000}, std::int64_t{1'048'576}}) {
    const Result<CellRange> refused = import(row);
    ASSERT_FALSE(refused.isOk()) << row;
    EXPECT_EQ(refused.error().code, ErrorCode::InvalidAddress);
    EXPECT_EQ(refused.error().message, "Cell address exceeds the sheet's limits");
  }
  // The start is checked before anything is written, so a refusal leaves no header or partial rows
  // behind.
  EXPECT_EQ(sheet.getStoredCellCount(), 0u);
  // From the last row of the limit the answer's rows go on past it.
  const Result<CellRange> last = import(1'048'575);
  ASSERT_TRUE(last.isOk()) << last.errorText();
  // Index 1,048,575 is row 1048576. The header goes there and three data rows follow, ending at
  // 1048579.
  EXPECT_EQ(last.value().toString(), "A1048576:C1048579");
}

TEST(DatabaseServiceTest, ValuesConvertBySqlTypeName) {
  // Type names match in any case. A number converts only if the value's own kind fits the type: an
  // integer 7 under "int" becomes 7.0, but 7.5 under "integer" and an integer 2 under "numeric"
  // become text.
  const struct {
    MacroValue value;
    const char* type;
    // For booleans the text "1" is true and "yes" is false. Money gets a two-decimal format, and
    // JSON text is marked by a flag. An unknown type falls back to text, and a null or unset value
    // gives an empty cell whatever the type.
    CellValue expected;
  } cases[] = {
      {MacroValue(std::int64_t{7}), "BIGINT", CellValue(7.0)},
      {MacroValue(std::int32_t{7}), "int", CellValue(7.0)},
      {MacroValue(7.5), "integer", CellValue("7.5")},
      {MacroValue(2.5f), "Real", CellValue(2.5)},
      {MacroValue(std::int32_t{2}), "numeric", CellValue("2")},
      {MacroValue(true), "bit", CellValue(true)},
      {MacroValue("1"), "bool", CellValue(true)},
      {MacroValue("yes"), "boolean", CellValue(false)},
      {MacroValue(12.5), "money", CellValue(12.5, NumberPrecision::Decimal2, true, 2)},
      {MacroValue(std::int32_t{12}), "currency", CellValue("12")},
      {MacroValue("{\"a\":1}"), "jsonb", CellValue("{\"a\":1}", true)},
      {MacroValue(std::int32_t{5}), "varchar", CellValue("5")},
      {MacroValue(false), "no such type", CellValue("false")},
      {MacroValue::null(), "int", CellValue()},
      {MacroValue(), "text", CellValue()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cellValueForSqlType(c.value, c.type), c.expected)
        << c.type << " " << c.value.toText();
  }
}

TEST(DatabaseServiceTest, ResultJsonByKind) {
  QueryResult failed;
  // Kind and columns are set as for a good answer, to show that a failure drops the columns and
  // rows and writes only the error, the flag and the type.
  failed.kind = QueryResultKind::Rows;
  failed.success = false;
  failed.error = "boom";
  failed.columns = {"a"};
  EXPECT_EQ(writeJsonText(queryResultJson(failed)),
            R"({"error":"boom","success":false,"type":"Rows"})");

  StubDatabaseConnection stub{ConnectionConfig{}};
  // Numbers are written as quoted text, so id 1 appears as "1" and 100.5 as "100.5".
  EXPECT_EQ(writeJsonText(queryResultJson(stub.executeQuery(DatabaseQuery::select("t", {})))),
            R"({"columns":["id","name","value"],"rows":[["1","Item 1","100.5"],)"
            R"(["2","Item 2","200.75"],["3","Item 3","300.25"]],"success":true,"type":"Rows"})");
  // Each kind writes only its own fields: a count for Affected, and nothing beyond the flag and
  // type for Success below.
  EXPECT_EQ(writeJsonText(queryResultJson(stub.execute("update t", {}))),
            R"({"affectedRows":1,"success":true,"type":"Affected"})");
  EXPECT_EQ(writeJsonText(queryResultJson(stub.execute("vacuum", {}))),
            R"({"success":true,"type":"Success"})");
}

}  // namespace
}  // namespace tablarium
