#include "spreadsheet/dsl/dsl_macro_engine.h"

#include <algorithm>
#include <filesystem>

#include "platform/files.h"
#include "platform/uuid.h"
#include "spreadsheet/core/number_parse.h"
#include "spreadsheet/dsl/dsl_parser.h"

namespace tablarium {

namespace {

void checkSyntax(const std::string& code) {
  try {
    (void)DSLParser(DSLLexer(code).tokenize()).parse();
  } catch (const std::exception& e) {
    throw SpreadsheetException(ErrorCode::InvalidFormat,
                               std::string("Invalid DSL syntax: ") + e.what());
  }
}

// "1.0" -> "1.1", "1.9" -> "1.10", "2" -> "3".
std::string nextVersion(const std::string& version) {
  const std::size_t dot = version.rfind('.');
  const std::size_t at = dot == std::string::npos ? 0 : dot + 1;
  return version.substr(0, at) + std::to_string(parseInt64(version.substr(at)) + 1);
}

// Times are stored to the 100 ns their text holds, so that a saved macro reads back equal.
platform::WallTime now() {
  return std::chrono::floor<MacroDuration>(platform::wallNow());
}

[[noreturn]] void notFound(const std::string& id) {
  throw SpreadsheetException(ErrorCode::NotFound, "Macro not found: " + id);
}

std::filesystem::path metadataPath(std::filesystem::path program) {
  return program.replace_extension(".meta.json");
}

}  // namespace

DSLMacroEngine::DSLMacroEngine(Spreadsheet& spreadsheet) : interpreter_(spreadsheet) {}

DSLMacroEngine::~DSLMacroEngine() = default;

void DSLMacroEngine::setUser(const std::string& user) {
  user_ = user;
}

std::string DSLMacroEngine::createMacroForSheet(const std::string& sheetName,
                                                const std::string& name, const std::string& code,
                                                const std::string& description) {
  return createMacro(name, sheetName, code, description);
}

std::string DSLMacroEngine::createMacro(const std::string& name, const std::string& sheetName,
                                        const std::string& code, const std::string& description) {
  checkSyntax(code);
  MacroMetadata m;
  m.id = platform::randomUuid();
  m.name = name;
  m.sheetName = sheetName;
  m.description = description;
  m.code = code;
  m.author = user_;
  m.created = m.lastModified = now();
  const std::string id = m.id;
  store(std::move(m), sheetName);
  return id;
}

void DSLMacroEngine::store(MacroMetadata metadata, const std::string& sheet) {
  const std::string id = metadata.id;
  codes_[id] = metadata.code;
  macros_[id] = std::move(metadata);
  if (!sheet.empty()) sheetIndex_[sheet] = id;
  contexts_[id] = std::make_unique<ExecutionContext>(id);
}

ExecutionContext* DSLMacroEngine::context(const std::string& id) const {
  const auto it = contexts_.find(id);
  return it != contexts_.end() ? it->second.get() : nullptr;
}

bool DSLMacroEngine::editMacro(const std::string& id, const std::string& newCode,
                               const std::string& changeNote) {
  const auto it = macros_.find(id);
  if (it == macros_.end()) return false;
  if (isRunning(id))
    throw SpreadsheetException(ErrorCode::InvalidOperation, "Cannot edit macro while it's running");
  checkSyntax(newCode);
  MacroMetadata copy = it->second;
  copy.code = newCode;
  copy.version = nextVersion(copy.version);
  copy.lastModified = now();
  if (!changeNote.empty()) {
    copy.metadata["lastChange"] = changeNote;
    copy.metadata["lastEditor"] = user_;
  }
  it->second = std::move(copy);
  codes_[id] = newCode;
  return true;
}

DSLMacroExecutionResult DSLMacroEngine::executeMacro(const std::string& id) {
  DSLMacroExecutionResult result;
  result.startTime = now();
  std::unique_lock lock(engineLock_, std::defer_lock);
  ExecutionContext* ctx = context(id);
  try {
    const auto it = macros_.find(id);
    if (it == macros_.end()) notFound(id);
    MacroMetadata copy = it->second;
    if (!copy.enabled)
      throw SpreadsheetException(ErrorCode::InvalidOperation, "Macro is disabled: " + copy.name);
    if (isRunning(id))
      throw SpreadsheetException(ErrorCode::InvalidOperation,
                                 "Macro is already running: " + copy.name);
    lock.lock();
    ctx->start(now());
    interpreter_.execute(copy.code);
    result.success = true;
    result.message = "Macro executed successfully";
    result.lineCount =
        static_cast<std::uint64_t>(std::count(copy.code.begin(), copy.code.end(), '\n')) + 1;
    ++copy.executionCount;
    copy.lastExecuted = now();
    macros_[id] = std::move(copy);
    ctx->setState(MacroState::Completed);
    result.state = MacroState::Completed;
    lock.unlock();
  } catch (const std::exception& e) {
    result.success = false;
    result.error = e.what();
    if (ctx != nullptr) ctx->setState(MacroState::Failed);
    result.state = MacroState::Failed;
    if (lock.owns_lock()) lock.unlock();
  }
  result.endTime = now();
  result.duration = std::chrono::duration_cast<MacroDuration>(*result.endTime - *result.startTime);
  results_[id] = result;
  return result;
}

DSLMacroExecutionResult DSLMacroEngine::executeSheetMacro(const std::string& sheetName) {
  const auto it = sheetIndex_.find(sheetName);
  if (it != sheetIndex_.end()) return executeMacro(it->second);
  DSLMacroExecutionResult result;
  result.error = "No macro found for sheet: " + sheetName;
  result.state = MacroState::Failed;
  return result;
}

bool DSLMacroEngine::cancelMacro(const std::string& id) {
  ExecutionContext* ctx = context(id);
  if (ctx == nullptr || ctx->getState() != MacroState::Running) return false;
  ctx->cancel();
  ctx->setState(MacroState::Cancelled);
  return true;
}

bool DSLMacroEngine::isRunning(const std::string& id) const {
  return getState(id) == MacroState::Running;
}

MacroState DSLMacroEngine::getState(const std::string& id) const {
  const ExecutionContext* ctx = context(id);
  return ctx != nullptr ? ctx->getState() : MacroState::Idle;
}

std::string DSLMacroEngine::getCode(const std::string& id) const {
  const auto it = codes_.find(id);
  return it != codes_.end() ? it->second : std::string();
}

void DSLMacroEngine::saveToFile(const std::string& id, const std::string& path) {
  const auto it = macros_.find(id);
  if (it == macros_.end()) notFound(id);
  const std::filesystem::path program =
      path.empty() ? platform::pathFromUtf8(macroFolder_) /
                         platform::pathFromUtf8(macroFileStem(it->second.name) + ".dsl")
                   : platform::pathFromUtf8(path);
  if (program.has_parent_path()) std::filesystem::create_directories(program.parent_path());
  platform::atomicReplace(program, codes_[id]);
  platform::atomicReplace(metadataPath(program),
                          writeJsonText(macroMetadataToJson(it->second), JsonLayout::Indented));
}

std::string DSLMacroEngine::loadFromFile(const std::string& path, const std::string& sheetName) {
  const std::filesystem::path program = platform::pathFromUtf8(path);
  if (!std::filesystem::exists(program))
    throw SpreadsheetException(ErrorCode::NotFound, "File not found: " + path);
  std::string code = platform::readWholeFile(program);
  const std::filesystem::path meta = metadataPath(program);
  if (!std::filesystem::exists(meta)) {
    return createMacro(platform::pathToUtf8(program.stem()), sheetName, code,
                       "Loaded from " + path);
  }
  MacroMetadata m = macroMetadataFromJson(parseJsonText(platform::readWholeFile(meta)));
  m.code = std::move(code);
  if (m.id.empty()) m.id = platform::randomUuid();
  const std::string id = m.id;
  const std::string sheet = sheetName.empty() ? m.sheetName : sheetName;
  store(std::move(m), sheet);
  return id;
}

Json DSLMacroEngine::exportAll() const {
  Json macros = Json::array();
  for (const auto& [id, m] : macros_) macros.push_back(macroMetadataToJson(m));
  Json out = Json::object();
  out["version"] = "2.0";
  out["exportTime"] = platform::localTimeText();
  out["user"] = user_;
  out["macros"] = std::move(macros);
  return out;
}

void DSLMacroEngine::importAll(const Json& document) {
  if (!document.is_object()) return;
  const auto it = document.find("macros");
  if (it == document.end() || !it->is_array()) return;
  for (const Json& element : *it) {
    MacroMetadata m = macroMetadataFromJson(element);
    const std::string sheet = m.sheetName;
    store(std::move(m), sheet);
  }
}

std::vector<std::string> DSLMacroEngine::listMacros() const {
  std::vector<std::string> ids;
  ids.reserve(macros_.size());
  for (const auto& [id, m] : macros_) ids.push_back(id);
  return ids;
}

bool DSLMacroEngine::deleteMacro(const std::string& id) {
  const auto it = macros_.find(id);
  if (it == macros_.end()) return false;
  if (isRunning(id))
    throw SpreadsheetException(ErrorCode::InvalidOperation, "Cannot delete running macro");
  const auto bound = sheetIndex_.find(it->second.sheetName);
  if (bound != sheetIndex_.end() && bound->second == id) sheetIndex_.erase(bound);
  macros_.erase(it);
  codes_.erase(id);
  contexts_.erase(id);
  results_.erase(id);
  return true;
}

std::optional<MacroMetadata> DSLMacroEngine::getMacro(const std::string& id) const {
  const auto it = macros_.find(id);
  if (it == macros_.end()) return std::nullopt;
  return it->second;
}

std::optional<DSLMacroExecutionResult> DSLMacroEngine::getExecutionResult(
    const std::string& id) const {
  const auto it = results_.find(id);
  if (it == results_.end()) return std::nullopt;
  return it->second;
}

bool DSLMacroEngine::setEnabled(const std::string& id, bool enabled) {
  const auto it = macros_.find(id);
  if (it == macros_.end()) return false;
  it->second.enabled = enabled;
  return true;
}

}  // namespace tablarium
