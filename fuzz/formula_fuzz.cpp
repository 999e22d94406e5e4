// Formula text parsed, then evaluated against a small sheet.
#include <stdexcept>

#include "fuzz/fuzz_util.h"
#include "spreadsheet/formula/formula_parser.h"
#include "spreadsheet/services/data/formula_evaluator.h"
#include "spreadsheet/storage/sheet.h"

using namespace tablarium;

namespace {
// Built once on the first call and kept until the process ends. Inputs share it through a const
// reference, so none has to pay for a new sheet.
const Sheet& smallSheet() {
  static Sheet* sheet = [] {
    auto* s = new Sheet("Sheet1");
    s->setCellValue(CellAddress::parse("A1"), CellValue(1.5));
    s->setCellValue(CellAddress::parse("A2"), CellValue(std::string("text")));
    s->setCellValue(CellAddress::parse("B1"), CellValue(true));
    s->setCellValue(CellAddress::parse("B2"), CellValue(-3.0));
    s->setCellValue(CellAddress::parse("C3"), CellValue(ErrorType::DIV0));
    return s;
  }();
  return *sheet;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  try {
    // Parsed in a try block of its own: text the parser refuses with a runtime_error still goes on
    // to the evaluator below. An exception of another type escapes both blocks and ends the run.
    FormulaParser().parse(text);
  } catch (const std::runtime_error&) {
  }
  static const FormulaEvaluator evaluator;
  try {
    (void)evaluator.evaluate(text, smallSheet(), CellAddress::parse("D4"));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
