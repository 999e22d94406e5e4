/*
 * Computes hashes for the cell, style, metadata and layout records, names alignments, and tells
 * whether a metadata record still holds nothing but defaults. Each hash starts at zero and folds
 * its fields in a fixed order, and Cell::hash builds on the hashes of its three parts. A field
 * added to a record joins its defaulted equality at once, but reaches the hash, and isDefault for
 * metadata, only when it is added here by hand.
 */
#include "spreadsheet/core/cell.h"

#include "spreadsheet/core/hash_util.h"

namespace tablarium {

std::string alignmentName(Alignment a) {
  switch (a) {
    case Alignment::Left:
      return "Left";
    case Alignment::Center:
      return "Center";
    case Alignment::Right:
      return "Right";
    case Alignment::Justify:
      return "Justify";
    case Alignment::Top:
      return "Top";
    case Alignment::Middle:
      return "Middle";
    case Alignment::Bottom:
      return "Bottom";
  }
  // Reached for a number outside 0-6, which the int32_t-backed enum can hold: 9 gives
  // "cast(Alignment)9".
  return "cast(Alignment)" + std::to_string(static_cast<std::int32_t>(a));
}

std::size_t CellStyle::hash() const noexcept {
  std::size_t h = 0;
  hashField(h, textColor);
  hashField(h, backgroundColor);
  hashField(h, static_cast<std::int32_t>(horizontalAlign));
  hashField(h, static_cast<std::int32_t>(verticalAlign));
  hashField(h, bold);
  hashField(h, italic);
  hashField(h, underline);
  hashField(h, strikethrough);
  hashField(h, wrapText);
  // 0.0 and -0.0 are equal, so they must hash alike.
  hashField(h, fontSize == 0.0f ? 0.0f : fontSize);
  hashField(h, fontFamily);
  hashField(h, numberFormat);
  hashField(h, locked);
  hashField(h, hidden);
  hashField(h, shrinkToFit);
  hashField(h, rightToLeft);
  return h;
}

std::size_t CellMetadata::hash() const noexcept {
  std::size_t h = 0;
  hashField(h, comment);
  hashField(h, locked);
  hashField(h, hidden);
  hashField(h, dirty);
  hashField(h, validation);
  // std::map iterates in key order, so two equal maps feed their pairs in the same sequence
  // whatever order they were filled in.
  for (const auto& [k, v] : properties) {
    hashField(h, k);
    hashField(h, v);
  }
  return h;
}

namespace {
// NaN is the one value unequal to itself, so the second half treats two NaN bounds as the same;
// with == alone, a rule whose unset bounds are NaN would never count as default.
bool sameBound(double a, double b) noexcept {
  return a == b || (a != a && b != b);
}
}  // namespace

bool CellMetadata::isDefault() const noexcept {
  // Built once, on first use, and kept as the reference for the rule's defaults.
  static const ValidationRule d;
  const ValidationRule& r = validation;
  return comment.empty() && !locked && !hidden && !dirty && properties.empty() &&
         r.type == d.type && r.listValues.empty() && sameBound(r.minValue, d.minValue) &&
         sameBound(r.maxValue, d.maxValue) && r.minDate == d.minDate && r.maxDate == d.maxDate &&
         r.minLength == d.minLength && r.maxLength == d.maxLength && r.furtherText1.empty() &&
         r.listFlag == d.listFlag && r.formula.empty() && r.furtherText2.empty();
}

std::size_t CellData::hash() const noexcept {
  std::size_t h = 0;
  hashField(h, value);
  hashField(h, formula);
  return h;
}

std::size_t Cell::hash() const noexcept {
  std::size_t h = 0;
  hashCombine(h, data.hash());
  hashCombine(h, style.hash());
  hashCombine(h, metadata.hash());
  return h;
}

std::size_t ColumnMetadata::hash() const noexcept {
  std::size_t h = 0;
  hashField(h, width == 0.0f ? 0.0f : width);
  hashField(h, fontFamily);
  hashField(h, hidden);
  hashField(h, static_cast<std::int32_t>(type));
  hashField(h, validation);
  return h;
}

std::size_t RowMetadata::hash() const noexcept {
  std::size_t h = 0;
  hashField(h, height == 0.0f ? 0.0f : height);
  hashField(h, hidden);
  return h;
}

std::size_t TableSettings::hash() const noexcept {
  std::size_t h = 0;
  hashField(h, defaultColumnWidth == 0.0f ? 0.0f : defaultColumnWidth);
  hashField(h, defaultFontFamily);
  hashField(h, maxColumns);
  hashField(h, maxRows);
  hashField(h, static_cast<std::int32_t>(defaultColumnType));
  return h;
}

}  // namespace tablarium
