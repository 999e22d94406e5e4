#pragma once
// A sheet's conditional-formatting rules: kept by descending priority, evaluated per cell into a
// combined style, with a bounded per-cell cache of results and an optional column index to find
// matching cells of large ranges.
//
// Threads: changes (rules, settings, cell notifications) run under the sheet owner's writer side;
// getCellFormat may run on several readers of one sheet at once, so the cache it fills has a mutex
// of its own. Cell values are read only through the sheet's value accessor (logical addresses).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/color.h"
#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/formatting/conditional_format_event.h"
#include "spreadsheet/formatting/conditional_format_rule.h"

namespace tablarium {

struct ConditionalFormatStatistics {
  std::uint64_t totalRules = 0;
  std::uint64_t enabledRules = 0;
  std::uint64_t cachedCells = 0;
  std::uint64_t coveredCells = 0;    // rows × columns per enabled rule, overlaps counted per rule
  std::vector<std::string> columns;  // distinct column keys of the enabled rules, in no order
};

class ConditionalFormattingManager {
 public:
  using ChangeCallback = std::function<void(const ConditionalFormatChangedEvent&)>;

  static constexpr std::uint64_t kMaxCacheSize = 10000;
  static constexpr std::int64_t kLargeRangeCells = 100;

  // The sheet must outlive the manager. indexManager: the sheet's column indexes when it already
  // has them.
  explicit ConditionalFormattingManager(const ISheet& sheet,
                                        std::shared_ptr<IIndexManager> indexManager = nullptr);
  virtual ~ConditionalFormattingManager() = default;
  ConditionalFormattingManager(const ConditionalFormattingManager&) = delete;
  ConditionalFormattingManager& operator=(const ConditionalFormattingManager&) = delete;

  // Adds an enabled rule with a new id; an empty description is generated from the condition.
  virtual std::string addRule(const CellRange& range, const ConditionalCondition& condition,
                              const ConditionalStyle& style, const std::string& description,
                              std::int32_t priority);
  // False (and no change) when no rule has the id.
  virtual bool removeRule(const std::string& id);
  // Every rule whose range equals this one exactly.
  virtual void removeRules(const CellRange& range);
  // Every rule whose range covers the column; drops the column's cached results.
  virtual void removeRulesForColumn(std::uint64_t column);
  virtual bool updateRule(const std::string& id, const ConditionalCondition& condition,
                          const ConditionalStyle& style);
  virtual bool setRuleEnabled(const std::string& id, bool enabled);
  virtual bool setRuleStopIfTrue(const std::string& id, bool stopIfTrue);
  virtual void clearAllRules();

  // The combined style of the enabled rules covering the cell, served from the cache while the
  // cell's value is unchanged.
  virtual ConditionalStyle getCellFormat(const CellAddress& address) const;
  // Fills the cache for the cells of the range under enabled rules (through the column index
  // when the range is large and one is set).
  virtual void evaluateRange(const CellRange& range);
  // More than 100 cells.
  virtual bool isLargeRange(const CellRange& range) const;
  virtual void evaluateRangeWithIndex(const CellRange& range);
  // Rows of the column that the index returns for the condition and that truly satisfy it; empty
  // without an index on the column. Through an index Contains only finds cells whose text is
  // the value, GreaterThan/LessThan only numeric cells: range evaluation therefore asks the index
  // only for Equal and Between and tests cells one by one otherwise.
  virtual std::vector<std::uint64_t> findMatchingCells(const ConditionalCondition& condition,
                                                       std::uint64_t column) const;

  // The sheet's notifications (logical addresses); the values are not looked at.
  virtual void onCellValueChanged(const CellAddress& address, const CellValue& oldValue,
                                  const CellValue& newValue);
  virtual void onRangeModified(const CellRange& range);
  // Moves rule ranges after rows (columns) were inserted (delta = count) or deleted (delta =
  // -count) at position; a rule whose range was wholly deleted is removed.
  virtual void adjustRangesForRows(std::int32_t position, std::int32_t delta, bool isInsert);
  virtual void adjustRangesForColumns(std::int32_t position, std::int32_t delta, bool isInsert);
  virtual void refreshIntersecting(const CellRange& range);

  virtual std::vector<ConditionalFormatRule> getAllRules() const { return rules_; }
  // Rules, enabled or not, whose range intersects the range.
  virtual std::vector<ConditionalFormatRule> getRulesForRange(const CellRange& range) const;
  // Enabled rules whose range contains the cell.
  virtual std::vector<ConditionalFormatRule> getRulesForCell(const CellAddress& address) const;

  virtual void setAutoEvaluate(bool autoEvaluate);
  virtual void setUseIndex(bool useIndex) { useIndex_ = useIndex; }
  virtual void setIndexManager(std::shared_ptr<IIndexManager> indexManager);
  virtual void setChangeCallback(ChangeCallback callback) { changeCallback_ = std::move(callback); }
  virtual ConditionalFormatStatistics getStatistics() const;
  // Drops the cached results of the cells inside the range.
  virtual void invalidateCache(const CellRange& range);
  // evaluateRange over each enabled rule's range.
  virtual void reevaluateAll();

 private:
  struct CellFormatCache {
    CellAddress address;
    std::vector<std::string> appliedRuleIds;
    ConditionalStyle style;
    std::chrono::system_clock::time_point evaluatedAt;
    CellValue value;
  };

  ConditionalFormatRule* findRule(const std::string& id);
  // Applies `change` to the rule with the id, stamps its time and refreshes its range; false when
  // no rule has the id.
  template <class Change>
  bool modifyRule(const std::string& id, ChangeType type, Change&& change);
  // What every rule change ends with: the range's cached results go, listeners hear of it, and
  // with auto-evaluation on the range is evaluated again.
  void refreshRuleRange(ChangeType type, const std::string& ruleId, const CellRange& range);
  // Walks the rules in order for a cell holding this value; the entry to cache.
  CellFormatCache evaluateCell(const CellAddress& address, CellValue value) const;
  // Stores the entry and trims the cache down to its bound.
  void storeEntry(CellFormatCache entry) const;
  void trimLocked(const CellAddress& keep) const;
  void eraseCacheIf(const std::function<bool(const CellAddress&)>& drop);
  void clearCache();
  // The rows the index query of the condition returns, not yet confirmed.
  std::vector<std::uint64_t> indexCandidates(const ConditionalCondition& condition,
                                             std::uint64_t column) const;
  bool indexUsable() const { return useIndex_ && indexManager_ != nullptr; }
  void adjustRanges(std::int32_t position, std::int32_t delta, bool isInsert, bool columns);
  void notify(ChangeType type, const std::string& ruleId = {}, const CellRange& range = {},
              const std::string& details = {});

  std::vector<ConditionalFormatRule> rules_;
  mutable std::mutex cacheMutex_;
  mutable std::unordered_map<CellAddress, CellFormatCache> formatCache_;
  const ISheet& sheet_;
  bool autoEvaluate_ = true;
  std::uint64_t maxCacheSize_ = kMaxCacheSize;
  ChangeCallback changeCallback_;
  std::shared_ptr<IIndexManager> indexManager_;
  bool useIndex_ = true;
};

}  // namespace tablarium
