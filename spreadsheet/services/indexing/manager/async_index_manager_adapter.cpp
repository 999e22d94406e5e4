/*
 * Puts one AsyncIndexManager behind the sheet's index interface and keeps, beside it, a map from
 * column to the hint its build was requested with. Most builds first turn hint and values into a
 * type code, hand the code to the manager and store the hint itself, so a later rebuild of a dirty
 * column can resolve it afresh against new values. Searches and status calls go straight through
 * to the manager. The map has its own mutex, and calls that remove, clear or rearrange columns
 * update the manager first and the map after it, so hints follow their columns.
 */
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"

#include <cmath>

#include "platform/log.h"

namespace tablarium {
namespace {

// What a column holds, counted once for either form of its values.
struct KindCounts {
  // Empty doubles as "none seen yet". Only the numeric hint reads this field.
  CellType firstNumberLike = CellType::Empty;
  // The total also takes in non-empty cells of a kind with no counter here, so it can exceed the
  // sum of the others.
  std::uint64_t total = 0, texts = 0, numbers = 0, bools = 0, dates = 0, times = 0, dateTimes = 0;
};

// Hints are tried before the counts. `empty` says the column has no entries at all, which is not
// the same as a zero total, where entries may exist and all be blank.
std::int32_t resolveFromCounts(const KindCounts& k, bool empty, IndexTypeHint hint) {
  // With a numeric hint the first number-like cell settles the type, whatever the majority is. A
  // column of blanks or texts alone becomes a number column, while one without entries falls
  // through to the zero total and gets no type.
  if (hint == kIndexHintNumeric && !empty) {
    switch (k.firstNumberLike) {
      case CellType::Date:
        return kIndexTypeDate;
      case CellType::Time:
        return kIndexTypeTime;
      case CellType::DateTime:
        return kIndexTypeDateTime;
      default:
        return kIndexTypeNumber;
    }
  }
  if (hint == kIndexHintText) return kIndexTypeText;
  if (hint == kIndexHintBoolean) return kIndexTypeBoolean;
  if (k.total == 0) return kIndexTypeNone;
  // Dates and times need a strict majority of the non-empty cells. Of 5 cells half is 2, so 3
  // dates are enough; of 4 cells half is also 2, so 2 dates are not.
  const std::uint64_t half = k.total / 2;
  if (k.dates > half) return kIndexTypeDate;
  if (k.times > half) return kIndexTypeTime;
  if (k.dateTimes > half) return kIndexTypeDateTime;
  // Numbers win ties, even at zero: 2 dates and 2 times give no majority and no numbers, texts or
  // booleans, so the result is a number column. Between texts and booleans a tie goes to text.
  if (k.numbers >= k.texts && k.numbers >= k.bools) return kIndexTypeNumber;
  return k.texts < k.bools ? kIndexTypeBoolean : kIndexTypeText;
}

}  // namespace

std::int32_t resolveIndexType(const ColumnValues& values, IndexTypeHint hint) {
  KindCounts k;
  for (const CellValue& v : values) {
    // Blanks stay out of the total so they cannot dilute a majority: 3 dates among 10 blanks still
    // make a date column.
    if (v.isEmpty()) continue;
    ++k.total;
    const CellType type = v.getType();
    const bool numberLike = type == CellType::Number || type == CellType::Date ||
                            type == CellType::Time || type == CellType::DateTime;
    if (numberLike && k.firstNumberLike == CellType::Empty) k.firstNumberLike = type;
    k.texts += type == CellType::Text ? 1 : 0;
    k.numbers += type == CellType::Number ? 1 : 0;
    k.bools += type == CellType::Boolean ? 1 : 0;
    k.dates += type == CellType::Date ? 1 : 0;
    k.times += type == CellType::Time ? 1 : 0;
    k.dateTimes += type == CellType::DateTime ? 1 : 0;
  }
  return resolveFromCounts(k, values.empty(), hint);
}

// Takes the counts the compact column reports instead of walking cells here. Both overloads must
// count alike, or the same data would get a different type depending on its form.
std::int32_t resolveIndexType(const CompactColumn& values, IndexTypeHint hint) {
  KindCounts k;
  k.firstNumberLike = values.firstNumberLike();
  k.total = values.nonEmptyCount();
  k.texts = values.count(CellType::Text);
  k.numbers = values.count(CellType::Number);
  k.bools = values.count(CellType::Boolean);
  k.dates = values.count(CellType::Date);
  k.times = values.count(CellType::Time);
  k.dateTimes = values.count(CellType::DateTime);
  return resolveFromCounts(k, values.empty(), hint);
}

AsyncIndexManagerAdapter::AsyncIndexManagerAdapter(std::size_t workers)
    : manager_(std::make_unique<AsyncIndexManager>(workers)) {}

// The switch is held by the platform layer and not by an object, so it applies to all adapters at
// once.
void AsyncIndexManagerAdapter::setQueryDiagnostics(bool on) noexcept {
  platform::setValueLogEnabled(on);
}

// Hands over the hint itself and not a type code, so the values are not scanned on the calling
// thread here.
void AsyncIndexManagerAdapter::rebuildInBackground(std::uint64_t column, ColumnValues values,
                                                   IndexTypeHint hint, std::uint64_t firstRow) {
  recordHint(column, hint);
  manager_->rebuildInBackground(column, std::move(values), hint, firstRow);
}

void AsyncIndexManagerAdapter::setDataProvider(ColumnDataProvider provider) {
  manager_->setDataProvider(std::move(provider));
}

void AsyncIndexManagerAdapter::beginBatch(std::uint64_t columns) {
  manager_->beginBatch(columns);
}

void AsyncIndexManagerAdapter::recordHint(std::uint64_t column, IndexTypeHint hint) {
  std::lock_guard<std::mutex> lock(hintsLock_);
  typeHints_[column] = hint;
}

// No value means that no hint is stored for the column, which differs from a stored hint that asks
// for detection.
std::optional<IndexTypeHint> AsyncIndexManagerAdapter::typeHint(std::uint64_t column) const {
  std::lock_guard<std::mutex> lock(hintsLock_);
  const auto it = typeHints_.find(column);
  if (it == typeHints_.end()) return std::nullopt;
  return it->second;
}

void AsyncIndexManagerAdapter::buildIndexAsync(std::uint64_t column, ColumnValues values,
                                               IndexTypeHint hint) {
  // The type must be resolved before the hand-off, because the values are moved away there.
  const std::int32_t code = resolveIndexType(values, hint);
  recordHint(column, hint);
  manager_->forceAsyncBuild(column, std::move(values), code);
}

void AsyncIndexManagerAdapter::buildIndexAsync(std::uint64_t column,
                                               std::shared_ptr<const CompactColumn> values,
                                               IndexTypeHint hint, bool waitForRoom, bool withFuzzy,
                                               std::uint64_t firstRow,
                                               std::shared_ptr<const FollowedColumn> followed) {
  // A null column is passed on with the "nothing to index" code; only a real one may be
  // dereferenced.
  const std::int32_t code = values ? resolveIndexType(*values, hint) : kIndexTypeNone;
  // A followed column may have moved since the request, so its present place is asked for. This
  // has to come before the hand-off, which moves `followed` away.
  const std::optional<std::uint64_t> at =
      followed ? manager_->columnNow(*followed) : std::optional<std::uint64_t>(column);
  // The hint after the hand-off, which ends a batch column however it goes: a hint that failed
  // to go in before it left the column uncounted.
  manager_->forceAsyncBuild(column, std::move(values), code, waitForRoom, withFuzzy, firstRow,
                            std::move(followed));
  // If the followed column has no present place, there is no key to store the hint under and it is
  // dropped.
  if (at) recordHint(*at, hint);
}

void AsyncIndexManagerAdapter::buildIndex(std::uint64_t column, const ColumnValues& values,
                                          IndexTypeHint hint) {
  const std::int32_t code = resolveIndexType(values, hint);
  recordHint(column, hint);
  manager_->buildIndex(column, values, code);
}

void AsyncIndexManagerAdapter::rebuildIndex(std::uint64_t column, const ColumnValues& values,
                                            IndexTypeHint hint) {
  // Removes through the manager directly and not through removeIndex, since buildIndex overwrites
  // the stored hint anyway.
  if (hasIndex(column)) manager_->removeIndex(column);
  buildIndex(column, values, hint);
}

void AsyncIndexManagerAdapter::removeIndex(std::uint64_t column) {
  manager_->removeIndex(column);
  // Locked only after the manager call has returned. hintsLock_ is never held while the manager
  // runs, here or elsewhere in this class, so the two cannot wait on each other's locks.
  std::lock_guard<std::mutex> lock(hintsLock_);
  typeHints_.erase(column);
}

bool AsyncIndexManagerAdapter::hasIndex(std::uint64_t column) const {
  return manager_->hasIndex(column);
}

std::optional<IndexInfo> AsyncIndexManagerAdapter::getIndexInfo(std::uint64_t column) const {
  if (!hasIndex(column)) return std::nullopt;
  const std::int32_t t = manager_->getIndexType(column);
  const std::uint64_t n = manager_->getIndexEntryCount(column);
  IndexInfo info;
  // Type codes other than 1, 2 and 3 are all reported as HASH.
  info.kind = t == 1 ? "TEXT" : t == 2 ? "NUMERIC" : t == 3 ? "BOOLEAN" : "HASH";
  // An estimate from the entry count, not a measurement: 1000 entries give 16256 bytes for type 1
  // and 8064 for type 2, and the remaining types get a flat 128.
  info.memoryBytes = t == 1 ? n * 16 + 256 : t == 2 ? n * 8 + 64 : 128;
  info.rebuilding = manager_->isColumnRebuilding(column);
  return info;
}

// The result can be null even when the column has an index, because the manager wraps text and
// number indexes only.
std::shared_ptr<IColumnIndex> AsyncIndexManagerAdapter::getColumnIndex(std::uint64_t column) const {
  if (!hasIndex(column)) return nullptr;
  return manager_->getColumnIndex(column);
}

void AsyncIndexManagerAdapter::markDirty(std::uint64_t column) {
  manager_->markDirty(column);
}

IndexRows AsyncIndexManagerAdapter::searchExact(std::uint64_t column,
                                                const CellValue& value) const {
  // Checked first so that the value is turned into text, and shown in the log, only while
  // diagnostics are on.
  if (platform::valueLogEnabled()) {
    TBL_LOG("[DEBUG] ", "AsyncIndexManagerAdapter.searchExact - column=", column,
            ", value=", value.toString());
  }
  return manager_->searchExact(column, value);
}

IndexRows AsyncIndexManagerAdapter::searchRange(std::uint64_t column, const CellValue& low,
                                                const CellValue& high) const {
  return manager_->searchRange(column, low, high);
}

// Only a "%" at either end is special; one in the middle is searched for literally. "%abc%" and
// "%abc" become a contains search for "abc", "abc%" a prefix search, and "abc" an exact text
// search.
IndexRows AsyncIndexManagerAdapter::searchPattern(std::uint64_t column,
                                                  const std::string& pattern) const {
  const bool lead = !pattern.empty() && pattern.front() == '%';
  const bool trail = !pattern.empty() && pattern.back() == '%';
  std::string inner = pattern;
  if (lead) inner.erase(0, 1);
  // For the pattern "%" both flags refer to the same character. The first erase leaves nothing,
  // and pop_back on an empty string is undefined, hence the check.
  if (trail && !inner.empty()) inner.pop_back();
  if (lead) return searchContains(column, inner);
  if (trail) return searchPrefix(column, inner);
  return searchExact(column, CellValue(pattern));
}

IndexRows AsyncIndexManagerAdapter::searchPrefix(std::uint64_t column,
                                                 const std::string& prefix) const {
  return manager_->searchPrefix(column, prefix);
}

IndexRows AsyncIndexManagerAdapter::searchContains(std::uint64_t column,
                                                   const std::string& text) const {
  return manager_->searchContains(column, text);
}

// HMT builds take no hint and leave the stored ones alone.
bool AsyncIndexManagerAdapter::buildHMTIndex(std::uint64_t column, const ColumnValues& values) {
  return manager_->buildHMTIndex(column, values);
}

bool AsyncIndexManagerAdapter::buildHMTIndex(std::uint64_t column, const CompactColumn& values) {
  return manager_->buildHMTIndex(column, values);
}

bool AsyncIndexManagerAdapter::hasHMTIndex(std::uint64_t column) const {
  return manager_->hasHMT(column);
}

void AsyncIndexManagerAdapter::rebuildDirtyIndexes(
    const std::map<std::uint64_t, ColumnValues>& columns) {
  for (const auto& [column, values] : columns) {
    if (!manager_->isDirty(column)) continue;
    // typeHint releases its lock before buildIndex takes it again to store the hint. A column that
    // had none is stored with the detect hint from here on.
    buildIndex(column, values, typeHint(column).value_or(kIndexHintDetect));
  }
}

bool AsyncIndexManagerAdapter::isRebuilding() const {
  return manager_->isRebuilding();
}

double AsyncIndexManagerAdapter::getRebuildProgress() const {
  return manager_->getRebuildProgress();
}

IndexBuildStatus AsyncIndexManagerAdapter::getStatus() const {
  return manager_->getStatus();
}

void AsyncIndexManagerAdapter::setProgressCallback(IndexProgressCallback callback) {
  manager_->setProgressCallback(std::move(callback));
}

void AsyncIndexManagerAdapter::setStatusCallback(IndexStatusCallback callback) {
  manager_->setStatusCallback(std::move(callback));
}

void AsyncIndexManagerAdapter::clearAll() {
  manager_->clearAll();
  std::lock_guard<std::mutex> lock(hintsLock_);
  typeHints_.clear();
}

IndexBytes AsyncIndexManagerAdapter::serialize() const {
  return manager_->serialize();
}

bool AsyncIndexManagerAdapter::deserialize(const IndexBytes& bytes) {
  return manager_->deserialize(bytes);
}

void AsyncIndexManagerAdapter::moveColumn(std::uint64_t from, std::uint64_t to) {
  // A single move is expressed as a shift, so indexes and hints are rearranged by one path.
  shiftColumns(ColumnShift::move(from, to));
}

void AsyncIndexManagerAdapter::shiftColumns(const ColumnShift& shift) {
  manager_->shiftColumnIndexes(shift);
  std::lock_guard<std::mutex> lock(hintsLock_);
  shift.apply(typeHints_);
}

void AsyncIndexManagerAdapter::swapColumns(std::uint64_t a, std::uint64_t b) {
  manager_->swapColumnIndexes(a, b);
  std::lock_guard<std::mutex> lock(hintsLock_);
  const auto ia = typeHints_.find(a);
  const auto ib = typeHints_.find(b);
  // Both hints are copied out before the erases, which invalidate the iterators. If only a has a
  // hint, afterwards only b has it; with a equal to b the hint is put back unchanged.
  const std::optional<IndexTypeHint> ha =
      ia == typeHints_.end() ? std::nullopt : std::optional<IndexTypeHint>(ia->second);
  const std::optional<IndexTypeHint> hb =
      ib == typeHints_.end() ? std::nullopt : std::optional<IndexTypeHint>(ib->second);
  typeHints_.erase(a);
  typeHints_.erase(b);
  if (ha) typeHints_[b] = *ha;
  if (hb) typeHints_[a] = *hb;
}

void AsyncIndexManagerAdapter::buildHMTIndexAsync(std::uint64_t column, ColumnValues values) {
  manager_->buildHMTIndexAsync(column, std::move(values));
}

void AsyncIndexManagerAdapter::removeHMTIndex(std::uint64_t column) {
  manager_->removeHMTIndex(column);
}

IndexRows AsyncIndexManagerAdapter::searchHMT(std::uint64_t column, const std::string& query,
                                              std::uint8_t maxDistance) {
  return manager_->searchHMT(column, query, maxDistance);
}

std::uint64_t AsyncIndexManagerAdapter::getHMTIndexCount() const {
  return manager_->getHMTIndexCount();
}

void AsyncIndexManagerAdapter::clearHMTIndexes() {
  manager_->clearHMTIndexes();
}

}  // namespace tablarium
