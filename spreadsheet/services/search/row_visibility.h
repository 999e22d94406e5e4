#pragma once
// What the search engine asks of a row filter; the filter service lives above the engine.
#include <cstdint>

namespace tablarium {

class IRowVisibility {
 public:
  virtual ~IRowVisibility() = default;
  virtual bool isRowVisible(std::uint64_t row) const = 0;
  // False when no row is hidden, so a search need not ask row by row.
  virtual bool hidesAnyRow() const { return true; }
};

}  // namespace tablarium
