#pragma once
// Building a table from a CSV file and putting it into a handle: shared by the synchronous loads
// and the background load.
#include <atomic>
#include <cstdint>
#include <string>

#include "c_api/handle.h"
#include "spreadsheet/io/csv_bulk_import.h"

namespace tablarium {
class PersistenceService;
}

namespace tablarium::capi {

struct ImportOutcome {
  SS_Error code = SS_OK;  // -8 no active sheet, -6 the import failed
  std::string message;
};

// Imports `path` into a new workbook and binds it in `out`. Needs no handle lock: the new table
// is nobody else's yet.
ImportOutcome importTable(PersistenceService& persistence, const std::string& path,
                          const std::atomic<std::uint8_t>* cancel, ImportProgressCallback progress,
                          TableObjects& out);

// Stops the index tasks of the handle's table before it is replaced (writer side held).
void stopIndexTasks(SpreadsheetWrapper* h) noexcept;

// The number of a table load asked for now; later loads get larger ones.
std::uint64_t askLoad(SpreadsheetWrapper* h) noexcept;

// Whether a load asked for after load `load` has put its table in (writer side held): the host
// shows the file it asked for last, so the earlier load must not replace that table.
bool laterLoadIn(const SpreadsheetWrapper* h, std::uint64_t load) noexcept;

// Puts `fresh`, the table of load `load`, in place of the handle's table (writer side held) and
// returns the old one, to be handed to disposeTable once the lock is released: destroying a
// large table takes a while. The find-next cache, the visible rows and pending batch edits
// belong to the old table and go.
TableObjects installTable(SpreadsheetWrapper* h, TableObjects fresh, std::string filePath,
                          std::uint64_t load);

// Waits for the table's index work and destroys it; no handle lock may be held.
void disposeTable(TableObjects table) noexcept;

}  // namespace tablarium::capi
