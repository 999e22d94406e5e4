// JSON text read as a cell value and as column types.
#include <stdexcept>

#include "fuzz/fuzz_util.h"
#include "spreadsheet/core/cell_value_json.h"
#include "spreadsheet/core/json_text.h"
#include "spreadsheet/data_types/column_type_manager.h"

using namespace tablarium;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json json;
  try {
    json = parseJsonText(fuzz::asText(data, size));
  } catch (const std::exception&) {
    return 0;
  }
  // Two separate try blocks, so JSON that is refused as a cell value is still tried as column
  // types. A failure of the parse above ends the run for this input, with nothing to convert.
  try {
    const CellValue v = cellValueFromJSON(json);
    (void)writeJsonText(cellValueToJSON(v));
  } catch (const std::exception&) {
  }
  try {
    ColumnTypeManager manager;
    manager.fromJSON(json);
    (void)manager.toJSON();
  } catch (const std::exception&) {
  }
  return 0;
}
