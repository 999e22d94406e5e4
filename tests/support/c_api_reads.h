#pragma once
// Small pieces the C interface tests share around their reads.
#include <chrono>
#include <thread>

#include "c_api/tablarium.h"

namespace tablarium::testing {

// Search options over the whole sheet.
inline SS_SearchOptions noRange() {
  SS_SearchOptions o{};
  o.start_row = o.start_col = o.end_row = o.end_col = -1;
  return o;
}

// Waits, for at most about ten seconds, until no index of the table is being built.
inline void waitForIndexes(SpreadsheetWrapper* h) {
  for (int i = 0; i < 5000 && ss_is_index_rebuilding(h) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace tablarium::testing
