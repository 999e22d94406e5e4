/*
 * Builds query records and turns query results into JSON. The factory functions fill in only the
 * fields their kind needs and leave the rest at the defaults, and orderBy then refines a record in
 * place. queryResultJson takes its type text from queryResultKindName.
 */
#include "spreadsheet/api/services/database_records.h"

#include <utility>

namespace tablarium {

DatabaseQuery DatabaseQuery::select(std::string table, std::vector<std::string> columns) {
  DatabaseQuery q;
  q.kind = QueryKind::Select;
  q.table = std::move(table);
  q.columns = std::move(columns);
  return q;
}

namespace {

DatabaseQuery onTable(QueryKind kind, std::string table) {
  DatabaseQuery q;
  q.kind = kind;
  q.table = std::move(table);
  return q;
}

}  // namespace

DatabaseQuery DatabaseQuery::insert(std::string table) {
  return onTable(QueryKind::Insert, std::move(table));
}
DatabaseQuery DatabaseQuery::update(std::string table) {
  return onTable(QueryKind::Update, std::move(table));
}
DatabaseQuery DatabaseQuery::remove(std::string table) {
  return onTable(QueryKind::Delete, std::move(table));
}

DatabaseQuery DatabaseQuery::raw(std::string sql) {
  DatabaseQuery q;
  q.kind = QueryKind::Raw;
  q.sql = std::move(sql);
  return q;
}

// A second call replaces the first order rather than adding to it. Column "name" with ascending
// false gives "name DESC".
DatabaseQuery& DatabaseQuery::orderBy(const std::string& column, bool ascending) {
  order = column + (ascending ? " ASC" : " DESC");
  return *this;
}

std::string queryResultKindName(QueryResultKind kind) {
  switch (kind) {
    case QueryResultKind::Rows:
      return "Rows";
    case QueryResultKind::Affected:
      return "Affected";
    case QueryResultKind::Schema:
      return "Schema";
    case QueryResultKind::Success:
      return "Success";
  }
  // Reached only by a value outside the enumerators, such as 7, which gives
  // "cast(QueryResultKind)7".
  return "cast(QueryResultKind)" + std::to_string(static_cast<std::int32_t>(kind));
}

Json queryResultJson(const QueryResult& result) {
  Json j = Json::object();
  j["type"] = queryResultKindName(result.kind);
  j["success"] = result.success;
  // Returning here keeps rows or counts left in a failed result out of the answer.
  if (!result.success) {
    j["error"] = result.error;
    return j;
  }
  if (result.kind == QueryResultKind::Affected) {
    j["affectedRows"] = result.affectedRows;
  } else if (result.kind == QueryResultKind::Rows) {
    j["columns"] = result.columns;
    Json rows = Json::array();
    for (const auto& row : result.rows) {
      Json texts = Json::array();
      // Numbers also become JSON strings here, and columnTypes is not sent, so a reader can't
      // recover the original types.
      for (const MacroValue& v : row) texts.push_back(v.toText());
      rows.push_back(std::move(texts));
    }
    j["rows"] = std::move(rows);
  }
  return j;
}

}  // namespace tablarium
