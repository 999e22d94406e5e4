#pragma once
// The older macro layer beside the sheet macro manager: a registry of macro code by name,
// global or per sheet, that announces a run; a context that forwards a few reads to a sheet; and
// the start of an interpreter for a macro expression language, whose tokenizer only ends the
// input and whose syntax-tree classes carry no behaviour. Nothing in the engine creates these
// classes. No lock: one caller at a time.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"

namespace tablarium {

class ISheet;

// Forwards to the sheet it holds, which must outlive it.
class MacroContext {
 public:
  explicit MacroContext(const ISheet& sheet) noexcept : sheet_(sheet) {}
  CellValue getCellValue(const CellAddress& address) const;
  Cell getCell(const CellAddress& address) const;
  std::string getSheetName() const;

 private:
  const ISheet& sheet_;
};

class MacroEngine {
 public:
  // Yields the current sheet, or null when there is none.
  using CurrentSheet = std::function<const ISheet*()>;

  explicit MacroEngine(CurrentSheet currentSheet = {}) : currentSheet_(std::move(currentSheet)) {}

  // Global with an empty sheet name, else the sheet's own.
  void registerMacro(const std::string& name, const std::string& code,
                     const std::string& sheetName);
  std::int32_t globalMacroCount() const { return static_cast<std::int32_t>(global_.size()); }
  // The current sheet's macro of that name, else the global one; when there is code, writes
  // "Executing macro: <code>". Nothing else happens.
  void executeMacro(const std::string& name) const;

 private:
  std::map<std::string, std::string> global_;
  std::map<std::string, std::map<std::string, std::string>> bySheet_;
  CurrentSheet currentSheet_;
};

// The token kinds of the macro expression language; only the end of input is produced.
enum class MacroTokenType : std::int64_t { EndOfInput = 17 };

struct MacroToken {
  MacroTokenType type = MacroTokenType::EndOfInput;
  std::string text;
};

// Syntax-tree classes of the expression language; none has operations of its own.
class MacroASTNode {
 public:
  virtual ~MacroASTNode() = default;
};
class BinaryOpNode : public MacroASTNode {};
class IdentifierNode : public MacroASTNode {};
class NumberNode : public MacroASTNode {};
class StringNode : public MacroASTNode {};

class MacroInterpreter {
 public:
  // Whatever the text: one end-of-input token with empty text.
  static std::vector<MacroToken> tokenize(const std::string& text);
};

}  // namespace tablarium
