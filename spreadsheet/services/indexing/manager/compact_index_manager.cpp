/*
 * Builds, searches and rearranges the per-column indexes of a sheet, held in maps that share the
 * column number as key. A build drops the column's old entries, fills local indexes side by side
 * and moves them into the maps once all parts have finished. Prefix and substring lookups take
 * candidate rows from the text keys and confirm them against the cells the caller passes; exact
 * lookups do so only where no boolean index or chunk list answers first. Layout changes go through
 * one helper that visits every map, so indexes, type and dirty flag travel together.
 */
#include "spreadsheet/services/indexing/manager/compact_index_manager.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <string>

#include "platform/task_pool.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/columns/build_stop.h"

namespace tablarium {

namespace {

// Keeps the candidates whose cell text passes `test(text, scratch)`; ascending and unique.
template <class Test>
IndexRows confirmTexts(IndexRows candidates, const ColumnValues& values, Test&& test) {
  // Duplicates are adjacent only after sorting, which `unique` relies on; the order also carries
  // over to the result, since the loop below keeps it.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::string scratch;
  // Survivors are written over the front of the same array. `kept` never passes the row being
  // read, so nothing unread is lost: of 3, 7, 9 with 7 rejected, 9 lands in slot 1 and the array
  // is cut to two rows.
  std::size_t kept = 0;
  for (std::uint64_t row : candidates) {
    // The cells may be fewer than when the index was built, or hold another type by now; such rows
    // are dropped before their text is touched.
    if (row >= values.size() || !values[row].isText()) continue;
    const std::string_view text = values[row].textView();
    if (text.empty()) continue;
    if (test(text, scratch)) candidates[kept++] = row;
  }
  candidates.resize(kept);
  return candidates;
}

// Both nodes are taken out before either goes back, because an insert under a key still present
// would be refused. It also works with one entry missing: with a = 2 filled and b = 5 empty, the
// entry moves to 5 and 2 ends up empty. Nodes are rekeyed, so no index is copied.
template <class Map>
void swapEntries(Map& map, std::uint64_t a, std::uint64_t b) {
  auto na = map.extract(a);
  auto nb = map.extract(b);
  if (na) {
    na.key() = b;
    map.insert(std::move(na));
  }
  if (nb) {
    nb.key() = a;
    map.insert(std::move(nb));
  }
}

}  // namespace

// Clearing, shifting and swapping all pass through here. A new map keyed by column must be listed
// too, or its entries would stay under their old column number when columns move.
template <class F>
void IndexManager::forEachMap(F&& f) {
  f(range_);
  f(text_);
  f(bool_);
  f(chunks_);
  f(dirty_);
  f(types_);
  f(substring_);
}

void IndexManager::buildColumnIndexEx(std::uint64_t column, const ColumnValues& values,
                                      std::int32_t type, bool withChunks) {
  buildColumnIndexEx(column, CompactColumn(values), type, withChunks);
}

void IndexManager::buildColumnIndexEx(std::uint64_t column,
                                      std::shared_ptr<const ColumnValues> values, std::int32_t type,
                                      bool withChunks) {
  // A null pointer counts as a column without rows: the type is still recorded and the column
  // marked clean.
  buildColumnIndexEx(column, values ? CompactColumn(*values) : CompactColumn(), type, withChunks);
}

namespace {

// Runs every part, the first here and the others on the shared pool, and returns once all are
// done, rethrowing the first failure. The waits run no unrelated pool work: the caller may hold
// the index manager's lock, which such work could ask for.
void runSideBySide(const std::vector<std::function<void()>>& parts) {
  if (parts.empty()) return;
  std::vector<platform::TaskHandle<void>> others;
  std::exception_ptr error;
  // The parts on the pool look at the caller's stop.
  const std::function<bool()>* stop = BuildStop::current();
  // The tasks refer to elements of `parts`, and through them to the caller's locals. A failure
  // while submitting or in the first part must therefore not leave early: it is kept until the
  // tasks already submitted have ended.
  try {
    for (std::size_t k = 1; k < parts.size(); ++k) {
      others.push_back(platform::TaskPool::shared().submit([&part = parts[k], stop] {
        const BuildStop::Scope scope(stop);
        part();
      }));
    }
    parts[0]();
  } catch (...) {
    error = std::current_exception();
  }
  for (const auto& h : others) {
    try {
      h.waitAlone();
    } catch (...) {
      // Only the first error is kept, but the loop goes on, since the remaining tasks still use
      // the caller's locals.
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace

void IndexManager::buildColumnIndexEx(std::uint64_t column, const CompactColumn& v,
                                      std::int32_t type, bool withChunks) {
  // The old entries go before the new ones exist. If a part throws, the column is left without
  // them, while its recorded type and dirty flag keep their earlier values. Without `withChunks`
  // an existing chunk list is not touched.
  range_.erase(column);
  if (withChunks) chunks_.erase(column);
  text_.erase(column);
  bool_.erase(column);
  substring_.erase(column);
  // The parts of a column's indexes that do not depend on each other are built side by side:
  // on a big text column the text keys and the substring filter take seconds each, and the
  // column's build is the last to end. Each part writes only its own result.
  std::vector<std::function<void()>> parts;
  // Stays null for a column without texts, and then no substring entry is stored at the end.
  std::shared_ptr<const SubstringFilter> filter;
  // Any column holding texts, whatever kind of index it got (postal codes mix numbers and texts).
  if (v.count(CellType::Text) > 0)
    parts.emplace_back([&] { filter = std::make_shared<const SubstringFilter>(v); });
  std::vector<MTreeIndex> list;
  ARTIndex art;
  BoolIndex boolean;
  RangeIndex range;
  switch (type) {
    case kIndexTypeText: {
      // The text keys read the chunks' texts where there are chunks: a distinct text is then
      // folded once, not once a row.
      std::shared_ptr<const ColumnTexts> keyTexts = v.texts();
      if (withChunks) {
        // A column without texts still gets its (empty) chunks. The chunks keep their texts as
        // long as they live, so each distinct text once.
        const std::shared_ptr<const ColumnTexts> texts =
            v.texts() ? ColumnTexts::distinctOf(v.texts())
                      : std::make_shared<const ColumnTexts>(std::string(),
                                                            std::vector<std::uint32_t>(v.size(), 0),
                                                            std::vector<std::uint64_t>());
        if (keyTexts) keyTexts = texts;
        parts.emplace_back([&list, texts, n = v.size()] {
          // Rounds up so that a partial last block gets its chunk: 130 rows give (130 + 63) / 64 =
          // 3 chunks, starting at rows 0, 64 and 128.
          list.reserve((n + kChunkRows - 1) / kChunkRows);
          for (std::size_t first = 0; first < n; first += kChunkRows) {
            BuildStop::every(first);
            list.emplace_back().build(texts, first, kChunkRows, first);
          }
        });
      }
      // `keyTexts` is captured by value, so the task shares ownership of the texts it reads.
      if (keyTexts) parts.emplace_back([&art, keyTexts] { art.build(*keyTexts); });
      break;
    }
    case kIndexTypeBoolean:
      parts.emplace_back([&] { boolean.buildFrom(v); });
      break;
    case kIndexTypeNumber:
    case kIndexTypeDate:
    case kIndexTypeTime:
    case kIndexTypeDateTime:
      parts.emplace_back([&] { range.buildFrom(v, type); });
      break;
    default:
      break;
  }
  // The parts write to the locals above and never to the maps. Once this returns, no task uses the
  // locals, so the code below can move them into the maps on the calling thread.
  runSideBySide(parts);
  switch (type) {
    case kIndexTypeText:
      if (withChunks) chunks_[column] = std::move(list);
      // Stored even when no keys were built: a text column without texts has an empty index rather
      // than none.
      text_[column] = std::move(art);
      break;
    case kIndexTypeBoolean:
      bool_[column] = std::move(boolean);
      break;
    case kIndexTypeNumber:
    case kIndexTypeDate:
    case kIndexTypeTime:
    case kIndexTypeDateTime:
      range_[column] = std::move(range);
      break;
    default:
      break;
  }
  if (filter) substring_[column] = std::move(filter);
  // Recorded for a type that builds no index as well, so `hasIndex` tells that the column was
  // built, not that a lookup structure exists.
  types_[column] = type;
  dirty_[column] = false;
}

IndexRows IndexManager::searchPrefix(std::uint64_t column, std::string_view prefix,
                                     const ColumnValues& values) const {
  const auto it = text_.find(column);
  if (it == text_.end() || prefix.empty()) return {};
  const std::string p = foldCase(prefix);
  // The keys only narrow the rows; the folded comparison with the cell decides. `values` must
  // therefore be indexed by the same row positions as the array the index was built from.
  return confirmTexts(
      it->second.findPrefixCandidates(prefix), values,
      [&p](std::string_view t, std::string& scratch) { return foldedStartsWith(t, p, scratch); });
}

IndexRows IndexManager::searchContains(std::uint64_t column, std::string_view text,
                                       const ColumnValues& values) const {
  const auto it = text_.find(column);
  if (it == text_.end() || text.empty()) return {};
  const std::string q = foldCase(text);
  return confirmTexts(it->second.findContaining(text), values,
                      [&q](std::string_view t, std::string& scratch) {
                        // Folds into the shared scratch string, so its buffer can be reused from
                        // one candidate to the next.
                        foldCaseInto(t, scratch);
                        return scratch.find(q) != std::string::npos;
                      });
}

IndexRows IndexManager::searchExact(std::uint64_t column, const CellValue& value,
                                    const ColumnValues& values) const {
  // The order of these checks decides which index answers when a column has several. A text column
  // built with chunks is answered by them, without reading `values`; one built without them falls
  // through to the text keys, whose candidates need confirming.
  if (const auto b = bool_.find(column); b != bool_.end()) return b->second.find(value);
  if (const auto c = chunks_.find(column); c != chunks_.end()) {
    const std::string query = value.get<std::string>();
    IndexRows rows;
    for (const MTreeIndex& chunk : c->second) {
      const IndexRows part = chunk.searchExact(query);
      // Chunks cover consecutive blocks of rows and are visited in that order, so the rows of a
      // later block follow those of an earlier one.
      rows.insert(rows.end(), part.begin(), part.end());
    }
    return rows;
  }
  if (const auto t = text_.find(column); t != text_.end()) {
    const std::string query = value.get<std::string>();
    const std::string q = foldCase(query);
    return confirmTexts(t->second.findExact(query), values,
                        [&q](std::string_view text, std::string& scratch) {
                          return foldedEquals(text, q, scratch);
                        });
  }
  if (const auto r = range_.find(column); r != range_.end()) return r->second.find(value);
  return {};
}

IndexRows IndexManager::searchRange(std::uint64_t column, const CellValue& low,
                                    const CellValue& high) const {
  const auto it = range_.find(column);
  return it == range_.end() ? IndexRows{} : it->second.findRange(low, high);
}

bool IndexManager::isDirty(std::uint64_t column) const {
  const auto it = dirty_.find(column);
  // A column never built or marked has no entry and counts as not dirty.
  return it != dirty_.end() && it->second;
}

std::optional<std::int32_t> IndexManager::columnType(std::uint64_t column) const {
  const auto it = types_.find(column);
  if (it == types_.end()) return std::nullopt;
  return it->second;
}

void IndexManager::clear() {
  forEachMap([](auto& map) { map.clear(); });
}

void IndexManager::moveColumn(std::uint64_t from, std::uint64_t to) {
  if (from == to) return;
  shiftColumns(ColumnShift::move(from, to));
}

void IndexManager::shiftColumns(const ColumnShift& shift) {
  // The same shift is applied to each map, which keeps a column's type and dirty flag beside its
  // indexes.
  forEachMap([&shift](auto& map) { shift.apply(map); });
}

void IndexManager::swapColumns(std::uint64_t a, std::uint64_t b) {
  if (a == b) return;
  forEachMap([a, b](auto& map) { swapEntries(map, a, b); });
}

void IndexManager::copyColumnFrom(const IndexManager& other, std::uint64_t column) {
  // Only entries that `other` has are written; where it has none, this set keeps its own. The
  // boolean index and the dirty flag are not copied. The substring filter is immutable and shared
  // by pointer, so copying it costs no more than a reference.
  if (const auto it = other.range_.find(column); it != other.range_.end())
    range_[column] = it->second;
  if (const auto it = other.chunks_.find(column); it != other.chunks_.end())
    chunks_[column] = it->second;
  if (const auto it = other.text_.find(column); it != other.text_.end()) text_[column] = it->second;
  if (const auto it = other.substring_.find(column); it != other.substring_.end())
    substring_[column] = it->second;
  if (const auto it = other.types_.find(column); it != other.types_.end())
    types_[column] = it->second;
}

void IndexManager::installColumnFrom(IndexManager& other, std::uint64_t column, std::int32_t type) {
  // Moves the entry and then erases the emptied one from the source, so that `other` does not keep
  // a hollow index under this column. Without a source entry the target is left alone.
  auto take = [column](auto& to, auto& from) {
    const auto it = from.find(column);
    if (it == from.end()) return;
    to[column] = std::move(it->second);
    from.erase(it);
  };
  // Handled before the type is looked at, because a column of any type may hold texts and so have
  // a filter. Erasing first keeps an old filter from outliving the values it was built from when
  // the new build has none.
  substring_.erase(column);
  take(substring_, other.substring_);
  switch (type) {
    case kIndexTypeText:
      take(chunks_, other.chunks_);
      take(text_, other.text_);
      break;
    case kIndexTypeBoolean:
      take(bool_, other.bool_);
      break;
    case kIndexTypeNumber:
    case kIndexTypeDate:
    case kIndexTypeTime:
    case kIndexTypeDateTime:
      take(range_, other.range_);
      break;
    default:
      // A type without an index of its own leaves the recorded type and the dirty flag as they
      // were; only the filter has been replaced.
      return;
  }
  types_[column] = type;
  // The index moved in was built from the column's current values.
  dirty_[column] = false;
}

void IndexManager::removeColumnIndexes(std::uint64_t column, bool withType) {
  range_.erase(column);
  text_.erase(column);
  substring_.erase(column);
  bool_.erase(column);
  chunks_.erase(column);
  // With the type kept, `hasIndex` still reports the column although its indexes are gone. The
  // dirty flag stays in either case.
  if (withType) types_.erase(column);
}

void IndexManager::removeColumnIndexOfKind(std::uint64_t column, BlobKind kind) {
  if (kind == kKindRange) range_.erase(column);
  if (kind == kKindBoolean) bool_.erase(column);
  // Text keys, filter and chunk lists go together whichever of the two kinds is named. Dropping a
  // range or boolean index leaves the column's filter in place, and `kKindNone` removes nothing.
  if (kind == kKindText || kind == kKindChunks) {
    text_.erase(column);
    substring_.erase(column);
    chunks_.erase(column);
  }
}

}  // namespace tablarium
