// Whether a save may replace a file, and whether the file changed since a table read or wrote
// it: the answers the saves themselves go by, for the front-end.
#include "c_api/file_stamp_record.h"
#include "c_api/tablarium.h"
#include "platform/file_stamp.h"
#include "platform/files.h"

namespace {

namespace platform = tablarium::platform;
using tablarium::capi::stampFromRecord;
using tablarium::capi::stampRecord;

}  // namespace

extern "C" {

SS_API int32_t ss_file_may_replace(const char* path) {
  if (path == nullptr) return SS_ERROR_NULL_POINTER;
  try {
    switch (platform::mayReplace(platform::pathFromUtf8(path))) {
      case platform::ReplaceCheck::kReadOnly:
        return SS_REPLACE_READ_ONLY;
      case platform::ReplaceCheck::kFolder:
        return SS_REPLACE_FOLDER;
      case platform::ReplaceCheck::kMay:
        break;
    }
  } catch (...) {
    // A name that is no path (invalid UTF-8 on Windows): the save reports it.
  }
  return SS_REPLACE_MAY;
}

SS_API int32_t ss_file_stamp(const char* path, SS_FileStamp* out) {
  if (path == nullptr || out == nullptr) return SS_ERROR_NULL_POINTER;
  *out = SS_FileStamp{};
  try {
    *out = stampRecord(platform::fileStamp(platform::pathFromUtf8(path)));
  } catch (...) {
    // A name that is no path stamps no file.
  }
  return SS_OK;
}

SS_API int32_t ss_file_changed(const char* path, const SS_FileStamp* stamp) {
  if (path == nullptr || stamp == nullptr) return SS_ERROR_NULL_POINTER;
  try {
    return platform::fileChangedSince(platform::pathFromUtf8(path), stampFromRecord(*stamp)) ? 1
                                                                                             : 0;
  } catch (...) {
    return 0;  // a name that is no path names no file
  }
}

}  // extern "C"
