/*
 * Hashes validation rules and check results by mixing their fields, one after another, into a
 * running value that starts at zero.
 */
#include "spreadsheet/core/validation_records.h"

#include "spreadsheet/core/hash_util.h"

namespace tablarium {
namespace {

void hashDate(std::size_t& h, const Date& d) {
  hashField(h, d.year);
  hashField(h, d.month);
  hashField(h, d.day);
}

}  // namespace

// Equality compares the fields one by one, so a field may be left out of the hash, but nothing
// that equality ignores may be mixed in, or equal rules could hash differently.
std::size_t ValidationRule::hash() const noexcept {
  std::size_t h = 0;
  hashField(h, static_cast<std::int32_t>(type));
  for (const auto& v : listValues) hashField(h, v);
  hashField(h, minValue);
  hashField(h, maxValue);
  hashDate(h, minDate);
  hashDate(h, maxDate);
  hashField(h, minLength);
  hashField(h, maxLength);
  hashField(h, furtherText1);
  hashField(h, listFlag);
  hashField(h, formula);
  hashField(h, furtherText2);
  return h;
}

std::size_t ValidationResult::hash() const noexcept {
  std::size_t h = 0;
  hashField(h, valid);
  hashField(h, message);
  for (const auto& d : details) hashField(h, d);
  return h;
}

}  // namespace tablarium
