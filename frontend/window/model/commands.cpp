/*
 * Turns paths and a few state flags into what the main window's commands need: the save dialog's
 * starting values, the target of an open, labels, questions and the closing step. It asks nothing
 * itself; the caller shows the question and passes the answer in.
 */
#include "frontend/window/model/commands.h"

// The result is a view into path, so it lives no longer than the caller's string; a path ending in
// its separator gives an empty name.
std::wstring_view FileNameOfPath(std::wstring_view path) {
  size_t cut = path.rfind(L'\\');
  if (cut == std::wstring_view::npos) cut = path.rfind(L'/');
  return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}

SaveDialogSetup ChooseSaveDialog(bool visibleRowsOnly, std::wstring_view filePath) {
  SaveDialogSetup setup;
  if (!visibleRowsOnly) {
    setup.fileName = filePath;
    return setup;
  }
  setup.title = kSaveShownRowsTitle;
  const std::wstring_view name = FileNameOfPath(filePath);
  if (name.size() < filePath.size()) {
    // Keeps the separator: C:\data\a.csv has 13 characters and a name of 5, so the folder is the
    // first 8.
    setup.folder = filePath.substr(0, filePath.size() - name.size());
  }
  return setup;
}

OpenTarget ChooseOpenTarget(bool hasActiveTable, bool activeHasPath, bool activeDataLoaded,
                            bool activeModified) {
  if (!hasActiveTable || activeHasPath || activeDataLoaded || activeModified) {
    return OpenTarget::kNewTable;
  }
  return OpenTarget::kActiveTable;
}

std::wstring TabDisplayName(std::wstring_view name, std::wstring_view filePath) {
  const std::wstring_view file = FileNameOfPath(filePath);
  return std::wstring(file.empty() ? name : file);
}

std::wstring ChangedFileQuestion(std::wstring_view path) {
  return std::wstring(FileNameOfPath(path)) +
         L" was changed since it was opened. Replace it with this table?";
}

std::wstring TabCloseQuestion(std::wstring_view displayName) {
  return L"\"" + std::wstring(displayName) +
         L"\" has unsaved changes. Do you want to save them before closing it?";
}

CloseStep ChooseCloseStep(bool anyModified, int answer) {
  if (!anyModified) return CloseStep::kClose;
  switch (answer) {
    case 6:
      return CloseStep::kSaveThenClose;
    case 7:
      return CloseStep::kClose;
    // Cancel or an unexpected value stays, so unsaved changes aren't dropped without a clear
    // answer.
    default:
      return CloseStep::kStay;
  }
}
