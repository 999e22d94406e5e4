// Conditional-formatting manager: rule list, per-cell evaluation and its cache.
#include "spreadsheet/formatting/conditional_formatting_manager.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>

#include "platform/clock.h"
#include "platform/uuid.h"
#include "spreadsheet/core/address_walk.h"

namespace tablarium {
namespace {

using Op = ConditionalCondition::Operator;

// Used by mergeStyle as the mark of a colour that was not set. A later rule therefore cannot turn
// a cell's colour into opaque black; only the first matching rule can.
constexpr Color kOpaqueBlack{0, 0, 0, 255};

// The first matching rule gives the whole style; later ones only add colours that are not opaque
// black and the bold, italic and underline flags.
void mergeStyle(ConditionalStyle& into, const ConditionalStyle& rule, bool first) {
  if (first) {
    into = rule;
    return;
  }
  // Rules arrive by descending priority, so a later match with a colour set replaces the one from
  // a higher priority. If the first rule gives red and bold and the second gives blue, the cell
  // ends up blue and bold. Flags are only switched on, never off.
  if (rule.fontColor != kOpaqueBlack) into.fontColor = rule.fontColor;
  if (rule.backgroundColor != kOpaqueBlack) into.backgroundColor = rule.backgroundColor;
  if (rule.fontBold) into.fontBold = true;
  if (rule.fontItalic) into.fontItalic = true;
  if (rule.fontUnderline) into.fontUnderline = true;
}

// The operators for which indexCandidates has a query. Keep the two switches in step: an operator
// listed here but not there would get an empty candidate list, and evaluateRangeWithIndex would
// find no cells for it.
bool indexedOperator(const ConditionalCondition& condition) {
  if (condition.type != ConditionalCondition::Type::CellValue) return false;
  switch (condition.op) {
    case Op::Equal:
    case Op::GreaterThan:
    case Op::LessThan:
    case Op::Between:
    case Op::Contains:
    case Op::StartsWith:
      return true;
    default:
      return false;
  }
}

}  // namespace

ConditionalFormattingManager::ConditionalFormattingManager(
    const ISheet& sheet, std::shared_ptr<IIndexManager> indexManager)
    : sheet_(sheet), indexManager_(std::move(indexManager)) {}

// Linear search by id. The pointer goes into rules_ and is valid only until the vector is changed
// or sorted.
ConditionalFormatRule* ConditionalFormattingManager::findRule(const std::string& id) {
  for (ConditionalFormatRule& rule : rules_)
    if (rule.id == id) return &rule;
  return nullptr;
}

// Calls the listener synchronously, and no caller in this class holds cacheMutex_ at that point,
// so a listener can read cell formats without deadlocking on it. With no callback set, no event is
// built.
void ConditionalFormattingManager::notify(ChangeType type, const std::string& ruleId,
                                          const CellRange& range, const std::string& details) {
  if (!changeCallback_) return;
  const ConditionalFormatChangedEvent event(type, ruleId, range, details);
  changeCallback_(event);
}

template <class Change>
bool ConditionalFormattingManager::modifyRule(const std::string& id, ChangeType type,
                                              Change&& change) {
  ConditionalFormatRule* rule = findRule(id);
  if (rule == nullptr) return false;
  change(*rule);
  rule->modifiedAt = platform::wallNow();
  // Copied before the refresh because the listener called there may add or remove rules, which
  // would leave the rule pointer dangling.
  const CellRange range = rule->range;
  refreshRuleRange(type, id, range);
  return true;
}

// The cache is cleared before the listener runs, so formats it reads for this range are computed
// from the changed rules. Evaluation comes last and merely refills the cache; with it off,
// getCellFormat computes each cell on its first read.
void ConditionalFormattingManager::refreshRuleRange(ChangeType type, const std::string& ruleId,
                                                    const CellRange& range) {
  invalidateCache(range);
  notify(type, ruleId, range);
  if (autoEvaluate_) evaluateRange(range);
}

std::string ConditionalFormattingManager::addRule(const CellRange& range,
                                                  const ConditionalCondition& condition,
                                                  const ConditionalStyle& style,
                                                  const std::string& description,
                                                  std::int32_t priority) {
  ConditionalFormatRule rule;
  rule.id = platform::randomUuid();
  rule.range = range;
  rule.condition = condition;
  rule.style = style;
  rule.priority = priority;
  rule.description = description.empty() ? describeCondition(condition) : description;
  rule.modifiedAt = platform::wallNow();
  rule.columnKeys = columnKeysOf(range);
  // Kept aside because the rule is moved into the vector on the next line, while the id is still
  // needed for the event and the return value.
  const std::string id = rule.id;
  rules_.push_back(std::move(rule));
  // evaluateCell relies on this order. The sort is stable and the new rule starts at the end, so
  // among equal priorities the older rule comes first: adding a 3 to 5, 3, 1 puts it right after
  // the existing 3.
  std::stable_sort(rules_.begin(), rules_.end(),
                   [](const ConditionalFormatRule& a, const ConditionalFormatRule& b) {
                     return a.priority > b.priority;
                   });
  refreshRuleRange(ChangeType::RuleAdded, id, range);
  return id;
}

bool ConditionalFormattingManager::removeRule(const std::string& id) {
  const auto it = std::find_if(rules_.begin(), rules_.end(),
                               [&](const ConditionalFormatRule& r) { return r.id == id; });
  if (it == rules_.end()) return false;
  const CellRange range = it->range;
  // Range and id are copied out before the erase destroys the rule. The caller's id may itself
  // refer to the erased rule's string, so the copy is what the event gets.
  const std::string ruleId = it->id;
  rules_.erase(it);
  refreshRuleRange(ChangeType::RuleRemoved, ruleId, range);
  return true;
}

void ConditionalFormattingManager::removeRules(const CellRange& range) {
  // The ids are collected first because removeRule erases from rules_, which would break a loop
  // over it. Each removal then sends its own RuleRemoved event.
  std::vector<std::string> ids;
  for (const ConditionalFormatRule& rule : rules_)
    if (rule.range == range) ids.push_back(rule.id);
  for (const std::string& id : ids) removeRule(id);
}

void ConditionalFormattingManager::removeRulesForColumn(std::uint64_t column) {
  // Rules are matched through their column keys, the decimal texts made by columnKeysOf, so those
  // keys must be kept in step with the range.
  const std::string key = std::to_string(column);
  std::unordered_set<std::string> ids;
  for (const ConditionalFormatRule& rule : rules_)
    if (std::find(rule.columnKeys.begin(), rule.columnKeys.end(), key) != rule.columnKeys.end())
      ids.insert(rule.id);
  // When no rule covers the column, neither the cache nor the listener is touched.
  if (ids.empty()) return;
  // A rule is dropped whole, even when it spans further columns: one over B to D goes when column
  // 2 is passed.
  std::erase_if(rules_, [&](const ConditionalFormatRule& r) { return ids.contains(r.id); });
  eraseCacheIf([&](const CellAddress& a) { return a.col.value() == column; });
  // One event for all removed rules: the rule id is empty, the range is the default one and the
  // column is named only in the details.
  notify(ChangeType::ColumnTypeChanged, {}, {}, "Column " + key);
}

bool ConditionalFormattingManager::updateRule(const std::string& id,
                                              const ConditionalCondition& condition,
                                              const ConditionalStyle& style) {
  // Keeps the id, range, priority and enabled state. The description is always generated anew, so
  // a text given to addRule is replaced.
  return modifyRule(id, ChangeType::RuleModified, [&](ConditionalFormatRule& rule) {
    rule.condition = condition;
    rule.style = style;
    rule.description = describeCondition(condition);
  });
}

bool ConditionalFormattingManager::setRuleEnabled(const std::string& id, bool enabled) {
  return modifyRule(id, ChangeType::RuleToggled,
                    [&](ConditionalFormatRule& rule) { rule.enabled = enabled; });
}

bool ConditionalFormattingManager::setRuleStopIfTrue(const std::string& id, bool stopIfTrue) {
  return modifyRule(id, ChangeType::RuleModified,
                    [&](ConditionalFormatRule& rule) { rule.stopIfTrue = stopIfTrue; });
}

void ConditionalFormattingManager::clearAllRules() {
  rules_.clear();
  clearCache();
  notify(ChangeType::AllRulesCleared);
}

ConditionalFormattingManager::CellFormatCache ConditionalFormattingManager::evaluateCell(
    const CellAddress& address, CellValue value) const {
  // The value is moved into the entry, so the conditions below must read entry.value and not the
  // parameter.
  CellFormatCache entry{address, {}, ConditionalStyle{}, platform::wallNow(), std::move(value)};
  for (const ConditionalFormatRule& rule : rules_) {
    if (!rule.enabled || !rule.range.contains(address)) continue;
    // Decided from the value itself: an index could only confirm it, or miss it when the index is
    // stale, absent or cannot express the condition.
    if (!evaluateCondition(rule.condition, entry.value)) continue;
    // An empty id list marks the first match, so the merge has to come before the id is appended.
    mergeStyle(entry.style, rule.style, entry.appliedRuleIds.empty());
    entry.appliedRuleIds.push_back(rule.id);
    // Reached only after a match: a stopIfTrue rule that is disabled, covers other cells or does
    // not match lets the lower priorities run.
    if (rule.stopIfTrue) break;
  }
  return entry;
}

// The value is read first and compared with the cached one, so an entry is not reused after its
// cell changed, even without a notification. A rule change is not noticed by this test, which is
// why the rule-changing methods drop cache entries themselves.
ConditionalStyle ConditionalFormattingManager::getCellFormat(const CellAddress& address) const {
  CellValue current = sheet_.getCellValue(address);
  {
    const std::lock_guard lock(cacheMutex_);
    const auto it = formatCache_.find(address);
    if (it != formatCache_.end() && it->second.value == current) return it->second.style;
  }
  // Runs without the lock, so readers do not wait for each other's evaluation. Two of them may
  // compute the same cell; the later store simply replaces the earlier one.
  CellFormatCache entry = evaluateCell(address, std::move(current));
  ConditionalStyle style = entry.style;
  storeEntry(std::move(entry));
  return style;
}

void ConditionalFormattingManager::storeEntry(CellFormatCache entry) const {
  // Copied because the entry is moved into the map while the address is still needed as its key
  // and for the trim.
  const CellAddress address = entry.address;
  const std::lock_guard lock(cacheMutex_);
  formatCache_.insert_or_assign(address, std::move(entry));
  trimLocked(address);
}

// The caller must hold cacheMutex_. Victims are taken in the hash map's own order, not by age or
// use.
void ConditionalFormattingManager::trimLocked(const CellAddress& keep) const {
  while (formatCache_.size() > maxCacheSize_) {
    auto victim = formatCache_.begin();
    // Stepping on is valid while the bound is at least 1: the loop body then runs only with two or
    // more entries, so a second one exists.
    if (victim->first == keep) ++victim;  // never the entry just stored
    formatCache_.erase(victim);
  }
}

// Visits the whole cache, whatever the size of the affected range. The predicate runs under the
// lock, and the mutex is not recursive, so it must not call anything that reads the cache.
void ConditionalFormattingManager::eraseCacheIf(
    const std::function<bool(const CellAddress&)>& drop) {
  const std::lock_guard lock(cacheMutex_);
  std::erase_if(formatCache_, [&](const auto& entry) { return drop(entry.first); });
}

void ConditionalFormattingManager::clearCache() {
  const std::lock_guard lock(cacheMutex_);
  formatCache_.clear();
}

void ConditionalFormattingManager::invalidateCache(const CellRange& range) {
  eraseCacheIf([&](const CellAddress& a) { return range.contains(a); });
}

bool ConditionalFormattingManager::isLargeRange(const CellRange& range) const {
  // Strictly more than the limit: 10 by 10 cells are not large, 101 cells are.
  return range.cellCount64() > kLargeRangeCells;
}

void ConditionalFormattingManager::evaluateRange(const CellRange& range) {
  if (indexUsable() && isLargeRange(range)) {
    evaluateRangeWithIndex(range);
    return;
  }
  // Only cells under an enabled rule: any other cell's style is the default one whenever it is
  // read, and walking a cleared whole-sheet range cell by cell would never end.
  std::vector<CellRange> parts;
  // Each part is the overlap of one enabled rule with the range. Parts may overlap each other; a
  // cell met again is normally answered from the cache.
  for (const ConditionalFormatRule& rule : rules_)
    if (rule.enabled && rule.range.intersects(range))
      parts.push_back(intersectionOf(rule.range, range));
  for (const CellRange& part : parts)
    forEachAddress(part, [&](const CellAddress& a) { getCellFormat(a); });
}

std::vector<std::uint64_t> ConditionalFormattingManager::indexCandidates(
    const ConditionalCondition& condition, std::uint64_t column) const {
  const std::vector<CellValue>& values = condition.values;
  // An empty result means there is nothing to ask the index for, not that no cell matches.
  if (indexManager_ == nullptr || values.empty()) return {};
  constexpr double kMax = std::numeric_limits<double>::max();
  switch (condition.op) {
    case Op::Equal:
      return indexManager_->searchExact(column, values[0]);
    case Op::GreaterThan:
      // The open side is closed with the largest finite double. Since the query includes its
      // bounds, GreaterThan 10 also returns cells holding 10, which callers remove by testing the
      // value.
      return indexManager_->searchRange(column, values[0], CellValue(kMax));
    case Op::LessThan:
      return indexManager_->searchRange(column, CellValue(-kMax), values[0]);
    case Op::Between:
      if (values.size() < 2) return {};
      return indexManager_->searchRange(column, values[0], values[1]);
    case Op::Contains:
      return indexManager_->searchPattern(column, values[0].toString());
    case Op::StartsWith:
      return indexManager_->searchPrefix(column, values[0].toString());
    default:
      return {};
  }
}

std::vector<std::uint64_t> ConditionalFormattingManager::findMatchingCells(
    const ConditionalCondition& condition, std::uint64_t column) const {
  std::vector<std::uint64_t> rows;
  if (indexManager_ == nullptr || !indexManager_->hasIndex(column)) return rows;
  // Checked before the casts to signed 64-bit below, which build the cell address; each returned
  // row gets the same check.
  if (column > static_cast<std::uint64_t>(kMaxIndex)) return rows;
  // The range query includes its bounds and the pattern query without "%" is an exact match:
  // every hit is checked against the cell's value.
  for (const std::uint64_t row : indexCandidates(condition, column)) {
    if (row > static_cast<std::uint64_t>(kMaxIndex)) continue;
    if (evaluateCondition(condition,
                          sheet_.getCellValue(addressAt(static_cast<std::int64_t>(row),
                                                        static_cast<std::int64_t>(column)))))
      rows.push_back(row);
  }
  return rows;
}

void ConditionalFormattingManager::evaluateRangeWithIndex(const CellRange& range) {
  // The cells some rule matches, with their values. The index only finds candidates; every
  // result is computed from the cell's value with all rules, exactly as getCellFormat would.
  std::unordered_map<CellAddress, CellValue> matched;
  // Records a cell at most once, so a cell hit by several rules or returned twice by the index is
  // read no further after its first match. Only this one condition is tested here; the full style
  // follows at the end.
  auto test = [&](const ConditionalCondition& condition, const CellAddress& a) {
    if (matched.contains(a)) return;
    CellValue value = sheet_.getCellValue(a);
    if (evaluateCondition(condition, value)) matched.emplace(a, std::move(value));
  };
  for (const ConditionalFormatRule& rule : rules_) {
    if (!rule.enabled || !rule.range.intersects(range)) continue;
    // Limits the work to the overlap, so neither cells outside the request nor cells outside the
    // rule are tested.
    const CellRange part = intersectionOf(rule.range, range);
    const ConditionalCondition& condition = rule.condition;
    // A pattern query finds only exact texts, never all cells containing one: test those cells.
    const bool viaIndex =
        indexUsable() && indexedOperator(condition) && condition.op != Op::Contains;
    if (!viaIndex) {
      forEachAddress(part, [&](const CellAddress& a) { test(condition, a); });
      continue;
    }
    for (std::int64_t c = part.start.col.asInt(); c <= part.end.col.asInt(); ++c) {
      const auto column = static_cast<std::uint64_t>(c);
      // Whether an index exists is decided per column, so one rule can use the index in one column
      // and a cell-by-cell walk in the next.
      if (!indexManager_->hasIndex(column)) {
        forEachAddress(
            CellRange(addressAt(part.start.row.asInt(), c), addressAt(part.end.row.asInt(), c)),
            [&](const CellAddress& a) { test(condition, a); });
        continue;
      }
      for (const std::uint64_t row : indexCandidates(condition, column)) {
        // The index answers for the whole column, so rows outside the overlap are dropped before
        // any cell is read.
        if (row < part.start.row.value() || row > part.end.row.value()) continue;
        test(condition, addressAt(static_cast<std::int64_t>(row), c));
      }
    }
  }
  // Runs all rules again for each matched cell, because priority, merging and stopIfTrue depend on
  // the others too. Cells without a match are not cached here; getCellFormat computes them when
  // they are read.
  for (auto& [address, value] : matched) storeEntry(evaluateCell(address, std::move(value)));
}

void ConditionalFormattingManager::onCellValueChanged(const CellAddress& address, const CellValue&,
                                                      const CellValue&) {
  const bool covered =
      std::any_of(rules_.begin(), rules_.end(), [&](const ConditionalFormatRule& rule) {
        return rule.enabled && rule.range.contains(address);
      });
  // A cell under no enabled rule has only the default style, so its change causes neither
  // evaluation nor an event.
  if (!covered) return;
  {
    const std::lock_guard lock(cacheMutex_);
    formatCache_.erase(address);
  }
  if (autoEvaluate_) {
    getCellFormat(address);
    // The cells of the same row and column keep their entries: a result depends only on the
    // cell's own value, which every read checks, so re-evaluating them now would give the same
    // styles and would cost a whole column of reads under a rule over a column.
  }
  // Sent whether or not auto-evaluation is on, and after the cache entry has been renewed. The
  // range is the single cell and the rule id is empty.
  notify(ChangeType::CellValueChanged, {}, CellRange(address, address));
}

void ConditionalFormattingManager::onRangeModified(const CellRange& range) {
  invalidateCache(range);
  // Here evaluation precedes the event, the reverse of refreshRuleRange, so the listener finds the
  // cache already filled.
  if (autoEvaluate_) evaluateRange(range);
  notify(ChangeType::RangeModified, {}, range);
}

// Clears only the given range but evaluates the full range of each rule touching it, and sends no
// event. Disabled rules may be listed too; evaluateRange skips them.
void ConditionalFormattingManager::refreshIntersecting(const CellRange& range) {
  invalidateCache(range);
  if (!autoEvaluate_) return;
  std::vector<CellRange> ranges;
  for (const ConditionalFormatRule& rule : rules_)
    if (rule.range.intersects(range)) ranges.push_back(rule.range);
  for (const CellRange& r : ranges) evaluateRange(r);
}

void ConditionalFormattingManager::adjustRanges(std::int32_t position, std::int32_t delta,
                                                bool isInsert, bool columns) {
  const std::int64_t p = position;
  const std::int64_t d = delta;
  // Computed for every rule before any is changed, so a bad position leaves the rules as they were.
  std::vector<std::optional<CellRange>> moved;
  moved.reserve(rules_.size());
  for (const ConditionalFormatRule& rule : rules_) {
    const CellRange& r = rule.range;
    std::int64_t s = columns ? r.start.col.asInt() : r.start.row.asInt();
    std::int64_t e = columns ? r.end.col.asInt() : r.end.row.asInt();
    if (isInsert) {
      // A range starting at or after the position moves whole, and one that spans it grows: rows 2
      // to 5 with 2 inserted at 3 become 2 to 7, while an insert at 6 leaves them alone.
      if (s >= p) s += d;
      if (e >= p) e += d;
    } else {
      // A deletion passes a negative delta, so -2 gives a count of 2.
      const std::int64_t n = -d;
      // A start inside the deleted block moves to the position, and an end inside it to just
      // before. Deleting 4 rows at 3 turns 5 to 8 into 3 to 4, the old rows 7 and 8. A range of 3
      // to 4 gives start 3 and end 2, which the next test takes as wholly deleted.
      s = s >= p + n ? s - n : (s < p ? s : p);
      e = e >= p + n ? e - n : (e < p ? e : p - 1);
      if (e < s) {  // the whole range was deleted: the rule goes with it
        moved.emplace_back();
        continue;
      }
    }
    moved.emplace_back(columns ? CellRange(CellAddress(r.start.row, ColumnIndex(s)),
                                           CellAddress(r.end.row, ColumnIndex(e)))
                               : CellRange(CellAddress(RowIndex(s), r.start.col),
                                           CellAddress(RowIndex(e), r.end.col)));
  }
  std::vector<ConditionalFormatRule> kept;
  kept.reserve(rules_.size());
  // moved has one entry per rule in the same order, so the index ties them together. Survivors are
  // appended in turn, which keeps the priority order without sorting again.
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    if (!moved[i]) continue;
    rules_[i].range = *moved[i];
    // The keys are derived from the range, and removeRulesForColumn and getStatistics read them,
    // so they must follow every column shift. A row shift leaves them valid.
    if (columns) rules_[i].columnKeys = columnKeysOf(rules_[i].range);
    kept.push_back(std::move(rules_[i]));
  }
  rules_ = std::move(kept);
  // Entries are keyed by address, and after a shift an address may hold another cell or fall under
  // other rules, so the whole cache goes.
  clearCache();
  if (autoEvaluate_) reevaluateAll();
}

void ConditionalFormattingManager::adjustRangesForRows(std::int32_t position, std::int32_t delta,
                                                       bool isInsert) {
  adjustRanges(position, delta, isInsert, false);
}

void ConditionalFormattingManager::adjustRangesForColumns(std::int32_t position, std::int32_t delta,
                                                          bool isInsert) {
  adjustRanges(position, delta, isInsert, true);
}

// Returns copies in priority order, so later rule changes do not affect the result.
std::vector<ConditionalFormatRule> ConditionalFormattingManager::getRulesForRange(
    const CellRange& range) const {
  std::vector<ConditionalFormatRule> out;
  for (const ConditionalFormatRule& rule : rules_)
    if (rule.range.intersects(range)) out.push_back(rule);
  return out;
}

std::vector<ConditionalFormatRule> ConditionalFormattingManager::getRulesForCell(
    const CellAddress& address) const {
  std::vector<ConditionalFormatRule> out;
  for (const ConditionalFormatRule& rule : rules_)
    if (rule.enabled && rule.range.contains(address)) out.push_back(rule);
  return out;
}

void ConditionalFormattingManager::setAutoEvaluate(bool autoEvaluate) {
  autoEvaluate_ = autoEvaluate;
  if (!autoEvaluate) return;
  bool empty;
  {
    const std::lock_guard lock(cacheMutex_);
    empty = formatCache_.empty();
  }
  // Switching on fills the cache only when it is empty; existing entries stay, and missing cells
  // are computed when read. The lock is released first because evaluation takes it again.
  if (empty) reevaluateAll();
}

void ConditionalFormattingManager::setIndexManager(std::shared_ptr<IIndexManager> indexManager) {
  indexManager_ = std::move(indexManager);
  // Only clears the cache and starts no evaluation, even with auto-evaluation on.
  clearCache();
}

ConditionalFormatStatistics ConditionalFormattingManager::getStatistics() const {
  ConditionalFormatStatistics stats;
  stats.totalRules = rules_.size();
  std::unordered_set<std::string> columns;
  for (const ConditionalFormatRule& rule : rules_) {
    // Disabled rules count in totalRules alone.
    if (!rule.enabled) continue;
    ++stats.enabledRules;
    stats.coveredCells += static_cast<std::uint64_t>(rule.range.cellCount64());
    columns.insert(rule.columnKeys.begin(), rule.columnKeys.end());
  }
  stats.columns.assign(columns.begin(), columns.end());
  const std::lock_guard lock(cacheMutex_);
  stats.cachedCells = formatCache_.size();
  return stats;
}

// Does not clear the cache first: entries whose value is unchanged are reused on the cell-by-cell
// path. Callers that changed rules must drop the affected entries before.
void ConditionalFormattingManager::reevaluateAll() {
  std::vector<CellRange> ranges;
  for (const ConditionalFormatRule& rule : rules_)
    if (rule.enabled) ranges.push_back(rule.range);
  for (const CellRange& r : ranges) evaluateRange(r);
}

}  // namespace tablarium
