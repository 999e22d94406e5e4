// One cell edit under a conditional-formatting rule that covers a whole column of 1,000,000 rows:
// the manager is told of each change and restyles the cell. Prints the time per edit with the rule
// and without any rule (the same edits), and, for scale, one full evaluation of the rule's range.
//
//   conditional_format_bench [rows] [edits]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "spreadsheet/core/isheet.h"
#include "spreadsheet/formatting/conditional_formatting_manager.h"

using namespace tablarium;
using namespace tablarium::staged;

namespace {

// A column of numbers in a flat vector: the manager's reads cost next to nothing, so the figures
// show the manager's own work.
class ColumnSheet : public ISheet {
 public:
  explicit ColumnSheet(std::int32_t rows) : column_(static_cast<std::size_t>(rows)) {
    for (std::int32_t r = 0; r < rows; ++r) column_[static_cast<std::size_t>(r)] = CellValue(static_cast<double>(r % 1000));
  }
  void set(std::int32_t row, const CellValue& v) { column_[static_cast<std::size_t>(row)] = v; }

  CellValue getCellValue(const CellAddress& a) const override {
    if (a.col.asInt() != 0 || a.row.value() >= column_.size()) return CellValue();
    return column_[a.row.value()];
  }
  Cell getCell(const CellAddress& a) const override { return Cell(getCellValue(a)); }
  CellRange getUsedRange() const override { return CellRange(); }
  bool hasValue(const CellAddress& a) const override { return !getCellValue(a).isEmpty(); }
  Result<void> setCellValue(const CellAddress&, const CellValue&) override { return Result<void>::ok(); }
  Result<void> setCell(const CellAddress&, const Cell&) override { return Result<void>::ok(); }
  Result<void> clearCell(const CellAddress&) override { return Result<void>::ok(); }
  Result<void> clearRange(const CellRange&) override { return Result<void>::ok(); }
  std::string getName() const override { return "Bench"; }
  Result<void> setName(std::string_view) override { return Result<void>::ok(); }
  std::int64_t getId() const override { return 1; }
  bool isValidAddress(const CellAddress&) const override { return true; }
  std::uint64_t getMaxRows() const override { return 1048576; }
  std::uint64_t getMaxColumns() const override { return 16384; }
  bool isMerged(const CellAddress&) const override { return false; }
  CellRange getMergedRange(const CellAddress& a) const override { return CellRange(a, a); }
  CellAddress getMergeOrigin(const CellAddress& a) const override { return a; }

 private:
  std::vector<CellValue> column_;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Edits spread over the column, each followed by the sheet's notification and a read of the
// cell's style, as a repaint would do.
double editLoop(ColumnSheet& sheet, ConditionalFormattingManager& manager, std::int32_t rows, int edits) {
  std::uint64_t styled = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < edits; ++i) {
    const std::int32_t row = static_cast<std::int32_t>((static_cast<std::int64_t>(i) * 7919) % rows);
    const CellAddress a(row, 0);
    const CellValue old = sheet.getCellValue(a);
    const CellValue now(static_cast<double>((i * 37) % 1000));
    sheet.set(row, now);
    manager.onCellValueChanged(a, old, now);
    styled += manager.getCellFormat(a).hasBackgroundColor ? 1 : 0;
  }
  const double s = secondsSince(start);
  if (styled > static_cast<std::uint64_t>(edits)) std::printf("impossible\n");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int32_t rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int edits = argc > 2 ? std::atoi(argv[2]) : 20000;
  const CellRange column(CellAddress(0, 0), CellAddress(rows - 1, 0));
  ConditionalCondition condition;
  condition.op = ConditionalCondition::Operator::GreaterThan;
  condition.values = {CellValue(500.0)};
  ConditionalStyle style;
  style.backgroundColor = Color(255, 200, 200);
  style.hasBackgroundColor = true;

  ColumnSheet sheet(rows);
  ConditionalFormattingManager bare(sheet);
  const double bareSeconds = editLoop(sheet, bare, rows, edits);

  ConditionalFormattingManager manager(sheet);
  const auto addStart = std::chrono::steady_clock::now();
  manager.addRule(column, condition, style, "", 0);  // evaluates the whole column once
  const double addSeconds = secondsSince(addStart);
  const double ruleSeconds = editLoop(sheet, manager, rows, edits);

  std::printf("rule over %d rows (fake sheet: a vector of values, no Sheet)\n", rows);
  std::printf("  edit + notify + style read, with the rule:  %.3f us per edit (%d edits)\n",
              ruleSeconds * 1e6 / edits, edits);
  std::printf("  the same edits without any rule:            %.3f us per edit\n", bareSeconds * 1e6 / edits);
  std::printf("  adding the rule (one evaluation of %d cells): %.1f ms, %.3f us per cell\n", rows,
              addSeconds * 1e3, addSeconds * 1e6 / rows);
  return 0;
}
