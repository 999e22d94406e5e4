/*
 * Keeps macros in memory and runs them one at a time through a shared interpreter. Creating,
 * loading and importing all end in storeLocked, which fills the maps for one id together. A run
 * copies its macro under mapsLock_, releases that lock, then takes engineLock_ for the
 * interpreter, and goes back to the maps only to record the outcome. Since mapsLock_ is not
 * recursive, methods release it before calling another one that takes it. Anything looked up
 * earlier must then be looked up again.
 */
#include "spreadsheet/dsl/dsl_macro_engine.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "platform/files.h"
#include "platform/uuid.h"
#include "spreadsheet/core/number_parse.h"
#include "spreadsheet/dsl/dsl_parser.h"

namespace tablarium {

namespace {

// Parses only to see whether it succeeds; the parsed program is discarded. Whatever the lexer or
// parser throws leaves here as one SpreadsheetException with the original text appended.
void checkSyntax(const std::string& code) {
  try {
    (void)DSLParser(DSLLexer(code).tokenize()).parse();
  } catch (const std::exception& e) {
    throw SpreadsheetException(ErrorCode::InvalidFormat,
                               std::string("Invalid DSL syntax: ") + e.what());
  }
}

// "1.0" -> "1.1", "1.9" -> "1.10", "2" -> "3". A last part that cannot grow is refused as the
// conversion refuses a number that does not fit.
std::string nextVersion(const std::string& version) {
  const std::size_t dot = version.rfind('.');
  // For "1.9" the dot is at 1 and the last part starts at 2: "1." is kept and 9 becomes 10.
  // Without a dot the whole text is the number.
  const std::size_t at = dot == std::string::npos ? 0 : dot + 1;
  const std::int64_t last = parseInt64(version.substr(at));
  // Tested before the addition, because overflow of a signed integer is undefined behaviour.
  if (last == std::numeric_limits<std::int64_t>::max())
    throw InvalidValueException("Overflow in integral conversion");
  return version.substr(0, at) + std::to_string(last + 1);
}

// Times are stored to the 100 ns their text holds, so that a saved macro reads back equal.
platform::WallTime now() {
  return std::chrono::floor<MacroDuration>(platform::wallNow());
}

[[noreturn]] void notFound(const std::string& id) {
  throw SpreadsheetException(ErrorCode::NotFound, "Macro not found: " + id);
}

// Swaps only the last extension: "q1.dsl" gives "q1.meta.json", and "a.b.dsl" gives
// "a.b.meta.json". Saving and loading both go through here, so the pair is found again.
std::filesystem::path metadataPath(std::filesystem::path program) {
  return program.replace_extension(".meta.json");
}

}  // namespace

DSLMacroEngine::DSLMacroEngine(Spreadsheet& spreadsheet) : interpreter_(spreadsheet) {}

DSLMacroEngine::~DSLMacroEngine() = default;

void DSLMacroEngine::setUser(const std::string& user) {
  std::lock_guard lock(mapsLock_);
  user_ = user;
}

void DSLMacroEngine::setMacroFolder(const std::string& folder) {
  std::lock_guard lock(mapsLock_);
  macroFolder_ = folder;
}

// The sheet comes first here but second in createMacro. Both are strings, so the compiler would
// not notice a mix-up.
std::string DSLMacroEngine::createMacroForSheet(const std::string& sheetName,
                                                const std::string& name, const std::string& code,
                                                const std::string& description) {
  return createMacro(name, sheetName, code, description);
}

std::string DSLMacroEngine::createMacro(const std::string& name, const std::string& sheetName,
                                        const std::string& code, const std::string& description) {
  // Checked before an id is made or a lock taken, so a program that does not parse leaves the
  // library untouched and parsing holds up no other thread.
  checkSyntax(code);
  MacroMetadata m;
  m.id = platform::randomUuid();
  m.name = name;
  m.sheetName = sheetName;
  m.description = description;
  m.code = code;
  m.created = m.lastModified = now();
  const std::string id = m.id;
  std::lock_guard lock(mapsLock_);
  // user_ is guarded by mapsLock_, so the author is filled in only now.
  m.author = user_;
  storeLocked(std::move(m), sheetName);
  return id;
}

// An entry already under the id is replaced, context included; a run in progress keeps the old
// context through its own pointer. A sheet leads to one id, so the latest macro stored for it
// wins.
void DSLMacroEngine::storeLocked(MacroMetadata metadata, const std::string& sheet) {
  // Copied first, because the metadata is moved from below while the id is still needed.
  const std::string id = metadata.id;
  codes_[id] = metadata.code;
  macros_[id] = std::move(metadata);
  if (!sheet.empty()) sheetIndex_[sheet] = id;
  contexts_[id] = std::make_shared<ExecutionContext>(id);
}

// Returns a shared pointer so that the caller can use the context after the lock is released, even
// if the macro is deleted in between. Null means an unknown id.
std::shared_ptr<ExecutionContext> DSLMacroEngine::context(const std::string& id) const {
  std::lock_guard lock(mapsLock_);
  const auto it = contexts_.find(id);
  return it != contexts_.end() ? it->second : nullptr;
}

bool DSLMacroEngine::editMacro(const std::string& id, const std::string& newCode,
                               const std::string& changeNote) {
  {
    // The lock ends with this block because isRunning takes it again through context, and locking
    // a std::mutex twice in one thread is not allowed.
    std::lock_guard lock(mapsLock_);
    if (macros_.count(id) == 0) return false;
  }
  if (isRunning(id))
    throw SpreadsheetException(ErrorCode::InvalidOperation, "Cannot edit macro while it's running");
  checkSyntax(newCode);
  std::lock_guard lock(mapsLock_);
  const auto it = macros_.find(id);
  if (it == macros_.end()) return false;  // deleted meanwhile
  // All changes go to a copy, so that a version that cannot grow throws before the stored macro is
  // touched.
  MacroMetadata copy = it->second;
  copy.code = newCode;
  copy.version = nextVersion(copy.version);
  copy.lastModified = now();
  if (!changeNote.empty()) {
    copy.metadata["lastChange"] = changeNote;
    copy.metadata["lastEditor"] = user_;
  }
  it->second = std::move(copy);
  // codes_ repeats the program text held in the metadata, and getCode and saveToFile read it from
  // here, so both must change together.
  codes_[id] = newCode;
  return true;
}

DSLMacroExecutionResult DSLMacroEngine::executeMacro(const std::string& id) {
  DSLMacroExecutionResult result;
  result.startTime = now();
  // Not locked yet: looking up and checking the macro should not wait for another macro's run.
  std::unique_lock run(engineLock_, std::defer_lock);
  std::shared_ptr<ExecutionContext> ctx;
  // Shared by both handlers. The failure may come before the engine lock is taken or the context
  // found, hence the two tests.
  const auto fail = [&](const std::exception& e, MacroState state) {
    result.success = false;
    result.error = e.what();
    if (ctx != nullptr) ctx->setState(state);
    result.state = state;
    if (run.owns_lock()) run.unlock();
  };
  try {
    MacroMetadata copy;
    {
      std::lock_guard lock(mapsLock_);
      const auto it = macros_.find(id);
      if (it == macros_.end()) notFound(id);
      // The run works on this copy, so an edit made while it waits for the engine lock applies
      // from the next run on.
      copy = it->second;
      const auto found = contexts_.find(id);
      if (found != contexts_.end()) ctx = found->second;
    }
    if (!copy.enabled)
      throw SpreadsheetException(ErrorCode::InvalidOperation, "Macro is disabled: " + copy.name);
    if (ctx != nullptr && ctx->getState() == MacroState::Running)
      throw SpreadsheetException(ErrorCode::InvalidOperation,
                                 "Macro is already running: " + copy.name);
    run.lock();
    if (ctx == nullptr) ctx = std::make_shared<ExecutionContext>(id);
    // Set to Running only once the engine lock is held; a run still waiting its turn is not
    // Running, and cancelMacro returns false for it.
    ctx->start(now());
    // The interpreter asks this callback whether to stop. cancelMacro, called from another thread,
    // sets the flag it reads.
    interpreter_.execute(copy.code, [&ctx] { return ctx->isCancelled(); });
    result.success = true;
    result.message = "Macro executed successfully";
    // Counts line breaks plus one: "a\nb" has 2 lines, and an empty program counts as 1.
    result.lineCount =
        static_cast<std::uint64_t>(std::count(copy.code.begin(), copy.code.end(), '\n')) + 1;
    {
      // In place: an edit or a reload made meanwhile is kept, a macro deleted meanwhile stays so.
      std::lock_guard lock(mapsLock_);
      const auto it = macros_.find(id);
      if (it != macros_.end()) {
        ++it->second.executionCount;
        it->second.lastExecuted = now();
      }
    }
    // The state is set before the engine lock is released. Afterwards another run of the same
    // macro could already have started, and its Running would be overwritten.
    ctx->setState(MacroState::Completed);
    result.state = MacroState::Completed;
    // Must stand before the general handler, which would otherwise take a cancelled run as Failed.
    run.unlock();
  } catch (const DSLRunCancelled& e) {
    fail(e, MacroState::Cancelled);
  } catch (const std::exception& e) {
    fail(e, MacroState::Failed);
  }
  result.endTime = now();
  result.duration = std::chrono::duration_cast<MacroDuration>(*result.endTime - *result.startTime);
  std::lock_guard lock(mapsLock_);
  results_[id] = result;
  return result;
}

DSLMacroExecutionResult DSLMacroEngine::executeSheetMacro(const std::string& sheetName) {
  std::string id;
  {
    std::lock_guard lock(mapsLock_);
    const auto it = sheetIndex_.find(sheetName);
    if (it != sheetIndex_.end()) id = it->second;
  }
  // Called after the lock above is released, since executeMacro takes mapsLock_ itself.
  if (!id.empty()) return executeMacro(id);
  DSLMacroExecutionResult result;
  result.error = "No macro found for sheet: " + sheetName;
  result.state = MacroState::Failed;
  return result;
}

// The test for Running and the marking happen in one step inside the context, so a run that ends
// just before is not marked cancelled.
bool DSLMacroEngine::cancelMacro(const std::string& id) {
  const std::shared_ptr<ExecutionContext> ctx = context(id);
  return ctx != nullptr && ctx->cancelIfRunning();
}

bool DSLMacroEngine::isRunning(const std::string& id) const {
  return getState(id) == MacroState::Running;
}

// An unknown id reads as Idle, not as an error.
MacroState DSLMacroEngine::getState(const std::string& id) const {
  const std::shared_ptr<ExecutionContext> ctx = context(id);
  return ctx != nullptr ? ctx->getState() : MacroState::Idle;
}

std::string DSLMacroEngine::getCode(const std::string& id) const {
  std::lock_guard lock(mapsLock_);
  const auto it = codes_.find(id);
  return it != codes_.end() ? it->second : std::string();
}

void DSLMacroEngine::saveToFile(const std::string& id, const std::string& path) {
  MacroMetadata m;
  std::string code;
  std::string folder;
  {
    // Everything needed is copied here, so that no other thread waits on the lock while files are
    // written.
    std::lock_guard lock(mapsLock_);
    const auto it = macros_.find(id);
    if (it == macros_.end()) notFound(id);
    m = it->second;
    code = codes_[id];
    folder = macroFolder_;
  }
  const std::filesystem::path program =
      path.empty()
          ? platform::pathFromUtf8(folder) / platform::pathFromUtf8(macroFileStem(m.name) + ".dsl")
          : platform::pathFromUtf8(path);
  // A bare file name has no parent path, and then there is no folder to create.
  if (program.has_parent_path()) std::filesystem::create_directories(program.parent_path());
  platform::atomicReplace(program, code);
  platform::atomicReplace(metadataPath(program),
                          writeJsonText(macroMetadataToJson(m), JsonLayout::Indented));
}

std::string DSLMacroEngine::loadFromFile(const std::string& path, const std::string& sheetName) {
  const std::filesystem::path program = platform::pathFromUtf8(path);
  if (!std::filesystem::exists(program))
    throw SpreadsheetException(ErrorCode::NotFound, "File not found: " + path);
  std::string code = platform::readWholeFile(program);
  const std::filesystem::path meta = metadataPath(program);
  if (!std::filesystem::exists(meta)) {
    // The file's name without its extension becomes the macro's name, "reports/q1.dsl" giving
    // "q1". createMacro checks the syntax and assigns a new id.
    return createMacro(platform::pathToUtf8(program.stem()), sheetName, code,
                       "Loaded from " + path);
  }
  MacroMetadata m = macroMetadataFromJson(parseJsonText(platform::readWholeFile(meta)));
  // The program file wins over the code stored in the metadata, so a ".dsl" edited by hand is
  // loaded as it now stands.
  m.code = std::move(code);
  if (m.id.empty()) m.id = platform::randomUuid();
  const std::string id = m.id;
  // The caller's sheet takes precedence for the binding; an empty one falls back to the
  // metadata's.
  const std::string sheet = sheetName.empty() ? m.sheetName : sheetName;
  std::lock_guard lock(mapsLock_);
  storeLocked(std::move(m), sheet);
  return id;
}

// The macros come in the order of an unordered map, so the array's order means nothing and may
// differ between exports.
Json DSLMacroEngine::exportAll() const {
  Json macros = Json::array();
  Json out = Json::object();
  std::lock_guard lock(mapsLock_);
  for (const auto& [id, m] : macros_) macros.push_back(macroMetadataToJson(m));
  out["version"] = "2.0";
  out["exportTime"] = platform::localTimeText();
  out["user"] = user_;
  out["macros"] = std::move(macros);
  return out;
}

// A document without a "macros" array is ignored without an error. Elements are stored one by one
// under a lock of their own, so those before an element that throws stay in the library.
void DSLMacroEngine::importAll(const Json& document) {
  if (!document.is_object()) return;
  const auto it = document.find("macros");
  if (it == document.end() || !it->is_array()) return;
  for (const Json& element : *it) {
    MacroMetadata m = macroMetadataFromJson(element);
    // Copied because the next call moves the metadata away while still needing the sheet name.
    const std::string sheet = m.sheetName;
    std::lock_guard lock(mapsLock_);
    storeLocked(std::move(m), sheet);
  }
}

std::vector<std::string> DSLMacroEngine::listMacros() const {
  std::vector<std::string> ids;
  std::lock_guard lock(mapsLock_);
  ids.reserve(macros_.size());
  for (const auto& [id, m] : macros_) ids.push_back(id);
  return ids;
}

bool DSLMacroEngine::deleteMacro(const std::string& id) {
  std::lock_guard lock(mapsLock_);
  const auto it = macros_.find(id);
  if (it == macros_.end()) return false;
  const auto ctx = contexts_.find(id);
  if (ctx != contexts_.end() && ctx->second->getState() == MacroState::Running)
    throw SpreadsheetException(ErrorCode::InvalidOperation, "Cannot delete running macro");
  const auto bound = sheetIndex_.find(it->second.sheetName);
  // The binding goes only if it still leads to this macro. When a later macro has taken over the
  // sheet, deleting the earlier one must leave it bound.
  if (bound != sheetIndex_.end() && bound->second == id) sheetIndex_.erase(bound);
  macros_.erase(it);
  codes_.erase(id);
  contexts_.erase(id);
  results_.erase(id);
  return true;
}

std::optional<MacroMetadata> DSLMacroEngine::getMacro(const std::string& id) const {
  std::lock_guard lock(mapsLock_);
  const auto it = macros_.find(id);
  if (it == macros_.end()) return std::nullopt;
  return it->second;
}

std::optional<DSLMacroExecutionResult> DSLMacroEngine::getExecutionResult(
    const std::string& id) const {
  std::lock_guard lock(mapsLock_);
  const auto it = results_.find(id);
  if (it == results_.end()) return std::nullopt;
  return it->second;
}

// Takes effect when a run is next requested; a run that has already copied its macro goes on.
bool DSLMacroEngine::setEnabled(const std::string& id, bool enabled) {
  std::lock_guard lock(mapsLock_);
  const auto it = macros_.find(id);
  if (it == macros_.end()) return false;
  it->second.enabled = enabled;
  return true;
}

}  // namespace tablarium
