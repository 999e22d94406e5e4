#pragma once
// What the search engine asks of a row filter; the filter service lives above the engine.
#include <cstdint>

namespace tablarium {

class IRowVisibility {
 public:
  virtual ~IRowVisibility() = default;
  virtual bool isRowVisible(std::uint64_t row) const = 0;
};

}  // namespace tablarium
