#pragma once
// The records of the query macro engine: a macro's metadata with its JSON document, the state of
// its runs, and the outcome of one run.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/dsl/dsl_value.h"

namespace tablarium {

struct MacroMetadata {
  std::string id;  // a random UUID for macros made by the engine
  std::string name;
  std::string sheetName;  // the sheet the macro is bound to; empty for none
  std::string description;
  std::string code;
  std::string author;
  std::string version = "1.0";
  std::optional<platform::WallTime> created;
  std::optional<platform::WallTime> lastModified;
  std::optional<platform::WallTime> lastExecuted;
  std::uint64_t executionCount = 0;
  bool enabled = true;
  bool autoRun = false;  // stored, never acted on
  std::vector<std::string> tags;
  std::map<std::string, std::string> metadata;  // "lastChange", "lastEditor", ...
};

// The ".meta.json" document and the elements of an export's "macros": keys in byte order,
// "lastExecuted" only when set, times as local ISO 8601 text without a zone.
Json macroMetadataToJson(const MacroMetadata& m);
// Absent members take the defaults above; a member of the wrong JSON type fails with the JSON
// layer's message, a time that is no date-time text with "Invalid date-time: <text>".
MacroMetadata macroMetadataFromJson(const Json& document);

// The file name stem of a macro saved without a path: the name itself, which must be one plain
// file name. Names that could reach outside the macro folder (empty, "." or "..", separators,
// drive or absolute forms, NUL, device names such as CON or COM1) are refused with
// "Macro name cannot be used as a file name: <name>" rather than changed, so that a saved file is
// always found again under the macro's name.
std::string macroFileStem(const std::string& name);

enum class MacroState : std::int32_t {
  Idle = 0,
  Running = 1,
  Reserved = 2,  // not used by this engine
  Completed = 3,
  Failed = 4,
  Cancelled = 5,
};

// One macro's run state; every operation takes the context's own lock, so other threads may ask
// or cancel during a run.
class ExecutionContext {
 public:
  explicit ExecutionContext(std::string macroId) : macroId_(std::move(macroId)) {}
  void setState(MacroState state);
  MacroState getState() const;
  void cancel();
  // Cancelled (the flag set, the state Cancelled) when Running; whether it was.
  bool cancelIfRunning();
  bool isCancelled() const;
  // Running, with the start time, and the cancelled flag cleared.
  void start(platform::WallTime now);

 private:
  mutable std::mutex mutex_;
  std::string macroId_;
  MacroState state_ = MacroState::Idle;
  platform::WallTime startTime_{};
  bool cancelled_ = false;
};

// 100-nanosecond units.
using MacroDuration = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

struct DSLMacroExecutionResult {
  bool success = false;
  std::string message;  // "Macro executed successfully" after success
  std::string error;
  std::optional<platform::WallTime> startTime;
  std::optional<platform::WallTime> endTime;
  MacroDuration duration{0};
  std::uint64_t lineCount = 0;  // line feeds + 1, after success
  // Part of the record; this engine leaves them zero, null and empty.
  std::uint64_t rowsAffected = 0;
  std::uint64_t cellsModified = 0;
  DSLValue returnValue;
  std::vector<std::string> outputs;
  MacroState state = MacroState::Idle;
};

// Holds no templates; nothing uses it.
class DSLMacroTemplates {};

}  // namespace tablarium
