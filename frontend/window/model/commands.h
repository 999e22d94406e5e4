#pragma once
// The main window's command ids and the decisions its commands take, without windows.
// Interface thread only.
#include <string>
#include <string_view>

enum CommandId {
  IDM_FILE_NEW = 101,
  IDM_FILE_OPEN = 102,
  IDM_FILE_SAVE = 103,
  IDM_FILE_SAVE_AS = 104,
  IDM_FILE_EXIT = 105,
  IDM_EDIT_UNDO = 106,
  IDM_EDIT_REDO = 107,
  IDM_INSERT_ROW = 108,
  IDM_DELETE_ROW = 109,
  IDM_INSERT_COLUMN = 110,
  IDM_DELETE_COLUMN = 111,
  IDM_AUTOFIT_COLUMN = 112,
  IDM_AUTOFIT_ALL = 113,
  IDM_EDIT_COPY = 201,
  IDM_EDIT_CUT = 202,
  IDM_EDIT_PASTE = 203,
  IDM_EDIT_DELETE = 204,
  IDM_VIEW_ZOOM_IN = 301,
  IDM_VIEW_ZOOM_OUT = 302,
  IDM_VIEW_ZOOM_RESET = 303,
  IDM_VIEW_FILTERS = 304,
  IDM_VIEW_COLLECTION = 305,
  IDM_VIEW_SIDEBAR = 306,
  IDM_SEARCH = 400,
  IDM_REPLACE = 402,
  IDM_FORMULAS = 404,
  IDM_HELP_WEBSITE = 501,
  IDM_HMT_COLUMN_BASE = 600,
  IDM_HMT_COLUMN_LAST = 699,
  IDM_REBUILD_ALL_INDEXES = 700,
  IDM_CLEAR_HMT_INDEXES = 701,
};

// The maker's web page and the domain in the title: compiled in, never taken from input. A
// reserved example domain stands in until the project has one of its own.
inline constexpr const wchar_t* kMakerDomain = L"tablarium.example";
inline constexpr const wchar_t* kMakerWebPage = L"https://tablarium.example/";
inline constexpr const wchar_t* kMainWindowTitle = L"Tablarium 0.8 | tablarium.example";

// The part of a path after its last backslash, or without one after its last slash.
std::wstring_view FileNameOfPath(std::wstring_view path);

inline constexpr const wchar_t* kSaveWhileLoadingNotice = L"Not saved: the file is still loading";

// The save dialog. A save of the shown rows proposes no file name (the source's would be
// replaced by a part of it, one Enter away), starts in the source's folder and says in its title
// that only the shown rows are written. An empty title leaves the system's own.
struct SaveDialogSetup {
  std::wstring title;
  std::wstring fileName;
  std::wstring folder;
};
inline constexpr const wchar_t* kSaveShownRowsTitle = L"Save As - only the shown rows are written";
SaveDialogSetup ChooseSaveDialog(bool visibleRowsOnly, std::wstring_view filePath);

// Open loads into the active table only while it is empty: no path, no loaded data and no
// unsaved edits (which the load would replace).
enum class OpenTarget { kActiveTable, kNewTable };
OpenTarget ChooseOpenTarget(bool hasActiveTable, bool activeHasPath, bool activeDataLoaded,
                            bool activeModified);

// Before a write replaces a file changed since the table read it; names the file.
std::wstring ChangedFileQuestion(std::wstring_view path);

// A tab's label: the name of the table's file, or the tab's own name before it has one.
std::wstring TabDisplayName(std::wstring_view name, std::wstring_view filePath);
// The question before a tab with unsaved changes closes; it names the table.
std::wstring TabCloseQuestion(std::wstring_view displayName);

// The answer to the unsaved-changes question and what closing does with it.
enum class CloseStep { kClose, kSaveThenClose, kStay };
// Without unsaved changes no question is asked; answer is the message box's result (6 Yes,
// 7 No, 2 Cancel).
CloseStep ChooseCloseStep(bool anyModified, int answer);
