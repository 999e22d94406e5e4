#pragma once
// The bulk import of a delimited text file: pieces of a few megabytes, each read, cut into
// records, split and converted by one task on the shared task pool (each value made ready for
// the store there), handed in file order and on the calling thread only to an ImportSink that
// stores them. The file is opened once; every piece reads its bytes through that one handle. A
// file of one piece is parsed on the calling thread. No pass over the file counts its lines first.
//
// Rows: the n-th record lands on row startRow + n; a blank one stores nothing.
// Several pieces are converted ahead while the calling thread stores the oldest one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/storage/sparse_storage.h"

namespace tablarium {

// A function with a context of its own; absent when both are null. Receives rows processed,
// total rows, fraction done (0 to 1) and a message. Called on the importing thread.
struct ImportProgressCallback {
  using Fn = void (*)(void* context, std::int32_t processed, std::int32_t total, float fraction,
                      std::string_view message);
  Fn fn = nullptr;
  void* context = nullptr;

  explicit operator bool() const noexcept { return fn != nullptr; }
  void operator()(std::int32_t processed, std::int32_t total, float fraction,
                  std::string_view message) const {
    if (fn) fn(context, processed, total, fraction, message);
  }
};

struct CsvImportPiece;
class CsvImportRun;

// One work unit's converted rows, made ready for the store.
struct ConvertedRows : PreparedRows {
  // fn(row, values) for every row from firstRow; values[f] belongs to the f-th column and
  // carries its whole raw text. The span is valid during the call only.
  template <class F>
  void forEachRow(std::uint64_t firstRow, F&& fn) const {
    std::vector<CellValue> row;
    for (std::size_t r = 0; r < rowCount(); ++r) {
      row.clear();
      const std::uint32_t w = rowWidth(r);
      for (std::uint32_t f = 0; f < w; ++f)
        row.push_back(SparseStorage::preparedValue(*this, r, f));
      fn(firstRow + r, std::span<CellValue>(row));
    }
  }
};

// The converted records of one batch, in file order.
class ConvertedBatch {
 public:
  std::uint64_t firstRow() const noexcept { return firstRow_; }
  std::uint64_t startColumn() const noexcept { return startColumn_; }
  std::size_t rowCount() const noexcept { return rowCount_; }

  // fn(row, values) for every row in order; values[f] belongs to column startColumn() + f.
  template <class F>
  void forEachRow(F&& fn) const {
    std::uint64_t row = firstRow_;
    for (const auto& unit : units_) {
      unit->forEachRow(row, fn);
      row += unit->rowCount();
    }
  }

  // fn(firstRow, rows) for every run of consecutive rows in order.
  template <class F>
  void forEachRun(F&& fn) const {
    std::uint64_t row = firstRow_;
    for (const auto& unit : units_) {
      fn(row, static_cast<const ConvertedRows&>(*unit));
      row += unit->rowCount();
    }
  }

  // The same with shared hold of each run, for a sink that keeps runs beyond the call; the
  // importer reuses a run's memory once the last hold is let go.
  template <class F>
  void forEachSharedRun(F&& fn) const {
    std::uint64_t row = firstRow_;
    for (const auto& unit : units_) {
      fn(row, std::shared_ptr<const ConvertedRows>(unit));
      row += unit->rowCount();
    }
  }

 private:
  friend struct CsvImportPiece;
  friend class CsvImportRun;
  std::uint64_t firstRow_ = 0;
  std::uint64_t startColumn_ = 0;
  std::size_t rowCount_ = 0;
  std::vector<std::shared_ptr<ConvertedRows>> units_;  // runs of rows in order
};

// Where the rows go. begin() is called before the first batch, with the file's line count as a
// capacity hint; complete() after the last batch of an import that ran to its end (a sink that
// stores in the background waits there and passes a failure on); and finish() on every way out
// (normal end, cancel, exception) once begin() has been called.
class ImportSink {
 public:
  virtual ~ImportSink() = default;
  virtual void begin(std::uint64_t /*expectedRows*/) {}
  virtual void storeBatch(ConvertedBatch& batch) = 0;
  virtual void complete() {}
  virtual void finish() noexcept {}
};

// The most fields a line of an imported file may hold. The store keeps about 3 KB for every
// column that holds a cell (its first block of rows, its texts, its index), so a line of millions
// of fields would take tens of gigabytes: such a file is refused before anything is stored.
inline constexpr std::uint64_t kMaxImportedColumns = 100'000;

struct BulkImportOptions {
  char delimiter = ',';
  std::uint64_t maxRows = 0;     // 0: no limit
  std::uint64_t maxColumns = 0;  // 0: no limit; fields beyond are left out
  // A line of more fields (after maxColumns) fails the import with an OutOfRangeException; 0: no
  // limit.
  std::uint64_t widestLine = kMaxImportedColumns;
  std::uint64_t startRow = 0;
  std::uint64_t startColumn = 0;
  // Element f types field f of every record; fields beyond are converted by inference.
  std::vector<CellType> columnTypes;
  // The record that starts at this byte of the file (a header) keeps every field as its text.
  std::optional<std::uint64_t> textRecordAt;
  // Cancelled when its lowest bit is 1; another thread may set it at any time.
  const std::atomic<std::uint8_t>* cancel = nullptr;
  ImportProgressCallback progress;
  // The file is parsed in pieces of this many bytes, one task each; each piece's rows reach the
  // sink as one batch, and progress and cancelling go by piece.
  std::uint64_t pieceBytes = std::uint64_t{4} << 20;
};

struct BulkImportStats {
  std::uint64_t estimatedLines = 0;  // from the file's head; exact for a file of a few MB
  std::uint64_t linesProcessed = 0;  // lines consumed by stored batches and blank records
  std::uint64_t rowsStored = 0;      // records handed to the sink, blank ones included
  std::uint64_t cellsStored = 0;     // values handed to the sink, empty ones included
  bool cancelled = false;
  bool byteOrderMark = false;  // the file starts with one
};

class CsvBulkImporter {
 public:
  // Throws "Cannot open file: " + path when the file cannot be opened, before anything else;
  // an internal failure of a parallel loop reaches the caller after the sink has finished.
  static BulkImportStats run(const std::string& path, ImportSink& sink,
                             const BulkImportOptions& options);
};

}  // namespace tablarium
