#pragma once
// Shared by the column index tests: columns written as short lists, and byte literals.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "spreadsheet/services/indexing/columns/column_index_types.h"

namespace tablarium::index_test {

// nullptr is an empty cell.
inline ColumnValues texts(std::initializer_list<const char*> list) {
  ColumnValues out;
  for (const char* t : list) out.push_back(t ? CellValue(t) : CellValue());
  return out;
}

inline IndexBytes bytes(std::initializer_list<int> list) {
  IndexBytes out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

inline IndexBytes concat(std::initializer_list<IndexBytes> parts) {
  IndexBytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace tablarium::index_test
