/*
 * Opens files and reads environment variables by UTF-8 names. On Windows, names and modes are
 * widened for the wide C runtime calls; elsewhere the bytes pass through unchanged.
 */
#include "frontend/common/model/file_open.h"

#include <cstdlib>

#include "frontend/common/model/text_convert.h"

namespace {

std::FILE* Open(const char* utf8Path, const char* mode) {
  // An empty path gives null here, so TestLog_Open with an unset variable ends as an ordinary
  // failed open.
  if (utf8Path == nullptr || utf8Path[0] == '\0') return nullptr;
#ifdef _WIN32
  const std::wstring wideMode = tablarium::frontend::Utf8ToWide(mode);
  return _wfopen(tablarium::frontend::Utf8ToWide(utf8Path).c_str(), wideMode.c_str());
#else
  return std::fopen(utf8Path, mode);
#endif
}

}  // namespace

std::FILE* OpenForAppend(const char* utf8Path) {
  return Open(utf8Path, "ab");
}
std::FILE* OpenForWrite(const char* utf8Path) {
  return Open(utf8Path, "wb");
}

std::string GetEnvironmentUtf8(const char* name) {
#ifdef _WIN32
  const wchar_t* value = _wgetenv(tablarium::frontend::Utf8ToWide(name).c_str());
  return value != nullptr ? tablarium::frontend::WideToUtf8(value) : std::string();
#else
  const char* value = std::getenv(name);
  return value != nullptr ? value : std::string();
#endif
}
