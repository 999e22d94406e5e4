/*
 * Every override returns a fixed answer and touches neither its arguments nor any stored state, so
 * calls may come in any order and change nothing. After buildIndex, hasIndex still says false and
 * the searches still come back empty.
 */
#pragma once
// An index manager with no indexes: builds nothing, finds nothing, ignores every call. The sheet's
// stand-in and test doubles derive from it and override only what they add, record or answer.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "spreadsheet/core/i_index_manager.h"

namespace tablarium {

// Nothing links the methods to one another. A subclass that overrides buildIndex to record a
// column must also override hasIndex or getIndexInfo if callers are to see it.
class NullIndexManager : public IIndexManager {
 public:
  void buildIndex(std::uint64_t, const ColumnValues&, IndexTypeHint) override {}
  void rebuildIndex(std::uint64_t, const ColumnValues&, IndexTypeHint) override {}
  void removeIndex(std::uint64_t) override {}
  bool hasIndex(std::uint64_t) const override { return false; }
  std::optional<IndexInfo> getIndexInfo(std::uint64_t) const override { return std::nullopt; }
  // The null pointer has to be tested before use, just like the empty optional of getIndexInfo.
  std::shared_ptr<IColumnIndex> getColumnIndex(std::uint64_t) const override { return nullptr; }
  void markDirty(std::uint64_t) override {}
  // An empty row set also is what a search without matches looks like, so only hasIndex tells a
  // caller that there was no index to ask.
  IndexRows searchExact(std::uint64_t, const CellValue&) const override { return {}; }
  IndexRows searchRange(std::uint64_t, const CellValue&, const CellValue&) const override {
    return {};
  }
  IndexRows searchPattern(std::uint64_t, const std::string&) const override { return {}; }
  IndexRows searchPrefix(std::uint64_t, const std::string&) const override { return {}; }
  IndexRows searchContains(std::uint64_t, const std::string&) const override { return {}; }
  bool buildHMTIndex(std::uint64_t, const ColumnValues&) override { return false; }
  bool hasHMTIndex(std::uint64_t) const override { return false; }
  void rebuildDirtyIndexes(const std::map<std::uint64_t, ColumnValues>&) override {}
  bool isRebuilding() const override { return false; }
  double getRebuildProgress() const override { return 0.0; }
  IndexBuildStatus getStatus() const override { return {}; }
  void setProgressCallback(IndexProgressCallback) override {}
  void setStatusCallback(IndexStatusCallback) override {}
  void clearAll() override {}
  IndexBytes serialize() const override { return {}; }
  // Refuses all input, including the empty bytes that serialize returns, so a save and load round
  // trip reports false.
  bool deserialize(const IndexBytes&) override { return false; }
  void moveColumn(std::uint64_t, std::uint64_t) override {}
  void swapColumns(std::uint64_t, std::uint64_t) override {}
};

}  // namespace tablarium
