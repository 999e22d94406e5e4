#pragma once
// The upper-case words the workbook metadata stores for cell types, alignments and typed
// values, and back. None of these fails on any text.
#include <string>
#include <string_view>

#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_value.h"

namespace tablarium {

inline constexpr std::string_view kMergedMarker = "__MERGED__";

// "EMPTY", "TEXT", "NUMBER", "BOOLEAN", "DATE", "TIME", "DATETIME", "ERROR", "FORMULA", "GEOPOINT".
std::string_view cellTypeToString(CellType type) noexcept;
// "LEFT", "CENTER", "RIGHT", "JUSTIFY", "TOP", "MIDDLE", "BOTTOM".
std::string_view alignmentToString(Alignment alignment) noexcept;
// Any case; an unknown word gives Left.
Alignment alignmentFromString(std::string_view text);
// The value under its TYPE word (any case); a value that does not read under its word becomes
// Text of the whole value (Number 0 for NUMBER).
CellValue parseTypedValue(std::string_view value, std::string_view typeWord);
bool isMergedMarker(std::string_view text) noexcept;
// Standard Base64 with "=" padding, nothing else in between; throws InvalidFormatException
// "Invalid Base64 data" otherwise.
std::string decodeBase64(std::string_view text);

}  // namespace tablarium
