// The grid's clipboard and clearing paths against the real engine, each beside its baseline in
// the same run, interleaved:
//   copy:  100,000 rows x 17 columns to TSV text  vs  reading the block with ss_get_range_values
//          (the same chunks, no text);
//   paste: 10,000 rows x 10 columns of TSV text (parsed, checked, one batch) vs
//          ss_set_range_values of the same records; the undo of the paste vs the paste;
//   clear: a whole column selected and cleared in one batch vs ss_clear_range over the column,
//          without a filter and with a filter keeping about half the rows.
//
// Usage: clipboard_bench FILE.csv [repetitions]   (e.g. /work/data/gen_100m.csv: 17 columns)
// Prints the median milliseconds of each path and its baseline, and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/grid_bench_support.h"
#include "frontend/common/model/text_convert.h"
#include "frontend/table/model/clipboard_ops.h"
#include "frontend/table/model/engine_wrapper.h"
#include "frontend/table/model/grid_core.h"
#include "frontend/table/model/row_map.h"
#include "frontend/table/model/structure_edit.h"

namespace {

using Clock = std::chrono::steady_clock;

double TimeMs(const std::function<bool()>& run) {
  const auto start = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "a timed step failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using tablarium::bench::Median;

void Report(const char* name, const std::vector<double>& ours, const char* baseName,
            const std::vector<double>& base) {
  const double a = Median(ours), b = Median(base);
  std::printf("%-34s %9.1f ms   %-34s %9.1f ms   ratio %.2f\n", name, a, baseName, b,
              b > 0 ? a / b : 0);
}

constexpr int kCopyRows = 100000, kCopyFirstRow = 200000;
constexpr int kPasteRows = 10000, kPasteCols = 10, kPasteFirstRow = 300000;
constexpr int kClearColumn = 16;   // notes: the sparsest column, about half the rows hold text
constexpr int kFilterColumn = 14;  // is_member: true or false

bool ReadBlock(SpreadsheetWrapper* h, int firstRow, int rows, int cols) {
  const int chunkRows = std::max(1, 4096 / cols);
  std::vector<SS_CellValue> values(static_cast<size_t>(chunkRows) * static_cast<size_t>(cols));
  for (int r = firstRow; r < firstRow + rows; r += chunkRows) {
    const int n = std::min(chunkRows, firstRow + rows - r);
    const SS_Range range{r, 0, r + n - 1, cols - 1};
    int32_t got = 0;
    if (ss_get_range_values(h, &range, values.data(), static_cast<int32_t>(values.size()), &got) !=
        SS_OK) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: clipboard_bench FILE.csv [repetitions]\n");
    return 2;
  }
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  Grid* grid = tablarium::bench::LoadGrid(argv[1]);
  if (grid == nullptr) return 1;
  SpreadsheetWrapper* h = grid->spreadsheet->handle;
  const int rows = grid->rowCount, cols = grid->colCount;
  std::printf("%d repetitions\n", reps);
  if (rows < kPasteFirstRow + kPasteRows || rows < kCopyFirstRow + kCopyRows || cols < 17) {
    std::fprintf(stderr, "the table is too small\n");
    return 1;
  }

  // Copy. Cold: a new text each time (the memory is touched for the first time); warm: the
  // text of the last copy lends its buffer. The text is UTF-8; "widened" adds its one conversion
  // into a block of the clipboard's form (wchar_t here: 4 bytes a unit, 2 on Windows). `touch`
  // is the first touch of a buffer the text's size alone, which the read does not pay.
  std::vector<double> copy, warm, widened, read, touch;
  std::string kept;
  const CellBlock block{0, kCopyFirstRow, 16, kCopyFirstRow + kCopyRows - 1};
  for (int i = 0; i < reps; ++i) {
    read.push_back(TimeMs([&] { return ReadBlock(h, kCopyFirstRow, kCopyRows, 17); }));
    copy.push_back(TimeMs([&] {
      std::string text;
      return Clipboard_BuildBlockText(grid, block, ClipFormat::kPlain, text);
    }));
    warm.push_back(
        TimeMs([&] { return Clipboard_BuildBlockText(grid, block, ClipFormat::kPlain, kept); }));
    widened.push_back(TimeMs([&] {
      std::string text;
      if (!Clipboard_BuildBlockText(grid, block, ClipFormat::kPlain, text)) return false;
      std::unique_ptr<wchar_t[]> units(new wchar_t[text.size() + 1]);
      return ClipboardText_ToUtf16(text, units.get(), text.size() + 1) > 0;
    }));
    touch.push_back(TimeMs([&] {
      std::string text(kept.size(), 'x');
      return text.size() == kept.size();
    }));
  }
  std::printf("copy text: %zu bytes of UTF-8\n", kept.size());
  Report("copy 100,000 x 17 to TSV", copy, "ss_get_range_values of the block", read);
  Report("copy, the text's buffer kept", warm, "ss_get_range_values of the block", read);
  Report("copy and widening for the clipboard", widened, "ss_get_range_values of the block", read);
  Report("first touch of the text's size", touch, "ss_get_range_values of the block", read);
  // Later copies reuse memory the process already holds; the first one touches it first.
  std::printf("%-34s %9.1f ms   %-34s %9.1f ms   ratio %.2f\n", "the first copy in the process",
              copy[0], "the first read", read[0], copy[0] / read[0]);

  // Paste: the text of another block, pasted over the target rows.
  std::string pasteUtf8;
  Clipboard_BuildBlockText(grid, CellBlock{0, 1000, kPasteCols - 1, 1000 + kPasteRows - 1},
                           ClipFormat::kPlain, pasteUtf8);
  const std::wstring pasteText = tablarium::frontend::Utf8ToWide(pasteUtf8);
  PasteData data;
  ParsePasteText(pasteText, data);
  std::vector<SS_CellValue> records(static_cast<size_t>(data.rows * data.columns));
  data.FillRecords(0, data.rows, records.data());
  const SS_Range target{kPasteFirstRow, 0, kPasteFirstRow + kPasteRows - 1, kPasteCols - 1};
  std::vector<double> paste, set, undo, setUndo, writes, parse;
  for (int i = 0; i < reps; ++i) {
    set.push_back(TimeMs([&] {
      return ss_set_range_values(h, &target, records.data(),
                                 static_cast<int32_t>(records.size())) == SS_OK;
    }));
    setUndo.push_back(TimeMs([&] { return ss_undo(h) == SS_OK; }));
    writes.push_back(TimeMs([&] {
      return Clipboard_PasteData(grid, PasteTarget{0, kPasteFirstRow, 1, 1}, data) ==
             PasteCheck::kOk;
    }));
    Grid_Undo(grid);
    paste.push_back(TimeMs([&] {
      return Clipboard_Paste(grid, PasteTarget{0, kPasteFirstRow, 1, 1}, pasteText) ==
             PasteCheck::kOk;
    }));
    undo.push_back(TimeMs([&] { return Grid_Undo(grid); }));
    parse.push_back(TimeMs([&] {
      PasteData parsed;
      return ParsePasteText(pasteText, parsed);
    }));
  }
  Report("paste 10,000 x 10 (parse + batch)", paste, "ss_set_range_values", set);
  Report("undo of the paste", undo, "the paste", paste);
  Report("the paste's writes alone (parsed)", writes, "ss_set_range_values", set);
  Report("the paste's parse alone", parse, "ss_set_range_values", set);
  Report("ss_undo of ss_set_range_values", setUndo, "ss_set_range_values", set);

  // Clearing a whole column.
  const auto clearRuns = [&](const char* label) {
    std::vector<double> clear, direct;
    const SS_Range column{0, kClearColumn, 1048575, kClearColumn};
    const SS_Range stored{0, kClearColumn, rows - 1, kClearColumn};
    for (int i = 0; i < reps; ++i) {
      direct.push_back(TimeMs([&] { return ss_clear_range(h, &stored) == SS_OK; }));
      ss_undo(h);
      if (ss_set_selection(h, &column) != SS_OK) return;
      clear.push_back(TimeMs([&] { return Grid_ClearSelectionRanges(grid); }));
      Grid_Undo(grid);
    }
    Report(label, clear, "ss_clear_range over the column", direct);
  };
  clearRuns("clear column selection");
  if (ss_filter_apply_pattern(h, kFilterColumn, "true") != SS_OK) return 1;
  UpdateRowMapping(grid);
  std::printf("filter keeps %d of %d rows\n", grid->rowMap.logicalRowCount, rows);
  clearRuns("clear column selection, filtered");

  Grid_Destroy(grid);
  return 0;
}
