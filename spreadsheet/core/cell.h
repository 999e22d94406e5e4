#pragma once
// The cell as the engine passes it around (value, formula text, style, metadata) and the small
// per-column, per-row and per-table layout records. Plain value records: equality compares every
// field in order (floats numerically, so a NaN never equals anything) and the hashes combine the
// same fields, so equal records hash alike.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/color.h"
#include "spreadsheet/core/validation_records.h"

namespace tablarium {

// One type serves both directions.
enum class Alignment : std::int32_t {
  Left = 0,
  Center = 1,
  Right = 2,
  Justify = 3,
  Top = 4,
  Middle = 5,
  Bottom = 6,
};

// The member name, or "cast(Alignment)" followed by the number outside 0-6.
std::string alignmentName(Alignment a);

struct CellStyle {
  Color textColor{0, 0, 0, 255};
  Color backgroundColor{255, 255, 255, 255};
  Alignment horizontalAlign = Alignment::Left;
  Alignment verticalAlign = Alignment::Top;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  // Carried, compared and hashed; nothing sets them yet.
  bool strikethrough = false;
  bool wrapText = false;
  float fontSize = 11.0f;
  std::string fontFamily = "Arial";
  std::string numberFormat;
  bool locked = false;
  bool hidden = false;
  bool shrinkToFit = false;
  bool rightToLeft = false;

  friend bool operator==(const CellStyle&, const CellStyle&) = default;
  std::size_t hash() const noexcept;
};

// Kept by the store as an opaque record; nothing in the engine reads its fields.
struct CellMetadata {
  std::string comment;
  bool locked = false;
  bool hidden = false;
  bool dirty = false;
  ValidationRule validation;
  std::map<std::string, std::string> properties;

  // Field by field; the rule's NaN bounds make even two default records unequal.
  friend bool operator==(const CellMetadata&, const CellMetadata&) = default;
  std::size_t hash() const noexcept;
  // Every field at its default, a NaN bound counting as the unset default it is.
  bool isDefault() const noexcept;
};

struct CellData {
  CellValue value;
  // The cell's formula source; separate from the text a Formula-typed value carries.
  std::string formula;

  // The value is empty (type Empty, no formula text in it) and there is no formula.
  bool isEmpty() const noexcept { return value.isEmpty() && formula.empty(); }
  friend bool operator==(const CellData&, const CellData&) = default;
  std::size_t hash() const noexcept;
};

struct Cell {
  CellData data;
  CellStyle style;
  CellMetadata metadata;

  // The empty cell: Empty value, no formula, default style and metadata.
  Cell() = default;
  explicit Cell(const CellValue& value) { data.value = value; }
  explicit Cell(CellValue&& value) noexcept { data.value = std::move(value); }
  Cell(CellData d, CellStyle s, CellMetadata m)
      : data(std::move(d)), style(std::move(s)), metadata(std::move(m)) {}

  static Cell empty() { return Cell(); }
  static Cell copyFrom(const Cell& other) { return Cell(other.data, other.style, other.metadata); }

  // Style and metadata are not looked at: a cell with only a style counts as empty.
  bool isEmpty() const noexcept { return data.isEmpty(); }
  bool hasFormula() const noexcept { return !data.formula.empty(); }
  CellValue getValue() const { return data.value; }
  // Style, metadata and formula stay.
  void setValue(CellValue value) noexcept { data.value = std::move(value); }
  const std::string& getFormula() const noexcept { return data.formula; }
  // The value is not touched.
  void setFormula(std::string_view formula) { data.formula.assign(formula); }

  friend bool operator==(const Cell&, const Cell&) = default;
  std::size_t hash() const noexcept;
};

// One per column of the sheet structure model.
struct ColumnMetadata {
  float width = 100.0f;
  std::string fontFamily = "Arial";
  bool hidden = false;
  CellType type = CellType::Text;
  ValidationRule validation;

  friend bool operator==(const ColumnMetadata&, const ColumnMetadata&) = default;
  std::size_t hash() const noexcept;
};

struct RowMetadata {
  float height = defaultHeight();
  bool hidden = false;

  static constexpr float defaultHeight() noexcept { return 20.0f; }
  friend bool operator==(const RowMetadata&, const RowMetadata&) = default;
  std::size_t hash() const noexcept;
};

struct TableSettings {
  float defaultColumnWidth = 0.0f;
  std::string defaultFontFamily;
  // Column and row numbers at or above these lie outside the table.
  std::uint64_t maxColumns = 0;
  std::uint64_t maxRows = 0;
  CellType defaultColumnType = CellType::Empty;

  friend bool operator==(const TableSettings&, const TableSettings&) = default;
  std::size_t hash() const noexcept;
};

}  // namespace tablarium

template <>
struct std::hash<tablarium::CellStyle> {
  std::size_t operator()(const tablarium::CellStyle& s) const noexcept { return s.hash(); }
};
template <>
struct std::hash<tablarium::CellMetadata> {
  std::size_t operator()(const tablarium::CellMetadata& m) const noexcept { return m.hash(); }
};
template <>
struct std::hash<tablarium::Cell> {
  std::size_t operator()(const tablarium::Cell& c) const noexcept { return c.hash(); }
};
