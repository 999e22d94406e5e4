#pragma once
// Copies of cell values read from one sheet, so that the grid's repeated reads of the same cells
// do not go back to the sheet (which evaluates formulas on every read). The cache never watches
// the sheet: whoever writes must invalidate or clear. A source that implements ICellRevisions
// is also checked on every hit: a formula's value is served only at the revision it was read
// at (any change may reach it through its references), a stored value only while its column
// has not changed since.
//
// Bounded: value and formula entries together stay at the limit after every operation. Each
// cached cell has one recency slot, moved to the back on every read of it, single or ranged, and
// the least recently read cell is evicted first; a touch and an eviction are O(1). Cells are keyed
// by their packed address, not their A1 text, so a read formats and hashes no string.
//
// One mutex, held through each operation including the reads from the sheet. Exceptions of the
// sheet pass to the caller; what was stored before stays, within the limit.
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/core/i_sheet_revision.h"

namespace tablarium {

struct CacheEntry {
  CellValue value;
  bool valid = true;
  std::string formula;  // formula entries only
};

struct RowCache {
  std::vector<CellValue> values;  // columns 0 .. last column asked for
  platform::WallTime storedAt;
  bool valid = true;
  std::uint64_t sequence = 0;  // orders rows stored within one clock tick
};

struct CacheStatistics {
  std::uint64_t formulaEntries = 0;
  std::uint64_t valueEntries = 0;
  std::uint64_t validFormulaEntries = 0;
  std::uint64_t validValueEntries = 0;
  std::uint64_t invalidEntries = 0;
  double validRatio = std::numeric_limits<double>::quiet_NaN();  // NaN when nothing is cached
};

class CacheEngine {
 public:
  static constexpr std::uint64_t kMaxCachedRows = 100;

  // The data source must outlive the cache.
  CacheEngine(const ICellStorage& dataSource, std::uint64_t maxEntries);
  CacheEngine(const CacheEngine&) = delete;
  CacheEngine& operator=(const CacheEngine&) = delete;

  CellValue getCellValue(const CellAddress& address);
  // Same length and order as given; all look-ups first, then the misses are read.
  std::vector<CellValue> getCellValues(const std::vector<CellAddress>& addresses);
  // Bounds inclusive, row-major. An end before its start throws std::invalid_argument.
  std::vector<CellValue> getCellValuesCachedRange(std::uint64_t startRow, std::uint64_t startCol,
                                                  std::uint64_t endRow, std::uint64_t endCol);
  // Through the whole-row cache (at most kMaxCachedRows rows, the earliest stored leaves first).
  // A row read reaches up to the larger of column and lastColumn.
  CellValue getRowCachedValue(std::uint64_t row, std::uint64_t column, std::uint64_t lastColumn);
  void invalidateRowCache(std::uint64_t row);
  void clearRowCache();

  // Invalidation only marks entries; they stay counted until replaced, evicted or removed.
  void invalidateCell(const CellAddress& address);
  void invalidateRange(const CellRange& range);
  void invalidateColumn(std::uint64_t column);
  // Also drops the row from the row cache.
  void invalidateRow(std::uint64_t row);
  // Both cell tables; the row cache stays.
  void clear();
  void removeInvalidEntries();

  CacheStatistics getStatistics() const;
  // No formula entry for the cell, or one with another formula text (valid or not).
  bool isStale(const CellAddress& address, const std::string& formula) const;
  // Invalidates the cell's entries and, unless the cell is empty, reads it again into the table
  // that fits it (the formula table for a formula cell).
  void refreshCell(const CellAddress& address);
  void setMaxEntries(std::uint64_t maxEntries);
  std::uint64_t getMaxEntries() const;

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  // One cached cell: its value entry (when hasValue) and its place in the recency order. A cell
  // with only a formula entry has a slot too, so eviction reaches every entry.
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t prev = kNone;
    std::uint32_t next = kNone;
    bool hasValue = false;
    bool valid = false;
    bool computed = false;     // a formula gave the value
    std::uint64_t readAt = 0;  // the source's revision when the value was read or last checked
    CellValue value;
  };

  // Open addressing from packed address to slot number: no allocation per insert.
  class KeyIndex {
   public:
    std::uint32_t find(std::uint64_t key) const noexcept;
    void insert(std::uint64_t key, std::uint32_t slot);
    void erase(std::uint64_t key) noexcept;
    void clear() noexcept;
    std::size_t size() const noexcept { return size_; }

   private:
    static constexpr std::uint64_t kEmptyKey = std::numeric_limits<std::uint64_t>::max();
    std::size_t home(std::uint64_t key) const noexcept;
    void grow();

    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> slots_;
    std::size_t size_ = 0;
    unsigned shift_ = 64;  // 64 - log2(capacity)
  };

  static std::uint64_t keyOf(std::uint64_t row, std::uint64_t col) noexcept {
    return (row << 32) | col;
  }
  static std::uint64_t keyOf(const CellAddress& a) noexcept {
    return keyOf(a.row.value(), a.col.value());
  }
  static CellAddress addressOf(std::uint64_t key) noexcept {
    return CellAddress(RowIndex(static_cast<std::int32_t>(key >> 32)),
                       ColumnIndex(static_cast<std::int32_t>(key & 0xFFFFFFFFu)));
  }

  CellValue readSource(std::uint64_t row, std::uint64_t col, bool& computed) const;
  // The source's revision now; 0 for a source without revisions.
  std::uint64_t sourceRevision() const;
  // Whether a valid entry still holds at the source's revision `now`.
  bool holds(Slot& slot, std::uint64_t now) const;
  // The slot of the key, made at the back of the order when absent; moved to the back otherwise.
  std::uint32_t touch(std::uint64_t key);
  // A slot at the back of the order for a key known to be absent: at the limit, the least
  // recently used cell's slot, its entries dropped; else a free or new one.
  std::uint32_t claimSlot(std::uint64_t key);
  void unlink(std::uint32_t slot) noexcept;
  void moveToBack(std::uint32_t slot) noexcept;
  void linkBack(std::uint32_t slot) noexcept;
  void storeValue(std::uint64_t key, const CellValue& value, bool computed, std::uint64_t now);
  void dropSlot(std::uint32_t slot);
  // Evicts the least recently used cells until both tables together fit; the number evicted.
  std::uint64_t evictToLimit();
  std::uint64_t entryCount() const noexcept { return valueEntries_ + formulaCache_.size(); }
  void invalidateKey(std::uint64_t key);
  template <class Pred>
  void invalidateWhere(Pred&& pred);

  const ICellStorage& dataSource_;
  const ICellRevisions* revisions_;  // the same source, when it has revisions
  std::uint64_t maxEntries_;
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> freeSlots_;
  KeyIndex index_;
  std::uint32_t head_ = kNone;  // least recently used
  std::uint32_t tail_ = kNone;
  std::uint64_t valueEntries_ = 0;
  std::unordered_map<std::uint64_t, CacheEntry> formulaCache_;
  std::unordered_map<std::uint64_t, RowCache> rowCache_;
  std::uint64_t rowsStored_ = 0;
  std::uint64_t slotsRecycled_ = 0;  // evictions made by claimSlot
  struct Miss {
    std::size_t position;
    bool hadSlot;  // an invalid entry was there
  };
  std::vector<Miss> missScratch_;  // a range read's misses, kept for reuse
};

}  // namespace tablarium
