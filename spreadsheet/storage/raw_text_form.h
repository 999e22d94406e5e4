#pragma once
// The common shapes of the file text a number or a date-time was read from, named by one byte so
// that a column full of them keeps no text per cell: "a number printed fixed with k fraction
// digits" ("6.00") and "a date-time with a blank between date and time". A value together with
// its form stands for the value carrying that text as its raw text.
#include <cstdint>
#include <string>
#include <string_view>

#include "spreadsheet/core/cell_value.h"

namespace tablarium {

enum class RawTextForm : std::uint8_t {
  None = 0,           // no raw text beside the value's own fields
  DateTimeSpace = 1,  // "yyyy-mm-dd hh:mm:ss" as the display would print it, blank for "T"
  FixedFirst = 2,     // FixedFirst + k: the number printed fixed with k fraction digits
};

inline constexpr int kMaxRawFixedDigits = 31;

inline RawTextForm fixedRawTextForm(int digits) noexcept {
  return static_cast<RawTextForm>(static_cast<int>(RawTextForm::FixedFirst) + digits);
}
// k of a fixed form, or -1 for any other form.
inline int rawFixedDigits(RawTextForm form) noexcept {
  const int k = static_cast<int>(form) - static_cast<int>(RawTextForm::FixedFirst);
  return k >= 0 && k <= kMaxRawFixedDigits ? k : -1;
}

// Appends the text `form` stands for beside `plain` (a Number for a fixed form, a DateTime for
// DateTimeSpace); false, with nothing appended, when the form does not fit the value.
bool appendRawTextForm(std::string& out, const CellValue& plain, RawTextForm form);
// Sets the form's text as the value's raw text; nothing changes when the form does not fit.
void applyRawTextForm(CellValue& value, RawTextForm form);
// The form whose text equals the value's raw text, None when no form rebuilds it (or the value
// has none).
RawTextForm rawTextFormOf(const CellValue& value);

}  // namespace tablarium
