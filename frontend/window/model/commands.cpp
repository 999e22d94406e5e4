#include "frontend/window/model/commands.h"

std::wstring_view FileNameOfPath(std::wstring_view path) {
  size_t cut = path.rfind(L'\\');
  if (cut == std::wstring_view::npos) cut = path.rfind(L'/');
  return cut == std::wstring_view::npos ? path : path.substr(cut + 1);
}

SaveRoute ChooseSaveRoute(bool filterActive, bool collectionFilterActive, bool modified,
                          bool hasPath) {
  if (!filterActive && !collectionFilterActive && !modified && hasPath) return SaveRoute::kInPlace;
  return SaveRoute::kSaveAs;
}

OpenTarget ChooseOpenTarget(bool hasActiveTable, bool activeHasPath, bool activeDataLoaded) {
  if (!hasActiveTable || activeHasPath || activeDataLoaded) return OpenTarget::kNewTable;
  return OpenTarget::kActiveTable;
}

CloseStep ChooseCloseStep(bool anyModified, int answer) {
  if (!anyModified) return CloseStep::kClose;
  switch (answer) {
    case 6:
      return CloseStep::kSaveThenClose;
    case 7:
      return CloseStep::kClose;
    default:
      return CloseStep::kStay;
  }
}
