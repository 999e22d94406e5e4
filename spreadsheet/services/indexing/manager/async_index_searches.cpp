// The searches of AsyncIndexManager. A column rebuilt in the background answers from the
// snapshot of its previous indexes; text candidates are confirmed against the column's values.
#include <algorithm>

#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/columns/compact_column_indexes.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"

namespace tablarium {
namespace {

// Row lists come back ascending whichever index answered.
void sortUniqueRows(IndexRows& rows) {
  // std::unique drops only neighbouring repeats, so the sort must come first: 7, 3, 7 becomes 3,
  // 7.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

// filterRows treats a mode without a case of its own as equality, so a new mode needs its own case
// there.
enum ConfirmMode { kConfirmPrefix = 0, kConfirmContains = 1, kConfirmEquals = 2 };

}  // namespace

// Keeps the candidates whose present text really matches, in the order given. It can only drop
// rows, so an index must offer every possible match.
IndexRows AsyncIndexManager::filterRows(std::uint64_t column, IndexRows rows,
                                        const std::string& query, int mode) const {
  // Without a provider or values there is nothing to check against, and the candidates go back
  // unconfirmed.
  if (!values_.hasProvider() || rows.empty()) return rows;
  const ColumnValues& values = values_.valuesOrNone(column);
  if (values.empty()) return rows;
  // The query is folded once for all rows, and the scratch buffer is reused to spare an allocation
  // per row.
  const std::string folded = foldCase(query);
  std::string scratch;
  IndexRows kept;
  for (const std::uint64_t r : rows) {
    // The index may be older than the values, so a row can lie past their end or be blank by now;
    // the bounds test must come before the access.
    if (r >= values.size() || values[r].isEmpty()) continue;
    const std::string& text = values[r].get<std::string>();
    bool ok = false;
    switch (mode) {
      case kConfirmPrefix:
        ok = foldedStartsWith(text, folded, scratch);
        break;
      case kConfirmContains:
        foldCaseInto(text, scratch);
        ok = scratch.find(folded) != std::string::npos;
        break;
      default:
        ok = foldedEquals(text, folded, scratch);
    }
    if (ok) kept.push_back(r);
  }
  return kept;
}

IndexRows AsyncIndexManager::searchPrefix(std::uint64_t column, const std::string& text) const {
  Lock lock(*this);
  IndexRows rows;
  if (isColumnRebuilding(column)) {
    // The snapshot's text index is preferred, and its chunk lists are read only if the column has
    // none. With neither, the result is empty.
    if (const auto it = snapshot_.textIndexes().find(column); it != snapshot_.textIndexes().end()) {
      rows = it->second.findPrefixCandidates(text);
    } else if (const auto c = snapshot_.chunkLists().find(column);
               c != snapshot_.chunkLists().end()) {
      for (const MTreeIndex& chunk : c->second) {
        const IndexRows part = chunk.searchPrefix(text);
        rows.insert(rows.end(), part.begin(), part.end());
      }
    }
    // Chunks are searched one after another and their rows appended, so the joined list is not in
    // row order yet.
    sortUniqueRows(rows);
  } else {
    rows = live_.searchPrefix(column, text, values_.valuesOrNone(column));
  }
  return filterRows(column, std::move(rows), text, kConfirmPrefix);
}

IndexRows AsyncIndexManager::searchContains(std::uint64_t column, const std::string& text) const {
  Lock lock(*this);
  IndexRows rows;
  if (isColumnRebuilding(column)) {
    if (const auto it = snapshot_.textIndexes().find(column); it != snapshot_.textIndexes().end())
      rows = it->second.findContaining(text);
    sortUniqueRows(rows);
  } else {
    rows = live_.searchContains(column, text, values_.valuesOrNone(column));
  }
  // The folded query may stand anywhere in the folded text: "AR" keeps a row holding "Market".
  return filterRows(column, std::move(rows), text, kConfirmContains);
}

// Does not go through filterRows, which compares texts, whereas the value may be of another type.
// The index set gets the column's values instead.
IndexRows AsyncIndexManager::searchExact(std::uint64_t column, const CellValue& value) const {
  Lock lock(*this);
  const ColumnValues& values = values_.valuesOrNone(column);
  if (isColumnRebuilding(column)) return snapshot_.searchExact(column, value, values);
  return live_.searchExact(column, value, values);
}

// Reads the live chunk lists alone; a column without them gives an empty list.
IndexRows AsyncIndexManager::searchTextExact(std::uint64_t column, const std::string& text) const {
  Lock lock(*this);
  IndexRows rows;
  if (const auto c = live_.chunkLists().find(column); c != live_.chunkLists().end()) {
    for (const MTreeIndex& chunk : c->second) {
      const IndexRows part = chunk.searchExact(text);
      rows.insert(rows.end(), part.begin(), part.end());
    }
  }
  return filterRows(column, std::move(rows), text, kConfirmEquals);
}

IndexRows AsyncIndexManager::searchRange(std::uint64_t column, const CellValue& low,
                                         const CellValue& high) const {
  Lock lock(*this);
  if (isColumnRebuilding(column)) {
    const auto it = snapshot_.rangeIndexes().find(column);
    // If the snapshot has no range index for the column, the search falls through to the live set.
    if (it != snapshot_.rangeIndexes().end()) return it->second.findRange(low, high);
  }
  return live_.searchRange(column, low, high);
}

// Calls `fn` while the lock is held and passes a reference into the live set, so `fn` must not
// keep the reference and should be brief. False means that `fn` was not called and the caller has
// to get its answer another way.
bool AsyncIndexManager::withCurrentNumberIndex(
    std::uint64_t column, const std::function<void(const RangeIndex&)>& fn) const {
  Lock lock(*this);
  // Comparing with an optional makes a column without a type fail here too.
  if (isColumnRebuilding(column) || live_.isDirty(column) ||
      live_.columnType(column) != std::optional<std::int32_t>(kIndexTypeNumber)) {
    return false;
  }
  const auto it = live_.rangeIndexes().find(column);
  if (it == live_.rangeIndexes().end()) return false;
  fn(it->second);
  return true;
}

// No value means that no current index can answer, while an empty list means the index was asked
// and found nothing. When `exact` comes back false, the caller must still compare the texts of the
// rows.
std::optional<IndexRows> AsyncIndexManager::textEqualCandidates(std::uint64_t column,
                                                                std::string_view text,
                                                                bool& exact) const {
  Lock lock(*this);
  if (isColumnRebuilding(column) || live_.isDirty(column)) return std::nullopt;
  IndexRows rows;
  // The chunk lists compare the folded texts themselves; the sorted keys only narrow.
  exact = live_.chunkLists().count(column) != 0;
  if (const auto c = live_.chunkLists().find(column); c != live_.chunkLists().end()) {
    for (const MTreeIndex& chunk : c->second) {
      const IndexRows part = chunk.searchExact(text);
      rows.insert(rows.end(), part.begin(), part.end());
    }
  } else if (const auto t = live_.textIndexes().find(column); t != live_.textIndexes().end()) {
    rows = t->second.findExact(text);
  } else {
    return std::nullopt;
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The shared pointer keeps the filter alive for the caller after the lock is released, even if the
// column's entry is replaced meanwhile.
std::shared_ptr<const SubstringFilter> AsyncIndexManager::substringFilter(
    std::uint64_t column) const {
  Lock lock(*this);
  if (isColumnRebuilding(column) || live_.isDirty(column)) return nullptr;
  const auto it = live_.substringFilters().find(column);
  return it == live_.substringFilters().end() ? nullptr : it->second;
}

std::shared_ptr<IColumnIndex> AsyncIndexManager::getColumnIndex(std::uint64_t column) const {
  Lock lock(*this);
  // Type and index are read from the same set; mixing them could pair a type from one build with
  // keys from another.
  const IndexManager& set = isColumnRebuilding(column) ? snapshot_ : live_;
  const std::int32_t type = set.columnType(column).value_or(0);
  if (type == kIndexTypeText) {
    const auto it = set.textIndexes().find(column);
    if (it == set.textIndexes().end()) return nullptr;
    auto index = std::make_shared<CompactTextIndex>();
    // The keys only narrow a look-up; the row texts answer it. They are read from the sheet now,
    // so they match the keys only while no change waits for a rebuild: otherwise the object says
    // it is dirty.
    index->setIndex(it->second, values_.hasProvider() ? values_.values(column)
                                                      : std::make_shared<const ColumnValues>());
    // The live set is asked even when the keys come from the snapshot, as changes are tracked
    // there.
    if (live_.isDirty(column) || isColumnRebuilding(column)) index->markDirty();
    return index;
  }
  if (type == kIndexTypeNumber) {
    const auto it = set.rangeIndexes().find(column);
    if (it == set.rangeIndexes().end()) return nullptr;
    auto index = std::make_shared<CompactRangeIndex>();
    index->setIndex(it->second);
    // A change waiting for its rebuild is not in the values: the caller must read the cells.
    if (live_.isDirty(column) || isColumnRebuilding(column)) index->markDirty();
    return index;
  }
  // Other types have no wrapper object, so the caller gets null for them even when the column is
  // indexed.
  return nullptr;
}

}  // namespace tablarium
