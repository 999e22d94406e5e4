#include "spreadsheet/io/csv_bulk_import.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <exception>
#include <memory>
#include <utility>

#include "platform/log.h"
#include "platform/task_pool.h"
#include "spreadsheet/io/csv_conversions.h"
#include "spreadsheet/io/csv_record_reader.h"
#include "spreadsheet/io/csv_text.h"

namespace tablarium {
namespace {

constexpr std::string_view kIndent = "          ";

bool isCancelled(const std::atomic<std::uint8_t>* flag) noexcept {
  return flag != nullptr && (flag->load(std::memory_order_relaxed) & 1u) != 0;
}

// Lines of a file from its first megabytes: exact when they are the whole file, else scaled to
// its size. Only the log line uses it; counting a large file would cost a pass over it.
std::uint64_t estimateLines(const std::string& path, char delimiter) {
  constexpr std::size_t kHead = std::size_t{4} << 20;
  std::ifstream in = openBinaryInput(path);
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()));
  in.seekg(0, std::ios::beg);
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHead)), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.empty()) return 0;
  const char lineEnd = detectCsvLineEnd(head, delimiter, head.size() == size);
  const auto ends = static_cast<std::uint64_t>(std::count(head.begin(), head.end(), lineEnd));
  if (head.size() == size) return ends + (head.back() != lineEnd ? 1 : 0);
  return static_cast<std::uint64_t>(static_cast<double>(ends) * static_cast<double>(size) /
                                    static_cast<double>(head.size()));
}

std::int32_t clampToInt32(std::uint64_t v) noexcept {
  return v > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<std::int32_t>(v);
}

}  // namespace

// One batch on its way: the record texts (views into chunks it keeps alive), then the
// converted rows, filled by the pool's tasks.
struct CsvImportBatch {
  std::vector<std::string_view> records;
  std::vector<CsvFileReader::Chunk> chunks;
  std::uint64_t lines = 0;      // lines consumed, blank records among them
  std::uint64_t endOffset = 0;  // file bytes consumed through the batch's last record
  bool full = false;
  ConvertedBatch out;
  std::vector<platform::TaskHandle<void>> tasks;

  void reset(std::uint64_t firstRow, std::uint64_t startColumn) {
    records.clear();
    chunks.clear();
    lines = 0;
    full = false;
    out.firstRow_ = firstRow;
    out.startColumn_ = startColumn;
    out.rowCount_ = 0;
    tasks.clear();
  }
};

class CsvImportRun {
 public:
  CsvImportRun(const BulkImportOptions& options, ImportSink& sink, BulkImportStats& stats)
      : opt_(options), sink_(sink), stats_(stats), pool_(platform::TaskPool::shared()) {
    const std::size_t threads = pool_.threadCount() + 1;
    depth_ = std::max<std::size_t>(2, 2 * threads);
    // Work units as the pool's loops cut them, but never so small that queueing dominates.
    unit_ = std::max<std::size_t>(250, (opt_.batchRecords + 4 * threads - 1) / (4 * threads));
  }

  ~CsvImportRun() { drainQuietly(); }

  void execute(CsvFileReader& reader) {
    fileBytes_ = reader.fileSize();
    std::uint64_t row = opt_.startRow;
    std::unique_ptr<CsvImportBatch> current = takeBatch(row);
    CsvRecord record;
    while (true) {
      if (opt_.maxRows != 0 && row >= opt_.maxRows) break;
      if (!reader.next(record)) break;
      current->lines += record.lines;
      // Every record keeps its own row; a blank one stores nothing there.
      const bool blank = trimCsvText(record.text).empty();
      if (!blank && (current->chunks.empty() || current->chunks.back() != reader.chunk()))
        current->chunks.push_back(reader.chunk());
      current->records.push_back(blank ? std::string_view() : record.text);
      ++row;
      if (current->records.size() == opt_.batchRecords) {
        if (isCancelled(opt_.cancel)) return cancel();
        current->endOffset = reader.consumed();
        current->full = true;
        submit(*current);
        inFlight_.push_back(std::move(current));
        current = takeBatch(row);
        while (inFlight_.size() > depth_) {
          if (!storeOldest()) return cancel();
        }
      }
    }
    stats_.byteOrderMark = reader.hadByteOrderMark();
    while (!inFlight_.empty()) {
      if (!storeOldest()) return cancel();
    }
    if (!current->records.empty()) {
      if (isCancelled(opt_.cancel)) return cancel();
      submit(*current);
      inFlight_.push_back(std::move(current));
      if (!storeOldest()) return cancel();
    } else {
      stats_.linesProcessed += current->lines;  // trailing blank lines
    }
    TBL_LOG("", "\r", kIndent, "Progress: 100% - Imported ", stats_.linesProcessed, " rows");
    if (opt_.progress) {
      const std::int32_t n = clampToInt32(stats_.linesProcessed);
      opt_.progress(n, n, 1.0f, "Complete");
    }
  }

 private:
  std::unique_ptr<CsvImportBatch> takeBatch(std::uint64_t firstRow) {
    std::unique_ptr<CsvImportBatch> b;
    if (spare_.empty()) {
      b = std::make_unique<CsvImportBatch>();
      b->records.reserve(opt_.batchRecords);
    } else {
      b = std::move(spare_.back());
      spare_.pop_back();
    }
    b->reset(firstRow, opt_.startColumn);
    return b;
  }

  void submit(CsvImportBatch& b) {
    const std::size_t n = b.records.size();
    const std::size_t units = (n + unit_ - 1) / unit_;
    b.out.rowCount_ = n;
    b.out.units_.resize(units);
    b.tasks.reserve(units);
    for (std::size_t u = 0; u < units; ++u) {
      const std::size_t lo = u * unit_;
      const std::size_t hi = std::min(n, lo + unit_);
      b.tasks.push_back(
          pool_.submit([this, &b, u, lo, hi] { convert(b, b.out.units_[u], lo, hi); }));
    }
  }

  // Runs on the pool: splits and converts records [lo, hi) into `out`. A run of rows is cut
  // where one much wider or narrower row would make its by-column layout (width x rows) far
  // larger than its cells, so memory follows the file's size.
  void convert(const CsvImportBatch& b, std::vector<ConvertedRows>& out, std::size_t lo,
               std::size_t hi) const {
    out.clear();
    out.emplace_back();
    out.back().ends.reserve(hi - lo);
    std::vector<std::string_view> fields;
    fields.reserve(32);
    std::vector<std::uint8_t> quoted;
    quoted.reserve(32);
    std::string scratch;
    ConvertedField field;
    const std::size_t typed = opt_.columnTypes.size();
    for (std::size_t i = lo; i < hi; ++i) {
      if (isCancelled(opt_.cancel)) {
        out.clear();  // a cancelled batch is not stored
        return;
      }
      std::size_t count = 0;
      if (!b.records[i].empty()) {
        splitCsvRecord(b.records[i], opt_.delimiter, fields, scratch, &quoted);
        count = fields.size();
      }
      if (opt_.maxColumns != 0) {
        const std::uint64_t room =
            opt_.maxColumns > opt_.startColumn ? opt_.maxColumns - opt_.startColumn : 0;
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
      }
      {
        const ConvertedRows& unit = out.back();
        const std::uint64_t width = std::max<std::uint64_t>(unit.width, count);
        const std::uint64_t cells = unit.cellCount() + count;
        if (unit.rowCount() > 0 && width * (unit.rowCount() + 1) > 2 * cells + 4096) {
          out.back().finish();
          out.emplace_back();
        }
      }
      ConvertedRows& rows = out.back();
      for (std::size_t f = 0; f < count; ++f) {
        const bool isQuoted = quoted[f] != 0;
        if (f < typed) {
          convertByType(fields[f], opt_.columnTypes[f], field, isQuoted);
        } else {
          convertByInference(fields[f], field, isQuoted);
        }
        if (!field.source.empty() && field.kind != ConvertedField::Kind::Empty &&
            field.kind != ConvertedField::Kind::Boolean) {
          SparseStorage::prepare(field.toValueWithSource(), RawTextForm::None, rows);
          continue;
        }
        switch (field.kind) {
          case ConvertedField::Kind::Empty:
            SparseStorage::prepareEmpty(rows);
            break;
          case ConvertedField::Kind::Text:
            SparseStorage::prepareText(field.text, rows);
            break;
          case ConvertedField::Kind::Number:
            SparseStorage::prepareNumber(field.number, field.form, rows);
            break;
          case ConvertedField::Kind::Boolean:
            SparseStorage::prepareBoolean(field.boolean, field.text, rows);
            break;
          case ConvertedField::Kind::Date:
            SparseStorage::prepareDate(field.date, rows);
            break;
          case ConvertedField::Kind::DateTime:
            SparseStorage::prepareDateTime(field.dateTime, field.form, rows);
            break;
          case ConvertedField::Kind::Value:
            SparseStorage::prepare(field.value, RawTextForm::None, rows);
            break;
        }
      }
      rows.endRow();
    }
    out.back().finish();
  }

  // Waits for the oldest batch and stores it; false when the import is to be cancelled.
  bool storeOldest() {
    std::unique_ptr<CsvImportBatch> b = std::move(inFlight_.front());
    inFlight_.pop_front();
    // Every task of the batch refers to it: all have ended before a failure frees it.
    std::exception_ptr failure;
    for (auto& t : b->tasks) {
      try {
        t.wait();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    b->tasks.clear();
    if (failure) std::rethrow_exception(failure);
    if (isCancelled(opt_.cancel)) return false;
    sink_.storeBatch(b->out);
    stats_.rowsStored += b->out.rowCount();
    for (const auto& task : b->out.units_) {
      for (const ConvertedRows& unit : task) stats_.cellsStored += unit.cellCount();
    }
    stats_.linesProcessed += b->lines;
    if (b->full) reportProgress(b->endOffset);
    b->chunks.clear();
    spare_.push_back(std::move(b));
    return true;
  }

  // Percent by the bytes read; the total is the rows read so far scaled to the whole file, so
  // no pass over the file is spent counting lines.
  void reportProgress(std::uint64_t offset) {
    if (fileBytes_ == 0 || offset == 0) return;
    const std::uint64_t percent = std::min<std::uint64_t>(100, offset * 100 / fileBytes_);
    if (percent <= lastPercent_) return;
    lastPercent_ = percent;
    TBL_LOG("", "\r", kIndent, "Progress: ", percent, "%");
    if (opt_.progress) {
      const double fraction = static_cast<double>(offset) / static_cast<double>(fileBytes_);
      const auto total = static_cast<std::uint64_t>(
          static_cast<double>(stats_.linesProcessed) / fraction + 0.5);
      opt_.progress(clampToInt32(stats_.linesProcessed), clampToInt32(total),
                    static_cast<float>(fraction), "Importing data...");
    }
  }

  void cancel() {
    stats_.cancelled = true;
    drainQuietly();
    TBL_LOG("", "\r", kIndent, "Progress: Cancelled by user");
  }

  // Tasks still queued refer to their batches: wait for all before anything is freed.
  void drainQuietly() noexcept {
    for (auto& b : inFlight_) {
      for (auto& t : b->tasks) {
        try {
          t.wait();
        } catch (...) {
        }
      }
    }
    inFlight_.clear();
  }

  const BulkImportOptions& opt_;
  ImportSink& sink_;
  BulkImportStats& stats_;
  platform::TaskPool& pool_;
  std::size_t depth_ = 2;
  std::size_t unit_ = 250;
  std::uint64_t lastPercent_ = 0;
  std::uint64_t fileBytes_ = 0;
  std::deque<std::unique_ptr<CsvImportBatch>> inFlight_;
  std::vector<std::unique_ptr<CsvImportBatch>> spare_;
};

BulkImportStats CsvBulkImporter::run(const std::string& path, ImportSink& sink,
                                     const BulkImportOptions& options) {
  BulkImportStats stats;
  CsvFileReader reader(path, options.delimiter);
  stats.estimatedLines = estimateLines(path, options.delimiter);
  TBL_LOG("", kIndent, "Total rows to import: ", stats.estimatedLines);
  TBL_LOG("", kIndent, "Using OPTIMIZED batch import with parallel parsing on ",
          platform::TaskPool::shared().threadCount() + 1, " CPU cores");
  TBL_LOG("", kIndent, "Progress: 0%");

  struct SinkGuard {
    ImportSink& sink;
    ~SinkGuard() { sink.finish(); }
  };
  sink.begin(stats.estimatedLines);
  SinkGuard guard{sink};
  BulkImportOptions opt = options;
  if (opt.batchRecords == 0) opt.batchRecords = 1000;
  CsvImportRun run(opt, sink, stats);
  run.execute(reader);
  return stats;
}

}  // namespace tablarium
