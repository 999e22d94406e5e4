#pragma once
// The sheet-level answers every test sheet gives alike: a fixed name and id, every address
// valid, no merged regions, clearRange ignored. Cell reads and writes are the derived double's.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "spreadsheet/core/i_sheet.h"

namespace tablarium::testing {

template <class Interface = ISheet>
class SheetStub : public Interface {
 public:
  explicit SheetStub(std::string name, std::uint64_t maxRows = 1048576,
                     std::uint64_t maxColumns = 16384)
      : name_(std::move(name)), maxRows_(maxRows), maxColumns_(maxColumns) {}

  Result<void> clearRange(const CellRange&) override { return Result<void>::ok(); }
  std::string getName() const override { return name_; }
  Result<void> setName(std::string_view) override { return Result<void>::ok(); }
  std::int64_t getId() const override { return 1; }
  bool isValidAddress(const CellAddress&) const override { return true; }
  std::uint64_t getMaxRows() const override { return maxRows_; }
  std::uint64_t getMaxColumns() const override { return maxColumns_; }
  bool isMerged(const CellAddress&) const override { return false; }
  CellRange getMergedRange(const CellAddress& a) const override { return CellRange(a, a); }
  CellAddress getMergeOrigin(const CellAddress& a) const override { return a; }

 private:
  std::string name_;
  std::uint64_t maxRows_;
  std::uint64_t maxColumns_;
};

}  // namespace tablarium::testing
