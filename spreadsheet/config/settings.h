#pragma once
// Process-wide engine settings: compiled-in defaults, fixed before the engine is first used and
// only read afterwards, so no lock. Only DEBUG has a reader (debugLog); the sheet's limits and the
// other sizes are constants of the code that uses them, not reads of this block.
#include <cstdint>

#include "platform/log.h"

namespace tablarium {

struct EngineSettings {
  bool DEBUG = false;  // switches debugLog on
  bool VERBOSE_LOGGING = false;
  bool AUTO_RECALCULATE = true;
  std::int64_t UNDO_LIMIT = 100;
  std::int64_t RECALC_DELAY_MS = 100;
  std::int64_t MAX_ROWS = 1'048'576;
  std::int64_t MAX_COLUMNS = 16'384;
  std::int64_t MAX_FORMULA_LENGTH = 10'000;
  std::int64_t CELL_CACHE_SIZE = 1'024;
  std::int64_t IMPORT_BATCH_ROWS = 1'000;
  std::int64_t MAX_SEARCH_RESULTS = 10'000;
  bool ENABLE_MULTITHREADING = true;
  std::int64_t AUTO_SAVE_INTERVAL_S = 100;
  bool ENABLE_FORMULA_CACHE = true;
  bool ENABLE_COMPRESSION = true;
  std::int64_t READ_BUFFER_SIZE = 4'096;
  std::int64_t WRITE_BUFFER_SIZE = 4'096;
  std::int64_t MAX_MEMORY_BYTES = 100 * 1'048'576;
  std::int64_t WORKER_THREADS = 0;
  std::int64_t PREFETCH_PAGES = 4;
  std::int64_t PROGRESS_INTERVAL_ROWS = 1'000;
};

namespace detail {
extern const EngineSettings processSettings;
}  // namespace detail

// The block in force for the process.
inline const EngineSettings& engineSettings() noexcept {
  return detail::processSettings;
}

// With `settings.DEBUG` on: one line, "[DEBUG] " and the texts one after the other. Otherwise
// nothing. The logging module's switch silences it like every other line.
template <class... Texts>
void debugLogUnder(const EngineSettings& settings, const Texts&... texts) {
  if (settings.DEBUG && platform::logEnabled())
    platform::detail::logConcat(platform::LogStream::Out, "[DEBUG] ", texts...);
}

// debugLogUnder with the process's block.
template <class... Texts>
void debugLog(const Texts&... texts) {
  debugLogUnder(engineSettings(), texts...);
}

}  // namespace tablarium
