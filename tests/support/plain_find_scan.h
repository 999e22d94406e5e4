#pragma once
// The find as plainly as it can be said, for tests to hold the engine's finds to: every address
// of the used range, row by row, matched on the text the cell shows.
#include <string>
#include <vector>

#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::test_support {

inline std::vector<std::string> plainFindScan(const Sheet& sheet, const std::string& query,
                                              bool caseSensitive, bool wholeCell) {
  const std::string q = caseSensitive ? query : foldCase(query);
  std::vector<std::string> out;
  sheet.getUsedRange().forEachCell([&](const CellAddress& a) {
    const CellValue v = sheet.getCellValue(a);
    if (v.isEmpty()) return 0;
    const std::string t = caseSensitive ? v.toString() : foldCase(v.toString());
    const bool hit = wholeCell ? t == q
                     : q.find('%') != std::string::npos
                         ? matchesPattern(t, q)
                         : !t.empty() && t.find(q) != std::string::npos;
    if (hit) out.push_back(a.toString());
    return 0;
  });
  return out;
}

}  // namespace tablarium::test_support
