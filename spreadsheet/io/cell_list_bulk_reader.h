#pragma once
// Reads a cell list into a sheet in pieces on the shared pool. The calling thread cuts the file
// into runs of whole records, where possible at a change of row; the pool parses each run and
// lays it out for the store; the calling thread stores the runs in file order. A run whose
// cells come row by row into rows below everything stored goes to the store in one write
// (CsvSheetTarget::storePreparedRows); any other run is written cell by cell in file order. The
// sheet ends as readCellListFile with per-cell writes would leave it.
#include <string>

#include "spreadsheet/io/cell_list_reader.h"
#include "spreadsheet/io/csv_import_target.h"

namespace tablarium {

// Throws "Cannot open file: " + path when the file cannot be opened.
void readCellListInto(const std::string& path, const CellListOptions& options,
                      CsvSheetTarget& target);

}  // namespace tablarium
