#include "spreadsheet/io/csv_bulk_import.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/log.h"
#include "platform/sync.h"
#include "platform/task_pool.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/io/csv_conversions.h"
#include "spreadsheet/io/csv_record_reader.h"
#include "spreadsheet/io/csv_text.h"

namespace tablarium {
namespace {

constexpr std::string_view kIndent = "          ";

bool isCancelled(const std::atomic<std::uint8_t>* flag) noexcept {
  return flag != nullptr && (flag->load(std::memory_order_relaxed) & 1u) != 0;
}

// What the import needs to know of a file before its pieces go to the pool: its size, byte order
// mark and line end, and its line count (exact when the head read is the whole file, else
// scaled to its size; counting a large file would cost a pass over it).
struct FileHead {
  std::uint64_t size = 0;
  bool byteOrderMark = false;
  char lineEnd = '\n';
  std::uint64_t estimatedLines = 0;
};

FileHead readHead(const platform::InputFile& file, const std::string& path, char delimiter) {
  constexpr std::size_t kHead = std::size_t{4} << 20;
  FileHead h;
  h.size = file.size();
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(h.size, kHead)), '\0');
  head.resize(file.readAt(0, head.data(), head.size()));
  refuseUtf16File(head, head.size() == h.size, path);
  std::string_view text = head;
  if (text.starts_with("\xEF\xBB\xBF")) {
    h.byteOrderMark = true;
    text.remove_prefix(3);
  }
  const bool whole = head.size() == h.size;
  h.lineEnd = detectCsvLineEnd(text, delimiter, whole);
  if (text.empty()) return h;
  const auto ends = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), h.lineEnd));
  h.estimatedLines =
      whole ? ends + (text.back() != h.lineEnd ? 1 : 0)
            : static_cast<std::uint64_t>(static_cast<double>(ends) * static_cast<double>(h.size) /
                                         static_cast<double>(head.size()));
  return h;
}

std::int32_t clampToInt32(std::uint64_t v) noexcept {
  return v > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<std::int32_t>(v);
}

// Bytes read from the file. Growing it copies only what it holds and zeroes nothing.
struct ReadBuffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  std::size_t size = 0;

  void reserve(std::size_t n) {
    if (n <= capacity) return;
    auto fresh = std::make_unique_for_overwrite<char[]>(n);
    if (size > 0) std::memcpy(fresh.get(), data.get(), size);
    data = std::move(fresh);
    capacity = n;
  }
  std::string_view view() const noexcept { return {data.get(), size}; }
};

// What pieces already stored leave for the next ones to use.
struct ImportSpares {
  platform::Mutex mutex;
  std::vector<std::unique_ptr<ConvertedRows>> rows;
  std::vector<ReadBuffer> buffers;
  std::atomic<std::size_t> live{0};  // runs handed out and not let go yet
};

}  // namespace

// A byte range of the file. Its records are those that start inside [begin, end); the last one
// is read to its end even beyond. A task on the pool takes the first line end at or after
// begin - 1 as the end of the record before and parses from there, finding records and
// splitting fields in one pass. The calling thread then checks that guess against where the
// previous piece really ended (a quoted line end can fool it) and parses the piece again when
// they differ.
inline constexpr std::uint64_t kNoStart = ~std::uint64_t{0};

struct CsvImportPiece {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t start = 0;    // where its first record was taken to start; kNoStart: no guess
  std::uint64_t realEnd = 0;  // just past its last record's line end
  std::uint64_t records = 0;
  std::uint64_t lines = 0;
  ConvertedBatch out;
  platform::TaskHandle<void> task;
};

class CsvImportRun {
 public:
  CsvImportRun(const platform::InputFile& file, const FileHead& head,
               const BulkImportOptions& options, ImportSink& sink, BulkImportStats& stats)
      : file_(file),
        head_(head),
        opt_(options),
        sink_(sink),
        stats_(stats),
        pool_(platform::TaskPool::shared()) {
    // Pieces in flight for about half the threads, the others storing columns: memory beyond
    // the store stays a few dozen megabytes. At least five: on two cores three left one idle
    // a sixth of the time while a piece waited to be stored.
    window_ = opt_.maxRows != 0 ? 1 : std::max<std::size_t>(5, pool_.threadCount() / 2 + 2);
  }

  ~CsvImportRun() { drainQuietly(); }

  void execute() {
    stats_.byteOrderMark = head_.byteOrderMark;
    const std::uint64_t first = head_.byteOrderMark ? 3 : 0;
    const std::uint64_t pieceBytes = std::max<std::uint64_t>(opt_.pieceBytes, 1);
    std::uint64_t nextBegin = first;
    std::uint64_t expected = first;  // where the next piece's first record really starts
    std::uint64_t row = opt_.startRow;
    while (true) {
      // Runs a sink still holds count too, so that memory stays bounded when storing lags.
      while (nextBegin < head_.size && (inFlight_.empty() || (inFlight_.size() < window_ &&
                                                              spares_->live.load() < window_))) {
        auto piece = std::make_unique<CsvImportPiece>();
        piece->begin = nextBegin;
        piece->end = std::min(head_.size, nextBegin + pieceBytes);
        nextBegin = piece->end;
        CsvImportPiece* p = piece.get();
        const std::uint64_t budget = rowBudget(row);
        const auto work = [this, p, first, budget] {
          parse(*p, p->begin == first ? std::optional<std::uint64_t>(first) : std::nullopt, budget);
        };
        // The whole file is one piece: a task would only add a hand-over to another thread.
        p->task =
            p->begin == first && p->end == head_.size ? pool_.runHere(work) : pool_.submit(work);
        inFlight_.push_back(std::move(piece));
      }
      if (inFlight_.empty()) break;
      std::unique_ptr<CsvImportPiece> piece = takeOldest();
      if (isCancelled(opt_.cancel)) return cancel();
      if (piece->start != expected) {
        if (expected >= piece->end) {
          piece->out.units_.clear();  // the record before took the whole piece
          piece->records = piece->lines = 0;
          piece->realEnd = expected;
        } else {
          parse(*piece, expected, rowBudget(row));
        }
      }
      expected = piece->realEnd;
      if (isCancelled(opt_.cancel)) return cancel();
      piece->out.firstRow_ = row;
      piece->out.startColumn_ = opt_.startColumn;
      piece->out.rowCount_ = piece->records;
      if (piece->records > 0) sink_.storeBatch(piece->out);
      row += piece->records;
      stats_.rowsStored += piece->records;
      for (const auto& unit : piece->out.units_) stats_.cellsStored += unit->cellCount();
      piece->out.units_.clear();
      stats_.linesProcessed += piece->lines;
      if (opt_.maxRows != 0 && row >= opt_.maxRows) break;
      if (piece->realEnd < head_.size) reportProgress(piece->realEnd);
    }
    drainQuietly();
    sink_.complete();
    TBL_LOG("", "\r", kIndent, "Progress: 100% - Imported ", stats_.linesProcessed, " rows");
    if (opt_.progress) {
      const std::int32_t n = clampToInt32(stats_.linesProcessed);
      opt_.progress(n, n, 1.0f, "Complete");
    }
  }

 private:
  // Records a piece may still add under maxRows; 0: no limit.
  std::uint64_t rowBudget(std::uint64_t row) const noexcept {
    if (opt_.maxRows == 0) return 0;
    return opt_.maxRows > row ? opt_.maxRows - row : 0;
  }

  // Waits for the oldest piece, taking up no other task meanwhile: a column's storing task
  // taken up here ran on while the piece waited to be stored and no further piece was asked
  // for. A failure is passed on only once every task has ended: each refers to its piece and to
  // this run.
  std::unique_ptr<CsvImportPiece> takeOldest() {
    std::unique_ptr<CsvImportPiece> piece = std::move(inFlight_.front());
    inFlight_.pop_front();
    try {
      piece->task.waitAlone();
    } catch (...) {
      drainQuietly();
      throw;
    }
    return piece;
  }

  // Parses the piece's records into its converted rows: from `start` when given, else from just
  // after the first line end at or after begin - 1. `budget`: at most that many records (0: all).
  void parse(CsvImportPiece& piece, std::optional<std::uint64_t> start, std::uint64_t budget) {
    piece.out.units_.clear();
    std::vector<std::shared_ptr<ConvertedRows>>& out = piece.out.units_;
    piece.records = piece.lines = 0;
    const std::uint64_t from = start ? *start : piece.begin - 1;
    struct BufferLease {
      CsvImportRun& run;
      ReadBuffer buf;
      ~BufferLease() { run.giveBack(std::move(buf)); }
    } lease{*this, takeBuffer()};
    ReadBuffer& buf = lease.buf;
    bool eof = false;  // also when the file turns out shorter than its size said
    // Reads up to `more` further bytes; false at the end of the file.
    const auto readMore = [&](std::uint64_t more) {
      const std::uint64_t have = from + buf.size;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(more, head_.size - have));
      const std::size_t old = buf.size;
      if (want > 0) {
        buf.reserve(old + want);
        buf.size = old + file_.readAt(have, buf.data.get() + old, want);
      }
      if (buf.size == old) eof = true;
      return !eof;
    };
    constexpr std::uint64_t kSlack = 64 << 10;
    buf.size = 0;
    readMore(piece.end - from + std::min<std::uint64_t>(kSlack, opt_.pieceBytes));
    // A guess never reads far past its piece: a quote left open would otherwise make every later
    // piece read to the end of the file. Giving up costs nothing when the piece before covers
    // this one, and else one parse from the known start.
    const std::size_t guessLimit =
        static_cast<std::size_t>(piece.end - from + 4 * opt_.pieceBytes + 4096);
    const auto giveUp = [&] {
      piece.start = kNoStart;
      out.clear();
    };
    std::size_t pos = 0;
    if (!start) {
      const std::size_t at = buf.view().find(head_.lineEnd);
      if (at == std::string::npos || from + at + 1 > piece.end) return giveUp();
      pos = at + 1;
    }
    piece.start = from + pos;
    out.push_back(takeRows());
    Converter converter(*this);
    const CsvRecordScanner scanner(opt_.delimiter, head_.lineEnd);
    CsvRecord record;
    std::size_t checked = 0;
    while (from + pos < piece.end && (budget == 0 || piece.records < budget)) {
      const bool atEnd = eof || from + buf.size >= head_.size;
      const std::uint64_t recordStart = from + pos;
      if (!scanner.next(buf.view(), pos, atEnd, record)) {
        if (atEnd) break;
        if (!start && buf.size > guessLimit) return giveUp();
        readMore(std::max<std::uint64_t>(buf.size, kSlack));
        continue;
      }
      if (++checked == 1024) {
        checked = 0;
        if (isCancelled(opt_.cancel)) {
          out.clear();  // a cancelled piece is not stored
          piece.records = 0;
          return;
        }
      }
      converter.add(record.text, recordStart == opt_.textRecordAt, out);
      ++piece.records;
      piece.lines += record.lines;
    }
    out.back()->finish();
    piece.realEnd = from + pos;
  }

  // Buffers and rows of pieces already stored are used again: fresh memory costs page faults.
  // A run goes back to the spares when its last hold is let go, by this run or by a sink.
  std::shared_ptr<ConvertedRows> takeRows() {
    std::unique_ptr<ConvertedRows> rows;
    {
      std::lock_guard lock(spares_->mutex);
      if (!spares_->rows.empty()) {
        rows = std::move(spares_->rows.back());
        spares_->rows.pop_back();
      }
    }
    if (!rows) rows = std::make_unique<ConvertedRows>();
    spares_->live.fetch_add(1);
    return std::shared_ptr<ConvertedRows>(rows.release(), [spares = spares_](ConvertedRows* p) {
      std::unique_ptr<ConvertedRows> owned(p);
      spares->live.fetch_sub(1);
      try {
        owned->clear();
        std::lock_guard lock(spares->mutex);
        spares->rows.push_back(std::move(owned));
      } catch (...) {
        // Not kept: freed here.
      }
    });
  }
  ReadBuffer takeBuffer() {
    std::lock_guard lock(spares_->mutex);
    if (spares_->buffers.empty()) return {};
    ReadBuffer buf = std::move(spares_->buffers.back());
    spares_->buffers.pop_back();
    return buf;
  }
  void giveBack(ReadBuffer&& buf) noexcept {
    try {
      std::lock_guard lock(spares_->mutex);
      spares_->buffers.push_back(std::move(buf));
    } catch (...) {
      // Not kept: the next read allocates again.
    }
  }

  // Splits and converts records into runs of rows. A run is cut where one much wider or narrower
  // row would make its by-column layout (width x rows) far larger than its cells, so memory
  // follows the file's size.
  class Converter {
   public:
    explicit Converter(CsvImportRun& run) : run_(run), opt_(run.opt_) {
      fields_.reserve(32);
      quoted_.reserve(32);
    }

    // `asText`: every field is stored as its text, whatever its column's type.
    void add(std::string_view record, bool asText,
             std::vector<std::shared_ptr<ConvertedRows>>& out) {
      std::size_t count = 0;
      // An empty record keeps its row with nothing in it; a record of blanks is one field of
      // blanks, which a save writes back.
      if (!record.empty()) {
        splitCsvRecord(record, opt_.delimiter, fields_, scratch_, &quoted_);
        count = fields_.size();
      }
      if (opt_.maxColumns != 0) {
        const std::uint64_t room =
            opt_.maxColumns > opt_.startColumn ? opt_.maxColumns - opt_.startColumn : 0;
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
      }
      if (opt_.widestLine != 0 && count > opt_.widestLine) {
        throw OutOfRangeException("The file has a line of " + std::to_string(count) +
                                  " fields; at most " + std::to_string(opt_.widestLine) +
                                  " columns can be loaded");
      }
      {
        const ConvertedRows& unit = *out.back();
        const std::uint64_t width = std::max<std::uint64_t>(unit.width, count);
        const std::uint64_t cells = unit.cellCount() + count;
        if (unit.rowCount() > 0 && width * (unit.rowCount() + 1) > 2 * cells + 4096) {
          out.back()->finish();
          out.push_back(run_.takeRows());
        }
      }
      ConvertedRows& rows = *out.back();
      const std::size_t typed = opt_.columnTypes.size();
      for (std::size_t f = 0; f < count; ++f) {
        const bool isQuoted = quoted_[f] != 0;
        if (asText) {
          convertByType(fields_[f], CellType::Text, field_, isQuoted);
        } else if (f < typed) {
          convertByType(fields_[f], opt_.columnTypes[f], field_, isQuoted);
        } else {
          convertByInference(fields_[f], field_, isQuoted);
        }
        prepare(rows);
      }
      rows.endRow();
    }

   private:
    void prepare(ConvertedRows& rows) {
      if (!field_.source.empty() && field_.kind != ConvertedField::Kind::Empty &&
          field_.kind != ConvertedField::Kind::Boolean) {
        SparseStorage::prepare(field_.toValueWithSource(), RawTextForm::None, rows);
        return;
      }
      switch (field_.kind) {
        case ConvertedField::Kind::Empty:
          SparseStorage::prepareBlank(field_.source, rows);
          break;
        case ConvertedField::Kind::Text:
          SparseStorage::prepareText(field_.text, rows);
          break;
        case ConvertedField::Kind::Number:
          SparseStorage::prepareNumber(field_.number, field_.form, rows);
          break;
        case ConvertedField::Kind::Boolean:
          SparseStorage::prepareBoolean(field_.boolean, field_.text, rows);
          break;
        case ConvertedField::Kind::Date:
          SparseStorage::prepareDate(field_.date, rows);
          break;
        case ConvertedField::Kind::DateTime:
          SparseStorage::prepareDateTime(field_.dateTime, field_.form, rows);
          break;
        case ConvertedField::Kind::Value:
          SparseStorage::prepare(field_.value, RawTextForm::None, rows);
          break;
      }
    }

    CsvImportRun& run_;
    const BulkImportOptions& opt_;
    std::vector<std::string_view> fields_;
    std::vector<std::uint8_t> quoted_;
    std::string scratch_;
    ConvertedField field_;
  };

  // Percent by the bytes read; the total is the rows read so far scaled to the whole file, so
  // no pass over the file is spent counting lines.
  void reportProgress(std::uint64_t offset) {
    if (head_.size == 0 || offset == 0) return;
    const std::uint64_t percent = std::min<std::uint64_t>(100, offset * 100 / head_.size);
    if (percent <= lastPercent_) return;
    lastPercent_ = percent;
    TBL_LOG("", "\r", kIndent, "Progress: ", percent, "%");
    if (opt_.progress) {
      const double fraction = static_cast<double>(offset) / static_cast<double>(head_.size);
      const auto total =
          static_cast<std::uint64_t>(static_cast<double>(stats_.linesProcessed) / fraction + 0.5);
      opt_.progress(clampToInt32(stats_.linesProcessed), clampToInt32(total),
                    static_cast<float>(fraction), "Importing data...");
    }
  }

  void cancel() {
    stats_.cancelled = true;
    drainQuietly();
    TBL_LOG("", "\r", kIndent, "Progress: Cancelled by user");
  }

  // Tasks still queued refer to their pieces: wait for all before anything is freed.
  void drainQuietly() noexcept {
    for (auto& p : inFlight_) {
      try {
        p->task.wait();
      } catch (...) {
      }
    }
    inFlight_.clear();
  }

  const platform::InputFile& file_;
  const FileHead& head_;
  const BulkImportOptions& opt_;
  ImportSink& sink_;
  BulkImportStats& stats_;
  platform::TaskPool& pool_;
  std::size_t window_ = 2;
  std::uint64_t lastPercent_ = 0;
  std::deque<std::unique_ptr<CsvImportPiece>> inFlight_;
  std::shared_ptr<ImportSpares> spares_ = std::make_shared<ImportSpares>();
};

BulkImportStats CsvBulkImporter::run(const std::string& path, ImportSink& sink,
                                     const BulkImportOptions& options) {
  BulkImportStats stats;
  // One handle for the head and every piece: opening the file per piece costs a system call
  // and a path walk each, which for a file of many small pieces outweighs their parsing.
  const std::unique_ptr<platform::InputFile> file = openSharedInput(path);
  const FileHead head = readHead(*file, path, options.delimiter);
  stats.estimatedLines = head.estimatedLines;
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
  CsvImportRun run(*file, head, options, sink, stats);
  run.execute();
  return stats;
}

}  // namespace tablarium
