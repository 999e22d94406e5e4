#pragma once
// The services every sheet owns, under the names the sheet uses: the conditional-formatting
// manager, the validation engine and, until the sheet is wired to the real one, a stand-in for
// the column-index manager. The stand-in does nothing observable; it carries the public
// operations (same names and signatures) of the class that replaces it, so a swap changes only
// its alias at the end of this file (and its include); everything else names the aliases.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/color.h"
#include "spreadsheet/core/isheet.h"
#include "spreadsheet/formatting/conditional_formatting_manager.h"
#include "spreadsheet/services/data/validation_engine.h"
#include "spreadsheet/services/indexing/i_index_manager.h"

namespace tablarium {

// Builds no index and finds nothing. Beside the interface it has the two adapter-only calls the
// sheet makes, virtual so that a test double of the adapter can record them.
class IndexManagerStandIn : public IIndexManager {
 public:
  virtual void setDataProvider(ColumnDataProvider provider) { provider_ = std::move(provider); }
  virtual void beginBatch(std::uint64_t /*columns*/) {}

  void buildIndex(std::uint64_t, const ColumnValues&, IndexTypeHint) override {}
  void rebuildIndex(std::uint64_t, const ColumnValues&, IndexTypeHint) override {}
  void removeIndex(std::uint64_t) override {}
  bool hasIndex(std::uint64_t) const override { return false; }
  std::optional<IndexInfo> getIndexInfo(std::uint64_t) const override { return std::nullopt; }
  std::shared_ptr<IColumnIndex> getColumnIndex(std::uint64_t) const override { return nullptr; }
  void markDirty(std::uint64_t) override {}
  IndexRows searchExact(std::uint64_t, const CellValue&) const override { return {}; }
  IndexRows searchRange(std::uint64_t, const CellValue&, const CellValue&) const override { return {}; }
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
  void deserialize(const IndexBytes&) override {}
  void moveColumn(std::uint64_t, std::uint64_t) override {}
  void swapColumns(std::uint64_t, std::uint64_t) override {}

 private:
  ColumnDataProvider provider_;
};

// What a sheet builds. The sheet tests its index manager for SheetIndexManagerAdapter before the
// adapter-only calls (data provider, batch).
using SheetIndexManagerAdapter = IndexManagerStandIn;
using SheetConditionalFormatting = ConditionalFormattingManager;
using SheetValidationEngine = ValidationEngine;

}  // namespace tablarium
