#pragma once
// The sheet's IIndexManager: a thin layer over one AsyncIndexManager that picks a column type
// from the values, remembers the requested kind per column and answers "%" pattern searches.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"

namespace tablarium {

// The column type code a build request resolves to (0 nothing to index).
std::int32_t resolveIndexType(const ColumnValues& values, IndexTypeHint hint);
std::int32_t resolveIndexType(const CompactColumn& values, IndexTypeHint hint);

class AsyncIndexManagerAdapter : public IIndexManager {
 public:
  // `workers` as for AsyncIndexManager.
  explicit AsyncIndexManagerAdapter(std::size_t workers = 0);

  AsyncIndexManager& getManager() noexcept { return *manager_; }
  AsyncIndexManager& getAsyncManager() noexcept { return *manager_; }
  void setDataProvider(ColumnDataProvider provider) override;
  void beginBatch(std::uint64_t columns) override;
  AsyncIndexManager* backgroundManager() noexcept override { return manager_.get(); }
  bool isDirty(std::uint64_t column) const override { return manager_->isDirty(column); }
  virtual void buildIndexAsync(std::uint64_t column, ColumnValues values, IndexTypeHint hint);
  // The same from a compact copy of the column, read in place of a CellValue array;
  // `waitForRoom`, `withFuzzy`, `firstRow` and `followed` as for
  // AsyncIndexManager::forceAsyncBuild.
  void buildIndexAsync(std::uint64_t column, std::shared_ptr<const CompactColumn> values,
                       IndexTypeHint hint, bool waitForRoom = true, bool withFuzzy = false,
                       std::uint64_t firstRow = 0,
                       std::shared_ptr<const FollowedColumn> followed = nullptr);
  // The sheet's rebuild after edits: records the hint and leaves the build to the pool.
  void rebuildInBackground(std::uint64_t column, ColumnValues values, IndexTypeHint hint,
                           std::uint64_t firstRow) override;

  void buildIndex(std::uint64_t column, const ColumnValues& values, IndexTypeHint hint) override;
  void rebuildIndex(std::uint64_t column, const ColumnValues& values, IndexTypeHint hint) override;
  void removeIndex(std::uint64_t column) override;
  bool hasIndex(std::uint64_t column) const override;
  std::optional<IndexInfo> getIndexInfo(std::uint64_t column) const override;
  std::shared_ptr<IColumnIndex> getColumnIndex(std::uint64_t column) const override;
  void markDirty(std::uint64_t column) override;
  IndexRows searchExact(std::uint64_t column, const CellValue& value) const override;
  IndexRows searchRange(std::uint64_t column, const CellValue& low,
                        const CellValue& high) const override;
  IndexRows searchPattern(std::uint64_t column, const std::string& pattern) const override;
  IndexRows searchPrefix(std::uint64_t column, const std::string& prefix) const override;
  IndexRows searchContains(std::uint64_t column, const std::string& text) const override;
  bool buildHMTIndex(std::uint64_t column, const ColumnValues& values) override;
  // Positions of `values` are taken as they are (see AsyncIndexManager).
  bool buildHMTIndex(std::uint64_t column, const CompactColumn& values);
  bool hasHMTIndex(std::uint64_t column) const override;
  void rebuildDirtyIndexes(const std::map<std::uint64_t, ColumnValues>& columns) override;
  bool isRebuilding() const override;
  double getRebuildProgress() const override;
  IndexBuildStatus getStatus() const override;
  void setProgressCallback(IndexProgressCallback callback) override;
  void setStatusCallback(IndexStatusCallback callback) override;
  void clearAll() override;
  IndexBytes serialize() const override;
  // Bytes that are not a whole index blob leave the indexes as they were.
  bool deserialize(const IndexBytes& bytes) override;
  void moveColumn(std::uint64_t from, std::uint64_t to) override;
  void swapColumns(std::uint64_t a, std::uint64_t b) override;
  void shiftColumns(const ColumnShift& shift) override;

  void buildHMTIndexAsync(std::uint64_t column, ColumnValues values);
  void removeHMTIndex(std::uint64_t column);
  IndexRows searchHMT(std::uint64_t column, const std::string& query, std::uint8_t maxDistance);
  std::uint64_t getHMTIndexCount() const;
  void clearHMTIndexes();

  std::optional<IndexTypeHint> typeHint(std::uint64_t column) const;

  // Query diagnostics show cell values and queries: off unless switched on.
  static void setQueryDiagnostics(bool on) noexcept;

 private:
  void recordHint(std::uint64_t column, IndexTypeHint hint);

  std::unique_ptr<AsyncIndexManager> manager_;
  mutable std::mutex hintsLock_;
  std::map<std::uint64_t, IndexTypeHint> typeHints_;
};

}  // namespace tablarium
