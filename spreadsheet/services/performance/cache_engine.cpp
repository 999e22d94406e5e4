/*
 * Serves cell values from a table of slots and goes to the sheet when a slot is absent, marked
 * invalid or refused by the revision check. A read finds the slot through the hash index and moves
 * a hit to the back of a list linked by slot numbers; a miss is read, stored at the back, and
 * entries over the limit leave from the front. Formula entries sit in their own map but share the
 * slots and the limit, while cached rows are separate and have their own bound. Public methods
 * lock the mutex and private helpers rely on it being held, so a helper must not call a public
 * method.
 */
#include "spreadsheet/services/performance/cache_engine.h"

#include <bit>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "spreadsheet/services/performance/trace_switch.h"

namespace tablarium {
namespace {

long long millisSince(platform::MonotonicTime start) {
  return static_cast<long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(platform::monotonicNow() - start)
          .count());
}

// The %llu format needs exactly this type, and std::uint64_t is unsigned long on some platforms.
unsigned long long ull(std::uint64_t v) {
  return static_cast<unsigned long long>(v);
}

}  // namespace

// --- KeyIndex ---

std::size_t CacheEngine::KeyIndex::home(std::uint64_t key) const noexcept {
  // The product's high bits depend on every bit of the key, row and column alike.
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
}

// The size check also covers a table without storage, where the mask would wrap around. The loop
// needs no other end condition: insert keeps at least half of the places empty, so every probe
// meets either the key or kEmptyKey. For the same reason no cell may have the all-ones key.
std::uint32_t CacheEngine::KeyIndex::find(std::uint64_t key) const noexcept {
  if (size_ == 0) return kNone;
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t i = home(key);; i = (i + 1) & mask) {
    if (keys_[i] == key) return slots_[i];
    if (keys_[i] == kEmptyKey) return kNone;
  }
}

void CacheEngine::KeyIndex::grow() {
  const std::size_t capacity = keys_.empty() ? 1024 : keys_.size() * 2;
  std::vector<std::uint64_t> oldKeys(capacity, kEmptyKey);
  std::vector<std::uint32_t> oldSlots(capacity, kNone);
  // Both new arrays exist before the first swap, so a failed allocation leaves the table as it
  // was.
  oldKeys.swap(keys_);
  oldSlots.swap(slots_);
  // A capacity of 1024 gives a shift of 54, and the top 10 bits of the product are a home from 0
  // to 1023. The capacity must stay a power of two for this and for the mask. As the shift changes
  // with each growth, every key has to be placed again.
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t j = 0; j < oldKeys.size(); ++j) {
    if (oldKeys[j] == kEmptyKey) continue;
    std::size_t i = home(oldKeys[j]);
    while (keys_[i] != kEmptyKey) i = (i + 1) & mask;
    keys_[i] = oldKeys[j];
    slots_[i] = oldSlots[j];
  }
}

// The key must be absent: nothing here looks for it, and a second copy would survive an erase. The
// table doubles before it would be more than half full; with 1024 places the 513th key triggers
// it, as 513 * 2 exceeds 1024.
void CacheEngine::KeyIndex::insert(std::uint64_t key, std::uint32_t slot) {
  if ((size_ + 1) * 2 > keys_.size()) grow();
  const std::size_t mask = keys_.size() - 1;
  std::size_t i = home(key);
  while (keys_[i] != kEmptyKey) i = (i + 1) & mask;
  keys_[i] = key;
  slots_[i] = slot;
  ++size_;
}

// Backward-shift deletion keeps every probe chain unbroken without tombstones.
void CacheEngine::KeyIndex::erase(std::uint64_t key) noexcept {
  if (size_ == 0) return;
  const std::size_t mask = keys_.size() - 1;
  std::size_t i = home(key);
  while (keys_[i] != key) {
    if (keys_[i] == kEmptyKey) return;
    i = (i + 1) & mask;
  }
  // Example with 8 places and the hole at 6: a key at 7 with home 7 stays, as its probe never
  // crosses the hole. A key at 0 with home 6 was pushed past it and would no longer be found, so
  // it moves to 6 and the hole is now at 0. The scan ends at the first empty place.
  for (std::size_t j = (i + 1) & mask; keys_[j] != kEmptyKey; j = (j + 1) & mask) {
    const std::size_t h = home(keys_[j]);
    // Move j into the hole at i when its home does not lie cyclically in (i, j].
    const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
    if (stays) continue;
    keys_[i] = keys_[j];
    slots_[i] = slots_[j];
    i = j;
  }
  keys_[i] = kEmptyKey;
  slots_[i] = kNone;
  --size_;
}

void CacheEngine::KeyIndex::clear() noexcept {
  keys_.clear();
  slots_.clear();
  size_ = 0;
}

// --- recency ---

CacheEngine::CacheEngine(const ICellStorage& dataSource, std::uint64_t maxEntries)
    : dataSource_(dataSource),
      revisions_(dynamic_cast<const ICellRevisions*>(&dataSource)),
      maxEntries_(maxEntries) {}

// Only a source with revisions can report that a formula gave the value. For others the flag stays
// false, which does no harm because holds accepts their entries before looking at it.
CellValue CacheEngine::readSource(std::uint64_t row, std::uint64_t col, bool& computed) const {
  computed = false;
  if (revisions_ != nullptr) return revisions_->readCellValue(CellAddress(row, col), computed);
  return dataSource_.getCellValue(CellAddress(row, col));
}

std::uint64_t CacheEngine::sourceRevision() const {
  return revisions_ != nullptr ? revisions_->revision() : 0;
}

// Example at revision 9 with a value read at 7: a computed one is refused, a stored one is kept if
// its stored revision is 7 or lower, and its readAt then becomes 9. The caller must have checked
// hasValue and valid before.
bool CacheEngine::holds(Slot& slot, std::uint64_t now) const {
  if (revisions_ == nullptr || slot.readAt == now) return true;
  if (slot.computed || revisions_->storedRevision(addressOf(slot.key)) > slot.readAt) return false;
  slot.readAt = now;  // unchanged since: later hits at this revision skip the column check
  return true;
}

// A missing neighbour means the slot was an end of the list, so head_ or tail_ moves instead. Both
// links are reset, so code that walks the list must save next before it unlinks a slot.
void CacheEngine::unlink(std::uint32_t s) noexcept {
  Slot& slot = slots_[s];
  if (slot.prev != kNone)
    slots_[slot.prev].next = slot.next;
  else
    head_ = slot.next;
  if (slot.next != kNone)
    slots_[slot.next].prev = slot.prev;
  else
    tail_ = slot.prev;
  slot.prev = slot.next = kNone;
}

void CacheEngine::linkBack(std::uint32_t s) noexcept {
  Slot& slot = slots_[s];
  slot.prev = tail_;
  slot.next = kNone;
  if (tail_ != kNone)
    slots_[tail_].next = s;
  else
    head_ = s;
  tail_ = s;
}

void CacheEngine::moveToBack(std::uint32_t s) noexcept {
  if (s == tail_) return;
  unlink(s);
  linkBack(s);
}

std::uint32_t CacheEngine::touch(std::uint64_t key) {
  const std::uint32_t s = index_.find(key);
  if (s == kNone) return claimSlot(key);
  moveToBack(s);
  return s;
}

std::uint32_t CacheEngine::claimSlot(std::uint64_t key) {
  std::uint32_t s;
  // The comparison includes equality because the caller is about to add an entry: with a limit of
  // 1000 and 1000 entries, one cell leaves first and the count returns to 1000. With a limit of 0
  // and an empty list a slot is still made, and evictToLimit removes it afterwards.
  if (entryCount() >= maxEntries_ && head_ != kNone) {
    // Reusing the evicted slot spares the free list and keeps the slots at the limit's size.
    s = head_;
    ++slotsRecycled_;
    Slot& old = slots_[s];
    if (old.hasValue) --valueEntries_;
    if (!formulaCache_.empty()) formulaCache_.erase(old.key);
    // The index entry goes while the slot still has its old key; afterwards that key would lead to
    // another cell's value.
    index_.erase(old.key);
    unlink(s);
    old.hasValue = false;
    old.valid = false;
  } else if (!freeSlots_.empty()) {
    s = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    s = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  slots_[s].key = key;
  index_.insert(key, s);
  linkBack(s);
  return s;
}

void CacheEngine::storeValue(std::uint64_t key, const CellValue& value, bool computed,
                             std::uint64_t now) {
  Slot& slot = slots_[touch(key)];
  // The count rises only when the slot had no value entry. Replacing an invalid value leaves it
  // alone, since invalid entries are still counted.
  if (!slot.hasValue) ++valueEntries_;
  slot.hasValue = true;
  slot.valid = true;
  slot.computed = computed;
  slot.readAt = now;
  slot.value = value;
}

// Takes the cell out of both tables, the index and the list before its number goes to the free
// list. The slot must be in the list; dropping it twice would hand one number to two cells.
void CacheEngine::dropSlot(std::uint32_t s) {
  Slot& slot = slots_[s];
  if (slot.hasValue) --valueEntries_;
  if (!formulaCache_.empty()) formulaCache_.erase(slot.key);
  index_.erase(slot.key);
  unlink(s);
  slot.hasValue = false;
  slot.valid = false;
  // A free slot may wait long for reuse, so it should not hold on to the old value's memory.
  slot.value = CellValue();
  freeSlots_.push_back(s);
}

// A cell with both a value and a formula entry lowers the count by two but is one eviction in the
// result.
std::uint64_t CacheEngine::evictToLimit() {
  std::uint64_t evicted = 0;
  while (entryCount() > maxEntries_ && head_ != kNone) {
    dropSlot(head_);
    ++evicted;
  }
  return evicted;
}

// --- reads ---

CellValue CacheEngine::getCellValue(const CellAddress& address) {
  std::lock_guard lock(mutex_);
  // Taken before the read, so that if the source changes meanwhile the entry has the older
  // revision and is checked again, rather than passing as current.
  const std::uint64_t now = sourceRevision();
  const std::uint64_t key = keyOf(address);
  const std::uint32_t s = index_.find(key);
  if (s != kNone && slots_[s].hasValue && slots_[s].valid && holds(slots_[s], now)) {
    moveToBack(s);
    return slots_[s].value;
  }
  bool computed = false;
  CellValue value = readSource(key >> 32, key & 0xFFFFFFFFu, computed);
  storeValue(key, value, computed, now);
  evictToLimit();
  return value;
}

std::vector<CellValue> CacheEngine::getCellValues(const std::vector<CellAddress>& addresses) {
  std::lock_guard lock(mutex_);
  const std::uint64_t now = sourceRevision();
  std::vector<CellValue> result(addresses.size());
  std::vector<std::size_t> misses;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::uint64_t key = keyOf(addresses[i]);
    const std::uint32_t s = index_.find(key);
    if (s != kNone && slots_[s].hasValue && slots_[s].valid && holds(slots_[s], now)) {
      moveToBack(s);
      // Hits are copied before any miss is stored, because storing a miss may evict the very slot
      // that a hit came from.
      result[i] = slots_[s].value;
    } else {
      misses.push_back(i);
    }
  }
  try {
    // An address given twice and not cached is in the list twice and read twice; the second store
    // finds the first one's slot and overwrites it.
    for (const std::size_t i : misses) {
      const std::uint64_t key = keyOf(addresses[i]);
      bool computed = false;
      result[i] = readSource(key >> 32, key & 0xFFFFFFFFu, computed);
      storeValue(key, result[i], computed, now);
    }
  } catch (...) {
    evictToLimit();
    throw;
  }
  evictToLimit();
  return result;
}

std::vector<CellValue> CacheEngine::getCellValuesCachedRange(std::uint64_t startRow,
                                                             std::uint64_t startCol,
                                                             std::uint64_t endRow,
                                                             std::uint64_t endCol) {
  // Must come before the sizes are computed: the subtraction is unsigned and would wrap around to
  // a huge count.
  if (endRow < startRow || endCol < startCol)
    throw std::invalid_argument("Cache range end lies before its start");
  const bool trace = viewportTraceEnabled();
  const platform::MonotonicTime start =
      trace ? platform::monotonicNow() : platform::MonotonicTime{};
  TBL_TRACEF("[CACHE DEBUG] ", "getCellValuesCachedRange START: rows %llu-%llu, cols %llu-%llu",
             ull(startRow), ull(endRow), ull(startCol), ull(endCol));
  std::lock_guard lock(mutex_);
  TBL_TRACEF("[CACHE DEBUG] ", "Lock acquired in %lld ms", millisSince(start));
  const std::uint64_t now = sourceRevision();

  const std::uint64_t rows = endRow - startRow + 1;
  const std::uint64_t cols = endCol - startCol + 1;
  const std::uint64_t cellCount = rows * cols;
  std::vector<CellValue> result(static_cast<std::size_t>(cellCount));
  TBL_TRACEF("[CACHE DEBUG] ", "Phase 1: Checking cache for %llu cells", ull(cellCount));

  const platform::MonotonicTime phase1 = trace ? platform::monotonicNow() : start;
  missScratch_.clear();
  std::size_t pos = 0;
  for (std::uint64_t r = startRow; r <= endRow; ++r) {
    for (std::uint64_t c = startCol; c <= endCol; ++c, ++pos) {
      const std::uint64_t key = keyOf(r, c);
      const std::uint32_t s = index_.find(key);
      if (s != kNone && slots_[s].hasValue && slots_[s].valid && holds(slots_[s], now)) {
        moveToBack(s);
        result[pos] = slots_[s].value;
      } else {
        // An existing slot counts as a miss when its value is invalid or outdated, or when the
        // cell has only a formula entry.
        missScratch_.push_back(Miss{pos, s != kNone});
      }
    }
    if (trace && (r - startRow) % 10 == 0) {
      const long long ms = millisSince(phase1);
      if (ms > 100)
        TBL_TRACEF("[CACHE WARNING] ", "Phase 1 slow: processed %llu/%llu rows in %lld ms",
                   ull(r - startRow + 1), ull(rows), ms);
    }
  }
  const std::uint64_t misses = missScratch_.size();
  TBL_TRACEF("[CACHE DEBUG] ", "Phase 1 complete: %llu cache hits, %llu misses, took %lld ms",
             ull(cellCount - misses), ull(misses), trace ? millisSince(phase1) : 0LL);

  if (misses != 0) {
    TBL_TRACEF("[CACHE DEBUG] ", "Phase 2: Fetching %llu cache misses", ull(misses));
    const platform::MonotonicTime phase2 = trace ? platform::monotonicNow() : start;
    const std::uint64_t recycledBefore = slotsRecycled_;
    try {
      for (std::size_t j = 0; j < missScratch_.size(); ++j) {
        const std::size_t at = missScratch_[j].position;
        // Undoes the row-major numbering: in a range from row 10, column 3 with 4 columns,
        // position 6 is row 10 + 1 and column 3 + 2.
        const std::uint64_t r = startRow + at / cols;
        const std::uint64_t c = startCol + at % cols;
        bool computed = false;
        if (trace) {
          const platform::MonotonicTime readStart = platform::monotonicNow();
          result[at] = readSource(r, c, computed);
          const long long ms = millisSince(readStart);
          if (ms > 10)
            TBL_TRACEF("[CACHE WARNING] ", "Slow getCellValue at [%llu,%llu]: %lld ms", ull(r),
                       ull(c), ms);
        } else {
          result[at] = readSource(r, c, computed);
        }
        // The range's keys are distinct, so a key absent in phase 1 is absent still.
        const std::uint64_t key = keyOf(r, c);
        // The slot seen in phase 1 may have been evicted by an earlier miss of this range, so
        // storeValue looks the key up again. Keys without a slot skip that look-up.
        if (missScratch_[j].hadSlot) {
          storeValue(key, result[at], computed, now);
        } else {
          Slot& slot = slots_[claimSlot(key)];
          slot.hasValue = true;
          slot.valid = true;
          slot.computed = computed;
          slot.readAt = now;
          slot.value = result[at];
          // No test is needed here, because claimSlot returns a slot without a value entry whether
          // it is recycled, free or new.
          ++valueEntries_;
        }
        if (j != 0 && j % 100 == 0)
          TBL_TRACEF("[CACHE DEBUG] ", "Phase 2 progress: %llu/%llu cells fetched in %lld ms",
                     ull(j), ull(misses), millisSince(phase2));
      }
    } catch (...) {
      // Needed because a value added to a cell that had only a formula entry takes no other cell's
      // place, so the count can be above the limit when a later read throws.
      evictToLimit();
      throw;
    }
    TBL_TRACEF("[CACHE DEBUG] ", "Phase 2 complete: took %lld ms", millisSince(phase2));

    TBL_TRACEF("[CACHE DEBUG] ", "Phase 3: Cache eviction (cache size: %llu, max: %llu)",
               ull(valueEntries_), ull(maxEntries_));
    const platform::MonotonicTime phase3 = trace ? platform::monotonicNow() : start;
    // Misses already took the slots of the least recently used cells as they were stored.
    const std::uint64_t evicted = evictToLimit() + (slotsRecycled_ - recycledBefore);
    if (evicted != 0)
      TBL_TRACEF("[CACHE DEBUG] ", "Evicted %llu entries in %lld ms", ull(evicted),
                 millisSince(phase3));
  }

  if (trace) {
    const long long total = millisSince(start);
    TBL_TRACEF("[CACHE DEBUG] ", "getCellValuesCachedRange COMPLETE: total %lld ms", total);
    if (total > 1000)
      TBL_TRACEF("[CACHE ERROR] ", "SLOW OPERATION: took %lld ms for %llu cells!", total,
                 ull(cellCount));
  }
  return result;
}

CellValue CacheEngine::getRowCachedValue(std::uint64_t row, std::uint64_t column,
                                         std::uint64_t lastColumn) {
  std::lock_guard lock(mutex_);
  // Cached rows are served without asking for the source's revision. A row that was stored too
  // short for the column is read again as a whole.
  const auto it = rowCache_.find(row);
  if (it != rowCache_.end() && it->second.valid && column < it->second.values.size())
    return it->second.values[column];

  // Column 12 with a last column of 9 reads columns 0 to 12, which is 13 values.
  const std::uint64_t last = column > lastColumn ? column : lastColumn;
  RowCache fresh;
  fresh.values.reserve(static_cast<std::size_t>(last + 1));
  for (std::uint64_t c = 0; c <= last; ++c) {
    bool computed = false;
    fresh.values.push_back(readSource(row, c, computed));
  }
  fresh.storedAt = platform::wallNow();
  fresh.sequence = ++rowsStored_;
  // Copied before the move empties fresh. The copy also keeps the answer independent of the
  // eviction below.
  CellValue answer = fresh.values[static_cast<std::size_t>(column)];
  rowCache_[row] = std::move(fresh);

  if (rowCache_.size() > kMaxCachedRows) {
    // A linear search is enough, as the map holds at most kMaxCachedRows + 1 rows here. Rows with
    // equal times are ordered by sequence, so the earlier stored one leaves.
    auto oldest = rowCache_.begin();
    for (auto r = rowCache_.begin(); r != rowCache_.end(); ++r) {
      const RowCache& a = r->second;
      const RowCache& b = oldest->second;
      if (a.storedAt < b.storedAt || (a.storedAt == b.storedAt && a.sequence < b.sequence))
        oldest = r;
    }
    rowCache_.erase(oldest);
  }
  return answer;
}

void CacheEngine::invalidateRowCache(std::uint64_t row) {
  std::lock_guard lock(mutex_);
  rowCache_.erase(row);
}

void CacheEngine::clearRowCache() {
  std::lock_guard lock(mutex_);
  rowCache_.clear();
}

// --- invalidation ---

void CacheEngine::invalidateKey(std::uint64_t key) {
  const std::uint32_t s = index_.find(key);
  // Returning here misses no formula entry, since a cell with one always has a slot as well.
  if (s == kNone) return;
  slots_[s].valid = false;
  const auto f = formulaCache_.find(key);
  if (f != formulaCache_.end()) f->second.valid = false;
}

template <class Pred>
void CacheEngine::invalidateWhere(Pred&& pred) {
  // Follows the recency list, so free slots and their old keys are never visited. Marking an entry
  // changes no links, which keeps the walk valid.
  for (std::uint32_t s = head_; s != kNone; s = slots_[s].next) {
    if (pred(slots_[s].key)) invalidateKey(slots_[s].key);
  }
}

void CacheEngine::invalidateCell(const CellAddress& address) {
  std::lock_guard lock(mutex_);
  invalidateKey(keyOf(address));
}

void CacheEngine::invalidateRange(const CellRange& range) {
  std::lock_guard lock(mutex_);
  // A cleared column spans a million addresses but the cache holds at most its limit: walk
  // whichever is smaller.
  if (static_cast<std::uint64_t>(range.cellCount64()) <= index_.size()) {
    range.forEachCell([&](const CellAddress& a) {
      invalidateKey(keyOf(a));
      return 0;
    });
    return;
  }
  invalidateWhere([&](std::uint64_t key) { return range.contains(addressOf(key)); });
}

void CacheEngine::invalidateColumn(std::uint64_t column) {
  std::lock_guard lock(mutex_);
  invalidateWhere([&](std::uint64_t key) { return (key & 0xFFFFFFFFu) == column; });
}

void CacheEngine::invalidateRow(std::uint64_t row) {
  std::lock_guard lock(mutex_);
  invalidateWhere([&](std::uint64_t key) { return (key >> 32) == row; });
  rowCache_.erase(row);
}

void CacheEngine::clear() {
  std::lock_guard lock(mutex_);
  // Give back what an oversized range read left; the limit's worth is reused.
  if (slots_.capacity() > 2 * (maxEntries_ + 1)) {
    // clear() would keep the capacity, so the storage is swapped away. With a limit of 1000 this
    // happens when capacity exceeds 2002 slots. The free list has to go in both branches, as its
    // numbers point into slots_.
    std::vector<Slot>().swap(slots_);
    std::vector<std::uint32_t>().swap(freeSlots_);
  } else {
    slots_.clear();
    freeSlots_.clear();
  }
  index_.clear();
  head_ = tail_ = kNone;
  valueEntries_ = 0;
  formulaCache_.clear();
}

void CacheEngine::removeInvalidEntries() {
  std::lock_guard lock(mutex_);
  // Formula entries go first, because the loop below keeps a slot as long as its cell still has
  // one.
  std::erase_if(formulaCache_, [](const auto& entry) { return !entry.second.valid; });
  for (std::uint32_t s = head_; s != kNone;) {
    Slot& slot = slots_[s];
    // Saved now because dropSlot resets the slot's links.
    const std::uint32_t next = slot.next;
    if (slot.hasValue && !slot.valid) {
      slot.hasValue = false;
      slot.value = CellValue();
      --valueEntries_;
    }
    if (!slot.hasValue && !formulaCache_.contains(slot.key)) dropSlot(s);
    s = next;
  }
}

// --- statistics and upkeep ---

CacheStatistics CacheEngine::getStatistics() const {
  std::lock_guard lock(mutex_);
  CacheStatistics stats;
  stats.formulaEntries = formulaCache_.size();
  stats.valueEntries = valueEntries_;
  for (const auto& [key, entry] : formulaCache_) stats.validFormulaEntries += entry.valid ? 1 : 0;
  // Looks at the valid marks alone, without asking the source for revisions. A cell with both
  // entries counts twice; 3 valid out of 4 entries give 1 invalid and a ratio of 0.75.
  for (std::uint32_t s = head_; s != kNone; s = slots_[s].next) {
    if (slots_[s].hasValue && slots_[s].valid) ++stats.validValueEntries;
  }
  const std::uint64_t all = stats.formulaEntries + stats.valueEntries;
  const std::uint64_t valid = stats.validFormulaEntries + stats.validValueEntries;
  stats.invalidEntries = all - valid;
  if (all != 0) stats.validRatio = static_cast<double>(valid) / static_cast<double>(all);
  return stats;
}

bool CacheEngine::isStale(const CellAddress& address, const std::string& formula) const {
  std::lock_guard lock(mutex_);
  const auto f = formulaCache_.find(keyOf(address));
  return f == formulaCache_.end() || f->second.formula != formula;
}

void CacheEngine::refreshCell(const CellAddress& address) {
  std::lock_guard lock(mutex_);
  const std::uint64_t key = keyOf(address);
  invalidateKey(key);
  const Cell cell = dataSource_.getCell(address);
  // The entries of an emptied cell stay, marked invalid and still counted, until they are evicted
  // or removed.
  if (cell.isEmpty()) return;
  CellValue value = dataSource_.getCellValue(address);
  if (cell.hasFormula()) {
    // Gives the formula entry its slot; without one, eviction could never reach it. The value
    // entry, if there is one, stays invalid, so the next value read goes to the sheet.
    touch(key);
    formulaCache_[key] = CacheEntry{std::move(value), true, cell.getFormula()};
  } else {
    storeValue(key, value, false, sourceRevision());
  }
  evictToLimit();
}

void CacheEngine::setMaxEntries(std::uint64_t maxEntries) {
  std::lock_guard lock(mutex_);
  maxEntries_ = maxEntries;
  // A lower limit takes effect at once, with the least recently used cells leaving first.
  evictToLimit();
}

std::uint64_t CacheEngine::getMaxEntries() const {
  std::lock_guard lock(mutex_);
  return maxEntries_;
}

}  // namespace tablarium
