#pragma once
// The file stamp as the C interface carries it, and back.
#include "c_api/tablarium.h"
#include "platform/file_stamp.h"

namespace tablarium::capi {

inline SS_FileStamp stampRecord(const platform::FileStamp& s) {
  return {s.exists ? 1 : 0, s.crc32, s.size, s.time};
}

inline platform::FileStamp stampFromRecord(const SS_FileStamp& r) {
  return {r.exists != 0, r.size, r.time, r.crc32};
}

}  // namespace tablarium::capi
