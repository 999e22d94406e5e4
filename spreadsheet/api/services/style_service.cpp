/*
 * Keeps display styles in two stores, a map for single cells and a list of rectangles for ranges,
 * and answers lookups, searches and counts from both. Setting a style first cuts its target out of
 * the older records, so a cell is found in at most one place and the newest setting wins without
 * any ordering. The setters for one property read the current style, change a copy and store it
 * for the cell. Presets and type defaults are held separately, and applying a preset copies it
 * into the cell records.
 */
#include "spreadsheet/api/services/style_service.h"

#include <unordered_set>
#include <utility>

#include "spreadsheet/core/address_walk.h"
#include "spreadsheet/core/hash_util.h"

namespace tablarium {

namespace {

const std::string kPresetNotFound = "Style preset not found: ";

// +0 and -0 are equal, so they must hash alike.
std::size_t floatHash(float x) noexcept {
  return x == 0.0f ? 0 : std::hash<float>{}(x);
}

// Fields not set here keep the defaults of CellStyleInfo, for example a font size of 11 in all but
// "title". The references stay valid while further presets are added, since inserting into a
// std::map does not move its elements.
std::map<std::string, CellStyleInfo> builtInPresets() {
  std::map<std::string, CellStyleInfo> p;
  CellStyleInfo& header = p["header"];
  header.bold = true;
  header.backgroundColor = Color(240, 240, 240, 255);
  header.horizontalAlign = Alignment::Center;
  CellStyleInfo& title = p["title"];
  title.fontSize = 16.0f;
  title.bold = true;
  title.horizontalAlign = Alignment::Center;
  CellStyleInfo& currency = p["currency"];
  currency.numberFormat = "$#,##0.00";
  currency.horizontalAlign = Alignment::Right;
  CellStyleInfo& percent = p["percent"];
  percent.numberFormat = "0.00%";
  percent.horizontalAlign = Alignment::Right;
  CellStyleInfo& warning = p["warning"];
  warning.textColor = Color(200, 100, 0, 255);
  warning.backgroundColor = Color(255, 255, 200, 255);
  warning.bold = true;
  CellStyleInfo& error = p["error"];
  error.textColor = Color(200, 0, 0, 255);
  error.backgroundColor = Color(255, 200, 200, 255);
  error.bold = true;
  return p;
}

// These three types share the single dateStyle_ record, so setting the default for one of them
// changes it for all three.
bool isCalendarType(CellType type) noexcept {
  return type == CellType::Date || type == CellType::Time || type == CellType::DateTime;
}

}  // namespace

// Must stay in step with operator==: records that compare equal have to hash alike, or
// getUniqueStyleCount would count them twice. The two floats go through floatHash for that reason.
std::size_t CellStyleInfo::hash() const noexcept {
  std::size_t seed = 0;
  hashField(seed, textColor);
  hashField(seed, backgroundColor);
  hashField(seed, static_cast<std::int32_t>(horizontalAlign));
  hashField(seed, static_cast<std::int32_t>(verticalAlign));
  hashField(seed, extraFlag);
  hashField(seed, extraText);
  hashField(seed, conditionalStyle);
  hashField(seed, fontFamily);
  hashCombine(seed, floatHash(fontSize));
  hashField(seed, bold);
  hashField(seed, italic);
  hashField(seed, underline);
  hashField(seed, strikethrough);
  hashField(seed, fontExtraFlag);
  hashField(seed, borderColor);
  hashCombine(seed, floatHash(borderWidth));
  hashField(seed, static_cast<std::int32_t>(borderStyle));
  for (const bool f : borderFlags) hashField(seed, f);
  hashField(seed, numberFormat);
  return seed;
}

StyleService::StyleService() {
  numberStyle_.horizontalAlign = Alignment::Right;
  numberStyle_.numberFormat = "#,##0.00";
  dateStyle_.horizontalAlign = Alignment::Center;
  dateStyle_.numberFormat = "yyyy-mm-dd";
  for (auto& [name, style] : builtInPresets()) presets_.emplace(name, std::move(style));
}

// The order of the two searches does not affect the answer, because no cell is in two records. The
// areas are scanned one by one, so a lookup slows as their number grows. The pointer refers into
// the stores and must not be kept across a change to them.
const CellStyleInfo* StyleService::storedStyle(const CellAddress& cell) const {
  if (const auto it = cellStyles_.find(cell); it != cellStyles_.end()) return &it->second;
  for (const StyleArea& area : areaStyles_)
    if (area.range.contains(cell)) return &area.style;
  return nullptr;
}

void StyleService::cutStyles(const CellRange& range) {
  if (range.start == range.end) {
    cellStyles_.erase(range.start);
  } else if (static_cast<std::uint64_t>(range.cellCount64()) > cellStyles_.size()) {
    // Walk whichever is smaller: the single cells or the range's cells.
    std::erase_if(cellStyles_, [&](const auto& entry) { return range.contains(entry.first); });
  } else {
    range.forEachCell([&](const CellAddress& cell) {
      cellStyles_.erase(cell);
      return 0;
    });
  }
  cutRectangles(areaStyles_, range);
}

Result<void> StyleService::setCellStyle(const CellAddress& cell, const CellStyleInfo& style) {
  // The cell must leave any area first, or it would have two stored styles and show up twice in
  // counts and searches. A previous single-cell record needs no cut, as it is overwritten below.
  cutRectangles(areaStyles_, CellRange(cell, cell));
  cellStyles_.insert_or_assign(cell, style);
  return Result<void>::ok();
}

Result<void> StyleService::setCellStyle(const std::string& cell, const CellStyleInfo& style) {
  return setCellStyle(CellAddress::parse(cell), style);
}

Result<void> StyleService::setRangeStyle(const CellRange& range, const CellStyleInfo& style) {
  // A one-cell range goes to the map, where a later setting replaces it by key.
  if (range.start == range.end) return setCellStyle(range.start, style);
  // The cut has to come before the push, otherwise the new area would itself be cut away.
  cutStyles(range);
  areaStyles_.push_back({range, style});
  return Result<void>::ok();
}

Result<void> StyleService::setRangeStyle(const std::string& range, const CellStyleInfo& style) {
  return setRangeStyle(CellRange::parse(range), style);
}

CellStyleInfo StyleService::getCellStyle(const CellAddress& cell) const {
  const CellStyleInfo* style = storedStyle(cell);
  return style == nullptr ? CellStyleInfo{} : *style;
}

Result<CellStyleInfo> StyleService::getCellStyle(const std::string& cell) const {
  return Result<CellStyleInfo>::ok(getCellStyle(CellAddress::parse(cell)));
}

Result<void> StyleService::modifyCellStyle(const CellAddress& cell, const Modification& change) {
  // The change works on a copy, so if it throws, nothing has been stored. A cell inside an area
  // gets its own record: with A1:A10 styled as one area, changing A5 takes A5 out and leaves the
  // rest of the area as it was. An empty function still stores the copy.
  CellStyleInfo style = getCellStyle(cell);
  if (change) change(style);
  return setCellStyle(cell, style);
}

Result<void> StyleService::setTextColor(const CellAddress& cell, const Color& color) {
  return modifyCellStyle(cell, [&](CellStyleInfo& s) { s.textColor = color; });
}

Result<void> StyleService::setBackgroundColor(const CellAddress& cell, const Color& color) {
  return modifyCellStyle(cell, [&](CellStyleInfo& s) { s.backgroundColor = color; });
}

Result<void> StyleService::setFont(const CellAddress& cell, const FontSpec& font) {
  // All six font fields are replaced together, so a caller that wants to change just one must fill
  // in the others from the current style.
  return modifyCellStyle(cell, [&](CellStyleInfo& s) {
    s.fontFamily = font.fontFamily;
    s.fontSize = font.fontSize;
    s.bold = font.bold;
    s.italic = font.italic;
    s.underline = font.underline;
    s.strikethrough = font.strikethrough;
  });
}

Result<void> StyleService::touchCellStyle(const CellAddress& cell) {
  // The empty change matters for its side effect: the cell ends up with a record of its own even
  // if an area covered it, with the same style as before.
  return modifyCellStyle(cell, [](CellStyleInfo&) {});
}

Result<void> StyleService::setAlignment(const CellAddress& cell, Alignment horizontal,
                                        Alignment vertical) {
  return modifyCellStyle(cell, [&](CellStyleInfo& s) {
    s.horizontalAlign = horizontal;
    s.verticalAlign = vertical;
  });
}

Result<void> StyleService::setNumberFormat(const CellAddress& cell, const std::string& format) {
  return modifyCellStyle(cell, [&](CellStyleInfo& s) { s.numberFormat = format; });
}

Result<void> StyleService::applyPreset(const CellRange& range, const std::string& name) {
  const auto it = presets_.find(name);
  if (it == presets_.end()) return Result<void>::err(kPresetNotFound + name);
  // The range receives a copy, so replacing or removing the preset later leaves cells already
  // styled with it unchanged.
  return setRangeStyle(range, it->second);
}

Result<void> StyleService::copyStyle(const CellAddress& from, const CellAddress& to) {
  // getCellStyle returns a copy, so cutting the target cannot disturb the source style, even when
  // both are the same cell. An unstyled source gives the target a stored default record; it does
  // not clear it.
  return setCellStyle(to, getCellStyle(from));
}

Result<void> StyleService::copyStyleToRange(const CellAddress& from, const CellRange& range) {
  return setRangeStyle(range, getCellStyle(from));
}

Result<void> StyleService::clearStyles(const CellRange& range) {
  cutStyles(range);
  return Result<void>::ok();
}

Result<void> StyleService::addPreset(const std::string& name, const CellStyleInfo& style) {
  if (name.empty()) return Result<void>::err("Preset name cannot be empty");
  presets_.insert_or_assign(name, style);
  return Result<void>::ok();
}

Result<void> StyleService::removePreset(const std::string& name) {
  if (presets_.erase(name) == 0) return Result<void>::err(kPresetNotFound + name);
  return Result<void>::ok();
}

std::vector<std::string> StyleService::getPresetNames() const {
  std::vector<std::string> names;
  names.reserve(presets_.size());
  for (const auto& [name, style] : presets_) names.push_back(name);
  return names;
}

Result<CellStyleInfo> StyleService::getPreset(const std::string& name) const {
  const auto it = presets_.find(name);
  if (it == presets_.end()) return Result<CellStyleInfo>::err(kPresetNotFound + name);
  return Result<CellStyleInfo>::ok(it->second);
}

Result<void> StyleService::setDefaultStyleForType(CellType type, const CellStyleInfo& style) {
  // Types without a default are ignored, and the call still succeeds.
  if (type == CellType::Text) {
    textStyle_ = style;
  } else if (type == CellType::Number) {
    numberStyle_ = style;
  } else if (isCalendarType(type)) {
    dateStyle_ = style;
  }
  return Result<void>::ok();
}

CellStyleInfo StyleService::getDefaultStyleForType(CellType type) const {
  if (type == CellType::Text) return textStyle_;
  if (type == CellType::Number) return numberStyle_;
  if (isCalendarType(type)) return dateStyle_;
  return CellStyleInfo{};
}

std::uint64_t StyleService::getUniqueStyleCount() const {
  // A record with a NaN size never equals itself, so each one counts apart.
  std::unordered_set<CellStyleInfo> distinct;
  // The number of records is the upper bound of distinct styles, so the set need not rehash while
  // it fills.
  distinct.reserve(cellStyles_.size() + areaStyles_.size());
  for (const auto& [cell, style] : cellStyles_) distinct.insert(style);
  for (const StyleArea& area : areaStyles_) distinct.insert(area.style);
  return distinct.size();
}

// Stored records alone are searched, so unstyled cells are not returned even for the default
// style. Each matching area is expanded into one address per cell, which makes the result large
// for whole-column styles.
std::vector<CellAddress> StyleService::findCellsWithStyle(const CellStyleInfo& style) const {
  std::vector<CellAddress> out;
  for (const auto& [cell, stored] : cellStyles_) {
    if (stored == style) out.push_back(cell);
  }
  for (const StyleArea& area : areaStyles_) {
    if (area.style == style)
      forEachAddress(area.range, [&](const CellAddress& a) { out.push_back(a); });
  }
  return out;
}

StyleStatistics StyleService::getStatistics() const {
  StyleStatistics s;
  s.uniqueStyles = getUniqueStyleCount();
  s.presetCount = presets_.size();
  const Color white(255, 255, 255, 255);
  // Counted per record, each weighing its cells.
  const auto count = [&](const CellStyleInfo& style, std::uint64_t cells) {
    s.styledCells += cells;
    s.boldCells += style.bold ? cells : 0u;
    s.italicCells += style.italic ? cells : 0u;
    s.underlineCells += style.underline ? cells : 0u;
    s.coloredBackgroundCells += style.backgroundColor != white ? cells : 0u;
  };
  for (const auto& [cell, style] : cellStyles_) count(style, 1);
  for (const StyleArea& area : areaStyles_)
    count(area.style, static_cast<std::uint64_t>(area.range.cellCount64()));
  return s;
}

// Areas are written out cell by cell, so an export followed by an import turns each area into
// single-cell records. The stores do not overlap, so emplace meets no key twice.
std::map<std::string, CellStyleInfo> StyleService::exportStyles() const {
  std::map<std::string, CellStyleInfo> out;
  for (const auto& [cell, style] : cellStyles_) out.emplace(cell.toString(), style);
  for (const StyleArea& area : areaStyles_)
    forEachAddress(area.range,
                   [&](const CellAddress& cell) { out.emplace(cell.toString(), area.style); });
  return out;
}

Result<void> StyleService::importStyles(const std::map<std::string, CellStyleInfo>& styles) {
  // Parsing fills a separate map, and the stores are replaced once every key has parsed. If two
  // texts name the same cell, the later one in the map's key order wins.
  std::unordered_map<CellAddress, CellStyleInfo> parsed;
  parsed.reserve(styles.size());
  for (const auto& [text, style] : styles) parsed.insert_or_assign(CellAddress::parse(text), style);
  cellStyles_ = std::move(parsed);
  areaStyles_.clear();
  return Result<void>::ok();
}

}  // namespace tablarium
