/*
 * Ages folder trees, sums file sizes and redirects environment variables for an object's lifetime.
 * ageFolder sends folders through setFolderTime and sets file times directly. OwnCacheFolder saves
 * each variable before overwriting it and restores it on destruction through the same setVariable.
 * The environment belongs to the whole process, so overlapping objects must be destroyed in
 * reverse order of creation.
 */
#include "tests/support/test_folders.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tablarium::testing {
namespace {

void setFolderTime(const std::filesystem::path& dir, std::chrono::hours by) {
#ifdef _WIN32
  // Windows opens a folder handle only with FILE_FLAG_BACKUP_SEMANTICS; FILE_WRITE_ATTRIBUTES is
  // the access SetFileTime needs.
  const HANDLE handle = ::CreateFileW(dir.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "Cannot open folder");
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  // QuadPart joins both halves so the subtraction borrows across them: one hour is 36,000,000,000
  // units, more than LowPart can hold.
  t.QuadPart -= static_cast<ULONGLONG>(by.count()) * 3600ULL * 10000000ULL;  // 100 ns units
  FILETIME then;
  then.dwLowDateTime = t.LowPart;
  then.dwHighDateTime = t.HighPart;
  const BOOL ok = ::SetFileTime(handle, nullptr, nullptr, &then);
  // Read before CloseHandle, which may replace the thread's last error.
  const DWORD code = ::GetLastError();
  ::CloseHandle(handle);
  if (!ok) throw std::system_error(static_cast<int>(code), std::system_category(), "Cannot set");
#else
  std::filesystem::last_write_time(dir, std::filesystem::file_time_type::clock::now() - by);
#endif
}

}  // namespace

void ageFolder(const std::filesystem::path& dir, std::chrono::hours by) {
  const std::filesystem::file_time_type then = std::filesystem::file_time_type::clock::now() - by;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_directory()) {
      setFolderTime(e.path(), by);
    } else {
      std::filesystem::last_write_time(e.path(), then);
    }
  }
  // The iterator yields only what lies below dir, so dir itself is aged here.
  setFolderTime(dir, by);
}

std::int64_t filesSize(const std::filesystem::path& dir) {
  std::int64_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) total += static_cast<std::int64_t>(e.file_size());
  return total;
}

namespace {

void setVariable(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
#endif
}

}  // namespace

OwnCacheFolder::OwnCacheFolder(const std::filesystem::path& folder) {
#ifdef _WIN32
  const char* names[] = {"TMP", "TEMP"};
#else
  const char* names[] = {"XDG_CACHE_HOME"};
#endif
  for (const char* name : names) {
    const char* old = std::getenv(name);
    // Copied into a string because getenv's pointer may go stale once setVariable runs; nullopt
    // marks a variable to unset again.
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setVariable(name, folder.string());
  }
}

OwnCacheFolder::~OwnCacheFolder() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) setVariable(it->first, it->second);
}

}  // namespace tablarium::testing
