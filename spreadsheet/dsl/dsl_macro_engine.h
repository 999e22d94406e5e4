#pragma once
// A library of named query programs ("macros"): made, edited, run through the interpreter, bound
// to sheets by name, kept as ".dsl" and ".meta.json" file pairs, and exported and imported as one
// JSON document. Any thread may call any operation: runs are serialized by the engine lock, and
// the library's maps have a lock of their own that no run holds while the interpreter works, so
// other threads may ask, edit or cancel during a run. Nothing else may use the Spreadsheet while
// a run writes to it. The Spreadsheet must outlive the engine.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "spreadsheet/dsl/dsl_interpreter.h"
#include "spreadsheet/dsl/dsl_macro_records.h"

namespace tablarium {

class DSLMacroEngine {
 public:
  explicit DSLMacroEngine(Spreadsheet& spreadsheet);
  virtual ~DSLMacroEngine();
  DSLMacroEngine(const DSLMacroEngine&) = delete;
  DSLMacroEngine& operator=(const DSLMacroEngine&) = delete;

  // The author stamped on new macros and edits; "default" until set.
  virtual void setUser(const std::string& user);
  virtual std::string createMacroForSheet(const std::string& sheetName, const std::string& name,
                                          const std::string& code, const std::string& description);
  // Checks the syntax ("Invalid DSL syntax: <parser message>") and returns the new id; a sheet
  // name binds the macro to that sheet, taking the binding from an earlier macro.
  virtual std::string createMacro(const std::string& name, const std::string& sheetName,
                                  const std::string& code, const std::string& description);
  // False for an unknown id; the version's last part grows by one (a last part at the largest
  // 64-bit number throws "Overflow in integral conversion").
  virtual bool editMacro(const std::string& id, const std::string& newCode,
                         const std::string& changeNote);
  // Never throws: a failure is the result's error. The result is stored under the id.
  virtual DSLMacroExecutionResult executeMacro(const std::string& id);
  virtual DSLMacroExecutionResult executeSheetMacro(const std::string& sheetName);
  // Marks a running macro cancelled; the run stops at its next check with success false, the
  // error "Run cancelled" and state Cancelled.
  virtual bool cancelMacro(const std::string& id);
  virtual bool isRunning(const std::string& id) const;
  virtual MacroState getState(const std::string& id) const;
  virtual std::string getCode(const std::string& id) const;
  // An empty path saves into the macro folder under the macro's name (macroFileStem). The
  // metadata goes beside the program, the extension replaced by ".meta.json".
  virtual void saveToFile(const std::string& id, const std::string& path);
  // Reads the program and, when present beside it, its metadata; without metadata the macro is
  // made anew, named after the file.
  virtual std::string loadFromFile(const std::string& path, const std::string& sheetName);
  virtual Json exportAll() const;
  // Takes the "macros" array of an exported document; nothing is read from files.
  virtual void importAll(const Json& document);
  virtual std::vector<std::string> listMacros() const;
  virtual bool deleteMacro(const std::string& id);
  virtual std::optional<MacroMetadata> getMacro(const std::string& id) const;
  virtual std::optional<DSLMacroExecutionResult> getExecutionResult(const std::string& id) const;
  virtual bool setEnabled(const std::string& id, bool enabled);

  // Where saves without a path go; "macros" below the current directory until set.
  void setMacroFolder(const std::string& folder);

 private:
  // Stores a macro under its id with a new context, binding `sheet` when not empty. The caller
  // holds mapsLock_.
  void storeLocked(MacroMetadata metadata, const std::string& sheet);
  // A run holds its context, so that a delete or a reload during the run frees nothing it uses.
  std::shared_ptr<ExecutionContext> context(const std::string& id) const;

  DSLInterpreter interpreter_;  // used under engineLock_ only
  std::recursive_mutex engineLock_;
  // Guards everything below; taken after engineLock_ and before a context's own lock, and never
  // held while the interpreter runs.
  mutable std::mutex mapsLock_;
  std::unordered_map<std::string, MacroMetadata> macros_;
  std::unordered_map<std::string, std::shared_ptr<ExecutionContext>> contexts_;
  std::unordered_map<std::string, DSLMacroExecutionResult> results_;
  std::unordered_map<std::string, std::string> codes_;
  std::unordered_map<std::string, std::string> sheetIndex_;  // sheet name -> id
  std::string user_ = "default";
  std::string macroFolder_ = "macros";
};

}  // namespace tablarium
