/*
 * Forwards column types to the sheet and conditional formatting calls to its manager, and answers
 * range names from maps held in the helper objects themselves. Names defined in one RangesStub are
 * therefore unknown to another.
 */
#include "spreadsheet/storage/sheet_helper_objects.h"

#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/sheet_services.h"

namespace tablarium {
void SheetStructureStub::setColumnType(std::uint64_t column, CellType type) {
  if (sheet_ != nullptr) sheet_->setColumnType(column, type);
}

CellType SheetStructureStub::getColumnType(std::uint64_t column) const {
  return sheet_ != nullptr ? sheet_->getColumnType(column) : CellType::Text;
}

CellRange RangesStub::get(const std::string& name) const {
  // Looks up without inserting, so asking for an unknown name leaves count() unchanged.
  const auto it = ranges_.find(name);
  return it != ranges_.end() ? it->second : CellRange();
}

std::map<std::string, std::string> RangesStub::names() const {
  std::map<std::string, std::string> out;
  // The texts are made at the time of the call; a later define does not reach a map already
  // returned.
  for (const auto& [name, range] : ranges_) out.emplace(name, range.toString());
  return out;
}

std::int32_t NamedRangesStub::forEach(const Visitor& visit) const {
  // Visits in name order, the order of the map.
  for (const auto& [name, range] : ranges_) {
    if (const std::int32_t rc = visit(name, range); rc != 0) return rc;
  }
  return 0;
}

std::string ConditionalFormattingWrapper::addRule(const CellRange& range,
                                                  const ConditionalCondition& condition,
                                                  const ConditionalStyle& style) {
  // The manager is used without a null check here and in the calls below, so the wrapper needs one
  // that outlives it.
  return manager_->addRule(range, condition, style, std::string(), 0);
}

void ConditionalFormattingWrapper::removeRulesForRange(const CellRange& range) {
  manager_->removeRules(range);
}

bool ConditionalFormattingWrapper::removeRule(const std::string& id) {
  return manager_->removeRule(id);
}

ConditionalStyle ConditionalFormattingWrapper::getCellFormat(const CellAddress& address) const {
  return manager_->getCellFormat(address);
}

void ConditionalFormattingWrapper::reevaluateAll() {
  manager_->reevaluateAll();
}

}  // namespace tablarium
