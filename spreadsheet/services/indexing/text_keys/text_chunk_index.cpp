#include "spreadsheet/services/indexing/text_keys/text_chunk_index.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/log.h"
#include "spreadsheet/core/text_fold.h"

namespace tablarium {

namespace {

struct Entry {
  std::uint32_t position;
  std::uint32_t hash;
};

// Only while value diagnostics are on: the lines show cell texts, and counting occurrences
// costs a map insertion per cell.
void logDuplicates(const std::map<std::string, int>& occurrences, std::size_t entries) {
  int duplicateValues = 0;
  long long duplicateEntries = 0;
  for (const auto& [text, n] : occurrences) {
    if (n < 2) continue;
    ++duplicateValues;
    duplicateEntries += n;
    if (duplicateValues <= 5) {
      TBL_LOGF("[MTreeIndex.build] ", "Duplicate value: '%s' appears %d times", text.c_str(), n);
    }
  }
  if (duplicateValues > 5) {
    TBL_LOGF("[MTreeIndex.build] ",
             "... and %d more duplicate values (total %lld duplicate entries)", duplicateValues - 5,
             duplicateEntries);
  }
  TBL_LOGF("[MTreeIndex.build] ", "Total entries to index: %zu (%zu unique values, %zu duplicates)",
           entries, occurrences.size(), entries - occurrences.size());
}

}  // namespace

std::uint32_t MTreeIndex::hashText(std::string_view bytes) noexcept {
  std::uint32_t h = 2166136261u;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

ColumnTexts::ColumnTexts(const ColumnValues& values, std::size_t first, std::size_t count) {
  first = std::min(first, values.size());
  count = std::min(count, values.size() - first);
  const auto begin = values.begin() + static_cast<std::ptrdiff_t>(first);
  const auto end = begin + static_cast<std::ptrdiff_t>(count);
  std::uint64_t total = 0;
  for (auto it = begin; it != end; ++it) {
    if (it->getType() == CellType::Text) total += it->textView().size();
  }
  bytes_.reserve(static_cast<std::size_t>(total));
  const bool wide = total > UINT32_MAX;
  (wide ? wideEnds_.reserve(count) : ends_.reserve(count));
  for (auto it = begin; it != end; ++it) {
    const CellValue& v = *it;
    if (v.getType() == CellType::Text) bytes_.append(v.textView());
    if (wide) {
      wideEnds_.push_back(bytes_.size());
    } else {
      ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    }
  }
}

ColumnTexts::ColumnTexts(std::string bytes, std::vector<std::uint32_t> ends,
                         std::vector<std::uint64_t> wideEnds)
    : bytes_(std::move(bytes)), ends_(std::move(ends)), wideEnds_(std::move(wideEnds)) {
  if (!wideEnds_.empty()) ends_.clear();
}

std::string_view ColumnTexts::at(std::size_t i) const noexcept {
  if (i >= size()) return {};
  const std::uint64_t end = wideEnds_.empty() ? ends_[i] : wideEnds_[i];
  const std::uint64_t begin = i == 0 ? 0 : (wideEnds_.empty() ? ends_[i - 1] : wideEnds_[i - 1]);
  return std::string_view(bytes_).substr(static_cast<std::size_t>(begin),
                                         static_cast<std::size_t>(end - begin));
}

void MTreeIndex::build(const std::shared_ptr<const ColumnValues>& column, std::size_t first,
                       std::size_t count, std::uint64_t startRow) {
  // A copy of the whole column per chunk would make a list of chunks quadratic in memory.
  build(column ? std::make_shared<const ColumnTexts>(*column, first, count) : nullptr, 0, count,
        startRow);
}

void MTreeIndex::build(std::shared_ptr<const ColumnTexts> texts, std::size_t first,
                       std::size_t count, std::uint64_t startRow) {
  texts_ = std::move(texts);
  const std::size_t size = texts_ ? texts_->size() : 0;
  first_ = std::min(first, size);
  // Positions are 32-bit; a chunk is normally 64 rows.
  count_ = std::min({count, size - first_, std::size_t{UINT32_MAX}});
  startRow_ = startRow;
  leaves_.clear();
  ranges_.clear();
  entryCount_ = 0;

  const bool logging = platform::valueLogEnabled();
  std::map<std::string, int> occurrences;
  std::vector<Entry> entries;
  entries.reserve(count_);
  std::string folded;
  for (std::size_t p = 0; p < count_; ++p) {
    const std::string_view text = textAt(static_cast<std::uint32_t>(p));
    if (text.empty()) continue;
    foldCaseInto(text, folded);
    if (folded.empty()) continue;
    entries.push_back({static_cast<std::uint32_t>(p), hashText(folded)});
    if (logging) ++occurrences[folded];
  }
  if (logging) logDuplicates(occurrences, entries.size());
  if (entries.empty()) return;

  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.position < b.position;
  });
  for (std::size_t i = 0; i < entries.size(); i += MTreeLeafNode::kCapacity) {
    const std::size_t end = std::min(entries.size(), i + MTreeLeafNode::kCapacity);
    MTreeLeafNode leaf;
    leaf.slots.reserve(end - i);
    for (std::size_t j = i; j < end; ++j)
      leaf.slots.push_back({entries[j].position, entries[j].hash});
    ranges_.push_back({leaf.slots.front().hash, leaf.slots.back().hash,
                       static_cast<std::uint32_t>(leaves_.size())});
    leaves_.push_back(std::move(leaf));
  }
  std::sort(ranges_.begin(), ranges_.end(),
            [](const LeafHashRange& a, const LeafHashRange& b) { return a.minHash < b.minHash; });
  entryCount_ = static_cast<std::uint32_t>(entries.size());
}

std::string_view MTreeIndex::textAt(std::uint32_t position) const noexcept {
  if (!texts_ || position >= count_) return {};
  return texts_->at(first_ + position);
}

IndexRows MTreeIndex::searchExact(std::string_view query) const {
  if (query.empty() || entryCount_ == 0) return {};
  const std::string q = foldCase(query);
  const std::uint32_t h = hashText(q);
  IndexRows rows;
  std::string folded;
  for (const LeafHashRange& range : ranges_) {
    if (h < range.minHash || h > range.maxHash || range.leafId >= leaves_.size()) continue;
    const auto& slots = leaves_[range.leafId].slots;
    auto it = std::lower_bound(slots.begin(), slots.end(), h,
                               [](const MTreeSlot& s, std::uint32_t v) { return s.hash < v; });
    for (; it != slots.end() && it->hash == h; ++it) {
      const std::string_view text = textAt(it->position);
      if (text.empty()) continue;
      if (foldedEquals(text, q, folded)) rows.push_back(startRow_ + it->position);
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

IndexRows MTreeIndex::searchPrefix(std::string_view prefix) const {
  if (prefix.empty() || entryCount_ == 0) return {};
  const std::string p = foldCase(prefix);
  IndexRows rows;
  std::string folded;
  for (const MTreeLeafNode& leaf : leaves_) {
    for (const MTreeSlot& slot : leaf.slots) {
      const std::string_view text = textAt(slot.position);
      if (text.empty()) continue;
      if (foldedStartsWith(text, p, folded)) rows.push_back(startRow_ + slot.position);
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::size_t MTreeIndex::memoryBytes() const noexcept {
  std::size_t bytes = sizeof(*this) + leaves_.capacity() * sizeof(MTreeLeafNode) +
                      ranges_.capacity() * sizeof(LeafHashRange);
  for (const auto& leaf : leaves_) bytes += leaf.slots.capacity() * sizeof(MTreeSlot);
  return bytes;
}

}  // namespace tablarium
