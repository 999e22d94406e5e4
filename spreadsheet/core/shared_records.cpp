/*
 * Folds each record's fields into one hash. A new field joins the defaulted equality by itself,
 * but affects the hash only once it is added here.
 */
#include "spreadsheet/core/shared_records.h"

#include "spreadsheet/core/hash_util.h"

namespace tablarium {

std::size_t VisibilityInfo::hash() const noexcept {
  std::size_t h = 0;
  hashField(h, isVisible);
  hashField(h, reason);
  return h;
}

std::size_t MergedAreaInfo::hash() const noexcept {
  std::size_t h = 0;
  hashField(h, range);
  hashField(h, value);
  hashField(h, text);
  hashField(h, style);
  return h;
}

std::size_t SearchResult::hash() const noexcept {
  std::size_t h = 0;
  hashField(h, address);
  hashField(h, text);
  hashField(h, flag);
  return h;
}

}  // namespace tablarium
