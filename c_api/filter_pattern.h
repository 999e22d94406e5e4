#pragma once
// The short filter texts the grid's filter row accepts, read by the type of the column.
#include <string>
#include <string_view>

#include "c_api/tablarium.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/services/search/filter_criteria.h"

namespace tablarium::capi {

struct PatternParse {
  SS_Error code = SS_OK;  // SS_ERROR_PARSE_ERROR with `message` when the text does not read
  std::string message;
  FilterCriteria criteria;
};

// `pattern` is already trimmed and not empty.
PatternParse parseFilterPattern(std::string_view pattern, CellType columnType);

// The criterion of an SS_FilterCriteria record; kinds outside 0-13 give false.
bool criteriaFromRecord(const SS_FilterCriteria& record, FilterCriteria& out);

std::string_view trimmed(std::string_view text);

}  // namespace tablarium::capi
