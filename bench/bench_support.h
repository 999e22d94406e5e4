#pragma once
// What several benchmark programs share: loading a CSV file into a sheet through the engine's own
// import, and the process's resident memory (Linux).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "platform/log.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::bench {

// Imports `path` with header and type detection, logging off; prints the error and returns
// false when the import fails.
inline bool loadCsv(Sheet& sheet, const char* path) {
  platform::setLogEnabled(false);
  PersistenceService persistence;
  const Result<void> loaded = persistence.importCSV(sheet, path, true, true, nullptr, {});
  if (!loaded.isOk()) std::fprintf(stderr, "%s\n", loaded.errorText().c_str());
  return loaded.isOk();
}

// Resident and peak resident set in bytes.
inline std::pair<std::uint64_t, std::uint64_t> residentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::uint64_t rss = 0, peak = 0;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stoull(line.substr(6)) * 1024;
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stoull(line.substr(6)) * 1024;
  }
  return {rss, peak};
}

}  // namespace tablarium::bench
