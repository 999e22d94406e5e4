/*
 * Manages an ordered list of owned sheets and the index of the active one. Names act as keys:
 * create and rename normalize them before storing, and lookups scan the list for an exact match.
 * Delete and rename by name first resolve a position and then hand over to the by-index versions.
 * Deleting and moving also adjust the active index, so that it keeps pointing at the same sheet as
 * long as that sheet exists.
 */
#include "spreadsheet/api/services/sheet_service.h"

#include <exception>
#include <string>
#include <utility>

#include "platform/log.h"
#include "platform/unicode.h"
#include "spreadsheet/config/settings.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// The largest column an index manager is asked about when a sheet goes.
constexpr std::uint64_t kIndexedColumnsChecked = 1000;

std::string outOfRange(const char* what, std::size_t index) {
  return std::string(what) + " " + std::to_string(index) + " out of range";
}

std::string notFound(std::string_view name) {
  return "Sheet '" + std::string(name) + "' not found";
}

std::string taken(std::string_view name) {
  return "Sheet with name '" + std::string(name) + "' already exists";
}

}  // namespace

SheetService::SheetService() = default;
SheetService::~SheetService() = default;

void SheetService::initialize() {
  if (initialized_) return;
  // A sheet created before this call suppresses the default one.
  if (sheets_.empty()) (void)createSheet("Sheet1");
  initialized_ = true;
}

void SheetService::dispose() {
  sheets_.clear();
  active_ = 0;
  // Clearing the flag lets a later initialize create "Sheet1" again.
  initialized_ = false;
}

// Names that differ past the cut become equal: "Quarterly Report 2024" and "Quarterly Report 2025"
// both give "Quarterly_Report", 16 bytes, so createSheet refuses the second.
std::string SheetService::normalizeName(std::string_view name) {
  std::string out(name);
  for (char& ch : out) {
    if (ch == ' ') ch = '_';
  }
  // A cut inside a character would leave invalid UTF-8, which a later save cannot write.
  return std::string(platform::utf8CutAt(out, kMaxNameBytes));
}

Result<Sheet*> SheetService::createSheet(std::string_view name) {
  try {
    std::string chosen(name);
    if (chosen.empty()) {
      // Starting at count + 1 may still hit a name in use: with "Sheet1" and "Sheet3" present, n =
      // 3 is taken and "Sheet4" is chosen.
      std::size_t n = sheets_.size() + 1;
      do {
        chosen = "Sheet" + std::to_string(n++);
      } while (hasSheet(chosen));
    }
    const std::string normalized = normalizeName(chosen);
    // Tests the normalized form, the one that is stored; a raw name could look free and still
    // collide.
    if (hasSheet(normalized)) return Result<Sheet*>::err(taken(normalized));
    debugLog("Creating sheet: ", chosen);
    // Growth of the vector moves the unique_ptrs, not the sheets, so pointers handed out earlier
    // stay valid.
    sheets_.push_back(std::make_unique<Sheet>(normalized));
    return Result<Sheet*>::ok(sheets_.back().get());
  } catch (const std::exception& e) {
    return Result<Sheet*>::err(std::string("Failed to create sheet: ") + e.what());
  }
}

Result<Sheet*> SheetService::getSheet(std::size_t index) const {
  if (index >= sheets_.size()) return Result<Sheet*>::err(outOfRange("Sheet index", index));
  return Result<Sheet*>::ok(sheets_[index].get());
}

// Expects the name as stored: a sheet created as "My Sheet" is found as "My_Sheet".
Result<Sheet*> SheetService::getSheetByName(std::string_view name) const {
  for (const auto& s : sheets_) {
    if (s->name() == name) return Result<Sheet*>::ok(s.get());
  }
  return Result<Sheet*>::err(notFound(name));
}

Result<void> SheetService::deleteSheet(std::size_t index) {
  // Tested before the index, so with one sheet left even a bad index gets this message.
  if (sheets_.size() <= 1) return Result<void>::err("Cannot delete the last sheet");
  if (index >= sheets_.size()) return Result<void>::err(outOfRange("Sheet index", index));
  Sheet& sheet = *sheets_[index];
  // Cleanup is best effort: a standard exception is logged and the sheet is still erased. It has
  // to come before the erase, which destroys the sheet and leaves the reference dangling.
  try {
    if (const auto& manager = sheet.getIndexManager()) {
      try {
        for (std::uint64_t c = 0; c < kIndexedColumnsChecked; ++c) {
          if (manager->hasIndex(c)) manager->removeIndex(c);
        }
      } catch (...) {  // a manager that fails here keeps no index worth more effort
      }
    }
    if (sheet.hasCallback()) sheet.setCallback(SheetCallback{});
  } catch (const std::exception& e) {
    TBL_ERRLOG("Warning: ", "Error during cascade delete cleanup: ", e.what());
  }
  sheets_.erase(sheets_.begin() + static_cast<std::ptrdiff_t>(index));
  const std::size_t n = sheets_.size();
  // With three sheets and the last one active, deleting any of them leaves n = 2 and active_ = 1.
  // If the active sheet is deleted from the middle, the index stays and now names its successor.
  if (active_ >= n) {
    active_ = n - 1;
  } else if (active_ > index) {
    --active_;
  }
  return Result<void>::ok();
}

Result<void> SheetService::deleteSheetByName(std::string_view name) {
  const Result<std::size_t> index = getSheetIndex(name);
  if (!index.isOk()) return Result<void>::err(index.errorText());
  return deleteSheet(index.value());
}

Sheet* SheetService::getActiveSheet() const {
  return sheets_.empty() ? nullptr : sheets_[active_].get();
}

void SheetService::setActiveSheet(std::size_t index) {
  if (index < sheets_.size()) active_ = index;
}

std::vector<std::string> SheetService::getSheetNames() const {
  std::vector<std::string> names;
  names.reserve(sheets_.size());
  for (const auto& s : sheets_) names.push_back(s->name());
  return names;
}

Result<void> SheetService::renameSheet(std::size_t index, std::string_view newName) {
  if (index >= sheets_.size()) return Result<void>::err(outOfRange("Sheet index", index));
  if (newName.empty()) return Result<void>::err("New name cannot be empty");
  const std::string normalized = normalizeName(newName);
  // Names are unique, so a match under the sheet's own name is the sheet itself, and renaming it
  // to its current name succeeds.
  if (hasSheet(normalized) && sheets_[index]->name() != normalized) {
    return Result<void>::err(taken(normalized));
  }
  sheets_[index]->assignName(normalized);
  return Result<void>::ok();
}

Result<void> SheetService::renameSheetByName(std::string_view oldName, std::string_view newName) {
  const Result<std::size_t> index = getSheetIndex(oldName);
  if (!index.isOk()) return Result<void>::err(index.errorText());
  return renameSheet(index.value(), newName);
}

Result<void> SheetService::moveSheet(std::size_t from, std::size_t to) {
  const std::size_t n = sheets_.size();
  if (from >= n) return Result<void>::err(outOfRange("Source index", from));
  if (to >= n) return Result<void>::err(outOfRange("Destination index", to));
  if (from == to) return Result<void>::ok();
  std::unique_ptr<Sheet> moving = std::move(sheets_[from]);
  sheets_.erase(sheets_.begin() + static_cast<std::ptrdiff_t>(from));
  // The erase has shifted the sheets after from down by one. In A B C D, moving 0 to 2 gives p = 1
  // and B A C D; moving 3 to 1 gives p = 1 and A D B C.
  const std::size_t p = to < from ? to : to - 1;
  sheets_.insert(sheets_.begin() + static_cast<std::ptrdiff_t>(p), std::move(moving));
  // Sheets between the old and new positions shift by one against the move, and the active index
  // follows. In the first example, B active at 1 ends up at 0.
  if (active_ == from) {
    active_ = p;
  } else if (from < active_ && active_ <= p) {
    --active_;
  } else if (p <= active_ && active_ < from) {
    ++active_;
  }
  return Result<void>::ok();
}

Result<Sheet*> SheetService::copySheet(std::size_t index, std::string_view /*name*/) {
  if (index >= sheets_.size()) return Result<Sheet*>::err(outOfRange("Sheet index", index));
  return Result<Sheet*>::err("Copy not implemented yet");
}

bool SheetService::hasSheet(std::string_view name) const {
  for (const auto& s : sheets_) {
    if (s->name() == name) return true;
  }
  return false;
}

Result<std::size_t> SheetService::getSheetIndex(std::string_view name) const {
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    if (sheets_[i]->name() == name) return Result<std::size_t>::ok(i);
  }
  return Result<std::size_t>::err(notFound(name));
}

std::vector<Sheet*> SheetService::getAllSheets() const {
  std::vector<Sheet*> all;
  all.reserve(sheets_.size());
  for (const auto& s : sheets_) all.push_back(s.get());
  return all;
}

Result<void> SheetService::replaceSheets(std::vector<std::unique_ptr<Sheet>>& sheets) {
  if (sheets.empty()) return Result<void>::err("No sheets to take");
  // Checks the whole list before the swap, so an error leaves both lists as they were. The
  // pointers must not be null.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string& name = sheets[i]->name();
    // An empty name is refused after the first sheet, since nothing here generates one as
    // createSheet does.
    bool clash = i > 0 && (name.empty() || normalizeName(name) != name);
    for (std::size_t k = 0; k < i && !clash; ++k) clash = sheets[k]->name() == name;
    if (clash) return Result<void>::err("Failed to add sheet: " + name);
  }
  // Swapping destroys no sheet, so pointers to the old ones stay valid while the caller keeps
  // them.
  sheets_.swap(sheets);
  active_ = 0;
  initialized_ = true;
  return Result<void>::ok();
}

}  // namespace tablarium
