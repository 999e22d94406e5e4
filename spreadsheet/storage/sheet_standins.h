#pragma once
// Temporary stand-ins for three services every sheet owns, until the sheet is wired to the real
// ones: the column-index manager, the conditional-formatting manager and the validation engine.
// Each does nothing observable. They carry the public operations (same names and signatures) of
// the classes that replace them, so a swap changes only the three aliases at the end of this file
// (and their includes); everything else names the aliases.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/color.h"
#include "spreadsheet/core/isheet.h"
#include "spreadsheet/formatting/conditional_format_rule.h"
#include "spreadsheet/services/indexing/i_index_manager.h"

namespace tablarium {

// Builds no index and finds nothing. Beside the interface it has the two adapter-only calls the
// sheet makes.
class IndexManagerStandIn : public IIndexManager {
 public:
  void setDataProvider(ColumnDataProvider provider) { provider_ = std::move(provider); }
  void beginBatch(std::uint64_t /*columns*/) {}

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

// Keeps no rules: every cell's conditional style is the empty one.
class ConditionalFormattingStandIn {
 public:
  explicit ConditionalFormattingStandIn(const ISheet& /*sheet*/, std::shared_ptr<IIndexManager> /*indexManager*/ = nullptr) {}
  virtual ~ConditionalFormattingStandIn() = default;
  ConditionalFormattingStandIn(const ConditionalFormattingStandIn&) = delete;
  ConditionalFormattingStandIn& operator=(const ConditionalFormattingStandIn&) = delete;

  // Stores nothing; the id is empty.
  virtual std::string addRule(const CellRange&, const staged::ConditionalCondition&, const ConditionalStyle&,
                              const std::string& /*description*/, std::int32_t /*priority*/) {
    return {};
  }
  virtual bool removeRule(const std::string&) { return false; }
  virtual void removeRules(const CellRange&) {}
  virtual void removeRulesForColumn(std::uint64_t) {}
  virtual ConditionalStyle getCellFormat(const CellAddress&) const { return {}; }
  virtual void onCellValueChanged(const CellAddress&, const CellValue&, const CellValue&) {}
  virtual void onRangeModified(const CellRange&) {}
  virtual void refreshIntersecting(const CellRange&) {}
  virtual void reevaluateAll() {}
  virtual void setIndexManager(std::shared_ptr<IIndexManager>) {}
};

// Holds no rules. The sheet only builds and hands it out.
class ValidationEngineStandIn {
 public:
  explicit ValidationEngineStandIn(const ICellStorage& /*cells*/) {}
  virtual ~ValidationEngineStandIn() = default;
  ValidationEngineStandIn(const ValidationEngineStandIn&) = delete;
  ValidationEngineStandIn& operator=(const ValidationEngineStandIn&) = delete;
};

// What a sheet builds. The sheet tests its index manager for SheetIndexManagerAdapter before the
// adapter-only calls (data provider, batch).
using SheetIndexManagerAdapter = IndexManagerStandIn;
using SheetConditionalFormatting = ConditionalFormattingStandIn;
using SheetValidationEngine = ValidationEngineStandIn;

}  // namespace tablarium
