/*
 * Applies the metadata of a workbook package to sheets that already exist: header rows, column
 * types, conditional rules, sizes and index bytes, and the workbook's named ranges. readMetadata
 * loads the text and chooses the folder for index files; readMetadataText parses it and hands each
 * part of a sheet to its own reader. Errors are caught in layers, by entry, by part and by sheet,
 * so most cost only a warning, while a document that cannot be read or parsed throws. Column types
 * must precede conditional rules. Merges are returned, for the caller to pass to
 * restorePendingMergedCells once the cells are loaded.
 */
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/zip_archive.h"
#include "spreadsheet/core/cell_value_json.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/formatting/conditional_formatting_manager.h"
#include "spreadsheet/services/persistence/package_manifest.h"
#include "spreadsheet/services/persistence/package_metadata.h"
#include "spreadsheet/services/persistence/persistence_text.h"

namespace tablarium {

namespace fs = std::filesystem;

namespace {

// The leading # is optional. Text that colorFromHex cannot read gives Color(0, 0, 0, 255) instead
// of an error, so a bad color does not cost the whole rule.
Color hexToColor(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  return colorFromHex(text).value_or(Color(0, 0, 0, 255));
}

std::string numberText(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

// An option value as its text; other JSON kinds give none.
std::optional<std::string> optionText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_float()) return numberText(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return std::nullopt;
}

// The sign is tested before the cast because -1 would turn into 18446744073709551615, a huge row
// or column index.
std::uint64_t nonNegative(const Json& v) {
  const std::int64_t n = jsonInteger(v);
  if (n < 0) throw InvalidValueException("Negative index in metadata");
  return static_cast<std::uint64_t>(n);
}

// A column is declared with a type of stored values; any other word leaves it untyped.
CellType typeFromWord(std::string_view w) {
  const std::optional<CellType> t = cellTypeNamed(w);
  return t && *t != CellType::Error && *t != CellType::Formula ? *t : CellType::Empty;
}

// Each key is optional, and an absent one keeps the default of ConditionalCondition. A value that
// its reader rejects throws, and readConditionalFormatting then drops the whole rule.
ConditionalCondition readCondition(const Json& j) {
  ConditionalCondition c;
  if (j.contains("type")) c.type = conditionTypeFromString(jsonString(j["type"]));
  if (j.contains("operator")) c.op = conditionOperatorFromString(jsonString(j["operator"]));
  if (j.contains("values"))
    for (const auto& v : jsonArray(j["values"])) c.values.push_back(cellValueFromJSON(v));
  using T = ConditionalCondition::Type;
  // The detail blocks count only for their own type, which is why the type is read first. A
  // dataBar object in a color scale rule is passed over, even a malformed one.
  if (c.type == T::ColorScale && j.contains("colorScale")) {
    const Json& s = jsonObject(j["colorScale"]);
    if (s.contains("minColor")) c.colorScale.minColor = hexToColor(jsonString(s["minColor"]));
    if (s.contains("midColor")) c.colorScale.midColor = hexToColor(jsonString(s["midColor"]));
    if (s.contains("maxColor")) c.colorScale.maxColor = hexToColor(jsonString(s["maxColor"]));
    if (s.contains("hasMidColor")) c.colorScale.hasMidColor = jsonBool(s["hasMidColor"]);
  }
  if (c.type == T::DataBar && j.contains("dataBar")) {
    const Json& d = jsonObject(j["dataBar"]);
    if (d.contains("barColor")) c.dataBar.barColor = hexToColor(jsonString(d["barColor"]));
    if (d.contains("minValue")) c.dataBar.minValue = floatFromJson(d["minValue"]);
    if (d.contains("maxValue")) c.dataBar.maxValue = floatFromJson(d["maxValue"]);
    if (d.contains("showValue")) c.dataBar.showValue = jsonBool(d["showValue"]);
    if (d.contains("gradientFill")) c.dataBar.gradientFill = jsonBool(d["gradientFill"]);
  }
  if (c.type == T::IconSet && j.contains("iconSet")) {
    const Json& s = jsonObject(j["iconSet"]);
    if (s.contains("iconType"))
      c.iconSet.iconType = iconSetTypeFromString(jsonString(s["iconType"]));
    if (s.contains("thresholds"))
      for (const auto& v : jsonArray(s["thresholds"]))
        c.iconSet.thresholds.push_back(cellValueFromJSON(v));
    if (s.contains("reverseOrder")) c.iconSet.reverseOrder = jsonBool(s["reverseOrder"]);
  }
  return c;
}

ConditionalStyle readStyle(const Json& j) {
  ConditionalStyle s;
  if (j.contains("backgroundColor")) {
    s.backgroundColor = hexToColor(jsonString(j["backgroundColor"]));
    s.hasBackgroundColor = true;
  }
  if (j.contains("fontColor")) {
    s.fontColor = hexToColor(jsonString(j["fontColor"]));
    s.hasFontColor = true;
  }
  // The flag records that the key was there, whatever its value: "fontBold": false yields a style
  // that sets bold to off, while a missing key leaves bold unspecified. The same holds for the two
  // colors above.
  const auto flag = [&](const char* key, bool& value, bool& has) {
    if (!j.contains(key)) return;
    value = jsonBool(j[key]);
    has = true;
  };
  flag("fontBold", s.fontBold, s.hasFontBold);
  flag("fontItalic", s.fontItalic, s.hasFontItalic);
  flag("fontStrikethrough", s.fontStrikethrough, s.hasFontStrikethrough);
  flag("fontUnderline", s.fontUnderline, s.hasFontUnderline);
  return s;
}

}  // namespace

// The three texts must match exactly, case included; any other string goes on to jsonFloat like
// the remaining kinds.
double floatFromJson(const Json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s == kJsonNaN) return std::numeric_limits<double>::quiet_NaN();
    if (s == kJsonInfinity) return std::numeric_limits<double>::infinity();
    if (s == kJsonNegInfinity) return -std::numeric_limits<double>::infinity();
  }
  return jsonFloat(v);
}

// Entries stand alone. One without an integer index and a text type is skipped silently; one that
// throws is logged, and the loop goes on with the next.
void JSONMetadataHandler::readColumnTypes(const Json& array, Sheet& sheet) {
  for (const auto& e : array) {
    try {
      if (!e.is_object() || !e.contains("index") || !e["index"].is_number_integer() ||
          !e.contains("type") || !e["type"].is_string())
        continue;
      const std::int64_t index = e["index"].get<std::int64_t>();
      if (index < 0 || index > 16384) {
        TBL_LOG("[WARNING] ", "Invalid column index: ", index, ". Skipping.");
        continue;
      }
      const auto col = static_cast<std::uint64_t>(index);
      const CellType type = typeFromWord(e["type"].get<std::string>());
      // Set before the options are read, so a bad option further down costs this column its
      // remaining options but not its type.
      sheet.setColumnType(col, type);
      if (!e.contains("metadata") || !e["metadata"].is_object()) continue;
      const Json& m = e["metadata"];
      const auto set = [&](std::string_view key, const std::string& value) {
        sheet.setColumnFormatOption(col, key, value);
      };
      // Translates the short keys of a subtype into option names: position becomes
      // currencyPosition and multiplier becomes percentMultiplier. The loop below runs over the
      // same object, so it also stores position or multiplier under its own name, and an explicit
      // currencyPosition or percentMultiplier there overrides the value set here.
      if (type == CellType::Number && m.contains("subtype") && m["subtype"].is_string()) {
        const std::string subtype = m["subtype"].get<std::string>();
        if (subtype == "currency") {
          if (m.contains("currencySymbol")) set("currencySymbol", jsonString(m["currencySymbol"]));
          if (m.contains("position")) set("currencyPosition", jsonString(m["position"]));
        } else if (subtype == "percentage" && m.contains("multiplier")) {
          // Whole numbers take the integer route to keep all their digits: 1000000 stays
          // "1000000", where numberText would give "1e+06".
          const Json& mul = m["multiplier"];
          set("percentMultiplier", mul.is_number_integer() ? std::to_string(mul.get<std::int64_t>())
                                                           : numberText(floatFromJson(mul)));
        }
      }
      // Wrong kinds are treated in two ways: a precision that is no integer or a format that is no
      // string is passed over, while a value rejected by jsonBool, jsonString or floatFromJson
      // throws and ends this column's entry. Options set by then remain. A key not named here is
      // kept as text if optionText can express it, so unfamiliar scalar options are not lost.
      for (const auto& [key, value] : m.items()) {
        if (key == "precision") {
          if (value.is_number_integer())
            set("precision", std::to_string(value.get<std::int64_t>()));
        } else if (key == "format") {
          if (value.is_string()) set("numberFormat", value.get<std::string>());
        } else if (key == "thousandsSeparator") {
          set(key, jsonBool(value) ? "true" : "false");
        } else if (key == "dateFormat" || key == "timezone" || key == "projection" ||
                   key == "geoFormat" || key == "currencySymbol" || key == "currencyPosition") {
          set(key, jsonString(value));
        } else if (key == "percentMultiplier") {
          set(key, numberText(floatFromJson(value)));
        } else if (key != "subtype") {
          if (auto text = optionText(value)) set(key, *text);
        } else {
          set(key, jsonString(value));
        }
      }
    } catch (const std::exception& ex) {
      TBL_LOG("[WARNING] ", "Failed to load column type: ", ex.what());
    }
  }
}

// Reads one column's full type description, whose key is the column number written as text. Every
// failure ends in a warning here, so the caller's loop over the columns goes on.
void JSONMetadataHandler::readColumnTypeSpec(const std::string& key, const Json& spec,
                                             Sheet& sheet) {
  try {
    std::uint32_t column = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), column);
    // The whole key must be a decimal number that fits 32 bits. "12" gives column 12; "12a" stops
    // early, "-1" fails because an unsigned read takes no sign, and 4294967296 is out of range.
    if (key.empty() || ec != std::errc() || end != key.data() + key.size())
      throw InvalidFormatException("Invalid column key: " + key);
    if (!spec.contains("baseType")) return;
    const CellType type = parseCellType(jsonString(spec["baseType"]));
    ColumnTypeSpec typeSpec(type);
    if (spec.contains("format") && spec["format"].is_object()) {
      const Json& f = spec["format"];
      // decimalPlaces decides whether a number format is attached at all; the thousands separator
      // is looked at only beside it.
      if (type == CellType::Number && f.contains("decimalPlaces")) {
        NumberFormat nf;
        nf.decimalPlaces = static_cast<std::int32_t>(jsonInteger(f["decimalPlaces"]));
        if (f.contains("useThousandsSeparator"))
          nf.useThousandsSeparator = jsonBool(f["useThousandsSeparator"]);
        typeSpec.setNumberFormat(nf);
      }
      // Both words are required, since one alone could not describe the column's two values.
      // caseSensitive is optional and otherwise keeps its default.
      if (type == CellType::Boolean && f.contains("trueValue") && f.contains("falseValue")) {
        BooleanFormat bf;
        bf.trueValue = jsonString(f["trueValue"]);
        bf.falseValue = jsonString(f["falseValue"]);
        if (f.contains("caseSensitive")) bf.caseSensitive = jsonBool(f["caseSensitive"]);
        typeSpec.setBooleanFormat(bf);
      }
    }
    // The only change to the sheet, made after everything has been read, so a failure above leaves
    // the column's earlier type description in place.
    sheet.setColumnTypeSpec(column, typeSpec);
  } catch (const std::exception& ex) {
    TBL_LOG("[WARNING] ", "Failed to load column type spec for column ", key, ": ", ex.what());
  }
}

// Rebuilds the rules in file order and adds them to those the sheet already has. A rule needs
// range, condition and style; each is checked before use so that the warning can name the missing
// one.
void JSONMetadataHandler::readConditionalFormatting(const Json& array, Sheet& sheet) {
  auto& manager = sheet.getConditionalFormatting();
  for (const auto& e : array) {
    try {
      if (!e.contains("range")) {
        TBL_LOG("[WARNING] ", "Skipping rule without range");
        continue;
      }
      if (!e.contains("condition")) {
        TBL_LOG("[WARNING] ", "Skipping rule without condition");
        continue;
      }
      if (!e.contains("style")) {
        TBL_LOG("[WARNING] ", "Skipping rule without style");
        continue;
      }
      // Condition, style and range are read in full before addRule, so a rule with a bad part is
      // left out whole rather than added half filled.
      const ConditionalCondition condition = readCondition(jsonObject(e["condition"]));
      const ConditionalStyle style = readStyle(jsonObject(e["style"]));
      const Json& r = jsonObject(e["range"]);
      if (!r.contains("startRow") || !r.contains("startCol") || !r.contains("endRow") ||
          !r.contains("endCol")) {
        TBL_LOG("[WARNING] ", "Invalid range data, skipping rule");
        continue;
      }
      const std::int64_t r0 = jsonInteger(r["startRow"]), c0 = jsonInteger(r["startCol"]);
      const std::int64_t r1 = jsonInteger(r["endRow"]), c1 = jsonInteger(r["endCol"]);
      // Equal ends pass, so a range may be a single cell. Only a reversed range is refused, for
      // instance startRow 5 with endRow 3.
      if (r1 < r0 || c1 < c0) {
        TBL_LOG("[WARNING] ", "Invalid range coordinates (start > end), skipping rule");
        continue;
      }
      const CellRange range(CellAddress(r0, c0), CellAddress(r1, c1));
      const std::string description = e.contains("description") ? jsonString(e["description"]) : "";
      const auto priority =
          e.contains("priority") ? static_cast<std::int32_t>(jsonInteger(e["priority"])) : 0;
      // The manager assigns the id; the one in the file serves only for the log below. The two
      // switches need the new id and so come afterwards, which means that a malformed enabled or
      // stopIfTrue is logged as a failure although the rule has already been added.
      const std::string id = manager.addRule(range, condition, style, description, priority);
      if (e.contains("enabled") && !jsonBool(e["enabled"])) manager.setRuleEnabled(id, false);
      if (e.contains("stopIfTrue") && jsonBool(e["stopIfTrue"]))
        manager.setRuleStopIfTrue(id, true);
    } catch (const std::exception& ex) {
      TBL_LOG("[WARNING] ", "Failed to load conditional formatting rule: ", ex.what());
      // Kinds are tested before each access because an exception thrown inside this handler would
      // leave the loop and lose the remaining rules.
      if (e.is_object() && e.contains("id") && e["id"].is_string())
        TBL_LOG("  Rule ID: ", e["id"].get<std::string>());
      if (e.is_object() && e.contains("description") && e["description"].is_string())
        TBL_LOG("  Description: ", e["description"].get<std::string>());
    }
  }
}

// Has no catch of its own, unlike the other readers. An entry lacking a key is skipped, but a
// negative index or a bad size throws to the sheet's handler in readMetadataText; sizes set before
// it stay, and the rest of that sheet's metadata is not read.
void JSONMetadataHandler::readDimensionsDetail(const Json& object, Sheet& sheet) {
  if (object.contains("columnWidths") && object["columnWidths"].is_array())
    for (const auto& e : object["columnWidths"]) {
      if (!e.contains("index") || !e.contains("width")) continue;
      sheet.setColumnWidth(nonNegative(e["index"]), static_cast<float>(floatFromJson(e["width"])));
    }
  if (object.contains("rowHeights") && object["rowHeights"].is_array())
    for (const auto& e : object["rowHeights"]) {
      if (!e.contains("index") || !e.contains("height")) continue;
      sheet.setRowHeight(nonNegative(e["index"]), static_cast<float>(floatFromJson(e["height"])));
    }
}

void JSONMetadataHandler::readNamedRanges(const Json& array, LoadedWorkbook& workbook) {
  for (const auto& e : array) {
    try {
      if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("value") ||
          !e["value"].is_string())
        continue;
      const std::string name = e["name"].get<std::string>();
      // The length is counted in bytes of UTF-8, not letters: 255 ASCII letters pass, while 128
      // letters of two bytes each make 256 and are refused.
      if (name.empty() || name.size() > 255) {
        TBL_LOG("[WARNING] ", "Invalid named range name length: ", name.size(), ". Skipping.");
        continue;
      }
      // Names are appended in file order to whatever the workbook already holds, without a search
      // for an equal name.
      workbook.namedRanges.push_back({name, e["value"].get<std::string>()});
    } catch (const std::exception& ex) {
      TBL_LOG("[WARNING] ", "Failed to load named range: ", ex.what());
    }
  }
}

namespace {

// Index files from the "data" folder under `baseFolder`; links are not followed.
IndexFileSource folderIndexFiles(const std::string& baseFolder) {
  // The folder is captured by value because the returned function is called after this one has
  // ended, when a reference could dangle.
  return [baseFolder](const std::string& name, IndexBytes& bytes) {
    const fs::path path =
        platform::pathFromUtf8(baseFolder) / "data" / platform::pathFromUtf8(name);
    if (!fs::is_regular_file(fs::symlink_status(path))) return false;
    const std::string text = platform::readWholeFile(path);
    bytes.assign(text.begin(), text.end());
    return true;
  };
}

}  // namespace

void JSONMetadataHandler::readIndexes(const Json& object, Sheet& sheet,
                                      const std::string& baseFolder,
                                      const IndexManagerFactory& factory) {
  readIndexes(object, sheet, folderIndexFiles(baseFolder), factory);
}

// Tries the sources in a fixed order: a separate index file, then bytes embedded in the metadata,
// then nothing. A failure in either source is logged and not passed on, since the indexes can be
// rebuilt from the cells.
void JSONMetadataHandler::readIndexes(const Json& object, Sheet& sheet,
                                      const IndexFileSource& indexFiles,
                                      const IndexManagerFactory& factory) {
  // May be null, which both branches below test before use. This call stands outside their try
  // blocks, so an exception from it reaches the caller.
  const auto manager = getOrCreateIndexManager(sheet, factory);
  if (object.contains("indexFile") && object["indexFile"].is_string()) {
    const std::string name = object["indexFile"].get<std::string>();
    // The name must be a single path component, as it is joined to the data folder. Separators
    // need their own test because a ZIP member name may contain folders; checkedMemberName must
    // then return the name unchanged.
    bool plain = name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
    try {
      plain = plain && platform::checkedMemberName(name) == name;
    } catch (const std::exception&) {
      plain = false;
    }
    IndexBytes bytes;
    try {
      // The order of the tests matters: the source is asked only for a plain name and only when
      // there is a manager to take the bytes. A name that is not plain is logged as "-" instead of
      // being repeated.
      if (!plain || manager == nullptr || !indexFiles(name, bytes)) {
        TBL_LOG("[WARNING] ", "Index file not found: data/", plain ? name : std::string("-"),
                ". Indexes will be rebuilt.");
        return;
      }
      if (manager->deserialize(bytes))
        TBL_LOG("[INFO] ", "Loaded indexes from ", name, " (", bytes.size(), " bytes)");
      else
        TBL_LOG("[WARNING] ", "Index file data/", name, " was rejected (", bytes.size(),
                " bytes). Indexes will be rebuilt.");
    } catch (const std::exception& ex) {
      TBL_LOG("[WARNING] ", "Failed to load indexes from file: ", ex.what());
    }
    // An indexFile entry settles the matter even if loading failed; embedded data beside it is not
    // tried as a substitute.
    return;
  }
  if (object.contains("data") && object["data"].is_string()) {
    // The older layout: the index bytes inside metadata.json, Base64, optionally zlib-packed.
    try {
      // Undoes the packing in reverse: Base64 first, then zlib if the compressed flag is a true
      // boolean. The inflated size is capped by the same limit as a package member, since a short
      // text can expand enormously.
      std::string bytes = decodeBase64(object["data"].get<std::string>());
      if (object.contains("compressed") && object["compressed"].is_boolean() &&
          object["compressed"].get<bool>())
        bytes = platform::inflateZlib(bytes, kMaxPackageMemberBytes);
      if (manager == nullptr) throw InvalidOperationException("the sheet has no index manager");
      if (!manager->deserialize(IndexBytes(bytes.begin(), bytes.end())))
        throw InvalidFormatException("the index bytes were rejected");
      TBL_LOG("[INFO] ", "Loaded indexes from Base64 format (legacy)");
    } catch (const std::exception& ex) {
      TBL_LOG("[WARNING] ", "Failed to deserialize indexes: ", ex.what());
    }
    return;
  }
  TBL_LOG("[INFO] ", "No serialized index data found. Indexes will be rebuilt on first use.");
}

// Restores each merge in the order main cell, other preserved cells, merge. An exception among the
// cells skips the merge, leaving the range unmerged with the values placed so far, and the next
// entry follows.
void JSONMetadataHandler::readMergedCells(const Json& array, Sheet& sheet) {
  if (!array.is_array()) return;
  for (const auto& e : array) {
    try {
      const CellRange range = CellRange::parse(jsonString(jsonRequire(e, "range")));
      const CellAddress first = range.start;
      // mainCellData takes precedence over the pair of mainValue and mainType. A mainFormula is
      // read only with that pair, and is placed after the value.
      if (e.contains("mainCellData")) {
        (void)sheet.placeCellValue(first, cellValueFromJSON(e["mainCellData"]));
      } else if (e.contains("mainValue") && e.contains("mainType")) {
        (void)sheet.placeCellValue(
            first, parseTypedValue(jsonString(e["mainValue"]), jsonString(e["mainType"])));
        if (e.contains("mainFormula") && !jsonString(e["mainFormula"]).empty())
          sheet.placeCellFormula(first, jsonString(e["mainFormula"]));
      }
      if (e.contains("preservedData"))
        for (const auto& [key, cell] : jsonObject(e["preservedData"]).items()) {
          const CellAddress address = CellAddress::parse(key);
          // The main cell was filled above from its own fields; a preserved copy of it must not
          // overwrite that.
          if (address == first) continue;
          (void)sheet.placeCellValue(address,
                                     parseTypedValue(jsonString(jsonRequire(cell, "value")),
                                                     jsonString(jsonRequire(cell, "type"))));
          if (cell.contains("formula") && !jsonString(cell["formula"]).empty())
            sheet.placeCellFormula(address, jsonString(cell["formula"]));
        }
      // A refusal is reported by the return value, not by an exception. The cell values placed
      // above remain either way.
      if (!sheet.mergeCells(range))
        TBL_LOG("[WARNING] ", "Failed to restore merge ", range.toString(), ": cannot merge");
    } catch (const std::exception& ex) {
      TBL_LOG("[ERROR] ", "Exception while restoring merge: ", ex.what());
    }
  }
}

// Second half of the load, to be called after the cells are in place. Entries carry a sheet name
// rather than a pointer, so each sheet is looked up afresh and a vanished one costs only a
// warning.
void JSONMetadataHandler::restorePendingMergedCells(
    LoadedWorkbook& workbook, const std::vector<PendingMergedCells>& pending) {
  for (const auto& p : pending) {
    if (Sheet* sheet = workbook.findSheet(p.sheetName))
      readMergedCells(p.mergedCells, *sheet);
    else
      TBL_LOG("[WARNING] ", "Could not find sheet '", p.sheetName,
              "' for merged cells restoration");
  }
}

std::vector<PendingMergedCells> JSONMetadataHandler::readMetadata(
    LoadedWorkbook& workbook, const std::string& path, const std::string& extractFolder,
    const IndexManagerFactory& factory) {
  std::string text;
  try {
    text = platform::readWholeFile(platform::pathFromUtf8(path));
  } catch (const std::exception& ex) {
    // Rethrown as FileException so that a caller can tell an unreadable file from the
    // InvalidFormatException that unparsable text gives.
    throw FileException(std::string("Failed to read metadata file: ") + ex.what());
  }
  const std::string base = extractFolder.empty()
                               ? platform::pathToUtf8(platform::pathFromUtf8(path).parent_path())
                               : extractFolder;
  return readMetadataText(workbook, text, folderIndexFiles(base), factory);
}

std::vector<PendingMergedCells> JSONMetadataHandler::readMetadataText(
    LoadedWorkbook& workbook, const std::string& text, const IndexFileSource& indexFiles,
    const IndexManagerFactory& factory) {
  Json root;
  try {
    root = parseJsonText(text);
  } catch (const std::exception& ex) {
    throw InvalidFormatException(std::string("Invalid JSON in metadata file: ") + ex.what());
  }
  // Called for their checks alone, as the results are dropped. Both stand outside any try, so a
  // root or version of the wrong kind fails the whole read before a sheet is changed.
  jsonObject(root);
  if (root.contains("version")) jsonString(root["version"]);
  std::vector<PendingMergedCells> pending;
  if (root.contains("sheets") && root["sheets"].is_array()) {
    for (const auto& entry : root["sheets"]) {
      try {
        if (!jsonObject(entry).contains("name") || !entry["name"].is_string()) continue;
        Sheet* sheet = workbook.findSheet(entry["name"].get<std::string>());
        // Metadata never creates a sheet; an entry for one that was not loaded is passed over.
        if (sheet == nullptr) continue;
        if (entry.contains("headerRow")) {
          const Json& h = jsonObject(entry["headerRow"]);
          // Only an enabled header row is applied, with row 0 when no rowIndex is given. A
          // disabled one leaves the sheet's setting untouched.
          if (h.contains("enabled") && jsonBool(h["enabled"]))
            sheet->setHeaderRow(true, h.contains("rowIndex") ? nonNegative(h["rowIndex"]) : 0);
        }
        // Types first: declaring a column's type would drop conditional rules set before it.
        if (entry.contains("columnTypes") && entry["columnTypes"].is_array())
          readColumnTypes(entry["columnTypes"], *sheet);
        // Read after the plain column types, so for a column listed in both places this
        // description is set last.
        if (entry.contains("columnTypeSpecs") && entry["columnTypeSpecs"].is_object())
          for (const auto& [key, spec] : entry["columnTypeSpecs"].items())
            readColumnTypeSpec(key, spec, *sheet);
        if (entry.contains("styles") && !entry["styles"].is_null()) jsonArray(entry["styles"]);
        if (entry.contains("conditionalFormatting") && entry["conditionalFormatting"].is_array())
          readConditionalFormatting(entry["conditionalFormatting"], *sheet);
        // The JSON is copied because root ends with this function, while the merges have to
        // outlive it.
        if (entry.contains("mergedCells") && entry["mergedCells"].is_array())
          pending.push_back({sheet->getName(), entry["mergedCells"]});
        if (entry.contains("dimensions_detail") && entry["dimensions_detail"].is_object())
          readDimensionsDetail(entry["dimensions_detail"], *sheet);
        if (entry.contains("indexes")) {
          // Index trouble gets its own handler and wording. It catches an entry that is no object
          // or a manager that cannot be made, since readIndexes deals with bad index bytes itself.
          try {
            // An older layout lists index entries in an array; each is read as the object form.
            if (entry["indexes"].is_array())
              for (const auto& element : entry["indexes"])
                readIndexes(jsonObject(element), *sheet, indexFiles, factory);
            else
              readIndexes(jsonObject(entry["indexes"]), *sheet, indexFiles, factory);
          } catch (const std::exception& ex) {
            TBL_LOG("[WARNING] ", "Failed to load indexes: ", ex.what());
          }
        }
      } catch (const std::exception& ex) {
        // Parts applied before the failure stay; the rest of this sheet is skipped and the next
        // sheet is read as usual.
        TBL_LOG("[WARNING] ", "Failed to process sheet metadata: ", ex.what());
      }
    }
  }
  if (root.contains("macros") && root["macros"].is_array()) {
    try {
      for (const auto& m : root["macros"]) {
        if (!m.contains("id") || !m.contains("code")) continue;
        jsonString(m["id"]);
        jsonString(m["code"]);
        if (m.contains("language")) jsonString(m["language"]);
      }
    } catch (const std::exception& ex) {
      TBL_LOG("[WARNING] ", "Failed to load macros: ", ex.what());
    }
  }
  // Named ranges belong to the workbook, so they are read once, and even when sheets failed or the
  // list of sheets is absent.
  if (root.contains("namedRanges") && root["namedRanges"].is_array()) {
    try {
      readNamedRanges(root["namedRanges"], workbook);
    } catch (const std::exception& ex) {
      TBL_LOG("[WARNING] ", "Failed to load named ranges: ", ex.what());
    }
  }
  return pending;
}

}  // namespace tablarium
