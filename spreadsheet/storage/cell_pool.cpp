/*
 * Turns a cell's value, style, metadata and formula into a record of small ids, and ids back into
 * records. Styles and formula texts go through a hash lookup first, so equal ones share an id,
 * while each metadata record added takes a new entry. Id 0 stands for the default style, the
 * default metadata or no formula, and unknown ids read as those same defaults.
 */
#include "spreadsheet/storage/cell_pool.h"

namespace tablarium {

StyleRegistry::StyleRegistry() {
  // Takes id 0 before any intern, so the first style that differs from the default gets id 1.
  styles_.push_back(defaultStyle_);
  styleIds_.emplace(defaultStyle_, 0u);
}

std::uint32_t StyleRegistry::intern(const CellStyle& style) {
  if (auto it = styleIds_.find(style); it != styleIds_.end()) return it->second;
  // The size before the append is the new style's index, which get() relies on.
  const auto id = static_cast<std::uint32_t>(styles_.size());
  styles_.push_back(style);
  styleIds_.emplace(style, id);
  return id;
}

const CellStyle& StyleRegistry::get(std::uint32_t id) const noexcept {
  return id < styles_.size() ? styles_[id] : defaultStyle_;
}

std::uint32_t MetadataPool::add(const CellMetadata& metadata) {
  entries_.push_back(metadata);
  // Ids run one ahead of the index: the first record sits at entries_[0] and gets id 1, leaving 0
  // free.
  return nextId_++;
}

std::optional<CellMetadata> MetadataPool::get(std::uint32_t id) const {
  if (id == 0 || id > entries_.size()) return std::nullopt;
  return entries_[id - 1];
}

void MetadataPool::clear(std::uint32_t id) {
  if (id == 0 || id > entries_.size()) return;
  // Overwritten rather than erased, since erasing would shift later entries under other ids.
  entries_[id - 1] = CellMetadata{};
}

std::uint32_t FormulaRegistry::intern(std::string_view text) {
  if (auto it = textIds_.find(text); it != textIds_.end()) return it->second;
  const std::uint32_t id = nextId_++;
  texts_.emplace_back(text);
  textIds_.emplace(texts_.back(), id);
  return id;
}

std::string_view FormulaRegistry::get(std::uint32_t id) const noexcept {
  if (id == 0 || id > texts_.size()) return {};
  return texts_[id - 1];
}

CellMetadata CellPoolManager::getMetadata(std::uint32_t id) const {
  auto m = metadata_.get(id);
  return m ? std::move(*m) : CellMetadata{};
}

namespace {
const CellStyle& defaultStyle() {
  static const CellStyle s;
  return s;
}
}  // namespace

OptimizedCell CellPoolManager::makeOptimizedCell(const CellValue& value, const CellStyle& style,
                                                 const CellMetadata& metadata,
                                                 std::string_view formula) {
  return makeOptimizedCell(CellValue(value), style, metadata, formula);
}

OptimizedCell CellPoolManager::makeOptimizedCell(CellValue&& value, const CellStyle& style,
                                                 const CellMetadata& metadata,
                                                 std::string_view formula) {
  OptimizedCell cell;
  cell.value = std::move(value);
  // Skipping the default leaves styleId 0, the id intern would give, without hashing the style.
  if (!(style == defaultStyle())) cell.styleId = styles_.intern(style);
  // Only a record that differs from the default takes an entry: appending the default on every
  // call made each rewrite of a cell grow the pool for good.
  if (!metadata.isDefault()) cell.metadataId = metadata_.add(metadata);
  if (!formula.empty()) cell.formulaId = formulas_.intern(formula);
  return cell;
}

}  // namespace tablarium
