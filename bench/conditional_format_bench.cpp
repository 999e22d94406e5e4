// One cell edit under a conditional-formatting rule that covers a whole column of 1,000,000 rows:
// Sheet.setCellValue (which tells the sheet's manager of the change) followed by a read of the
// cell's conditional style, as a repaint does. Prints the time per edit with the rule and on a
// sheet without rules (the same edits), and, for scale, how long adding the rule took (one
// evaluation of the whole column, which an eager refresh of the column would repeat per edit).
// The sheets' automatic index upkeep is off for these figures (it pulls the whole column for a
// rebuild every 100th edit); one more line shows an edit with it on.
//
//   conditional_format_bench [rows] [edits]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "spreadsheet/formatting/conditional_formatting_manager.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::unique_ptr<Sheet> numberColumn(std::int32_t rows, bool autoIndexing) {
  auto sheet = std::make_unique<Sheet>("Bench");
  sheet->setAutoIndexing(false);  // loaded like an import, without a rebuild per 100 cells
  for (std::int32_t r = 0; r < rows; ++r)
    sheet->setCellValue(CellAddress(r, 0), CellValue(static_cast<double>(r % 1000)));
  sheet->setAutoIndexing(autoIndexing);
  return sheet;
}

// Edits spread over the column; returns seconds.
double editLoop(Sheet& sheet, std::int32_t rows, int edits, std::uint64_t& styled) {
  ConditionalFormattingManager& manager = sheet.getConditionalFormatting();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < edits; ++i) {
    const CellAddress a(static_cast<std::int32_t>((static_cast<std::int64_t>(i) * 7919) % rows), 0);
    sheet.setCellValue(a, CellValue(static_cast<double>((i * 37) % 1000)));
    if (manager.getCellFormat(a).hasBackgroundColor) ++styled;
  }
  return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::int32_t rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int edits = argc > 2 ? std::atoi(argv[2]) : 20000;
  if (rows < 1 || edits < 1) {
    std::fprintf(stderr, "usage: conditional_format_bench [rows >= 1] [edits >= 1]\n");
    return 2;
  }
  ConditionalCondition condition;
  condition.op = ConditionalCondition::Operator::GreaterThan;
  condition.values = {CellValue(500.0)};
  ConditionalStyle style;
  style.backgroundColor = Color(255, 200, 200);
  style.hasBackgroundColor = true;

  const CellRange column(CellAddress(0, 0), CellAddress(rows - 1, 0));
  auto plain = numberColumn(rows, false);
  auto ruled = numberColumn(rows, false);
  const auto addStart = std::chrono::steady_clock::now();
  ruled->getConditionalFormatting().addRule(column, condition, style, "", 0);
  const double addSeconds = secondsSince(addStart);

  std::uint64_t plainStyled = 0, ruledStyled = 0;
  editLoop(*plain, rows, edits / 10, plainStyled);  // warm both sheets alike
  editLoop(*ruled, rows, edits / 10, ruledStyled);
  const double plainSeconds = editLoop(*plain, rows, edits, plainStyled);
  ruledStyled = 0;
  const double ruledSeconds = editLoop(*ruled, rows, edits, ruledStyled);

  plain.reset();
  auto indexed = numberColumn(rows, true);
  indexed->getConditionalFormatting().addRule(column, condition, style, "", 0);
  std::uint64_t indexedStyled = 0;
  const double indexedSeconds = editLoop(*indexed, rows, edits, indexedStyled);

  std::printf("Sheet with %d numbers in column A; rule A1:A%d greater than 500\n", rows, rows);
  std::printf("  edit + style read under the rule: %.3f us per edit (%d edits, %llu styled)\n",
              ruledSeconds * 1e6 / edits, edits, static_cast<unsigned long long>(ruledStyled));
  std::printf("  the same edits, no rule:          %.3f us per edit (ratio %.2f)\n",
              plainSeconds * 1e6 / edits, ruledSeconds / plainSeconds);
  std::printf("  under the rule with index upkeep on: %.3f us per edit\n",
              indexedSeconds * 1e6 / edits);
  std::printf("  adding the rule (evaluates %d cells once): %.1f ms\n", rows, addSeconds * 1e3);
  return 0;
}
