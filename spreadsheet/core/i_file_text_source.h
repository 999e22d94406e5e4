#pragma once
// What a sheet read from a file keeps of the file's own text so that a save can write it back:
// the text a cell's value was read from, and whether the file began with a byte order mark.
// Writers probe a sheet for it; a sheet without it is written from its values alone.
#include <optional>
#include <string>

#include "spreadsheet/core/cell_address.h"

namespace tablarium {

class IFileTextSource {
 public:
  virtual ~IFileTextSource() = default;
  // The file text of the cell's value while no write has replaced the value; nullopt otherwise.
  virtual std::optional<std::string> getCellSourceText(const CellAddress& address) const = 0;
  virtual bool hasSourceByteOrderMark() const = 0;
};

}  // namespace tablarium
