/*
 * Turns a workbook into the JSON metadata of its package and sends each sheet's serialized index
 * out as separate bytes. Control runs from writeMetadata through the folder form of buildMetadata
 * to the sink form, which walks the sheets and calls one writer per section. A section writer with
 * nothing to record returns null, and the walk then leaves that key out. Index bytes go to the
 * sink while the tree is still being built, so they are out before the metadata text is written.
 * The set of index names already taken is shared by the sheets of one build.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/md5.h"
#include "platform/zip_archive.h"
#include "spreadsheet/core/cell_value_json.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/formatting/conditional_formatting_manager.h"
#include "spreadsheet/services/persistence/package_metadata.h"
#include "spreadsheet/services/persistence/persistence_text.h"

namespace tablarium {

namespace fs = std::filesystem;

namespace {

Json rangeJson(const CellRange& r) {
  return Json{{"startRow", r.start.row.asInt()},
              {"startCol", r.start.col.asInt()},
              {"endRow", r.end.row.asInt()},
              {"endCol", r.end.col.asInt()}};
}

// Picks the format fields that matter for the column's type; a type without any gives an empty
// object, which writeColumnTypes leaves out of the entry.
Json columnMetadata(CellType type, const SheetColumnFormat& f) {
  Json m = Json::object();
  switch (type) {
    case CellType::Date:
    case CellType::Time:
    case CellType::DateTime:
      m["format"] = f.dateFormat;
      m["timezone"] = f.timezone;
      break;
    case CellType::GeoPoint:
      m["projection"] = f.projection;
      m["format"] = f.geoFormat;
      break;
    case CellType::Number:
      // The currency test comes first, so a format with both symbol "$" and multiplier 100 is
      // written as currency and its multiplier is not recorded. Plain numbers carry no "subtype"
      // key, which is how they differ from the other two.
      if (!f.currencySymbol.empty()) {
        m["subtype"] = "currency";
        m["precision"] = f.precision;
        m["currencySymbol"] = f.currencySymbol;
        m["position"] = f.currencyPosition;
        m["thousandsSeparator"] = f.thousandsSeparator;
      } else if (f.percentMultiplier > 0) {
        m["subtype"] = "percentage";
        m["precision"] = f.precision;
        m["multiplier"] = floatToJson(f.percentMultiplier);
      } else {
        m["precision"] = f.precision;
        m["format"] = f.numberFormat;
        m["thousandsSeparator"] = f.thousandsSeparator;
      }
      break;
    default:
      break;
  }
  return m;
}

// Type, operator and values are written for every condition; the color scale, data bar and icon
// set blocks appear only when the type matches, so settings held for another type are not saved.
Json conditionJson(const ConditionalCondition& c) {
  Json values = Json::array();
  for (const auto& v : c.values) values.push_back(cellValueToJSON(v));
  Json j{{"type", conditionTypeToString(c.type)},
         {"operator", conditionOperatorToString(c.op)},
         {"values", std::move(values)}};
  using T = ConditionalCondition::Type;
  // midColor is written even when it is not in use, so hasMidColor has to be read along with it.
  if (c.type == T::ColorScale)
    j["colorScale"] = Json{{"minColor", colorToHex(c.colorScale.minColor)},
                           {"midColor", colorToHex(c.colorScale.midColor)},
                           {"maxColor", colorToHex(c.colorScale.maxColor)},
                           {"hasMidColor", c.colorScale.hasMidColor}};
  if (c.type == T::DataBar)
    j["dataBar"] = Json{{"barColor", colorToHex(c.dataBar.barColor)},
                        {"minValue", floatToJson(c.dataBar.minValue)},
                        {"maxValue", floatToJson(c.dataBar.maxValue)},
                        {"showValue", c.dataBar.showValue},
                        {"gradientFill", c.dataBar.gradientFill}};
  if (c.type == T::IconSet) {
    Json thresholds = Json::array();
    for (const auto& v : c.iconSet.thresholds) thresholds.push_back(cellValueToJSON(v));
    j["iconSet"] = Json{{"iconType", iconSetTypeToString(c.iconSet.iconType)},
                        {"thresholds", std::move(thresholds)},
                        {"reverseOrder", c.iconSet.reverseOrder}};
  }
  return j;
}

// Only attributes the style really sets get a key. A missing "fontBold" means the rule leaves
// boldness alone, while false means the rule sets it to not bold.
Json styleJson(const ConditionalStyle& s) {
  Json j = Json::object();
  if (s.hasBackgroundColor) j["backgroundColor"] = colorToHex(s.backgroundColor);
  if (s.hasFontColor) j["fontColor"] = colorToHex(s.fontColor);
  if (s.hasFontBold) j["fontBold"] = s.fontBold;
  if (s.hasFontItalic) j["fontItalic"] = s.fontItalic;
  if (s.hasFontStrikethrough) j["fontStrikethrough"] = s.fontStrikethrough;
  if (s.hasFontUnderline) j["fontUnderline"] = s.fontUnderline;
  return j;
}

Json cellTextJson(const CellValue& v, const std::string& formula) {
  return Json{{"fullData", cellValueToJSON(v)},
              {"formula", formula},
              {"value", v.toString()},
              {"type", cellTypeToString(v.getType())}};
}

// `used` keeps two sheets of one name from writing one member twice (an archive the reader
// refuses).
Json writeIndexes(IIndexManager& manager, const std::string& sheetName,
                  const IndexFileSink& indexFiles, std::set<std::string>& used) {
  // An empty serialization ends here, before a name is taken or the sink is called, so the sheet
  // gets neither an index file nor an "indexes" key.
  const IndexBytes data = manager.serialize();
  if (data.empty()) return nullptr;
  const std::string first = indexFileName(sheetName);
  std::string name = first;
  // The insert both tests and claims the name, so the loop ends with a name that is already
  // reserved. Each try cuts the four characters of ".idx" from the first name, not from the last
  // try: a second "A_12345678.idx" becomes "A_12345678_2.idx", and a third ends in "_3.idx", not
  // "_2_3.idx".
  for (int n = 2; !used.insert(name).second; ++n)
    name = first.substr(0, first.size() - 4) + "_" + std::to_string(n) + ".idx";
  indexFiles(name, data);
  return Json{{"indexFile", name},
              {"format", "binary"},
              {"version", "1.0"},
              {"size", data.size()},
              {"isRebuilding", manager.isRebuilding()},
              {"rebuildProgress", floatToJson(manager.getRebuildProgress())}};
}

}  // namespace

// JSON numbers cannot express NaN or the infinities, so these become marker strings; a reader must
// accept either a string or a number wherever this is used.
Json floatToJson(double x) {
  if (std::isnan(x)) return std::string(kJsonNaN);
  if (std::isinf(x)) return std::string(x > 0 ? kJsonInfinity : kJsonNegInfinity);
  return x;
}

// The hash is taken from the untouched sheet name, so names that look alike after the replacement
// still differ: "A B" and "A_B" both get the base "A_B" but hash differently. Equal sheet names
// give equal results, which writeIndexes resolves.
std::string indexFileName(const std::string& sheetName) {
  std::string base = sheetName;
  for (char& c : base)
    if (c == ' ' || c == '/' || c == '\\') c = '_';
  const std::string name = base + "_" + platform::md5Hex(sheetName).substr(0, 8) + ".idx";
  // The cast matters where char is signed: bytes of UTF-8 letters from 0x80 up would be negative
  // there, count as below 0x20, and make every non-ASCII name unusable.
  bool usable = std::none_of(name.begin(), name.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  try {
    // The name must come back unchanged, since the same text goes into the metadata and to the
    // sink. A throw from the check is turned into the single exception below, which names the
    // sheet.
    usable = usable && platform::checkedMemberName(name) == name;
  } catch (const std::exception&) {
    usable = false;
  }
  if (!usable)
    throw InvalidValueException("Sheet name cannot make an index file name: " + sheetName);
  return name;
}

// Takes no sheet, so every sheet gets this same single default style; cell styles are not
// collected here.
Json JSONMetadataHandler::writeStyles() {
  return Json::array({Json{{"id", 1},
                           {"font", {{"family", "Arial"}, {"size", 11}, {"bold", false}}},
                           {"colors", {{"text", "#000000"}, {"background", "#FFFFFF"}}},
                           {"alignment", {{"horizontal", "LEFT"}, {"vertical", "TOP"}}}}});
}

Json JSONMetadataHandler::writeColumnTypes(const Sheet& sheet) {
  const CellRange used = sheet.getUsedRange();
  if (used.cellCount64() == 0) return nullptr;
  Json out = Json::array();
  // Starts at column 0 rather than at the first used column, so the list has no gaps: a used range
  // over columns 2 to 4 gives five entries, 0 to 4.
  for (std::int64_t c = 0; c <= used.end.col.asInt(); ++c) {
    const auto col = static_cast<std::uint64_t>(c);
    const CellType type = sheet.getColumnType(col);
    Json entry{{"index", c}, {"type", cellTypeName(type)}};
    Json meta = columnMetadata(type, sheet.getColumnFormat(col));
    if (!meta.empty()) entry["metadata"] = std::move(meta);
    out.push_back(std::move(entry));
  }
  return out;
}

Json JSONMetadataHandler::writeConditionalFormatting(const Sheet& sheet) {
  const auto rules = sheet.getConditionalFormatting().getAllRules();
  if (rules.empty()) return nullptr;
  Json out = Json::array();
  for (const auto& r : rules)
    out.push_back(Json{{"id", r.id},
                       {"enabled", r.enabled},
                       {"priority", r.priority},
                       {"description", r.description},
                       {"stopIfTrue", r.stopIfTrue},
                       {"range", rangeJson(r.range)},
                       {"condition", conditionJson(r.condition)},
                       {"style", styleJson(r.style)}});
  return out;
}

Json JSONMetadataHandler::writeMergedCells(const Sheet& sheet) {
  const auto& regions = sheet.getMergedRegions();
  if (regions.empty()) return nullptr;
  Json out = Json::array();
  for (const auto& region : regions) {
    // The main cell's value and style come from the copy held in the region, not from a lookup in
    // the sheet.
    const Cell& main = region.mainCell;
    const CellStyle& s = main.style;
    // The region's preserved cells are keyed by address text, each with its value, formula and
    // type.
    Json preserved = Json::object();
    for (const auto& [address, cell] : region.preservedData)
      preserved[address.toString()] = cellTextJson(cell.data.value, cell.data.formula);
    out.push_back(Json{{"range", region.range.toString()},
                       {"mainCell", region.range.start.toString()},
                       {"mainCellData", cellValueToJSON(main.data.value)},
                       {"mainFormula", main.data.formula},
                       {"mainValue", main.data.value.toString()},
                       {"mainType", cellTypeToString(main.data.value.getType())},
                       {"style",
                        {{"textColor", colorToHex(s.textColor)},
                         {"backgroundColor", colorToHex(s.backgroundColor)},
                         {"horizontalAlign", alignmentToString(s.horizontalAlign)},
                         {"verticalAlign", alignmentToString(s.verticalAlign)},
                         {"fontSize", floatToJson(static_cast<double>(s.fontSize))},
                         {"fontFamily", s.fontFamily},
                         {"bold", s.bold},
                         {"italic", s.italic}}},
                       {"preservedData", std::move(preserved)}});
  }
  return out;
}

// Each list appears only if the sheet holds entries of that kind, and with neither the result is
// null instead of an empty object, so the caller drops the key.
Json JSONMetadataHandler::writeDimensionsDetail(const Sheet& sheet) {
  Json out = Json::object();
  if (!sheet.getColumnWidths().empty()) {
    Json widths = Json::array();
    for (const auto& [c, w] : sheet.getColumnWidths())
      widths.push_back(Json{{"index", c}, {"width", floatToJson(static_cast<double>(w))}});
    out["columnWidths"] = std::move(widths);
  }
  if (!sheet.getRowHeights().empty()) {
    Json heights = Json::array();
    for (const auto& [r, h] : sheet.getRowHeights())
      heights.push_back(Json{{"index", r}, {"height", floatToJson(static_cast<double>(h))}});
    out["rowHeights"] = std::move(heights);
  }
  return out.empty() ? Json(nullptr) : out;
}

Json JSONMetadataHandler::buildMetadata(const PackageWorkbook& workbook,
                                        const std::string& dataFolder,
                                        const IndexManagerFactory& factory) {
  return buildMetadata(
      workbook,
      [&](const std::string& name, const IndexBytes& data) {
        // With an empty folder the bytes are dropped, yet the tree still describes each index,
        // name and size included.
        if (dataFolder.empty()) return;
        const fs::path folder = platform::pathFromUtf8(dataFolder);
        // Runs per index file, so a workbook without indexes creates no folder; for a folder that
        // already exists the call does nothing.
        fs::create_directories(folder);
        const fs::path file = folder / platform::pathFromUtf8(name);
        platform::atomicReplace(
            file, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        TBL_LOG("[DEBUG] ", "Saved index file: ", platform::pathToUtf8(file), " (", data.size(),
                " bytes)");
      },
      factory);
}

Json JSONMetadataHandler::buildMetadata(const PackageWorkbook& workbook,
                                        const IndexFileSink& indexFiles,
                                        const IndexManagerFactory& factory) {
  Json root{{"version", "1.0"}};
  Json sheets = Json::array();
  std::int64_t id = 1;
  std::set<std::string> usedIndexFiles;
  // Lets the section writers signal "nothing to record" with null, so a missing key, not a null
  // value, is what a reader meets.
  const auto putIf = [](Json& object, const char* key, Json value) {
    if (!value.is_null()) object[key] = std::move(value);
  };
  // The sheet pointers are used without a test, so none may be null. Ids count from 1 in workbook
  // order and are given afresh on each build.
  for (Sheet* sheet : workbook.sheets) {
    Json s{{"name", sheet->getName()}, {"id", id++}};
    if (sheet->hasHeaderRow())
      s["headerRow"] = Json{{"enabled", true}, {"rowIndex", sheet->getHeaderRowIndex()}};
    putIf(s, "columnTypes", writeColumnTypes(*sheet));
    const CellRange used = sheet->getUsedRange();
    // Sizes count from row and column 0, not from where the used range starts: a range ending at
    // row index 9 and column index 3 gives 10 rows and 4 cols, wherever it begins. Widening comes
    // before the addition so that adding one cannot overflow a narrower type.
    s["dimensions"] = Json{{"rows", static_cast<std::int64_t>(used.end.row.asInt()) + 1},
                           {"cols", static_cast<std::int64_t>(used.end.col.asInt()) + 1}};
    // This can attach a new manager to the sheet, so building metadata may change the workbook's
    // sheets.
    if (auto manager = getOrCreateIndexManager(*sheet, factory))
      putIf(s, "indexes", writeIndexes(*manager, sheet->getName(), indexFiles, usedIndexFiles));
    s["styles"] = writeStyles();
    putIf(s, "conditionalFormatting", writeConditionalFormatting(*sheet));
    putIf(s, "mergedCells", writeMergedCells(*sheet));
    putIf(s, "dimensions_detail", writeDimensionsDetail(*sheet));
    sheets.push_back(std::move(s));
  }
  root["sheets"] = std::move(sheets);
  // Named ranges are left out when there are none, whereas "sheets" is written even as an empty
  // array.
  if (!workbook.namedRanges.empty()) {
    Json named = Json::array();
    for (const auto& r : workbook.namedRanges)
      named.push_back(Json{{"name", r.name}, {"value", r.value}});
    root["namedRanges"] = std::move(named);
  }
  return root;
}

void JSONMetadataHandler::writeMetadata(const PackageWorkbook& workbook, const std::string& path,
                                        const IndexManagerFactory& factory) {
  const fs::path file = platform::pathFromUtf8(path);
  // The index folder sits beside the metadata file: "out/meta.json" gives "out/data", and a bare
  // file name gives "data" under the current directory.
  const std::string dataFolder = platform::pathToUtf8(file.parent_path() / "data");
  // Must finish before the file is written: if a sheet name is refused or an index cannot be
  // saved, the exception leaves the metadata file untouched, though index files saved earlier in
  // the build stay on disk.
  const Json root = buildMetadata(workbook, dataFolder, factory);
  platform::atomicReplace(file, writeJsonText(root, JsonLayout::Indented));
}

}  // namespace tablarium
