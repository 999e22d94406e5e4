// Records of an in-memory buffer, split into fields, each converted by inference and by type.
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "spreadsheet/io/csv_conversions.h"
#include "spreadsheet/io/csv_record_reader.h"
#include "spreadsheet/io/csv_text.h"

using namespace tablarium;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view buf = fuzz::asText(data, size);
  // The first byte picks the delimiter and stays in the data, so ";a;b" is split at semicolons and
  // starts with an empty field. Empty input falls back to the comma.
  const char delimiter =
      size > 0 && (data[0] == ';' || data[0] == '\t') ? static_cast<char>(data[0]) : ',';
  const CsvRecordScanner scanner(delimiter);
  std::vector<std::string_view> fields;
  std::string scratch;
  std::size_t pos = 0;
  CsvRecord record;
  // The scanner moves pos forward itself, and the loop relies on that to end.
  while (scanner.next(buf, pos, true, record)) {
    splitCsvRecord(trimCsvText(record.text), delimiter, fields, scratch);
    for (std::string_view f : fields) {
      ConvertedField c;
      convertByInference(f, c);
      (void)c.toValue();
      for (CellType t : {CellType::Number, CellType::Boolean, CellType::Date, CellType::Time,
                         CellType::DateTime, CellType::Error, CellType::Text}) {
        // The same field object serves every type in turn, so state left over from one conversion
        // would show up in the next value.
        convertByType(f, t, c);
        CellValue v = c.toValue();
        std::string text;
        if (v.isNumber()) appendNumberText(text, v);
      }
      std::string quoted;
      appendCsvField(quoted, f, delimiter);
    }
  }
  return 0;
}
