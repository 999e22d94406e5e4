#pragma once
// What a sheet macro can reach: cells by A1 text, cell styles by property word, merged regions,
// column types, conditional formats, row and column sizes, value search and replace, the
// workbook's sheets, the selection, context variables, the workbook's database operations and a
// few utilities. Addresses and ranges are A1 texts; a text that does not parse throws the
// address parser's error.
//
// Writes go to the sheet directly: they are not recorded in the workbook's history, so undo does
// not take them back. An address a write stores at must lie inside the table (table_bounds.h).
// No lock: used on the caller's thread, one caller at a time. The workbook must outlive the API,
// and the sheet too unless the API is detached from it first.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/color.h"
#include "spreadsheet/core/macro_value.h"

namespace tablarium {

class DatabaseMacroAPI;
class Sheet;
class Spreadsheet;

// A colour name (red, blue, cyan, gray/grey, black, green, white, yellow, magenta; any case) or
// "#rrggbb"; anything else is black. A "#" text of 7 characters whose pairs are not hexadecimal
// throws the number conversion's error.
Color parseColor(std::string_view text);

class MacroAPI {
 public:
  // The workbook may be null; then the sheet operations that need it do nothing and the database
  // operations answer false or nothing.
  MacroAPI(Spreadsheet* owner, Sheet& sheet, std::string macroName);

  // Throws "The macro's sheet has been deleted: <macro name>" once detached.
  Sheet& getSheet() const;
  // Forgets the sheet, which is about to go; every sheet operation throws from then on.
  void detachSheet() noexcept { sheet_ = nullptr; }
  bool hasSheet() const noexcept { return sheet_ != nullptr; }
  Spreadsheet* getSpreadsheet() const noexcept { return owner_; }
  const std::string& macroName() const noexcept { return macroName_; }

  // Text -> Text, 64-bit float -> Number, 32-bit integer -> Number (Integer precision),
  // boolean -> Boolean; any other kind -> Text of its text form. The sheet's answer is dropped.
  void setCellValue(const std::string& a1, const MacroValue& value);
  // A Number as a 64-bit float, a Boolean as a boolean, anything else as its display text.
  MacroValue getCellValue(const std::string& a1) const;
  void setCellFormula(const std::string& a1, const std::string& formula);
  std::string getCellFormula(const std::string& a1) const;
  void clearCell(const std::string& a1);
  void clearRange(const std::string& range);
  // Words (case-sensitive): "bold", "italic", "underline" (booleans; another kind throws the
  // value's type mismatch), "textColor", "backgroundColor" (parseColor; a value that is not text
  // leaves the colour). Another word throws "Unknown style property: <word>".
  void setStyleProperty(const std::string& a1, const std::string& property,
                        const MacroValue& value);
  // The colours as "#RRGGBB".
  MacroValue getStyleProperty(const std::string& a1, const std::string& property) const;
  bool mergeCells(const std::string& range);
  bool unmergeCells(const std::string& range);
  bool isMerged(const std::string& a1) const;
  std::string getMergedRange(const std::string& a1) const;
  // "date", "text", "time", "number", "boolean", "datetime" (case-insensitive); anything else
  // (also "bool") declares a text column.
  void setColumnType(std::uint64_t column, const std::string& typeWord);
  // "bool"/"boolean" with options trueValue, falseValue, caseSensitive; "number" with
  // decimalPlaces and currency; "date", "time", "datetime"; anything else text.
  void setColumnTypeSpec(std::uint64_t column, const std::string& typeWord,
                         const std::map<std::string, std::string>& options);
  // A cell-value rule: operator words less, equal, greater, contains, endswith, notequal,
  // lessequal, beginswith, notcontains, greaterequal (anything else: equal); style keys
  // textColor, backgroundColor, bold, italic, underline. The new rule's id.
  std::string addConditionalFormat(const std::string& range, const std::string& operatorWord,
                                   const MacroValue& value,
                                   const std::map<std::string, std::string>& style,
                                   std::int32_t priority);
  bool removeConditionalFormat(const std::string& ruleId);
  // Every rule whose range is exactly this one.
  void clearConditionalFormats(const std::string& range);
  void setRowHeight(std::uint64_t row, float height);
  float getRowHeight(std::uint64_t row) const;
  void setColumnWidth(std::uint64_t column, float width);
  float getColumnWidth(std::uint64_t column) const;
  // The A1 texts of the stored cells in the range showing the value, rows outer; an empty range
  // text searches the sheet's data bounds. Text matches the display text exactly, numbers a
  // Number of the same value, a boolean a Boolean; other kinds match nothing, and an empty cell
  // matches nothing (so an empty text finds no blank).
  std::vector<std::string> getRangeValues(const MacroValue& value, const std::string& range) const;
  // Writes the replacement into every cell getRangeValues finds; the count written.
  std::int32_t replaceValue(const MacroValue& find, const MacroValue& replacement,
                            const std::string& range);
  void ignoreValue(const MacroValue& /*value*/) const noexcept {}

  std::string getSheetName() const;
  // Renames the sheet alone; the workbook and the macro manager are not told.
  void setSheetName(const std::string& name);
  // Makes the named sheet active; this API keeps working on its own sheet.
  void activateSheet(const std::string& name);
  // The new sheet, or null when it cannot be made.
  Sheet* createSheet(const std::string& name);
  bool deleteSheet(const std::string& name);
  std::vector<std::string> getSheetNames() const;
  void setSelection(const std::string& range);
  std::string getSelection() const;
  void addSelection(const std::string& range);

  // Kept as the value's text form; reading a name never set gives null.
  void setContextVariable(const std::string& name, const MacroValue& value);
  MacroValue getContextVariable(const std::string& name) const;
  void clearContext() noexcept { context_.clear(); }

  DatabaseMacroAPI* getDatabaseAPI() const noexcept { return database_; }
  bool dbConnect(const std::string& connectionText, const std::string& name);
  // The rows of a statement's answer, each as the compact JSON text of its array; the parameters
  // travel beside the statement. Empty without a database API or rows.
  std::vector<MacroValue> dbQuery(const std::string& sql,
                                  const std::vector<MacroValue>& parameters);
  bool dbImportToSheet(const std::string& sql, const std::string& targetA1, bool header);
  bool dbExportRange(const std::string& range, const std::string& table,
                     const std::string& modeWord);

  // One line on standard output: "[" level "] " message. The message is printed as it is.
  static void formatMessage(std::string_view message, std::string_view level);
  // Writes "<message> (returning default: <default>)" at level "Macro" and returns the default.
  static std::string valueOrDefault(std::string_view message, const std::string& defaultText);
  // Local time as "2024-Mar-05 14:07:09.25" (fraction only when not zero).
  static std::string now();
  static MacroValue emptyValue() { return MacroValue(0.0); }

 private:
  CellAddress writeAddress(const std::string& a1) const;
  std::vector<CellAddress> matchingCells(const MacroValue& value, const std::string& range) const;

  Spreadsheet* owner_;
  Sheet* sheet_;  // null once detached
  std::string macroName_;
  std::map<std::string, std::string> context_;
  DatabaseMacroAPI* database_ = nullptr;
};

}  // namespace tablarium
