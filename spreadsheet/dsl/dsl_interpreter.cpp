/*
 * Runs a query in one pass: the text is parsed into an operation, a Run made for that call loads
 * the named sheets into row tables, and a join combines them while a sort takes its single table
 * as it is. Both then meet in finish, which orders the rows, applies the limit and writes the
 * output. One key table turns names such as "a.B" into ids for loading, join conditions, sorting
 * and headers, which is how those steps find each other's values. Reading ends before writing
 * starts, so a source sheet can also be the output sheet.
 */
#include "spreadsheet/dsl/dsl_interpreter.h"

#include <algorithm>
#include <numeric>

#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/core/number_parse.h"
#include "spreadsheet/dsl/dsl_join.h"
#include "spreadsheet/dsl/dsl_parser.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/table_bounds.h"

namespace tablarium {

namespace {

using Rows = DSLRowTable;

// Sources are read at least this far down, and to the last stored row beyond it.
constexpr std::uint64_t kMinRowsRead = 1000;
// Columns A to Z give a row's values; A to J the output's headers.
constexpr std::uint64_t kRowColumns = 26;
// Columns K to Z can still be joined and sorted on, but they get no header and so are not written.
constexpr std::uint64_t kHeaderColumns = 10;

// Letters read as a bijective base-26 number less one ("A" 0, "AA" 26) after upper-casing; -1
// for no letters or any other character, and past the largest index a value the address refuses.
std::int64_t columnIndexOf(std::string_view text) {
  std::int64_t n = 0;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return -1;
    // For "AB", n goes from 1 to 1 * 26 + 2 = 28, giving index 27. Clamping at each letter keeps a
    // long name from growing n without bound; once at the cap, n stays there.
    n = std::min<std::int64_t>(n * 26 + (c - 'A' + 1), std::int64_t{kMaxIndex} + 2);
  }
  return n - 1;
}

std::string letters(std::uint64_t column) {
  return columnToLetters(column);
}

// Kinds other than number and boolean go through asText, an empty cell included, so load tests for
// empty cells first.
DSLValue toDSL(const CellValue& cell) {
  if (cell.getType() == CellType::Number) return DSLValue(cell.asNumber());
  if (cell.getType() == CellType::Boolean) return DSLValue(cell.asBoolean());
  return DSLValue(cell.asText());
}

// Integers widen to double, which holds each 32-bit value exactly. What is left, such as a list,
// is stored as its text; write skips nulls before calling this.
CellValue toCell(const DSLValue& value) {
  if (const auto* text = std::get_if<std::string>(&value.data)) return CellValue(*text);
  if (const auto* number = std::get_if<double>(&value.data)) return CellValue(*number);
  if (const auto* integer = std::get_if<std::int32_t>(&value.data))
    return CellValue(static_cast<double>(*integer));
  if (const auto* flag = std::get_if<bool>(&value.data)) return CellValue(*flag);
  return CellValue(dslValueText(value));
}

// A source's filter with its constant reduced once.
class Filter {
 public:
  // The keys of the constant and of list items are made here, so testing a row only has to reduce
  // that row's value.
  explicit Filter(const ConditionNode& node) : op_(node.op), constant_(dslCompareKey(node.value)) {
    if (const auto* list = node.value.list()) {
      isList_ = true;
      for (const DSLValue& item : *list) items_.push_back(dslCompareKey(item));
    }
  }

  bool holds(const DSLValue& value) const {
    const DSLCompareKey key = dslCompareKey(value);
    // With a constant that is not a list, "in" holds for no value and "not in" for every value.
    const auto in = [&] {
      return isList_ && std::any_of(items_.begin(), items_.end(), [&](const DSLCompareKey& item) {
               return dslCompare(key, item) == 0;
             });
    };
    if (op_ == "<") return dslCompare(key, constant_) == -1;
    if (op_ == ">") return dslCompare(key, constant_) == 1;
    // Written as the negation of ">", as ">=" is of "<", so a value passes exactly one operator of
    // each pair.
    if (op_ == "<=") return dslCompare(key, constant_) != 1;
    if (op_ == ">=") return dslCompare(key, constant_) != -1;
    if (op_ == "=") return dslCompare(key, constant_) == 0;
    if (op_ == "!=") return dslCompare(key, constant_) != 0;
    if (op_ == "in") return in();
    if (op_ == "not in") return !in();
    // Raised when a value is tested, not when the filter is built, so a source whose column is
    // empty never gets here.
    throw InterpreterException("Unknown operator: " + op_);
  }

 private:
  std::string op_;
  DSLCompareKey constant_;
  bool isList_ = false;
  std::vector<DSLCompareKey> items_;
};

// The state of one execution. It keeps references to the spreadsheet and the cancel check, so it
// must not outlive the execute call that makes it.
class Run {
 public:
  Run(Spreadsheet& spreadsheet, const DSLCancelCheck& cancelled)
      : spreadsheet_(spreadsheet), cancelled_(cancelled) {}

  void join(const OperationNode& op) {
    std::vector<DSLSourceRows> sources;
    for (const auto& source : op.sources) {
      Rows rows = load(*source);
      // A repeated alias replaces the rows loaded earlier but keeps their place in the order.
      const auto same = std::find_if(sources.begin(), sources.end(), [&](const DSLSourceRows& s) {
        return s.alias == source->alias;
      });
      if (same != sources.end())
        same->rows = std::move(rows);
      else
        sources.push_back({source->alias, std::move(rows)});
    }
    const bool right = op.modifier == "right";
    if (!right && op.modifier != "left" && op.modifier != "inner" && !op.modifier.empty())
      throw InterpreterException("Unknown join type: " + op.modifier);
    // Counted after repeated aliases are merged: two sources both called "a" leave one entry and
    // are refused.
    if (sources.size() < 2) throw InterpreterException("Join requires at least 2 sources");
    std::vector<DSLJoinKeys> conditions;
    for (const auto& c : op.onConditions)
      conditions.push_back({c->leftAlias, keys_.id(c->leftAlias + "." + c->leftColumn), c->op,
                            c->rightAlias, keys_.id(c->rightAlias + "." + c->rightColumn)});
    // A right join is the left join driven by the last source.
    if (right) std::rotate(sources.begin(), sources.end() - 1, sources.end());
    // A right join uses the Left kind because the rotation has already put its driving source
    // first. An empty modifier means inner.
    const DSLJoinKind kind =
        op.modifier == "left" || right ? DSLJoinKind::Left : DSLJoinKind::Inner;
    DSLJoinLimits limits;
    limits.poll = [this] { poll(); };
    // With two sources each matching pair gives a row; with more, each driving row gives at most
    // one.
    finish(op, joinSources(sources, conditions, kind, limits));
  }

  void sort(const OperationNode& op) {
    if (op.sources.size() != 1)
      throw InterpreterException("Sort operation requires exactly one source");
    finish(op, load(*op.sources.front()));
  }

 private:
  // Asks the cancel check on the first call and every 1024th after it.
  void poll() {
    if (cancelled_ && (polls_++ & 1023u) == 0 && cancelled_()) throw DSLRunCancelled();
  }

  Rows load(const DataSourceNode& source) {
    Result<Sheet*> found = spreadsheet_.getSheetByName(source.sheetName);
    if (!found.isOk()) throw InterpreterException("Sheet not found: " + source.sheetName);
    const Sheet& sheet = *found.value();
    const std::int64_t column = columnIndexOf(source.column);
    const auto [lastStoredRow, lastStoredColumn] = sheet.getStorageExtent();
    // The extent is a zero-based index, hence the + 1: a last row of 4999 gives 5000 rows, one of
    // 10 gives 1000.
    const std::uint64_t rowCount = std::max(kMinRowsRead, lastStoredRow + 1);
    const std::uint64_t columnCount = std::min(kRowColumns, lastStoredColumn + 1);
    // The column as written has its own key beside the letter keys. It serves a name in lower
    // case, or a column such as "AB" that the loop over A to Z does not reach.
    const std::uint32_t ownKey = keys_.id(source.alias + "." + source.column);
    std::vector<std::uint32_t> columnKeys;
    for (std::uint64_t c = 0; c < columnCount; ++c)
      columnKeys.push_back(keys_.id(source.alias + "." + letters(c)));
    std::optional<Filter> filter;
    if (source.filter) filter.emplace(*source.filter);

    Rows rows;
    const std::uint64_t stored = sheet.getStoredCellCount();
    // Each kept row needs a stored cell, and a stored cell is set at most twice, under its letter
    // and under the name as written. With 50 stored cells in 3 columns this reserves 50 rows and
    // min(4000, 100) = 100 values.
    rows.reserve(std::min(rowCount, stored), std::min(rowCount * (columnCount + 1), 2 * stored));
    for (std::uint64_t r = 0; r < rowCount; ++r) {
      poll();
      const CellValue cell = sheet.getCellValue(CellAddress(r, column));
      // Only the named column decides whether a row exists. Empty cells are dropped before the
      // filter, so even "!=" does not select them.
      if (cell.isEmpty()) continue;
      DSLValue value = toDSL(cell);
      if (filter && !filter->holds(value)) continue;
      rows.startRow(r);
      // Columns past the last stored one are empty, so they are not read.
      for (std::uint64_t c = 0; c < columnCount; ++c) {
        // Reuses the value already read. It is copied here because the own key still needs it
        // after the loop, where it is moved.
        if (static_cast<std::int64_t>(c) == column) {
          rows.set(columnKeys[c], value);
          continue;
        }
        const CellValue other = sheet.getCellValue(CellAddress(r, c));
        if (!other.isEmpty()) rows.set(columnKeys[c], toDSL(other));
      }
      rows.set(ownKey, std::move(value));
    }
    return rows;
  }

  // Sort keys, limit and output, shared by both operations.
  void finish(const OperationNode& op, Rows rows) {
    // Sorts by the last key first. Each pass is stable, so for "a.B, a.C" the rows are ordered by
    // C, then by B, and rows with equal B keep their C order.
    for (auto spec = op.sortSpecs.rbegin(); spec != op.sortSpecs.rend(); ++spec) {
      poll();
      sortBy(rows, keys_.id((*spec)->alias + "." + (*spec)->column), (*spec)->ascending);
    }
    if (!op.output) return;
    // Applied after sorting, so the limit keeps the leading rows. Zero or a negative limit keeps
    // all, and a limit of 10 on 3 rows gives 3.
    const std::size_t count =
        op.limit <= 0 ? rows.size() : std::min(rows.size(), static_cast<std::size_t>(op.limit));
    write(op, rows, count);
  }

  static void sortBy(Rows& rows, std::uint32_t key, bool ascending) {
    // One key per row, made before sorting, so comparisons do not reduce values again. A row
    // without the value gets a default key.
    std::vector<DSLCompareKey> sortKeys;
    sortKeys.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const DSLValue* v = rows.find(r, key);
      sortKeys.push_back(v != nullptr ? dslCompareKey(*v) : DSLCompareKey{});
    }
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts row numbers, and the rows are rearranged once at the end: keys 3, 1, 2 ascending give
    // the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const int c = dslCompare(sortKeys[a], sortKeys[b]);
      // Descending flips the comparison rather than reversing the result, which would also reverse
      // equal rows and undo the earlier passes.
      return ascending ? c < 0 : c > 0;
    });
    rows.reorder(order);
  }

  void write(const OperationNode& op, const Rows& rows, std::size_t count) {
    const OutputSpec& output = *op.output;
    Result<Sheet*> target = spreadsheet_.getSheetByName(output.sheetName);
    if (!target.isOk()) {
      if (!spreadsheet_.createSheet(output.sheetName).isOk())
        throw InterpreterException("Failed to create sheet: " + output.sheetName);
      target = spreadsheet_.getSheetByName(output.sheetName);
    }
    Sheet& sheet = *target.value();

    const std::string& cell = output.cell;
    // Splits the start cell into letters and digits: "B12" gives digitsAt 1 and digitsEnd 3, so
    // column 1 and row 11, both zero-based.
    std::size_t digitsAt = 0;
    while (digitsAt < cell.size() && cell[digitsAt] >= 'A' && cell[digitsAt] <= 'Z') ++digitsAt;
    std::size_t digitsEnd = digitsAt;
    while (digitsEnd < cell.size() && cell[digitsEnd] >= '0' && cell[digitsEnd] <= '9') ++digitsEnd;
    const std::int64_t startColumn = columnIndexOf(std::string_view(cell).substr(0, digitsAt));
    const std::int64_t startRow =
        std::int64_t{parseInt32(std::string_view(cell).substr(digitsAt, digitsEnd - digitsAt))} - 1;
    // Checked before the empty-result return, so a bad start cell is refused even when there is
    // nothing to write. A missing output sheet has been created by then.
    requireInsideTable(sheet, CellAddress(startRow, startColumn));
    if (count == 0) return;

    // The first row after sorting decides the columns: a letter gets a header when that row holds
    // a value for it.
    std::vector<std::pair<std::uint32_t, std::string>> headers;
    for (const auto& source : op.sources) {
      for (std::uint64_t c = 0; c < kHeaderColumns; ++c) {
        const std::string name = source->alias + "." + letters(c);
        const std::uint32_t key = keys_.id(name);
        const DSLValue* v = rows.find(0, key);
        if (v != nullptr && !v->isNull()) headers.emplace_back(key, name);
      }
    }
    // Headers are packed without gaps: a.A, a.C and b.A starting at B12 go to B12, C12 and D12.
    for (std::size_t i = 0; i < headers.size(); ++i)
      (void)sheet.placeCellValue(CellAddress(startRow, startColumn + static_cast<std::int64_t>(i)),
                                 CellValue(headers[i].second));
    for (std::size_t r = 0; r < count; ++r) {
      poll();
      // The extra 1 leaves room for the header row.
      const std::int64_t row = startRow + 1 + static_cast<std::int64_t>(r);
      for (std::size_t i = 0; i < headers.size(); ++i) {
        const DSLValue* v = rows.find(r, headers[i].first);
        // Nothing is placed for an absent or null value, so a cell already there keeps its
        // content.
        if (v == nullptr || v->isNull()) continue;
        (void)sheet.placeCellValue(CellAddress(row, startColumn + static_cast<std::int64_t>(i)),
                                   toCell(*v));
      }
    }
  }

  Spreadsheet& spreadsheet_;
  const DSLCancelCheck& cancelled_;
  // Counts on through loading, joining, sorting and writing, so a short step may pass without
  // asking the cancel check.
  std::uint64_t polls_ = 0;
  // Must be shared by the whole run, since row tables, conditions, sort keys and headers refer to
  // values by its ids.
  DSLKeyTable keys_;
};

}  // namespace

void DSLInterpreter::execute(const std::string& program, const DSLCancelCheck& cancelled) {
  // This pointer owns the tree and op only borrows from it, so it must live until the run ends.
  // Text that does not parse raises here, before a sheet is read or written.
  const std::unique_ptr<DSLASTNode> node = DSLParser(DSLLexer(program).tokenize()).parse();
  const auto* op = dynamic_cast<const OperationNode*>(node.get());
  if (op == nullptr) throw InterpreterException("Invalid operation");
  Run run(spreadsheet_, cancelled);
  if (op->operationType == "join")
    run.join(*op);
  else if (op->operationType == "sort")
    run.sort(*op);
  else
    throw InterpreterException("Unsupported operation: " + op->operationType);
}

}  // namespace tablarium
