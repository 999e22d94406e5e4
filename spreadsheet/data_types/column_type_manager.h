#pragma once
// The column types of one sheet: a specification per column number, with the check, conversion
// and display of a column's values forwarded to it.
//
// Ownership and threads: each sheet owns one manager by value. Specifications are shared, not
// owned: a caller that keeps a spec it handed over must not change it while another thread
// checks through the manager. No locks: const calls (checks, conversions, display) may run on
// several threads at once while nobody changes the map; the change callback runs on the thread
// of the check that triggers it. Changes need the sheet owner's exclusive hold.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "spreadsheet/core/column_shift.h"
#include "spreadsheet/data_types/column_type_spec.h"

namespace tablarium {

class ColumnTypeManager {
 public:
  using SpecMap = std::map<std::uint64_t, std::shared_ptr<ColumnTypeSpec>>;
  // Called after every check made through the manager for a column that has a specification.
  using ChangeCallback = std::function<void(std::uint64_t column, const TypeCheckResult& result)>;

  // Specifications are shared, not copied: a later change to the object shows here too.
  void setSpec(std::uint64_t column, std::shared_ptr<ColumnTypeSpec> spec);
  // The stored specification, or a new default Text one that is not stored.
  std::shared_ptr<ColumnTypeSpec> getSpec(std::uint64_t column) const;
  bool removeSpec(std::uint64_t column);
  bool hasSpec(std::uint64_t column) const;

  // Valid without calling the callback for a column without a specification.
  TypeCheckResult validate(std::uint64_t column, const CellValue& value) const;
  CellValue convert(std::uint64_t column, const CellValue& value) const;
  std::string formatValue(std::uint64_t column, const CellValue& value) const;

  void setChangeCallback(ChangeCallback callback);
  void setOption(std::int32_t option) { option_ = option; }
  // A new map holding the same shared specifications.
  SpecMap getAllSpecs() const { return specs_; }
  // Puts in a whole map, as a structure change made apart; cannot fail.
  void replaceSpecs(SpecMap&& specs) noexcept { specs_ = std::move(specs); }
  void clear() { specs_.clear(); }

  // {"<column>": {"type": "<CellType name>"}, ...}; only the types are kept.
  nlohmann::json toJSON() const;
  // Clears, then reads each member in turn; a bad member throws and leaves the members read
  // before it in place.
  void fromJSON(const nlohmann::json& json);

 private:
  SpecMap specs_;
  std::int32_t option_ = 1;  // stored for callers; nothing reads it
  ChangeCallback changeCallback_;
};

}  // namespace tablarium
