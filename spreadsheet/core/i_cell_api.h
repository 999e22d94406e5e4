#pragma once
// Cell-level access as an editing front-end sees a cell: cell states, single-cell edits,
// navigation, merges and type conversions. The records it trades in live here with it, below
// every user (the validation, performance, undo and search interfaces work through it).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/color.h"

namespace tablarium {

class Spreadsheet;

// Where a cell's text sits. The numbering differs from the style's Alignment (Justify is last).
enum class TextAlignment : std::int32_t {
  Left = 0,
  Center = 1,
  Right = 2,
  Top = 3,
  Middle = 4,
  Bottom = 5,
  Justify = 6,
};

constexpr TextAlignment toTextAlignment(Alignment alignment) noexcept {
  switch (alignment) {
    case Alignment::Left:
      return TextAlignment::Left;
    case Alignment::Center:
      return TextAlignment::Center;
    case Alignment::Right:
      return TextAlignment::Right;
    case Alignment::Justify:
      return TextAlignment::Justify;
    case Alignment::Top:
      return TextAlignment::Top;
    case Alignment::Middle:
      return TextAlignment::Middle;
    case Alignment::Bottom:
      return TextAlignment::Bottom;
  }
  return TextAlignment::Left;
}

// A cell as an editing front-end draws it. The defaults are those of a cell of no sheet.
struct CellState {
  CellAddress address;
  CellValue value;  // formulas evaluated
  std::string displayText;
  std::string formula;
  CellType type = CellType::Empty;
  Color backgroundColor{255, 255, 255, 255};
  Color textColor{0, 0, 0, 255};
  TextAlignment horizontalAlignment = TextAlignment::Left;
  TextAlignment verticalAlignment = TextAlignment::Middle;
  bool isMerged = false;
  bool isMergeOrigin = false;
  CellRange mergedRange;  // set only when merged
};

struct CellEditState {
  CellAddress address;
  std::int32_t mode = 0;  // 1 edits the formula text, anything else the shown text
  std::string initialText;
  std::string currentText;
  std::uint64_t cursorPosition = 0;
  platform::WallTime startedAt{};
  bool modified = false;
};

struct NavigationOptions {
  bool skipEmpty = false;
  bool skipCovered = false;  // cells inside a merged region other than its first cell
  bool wrap = false;
};

struct NavigationResult {
  CellAddress address;  // the start unless a target was found
  bool success = false;
  std::string error;
  std::vector<CellAddress> path;  // the target alone on success
};

struct MergeOutcome {
  bool success = false;
  CellRange range;
  std::vector<std::string> warnings;
  std::vector<CellValue> lostValues;
};

struct ColumnTypeAnalysis {
  std::uint64_t column = 0;
  CellType dominantType = CellType::Text;
  float confidence = 0.0f;
  bool mixed = false;
};

// Directions of navigate and its relatives.
inline constexpr int kDirectionUp = 0;
inline constexpr int kDirectionDown = 1;
inline constexpr int kDirectionLeft = 2;
inline constexpr int kDirectionRight = 3;

class ICellAPI {
 public:
  virtual ~ICellAPI() = default;

  virtual CellState getCellState(const CellAddress& address) = 0;
  virtual std::vector<CellState> getCellStates(const CellRange& range) = 0;
  virtual std::vector<CellState> getNonEmptyCellStates(const CellRange& range,
                                                       std::uint64_t& count) = 0;

  virtual CellEditState beginEdit(const CellAddress& address, std::int32_t mode) = 0;
  virtual bool updateEdit(CellEditState& edit, const std::string& text,
                          std::uint64_t cursorPosition) = 0;
  virtual bool commitEdit(CellEditState& edit) = 0;
  virtual void cancelEdit(CellEditState& edit) = 0;
  virtual bool canEditCell(const CellAddress& address) = 0;
  virtual std::optional<CellEditState> getActiveEdit() const = 0;

  virtual NavigationResult navigate(const CellAddress& start, int direction,
                                    const NavigationOptions& options) = 0;
  virtual NavigationResult navigateToNextBlock(const CellAddress& start, int direction) = 0;
  virtual NavigationResult navigateToDataEdge(const CellAddress& start, int direction) = 0;
  virtual NavigationResult goToCell(const CellAddress& address) = 0;
  virtual NavigationResult findText(const std::string& text, const CellAddress& start,
                                    bool forward) = 0;

  virtual bool canMergeRange(const CellRange& range) = 0;
  virtual MergeOutcome mergeRange(const CellRange& range) = 0;
  virtual bool unmergeCell(const CellAddress& address) = 0;
  virtual CellRange getMergedRangeAt(const CellAddress& address) = 0;
  virtual bool isMergedCell(const CellAddress& address) = 0;
  virtual CellAddress getMergeOriginOf(const CellAddress& address) = 0;

  virtual bool convertCellType(const CellAddress& address, CellType type) = 0;
  virtual bool convertRangeType(const CellRange& range, CellType type) = 0;
  virtual bool setColumnType(std::uint64_t column, CellType type) = 0;
  virtual CellType getCellType(const CellAddress& address) = 0;
  virtual CellType detectCellType(const CellAddress& address) = 0;
  virtual ColumnTypeAnalysis analyzeColumnTypes(std::uint64_t column) = 0;
  virtual CellRange getDataExtent() = 0;

  virtual Spreadsheet* getSpreadsheet() const = 0;
  // Both answer whether a sheet was there to write to, not whether the write took.
  virtual bool setCellValue(const CellAddress& address, const CellValue& value) = 0;
  virtual bool setCellFormula(const CellAddress& address, const std::string& formula) = 0;
  virtual Cell getCell(const CellAddress& address) = 0;
};

}  // namespace tablarium
