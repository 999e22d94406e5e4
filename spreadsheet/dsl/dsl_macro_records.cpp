/*
 * Turns macro records into JSON and back, checks macro names for use as file names, and holds the
 * state of a run. Reading is lenient about absent keys, which get defaults, but a date-time that
 * does not parse throws. ExecutionContext is shared between the running thread and those that ask
 * or cancel: each of its methods takes its mutex, so state and cancel flag are read and changed
 * together. start opens a run, cancelIfRunning may mark it, and setState records how it ended.
 */
#include "spreadsheet/dsl/dsl_macro_records.h"

#include <stdexcept>

#include "platform/zip_archive.h"
#include "spreadsheet/core/exceptions.h"

namespace tablarium {

namespace {

// An unset time is written as that of a default-constructed WallTime, so the text is never empty.
std::string timeText(const std::optional<platform::WallTime>& t) {
  return platform::formatLocalTime(t.value_or(platform::WallTime{}));
}

// An absent key means the time is unset, whereas a text that cannot be read as a time is an error.
std::optional<platform::WallTime> readTime(const Json& document, const char* key) {
  const auto it = document.find(key);
  if (it == document.end()) return std::nullopt;
  const std::string& text = jsonString(*it);
  const std::optional<platform::WallTime> t = platform::parseIsoTime(text);
  if (!t) throw SpreadsheetException(ErrorCode::InvalidFormat, "Invalid date-time: " + text);
  return t;
}

// The default stands in only for an absent key; an empty text that is present stays empty.
std::string readText(const Json& document, const char* key, const char* otherwise = "") {
  const auto it = document.find(key);
  return it == document.end() ? std::string(otherwise) : jsonString(*it);
}

bool readFlag(const Json& document, const char* key, bool otherwise) {
  const auto it = document.find(key);
  return it == document.end() ? otherwise : jsonBool(*it);
}

}  // namespace

Json macroMetadataToJson(const MacroMetadata& m) {
  Json out = Json::object();
  out["id"] = m.id;
  out["name"] = m.name;
  out["sheetName"] = m.sheetName;
  out["description"] = m.description;
  out["code"] = m.code;
  out["author"] = m.author;
  out["version"] = m.version;
  out["created"] = timeText(m.created);
  out["lastModified"] = timeText(m.lastModified);
  // Left out for a macro that has never run, so that it reads back as unset.
  if (m.lastExecuted) out["lastExecuted"] = timeText(m.lastExecuted);
  out["executionCount"] = m.executionCount;
  out["enabled"] = m.enabled;
  out["autoRun"] = m.autoRun;
  out["tags"] = m.tags;
  out["metadata"] = m.metadata;
  return out;
}

// Does not insist on any key. A missing id comes back empty, and loadFromFile then makes a new
// one.
MacroMetadata macroMetadataFromJson(const Json& document) {
  jsonObject(document);
  MacroMetadata m;
  m.id = readText(document, "id");
  m.name = readText(document, "name");
  m.sheetName = readText(document, "sheetName");
  m.description = readText(document, "description");
  m.code = readText(document, "code");
  m.author = readText(document, "author");
  // The default gives editMacro a last part to count up from: the first edit makes it "1.1".
  m.version = readText(document, "version", "1.0");
  m.created = readTime(document, "created");
  m.lastModified = readTime(document, "lastModified");
  m.lastExecuted = readTime(document, "lastExecuted");
  if (const auto it = document.find("executionCount"); it != document.end()) {
    const std::int64_t count = jsonInteger(*it);
    // A negative count becomes 0. Cast directly, -1 would turn into 18446744073709551615.
    m.executionCount = count < 0 ? 0 : static_cast<std::uint64_t>(count);
  }
  m.enabled = readFlag(document, "enabled", true);
  m.autoRun = readFlag(document, "autoRun", false);
  // A value that is not an array is ignored, and so is a "metadata" that is not an object.
  if (const auto it = document.find("tags"); it != document.end() && it->is_array())
    for (const Json& tag : *it) m.tags.push_back(jsonString(tag));
  if (const auto it = document.find("metadata"); it != document.end() && it->is_object())
    for (const auto& [key, value] : it->items()) m.metadata[key] = jsonString(value);
  return m;
}

std::string macroFileStem(const std::string& name) {
  // The archive reader's check refuses every name that could leave a folder; a macro file
  // must in addition be one component.
  try {
    const std::string checked = platform::checkedMemberName(name);
    // A name that still holds a '/' falls through to the same error as one the check refused.
    if (checked.find('/') == std::string::npos) return checked;
  } catch (const std::runtime_error&) {
  }
  throw SpreadsheetException(ErrorCode::InvalidValue,
                             "Macro name cannot be used as a file name: " + name);
}

void ExecutionContext::setState(MacroState state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

MacroState ExecutionContext::getState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Sets only the flag and leaves the state alone, whether or not a run is in progress.
void ExecutionContext::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
}

bool ExecutionContext::cancelIfRunning() {
  std::lock_guard lock(mutex_);
  // A second cancel of the same run returns false, because the first has already moved the state
  // on from Running.
  if (state_ != MacroState::Running) return false;
  cancelled_ = true;
  state_ = MacroState::Cancelled;
  return true;
}

bool ExecutionContext::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void ExecutionContext::start(platform::WallTime now) {
  std::lock_guard lock(mutex_);
  state_ = MacroState::Running;
  startTime_ = now;
  // Cleared for every run; a flag left from an earlier cancelled run would stop this one at its
  // first check.
  cancelled_ = false;
}

}  // namespace tablarium
