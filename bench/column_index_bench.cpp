// Builds every column index of a sheet loaded from a CSV file (the engine's own import) and
// times lookups against a plain scan of the same column in the same run. Prints per kind:
//   kind=K rows=R build_ms=B bytes_per_row=M exact_us=E prefix_us=P range_us=Q scan_us=S ...
// Lookup times are the mean of 100 lookups of values present in the column(s), spread evenly
// over the rows. scan_us is the same exact lookup done as a scan; scan_prefix_us and
// scan_range_us the prefix and range lookups. Text kinds: "text" (the sorted key array, answers
// confirmed against the cells) and "chunk" (the 64-row chunk lists). bytes_per_row is the
// index's own memory per row of the column, the stored column not counted; chunk lines add
// shared_texts_bytes_per_row, the one copy of the column's texts the chunks share. A line per
// column follows the kind lines. On a kind line build_ms and bytes_per_row are per column (the mean
// over the kind's columns) and the lookup figures are means over all its columns' lookups.
//   usage: column_index_bench FILE.csv   (e.g. from gen_csv.py --rows 1000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/log.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/manager/compact_index_manager.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace {

using namespace tablarium;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLookups = 100;
volatile std::size_t gSink = 0;  // keeps answers alive against the optimiser

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Mean microseconds of `f(i)` for i in [0, kLookups).
template <class F>
double meanMicros(F&& f) {
  const auto start = Clock::now();
  for (std::size_t i = 0; i < kLookups; ++i) gSink = gSink + f(i);
  return microsSince(start) / kLookups;
}

struct Figures {
  std::uint64_t rows = 0;
  double buildMs = 0, bytes = 0;
  double exact = 0, prefix = -1, range = -1;
  double scan = 0, scanPrefix = -1, scanRange = -1;
  double sharedTexts = -1;  // chunk lists: the one copy of the column's texts they share
  int columns = 0;
};

void add(Figures& sum, const Figures& f) {
  const auto mean = [&](double a, double b) {
    return b < 0 ? a : (a < 0 ? b : (a * sum.columns + b) / (sum.columns + 1));
  };
  sum.rows = f.rows;
  sum.buildMs += f.buildMs;
  sum.bytes += f.bytes;
  if (f.sharedTexts >= 0) sum.sharedTexts = std::max(sum.sharedTexts, 0.0) + f.sharedTexts;
  sum.exact = mean(sum.columns ? sum.exact : -1, f.exact);
  sum.prefix = mean(sum.prefix, f.prefix);
  sum.range = mean(sum.range, f.range);
  sum.scan = mean(sum.columns ? sum.scan : -1, f.scan);
  sum.scanPrefix = mean(sum.scanPrefix, f.scanPrefix);
  sum.scanRange = mean(sum.scanRange, f.scanRange);
  ++sum.columns;
}

void print(const std::string& head, const Figures& f, const std::string& tail = {}) {
  std::printf("%s rows=%llu build_ms=%.1f bytes_per_row=%.2f exact_us=%.2f", head.c_str(),
              static_cast<unsigned long long>(f.rows), f.buildMs,
              f.bytes / static_cast<double>(std::max<std::uint64_t>(f.rows, 1)), f.exact);
  if (f.prefix >= 0) std::printf(" prefix_us=%.2f", f.prefix);
  if (f.range >= 0) std::printf(" range_us=%.2f", f.range);
  std::printf(" scan_us=%.2f exact_speedup=%.0f", f.scan, f.scan / f.exact);
  if (f.prefix >= 0) {
    std::printf(" scan_prefix_us=%.2f prefix_speedup=%.0f", f.scanPrefix, f.scanPrefix / f.prefix);
  }
  if (f.range >= 0) {
    std::printf(" scan_range_us=%.2f range_speedup=%.0f", f.scanRange, f.scanRange / f.range);
  }
  if (f.sharedTexts >= 0) {
    std::printf(" shared_texts_bytes_per_row=%.2f",
                f.sharedTexts / static_cast<double>(std::max<std::uint64_t>(f.rows, 1)));
  }
  std::printf("%s\n", tail.c_str());
}

// Rows spread evenly over the column whose cell is of `type`.
std::vector<std::size_t> sampleRows(const ColumnValues& v, CellType type) {
  std::vector<std::size_t> rows;
  for (std::size_t k = 0; k < kLookups && !v.empty(); ++k) {
    std::size_t r = k * v.size() / kLookups;
    while (r < v.size() && v[r].getType() != type) ++r;
    if (r == v.size()) r = 0;
    while (r < v.size() && v[r].getType() != type) ++r;
    if (r == v.size()) return {};
    rows.push_back(r);
  }
  return rows;
}

template <class Pred>
std::size_t scanCount(const ColumnValues& v, Pred&& pred) {
  std::size_t n = 0;
  for (const CellValue& c : v) n += pred(c) ? 1u : 0u;
  return n;
}

Figures textFigures(const ColumnValues& v, bool chunks) {
  Figures f;
  f.rows = v.size();
  const auto shared = std::make_shared<const ColumnValues>(v);
  IndexManager m;
  if (chunks) {
    // Timed alone: the index set builds the key array beside the chunk lists. Every chunk of
    // the list shares one copy of the column's texts, as the index set makes it.
    auto start = Clock::now();
    const auto texts = std::make_shared<const ColumnTexts>(v);
    std::vector<MTreeIndex> list((v.size() + IndexManager::kChunkRows - 1) /
                                 IndexManager::kChunkRows);
    for (std::size_t k = 0; k < list.size(); ++k) {
      list[k].build(texts, k * IndexManager::kChunkRows, IndexManager::kChunkRows,
                    k * IndexManager::kChunkRows);
    }
    f.buildMs = microsSince(start) / 1000;
    for (const auto& c : list) f.bytes += static_cast<double>(c.memoryBytes());
    f.sharedTexts = static_cast<double>(texts->memoryBytes());
    m.buildColumnIndexEx(0, shared, kIndexTypeText, true);
  } else {
    auto start = Clock::now();
    m.buildColumnIndexEx(0, v, kIndexTypeText, false);
    f.buildMs = microsSince(start) / 1000;
    f.bytes = static_cast<double>(m.textIndexes().at(0).memoryBytes());
  }
  const auto rows = sampleRows(v, CellType::Text);
  if (rows.empty()) return {};
  std::vector<std::string> queries, prefixes;
  for (std::size_t r : rows) {
    queries.emplace_back(v[r].textView());
    prefixes.push_back(queries.back().substr(0, std::min<std::size_t>(3, queries.back().size())));
  }
  f.exact =
      meanMicros([&](std::size_t i) { return m.searchExact(0, CellValue(queries[i]), v).size(); });
  if (chunks) {
    f.prefix = meanMicros([&](std::size_t i) {
      std::size_t n = 0;
      for (const auto& c : m.chunkLists().at(0)) n += c.searchPrefix(prefixes[i]).size();
      return n;
    });
  } else {
    f.prefix = meanMicros([&](std::size_t i) { return m.searchPrefix(0, prefixes[i], v).size(); });
  }
  std::string folded;
  f.scan = meanMicros([&](std::size_t i) {
    const std::string q = foldCase(queries[i]);
    return scanCount(v, [&](const CellValue& c) {
      if (!c.isText()) return false;
      foldCaseInto(c.textView(), folded);
      return folded == q;
    });
  });
  f.scanPrefix = meanMicros([&](std::size_t i) {
    const std::string p = foldCase(prefixes[i]);
    return scanCount(v, [&](const CellValue& c) {
      if (!c.isText()) return false;
      foldCaseInto(c.textView(), folded);
      return folded.starts_with(p);
    });
  });
  return f;
}

Figures rangeFigures(const ColumnValues& v, std::int32_t type, CellType cellType) {
  Figures f;
  f.rows = v.size();
  IndexManager m;
  const auto start = Clock::now();
  m.buildColumnIndex(0, v, type);
  f.buildMs = microsSince(start) / 1000;
  const RangeIndex& index = m.rangeIndexes().at(0);
  f.bytes = static_cast<double>(index.memoryBytes());
  const auto rows = sampleRows(v, cellType);
  if (rows.empty()) return {};
  // Ranges from a present value to the value 100 places above it in value order: ~100 rows.
  std::vector<CellValue> lows, highs;
  std::vector<double> sorted = index.values();
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t r : rows) {
    lows.push_back(v[r]);
    const double low = RangeIndex::queryNumber(v[r], type);
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), low);
    const double high = *(it + std::min<std::ptrdiff_t>(100, sorted.end() - it - 1));
    highs.push_back(v[r]);
    // The high bound as a value of the column: the cell holding it.
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (v[k].getType() == cellType && RangeIndex::queryNumber(v[k], type) == high) {
        highs.back() = v[k];
        break;
      }
    }
  }
  f.exact = meanMicros([&](std::size_t i) { return m.searchExact(0, lows[i], v).size(); });
  f.range = meanMicros([&](std::size_t i) { return m.searchRange(0, lows[i], highs[i]).size(); });
  f.scan = meanMicros([&](std::size_t i) {
    const CellValue& q = lows[i];
    return scanCount(v, [&](const CellValue& c) { return c == q; });
  });
  f.scanRange = meanMicros([&](std::size_t i) {
    const double lo = RangeIndex::queryNumber(lows[i], type);
    const double hi = RangeIndex::queryNumber(highs[i], type);
    return scanCount(v, [&](const CellValue& c) {
      if (c.getType() != cellType) return false;
      const double x = RangeIndex::queryNumber(c, type);
      return lo <= x && x <= hi;
    });
  });
  return f;
}

Figures boolFigures(const ColumnValues& v) {
  Figures f;
  f.rows = v.size();
  IndexManager m;
  const auto start = Clock::now();
  m.buildColumnIndex(0, v, kIndexTypeBoolean);
  f.buildMs = microsSince(start) / 1000;
  const BoolIndex& b = m.boolIndexes().at(0);
  f.bytes = static_cast<double>((b.trueRows().capacity() + b.falseRows().capacity()) * 8);
  f.exact =
      meanMicros([&](std::size_t i) { return m.searchExact(0, CellValue(i % 2 == 0), v).size(); });
  f.scan = meanMicros([&](std::size_t i) {
    const bool q = i % 2 == 0;
    return scanCount(v, [&](const CellValue& c) { return c.isBoolean() && c.asBoolean() == q; });
  });
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.csv\n", argv[0]);
    return 2;
  }
  platform::setLogEnabled(false);
  Sheet sheet("Sheet1");
  PersistenceService service;
  const auto loadStart = Clock::now();
  const Result<void> loaded = service.importCSV(sheet, argv[1], true, true, nullptr, {});
  if (!loaded.isOk()) {
    std::fprintf(stderr, "%s\n", loaded.errorText().c_str());
    return 1;
  }
  std::printf("loaded %s in %.1f s through the CSV import\n", argv[1],
              microsSince(loadStart) / 1e6);

  std::map<std::string, Figures> kinds;
  std::vector<std::pair<std::string, Figures>> columns;
  const std::uint64_t lastColumn = sheet.getUsedRange().end.col.value();
  for (std::uint64_t c = 0; c <= lastColumn; ++c) {
    const ColumnValues v = sheet.getColumnDataForIndex(c);
    const std::string name =
        sheet.hasHeaderRow()
            ? sheet.getCellValue(CellAddress(sheet.getHeaderRowIndex(), c)).toString()
            : std::to_string(c);
    const auto record = [&](const std::string& kind, const Figures& f) {
      if (f.rows == 0) return;
      add(kinds[kind], f);
      columns.emplace_back("kind=" + kind + " column=" + name, f);
    };
    switch (sheet.getColumnType(c)) {
      case CellType::Text:
        record("text", textFigures(v, false));
        record("chunk", textFigures(v, true));
        break;
      case CellType::Number:
        record("number", rangeFigures(v, kIndexTypeNumber, CellType::Number));
        break;
      case CellType::Date:
        record("date", rangeFigures(v, kIndexTypeDate, CellType::Date));
        break;
      case CellType::DateTime:
        record("datetime", rangeFigures(v, kIndexTypeDateTime, CellType::DateTime));
        break;
      case CellType::Time:
        record("time", rangeFigures(v, kIndexTypeTime, CellType::Time));
        break;
      case CellType::Boolean:
        record("bool", boolFigures(v));
        break;
      default:
        break;
    }
  }
  for (auto& [kind, f] : kinds) {
    f.bytes /= f.columns;  // per row of one column
    if (f.sharedTexts >= 0) f.sharedTexts /= f.columns;
    f.buildMs /= f.columns;
    print("kind=" + kind, f, " columns=" + std::to_string(f.columns));
  }
  for (const auto& [head, f] : columns) print(head, f);
  return 0;
}
