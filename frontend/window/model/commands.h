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

// Save writes in place only a table shown whole, unmodified and with a path; anything else
// (filtered rows, a collection view, edits, no file yet) goes through Save As.
enum class SaveRoute { kInPlace, kSaveAs };
SaveRoute ChooseSaveRoute(bool filterActive, bool collectionFilterActive, bool modified,
                          bool hasPath);

// Open loads into the active table only while it is empty: no path and no loaded data.
enum class OpenTarget { kActiveTable, kNewTable };
OpenTarget ChooseOpenTarget(bool hasActiveTable, bool activeHasPath, bool activeDataLoaded);

// The answer to the unsaved-changes question and what closing does with it.
enum class CloseStep { kClose, kSaveThenClose, kStay };
// Without unsaved changes no question is asked; answer is the message box's result (6 Yes,
// 7 No, 2 Cancel).
CloseStep ChooseCloseStep(bool anyModified, int answer);
