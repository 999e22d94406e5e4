/*
 * Prints formatted messages to standard output or, after Logger_Init has stored a path, appends
 * them to that file with a time and a level tag. Logger_Print chooses the mode from an atomic flag
 * before it touches the lock. In file mode the file is opened and closed for each line, so no
 * handle is held between calls. Logger_Shutdown only clears the flag, which sends later messages
 * to standard output again.
 */
#include "frontend/common/model/logger.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "frontend/common/model/file_open.h"

namespace {

char g_path[256] = "";
int g_minLevel = 0;
std::atomic<bool> g_loggerOn{false};
std::mutex g_loggerLock;

}  // namespace

const char* Logger_LevelName(int level) {
  switch (level) {
    case LOG_LEVEL_DEBUG:
      return "[DEBUG]";
    case LOG_LEVEL_INFO:
      return "[INFO] ";
    case LOG_LEVEL_WARN:
      return "[WARN] ";
    case LOG_LEVEL_ERROR:
      return "[ERROR]";
    default:
      return "[?????]";
  }
}

void Logger_FormatTimestamp(char* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Seconds and milliseconds come from the same clock reading, so they describe one instant.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  std::snprintf(buffer, capacity, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms.count()));
}

bool Logger_Init(const char* path, int minLevel) {
  // The bound leaves room for the terminator: 255 bytes fit, 256 are refused and the earlier
  // settings stay.
  if (path == nullptr || std::strlen(path) >= sizeof g_path) return false;
  std::lock_guard<std::mutex> hold(g_loggerLock);
  std::memcpy(g_path, path, std::strlen(path) + 1);
  g_minLevel = minLevel;
  g_loggerOn = true;
  return true;
}

void Logger_Shutdown() {
  std::lock_guard<std::mutex> hold(g_loggerLock);
  g_loggerOn = false;
}

void Logger_Print(int level, const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  // The minimum level is not applied in this mode.
  if (!g_loggerOn) {
    std::vfprintf(stdout, format, args);
    va_end(args);
    return;
  }
  std::unique_lock<std::mutex> hold(g_loggerLock, std::try_to_lock);
  if (level < g_minLevel || !hold.owns_lock()) {
    va_end(args);
    return;
  }
  if (std::FILE* file = OpenForAppend(g_path)) {
    char stamp[64];
    Logger_FormatTimestamp(stamp, sizeof stamp);
    std::fprintf(file, "[%s] %s ", stamp, Logger_LevelName(level));
    std::vfprintf(file, format, args);
    const std::size_t length = std::strlen(format);
    // The test reads the format, not the formatted text. The empty format is caught first because
    // length - 1 would wrap.
    if (length == 0 || format[length - 1] != '\n') std::fputc('\n', file);
    std::fclose(file);
  }
  va_end(args);
}
