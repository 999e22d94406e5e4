#pragma once
// The one way diagnostic lines leave the engine. A line is the caller's exact tag text followed by
// the message and a newline ("[SHEET WARNING] ..." or "[DEBUG] ..."; the tag carries its own
// trailing blank where the line has one). Lines go to standard output unless a caller asks for
// standard error, each written as one unit.
//
// Use the macros: while logging is switched off they cost one relaxed load and a branch, and
// their arguments are not even evaluated.
//   TBL_LOG("[INFO] ", "Indexes loaded for sheet '", name, "'");
//   TBL_LOGF("[SHEET WARNING] ", "storage.getCell([%d,%d]) took %d ms", row, col, ms);
//   TBL_ERRLOG / TBL_ERRLOGF: the same on standard error.
#include <atomic>
#include <charconv>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tablarium::platform {

enum class LogStream { Out, Err };

namespace detail {
inline std::atomic<bool> logSwitch{true};
inline std::atomic<bool> valueLogSwitch{false};
}  // namespace detail

// The process-wide switch; on by default.
inline bool logEnabled() noexcept {
  return detail::logSwitch.load(std::memory_order_relaxed);
}
void setLogEnabled(bool on) noexcept;

// Lines that would show cell values or search queries need this switch as well: a host's data
// stays out of its output unless someone asks for it. Off by default.
inline bool valueLogEnabled() noexcept {
  return logEnabled() && detail::valueLogSwitch.load(std::memory_order_relaxed);
}
void setValueLogEnabled(bool on) noexcept;

// Writes tag + message + newline as one unit, whatever the switch says (the macros check it).
void logWrite(LogStream stream, std::string_view tag, std::string_view message);

// printf-style message; the switch is not checked here either.
#if defined(__GNUC__)
__attribute__((format(gnu_printf, 3, 4)))
#endif
void logWriteF(LogStream stream, std::string_view tag, const char* format, ...);

namespace detail {

template <class T>
void appendLogPart(std::string& out, const T& part) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    out.append(std::string_view(part));
  } else if constexpr (std::is_same_v<U, char>) {
    out.push_back(part);
  } else if constexpr (std::is_same_v<U, bool>) {
    static_assert(!std::is_same_v<U, bool>, "write a boolean as text explicitly");
  } else if constexpr (std::is_arithmetic_v<U>) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, part);  // shortest round-trip for doubles
    out.append(buf, res.ptr);
  } else {
    static_assert(std::is_arithmetic_v<U>, "log parts are texts, characters or numbers");
  }
}

template <class... Parts>
[[gnu::cold, gnu::noinline]] void logConcat(LogStream stream, std::string_view tag,
                                            const Parts&... parts) {
  std::string message;
  (appendLogPart(message, parts), ...);
  logWrite(stream, tag, message);
}

}  // namespace detail

// A captured line: the tag and message as written, without the newline.
struct LogRecord {
  LogStream stream;
  std::string text;
  friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

// While alive, lines go into this object instead of the standard streams, from every thread.
// Sets the switch to `enable` and puts back the previous switch and destination when destroyed.
// Captures nest; the innermost one receives the lines.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(bool enable = true);
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::vector<LogRecord> records() const;
  std::vector<std::string> lines() const;  // texts only, in order
  void clear();

 private:
  friend void logWrite(LogStream, std::string_view, std::string_view);
  void add(LogStream stream, std::string text);

  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
  ScopedLogCapture* previous_;
  bool previousSwitch_;
};

}  // namespace tablarium::platform

#define TBL_LOG(tag, ...)                                                             \
  do {                                                                                \
    if (::tablarium::platform::logEnabled()) [[unlikely]]                             \
      ::tablarium::platform::detail::logConcat(::tablarium::platform::LogStream::Out, \
                                               tag __VA_OPT__(, ) __VA_ARGS__);       \
  } while (0)

#define TBL_ERRLOG(tag, ...)                                                          \
  do {                                                                                \
    if (::tablarium::platform::logEnabled()) [[unlikely]]                             \
      ::tablarium::platform::detail::logConcat(::tablarium::platform::LogStream::Err, \
                                               tag __VA_OPT__(, ) __VA_ARGS__);       \
  } while (0)

#define TBL_LOGF(tag, ...)                                                                       \
  do {                                                                                           \
    if (::tablarium::platform::logEnabled()) [[unlikely]]                                        \
      ::tablarium::platform::logWriteF(::tablarium::platform::LogStream::Out, tag, __VA_ARGS__); \
  } while (0)

#define TBL_ERRLOGF(tag, ...)                                                                    \
  do {                                                                                           \
    if (::tablarium::platform::logEnabled()) [[unlikely]]                                        \
      ::tablarium::platform::logWriteF(::tablarium::platform::LogStream::Err, tag, __VA_ARGS__); \
  } while (0)
