// The macro manager's state as a JSON document.
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/macros/sheet_macro_manager.h"

namespace tablarium {

namespace {

Json macroJson(const SheetMacroInfo& m) {
  return Json{{"id", m.id},
              {"name", m.name},
              {"sheetName", m.sheetName},
              {"fileName", m.fileName},
              {"code", m.code},
              {"language", m.language},
              {"description", m.description},
              {"enabled", m.enabled},
              {"triggers", m.triggers},
              {"metadata", m.metadata},
              {"lastModified", platform::formatLocalTime(m.lastModified)}};
}

SheetMacroInfo readMacro(const Json& element, platform::WallTime readAt) {
  const Json& object = jsonObject(element);
  SheetMacroInfo m;
  // These four keys are required, while the ones below are optional and keep the struct's defaults
  // when absent.
  m.id = jsonString(jsonRequire(object, "id"));
  m.name = jsonString(jsonRequire(object, "name"));
  m.sheetName = jsonString(jsonRequire(object, "sheetName"));
  m.code = jsonString(jsonRequire(object, "code"));
  // A null fileName counts as absent; the other optional keys get no such test, so a null there
  // goes to the type conversion.
  if (object.contains("fileName") && !object["fileName"].is_null())
    m.fileName = jsonString(object["fileName"]);
  if (object.contains("language")) m.language = jsonString(object["language"]);
  if (object.contains("description")) m.description = jsonString(object["description"]);
  if (object.contains("enabled")) m.enabled = jsonBool(object["enabled"]);
  if (object.contains("triggers")) {
    for (const Json& t : jsonArray(object["triggers"])) m.triggers.push_back(jsonString(t));
  }
  if (object.contains("metadata")) {
    for (const auto& [key, value] : jsonObject(object["metadata"]).items())
      m.metadata[key] = jsonString(value);
  }
  // Stands only when the document gives no time; all elements of one document share this instant.
  m.lastModified = readAt;
  if (object.contains("lastModified")) {
    const std::string& text = jsonString(object["lastModified"]);
    const std::optional<platform::WallTime> t = platform::parseIsoTime(text);
    if (!t) throw InvalidFormatException("Invalid ISO extended time: " + text);
    m.lastModified = *t;
  }
  return m;
}

}  // namespace

Json SheetMacroManager::toJSON() const {
  Json macros = Json::array();
  // True for the macro its sheet currently runs, as opposed to one a later macro of the same sheet
  // has displaced.
  const auto attached = [&](const SheetMacroInfo& m) {
    const auto it = attached_.find(m.sheetName);
    return it != attached_.end() && it->second == m.id;
  };
  // Attached macros go last because fromJSON attaches each macro it stores, so the last one of a
  // sheet wins. With a and b on one sheet and a attached, the array is b, a, and reading it leaves
  // a attached.
  for (const auto& [id, macro] : macros_)
    if (!attached(macro)) macros.push_back(macroJson(macro));
  for (const auto& [id, macro] : macros_)
    if (attached(macro)) macros.push_back(macroJson(macro));
  return Json{{"version", "1.0"}, {"macros", std::move(macros)}};
}

void SheetMacroManager::fromJSON(const Json& document) {
  const Json& root = jsonObject(document);
  // Only the presence of the key is checked, not its value.
  if (!root.contains("version"))
    throw SpreadsheetException(ErrorCode::InvalidFormat, "Invalid macro data: missing version");
  // A document without macros is accepted and changes nothing.
  if (!root.contains("macros")) return;
  // Read all, then store: a document that fails half-way leaves the state as it was.
  const platform::WallTime readAt = platform::wallNow();
  std::vector<SheetMacroInfo> read;
  for (const Json& element : jsonArray(root["macros"])) read.push_back(readMacro(element, readAt));
  // This merges into the present state: macros the document does not mention stay, and one with a
  // known id is replaced.
  for (SheetMacroInfo& m : read) {
    attached_[m.sheetName] = m.id;
    // The key is copied out first because m is moved from on the next line.
    const std::string id = m.id;
    macros_[id] = std::move(m);
  }
}

void SheetMacroManager::fromJSONText(std::string_view text) {
  // The depth and size limits go to the parser, so they apply before any macro is read.
  fromJSON(parseJsonText(text, kMaxStateDepth, kMaxStateBytes));
}

}  // namespace tablarium
