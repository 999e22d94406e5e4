// The facade's forwarding to its services: named ranges, history, find and replace, clipboard,
// conditional formats, validation, files, the text dump, macros, database and indexing.
#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "spreadsheet/api/services/clipboard_service.h"
#include "spreadsheet/api/services/database_service.h"
#include "spreadsheet/api/services/named_ranges_service.h"
#include "spreadsheet/api/services/row_column_service.h"
#include "spreadsheet/api/services/search_service.h"
#include "spreadsheet/api/services/sheet_service.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/api/spreadsheet_persistence_helper.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/number_parse.h"
#include "spreadsheet/formatting/conditional_format_rule.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/io/ascii_dumper.h"
#include "spreadsheet/macros/sheet_macro_manager.h"
#include "spreadsheet/services/data/validation_engine.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

namespace {

namespace fs = std::filesystem;

// The match is exact, with no trimming: " <" with a leading space ends up as Equal. The caller
// gets no error for a bad operator, so the rule is still created, as an equality test.
ConditionalCondition::Operator operatorOf(std::string_view op) {
  using Op = ConditionalCondition::Operator;
  if (op == "<") return Op::LessThan;
  if (op == ">") return Op::GreaterThan;
  if (op == "!=" || op == "<>") return Op::NotEqual;
  if (op == "<=") return Op::LessThanOrEqual;
  if (op == ">=") return Op::GreaterThanOrEqual;
  return Op::Equal;  // "=", "==" and anything unknown
}

// Unpacks from the lowest byte up, one byte per Color argument. For example 0x80FF0010 becomes
// Color(0x10, 0x00, 0xFF, 0x80), so the top byte is the last argument.
Color colorFromRgba(std::uint32_t rgba) {
  return Color(static_cast<std::uint8_t>(rgba & 0xFFu),
               static_cast<std::uint8_t>((rgba >> 8) & 0xFFu),
               static_cast<std::uint8_t>((rgba >> 16) & 0xFFu),
               static_cast<std::uint8_t>((rgba >> 24) & 0xFFu));
}

// Colour 1 is the font, colour 2 the background; their presence flags stay off.
ConditionalStyle styleOf(std::uint32_t color1, std::uint32_t color2) {
  ConditionalStyle style;
  style.backgroundColor = colorFromRgba(color2);
  style.fontColor = colorFromRgba(color1);
  return style;
}

// Only the 26 ASCII letters change, and the locale plays no part. Bytes of multi-byte UTF-8
// characters lie outside A to Z and pass through untouched, so the text stays valid UTF-8.
std::string lowerAscii(std::string text) {
  for (char& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}

// The result keeps its dot: "Report.CSV" gives ".csv", and a name without an extension gives an
// empty string. A dot in a folder name does not count, since only the last path component is
// examined.
std::string extensionOf(const std::string& path) {
  return lowerAscii(platform::pathToUtf8(platform::pathFromUtf8(path).extension()));
}

// Compares the whole stem without regard to ASCII case: "con" and "Con" match, "console" does not.
// The caller cuts the name at its first dot beforehand, because this function does no cutting
// itself.
bool isReservedDeviceName(std::string_view stem) {
  static const char* const names[] = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  std::string upper(stem);
  for (char& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return upper == n; });
}

}  // namespace

// Sheet names come from packages and users: within a file name they must not reach another
// folder or a device.
std::string safeSheetFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as below 0x20.
    // The cast keeps letters outside ASCII from being turned into underscores.
    const auto byte = static_cast<unsigned char>(ch);
    const bool refused = byte < 0x20 || byte == 0x7F || ch == '/' || ch == '\\' || ch == ':' ||
                         ch == '*' || ch == '?' || ch == '"' || ch == '<' || ch == '>' || ch == '|';
    // Each refused byte becomes one underscore, so the length stays the same but different names
    // can become equal: "Q/1" and "Q:1" both give "Q_1". exportCsv relies on its own numbering to
    // tell them apart.
    out += refused ? '_' : ch;
  }
  // Only leading dots are replaced, and the loop stops at the first other character: "..a.b"
  // becomes "__a.b". This rules out "." and ".." as results, while inner dots are kept.
  for (char& ch : out) {
    if (ch != '.') break;
    ch = '_';
  }
  // Windows treats a device name as reserved even with an extension, so only the part before the
  // first dot is tested: "nul.txt" becomes "_nul.txt". Without a dot, find returns npos and the
  // stem is the whole name. The stem is a view into out, so it must not be used after the insert
  // below.
  const std::string_view stem = std::string_view(out).substr(0, out.find('.'));
  if (isReservedDeviceName(stem)) out.insert(0, "_");
  // An empty sheet name has no character to replace, so it gets a name of its own here; the result
  // is therefore never empty.
  if (out.empty()) out = "_";
  return out;
}

// ------------------------------------------------------------------ named ranges, history

bool Spreadsheet::addNamedRange(std::string_view name, std::string_view range) {
  requireLive();
  return namedRanges_->add(name, range);
}

std::string Spreadsheet::getNamedRange(std::string_view name) const {
  requireLive();
  return namedRanges_->get(name);
}

bool Spreadsheet::removeNamedRange(std::string_view name) {
  requireLive();
  return namedRanges_->remove(name);
}

// The outcome of history_ goes back unchanged, failures included. adoptLoadedWorkbook clears this
// history, so undo cannot reach back past the loading of another workbook.
Result<void> Spreadsheet::undo() {
  requireLive();
  return history_->undo();
}

Result<void> Spreadsheet::redo() {
  requireLive();
  return history_->redo();
}

bool Spreadsheet::canUndo() const {
  requireLive();
  return history_->canUndo();
}

bool Spreadsheet::canRedo() const {
  requireLive();
  return history_->canRedo();
}

// ------------------------------------------------------------------ find, replace, clipboard

std::vector<CellAddress> Spreadsheet::findInAllSheets(const std::string& text, bool caseSensitive,
                                                      bool wholeCell) {
  // The loop below points the shared search service at one sheet after another, so the starting
  // sheet is remembered here and put back at the end.
  Sheet* active = getActiveSheet();
  ServiceSearchOptions options;
  options.caseSensitive = caseSensitive;
  options.wholeCell = wholeCell;
  options.searchValues = true;
  std::vector<CellAddress> hits;
  // Hits are gathered in sheet order. A sheet that cannot be fetched, or whose search fails, is
  // skipped without a word, so an empty result does not prove that every sheet was searched.
  for (std::size_t i = 0; i < getSheetCount(); ++i) {
    const Result<Sheet*> sheet = getSheet(i);
    if (!sheet) continue;
    search_->setSheet(sheet.value());
    const auto found = search_->findAll(text, options);
    if (found) hits.insert(hits.end(), found.value().begin(), found.value().end());
  }
  // Puts the search service back on the starting sheet. replaceText retargets the service only
  // when it is not ready, so without this step a replace after a search could work on the last
  // sheet searched.
  if (active != nullptr) {
    search_->setSheet(active);
    // setActiveSheet takes an index while only the pointer is at hand, so the index is looked up
    // by name. If that lookup fails, the activation step is left out and the hits are still
    // returned.
    const Result<std::size_t> index = sheets_->getSheetIndex(active->getName());
    if (index) setActiveSheet(index.value());
  }
  return hits;
}

std::int32_t Spreadsheet::replaceText(const std::string& find, const std::string& replacement,
                                      bool caseSensitive) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return 0;
  if (!search_->isReady()) search_->setSheet(sheet);
  ServiceSearchOptions options;
  options.caseSensitive = caseSensitive;
  options.searchValues = true;
  const Result<std::int32_t> changed = search_->replaceAll(find, replacement, options);
  // Zero stands for three cases: no active sheet, nothing replaced, or a failed replace. Callers
  // that need to tell them apart cannot do so from this number.
  return changed ? changed.value() : 0;
}

Result<void> Spreadsheet::copy(std::string_view range) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err("No active sheet");
  // The service is pointed at the active sheet on each call, because the user may have switched
  // sheets since the clipboard was last used.
  clipboard_->setSheet(sheet);
  return clipboard_->copy(CellRange::parse(range));
}

Result<void> Spreadsheet::cut(std::string_view range) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err("No active sheet");
  clipboard_->setSheet(sheet);
  return clipboard_->cut(CellRange::parse(range));
}

Result<void> Spreadsheet::paste(std::string_view a1, std::int32_t mode) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err("No active sheet");
  // The target is the sheet active now, which may differ from the one that was active during copy
  // or cut.
  clipboard_->setSheet(sheet);
  // The mode is cast without a range check, so the caller must pass a number that PasteMode
  // defines.
  return clipboard_->paste(CellAddress::parse(a1), static_cast<PasteMode>(mode));
}

// ------------------------------------------------------------------ conditional formats

std::string Spreadsheet::addConditionalFormat(std::string_view range, std::string_view op,
                                              std::string_view value, std::uint32_t color1,
                                              std::uint32_t color2) {
  Sheet* sheet = getActiveSheet();
  // An empty string means that no rule was added because there is no active sheet; otherwise the
  // caller gets whatever addRule returns.
  if (sheet == nullptr) return {};
  const CellRange parsed = CellRange::parse(range);
  ConditionalCondition condition;
  condition.type = ConditionalCondition::Type::CellValue;
  condition.op = operatorOf(op);
  double number = 0.0;
  // The value is stored as a number if parseStrictDouble accepts it and as text otherwise: "10" is
  // kept as 10.0, "abc" as the string "abc". The parse finishes before number is read, since the
  // condition of ?: is evaluated first.
  condition.values.push_back(parseStrictDouble(value, number) ? CellValue(number)
                                                              : CellValue(std::string(value)));
  return sheet->getConditionalFormattingWrapper().addRule(parsed, condition,
                                                          styleOf(color1, color2));
}

std::string Spreadsheet::addTextContainsFormat(std::string_view range, std::string_view text,
                                               std::uint32_t color1, std::uint32_t color2) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return {};
  const CellRange parsed = CellRange::parse(range);
  ConditionalCondition condition;
  condition.type = ConditionalCondition::Type::Text;
  condition.op = ConditionalCondition::Operator::Contains;
  // Unlike in addConditionalFormat, the text is never parsed as a number: "10" stays the two
  // characters to look for.
  condition.values.push_back(CellValue(std::string(text)));
  return sheet->getConditionalFormattingWrapper().addRule(parsed, condition,
                                                          styleOf(color1, color2));
}

void Spreadsheet::clearConditionalFormats(std::string_view range) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return;
  sheet->getConditionalFormattingWrapper().removeRulesForRange(CellRange::parse(range));
}

bool Spreadsheet::removeConditionalFormat(const std::string& ruleId) {
  Sheet* sheet = peekActiveSheet();
  // The null test comes first and short-circuits, so a workbook without an active sheet gives
  // false instead of a dereference.
  return sheet != nullptr && sheet->getConditionalFormattingWrapper().removeRule(ruleId);
}

Result<void> Spreadsheet::removeRangeValidation(std::string_view range) {
  Sheet* sheet = getActiveSheet();
  if (sheet == nullptr) return Result<void>::err("No active sheet");
  return sheet->validationEngine().removeRangeRule(CellRange::parse(range));
}

// ------------------------------------------------------------------ files

Result<void> Spreadsheet::saveWorkbook(const std::string& path) {
  requireLive();
  // Must come before packageOf, so that the package handed to save is put together after the index
  // managers have been ensured.
  SpreadsheetPersistenceHelper::ensureIndexManagers(*this);
  return getPersistenceService().save(SpreadsheetPersistenceHelper::packageOf(*this), path);
}

// With activeSheetOnly the one file is written to path exactly as given. Otherwise path is a
// pattern and each sheet gets its own file: "out/book.csv" with sheets Q1 and Q2 gives
// "out/book_Q1.csv" and "out/book_Q2.csv".
Result<void> Spreadsheet::exportCsv(const std::string& path, bool activeSheetOnly) {
  requireLive();
  if (activeSheetOnly) {
    Sheet* sheet = sheets_->getActiveSheet();
    if (sheet == nullptr) return Result<void>::err("No active sheet");
    return getPersistenceService().exportSheetCSV(sheet, path);
  }
  // The extension is taken from the file name only, never from a folder name.
  const fs::path full = platform::pathFromUtf8(path);
  const std::string fileName = platform::pathToUtf8(full.filename());
  const std::size_t dot = fileName.rfind('.');
  const std::string extension = dot == std::string::npos ? ".csv" : fileName.substr(dot);
  // Cuts the extension off the end of the full path. For "d/book.tsv" the path has 10 bytes, the
  // file name 8 and its dot is at 4, so 10 - (8 - 4) = 6 bytes remain: "d/book". With no dot in
  // the file name the whole path is the base.
  const std::string base =
      dot == std::string::npos ? path : path.substr(0, path.size() - (fileName.size() - dot));
  // Holds the names already given out, in ASCII lower case, since "Data" and "data" are one file
  // on a case-insensitive file system. Sheets "Q/1" and "Q:1" become "Q_1" and "Q_1_2". Numbered
  // names are checked and recorded too, so a later sheet really called "Q_1_2" moves on to another
  // number.
  std::set<std::string> used;
  for (Sheet* sheet : sheets_->getAllSheets()) {
    std::string name = safeSheetFileName(sheet->getName());
    // Two names made alike must not write over each other's file.
    for (int n = 2; !used.insert(lowerAscii(name)).second; ++n)
      name = safeSheetFileName(sheet->getName()) + "_" + std::to_string(n);
    Result<void> done =
        getPersistenceService().exportSheetCSV(sheet, base + "_" + name + extension);
    // The first failure ends the export. Files written for earlier sheets stay on disk, as nothing
    // here removes them.
    if (!done) return done;
  }
  return Result<void>::ok();
}

Result<void> Spreadsheet::importCsv(const std::string& path, bool clearFirst) {
  requireLive();
  Sheet* sheet = sheets_->getActiveSheet();
  // With no active sheet, one is created to receive the data. The pointer from createSheet is used
  // directly, so the import does not depend on the new sheet having become active.
  if (sheet == nullptr) {
    const Result<Sheet*> made = sheets_->createSheet("Sheet1");
    if (!made) return Result<void>::err(made.errorText());
    sheet = made.value();
  }
  return getPersistenceService().importCSV(*sheet, path, clearFirst, true, nullptr, {});
}

Result<void> Spreadsheet::adoptLoadedWorkbook(LoadedWorkbook& loaded) {
  requireLive();
  // Ownership of the sheets moves into a local vector that replaceSheets works on. After success
  // that vector holds the sheets that were replaced, and it keeps them alive until this method
  // returns.
  std::vector<std::unique_ptr<Sheet>> replaced = std::move(loaded.sheets);
  loaded.sheets.clear();
  Result<void> taken = sheets_->replaceSheets(replaced);
  if (!taken) {
    // On failure the sheets go back to the caller's object, so loaded still owns them, and the
    // steps below are not run.
    loaded.sheets = std::move(replaced);
    return taken;
  }
  // Names are added after the new sheets are in place. A range that is refused is passed over and
  // does not fail the load.
  for (const NamedRangeRecord& range : loaded.namedRanges)
    (void)namedRanges_->add(range.name, range.value);
  // The replaced sheets go only once no service points at them any more.
  for (const auto& gone : replaced) macros_->forgetSheet(*gone);
  // The active sheet is read again because the swap has changed the set of sheets. handOver and
  // rowColumn_ must receive it before this method returns, when the replaced sheets are destroyed
  // and old pointers would dangle.
  Sheet* active = sheets_->getActiveSheet();
  handOver(active);
  rowColumn_->setSheet(active);
  // Recorded commands were made against the replaced sheets, so they must not be undone or redone
  // on the new ones.
  history_->clear();
  return taken;
}

Result<PackageManifest> Spreadsheet::getFileInfo(const std::string& path) {
  return getPersistenceService().readFileInfo(path);
}

Result<void> Spreadsheet::loadFile(const std::string& path) {
  return Result<void>::tryRun(
      [&] {
        // With an error_code, exists answers false when the query itself fails instead of throwing
        // filesystem_error, so that case ends in the same not-found message.
        std::error_code ec;
        if (!fs::exists(platform::pathFromUtf8(path), ec))
          throw FileException("Файл не найден: " + path);
        const std::string extension = extensionOf(path);
        if (extension == ".csv" || extension == ".txt")
          throw FileException("Не удалось загрузить CSV: " +
                              Result<void>::err("CSV import not implemented").errorText());
        throw InvalidFormatException("Неподдерживаемый формат файла: " + extension);
      },
      "Ошибка при загрузке файла " + path);
}

Result<void> Spreadsheet::saveFile(const std::string& path) {
  return Result<void>::tryRun(
      [&] {
        const std::string extension = extensionOf(path);
        if (extension == ".csv")
          throw FileException("Не удалось экспортировать в CSV: " +
                              Result<void>::err("CSV export not implemented").errorText());
        throw InvalidFormatException("Неподдерживаемый формат файла: " + extension);
      },
      "Ошибка при сохранении файла " + path);
}

std::string Spreadsheet::dumpSheet(std::int64_t index, bool print) {
  requireLive();
  if (index == -1 && sheets_->getActiveSheet() != nullptr) index = 0;
  const Result<Sheet*> sheet = getSheet(static_cast<std::size_t>(index));
  // Failure comes back through the same string as a dump, so callers can recognise it only by this
  // wording. It returns before the print step, so the message does not appear on the console.
  if (!sheet) return "No sheet found: " + sheet.errorText();
  std::string text = AsciiDumper().dump(*sheet.value());
  if (print) std::cout << text << '\n';
  return text;
}

// ------------------------------------------------------------------ macros

std::string Spreadsheet::createMacro(const std::string& name, const std::string& code,
                                     const std::string& sheetName) {
  requireLive();
  std::string target = sheetName;
  // An empty sheet name stands for the active sheet. If there is none, no macro is created and the
  // empty result says so.
  if (target.empty()) {
    Sheet* active = getActiveSheet();
    if (active == nullptr) return {};
    target = active->getName();
  }
  return macros_->createMacro(target, name, code, "");
}

std::string Spreadsheet::createMacroFromFile(const std::string& sheetName,
                                             const std::string& path) {
  requireLive();
  // The sheet name goes on as given; unlike createMacro, this method does not replace an empty one
  // with the active sheet's name.
  return macros_->createMacroFromFile(sheetName, path);
}

void Spreadsheet::runActiveSheetMacros() {
  requireLive();
  if (Sheet* sheet = getActiveSheet()) (void)macros_->executeSheetMacro(sheet->getName());
}

// The outcome of the run is dropped, here and in runActiveSheetMacros, so a caller does not learn
// from the call whether a macro ran or failed.
void Spreadsheet::runSheetMacros(const std::string& sheetName) {
  requireLive();
  (void)macros_->executeSheetMacro(sheetName);
}

std::size_t Spreadsheet::getMacroCount() const {
  requireLive();
  return static_cast<std::size_t>(macros_->sheetMacroCount());
}

void Spreadsheet::exportMacro(const std::string& sheetName, const std::string& path) {
  requireLive();
  // The macro is looked up by sheet but saved by its id. A sheet without a macro writes no file,
  // and the caller is not told; hasMacro can be asked beforehand.
  if (const SheetMacroInfo* macro = macros_->getSheetMacro(sheetName))
    macros_->saveMacroToFile(macro->id, path);
}

bool Spreadsheet::hasMacro(const std::string& sheetName) const {
  requireLive();
  return macros_->hasSheetMacro(sheetName);
}

// ------------------------------------------------------------------ database

Result<void> Spreadsheet::connectDatabase(const std::string& name,
                                          const std::string& connectionText) {
  requireLive();
  return database_->createDefaultConnection(name, connectionText);
}

Result<void> Spreadsheet::disconnectDatabase(const std::string& name) {
  requireLive();
  return database_->closeConnection(name);
}

Result<CellRange> Spreadsheet::importQueryToSheet(const std::string& query,
                                                  const CellAddress& start, bool header,
                                                  const std::string& connection, Sheet* sheet) {
  requireLive();
  // A null sheet means the active one. If there is no active sheet either, the service receives
  // null.
  return database_->importToSheet(DatabaseQuery::raw(query), start, header, connection,
                                  sheet != nullptr ? sheet : getActiveSheet());
}

Result<CellRange> Spreadsheet::importQueryToSheetByName(const std::string& query,
                                                        const CellAddress& start, bool header,
                                                        const std::string& connection,
                                                        const std::string& sheetName) {
  requireLive();
  const Result<Sheet*> sheet = sheets_->findSheet(sheetName);
  // An unknown name has to stop here: importQueryToSheet reads a null sheet as "use the active
  // one", so passing it on would put the data into a sheet the caller did not name.
  if (!sheet) return Result<CellRange>::err("Sheet not found: " + sheetName);
  return importQueryToSheet(query, start, header, connection, sheet.value());
}

Result<std::int64_t> Spreadsheet::exportRangeToDatabase(const CellRange& range,
                                                        const std::string& table, std::int32_t mode,
                                                        const std::string& connection,
                                                        Sheet* sheet) {
  requireLive();
  // As in importQueryToSheet, a null sheet selects the active one. The mode is handed on as a
  // plain number; its meaning is settled by the database service.
  return database_->exportRange(range, table, mode, connection,
                                sheet != nullptr ? sheet : getActiveSheet());
}

Result<std::int64_t> Spreadsheet::exportRangeToDatabaseByName(const CellRange& range,
                                                              const std::string& table,
                                                              std::int32_t mode,
                                                              const std::string& connection,
                                                              const std::string& sheetName) {
  requireLive();
  const Result<Sheet*> sheet = sheets_->findSheet(sheetName);
  // Stops for the same reason as the import by name: a missing sheet must not turn into an export
  // of the active one.
  if (!sheet) return Result<std::int64_t>::err("Sheet not found: " + sheetName);
  return exportRangeToDatabase(range, table, mode, connection, sheet.value());
}

// ------------------------------------------------------------------ indexing

IndexBuildStatus Spreadsheet::getIndexingStatus() const {
  const Sheet* sheet = peekActiveSheet();
  // Without an active sheet or an index manager the caller gets a default status, not an error.
  // The hasIndexManager test also guards the dereference in the next statement.
  if (sheet == nullptr || !sheet->hasIndexManager()) return IndexBuildStatus{};
  return sheet->getIndexManager()->getStatus();
}

// The callback is attached to the index manager of the sheet active at this moment, and switching
// sheets does not carry it along. On false the callback has been discarded, so the caller must
// pass it again once an index manager exists.
bool Spreadsheet::setIndexingProgressCallback(IndexProgressCallback callback) {
  Sheet* sheet = peekActiveSheet();
  if (sheet == nullptr || !sheet->hasIndexManager()) return false;
  sheet->getIndexManager()->setProgressCallback(std::move(callback));
  return true;
}

}  // namespace tablarium
