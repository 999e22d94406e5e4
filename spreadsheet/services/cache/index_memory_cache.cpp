/*
 * Keeps live column indexes together with their serialised bytes, and evicts by age of use when
 * the byte budget or entry limit is reached. Three pieces of state must agree after each
 * operation: the nested map holds the entries, the usage list holds one key per entry in order of
 * use, and currentMemory_ is the sum of their sizeBytes. Single entries leave through remove,
 * which updates all three. A put serialises, optionally compresses, evicts and then inserts, while
 * get checks age before it refreshes the order.
 */
#include "spreadsheet/services/cache/index_memory_cache.h"

#include <zlib.h>

#include <stdexcept>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/indexing/columns/compact_column_indexes.h"

namespace tablarium {
namespace {

IndexBytes deflateBytes(const IndexBytes& in) {
  // compressBound gives the worst-case output size, so the buffer cannot be too small. compress2
  // then overwrites size with the length actually used, and the resize trims to it.
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  IndexBytes out(size);
  if (compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 6) != Z_OK) {
    throw SpreadsheetException("Index compression failed");
  }
  out.resize(size);
  return out;
}

IndexBytes inflateBytes(const IndexBytes& in, std::uint64_t rawSize) {
  IndexBytes out(rawSize);
  uLongf size = static_cast<uLongf>(rawSize);
  // The size comparison catches data that inflates cleanly but to fewer bytes than were recorded
  // when it was stored.
  if (uncompress(out.data(), &size, in.data(), static_cast<uLong>(in.size())) != Z_OK ||
      size != rawSize) {
    throw SpreadsheetException("Index decompression failed");
  }
  return out;
}

}  // namespace

IndexCache::IndexCache(std::uint64_t maxMemoryBytes, std::uint64_t maxEntries,
                       std::chrono::nanoseconds ttl)
    : maxMemory_(maxMemoryBytes), maxEntries_(maxEntries), ttl_(ttl) {}

bool IndexCache::expired(const IndexCacheEntry& e) const {
  // Age runs from created, which get never updates, so frequent use does not prolong an entry. An
  // age exactly equal to the limit is still valid.
  return platform::monotonicNow() - e.created > ttl_;
}

void IndexCache::touch(const Key& key) {
  usage_.remove(key);
  usage_.push_back(key);
}

void IndexCache::put(const std::string& sheet, std::uint64_t column,
                     std::shared_ptr<IColumnIndex> index, std::uint32_t indexType) {
  IndexCacheEntry e;
  e.bytes = index->serialize();
  // Taken before compression, because getSerialized needs the original length to size its output.
  e.rawSize = e.bytes.size();
  if (compression_ && e.bytes.size() > kCompressAbove) {
    e.bytes = deflateBytes(e.bytes);
    e.compressed = true;
  }
  e.sizeBytes = e.bytes.size();
  // The old entry of the same key goes first, so replacing it never evicts another one.
  remove(sheet, column);
  // With a budget of 1,000 bytes, 700 in use and 400 arriving, the oldest entries go until at most
  // 600 remain. The sizes counted are those of the stored bytes, not of the live index objects.
  while (currentMemory_ + e.sizeBytes > maxMemory_ || getEntryCount() >= maxEntries_) {
    // With nothing left to evict, the loop stops and the entry is stored even if it alone exceeds
    // the budget.
    if (usage_.empty()) break;
    // Copied rather than referenced, since remove deletes this list node while still using the
    // key.
    const Key victim = usage_.front();
    remove(victim.first, victim.second);
    ++stats_.evictions;
  }
  e.index = std::move(index);
  e.indexType = indexType;
  e.created = e.lastAccess = platform::monotonicNow();
  currentMemory_ += e.sizeBytes;
  entries_[sheet][column] = std::move(e);
  usage_.emplace_back(sheet, column);
  ++stats_.stores;
}

std::shared_ptr<IColumnIndex> IndexCache::get(const std::string& sheet, std::uint64_t column) {
  ++stats_.lookups;
  auto s = entries_.find(sheet);
  if (s == entries_.end() || !s->second.contains(column)) {
    ++stats_.misses;
    return nullptr;
  }
  IndexCacheEntry& e = s->second.at(column);
  if (expired(e)) {
    // This ends the life of the entry that e refers to, so nothing may read e afterwards.
    remove(sheet, column);
    ++stats_.misses;
    ++stats_.expirations;
    return nullptr;
  }
  e.lastAccess = platform::monotonicNow();
  ++e.accessCount;
  touch({sheet, column});
  ++stats_.hits;
  return e.index;
}

std::optional<IndexBytes> IndexCache::getSerialized(const std::string& sheet,
                                                    std::uint64_t column) {
  // Going through peek leaves the hit and miss counters and the usage order unchanged, though an
  // expired entry is still dropped.
  const IndexCacheEntry* e = peek(sheet, column);
  if (e == nullptr) return std::nullopt;
  if (expired(*e)) {
    remove(sheet, column);
    return std::nullopt;
  }
  return e->compressed ? inflateBytes(e->bytes, e->rawSize) : e->bytes;
}

void IndexCache::markDirty(const std::string& sheet, std::uint64_t column) {
  auto s = entries_.find(sheet);
  if (s == entries_.end()) return;
  auto c = s->second.find(column);
  if (c != s->second.end()) c->second.dirty = true;
}

void IndexCache::remove(const std::string& sheet, std::uint64_t column) {
  auto s = entries_.find(sheet);
  if (s == entries_.end()) return;
  auto c = s->second.find(column);
  if (c == s->second.end()) return;
  // The size has to be subtracted while the entry still exists.
  currentMemory_ -= c->second.sizeBytes;
  usage_.remove(Key(sheet, column));
  s->second.erase(c);
  // Dropping an emptied sheet keeps the outer map from collecting names that have no entries.
  if (s->second.empty()) entries_.erase(s);
}

void IndexCache::removeSheet(const std::string& sheet) {
  auto s = entries_.find(sheet);
  if (s == entries_.end()) return;
  for (const auto& [column, e] : s->second) {
    currentMemory_ -= e.sizeBytes;
    usage_.remove(Key(sheet, column));
  }
  entries_.erase(s);
}

void IndexCache::clear() {
  entries_.clear();
  usage_.clear();
  currentMemory_ = 0;
  // The other counters survive, as they describe the cache's whole lifetime.
  ++stats_.clears;
}

std::uint64_t IndexCache::getEntryCount() const {
  std::uint64_t n = 0;
  for (const auto& [sheet, columns] : entries_) n += columns.size();
  return n;
}

void IndexCache::restore(const std::string& sheet, std::uint64_t column, std::uint32_t indexType,
                         const IndexBytes& bytes) {
  std::shared_ptr<IColumnIndex> index;
  if (indexType == 2) {
    index = std::make_shared<CompactRangeIndex>();
  } else {
    index = std::make_shared<CompactTextIndex>();
  }
  // Loading comes before put, so an exception here leaves the cache as it was. The put that
  // follows serialises the index again and counts a store besides the restore.
  index->deserialize(bytes);
  put(sheet, column, std::move(index), indexType);
  ++stats_.restores;
}

// Does not check age. The pointer stays valid until that entry is removed, which includes being
// replaced by put.
const IndexCacheEntry* IndexCache::peek(const std::string& sheet, std::uint64_t column) const {
  auto s = entries_.find(sheet);
  if (s == entries_.end()) return nullptr;
  auto c = s->second.find(column);
  return c == s->second.end() ? nullptr : &c->second;
}

}  // namespace tablarium
