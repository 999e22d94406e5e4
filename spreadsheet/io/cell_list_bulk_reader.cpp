#include "spreadsheet/io/cell_list_bulk_reader.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "platform/task_pool.h"
#include "platform/unicode.h"
#include "spreadsheet/core/number_parse.h"
#include "spreadsheet/io/csv_record_reader.h"
#include "spreadsheet/io/csv_text.h"
#include "spreadsheet/storage/sparse_storage.h"

namespace tablarium {
namespace {

// Records per run: a few MB of text, enough to keep a task busy for a while.
constexpr std::size_t kRunRecords = std::size_t{1} << 16;

struct CellEntry {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  CellValue value;  // empty for a merge marker and for a formula cell
};

struct FormulaEntry {
  std::size_t entry = 0;
  std::string text;
};

struct Run {
  std::vector<CsvFileReader::Chunk> chunks;  // keep the record views alive
  std::vector<std::string_view> records;     // trimmed, not blank, header passed over
  std::vector<CellEntry> entries;            // the records that make a cell, in file order
  std::vector<FormulaEntry> formulas;        // in file order
  PreparedRows rows;                         // the entries from row firstRow, when `prepared`
  bool prepared = false;
  std::uint32_t firstRow = 0;
};

// One record as readCellListFile reads it; false for a record that makes no cell.
bool parseRecord(std::string_view line, const CellListOptions& options,
                 std::vector<std::string_view>& fields, std::string& scratch, CellEntry& out,
                 std::string& formula) {
  splitCsvRecord(line, ',', fields, scratch);
  if (fields.size() < 3) return false;
  try {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    if (!parseStrictUInt32(fields[0], row) || !parseStrictUInt32(fields[1], col)) return false;
    const std::string_view value = fields[2];
    const std::string_view type = fields.size() > 4 ? fields[4] : std::string_view("TEXT");
    if ((options.maxRows != 0 && row >= options.maxRows) ||
        (options.maxColumns != 0 && col >= options.maxColumns))
      return false;
    (void)CellAddress(row, col);  // beyond the index range: the record is skipped
    out.row = row;
    out.col = col;
    formula.clear();
    if (type == "MERGED" || value == "__MERGED__") {
      out.value = CellValue();
      return true;
    }
    out.value = typedValueFromName(value, type);
    if (fields.size() > 3) formula.assign(fields[3]);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Lays the entries out as rows for one store write when they come row by row, columns
// ascending, each address once, and the rows they span are not much sparser than the cells.
void prepareRun(Run& run) {
  const auto& entries = run.entries;
  if (entries.empty()) return;
  std::uint64_t width = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CellEntry& e = entries[i];
    if (i > 0) {
      const CellEntry& p = entries[i - 1];
      if (e.row < p.row || (e.row == p.row && e.col <= p.col)) return;
    }
    width = std::max<std::uint64_t>(width, std::uint64_t{e.col} + 1);
  }
  const std::uint64_t span = std::uint64_t{entries.back().row} - entries.front().row + 1;
  if (span * width > 4 * entries.size() + 4096) return;
  run.firstRow = entries.front().row;
  std::uint32_t row = run.firstRow;
  std::uint32_t nextCol = 0;
  std::size_t formula = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CellEntry& e = entries[i];
    for (; row < e.row; ++row) {
      run.rows.endRow();
      nextCol = 0;
    }
    for (; nextCol < e.col; ++nextCol) SparseStorage::prepareEmpty(run.rows);
    // A formula cell is written after the run; its place stays empty here.
    if (formula < run.formulas.size() && run.formulas[formula].entry == i) {
      SparseStorage::prepareEmpty(run.rows);
      ++formula;
    } else {
      SparseStorage::prepare(e.value, RawTextForm::None, run.rows);
    }
    ++nextCol;
  }
  run.rows.endRow();
  run.rows.finish();
  run.prepared = true;
}

void parseRun(Run& run, const CellListOptions& options) {
  std::vector<std::string_view> fields;
  std::string scratch;
  std::string formula;
  CellEntry entry;
  run.entries.reserve(run.records.size());
  for (const std::string_view record : run.records) {
    if (!parseRecord(record, options, fields, scratch, entry, formula)) continue;
    if (!formula.empty()) run.formulas.push_back({run.entries.size(), formula});
    run.entries.push_back(std::move(entry));
  }
  run.records = {};
  run.chunks = {};
  prepareRun(run);
}

void storeCell(CsvSheetTarget& target, const CellEntry& e, const std::string* formula) {
  try {
    const CellAddress address(e.row, e.col);
    if (formula == nullptr)
      (void)target.cells().setCellValue(address, e.value);
    else
      target.setCellFormula(address, *formula);
  } catch (const std::exception&) {
    // As in the per-record reader: a record whose cell cannot be written is passed over.
  }
}

void storeRun(Run& run, CsvSheetTarget& target) {
  if (run.prepared && target.storePreparedRows(run.firstRow, 0, run.rows)) {
    for (const FormulaEntry& f : run.formulas) storeCell(target, run.entries[f.entry], &f.text);
    return;
  }
  std::size_t formula = 0;
  for (std::size_t i = 0; i < run.entries.size(); ++i) {
    const bool isFormula = formula < run.formulas.size() && run.formulas[formula].entry == i;
    storeCell(target, run.entries[i], isFormula ? &run.formulas[formula++].text : nullptr);
  }
}

// The row number a record starts with, or -1.
std::int64_t leadingRow(std::string_view line) {
  std::int64_t row = 0;
  std::size_t i = 0;
  for (; i < line.size() && i < 10 && line[i] >= '0' && line[i] <= '9'; ++i)
    row = row * 10 + (line[i] - '0');
  return i > 0 && i < line.size() && line[i] == ',' ? row : -1;
}

}  // namespace

void readCellListInto(const std::string& path, const CellListOptions& options,
                      CsvSheetTarget& target) {
  CsvFileReader reader(path, ',');
  platform::TaskPool& pool = platform::TaskPool::shared();
  const std::size_t window = 2 * (pool.threadCount() + 1);
  std::deque<std::pair<std::unique_ptr<Run>, platform::TaskHandle<void>>> inFlight;
  // Every task refers to its run: all end before the runs go, whatever fails.
  struct Drain {
    decltype(inFlight)& tasks;
    ~Drain() {
      for (auto& [run, task] : tasks) {
        try {
          task.wait();
        } catch (...) {
        }
      }
    }
  } drain{inFlight};
  const auto storeOldest = [&] {
    inFlight.front().second.wait();
    const std::unique_ptr<Run> run = std::move(inFlight.front().first);
    inFlight.pop_front();
    storeRun(*run, target);
  };
  auto run = std::make_unique<Run>();
  const auto submit = [&] {
    if (run->records.empty()) return;
    while (inFlight.size() >= window) storeOldest();
    Run* r = run.get();
    inFlight.emplace_back(std::move(run), pool.submit([r, &options] { parseRun(*r, options); }));
    run = std::make_unique<Run>();
  };

  CsvRecord record;
  bool headerSkipped = false;
  std::int64_t lastRow = -1;
  while (reader.next(record)) {
    const std::string_view line = trimCsvText(record.text);
    if (line.empty()) continue;
    if (!headerSkipped && options.hasHeader) {
      const std::string upper = platform::toUpper(line);
      if (upper.find("ROW") != std::string::npos && upper.find("COL") != std::string::npos) {
        headerSkipped = true;
        continue;
      }
    }
    // A run ends where the row changes, so that the next one starts below it.
    const std::size_t size = run->records.size();
    if (size + 1 >= kRunRecords) {
      const std::int64_t row = leadingRow(line);
      if (size >= kRunRecords && (row != lastRow || row < 0 || size >= 4 * kRunRecords)) submit();
      lastRow = row;
    }
    if (run->chunks.empty() || run->chunks.back() != reader.chunk())
      run->chunks.push_back(reader.chunk());
    run->records.push_back(line);
  }
  submit();
  while (!inFlight.empty()) storeOldest();
}

}  // namespace tablarium
