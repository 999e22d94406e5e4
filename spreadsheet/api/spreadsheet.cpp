/*
 * Builds the workbook's services, hands the active sheet to those that work on one, and releases
 * them again in dispose. The constructor passes earlier services into later ones, starts them and
 * hands round the first sheet. After that the sheet service decides which sheet is active, while
 * handOver copies its pointer into the other services, which therefore hold the sheet of the last
 * hand-over until the next one. The sheet operations forward to the sheet service and turn its
 * errors into errors of the facade, and where they catch exceptions, those too. After dispose only
 * the sheet list and the persistence service remain, so calls that need a service check
 * requireLive first.
 */
#include "spreadsheet/api/spreadsheet.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "spreadsheet/api/services/clipboard_service.h"
#include "spreadsheet/api/services/data_service.h"
#include "spreadsheet/api/services/database_service.h"
#include "spreadsheet/api/services/filter_service.h"
#include "spreadsheet/api/services/import_export_service.h"
#include "spreadsheet/api/services/merge_service.h"
#include "spreadsheet/api/services/named_ranges_service.h"
#include "spreadsheet/api/services/row_column_service.h"
#include "spreadsheet/api/services/search_service.h"
#include "spreadsheet/api/services/sheet_service.h"
#include "spreadsheet/api/services/sort_service.h"
#include "spreadsheet/api/services/text_service.h"
#include "spreadsheet/api/services/validation_service.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/macros/database_macro_api.h"
#include "spreadsheet/macros/sheet_macro_manager.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

namespace {

constexpr std::size_t kHistorySize = 100;

// A sheet service error passed on: InvalidOperation, the service error's whole text as message.
template <class T>
Result<T> passOn(const ErrorInfo& error) {
  // T only names the success type the caller has to return; a Result<void> and a Result<Sheet*>
  // carry the same flattened text.
  return Result<T>::err(error.toString());
}

}  // namespace

// The order of creation matters: history_ must exist before data_ takes it by reference, and
// merge_ before filter_ and text_. Asking for merge_.get() too early would compile and quietly
// hand over null.
Spreadsheet::Spreadsheet() {
  sheets_ = std::make_unique<SheetService>();
  history_ = std::make_unique<HistoryService>(kHistorySize);
  data_ = std::make_unique<DataService>(*history_);
  clipboard_ = std::make_unique<ClipboardService>(history_.get());
  validation_ = std::make_unique<ValidationService>(history_.get());
  search_ = std::make_unique<SearchService>();
  sort_ = std::make_unique<SortService>(history_.get());
  merge_ = std::make_unique<MergeService>(history_.get());
  filter_ = std::make_unique<FilterService>(merge_.get());
  importExport_ = std::make_unique<ImportExportService>(sheets_.get(), data_.get());
  text_ = std::make_unique<TextService>(data_.get(), history_.get(), merge_.get());
  namedRanges_ = std::make_unique<NamedRangesService>();
  database_ = std::make_unique<DatabaseService>();
  rowColumn_ = std::make_unique<RowColumnService>(history_.get());

  sheets_->initialize();  // makes "Sheet1" and makes it active
  history_->initialize();
  data_->initialize();
  search_->initialize();
  sort_->initialize();
  filter_->initialize();
  merge_->initialize();
  clipboard_->initialize();
  validation_->initialize();
  importExport_->initialize();
  text_->initialize();
  database_->initialize();
  rowColumn_->initialize();

  // The row/column service is not part of handOver, so it gets its first sheet here; deleteSheet
  // moves it on when that sheet goes.
  if (Sheet* sheet = sheets_->getActiveSheet()) {
    handOver(sheet);
    rowColumn_->setSheet(sheet);
  }

  // Both macro objects receive the whole facade, so they come last, when the services they can ask
  // it for are built and started.
  macros_ = std::make_unique<SheetMacroManager>(*this);
  databaseMacros_ = std::make_unique<DatabaseMacroAPI>(*database_, *this);
}

// Defaulted here because the header only forward-declares the services, and unique_ptr needs the
// complete types to delete them. Members go in reverse order of declaration, which matches the
// order dispose uses.
Spreadsheet::~Spreadsheet() = default;

// Must run before a service pointer is dereferenced: after dispose those pointers are null, apart
// from the sheet list and the persistence service.
void Spreadsheet::requireLive() const {
  if (disposed_) throw std::logic_error("Spreadsheet has been disposed");
}

// No live check here: dispose leaves this service alone, so it can be asked for, and even made,
// afterwards.
PersistenceService& Spreadsheet::getPersistenceService() {
  if (!persistence_) persistence_ = std::make_unique<PersistenceService>();
  return *persistence_;
}

// The getters are const yet give a mutable reference, because a const facade does not make the
// objects behind its unique_ptrs const.
#define TBL_SERVICE_GETTER(Type, name, member) \
  Type& Spreadsheet::name() const {            \
    requireLive();                             \
    return *member;                            \
  }
TBL_SERVICE_GETTER(SheetService, getSheetService, sheets_)
TBL_SERVICE_GETTER(DataService, getDataService, data_)
TBL_SERVICE_GETTER(HistoryService, getHistoryService, history_)
TBL_SERVICE_GETTER(ClipboardService, getClipboardService, clipboard_)
TBL_SERVICE_GETTER(ValidationService, getValidationService, validation_)
TBL_SERVICE_GETTER(SearchService, getSearchService, search_)
TBL_SERVICE_GETTER(SortService, getSortService, sort_)
TBL_SERVICE_GETTER(FilterService, getFilterService, filter_)
TBL_SERVICE_GETTER(MergeService, getMergeService, merge_)
TBL_SERVICE_GETTER(ImportExportService, getImportExportService, importExport_)
TBL_SERVICE_GETTER(TextService, getTextService, text_)
TBL_SERVICE_GETTER(NamedRangesService, getNamedRangesService, namedRanges_)
TBL_SERVICE_GETTER(RowColumnService, getRowColumnService, rowColumn_)
TBL_SERVICE_GETTER(SheetMacroManager, getSheetMacroManager, macros_)
TBL_SERVICE_GETTER(DatabaseService, getDatabaseService, database_)
TBL_SERVICE_GETTER(DatabaseMacroAPI, getDatabaseMacroAPI, databaseMacros_)
#undef TBL_SERVICE_GETTER

void Spreadsheet::dispose() {
  if (disposed_) return;
  // The sheet list stays: sheets handed out must outlive the services that pointed at them.
  databaseMacros_.reset();
  // Released in reverse order of creation, so a service goes before the ones it was given: text_
  // before merge_, data_ before history_. Keep this order when a service is added.
  macros_.reset();
  rowColumn_.reset();
  database_.reset();
  namedRanges_.reset();
  text_.reset();
  importExport_.reset();
  filter_.reset();
  merge_.reset();
  sort_.reset();
  search_.reset();
  validation_.reset();
  clipboard_.reset();
  data_.reset();
  history_.reset();
  disposed_ = true;
}

// ------------------------------------------------------------------ active sheet

void Spreadsheet::handOver(Sheet* sheet) {
  // The sheet may be null when deleteSheet passes on the sheet service's answer. The import/export
  // service is not told, as it was built on the sheet service itself.
  data_->setSheet(sheet);
  search_->setSheet(sheet);
  sort_->setSheet(sheet);
  filter_->setSheet(sheet);
  merge_->setSheet(sheet);
  clipboard_->setSheet(sheet);
  validation_->setSheet(sheet);
  text_->setSheet(sheet);
}

Sheet* Spreadsheet::getActiveSheet() {
  requireLive();
  Sheet* sheet = sheets_->getActiveSheet();
  // Handing over on each call is how a switch made directly on the sheet service reaches the
  // others.
  if (sheet != nullptr) handOver(sheet);
  return sheet;
}

Sheet* Spreadsheet::peekActiveSheet() const {
  requireLive();
  return sheets_->getActiveSheet();
}

void Spreadsheet::setActiveSheet(std::size_t index) {
  requireLive();
  sheets_->setActiveSheet(index);
  // The other services keep the previous sheet until getActiveSheet runs next; the data service
  // cannot wait, because sheetForData skips the hand-over once it is ready.
  if (Sheet* sheet = sheets_->getActiveSheet()) data_->setSheet(sheet);
}

// ------------------------------------------------------------------ sheets

Result<Sheet*> Spreadsheet::createSheet(std::string_view name) {
  // The live check stands outside the try: inside it, the std::logic_error of a disposed facade
  // would be caught and come back as an ordinary error.
  requireLive();
  try {
    Result<Sheet*> made = sheets_->createSheet(name);
    if (!made) return passOn<Sheet*>(made.error());
    return made;
  } catch (const std::exception& ex) {
    return Result<Sheet*>::err(std::string("Ошибка при создании листа: ") + ex.what());
  }
}

Result<Sheet*> Spreadsheet::getSheet(std::size_t index) const {
  requireLive();
  try {
    Result<Sheet*> found = sheets_->getSheet(index);
    if (!found) return passOn<Sheet*>(found.error());
    return found;
  } catch (const std::exception& ex) {
    return Result<Sheet*>::err(std::string("Ошибка при получении листа: ") + ex.what());
  }
}

Result<Sheet*> Spreadsheet::getSheetByName(std::string_view name) const {
  requireLive();
  try {
    Result<Sheet*> found = sheets_->getSheetByName(name);
    if (!found) return passOn<Sheet*>(found.error());
    return found;
  } catch (const std::exception& ex) {
    return Result<Sheet*>::err(std::string("Ошибка при получении листа: ") + ex.what());
  }
}

Sheet& Spreadsheet::getOrCreateSheet(std::string_view name) {
  // A lookup that fails for whatever reason leads to an attempt to create the sheet, and only the
  // creation error ends up in the exception.
  Result<Sheet*> found = getSheetByName(name);
  if (found) return *found.value();
  Result<Sheet*> made = createSheet(name);
  if (made) return *made.value();
  throw InvalidOperationException("Failed to create sheet: " + std::string(name) + " - " +
                                  made.error().toString());
}

Result<void> Spreadsheet::deleteSheet(std::size_t index) {
  requireLive();
  if (sheets_->getSheetCount() < 2) return Result<void>::err("Нельзя удалить последний лист");
  try {
    // Looked up first because the pointer is still compared after the deletion. A bad index is not
    // refused here but by the sheet service below, whose error is passed on.
    const Result<Sheet*> doomed = sheets_->getSheet(index);
    // A macro interface of the sheet must not outlive it in the manager's hands.
    if (doomed && macros_) macros_->forgetSheet(*doomed.value());
    Result<void> done = sheets_->deleteSheet(index);
    if (!done) return passOn<void>(done.error());
    // The deleted sheet is gone: no service may keep pointing at it until the next hand-over.
    Sheet* active = sheets_->getActiveSheet();
    handOver(active);
    // Only the two addresses are compared; the deleted sheet is not read through the old pointer.
    if (doomed && rowColumn_->getSheet() == doomed.value()) rowColumn_->setSheet(active);
    return done;
  } catch (const std::exception& ex) {
    return Result<void>::err(std::string("Ошибка при удалении листа: ") + ex.what());
  }
}

std::size_t Spreadsheet::getSheetCount() const {
  requireLive();
  return sheets_->getSheetCount();
}

Result<Sheet*> Spreadsheet::addSheet(std::string_view baseName) {
  std::string name(baseName);
  // With "Data" and "Data2" taken, the loop tries "Data", then "Data2", then "Data3", which is
  // free and gets created. A lookup that fails counts as a free name.
  for (std::uint64_t n = 2; getSheetByName(name).isOk(); ++n)
    name = std::string(baseName) + std::to_string(n);
  return createSheet(name);
}

Result<std::size_t> Spreadsheet::getSheetIndex(std::string_view name) const {
  requireLive();
  return sheets_->getSheetIndex(name);
}

Result<void> Spreadsheet::renameSheet(std::size_t index, std::string_view newName) {
  if (!getSheet(index))
    return Result<void>::err("Лист с индексом " + std::to_string(index) + " не найден");
  // The lookup covers the sheet being renamed as well, so its present name counts as taken.
  if (getSheetByName(newName))
    return Result<void>::err("Лист с именем '" + std::string(newName) + "' уже существует");
  // Renamed through the sheet list, so a success is a renamed sheet.
  Result<void> done = sheets_->renameSheet(index, newName);
  if (!done) return passOn<void>(done.error());
  return done;
}

std::vector<std::string> Spreadsheet::getSheetNames() const {
  requireLive();
  return sheets_->getSheetNames();
}

std::vector<Sheet*> Spreadsheet::getAllSheets() const {
  requireLive();
  return sheets_->getAllSheets();
}

}  // namespace tablarium
