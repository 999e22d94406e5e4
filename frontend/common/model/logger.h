#pragma once
// The front-end's diagnostic lines. Console mode (the only one the program uses): the formatted
// message goes to standard output unchanged, which the entry point sends to the null device. File
// mode (Logger_Init): timestamped, tagged lines appended to a file. Callable from any thread;
// a writer never waits: a line that finds the file busy is dropped.
//
// Formats are constant strings (the compiler checks them); texts from the engine or the user go
// in only as %s / %ls arguments, bounded with a precision where they may be long.
#include <cstddef>

enum LogLevel { LOG_LEVEL_DEBUG = 0, LOG_LEVEL_INFO = 1, LOG_LEVEL_WARN = 2, LOG_LEVEL_ERROR = 3 };

#if defined(__GNUC__)
#define TABLARIUM_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define TABLARIUM_PRINTF(fmt, args)
#endif

void Logger_Print(int level, const char* format, ...) TABLARIUM_PRINTF(2, 3);
// "[DEBUG]", "[INFO] ", "[WARN] ", "[ERROR]"; "[?????]" for any other level.
const char* Logger_LevelName(int level);
// Local time as "YYYY-MM-DD hh:mm:ss.mmm", cut to the capacity.
void Logger_FormatTimestamp(char* buffer, std::size_t capacity);
// Switches to file mode: lines at minLevel or above are appended to path (UTF-8). False when the
// path does not fit the 256-byte field.
bool Logger_Init(const char* path, int minLevel);
void Logger_Shutdown();
