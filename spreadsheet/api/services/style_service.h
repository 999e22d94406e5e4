#pragma once
// Display styles kept per cell apart from the cell records, named presets ("header",
// "currency", ...) and one default style per value category. Nothing else in the engine reads
// these styles; the cells' own CellStyle is separate. A style set on a range of several cells is
// kept as one record for the range (a whole-column style costs one record, not a million), single
// cells each as their own; a later setting or clearing cuts the earlier records.
//
// Failures are Results with code InvalidOperation. Address and range texts are parsed first, and
// their parse errors are raised before anything changes. No locks; one caller at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/color.h"
#include "spreadsheet/core/result.h"

namespace tablarium {

enum class BorderStyle : std::int32_t { None = 0, Solid = 1, Dashed = 2, Dotted = 3, Double = 4 };

struct CellStyleInfo {
  Color textColor{0, 0, 0, 255};
  Color backgroundColor{255, 255, 255, 255};
  Alignment horizontalAlign = Alignment::Left;
  Alignment verticalAlign = Alignment::Top;
  // Carried, copied and compared; the service neither sets nor reads them.
  bool extraFlag = false;
  std::string extraText;
  ConditionalStyle conditionalStyle;
  std::string fontFamily = "Arial";
  float fontSize = 11.0f;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  bool fontExtraFlag = false;  // carried like extraFlag
  Color borderColor{128, 128, 128, 255};
  float borderWidth = 1.0f;
  BorderStyle borderStyle = BorderStyle::Solid;
  std::array<bool, 3> borderFlags{};  // carried like extraFlag
  std::string numberFormat;

  // Every field; floats compare as numbers, so a NaN size or width never equals.
  friend bool operator==(const CellStyleInfo&, const CellStyleInfo&) = default;
  std::size_t hash() const noexcept;
};

struct FontSpec {
  std::string fontFamily;
  float fontSize = 11.0f;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
};

struct StyleStatistics {
  std::uint64_t styledCells = 0;
  std::uint64_t uniqueStyles = 0;
  std::uint64_t presetCount = 0;
  std::uint64_t boldCells = 0;
  std::uint64_t italicCells = 0;
  std::uint64_t underlineCells = 0;
  std::uint64_t coloredBackgroundCells = 0;  // background other than opaque white

  friend bool operator==(const StyleStatistics&, const StyleStatistics&) = default;
};

class StyleService {
 public:
  using Modification = std::function<void(CellStyleInfo&)>;

  // The three type defaults and the six built-in presets; no cell styles.
  StyleService();
  virtual ~StyleService() = default;
  StyleService(const StyleService&) = delete;
  StyleService& operator=(const StyleService&) = delete;

  virtual Result<void> setCellStyle(const CellAddress& cell, const CellStyleInfo& style);
  virtual Result<void> setCellStyle(const std::string& cell, const CellStyleInfo& style);
  // Every cell of the range gets the style, kept as one record for the range.
  virtual Result<void> setRangeStyle(const CellRange& range, const CellStyleInfo& style);
  virtual Result<void> setRangeStyle(const std::string& range, const CellStyleInfo& style);
  // The stored style, else the plain default record (not a type default).
  virtual CellStyleInfo getCellStyle(const CellAddress& cell) const;
  virtual Result<CellStyleInfo> getCellStyle(const std::string& cell) const;
  // Applies the change to the cell's current style and stores the result for the cell.
  virtual Result<void> modifyCellStyle(const CellAddress& cell, const Modification& change);
  virtual Result<void> setTextColor(const CellAddress& cell, const Color& color);
  virtual Result<void> setBackgroundColor(const CellAddress& cell, const Color& color);
  virtual Result<void> setFont(const CellAddress& cell, const FontSpec& font);
  // Gives an unstyled cell a stored copy of the default record.
  virtual Result<void> touchCellStyle(const CellAddress& cell);
  virtual Result<void> setAlignment(const CellAddress& cell, Alignment horizontal,
                                    Alignment vertical);
  virtual Result<void> setNumberFormat(const CellAddress& cell, const std::string& format);
  virtual Result<void> applyPreset(const CellRange& range, const std::string& name);
  virtual Result<void> copyStyle(const CellAddress& from, const CellAddress& to);
  virtual Result<void> copyStyleToRange(const CellAddress& from, const CellRange& range);
  virtual Result<void> clearStyles(const CellRange& range);

  // Built-in presets may be replaced and removed like any other.
  virtual Result<void> addPreset(const std::string& name, const CellStyleInfo& style);
  virtual Result<void> removePreset(const std::string& name);
  // In no particular order.
  virtual std::vector<std::string> getPresetNames() const;
  virtual Result<CellStyleInfo> getPreset(const std::string& name) const;

  // Text, Number and the three calendar types each have a default; other types have none.
  virtual Result<void> setDefaultStyleForType(CellType type, const CellStyleInfo& style);
  virtual CellStyleInfo getDefaultStyleForType(CellType type) const;

  virtual std::uint64_t getUniqueStyleCount() const;
  // In no particular order.
  virtual std::vector<CellAddress> findCellsWithStyle(const CellStyleInfo& style) const;
  virtual StyleStatistics getStatistics() const;

  // Keyed by A1 text.
  virtual std::map<std::string, CellStyleInfo> exportStyles() const;
  // Replaces every stored cell style. All keys are parsed before anything changes, so a bad
  // key raises its parse error with the stored styles untouched.
  virtual Result<void> importStyles(const std::map<std::string, CellStyleInfo>& styles);

 private:
  struct StyleArea {
    CellRange range;
    CellStyleInfo style;
  };
  // The stored style of a cell, or null.
  const CellStyleInfo* storedStyle(const CellAddress& cell) const;
  // Takes the range out of every stored style, splitting the areas it cuts into up to four.
  void cutStyles(const CellRange& range);

  // Single cells, and areas of several cells; no cell is in two of them.
  std::unordered_map<CellAddress, CellStyleInfo> cellStyles_;
  std::vector<StyleArea> areaStyles_;
  CellStyleInfo numberStyle_;
  CellStyleInfo textStyle_;
  CellStyleInfo dateStyle_;
  std::unordered_map<std::string, CellStyleInfo> presets_;
};

}  // namespace tablarium

template <>
struct std::hash<tablarium::CellStyleInfo> {
  std::size_t operator()(const tablarium::CellStyleInfo& s) const noexcept { return s.hash(); }
};
