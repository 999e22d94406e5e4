// The cell-list reader over a file, and single VALUE/TYPE pairs.
#include <stdexcept>

#include "fuzz/fuzz_util.h"
#include "spreadsheet/io/cell_list_reader.h"
#include "spreadsheet/io/csv_data_handler.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  // The reader takes a path, so the input goes through a scratch file.
  const std::string path = fuzz::writeScratch("list.csv", text);
  (void)isCellListFile(path);
  Sheet sheet("Sheet1");
  try {
    // Refusing the input with an exception is a valid outcome; a crash or a sanitizer report is
    // what counts.
    CSVDataHandler().readCellList(sheet, path);
  } catch (const std::exception&) {
  }
  const std::vector<std::string> fields = splitCellListLine(text);
  // The pair needs two fields, so shorter lines are skipped before indexing.
  if (fields.size() >= 2) {
    try {
      (void)typedValueFromName(fields[0], fields[1]);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
