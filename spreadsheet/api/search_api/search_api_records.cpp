#include "spreadsheet/api/search_api/search_api_records.h"

#include <stdexcept>
#include <string>

namespace tablarium::api::search_api {

namespace {

// Values are ordered by their numeric value (texts and empty cells count as 0). Only this order
// decides kinds 2 to 5 and 10, so 5 and 5.0 shown with other options count as equal there.
bool less(const CellValue& a, const CellValue& b) {
  return a.toDouble() < b.toDouble();
}

}  // namespace

bool SearchOptions::sameSearchAs(const SearchOptions& o) const noexcept {
  return range == o.range && caseSensitive == o.caseSensitive && wholeCell == o.wholeCell &&
         searchFormulas == o.searchFormulas && searchValues == o.searchValues &&
         spareFlag == o.spareFlag && useRegex == o.useRegex && searchByRows == o.searchByRows &&
         wrapAround == o.wrapAround && (spareValue & 0xFF) == (o.spareValue & 0xFF);
}

void SearchCriteria::checkKind() const {
  if (kind < 0 || kind > kMaxKind) {
    throw std::invalid_argument("Invalid search criteria kind: " + std::to_string(kind));
  }
}

bool SearchCriteria::matches(const CellValue& v) const {
  switch (kind) {
    case 0:
      return v == value1;
    case 1:
      return !(v == value1);
    case 2:
      return less(value1, v);
    case 3:
      return !less(v, value1);
    case 4:
      return less(v, value1);
    case 5:
      return !less(value1, v);
    case 6:
      return v.toString().find(value1.toString()) != std::string::npos;
    case 7:
      return v.toString().find(value1.toString()) == std::string::npos;
    case 8:
      return v.toString().starts_with(value1.toString());
    case 9:
      return v.toString().ends_with(value1.toString());
    case 10:
      return !less(v, value1) && !less(value2, v);
    default:
      checkKind();
      return false;
  }
}

}  // namespace tablarium::api::search_api
