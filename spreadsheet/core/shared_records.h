#pragma once
// Small records passed between the facade, the services and the front-end.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/color.h"

namespace tablarium {

// Shown or hidden state of a row or column; the hide command's reason is "manual".
struct VisibilityInfo {
  bool isVisible = true;
  std::string reason;

  static VisibilityInfo visible() { return VisibilityInfo{true, {}}; }
  static VisibilityInfo hidden(std::string reason) {
    return VisibilityInfo{false, std::move(reason)};
  }
  std::size_t hash() const noexcept;
  friend bool operator==(const VisibilityInfo&, const VisibilityInfo&) = default;
};

// One merged region as handed out: its range, the main (top-left) cell's value, a text no
// producer fills, and the main cell's colours.
struct MergedAreaInfo {
  CellRange range;
  CellValue value;
  std::string text;
  ConditionalStyle style;

  std::size_t hash() const noexcept;
  friend bool operator==(const MergedAreaInfo&, const MergedAreaInfo&) = default;
};

struct SearchResult {
  CellAddress address;
  std::string text;
  bool flag = false;

  std::size_t hash() const noexcept;
  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

}  // namespace tablarium

template <>
struct std::hash<tablarium::VisibilityInfo> {
  std::size_t operator()(const tablarium::VisibilityInfo& v) const noexcept { return v.hash(); }
};
template <>
struct std::hash<tablarium::MergedAreaInfo> {
  std::size_t operator()(const tablarium::MergedAreaInfo& v) const noexcept { return v.hash(); }
};
template <>
struct std::hash<tablarium::SearchResult> {
  std::size_t operator()(const tablarium::SearchResult& v) const noexcept { return v.hash(); }
};
