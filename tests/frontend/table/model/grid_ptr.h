#pragma once
// A grid that destroys itself, for the front-end model tests.
#include <memory>

#include "frontend/table/model/grid_core.h"

namespace tablarium::frontend::testing {

struct GridDeleter {
  void operator()(Grid* grid) const { Grid_Destroy(grid); }
};
using GridPtr = std::unique_ptr<Grid, GridDeleter>;

// Rows are grown after creation: the local cell store is sized only at creation, and tall
// tables have none.
inline GridPtr MakeTallGrid(int cols, int rows) {
  GridPtr grid(Grid_Create(cols, 0));
  if (grid != nullptr && !EnsureGridSize(grid.get(), cols, rows)) grid.reset();
  return grid;
}

}  // namespace tablarium::frontend::testing
