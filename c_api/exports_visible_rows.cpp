// Mapping between logical (visible) rows and the sheet's rows. Failures are -1 and leave the
// error slot alone.
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/visible_rows.h"

using namespace tablarium::capi;

extern "C" {

SS_API int32_t ss_logical_to_physical_row(SpreadsheetWrapper* h, int32_t logical_index) {
  if (h == nullptr || logical_index < 0) return -1;
  try {
    ReadHold hold(h, false);
    return logicalToPhysicalRow(h, logical_index);
  } catch (...) {
    // -1 is the mapping's "no such row" answer; the mappings set no error.
    return -1;
  }
}

SS_API int32_t ss_physical_to_logical_row(SpreadsheetWrapper* h, int32_t physical_row) {
  if (h == nullptr || physical_row < 0) return -1;
  try {
    ReadHold hold(h, false);
    return physicalToLogicalRow(h, physical_row);
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
