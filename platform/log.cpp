/*
 * Builds each log line as one string and, under a single process-wide mutex, hands it to the
 * innermost live capture or writes it to stdout or stderr. Formatted messages end up in the same
 * plain write. Captures form a stack linked through the previous one, so they must be destroyed in
 * reverse order of construction.
 */
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>

namespace tablarium::platform {
namespace {

// Guards the destination and keeps lines from different threads from interleaving.
std::mutex& writeMutex() {
  static std::mutex m;
  return m;
}

ScopedLogCapture* currentCapture = nullptr;  // guarded by writeMutex()

}  // namespace

void setLogEnabled(bool on) noexcept {
  detail::logSwitch.store(on, std::memory_order_relaxed);
}

void setValueLogEnabled(bool on) noexcept {
  detail::valueLogSwitch.store(on, std::memory_order_relaxed);
}

void logWrite(LogStream stream, std::string_view tag, std::string_view message) {
  std::string line;
  // The extra byte is for the newline, so adding it under the lock needs no reallocation.
  line.reserve(tag.size() + message.size() + 1);
  line.append(tag).append(message);
  std::lock_guard lock(writeMutex());
  if (currentCapture != nullptr) {
    // Takes the capture's own mutex while writeMutex() is held; keep that order. Holding
    // writeMutex() here also makes a capture's destructor wait until the record is stored.
    currentCapture->add(stream, std::move(line));
    return;
  }
  line.push_back('\n');
  std::FILE* f = stream == LogStream::Err ? stderr : stdout;
  std::fwrite(line.data(), 1, line.size(), f);
}

void logWriteF(LogStream stream, std::string_view tag, const char* format, ...) {
  char small[256];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The first vsnprintf uses up `args`, so a second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    logWrite(stream, tag, format);  // a broken format still leaves a trace
    return;
  }
  // `n` leaves out the terminating zero: 255 characters still fit in `small`, while 256 need the
  // second pass with a 257-byte buffer.
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(again);
    logWrite(stream, tag, std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, again);
  va_end(again);
  big.resize(static_cast<std::size_t>(n));
  logWrite(stream, tag, big);
}

ScopedLogCapture::ScopedLogCapture(bool enable) : previousSwitch_(logEnabled()) {
  {
    std::lock_guard lock(writeMutex());
    previous_ = currentCapture;
    currentCapture = this;
  }
  // Switched only once the capture is installed, so lines this enables don't slip out to the
  // standard streams; the destructor undoes the two in reverse.
  setLogEnabled(enable);
}

ScopedLogCapture::~ScopedLogCapture() {
  setLogEnabled(previousSwitch_);
  std::lock_guard lock(writeMutex());
  currentCapture = previous_;
}

void ScopedLogCapture::add(LogStream stream, std::string text) {
  std::lock_guard lock(mutex_);
  records_.push_back({stream, std::move(text)});
}

std::vector<LogRecord> ScopedLogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> ScopedLogCapture::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(records_.size());
  for (const auto& r : records_) out.push_back(r.text);
  return out;
}

void ScopedLogCapture::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace tablarium::platform
