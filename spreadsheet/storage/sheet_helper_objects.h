#pragma once
// The small helper objects a sheet hands out, a new one on every call, with fixed answers or
// forwarding to the sheet. The fills (DataOpsStub) are in sheet_fills.h.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/color.h"
#include "spreadsheet/core/shared_records.h"
#include "spreadsheet/storage/sheet_services_fwd.h"

namespace tablarium {

class Sheet;
struct ConditionalCondition;

class SelectionStub {
 public:
  CellAddress getActiveCell() const { return CellAddress(); }
  void setActiveCell(const CellAddress&) {}
  CellRange getSelectedRange() const { return CellRange(); }
  void setSelection(const CellRange&) {}
  std::uint64_t selectionCount() const { return 0; }
  void clearSelection() {}
  void selectAll() {}
  void extendSelection(const CellAddress&) {}
};

// The sheet's structure as the facade and the filter exports reach it: row and column visibility
// are not kept (every row and column reads visible); column types go to the sheet. Made without a
// sheet it keeps nothing and answers Text for every column type.
class SheetStructureStub {
 public:
  explicit SheetStructureStub(Sheet* sheet) noexcept : sheet_(sheet) {}
  void setRowVisibility(std::uint64_t /*row*/, const VisibilityInfo& /*info*/) {}
  VisibilityInfo getRowVisibility(std::uint64_t /*row*/) const { return VisibilityInfo::visible(); }
  void setColumnVisibility(std::uint64_t /*column*/, const VisibilityInfo& /*info*/) {}
  VisibilityInfo getColumnVisibility(std::uint64_t /*column*/) const {
    return VisibilityInfo::visible();
  }
  void setMetric(double /*value*/) {}
  // Through Sheet::setColumnType and Sheet::getColumnType (logical columns).
  void setColumnType(std::uint64_t column, CellType type);
  CellType getColumnType(std::uint64_t column) const;

 private:
  Sheet* sheet_;
};

// Names for ranges, kept only in this object.
class RangesStub {
 public:
  explicit RangesStub(Sheet* sheet) noexcept : sheet_(sheet) {}
  void define(const std::string& name, const CellRange& range) { ranges_[name] = range; }
  // A1:A1 for an unknown name.
  CellRange get(const std::string& name) const;
  void remove(const std::string& name) { ranges_.erase(name); }
  // Every name with its range's A1 text.
  std::map<std::string, std::string> names() const;
  std::uint64_t count() const noexcept { return ranges_.size(); }

 private:
  Sheet* sheet_;
  std::map<std::string, CellRange> ranges_;
};

class NamedRangeStub {
 public:
  explicit NamedRangeStub(const CellRange& range) noexcept : range_(range) {}
  std::string toString() const { return range_.toString(); }

 private:
  CellRange range_;
};

// Always empty.
class NamedRangesStub {
 public:
  using Visitor = std::function<std::int32_t(const std::string& name, const NamedRangeStub& range)>;
  const std::map<std::string, NamedRangeStub>& getAll() const noexcept { return ranges_; }
  std::uint64_t count() const noexcept { return ranges_.size(); }
  // The first non-zero result of the visitor ends the walk and is returned; 0 otherwise.
  std::int32_t forEach(const Visitor& visit) const;

 private:
  std::map<std::string, NamedRangeStub> ranges_;
};

struct DataStatistics {
  std::uint64_t count = 0;
  std::uint64_t numericCount = 0;
  std::uint64_t textCount = 0;
  std::uint64_t emptyCount = 0;
  double mean = std::numeric_limits<double>::quiet_NaN();
  double min = std::numeric_limits<double>::quiet_NaN();
  double max = std::numeric_limits<double>::quiet_NaN();
};

class DataOperationsStub {
 public:
  // Changes nothing; 0 rows removed.
  std::int32_t removeDuplicates(const CellRange&, const std::vector<std::uint64_t>&) const {
    return 0;
  }
  void clearCache() const {}
  DataStatistics getStatistics() const { return {}; }
};

// The sheet's conditional formatting in the shape the facade uses.
class ConditionalFormattingWrapper {
 public:
  ConditionalFormattingWrapper(Sheet* sheet, SheetConditionalFormatting* manager) noexcept
      : sheet_(sheet), manager_(manager) {}
  // A rule with an empty description and priority 0; its id.
  std::string addRule(const CellRange& range, const ConditionalCondition& condition,
                      const ConditionalStyle& style);
  // Every rule whose range equals this one.
  void removeRulesForRange(const CellRange& range);
  bool removeRule(const std::string& id);
  ConditionalStyle getCellFormat(const CellAddress& address) const;
  void reevaluateAll();
  void refreshAll() { reevaluateAll(); }

 private:
  Sheet* sheet_;
  SheetConditionalFormatting* manager_;
};

}  // namespace tablarium
