#pragma once
// One open workbook: creates, starts and owns every service that works on its sheets, keeps them
// pointed at the active sheet, and forwards cell, range, structure and service operations. The
// sheets and which one is active live in the sheet service; the services share one history, so
// every undoable change of any of them is one entry of one list.
//
// Construction is cheap on purpose (every load makes one): it starts no thread and reads no
// file. Nothing here locks; one caller at a time (the exported interface holds its data lock).
//
// Row arguments called row1 are 1-based; other rows and columns are 0-based. Column letters
// are read as A = 0, Z = 25, AA = 26.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_index_manager.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/core/shared_records.h"
#include "spreadsheet/services/persistence/package_manifest.h"

namespace tablarium {

class ClipboardService;
class DataService;
class DatabaseMacroAPI;
class DatabaseService;
class FilterService;
class HistoryService;
class ICommand;
class ImportExportService;
class MergeService;
class NamedRangesService;
class PersistenceService;
class RowColumnService;
class SearchService;
class Sheet;
class SheetMacroManager;
class SheetService;
class SortService;
class TextService;
class ValidationService;
struct LoadedWorkbook;

struct ColumnTypeInfo {
  CellType type = CellType::Text;
  bool noSheet = false;
  std::string format;
  bool nullable = true;
};

struct ColumnSample {
  CellValue value;
  CellValue converted;  // the value passed through its payload alone
  bool isError = false;
};

struct SheetSummary {
  double total = 0.0;
  std::int64_t count = 0;
  std::int64_t errors = 0;
};

// A sheet name as a part of a file name: separators, characters Windows refuses, control
// characters and leading dots become "_"; a reserved device name (CON, COM1, ...) gets a "_"
// in front. Never empty.
std::string safeSheetFileName(std::string_view name);

class Spreadsheet {
 public:
  // Builds and starts every service; "Sheet1" is active and known to them all.
  Spreadsheet();
  ~Spreadsheet();
  Spreadsheet(const Spreadsheet&) = delete;
  Spreadsheet& operator=(const Spreadsheet&) = delete;

  // ---- services. After dispose every getter but the persistence one throws.
  // Made on first use.
  PersistenceService& getPersistenceService();
  SheetService& getSheetService() const;
  DataService& getDataService() const;
  HistoryService& getHistoryService() const;
  ClipboardService& getClipboardService() const;
  ValidationService& getValidationService() const;
  SearchService& getSearchService() const;
  SortService& getSortService() const;
  FilterService& getFilterService() const;
  MergeService& getMergeService() const;
  ImportExportService& getImportExportService() const;
  TextService& getTextService() const;
  NamedRangesService& getNamedRangesService() const;
  RowColumnService& getRowColumnService() const;
  SheetMacroManager& getSheetMacroManager() const;
  DatabaseService& getDatabaseService() const;
  DatabaseMacroAPI& getDatabaseMacroAPI() const;

  // Releases every service but the sheet list (sheets handed out stay valid until the facade
  // is destroyed) and the persistence service; a second call does nothing.
  void dispose();
  bool isDisposed() const noexcept { return disposed_; }

  // ---- active sheet
  // Hands the active sheet to the services (data, search, sort, filter, merge, clipboard,
  // validation, text) on every call; null, handing nothing over, when there is no sheet.
  Sheet* getActiveSheet();
  // The same sheet, handed to nobody.
  Sheet* peekActiveSheet() const;
  // Ignored at or beyond the sheet count; only the data service is told at once.
  void setActiveSheet(std::size_t index);

  // ---- sheets. Service errors come back as InvalidOperation with the service error's full text.
  Result<Sheet*> createSheet(std::string_view name);
  Result<Sheet*> getSheet(std::size_t index) const;
  Result<Sheet*> getSheetByName(std::string_view name) const;
  // Throws "Failed to create sheet: <name> - <error>" when it can neither find nor create it.
  Sheet& getOrCreateSheet(std::string_view name);
  // Refuses to delete the last sheet. The services then get the new active sheet at once (the
  // row/column service only when it held the deleted one): none keeps a deleted sheet.
  Result<void> deleteSheet(std::size_t index);
  std::size_t getSheetCount() const;
  // The first free name of base, base2, base3, ...
  Result<Sheet*> addSheet(std::string_view baseName);
  Result<std::size_t> getSheetIndex(std::string_view name) const;
  Result<void> renameSheet(std::size_t index, std::string_view newName);
  std::vector<std::string> getSheetNames() const;
  std::vector<Sheet*> getAllSheets() const;

  // ---- cells (values and formulas through the data service: undoable)
  Result<void> setCellValue(const CellAddress& address, const CellValue& value);
  // "Invalid address: <reason>" for a text that does not parse.
  Result<void> setCellValueA1(std::string_view a1, const CellValue& value);
  Result<void> setCellFormula(const CellAddress& address, std::string_view formula);
  Result<void> setCellFormulaA1(std::string_view a1, std::string_view formula);
  // Empty without a sheet or when the read fails.
  CellValue getCellValue(const CellAddress& address);
  CellValue getCellValueA1(std::string_view a1);
  std::string getCellFormula(const CellAddress& address);
  std::string getCellFormulaA1(std::string_view a1);
  // "Failed to clear cell: <reason>" for a text that does not parse.
  Result<void> clearCell(std::string_view a1);
  // Red in the lowest byte, then green, blue, alpha. Not undoable.
  Result<void> setCellTextColor(const CellAddress& address, std::uint32_t rgba);
  Result<void> setCellTextColorA1(std::string_view a1, std::uint32_t rgba);
  Result<void> setCellAlignment(const CellAddress& address, std::int32_t horizontal,
                                std::int32_t vertical);
  Result<void> setCellAlignmentA1(std::string_view a1, std::int32_t horizontal,
                                  std::int32_t vertical);
  Result<void> setRangeValue(std::string_view range, const CellValue& value);
  // Reads every formula cell of the range once; always 0.
  std::int32_t recalculateRange(std::string_view range);
  // Formulas are evaluated when read: these three change nothing.
  void recalculate();
  void setAutoRecalculate(bool on);
  void recalculateAllSheets();
  std::string getUsedRangeText();
  CellAddress getLastCell();
  ColumnTypeInfo getColumnTypeInfo(std::uint64_t column);
  ColumnSample getColumnSample(std::uint64_t column);
  SheetSummary getSummary();

  // ---- rows and columns
  Result<void> clearRow(std::int64_t row1);
  Result<void> insertRows(std::int64_t row1, std::int64_t count);
  Result<void> deleteRows(std::int64_t row1, std::int64_t count);
  void setRowHeight(std::int64_t row1, double height);
  void setColumnWidth(std::string_view letters, double width);
  void insertColumns(std::string_view letters, std::int64_t count);
  void deleteColumns(std::string_view letters, std::int64_t count);
  void setColumnType(std::string_view letters, std::int32_t type);
  CellType getColumnType(std::string_view letters);
  bool moveColumn(std::string_view fromLetters, std::string_view toLetters);
  bool swapColumns(std::string_view firstLetters, std::string_view secondLetters);
  // The sheet keeps no row visibility: these change nothing and every row reads visible.
  void hideRows(const std::vector<std::int64_t>& rows);
  void showRows(const std::vector<std::int64_t>& rows);
  VisibilityInfo getRowVisibility(std::int64_t row) const;

  // ---- fills (undoable)
  Result<void> fillDown(const CellRange& range);
  Result<void> fillDownA1(std::string_view range);
  Result<void> fillRight(const CellRange& range);
  Result<void> fillRightA1(std::string_view range);
  // Right when horizontal, else down; mode 1 series, 0 pattern, else the last value.
  Result<void> autoFill(const CellRange& range, bool horizontal, std::int64_t count,
                        std::int32_t mode);
  void autoFillRange(std::string_view range, bool horizontal, std::int64_t count,
                     std::int32_t mode);

  // ---- merged regions (on the sheet directly, not undoable)
  // "" when a merge is allowed, else the reason.
  std::string checkMerge(std::string_view range);
  bool canMerge(std::string_view range);
  Result<void> mergeCells(std::string_view range);
  Result<void> unmergeCells(std::string_view range);
  bool isCellMerged(const CellAddress& address);
  bool isCellMergedA1(std::string_view a1);
  std::pair<CellRange, bool> getMergedRange(const CellAddress& address);
  std::pair<CellRange, bool> getMergedRangeA1(std::string_view a1);
  std::string getMergedRangeText(const CellAddress& address);
  std::string getMergedRangeTextA1(std::string_view a1);
  std::vector<MergedAreaInfo> getAllMergedRegions();
  std::vector<MergedAreaInfo> getMergedRegionsInRange(std::string_view range);

  // ---- selection and navigation. The sheet's selection object keeps no active cell or
  // selection (A1 and A1:A1 always); the sheet's selection list is what select* change.
  CellAddress getActiveCell();
  Result<void> setActiveCell(const CellAddress& address);
  Result<void> setActiveCellA1(std::string_view a1);
  CellRange getSelection();
  Result<void> setSelection(const CellRange& range);
  void select(std::int32_t kind, std::string_view range);
  void selectAll();
  void selectRow(std::int64_t row1);
  void selectRange(std::string_view range);
  std::vector<std::string> getSelectedRangeTexts();
  bool isCellSelected(const CellAddress& address);
  bool isCellSelectedA1(std::string_view a1);
  // Direction 0 up, 1 down, 2 left, 3 right.
  CellAddress navigateToEdge(const CellAddress& address, std::int32_t direction);
  CellAddress navigateToEdgeA1(std::string_view a1, std::int32_t direction);
  CellRange getCurrentRegion(const CellAddress& address);
  CellRange getCurrentRegionA1(std::string_view a1);

  // ---- operations that change nothing
  void setStructureMetric(double value);
  void operateOnRangeColumn(std::string_view range, std::string_view letters, bool flag);
  bool operateOnRangeColumns(std::string_view range, const std::vector<std::string>& letters);
  void passPairToSheet(std::int64_t first, std::int64_t second);
  void signalSheet();
  void noOperation() {}

  // ---- named ranges, undo and redo
  bool addNamedRange(std::string_view name, std::string_view range);
  std::string getNamedRange(std::string_view name) const;
  bool removeNamedRange(std::string_view name);
  Result<void> undo();
  Result<void> redo();
  bool canUndo() const;
  bool canRedo() const;

  // ---- find, replace, clipboard
  // The hits of every sheet in workbook order; the active sheet stays active.
  std::vector<CellAddress> findInAllSheets(const std::string& text, bool caseSensitive,
                                           bool wholeCell);
  // Cells changed on the active sheet; 0 on failure.
  std::int32_t replaceText(const std::string& find, const std::string& replacement,
                           bool caseSensitive);
  Result<void> copy(std::string_view range);
  Result<void> cut(std::string_view range);
  Result<void> paste(std::string_view a1, std::int32_t mode);

  // ---- conditional formats and validation
  // Operator "<", "=", ">", "!=", "<=", "<>", "==", ">=" (anything else: equal); the value is a
  // number when it reads as one. Colour 1 is the font colour, colour 2 the background. The rule
  // id, "" without an active sheet.
  std::string addConditionalFormat(std::string_view range, std::string_view op,
                                   std::string_view value, std::uint32_t color1,
                                   std::uint32_t color2);
  std::string addTextContainsFormat(std::string_view range, std::string_view text,
                                    std::uint32_t color1, std::uint32_t color2);
  void clearConditionalFormats(std::string_view range);
  bool removeConditionalFormat(const std::string& ruleId);
  Result<void> removeRangeValidation(std::string_view range);

  // ---- files and text dump
  // The workbook package (every sheet gets an index manager first), written through a
  // temporary file.
  Result<void> saveWorkbook(const std::string& path);
  // One sheet to the path, or every sheet to base + "_" + sheet name + extension, the sheet name
  // made safe as a file name.
  Result<void> exportCsv(const std::string& path, bool activeSheetOnly);
  // Into the active sheet ("Sheet1" is made when there is none).
  Result<void> importCsv(const std::string& path, bool clearFirst);
  Result<PackageManifest> getFileInfo(const std::string& path);
  // For a facade nobody has used yet: the sheets of a package read back take the place of
  // "Sheet1" in their order, the first one active and handed to every service as a sheet switch
  // does, and the package's named ranges are added. Fails as SheetService::replaceSheets does,
  // changing nothing; on success `loaded` is left without sheets.
  Result<void> adoptLoadedWorkbook(LoadedWorkbook& loaded);
  // Neither reads or writes a file: both always fail (InternalError) with their reason.
  Result<void> loadFile(const std::string& path);
  Result<void> saveFile(const std::string& path);
  // Index -1 is the first sheet. "No sheet found: <error>" for a missing sheet.
  std::string dumpSheet(std::int64_t index, bool print);

  // ---- sheet macros (the sheet macro manager)
  // Creates (does not run) a macro for the sheet, the active one when the name is empty; its
  // id, or "" when there is no sheet to take it. Throws "Sheet '<name>' not found".
  std::string createMacro(const std::string& name, const std::string& code,
                          const std::string& sheetName);
  std::string createMacroFromFile(const std::string& sheetName, const std::string& path);
  // Run the sheet's attached macro; the result stays with the manager.
  void runActiveSheetMacros();
  void runSheetMacros(const std::string& sheetName);
  // Sheets with an attached macro.
  std::size_t getMacroCount() const;
  // Writes the sheet's attached macro's code to the path; nothing without one.
  void exportMacro(const std::string& sheetName, const std::string& path);
  bool hasMacro(const std::string& sheetName) const;

  // ---- database (the database service)
  Result<void> connectDatabase(const std::string& name, const std::string& connectionText);
  Result<void> disconnectDatabase(const std::string& name);
  // A raw query record of the text, imported into the sheet (the active one when none is given);
  // the range written.
  Result<CellRange> importQueryToSheet(const std::string& query, const CellAddress& start,
                                       bool header, const std::string& connection, Sheet* sheet);
  // "Sheet not found: <name>" for a name no sheet has.
  Result<CellRange> importQueryToSheetByName(const std::string& query, const CellAddress& start,
                                             bool header, const std::string& connection,
                                             const std::string& sheetName);
  Result<std::int64_t> exportRangeToDatabase(const CellRange& range, const std::string& table,
                                             std::int32_t mode, const std::string& connection,
                                             Sheet* sheet);
  Result<std::int64_t> exportRangeToDatabaseByName(const CellRange& range, const std::string& table,
                                                   std::int32_t mode, const std::string& connection,
                                                   const std::string& sheetName);

  // ---- indexing of the active sheet
  // All zero without a sheet or an index manager.
  IndexBuildStatus getIndexingStatus() const;
  // False when there is no sheet or no index manager to take it.
  bool setIndexingProgressCallback(IndexProgressCallback callback);

 private:
  // The services a sheet is handed to, in hand-over order.
  void handOver(Sheet* sheet);
  void requireLive() const;
  // The active sheet after making sure the data service holds one.
  Sheet* sheetForData();
  // Runs a fill through the history; a failure is an InternalError with `message`.
  Result<void> runFill(std::unique_ptr<ICommand> command, const char* message);

  std::unique_ptr<PersistenceService> persistence_;
  std::unique_ptr<SheetService> sheets_;
  std::unique_ptr<HistoryService> history_;
  std::unique_ptr<DataService> data_;
  std::unique_ptr<ClipboardService> clipboard_;
  std::unique_ptr<ValidationService> validation_;
  std::unique_ptr<SearchService> search_;
  std::unique_ptr<SortService> sort_;
  std::unique_ptr<MergeService> merge_;
  std::unique_ptr<FilterService> filter_;
  std::unique_ptr<ImportExportService> importExport_;
  std::unique_ptr<TextService> text_;
  std::unique_ptr<NamedRangesService> namedRanges_;
  std::unique_ptr<DatabaseService> database_;
  std::unique_ptr<RowColumnService> rowColumn_;
  std::unique_ptr<SheetMacroManager> macros_;
  std::unique_ptr<DatabaseMacroAPI> databaseMacros_;
  bool disposed_ = false;
};

}  // namespace tablarium
