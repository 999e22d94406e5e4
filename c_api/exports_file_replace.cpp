// Whether a save may replace a file: the answer the saves themselves go by, for the front-end.
#include "c_api/tablarium.h"
#include "platform/files.h"

extern "C" {

SS_API int32_t ss_file_may_replace(const char* path) {
  if (path == nullptr) return SS_ERROR_NULL_POINTER;
  try {
    switch (tablarium::platform::mayReplace(tablarium::platform::pathFromUtf8(path))) {
      case tablarium::platform::ReplaceCheck::kReadOnly:
        return SS_REPLACE_READ_ONLY;
      case tablarium::platform::ReplaceCheck::kFolder:
        return SS_REPLACE_FOLDER;
      case tablarium::platform::ReplaceCheck::kMay:
        break;
    }
  } catch (...) {
    // A name that is no path (invalid UTF-8 on Windows): the save reports it.
  }
  return SS_REPLACE_MAY;
}

}  // extern "C"
