#pragma once
// An index manager that records what the sheet tells it and builds nothing of its own. It is the
// sheet's adapter type, so the sheet also hands it the column-data delegate and opens batches; the
// calls it does not record keep the adapter's answers (no index, nothing found).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "spreadsheet/storage/sheet_services.h"

namespace tablarium::test_support {

class RecordingIndexManager : public SheetIndexManagerAdapter {
 public:
  struct Build {
    std::uint64_t column;
    ColumnValues values;
    IndexTypeHint hint;
  };

  std::vector<Build> builds;
  std::vector<std::uint64_t> batches;
  ColumnDataProvider provider;
  std::vector<std::uint64_t> dirty;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> moves;
  int clearAllCalls = 0;
  std::set<std::uint64_t> indexed;  // what hasIndex answers; builds add to it
  bool rebuilding = false;

  void setDataProvider(ColumnDataProvider p) override { provider = std::move(p); }
  void beginBatch(std::uint64_t columns) override { batches.push_back(columns); }

  void buildIndex(std::uint64_t column, const ColumnValues& values, IndexTypeHint hint) override {
    builds.push_back({column, values, hint});
    indexed.insert(column);
  }
  void rebuildIndex(std::uint64_t column, const ColumnValues& values, IndexTypeHint hint) override {
    buildIndex(column, values, hint);
  }
  void removeIndex(std::uint64_t column) override { indexed.erase(column); }
  bool hasIndex(std::uint64_t column) const override { return indexed.count(column) != 0; }
  std::optional<IndexInfo> getIndexInfo(std::uint64_t column) const override {
    if (!hasIndex(column)) return std::nullopt;
    return IndexInfo{};
  }
  void markDirty(std::uint64_t column) override { dirty.push_back(column); }
  bool isRebuilding() const override { return rebuilding; }

  void clearAll() override {
    ++clearAllCalls;
    indexed.clear();
  }
  void moveColumn(std::uint64_t from, std::uint64_t to) override { moves.emplace_back(from, to); }

  std::vector<std::uint64_t> builtColumns() const {
    std::vector<std::uint64_t> out;
    for (const auto& b : builds) out.push_back(b.column);
    return out;
  }
  void reset() {
    builds.clear();
    dirty.clear();
    moves.clear();
  }
};

}  // namespace tablarium::test_support
