// A file through the product's import, written back as a grid and imported again.
#include <cstdlib>

#include "fuzz/fuzz_util.h"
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = fuzz::writeScratch("in.csv", fuzz::asText(data, size));
  const std::string out = fuzz::scratchPath("out.csv");
  PersistenceService service;
  Sheet first("Sheet1");
  if (!service.importCSV(first, in, true, true, nullptr, {}).isOk()) return 0;
  if (!service.exportSheetCSV(&first, out).isOk()) std::abort();
  Sheet second("Sheet1");
  if (!service.importCSV(second, out, true, true, nullptr, {}).isOk()) std::abort();
  if (nonEmptyCells(first) != nonEmptyCells(second)) std::abort();
  return 0;
}
