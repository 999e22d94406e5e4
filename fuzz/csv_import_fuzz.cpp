// A file through the product's import, written back as a grid and imported again: the cells must
// come back as they were, on the same rows. (The file's own texts may not all survive: blanks
// holding a lone CR around an unquoted field are dropped, the value kept.) Without type detection
// the second load must equal the first exactly; with it, a blank line the save leaves (a line of
// only
// "" becomes an empty line) may shift the detector's sample, so only the counts are compared.
#include <cstdlib>

#include "fuzz/fuzz_util.h"
#include "spreadsheet/io/csv_writers.h"
#include "spreadsheet/services/persistence/persistence_service.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;

namespace {

std::uint64_t nonEmptyCells(const Sheet& sheet) {
  std::uint64_t n = 0;
  sheet.forEachStoredCellInRange(sheet.getUsedRange(),
                                 [&](const CellAddress&, const CellValue& v, std::string_view f) {
                                   if (!v.isEmpty() || !f.empty()) ++n;
                                   return true;
                                 });
  return n;
}

bool sameCells(const Sheet& a, const Sheet& b) {
  const CellRange ra = a.getUsedRange();
  const CellRange rb = b.getUsedRange();
  const std::int64_t rows = std::max(ra.end.row.asInt(), rb.end.row.asInt());
  const std::int64_t cols = std::max(ra.end.col.asInt(), rb.end.col.asInt());
  for (std::int64_t r = 0; r <= rows; ++r) {
    for (std::int64_t c = 0; c <= cols; ++c) {
      const CellAddress at(static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c));
      const CellValue va = a.getCellValue(at);
      const CellValue vb = b.getCellValue(at);
      // NaN never equals itself; the import never makes one, but compare texts to be sure.
      if (!(va == vb) && va.toString() != vb.toString()) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = fuzz::writeScratch("in.csv", fuzz::asText(data, size));
  const std::string out = fuzz::scratchPath("out.csv");
  PersistenceService service;
  for (const bool detect : {false, true}) {
    Sheet first("Sheet1");
    if (!service.importCSV(first, in, true, detect, nullptr, {}).isOk()) return 0;
    if (!service.exportSheetCSV(&first, out).isOk()) std::abort();
    Sheet second("Sheet1");
    if (!service.importCSV(second, out, true, detect, nullptr, {}).isOk()) std::abort();
    if (nonEmptyCells(first) != nonEmptyCells(second)) std::abort();
    if (!detect && !sameCells(first, second)) std::abort();
  }
  return 0;
}
