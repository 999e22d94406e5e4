#pragma once
// The fuzzy (HMT) index of one text column: finds the rows whose text lies within k edits
// (optimal string alignment over code points of NFC text, case-sensitive) of a query, nearest
// first, then by row. The answer is exact for every k: distances to the query are computed with
// the query's own cut-off, a stored distance or radius of 4 (cut off at 3) never prunes, and
// pruning allows for the alignment distance not being a metric (see hmt_search.cpp).
//
// Most real columns end in one big list leaf, so a search is mostly one pass over its texts:
// they are kept contiguous and grouped by length (only lengths within k are read), compared by
// a bit-parallel kernel, and cut into chunks that run on the task pool.
//
// Threads: build, insert and remove take the mutex, then the writer side of the lock; rebuild,
// split and merge the writer side; searches, save and validate the reader side. Searches do not
// change the index, so any number may run at once, also from inside pool tasks. Statistics and
// getters take no lock. The task pool must outlive the index.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/task_pool.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/indexing/fuzzy/edit_distance_cache.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_node.h"
#include "spreadsheet/services/indexing/fuzzy/hmt_rw_lock.h"
#include "spreadsheet/services/indexing/fuzzy/string_pool.h"

namespace tablarium::hmt {

struct HMTConfig {
  std::uint64_t unused1 = 10;
  std::uint64_t nodeCapacity = 50;  // for split and merge
  std::uint64_t bkMinDepth = 3;     // 3..5: not read; the leaf-to-BK rule uses the same numbers
  std::uint64_t bkMaxEntries = 500;
  std::uint64_t bkMaxRadius = 3;
  double rebalanceRatio = 0.1;
  std::uint64_t minRebalanceChanges = 1000;
  std::uint64_t distanceCacheSize = 1'000'000;
  std::uint64_t searchCacheSize = 100'000;  // not read: searches compute query distances directly
  std::uint64_t unused10 = 1;
  std::uint64_t maxTreeDepth = 12;
  std::uint64_t minSplitSize = 1000;
  std::uint64_t unused13 = 5000;
  std::uint8_t parallelSearch = 1;
  std::uint64_t minParallelChildren = 4;
  std::uint64_t unused16 = 0;
  std::uint64_t maxParallelDepth = 2;
  std::uint64_t unused18 = 1000;
};

class HMTException : public SpreadsheetException {
 public:
  using SpreadsheetException::SpreadsheetException;
};
class CorruptedIndexException : public HMTException {
 public:
  using HMTException::HMTException;
};
class IncompatibleVersionException : public HMTException {
 public:
  using HMTException::HMTException;
};
class InvalidFormatException : public HMTException {
 public:
  using HMTException::HMTException;
};
class OperationCancelledException : public HMTException {
 public:
  using HMTException::HMTException;
};
// "Validation failed at node <id>: <detail>".
class ValidationException : public HMTException {
 public:
  ValidationException(std::uint32_t nodeId, const std::string& detail);
  std::uint32_t nodeId() const noexcept { return nodeId_; }
  const std::string& detail() const noexcept { return detail_; }

 private:
  std::uint32_t nodeId_;
  std::string detail_;
};

class CancellationToken {
 public:
  virtual ~CancellationToken() = default;
  virtual void cancel() { flag_.exchange(true); }
  virtual bool isCancelled() const { return flag_.load(); }
  virtual void reset() { flag_.exchange(false); }

 private:
  std::atomic<bool> flag_{false};
};

class CancellationTokenSource {
 public:
  virtual ~CancellationTokenSource() = default;
  virtual CancellationToken& token() { return token_; }
  virtual void cancel() { token_.cancel(); }

 private:
  CancellationToken token_;
};

struct BuildProgress {
  std::string label;  // left empty by build
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
  std::uint32_t phase = 0;  // 0 checking, 1 building the tree, 2 converting leaves, 4 done
};
using BuildProgressCallback = std::function<void(const BuildProgress&)>;

struct SplitResult {
  std::uint32_t nodeId = kNoId;
  std::uint32_t newNodeId = kNoId;
  std::uint8_t split = 0;
};

struct UnderflowNode {
  std::uint32_t nodeId = kNoId;
  std::uint64_t entryCount = 0;
  std::uint64_t limit = 0;
};

class HMTIndex {
 public:
  explicit HMTIndex(const HMTConfig& config = HMTConfig{},
                    platform::TaskPool* pool = &platform::TaskPool::shared());
  virtual ~HMTIndex() = default;
  HMTIndex(const HMTIndex&) = delete;
  HMTIndex& operator=(const HMTIndex&) = delete;

  // The texts entries name: add them here before build. Not to be called beside a search.
  StringPool& stringPool() noexcept { return pool_; }
  const StringPool& stringPool() const noexcept { return pool_; }

  // Replaces the tree with one over `entries`. A cancelled build leaves the index empty.
  virtual void build(const std::vector<Entry>& entries,
                     const BuildProgressCallback& progress = nullptr);
  // The same, taking the entries over: a column that stays one leaf keeps them without a copy.
  void buildTaking(std::vector<Entry> entries, const BuildProgressCallback& progress = nullptr);
  // The same from entries already in a leaf's compact form: a column's worth (one leaf) is built
  // without ever holding the 8-byte entries.
  void buildTaking(LeafEntries entries, const BuildProgressCallback& progress = nullptr);
  // Rows whose text equals `text` (after NFC), in traversal order.
  virtual std::vector<SearchResult> exactSearch(std::string_view text);
  // Rows within `maxDistance` edits, nearest first, then by row.
  virtual std::vector<SearchResult> fuzzySearch(std::string_view text, std::uint8_t maxDistance);
  virtual void insert(std::string_view text, std::uint64_t externalId);
  virtual bool remove(std::string_view text);  // removes nothing; counts a change
  virtual void cancel() { token_.cancel(); }
  virtual void resetCancellation() { token_.reset(); }
  virtual std::uint64_t memoryUsage() const;
  virtual std::string getStatsText() const;
  virtual std::uint32_t depth() const;
  virtual std::uint64_t getChangesSinceRebalance() const { return changes_; }
  virtual std::uint64_t getRebalanceThreshold() const { return threshold_; }
  // Writes the "HMT1" file. Throws HMTException when a text is longer than 65,535 bytes or the
  // pool larger than 4 GiB (the file's fields), and the file system's errors.
  virtual void saveToFile(const std::filesystem::path& path);
  virtual void validate();
  virtual void rebuild();
  virtual std::uint64_t splitOverfullNodes(std::uint64_t maximum);
  virtual std::uint64_t mergeUnderfullNodes(std::uint64_t maximum);
  virtual bool isRebalancing() const { return rebalancing_.load(); }

  // The file's bytes, and an index read back from them. Reading checks the CRC, the header, every
  // length and identifier, then validates; bad input raises an HMTException subclass.
  std::string serialize();
  static std::unique_ptr<HMTIndex> fromBytes(
      std::string_view bytes, const HMTConfig& config = HMTConfig{},
      platform::TaskPool* pool = &platform::TaskPool::shared());

  std::uint64_t entryCount() const noexcept { return entryCount_; }
  std::uint32_t root() const noexcept { return root_; }
  // For tests: the node array. Not to be called beside a change.
  const NodeArray& nodes() const noexcept { return nodes_; }
  NodeArray& mutableNodes() noexcept { return nodes_; }

  // One split or merge, as the passes above do them, without taking the lock: for tests and for
  // callers that already serialise all access. A merge that cannot keep every entry reachable
  // exactly once (the root, one node inside the other) returns kNoId.
  SplitResult splitNode(std::uint32_t nodeId);
  std::uint32_t mergeNodes(std::uint32_t a, std::uint32_t b);

 private:
  std::uint32_t buildTree(NodeArray& nodes, std::vector<Entry> entries, std::uint32_t level);
  std::uint32_t buildLeaf(NodeArray& nodes, LeafEntries entries);
  void buildFrom(std::uint64_t n, const BuildProgressCallback& progress,
                 const std::function<std::uint32_t(NodeArray&)>& tree);
  void convertLeavesToBK(NodeArray& nodes, std::uint32_t root);
  std::uint8_t coveringDistance(const NodeArray& nodes, std::uint32_t parent,
                                std::size_t childIndex) const;
  std::uint8_t leafRadius(const Node& leaf);
  void refreshRadius(std::uint32_t node);
  std::vector<std::uint32_t> pathTo(std::uint32_t node) const;
  void refreshPath(const std::vector<std::uint32_t>& path);
  std::uint32_t findLeaf(std::uint32_t stringId, std::vector<std::uint32_t>& path);
  void maybeRebalance();
  void rebuildLocked();
  std::uint64_t nodeEntryCount(const Node& n) const;
  void validateLocked() const;

  HMTConfig config_;
  platform::TaskPool* taskPool_;
  StringPool pool_;
  NodeArray nodes_;
  std::uint32_t root_ = kNoId;
  std::uint64_t entryCount_ = 0;
  DistanceCache cache_;
  std::uint64_t changes_ = 0;
  std::uint64_t threshold_;
  std::atomic<std::uint8_t> rebalancing_{0};
  mutable HmtRwLock lock_;
  std::mutex mutex_;
  CancellationToken token_;
};

}  // namespace tablarium::hmt
