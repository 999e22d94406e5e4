#pragma once
// Reads a cell list into a sheet in pieces on the shared pool. The bytes come from a producer on
// a thread of its own (a file read, a member being inflated) and are taken in windows of a few
// MB. The calling thread cuts each window at line starts, where possible at a change of row; the
// pool splits each piece into records, parses them and lays them out for the store. A cut that
// fell inside a quoted field shows when the piece before it ends elsewhere; that piece is then
// read again from where its predecessor really ended. The calling thread stores the pieces in
// order. A piece whose cells come row by row into rows below everything stored goes to the store
// in one write (CsvImportTarget::handOverPreparedRows, which a sheet that started empty stores in
// the background, column by column); any other piece is written cell by cell once the background
// store has ended. The sheet ends as readCellListFile with per-cell writes would leave it.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "spreadsheet/io/cell_list_reader.h"
#include "spreadsheet/io/csv_import_target.h"

namespace tablarium {

// Takes the cell list's bytes in order, in pieces of any size.
using CellListByteSink = std::function<void(std::string_view bytes)>;
// Writes the whole cell list through the sink. It runs on a thread of its own while the bytes
// are parsed; what it throws reaches the caller of readCellListInto.
using CellListProducer = std::function<void(const CellListByteSink& write)>;

// Room in the reader's buffers for the next bytes of the cell list, for a producer that writes
// them in place (a member inflated in blocks side by side) instead of handing over copies.
class CellListRoom {
 public:
  // Room for the next `n` bytes, after all room given before; it may be asked several times
  // ahead of the filling.
  virtual char* take(std::size_t n) = 0;
  // The oldest room given and not yet reported now holds its bytes.
  virtual void filled() = 0;

 protected:
  ~CellListRoom() = default;
};
// Writes the whole cell list into room it takes, on a thread of its own; every room it took is
// filled when it returns. What it throws reaches the caller of readCellListInto.
using CellListRoomProducer = std::function<void(CellListRoom& room)>;

// Throws "Cannot open file: " + path when the file cannot be opened.
void readCellListInto(const std::string& path, const CellListOptions& options,
                      CsvImportTarget& target);

// How the bytes are cut: the window taken at a time and the size a piece of it aims at. Tests
// make them small to put many edges into a small input.
struct CellListCuts {
  std::size_t windowBytes = std::size_t{16} << 20;
  std::size_t pieceBytes = std::size_t{1} << 20;
};

void readCellListInto(const CellListProducer& produce, const CellListOptions& options,
                      CsvImportTarget& target, const CellListCuts& cuts = {});
void readCellListInto(const CellListRoomProducer& produce, const CellListOptions& options,
                      CsvImportTarget& target, const CellListCuts& cuts = {});

}  // namespace tablarium
