#pragma once
// The clipboard's undoable steps. Each keeps what it needs to run again, so a redo re-applies
// the copy, cut or paste, and a snapshot of what it overwrote, so undo puts the cells back as
// they were stored (formulas, styles and the file's own text included). Service and sheet must
// outlive them.
#include <optional>
#include <string>

#include "spreadsheet/api/services/clipboard_service.h"
#include "spreadsheet/history/command.h"
#include "spreadsheet/storage/cell_snapshot.h"

namespace tablarium {

class CopyCommand : public BaseCommand {
 public:
  CopyCommand(ClipboardService& service, const CellRange& range, ClipboardContent content);
  bool execute() override;                      // puts the content back on the clipboard
  bool undo() override;                         // empties the clipboard
  std::string getDescription() const override;  // "Copy B2:C3"

 private:
  ClipboardService& service_;
  CellRange range_;
  ClipboardContent content_;
};

class CutCommand : public BaseCommand {
 public:
  CutCommand(ClipboardService& service, const CellRange& range, ClipboardContent content);
  bool execute() override;                      // content onto the clipboard, the range emptied
  bool undo() override;                         // the range back, the clipboard emptied
  std::string getDescription() const override;  // "Cut B2:C3"

 private:
  ClipboardService& service_;
  CellRange range_;
  ClipboardContent content_;
  std::optional<CellSnapshot> before_;
};

class PasteCommand : public BaseCommand {
 public:
  PasteCommand(ClipboardService& service, const CellAddress& destination, PasteMode mode,
               ClipboardContent content);
  bool execute() override;
  // The target back; a cut's cells back at their source too.
  bool undo() override;
  std::string getDescription() const override;  // "Paste to E5"

 private:
  CellRange target() const;
  // Snapshots the target and writes the content; a write that fails puts the target back.
  void paste(Sheet* sheet);

  ClipboardService& service_;
  CellAddress destination_;
  PasteMode mode_;
  ClipboardContent content_;
  std::optional<CellSnapshot> before_;
  // What the cut's source held when undo put the cut cells back, for a redo.
  std::optional<CellSnapshot> sourceBeforeUndo_;
};

}  // namespace tablarium
