#pragma once
// The per-sheet column-index service as the rest of the engine sees it. Every sheet holds one;
// the conditional formatting, search, filter, persistence and the exported interface use it
// through this interface.
//
// Columns are zero-based physical column numbers; row lists are zero-based row positions in the
// index's own order. An operation on a column without an index answers with an empty list.
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/column_shift.h"

namespace tablarium {

// One built index over one column, queried directly by the filter service.
class IColumnIndex;
class AsyncIndexManager;

using IndexRows = std::vector<std::uint64_t>;
using IndexBytes = std::vector<std::uint8_t>;
using ColumnValues = std::vector<CellValue>;

// What the sheet hands a build: the values of one column, row by row from its first data row.
using ColumnDataProvider = std::function<ColumnValues(std::uint64_t column)>;

// What callers pass as the kind of a build: 1 numbers, dates and times; 2 text; 3 boolean;
// anything else lets the manager decide from the values. Every caller in the engine passes 4.
using IndexTypeHint = std::int32_t;
inline constexpr IndexTypeHint kIndexHintNumeric = 1;
inline constexpr IndexTypeHint kIndexHintText = 2;
inline constexpr IndexTypeHint kIndexHintBoolean = 3;
inline constexpr IndexTypeHint kIndexHintDetect = 4;

// The hint for a column declared as `type`: text, number or boolean; 0 (the manager decides) for
// any other type.
constexpr IndexTypeHint indexHintFor(CellType type) noexcept {
  switch (type) {
    case CellType::Text:
      return kIndexHintText;
    case CellType::Number:
      return kIndexHintNumeric;
    case CellType::Boolean:
      return kIndexHintBoolean;
    default:
      return 0;
  }
}

struct IndexInfo {
  std::uint64_t entryCount = 0;
  std::uint64_t distinctCount = 0;
  double ratio = std::nan("");
  std::uint64_t memoryBytes = 0;
  bool rebuilding = false;  // this column's index is being rebuilt in the background
  std::string kind;         // "TEXT", "NUMERIC", "BOOLEAN" or "HASH"
};

enum class IndexBuildState : std::int32_t { Idle = 0, Scheduled = 1, InProgress = 2, Complete = 3 };

// The build status of a sheet's index manager, always copied out whole.
struct IndexBuildStatus {
  IndexBuildState state = IndexBuildState::Idle;
  std::uint64_t totalColumns = 0;
  std::uint64_t processedColumns = 0;
  std::uint64_t currentColumn = 0;
  float columnProgress = 0.0f;
  std::string columnLabel;  // "Column " + number
  std::string indexKind;
  std::int64_t startTime = 0;  // 100-ns ticks
  std::int64_t endTime = 0;    // 0 until complete
  std::string message;
};

// Called with a copy of the status.
using IndexProgressCallback = std::function<void(const IndexBuildStatus& status)>;
// Called with the previous and the new state and a copy of the status.
using IndexStatusCallback = std::function<void(std::int32_t previousState, std::int32_t newState,
                                               const IndexBuildStatus& status)>;

class IIndexManager {
 public:
  virtual ~IIndexManager() = default;

  // Builds (or rebuilds) the column's index from the values on the calling thread.
  virtual void buildIndex(std::uint64_t column, const ColumnValues& values, IndexTypeHint hint) = 0;
  // Drops an existing index first, then builds.
  virtual void rebuildIndex(std::uint64_t column, const ColumnValues& values,
                            IndexTypeHint hint) = 0;
  virtual void removeIndex(std::uint64_t column) = 0;
  virtual bool hasIndex(std::uint64_t column) const = 0;
  // Absent when the column has no index.
  virtual std::optional<IndexInfo> getIndexInfo(std::uint64_t column) const = 0;
  // Null when the column has no index.
  virtual std::shared_ptr<IColumnIndex> getColumnIndex(std::uint64_t column) const = 0;
  // The column's cells changed; its index needs a rebuild.
  virtual void markDirty(std::uint64_t column) = 0;
  // Marked and not rebuilt since (false for a manager that keeps no such mark).
  virtual bool isDirty(std::uint64_t /*column*/) const { return false; }
  // The sheet's rebuild after edits from a copy of the column (`values[0]` is sheet row
  // `firstRow`); a manager without background builds builds it here.
  virtual void rebuildInBackground(std::uint64_t column, ColumnValues values, IndexTypeHint hint,
                                   std::uint64_t /*firstRow*/) {
    buildIndex(column, values, hint);
  }
  // Where a manager reads columns it rebuilds by itself; none by default.
  virtual void setDataProvider(ColumnDataProvider /*provider*/) {}
  // Announces a request for `columns` indexes, for the progress figures.
  virtual void beginBatch(std::uint64_t /*columns*/) {}
  // The manager that builds on its own threads, where there is one: the background work of the
  // exported interface (status, waits, fuzzy lookups) reaches it here. Null by default.
  virtual AsyncIndexManager* backgroundManager() noexcept { return nullptr; }

  virtual IndexRows searchExact(std::uint64_t column, const CellValue& value) const = 0;
  // Both bounds included.
  virtual IndexRows searchRange(std::uint64_t column, const CellValue& low,
                                const CellValue& high) const = 0;
  // "%" is the only wildcard: "%abc" and "%abc%" contain abc, "abc%" starts with abc, "abc"
  // equals the text abc.
  virtual IndexRows searchPattern(std::uint64_t column, const std::string& pattern) const = 0;
  // Empty cells are never returned.
  virtual IndexRows searchPrefix(std::uint64_t column, const std::string& prefix) const = 0;
  virtual IndexRows searchContains(std::uint64_t column, const std::string& text) const = 0;

  virtual bool buildHMTIndex(std::uint64_t column, const ColumnValues& values) = 0;
  virtual bool hasHMTIndex(std::uint64_t column) const = 0;

  // Rebuilds, in map order, each given column whose index is marked dirty.
  virtual void rebuildDirtyIndexes(const std::map<std::uint64_t, ColumnValues>& columns) = 0;
  virtual bool isRebuilding() const = 0;
  virtual double getRebuildProgress() const = 0;
  virtual IndexBuildStatus getStatus() const = 0;
  virtual void setProgressCallback(IndexProgressCallback callback) = 0;
  virtual void setStatusCallback(IndexStatusCallback callback) = 0;

  // Drops every index and every recorded column type.
  virtual void clearAll() = 0;
  // The sheet's indexes as bytes (possibly none), and back; false when the bytes were refused
  // and the indexes left as they were.
  virtual IndexBytes serialize() const = 0;
  virtual bool deserialize(const IndexBytes& bytes) = 0;
  // The index of `from` (with its recorded type) now serves `to`.
  virtual void moveColumn(std::uint64_t from, std::uint64_t to) = 0;
  virtual void swapColumns(std::uint64_t a, std::uint64_t b) = 0;
  // Every index and what hangs on it (type, fuzzy index, marks, build state) follows its column
  // through the shift; a deleted column's go. By default a move is moveColumn and a manager that
  // keeps nothing per column has nothing else to follow.
  virtual void shiftColumns(const ColumnShift& shift) {
    if (shift.kind == ColumnShift::Kind::Move) moveColumn(shift.at, shift.to);
  }
};

}  // namespace tablarium
