// The fuzzy indexes of AsyncIndexManager, one per text column, kept in the column's record.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/log.h"
#include "platform/memory.h"
#include "platform/task_pool.h"
#include "spreadsheet/services/indexing/columns/build_stop.h"
#include "spreadsheet/services/indexing/fuzzy/distinct_text_adder.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_index.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"

namespace tablarium {
namespace {

// The fuzzy index of the non-empty texts `textAt(i)`, i < size (empty: no text), value i
// answering row `firstRow + i`; null when there are none.
template <class TextAt>
std::unique_ptr<hmt::HMTIndex> fuzzyIndexOfTexts(std::size_t size, const TextAt& textAt,
                                                 std::uint64_t firstRow) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) count += textAt(i).empty() ? 0u : 1u;
  if (count == 0) return nullptr;
  hmt::LeafEntries entries;
  entries.reserve(count, 0);
  auto index = std::make_unique<hmt::HMTIndex>(hmt::HMTConfig{});
  hmt::DistinctTextAdder adder(index->stringPool(), textAt);
  for (std::size_t i = 0; i < size; ++i) {
    BuildStop::every(i);
    if (!textAt(i).empty()) entries.push_back({adder.add(i), firstRow + i});
  }
  index->buildTaking(std::move(entries));
  return index;
}

// As fuzzyIndexOfTexts over texts in the distinct form, whose repeats are already known: each
// distinct text goes into the pool on its first row, as the adder would put it.
std::unique_ptr<hmt::HMTIndex> fuzzyIndexOfDistinct(const ColumnTexts& texts,
                                                    std::uint64_t firstRow) {
  std::vector<std::uint8_t> hasText(texts.distinctCount());
  for (std::size_t k = 0; k < hasText.size(); ++k) hasText[k] = !texts.distinctText(k).empty();
  std::size_t count = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) count += hasText[texts.distinctId(i)];
  if (count == 0) return nullptr;
  hmt::LeafEntries entries;
  // Identifiers are given in order of first row, one per distinct text.
  entries.reserve(count,
                  static_cast<std::uint32_t>(std::min<std::size_t>(hasText.size(), hmt::kNoId)));
  auto index = std::make_unique<hmt::HMTIndex>(hmt::HMTConfig{});
  hmt::StringPool& pool = index->stringPool();
  std::vector<std::uint32_t> poolId(hasText.size(), hmt::kNoId);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    BuildStop::every(i);
    const std::size_t k = texts.distinctId(i);
    if (!hasText[k]) continue;
    if (poolId[k] == hmt::kNoId) poolId[k] = pool.add(texts.distinctText(k));
    entries.push_back({poolId[k], firstRow + i});
  }
  index->buildTaking(std::move(entries));
  return index;
}

}  // namespace

std::unique_ptr<hmt::HMTIndex> AsyncIndexManager::fuzzyIndexOf(const ColumnValues& values,
                                                               std::uint64_t firstRow) {
  return fuzzyIndexOfTexts(
      values.size(),
      [&values](std::size_t i) {
        const CellValue& v = values[i];
        return v.getType() == CellType::Text ? v.textView() : std::string_view{};
      },
      firstRow);
}

std::unique_ptr<hmt::HMTIndex> AsyncIndexManager::fuzzyIndexOf(const CompactColumn& values,
                                                               std::uint64_t firstRow) {
  const ColumnTexts* texts = values.texts().get();
  if (texts == nullptr) return nullptr;
  if (texts->distinctCount() != 0) return fuzzyIndexOfDistinct(*texts, firstRow);
  return fuzzyIndexOfTexts(
      texts->size(), [texts](std::size_t i) { return texts->at(i); }, firstRow);
}

bool AsyncIndexManager::buildHMTIndex(std::uint64_t column, const ColumnValues& values) {
  const std::optional<std::uint64_t> offset = hmtRowOffset(column, values.size());
  return offset && buildHMTIndexUnlocked(column, values, *offset);
}

std::optional<std::uint64_t> AsyncIndexManager::hmtRowOffset(std::uint64_t column,
                                                             std::size_t valueCount) const {
  Lock lock(*this);
  if (live_.columnType(column).value_or(0) != kIndexTypeText) return std::nullopt;
  std::uint64_t headerOffset = 0;
  if (values_.hasProvider()) {
    // Only the length is wanted: the array is not kept in the value cache, where it would pin a
    // whole column's copy after the build.
    const std::size_t n = values_.countOf(column);
    if (n >= valueCount) headerOffset = n - valueCount;
  }
  return headerOffset;
}

bool AsyncIndexManager::buildHMTIndexUnlocked(std::uint64_t column, const ColumnValues& values,
                                              std::uint64_t headerOffset, std::uint64_t copyStamp,
                                              std::optional<std::uint64_t> dirtyStamp) {
  // Built without the index lock: edits mark columns dirty under it, and a writer must not wait
  // for a whole fuzzy build.
  std::unique_ptr<hmt::HMTIndex> index = fuzzyIndexOf(values, headerOffset);
  return index && installHMT(column, std::move(index), copyStamp, dirtyStamp);
}

std::optional<bool> AsyncIndexManager::buildHMTIndexUnlocked(const FollowedColumn& followed,
                                                             const ColumnValues& values,
                                                             std::uint64_t headerOffset) {
  std::unique_ptr<hmt::HMTIndex> index = fuzzyIndexOf(values, headerOffset);
  // A text column without texts keeps an empty one, which its later writes mark.
  if (!index) index = std::make_unique<hmt::HMTIndex>(hmt::HMTConfig{});
  Lock lock(*this);
  const std::optional<std::uint64_t> column = columnNow(followed);
  if (!column) return std::nullopt;
  if (live_.columnType(*column).value_or(0) != kIndexTypeText) return false;
  installHMT(*column, std::move(index), followed.copyStamp, followed.dirtyStamp, true);
  return true;
}

bool AsyncIndexManager::buildEmptyHMTIndex(std::uint64_t column) {
  return installHMT(column, std::make_unique<hmt::HMTIndex>(hmt::HMTConfig{}));
}

bool AsyncIndexManager::buildHMTIndex(std::uint64_t column, const CompactColumn& values) {
  {
    Lock lock(*this);
    if (live_.columnType(column).value_or(0) != kIndexTypeText) return false;
  }
  std::unique_ptr<hmt::HMTIndex> index = fuzzyIndexOf(values);
  if (!index) return false;
  return installHMT(column, std::move(index));
}

std::uint64_t AsyncIndexManager::buildHMTIndexes(const CompactColumns& columns,
                                                 const std::function<bool()>& stop) {
  std::atomic<std::uint64_t> built{0};
  // Each build is one thread's work; running them side by side is what makes them quick.
  platform::TaskPool::shared().parallelFor(
      0, columns.size(), 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) {
          if (stop && stop()) return;
          const auto& [column, values] = columns[k];
          try {
            if (values && buildHMTIndex(column, *values)) built.fetch_add(1);
          } catch (const std::exception& e) {
            TBL_ERRLOG("[AsyncIndexManager] ", "Fuzzy index of column ", column,
                       " failed: ", e.what());
          }
        }
      });
  platform::releaseFreeMemory();
  return built.load();
}

std::uint64_t AsyncIndexManager::takeFuzzyCopyStamp() {
  Lock lock(*this);
  return ++fuzzyCopyCounter_;
}

bool AsyncIndexManager::claimFuzzyStamp(std::uint64_t column, std::uint64_t& copyStamp,
                                        bool followed) {
  if (copyStamp == 0) copyStamp = ++fuzzyCopyCounter_;
  // Copied before columns changed number: the copy may be of another column by now.
  if (!followed && copyStamp <= fuzzyCopyFloor_) return false;
  std::uint64_t& installed = state(column).fuzzyCopyStamp;
  if (installed > copyStamp) return false;
  installed = copyStamp;
  return true;
}

bool AsyncIndexManager::installHMT(std::uint64_t column, std::unique_ptr<hmt::HMTIndex> index,
                                   std::uint64_t copyStamp, std::optional<std::uint64_t> dirtyStamp,
                                   bool followed) {
  Lock lock(*this);
  // The column may have stopped being text meanwhile.
  if (live_.columnType(column).value_or(0) != kIndexTypeText) return false;
  if (!claimFuzzyStamp(column, copyStamp, followed)) return false;
  state(column).fuzzy = std::move(index);
  noteFuzzyCopy(column, dirtyStamp);
  return true;
}

void AsyncIndexManager::noteFuzzyCopy(std::uint64_t column,
                                      std::optional<std::uint64_t> dirtyStamp) {
  ColumnBuildState& s = state(column);
  s.fuzzyDirtyStamp = dirtyStamp.value_or(s.dirtyStamp);
  s.cellsWritten = false;
  s.fuzzyOwed = false;
}

void AsyncIndexManager::noteCellsWritten(std::uint64_t column) {
  Lock lock(*this);
  state(column).cellsWritten = true;
}

void AsyncIndexManager::buildHMTIndexAsync(std::uint64_t column, ColumnValues values) {
  auto shared = std::make_shared<const ColumnValues>(std::move(values));
  if (!submit([this, column, shared] { buildHMTIndex(column, *shared); })) {
    buildHMTIndex(column, *shared);
  }
}

bool AsyncIndexManager::hasHMTIndex(std::uint64_t column) const {
  Lock lock(*this);
  const ColumnBuildState* s = findState(column);
  return s != nullptr && s->fuzzy != nullptr;
}

bool AsyncIndexManager::writtenSinceHMTIndex(std::uint64_t column) const {
  Lock lock(*this);
  const ColumnBuildState* s = findState(column);
  return s != nullptr && s->writtenSinceFuzzy();
}

void AsyncIndexManager::removeHMTIndex(std::uint64_t column) {
  Lock lock(*this);
  if (const auto it = columns_.find(column); it != columns_.end()) {
    it->second.fuzzy.reset();
    // Removed on purpose: the column's earlier writes no longer ask for a typo search.
    it->second.cellsWritten = false;
    it->second.fuzzyOwed = false;
  }
}

std::uint64_t AsyncIndexManager::getHMTIndexCount() const {
  Lock lock(*this);
  return static_cast<std::uint64_t>(std::count_if(
      columns_.begin(), columns_.end(), [](const auto& e) { return e.second.fuzzy != nullptr; }));
}

void AsyncIndexManager::clearHMTIndexes() {
  Lock lock(*this);
  for (auto& [c, s] : columns_) {
    s.fuzzy.reset();
    s.cellsWritten = false;
    s.fuzzyOwed = false;
  }
}

IndexRows AsyncIndexManager::fuzzySearch(std::uint64_t column, const std::string& query,
                                         std::uint8_t maxDistance) const {
  Lock lock(*this);
  const ColumnBuildState* s = findState(column);
  if (s == nullptr || !s->fuzzy) return {};
  IndexRows rows;
  for (const hmt::SearchResult& r : s->fuzzy->fuzzySearch(query, maxDistance))
    rows.push_back(r.externalId);
  return rows;
}

}  // namespace tablarium
