#pragma once
// An in-memory cache of built column indexes keyed by sheet name and column: a byte budget, an
// entry limit, least-recently-used eviction, an age limit counted from creation, and zlib
// compression of the stored index bytes above 1,024 bytes. Takes no lock: callers serialise.
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "spreadsheet/services/indexing/columns/column_index.h"

namespace tablarium {

struct MemoryIndexCacheStats {
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  std::uint64_t lookups = 0;
  std::uint64_t stores = 0;
  std::uint64_t evictions = 0;
  std::uint64_t expirations = 0;
  std::uint64_t clears = 0;
  std::uint64_t restores = 0;
  std::uint64_t reserved = 0;  // no operation changes it
};

struct IndexCacheEntry {
  std::shared_ptr<IColumnIndex> index;
  std::uint32_t indexType = 0;
  IndexBytes bytes;  // the serialised index, compressed when `compressed`
  platform::MonotonicTime lastAccess{};
  platform::MonotonicTime created{};
  std::uint64_t accessCount = 0;
  std::uint64_t sizeBytes = 0;  // bytes.size()
  bool dirty = false;
  // Each entry says whether its own bytes are compressed: small ones never are, and the
  // compression switch may change after they were stored.
  bool compressed = false;
  std::uint64_t rawSize = 0;
  friend bool operator==(const IndexCacheEntry&, const IndexCacheEntry&) = default;
};

class IndexCache {
 public:
  static constexpr std::size_t kCompressAbove = 1024;

  IndexCache(std::uint64_t maxMemoryBytes, std::uint64_t maxEntries, std::chrono::nanoseconds ttl);
  virtual ~IndexCache() = default;

  virtual void put(const std::string& sheet, std::uint64_t column,
                   std::shared_ptr<IColumnIndex> index, std::uint32_t indexType);
  virtual std::shared_ptr<IColumnIndex> get(const std::string& sheet, std::uint64_t column);
  // The serialised index as it was before compression.
  virtual std::optional<IndexBytes> getSerialized(const std::string& sheet, std::uint64_t column);
  virtual void markDirty(const std::string& sheet, std::uint64_t column);
  virtual void remove(const std::string& sheet, std::uint64_t column);
  virtual void removeSheet(const std::string& sheet);
  virtual void clear();
  virtual MemoryIndexCacheStats getStats() const { return stats_; }
  virtual std::uint64_t getMemoryUsage() const { return currentMemory_; }
  virtual std::uint64_t getEntryCount() const;
  virtual void setTTL(std::chrono::nanoseconds ttl) { ttl_ = ttl; }
  virtual void setCompression(bool on) { compression_ = on; }
  // Type 2 loads a range index, any other type a text index.
  virtual void restore(const std::string& sheet, std::uint64_t column, std::uint32_t indexType,
                       const IndexBytes& bytes);

  // For tests and diagnostics: the stored entry, if any.
  const IndexCacheEntry* peek(const std::string& sheet, std::uint64_t column) const;

 private:
  using Key = std::pair<std::string, std::uint64_t>;
  bool expired(const IndexCacheEntry& e) const;
  void touch(const Key& key);

  std::uint64_t maxMemory_;
  std::uint64_t currentMemory_ = 0;
  std::uint64_t maxEntries_;
  std::map<std::string, std::map<std::uint64_t, IndexCacheEntry>> entries_;
  std::list<Key> usage_;  // least recently used first
  MemoryIndexCacheStats stats_;
  std::chrono::nanoseconds ttl_;
  bool compression_ = false;
};

}  // namespace tablarium
