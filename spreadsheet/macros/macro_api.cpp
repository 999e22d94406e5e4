/*
 * Gives a macro its operations on one sheet, on the workbook and on the database, translating A1
 * texts, words and MacroValues into the types those layers take. Each sheet operation obtains its
 * sheet through getSheet, which throws once the sheet is gone, and writes of a value, formula or
 * style at an A1 address first pass the bounds check in writeAddress. Searching and replacing
 * share matchingCells, which collects its matches before anything is written. Workbook and
 * database calls need an owner; without one they do nothing or return an empty result.
 */
#include "spreadsheet/macros/macro_api.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/unicode.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/core/number_parse.h"
#include "spreadsheet/data_types/column_type_spec.h"
#include "spreadsheet/formatting/conditional_formatting_manager.h"
#include "spreadsheet/macros/database_macro_api.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/table_bounds.h"

namespace tablarium {

namespace {

// The type held decides, not the content: the text "12" is passed on as a string and never reaches
// the number branches. A value of none of the four types, such as null, is stored as its text.
CellValue cellValueOf(const MacroValue& value) {
  if (const auto* text = value.getIf<std::string>()) return CellValue(*text, false);
  if (const auto* x = value.getIf<double>()) return CellValue(*x);
  if (const auto* n = value.getIf<std::int32_t>()) return CellValue(*n);
  if (const auto* b = value.getIf<bool>()) return CellValue(*b);
  return CellValue(value.toText(), false);
}

// A text is compared with the cell's text whatever the cell's type, so "5" also matches a number
// cell that reads "5". The other types are strict: the number 5 does not match a text cell "5",
// and numbers must be exactly equal. A null matches nothing.
bool valueMatches(const CellValue& cell, const MacroValue& value) {
  if (const auto* text = value.getIf<std::string>()) return cell.toString() == *text;
  if (const auto* x = value.getIf<double>()) return cell.isNumber() && cell.asNumber() == *x;
  if (const auto* n = value.getIf<std::int32_t>())
    return cell.isNumber() && cell.asNumber() == static_cast<double>(*n);
  if (const auto* b = value.getIf<bool>()) return cell.isBoolean() && cell.asBoolean() == *b;
  return false;
}

// Case does not matter, so "LessEqual" is found. A word outside the table, such as "<=", gives
// Equal and no error.
ConditionalCondition::Operator operatorOfWord(std::string_view word) {
  using Op = ConditionalCondition::Operator;
  static constexpr std::pair<std::string_view, Op> kWords[] = {
      {"less", Op::LessThan},
      {"equal", Op::Equal},
      {"greater", Op::GreaterThan},
      {"contains", Op::Contains},
      {"endswith", Op::EndsWith},
      {"notequal", Op::NotEqual},
      {"lessequal", Op::LessThanOrEqual},
      {"beginswith", Op::StartsWith},
      {"notcontains", Op::NotContains},
      {"greaterequal", Op::GreaterThanOrEqual}};
  const std::string lower = platform::toLower(word);
  for (const auto& [w, op] : kWords)
    if (lower == w) return op;
  return Op::Equal;
}

// Marked noreturn so that getStyleProperty can end with this call in place of a return value.
[[noreturn]] void unknownProperty(const std::string& property) {
  throw InvalidValueException("Unknown style property: " + property);
}

// A column type word, lower case; any other word gives Text.
CellType typeOfWord(std::string_view lower) {
  static constexpr std::pair<std::string_view, CellType> kWords[] = {
      {"date", CellType::Date},       {"text", CellType::Text},
      {"time", CellType::Time},       {"number", CellType::Number},
      {"boolean", CellType::Boolean}, {"datetime", CellType::DateTime}};
  for (const auto& [word, type] : kWords)
    if (lower == word) return type;
  return CellType::Text;
}

}  // namespace

// Tries the names first, in any case, then the form "#rrggbb". Text of any other shape gives black
// without an error: "#fff" has four characters and "ff0000" has no '#', so both end at the last
// line.
Color parseColor(std::string_view text) {
  static constexpr std::pair<std::string_view, Color> kNames[] = {
      {"red", Color(255, 0, 0)},      {"blue", Color(0, 0, 255)},
      {"cyan", Color(0, 255, 255)},   {"gray", Color(128, 128, 128)},
      {"grey", Color(128, 128, 128)}, {"black", Color(0, 0, 0)},
      {"green", Color(0, 255, 0)},    {"white", Color(255, 255, 255)},
      {"yellow", Color(255, 255, 0)}, {"magenta", Color(255, 0, 255)}};
  const std::string lower = platform::toLower(text);
  for (const auto& [name, color] : kNames)
    if (lower == name) return color;
  if (text.size() == 7 && text[0] == '#') {
    // Only a text of the right shape can fail: with seven characters and a leading '#', digits
    // that colorFromHex does not accept throw instead of turning into black.
    if (const std::optional<Color> c = colorFromHex(text.substr(1))) return *c;
    throw InvalidFormatException("Invalid hexadecimal colour: " + std::string(text));
  }
  return Color(0, 0, 0);
}

MacroAPI::MacroAPI(Spreadsheet* owner, Sheet& sheet, std::string macroName)
    : owner_(owner), sheet_(&sheet), macroName_(std::move(macroName)) {
  // The db methods test database_ for null before they use it, which is what lets a macro run
  // without a workbook.
  if (owner_ != nullptr) database_ = &owner_->getDatabaseMacroAPI();
}

// A null sheet_ means that the sheet was deleted while the macro object lived on. Go through this
// method and not through sheet_ directly, so that a macro still running gets an exception that
// names it instead of a null dereference.
Sheet& MacroAPI::getSheet() const {
  if (sheet_ == nullptr)
    throw InvalidOperationException("The macro's sheet has been deleted: " + macroName_);
  return *sheet_;
}

// A write far past the table would grow the table to it.
CellAddress MacroAPI::writeAddress(const std::string& a1) const {
  // Reads and clears parse their address directly and skip this check; it stands before the writes
  // that set a value, a formula or a style.
  const CellAddress address = CellAddress::parse(a1);
  requireInsideTable(getSheet(), address);
  return address;
}

// ------------------------------------------------------------------ cells

void MacroAPI::setCellValue(const std::string& a1, const MacroValue& value) {
  (void)getSheet().setCellValue(writeAddress(a1), cellValueOf(value));
}

MacroValue MacroAPI::getCellValue(const std::string& a1) const {
  const CellValue v = getSheet().getCellValue(CellAddress::parse(a1));
  // Numbers come back as double, so an integer 3 written by setCellValue is read as 3.0. Whatever
  // is neither a number nor a boolean comes back as text.
  if (v.isNumber()) return MacroValue(v.asNumber());
  if (v.isBoolean()) return MacroValue(v.asBoolean());
  return MacroValue(v.toString());
}

void MacroAPI::setCellFormula(const std::string& a1, const std::string& formula) {
  getSheet().setCellFormula(writeAddress(a1), formula);
}

std::string MacroAPI::getCellFormula(const std::string& a1) const {
  return getSheet().getCellFormula(CellAddress::parse(a1));
}

void MacroAPI::clearCell(const std::string& a1) {
  (void)getSheet().clearCell(CellAddress::parse(a1));
}

void MacroAPI::clearRange(const std::string& range) {
  (void)getSheet().clearRange(CellRange::parse(range));
}

// ------------------------------------------------------------------ styles

void MacroAPI::setStyleProperty(const std::string& a1, const std::string& property,
                                const MacroValue& value) {
  // The whole style is read, one field is changed and the whole is written back, so the other
  // properties of the cell survive.
  const CellAddress address = writeAddress(a1);
  CellStyle style = getSheet().getCellStyle(address);
  // A colour has to come as text. A value of another type leaves the field as it was, and the
  // style is then written back unchanged.
  const auto color = [&](Color& field) {
    if (const auto* text = value.getIf<std::string>()) field = parseColor(*text);
  };
  // Property names are matched with their case, unlike colour names: "Bold" is unknown.
  if (property == "bold") {
    style.bold = value.asBoolean();
  } else if (property == "italic") {
    style.italic = value.asBoolean();
  } else if (property == "underline") {
    style.underline = value.asBoolean();
  } else if (property == "textColor") {
    color(style.textColor);
  } else if (property == "backgroundColor") {
    color(style.backgroundColor);
  } else {
    // Throws before setCellStyle is reached, so an unknown property changes nothing in the cell.
    unknownProperty(property);
  }
  getSheet().setCellStyle(address, style);
}

MacroValue MacroAPI::getStyleProperty(const std::string& a1, const std::string& property) const {
  const CellStyle style = getSheet().getCellStyle(CellAddress::parse(a1));
  if (property == "bold") return MacroValue(style.bold);
  if (property == "italic") return MacroValue(style.italic);
  if (property == "underline") return MacroValue(style.underline);
  // Colours come back in the hexadecimal form of colorToHex, not as the name they may have been
  // set by.
  if (property == "textColor") return MacroValue(colorToHex(style.textColor));
  if (property == "backgroundColor") return MacroValue(colorToHex(style.backgroundColor));
  unknownProperty(property);
}

// ------------------------------------------------------------------ merges and columns

bool MacroAPI::mergeCells(const std::string& range) {
  return getSheet().mergeCells(CellRange::parse(range));
}

bool MacroAPI::unmergeCells(const std::string& range) {
  return getSheet().unmergeCells(CellRange::parse(range));
}

bool MacroAPI::isMerged(const std::string& a1) const {
  return getSheet().isInMergedRegion(CellAddress::parse(a1));
}

std::string MacroAPI::getMergedRange(const std::string& a1) const {
  return getSheet().getMergedRange(CellAddress::parse(a1)).toString();
}

void MacroAPI::setColumnType(std::uint64_t column, const std::string& typeWord) {
  // typeOfWord expects lower case, so the word is lowered here; one it does not know makes the
  // column a text column.
  getSheet().setColumnType(column, typeOfWord(platform::toLower(typeWord)));
}

void MacroAPI::setColumnTypeSpec(std::uint64_t column, const std::string& typeWord,
                                 const std::map<std::string, std::string>& options) {
  const std::string lower = platform::toLower(typeWord);
  // Gives the option's text, or the fallback when the key is absent; a key present with an empty
  // text counts as given.
  const auto option = [&](const char* key, const char* fallback) {
    const auto it = options.find(key);
    return it != options.end() ? it->second : std::string(fallback);
  };
  // "bool" names a boolean column here only; setColumnType makes it a text one.
  ColumnTypeSpec spec(lower == "bool" ? CellType::Boolean : typeOfWord(lower));
  if (spec.getType() == CellType::Boolean) {
    // "trueValue" switches the format on: without it, "falseValue" and "caseSensitive" have no
    // effect and the column keeps the default boolean format. With "trueValue" alone, the false
    // text is "false" and case is ignored. Only the exact text "true" turns case sensitivity on.
    if (options.count("trueValue") != 0)
      spec.setBooleanFormat(BooleanFormat(option("trueValue", ""), option("falseValue", "false"),
                                          option("caseSensitive", "false") == "true"));
  } else if (spec.getType() == CellType::Number) {
    // "decimalPlaces" plays the same part for numbers. With "2" and a "currency" of "EUR" the
    // format is currency("EUR", 2), with "2" alone it is decimal(2), and a currency without places
    // is not used.
    if (options.count("decimalPlaces") != 0) {
      const std::int32_t places = parseInt32(options.at("decimalPlaces"));
      spec.setNumberFormat(options.count("currency") != 0
                               ? NumberFormat::currency(options.at("currency"), places)
                               : NumberFormat::decimal(places));
    }
  }
  // Reached for all types: a date or text column gets a spec that carries the type alone, and its
  // options are not read.
  getSheet().setColumnTypeSpec(column, spec);
}

// ------------------------------------------------------------------ conditional formats

std::string MacroAPI::addConditionalFormat(const std::string& range,
                                           const std::string& operatorWord, const MacroValue& value,
                                           const std::map<std::string, std::string>& style,
                                           std::int32_t priority) {
  const CellRange parsed = CellRange::parse(range);
  ConditionalCondition condition;
  condition.type = ConditionalCondition::Type::CellValue;
  // An unknown operator word becomes Equal here, so the rule is still added.
  condition.op = operatorOfWord(operatorWord);
  if (const auto* text = value.getIf<std::string>()) {
    condition.values.emplace_back(*text, false);
  } else if (const auto* x = value.getIf<double>()) {
    condition.values.emplace_back(*x);
  } else if (const auto* n = value.getIf<std::int32_t>()) {
    condition.values.emplace_back(*n);
  }
  // Each has flag records that the macro named the property, apart from its value: "bold" given as
  // "false" sets hasFontBold with fontBold false, while leaving the key out sets neither. Set the
  // two together when adding a property.
  ConditionalStyle format;
  // Keys outside these five are passed over without an error, whereas setStyleProperty throws for
  // them.
  for (const auto& [key, text] : style) {
    if (key == "textColor") {
      format.fontColor = parseColor(text);
      format.hasFontColor = true;
    } else if (key == "backgroundColor") {
      format.backgroundColor = parseColor(text);
      format.hasBackgroundColor = true;
    } else if (key == "bold") {
      // Only the exact text "true" counts; "True" or "1" give false, with the flag still set.
      format.fontBold = text == "true";
      format.hasFontBold = true;
    } else if (key == "italic") {
      format.fontItalic = text == "true";
      format.hasFontItalic = true;
    } else if (key == "underline") {
      format.fontUnderline = text == "true";
      format.hasFontUnderline = true;
    }
  }
  return getSheet().getConditionalFormatting().addRule(parsed, condition, format, "", priority);
}

bool MacroAPI::removeConditionalFormat(const std::string& ruleId) {
  return getSheet().getConditionalFormatting().removeRule(ruleId);
}

void MacroAPI::clearConditionalFormats(const std::string& range) {
  getSheet().getConditionalFormatting().removeRules(CellRange::parse(range));
}

// ------------------------------------------------------------------ sizes, search, replace

void MacroAPI::setRowHeight(std::uint64_t row, float height) {
  getSheet().setRowHeight(row, height);
}
float MacroAPI::getRowHeight(std::uint64_t row) const {
  return getSheet().getRowHeight(row);
}
void MacroAPI::setColumnWidth(std::uint64_t column, float width) {
  getSheet().setColumnWidth(column, width);
}
float MacroAPI::getColumnWidth(std::uint64_t column) const {
  return getSheet().getColumnWidth(column);
}

// Returns the matches row by row, left to right. An empty range text means the bounds of the
// sheet's data. Two ways lead to the result, depending on whether a blank cell would match.
std::vector<CellAddress> MacroAPI::matchingCells(const MacroValue& value,
                                                 const std::string& range) const {
  const Sheet& sheet = getSheet();
  const CellRange area = range.empty() ? sheet.getDataBounds() : CellRange::parse(range);
  std::vector<CellAddress> found;
  // Testing a blank cell against the value decides the way: the walk over stored cells further
  // down never visits cells that were not stored, so it could not find blanks.
  if (valueMatches(CellValue(), value)) {
    // A value that blank cells match (an empty text): every cell is read, rows outer, as far as
    // the sheet's data reaches; blanks beyond it would make a whole-column range a walk of
    // millions of cells.
    const CellRange bounds = sheet.getDataBounds();
    // The end of the area is cut to the data, while its start is kept. With data down to row 20, a
    // range over rows 1 to 1000000 reads 20 rows, and one that starts at row 30 reads none, as the
    // loop's start is already past its end.
    const std::int64_t lastRow = std::min(area.end.row.asInt(), bounds.end.row.asInt());
    const std::int64_t lastColumn = std::min(area.end.col.asInt(), bounds.end.col.asInt());
    for (std::int64_t r = area.start.row.asInt(); r <= lastRow; ++r) {
      for (std::int64_t c = area.start.col.asInt(); c <= lastColumn; ++c) {
        const CellAddress at(r, c);
        // getCellValue also gives the result of a formula, so a formula that yields an empty text
        // is among the matches.
        if (valueMatches(sheet.getCellValue(at), value)) found.push_back(at);
      }
    }
    return found;
  }
  // Otherwise only stored cells can match, so a whole-sheet range costs what the sheet holds.
  // Formula cells are read for their value once the walk is over.
  std::vector<CellAddress> formulas;
  sheet.forEachStoredCellInRange(
      area, [&](const CellAddress& at, const CellValue& stored, std::string_view formula) {
        // A formula cell is noted whatever value is stored with it; its match is decided below,
        // from getCellValue.
        if (!formula.empty()) {
          formulas.push_back(at);
        } else if (!stored.isEmpty() && valueMatches(stored, value)) {
          found.push_back(at);
        }
        // True keeps the walk going; all matches are wanted, not just the first.
        return true;
      });
  for (const CellAddress& at : formulas) {
    const CellValue cell = sheet.getCellValue(at);
    // These matches are added behind those of the walk, so found is out of order here even within
    // one column, until the sort below.
    if (!cell.isEmpty() && valueMatches(cell, value)) found.push_back(at);
  }
  std::sort(found.begin(), found.end());  // rows outer: the walk goes column by column
  return found;
}

// Returns the addresses of the matching cells in A1 form, not their values: a match in B2 comes
// before one in A3.
std::vector<std::string> MacroAPI::getRangeValues(const MacroValue& value,
                                                  const std::string& range) const {
  std::vector<std::string> found;
  for (const CellAddress& a : matchingCells(value, range)) found.push_back(a.toString());
  return found;
}

std::int32_t MacroAPI::replaceValue(const MacroValue& find, const MacroValue& replacement,
                                    const std::string& range) {
  // Converted once, as all matches receive the same value.
  const CellValue value = cellValueOf(replacement);
  std::int32_t written = 0;
  // The list is complete before the first write, so a replacement that itself matches the search
  // value is not found again, and no write can disturb the walk over the cells. A match is always
  // a whole cell, not a part of its text, and cells whose formula gives the value are among them.
  for (const CellAddress& a : matchingCells(find, range)) {
    (void)getSheet().setCellValue(a, value);
    ++written;
  }
  return written;
}

// ------------------------------------------------------------------ sheets and selection

std::string MacroAPI::getSheetName() const {
  return getSheet().getName();
}

void MacroAPI::setSheetName(const std::string& name) {
  (void)getSheet().setName(name);
}

// Changes which sheet the workbook shows as active, not the sheet this object works on: later cell
// calls still go to sheet_, while database imports go to the newly active sheet. An unknown name
// leaves everything as it was.
void MacroAPI::activateSheet(const std::string& name) {
  if (owner_ == nullptr) return;
  const Result<Sheet*> found = owner_->getSheetByName(name);
  if (!found) return;
  // The lookup by name gives a pointer but setActiveSheet takes an index, so the index is found by
  // comparing pointers.
  for (std::size_t i = 0; i < owner_->getSheetCount(); ++i) {
    const Result<Sheet*> at = owner_->getSheet(i);
    if (at && at.value() == found.value()) {
      owner_->setActiveSheet(i);
      return;
    }
  }
}

Sheet* MacroAPI::createSheet(const std::string& name) {
  if (owner_ == nullptr || !owner_->createSheet(name)) return nullptr;
  // The new sheet is looked up by its name to get the pointer to return. The macro's own sheet
  // stays the same; null tells of a failure at either step.
  const Result<Sheet*> found = owner_->getSheetByName(name);
  return found ? found.value() : nullptr;
}

bool MacroAPI::deleteSheet(const std::string& name) {
  if (owner_ == nullptr) return false;
  const std::vector<std::string> names = owner_->getSheetNames();
  // names is a copy taken before the loop, and the size test keeps the index inside it. The loop
  // returns right after the deletion, so indexes that a deletion may have shifted are not used
  // again.
  for (std::size_t i = 0; i < owner_->getSheetCount(); ++i) {
    if (owner_->getSheet(i) && i < names.size() && names[i] == name)
      return static_cast<bool>(owner_->deleteSheet(i));
  }
  return false;
}

std::vector<std::string> MacroAPI::getSheetNames() const {
  // Without a workbook the list is empty, even though the macro does have a sheet.
  return owner_ != nullptr ? owner_->getSheetNames() : std::vector<std::string>{};
}

void MacroAPI::setSelection(const std::string& range) {
  getSheet().setSelection(CellRange::parse(range));
}

std::string MacroAPI::getSelection() const {
  // Gives one range, the primary selection, however many have been selected.
  return getSheet().getPrimarySelection().toString();
}

void MacroAPI::addSelection(const std::string& range) {
  getSheet().addSelection(CellRange::parse(range));
}

// ------------------------------------------------------------------ context

void MacroAPI::setContextVariable(const std::string& name, const MacroValue& value) {
  // Only the text is kept, so the type is lost: a number set here is read back as text.
  context_[name] = value.toText();
}

MacroValue MacroAPI::getContextVariable(const std::string& name) const {
  const auto it = context_.find(name);
  // Null means that the name was never set. A null that was stored comes back as its text instead,
  // so the two can be told apart.
  return it != context_.end() ? MacroValue(it->second) : MacroValue::null();
}

// ------------------------------------------------------------------ database

bool MacroAPI::dbConnect(const std::string& connectionText, const std::string& name) {
  // The null test comes first in this and the other db calls, so without a database face they
  // return false and nothing is run.
  return database_ != nullptr && database_->connect(connectionText, name);
}

std::vector<MacroValue> MacroAPI::dbQuery(const std::string& sql,
                                          const std::vector<MacroValue>& parameters) {
  if (database_ == nullptr) return {};
  // execute takes its parameters as a JSON array, so the values are converted here and back again
  // there. The order has to stay, as it is the order of binding.
  Json values = Json::array();
  for (const MacroValue& p : parameters) {
    if (const auto* text = p.getIf<std::string>()) {
      values.push_back(*text);
    } else if (const auto* n = p.getIf<std::int32_t>()) {
      // Pushed as a signed number, which execute binds as an integer; an unsigned one would be
      // bound as text.
      values.push_back(*n);
    } else if (const auto* x = p.getIf<double>()) {
      values.push_back(*x);
    } else if (const auto* b = p.getIf<bool>()) {
      values.push_back(*b);
    } else {
      // A JSON null is turned back into a null MacroValue by execute, so a missing value is still
      // bound as null.
      values.push_back(nullptr);
    }
  }
  const Json answer = database_->execute(sql, values);
  // The object execute builds for a service error holds only "success" and "error", so a failed
  // statement ends here with an empty list, the same as a query without rows.
  if (!answer.is_object() || !answer.contains("rows")) return {};
  std::vector<MacroValue> rows;
  // Each row becomes one value that holds the row's JSON text; a macro has to read the columns out
  // of that text.
  for (const Json& row : answer["rows"]) rows.emplace_back(writeJsonText(row));
  return rows;
}

bool MacroAPI::dbImportToSheet(const std::string& sql, const std::string& targetA1, bool header) {
  return database_ != nullptr && database_->importToSheet(sql, targetA1, header);
}

bool MacroAPI::dbExportRange(const std::string& range, const std::string& table,
                             const std::string& modeWord) {
  return database_ != nullptr && database_->exportRange(range, table, modeWord);
}

// ------------------------------------------------------------------ utilities

void MacroAPI::formatMessage(std::string_view message, std::string_view level) {
  std::string tag;
  // The three extra characters are "[", "]" and the space: "Macro" gives "[Macro] ", 5 + 3 = 8.
  tag.reserve(level.size() + 3);
  tag.append("[").append(level).append("] ");
  TBL_LOG(tag, message);
}

std::string MacroAPI::valueOrDefault(std::string_view message, const std::string& defaultText) {
  // The message serves the log line alone; what is returned is defaultText, whatever the message
  // says.
  formatMessage(std::string(message) + " (returning default: " + defaultText + ")", "Macro");
  return defaultText;
}

std::string MacroAPI::now() {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "2024-03-05T14:07:09.25" -> "2024-Mar-05 14:07:09.25"
  std::string iso = platform::formatLocalTime(platform::wallNow());
  // The positions rely on the fixed width of the ISO form, with a year of four digits: characters
  // 5 and 6 are the month, so "03" gives 3 and, less one, index 2, "Mar".
  const int month = (iso[5] - '0') * 10 + (iso[6] - '0');
  // The first five characters are "2024-", with the dash, and the three from position 7 are "-05",
  // so no dash is added by hand.
  std::string out = iso.substr(0, 5);
  out += kMonths[static_cast<std::size_t>(month - 1)];
  out += iso.substr(7, 3);
  out += ' ';
  // Position 10 holds the 'T', for which the space was put in; the rest is copied to its end, so
  // fractions of a second stay, however many digits they have.
  out += iso.substr(11);
  return out;
}

}  // namespace tablarium
