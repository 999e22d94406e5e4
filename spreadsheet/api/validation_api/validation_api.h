#pragma once
// Data validation with its own rule model, attached to ranges. A new rule replaces every rule
// whose range overlaps it, so no cell ever has two. Values are read through the cell API, which
// must outlive this object. No locks; one caller at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/api/validation_api/validation_api_records.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/core/i_cell_api.h"

namespace tablarium::api::validation_api {

class IValidationAPI {
 public:
  virtual ~IValidationAPI() = default;

  virtual void addValidation(const CellRange& range, const ValidationRule& rule) = 0;
  virtual void removeValidation(const CellRange& range) = 0;
  virtual void clearValidations() = 0;
  virtual void addWholeNumberValidation(const CellRange& range, std::int64_t min, std::int64_t max,
                                        const std::string& message) = 0;
  virtual void addDecimalValidation(const CellRange& range, double min, double max,
                                    const std::string& message) = 0;
  virtual void addListValidation(const CellRange& range, const std::vector<std::string>& values,
                                 bool listFlag, const std::string& message) = 0;
  virtual void addListFromRange(const CellRange& range, const CellRange& source, bool listFlag) = 0;
  virtual void addDateValidation(const CellRange& range, const Date& start, const Date& end,
                                 const std::string& message) = 0;
  virtual void addTimeValidation(const CellRange& range, const Time& start, const Time& end,
                                 const std::string& message) = 0;
  virtual void addTextLengthValidation(const CellRange& range, std::uint64_t min, std::uint64_t max,
                                       const std::string& message) = 0;
  virtual void addCustomValidation(const CellRange& range, const std::string& formula,
                                   const std::string& message) = 0;
  virtual void setNote(const CellRange& range, const std::string& title,
                       const std::string& message) = 0;
  virtual void setErrorAlert(const CellRange& range, const std::string& title,
                             const std::string& message, AlertStyle style) = 0;
  virtual ValidationResult validateValue(const CellAddress& cell, const CellValue& value) = 0;
  virtual ValidationResult validateCell(const CellAddress& cell) = 0;
  virtual std::vector<ValidationResult> validateRange(const CellRange& range) = 0;
  virtual std::vector<ValidationResult> validateAll() = 0;
  virtual std::optional<ValidationRule> getRule(const CellAddress& cell) = 0;
  virtual bool hasValidation(const CellAddress& cell) = 0;
  virtual std::uint64_t validatedCellCount() = 0;
  virtual std::vector<RangeValidationInfo> getRangeReports() = 0;
  virtual std::vector<std::string> getListValues(const CellAddress& cell) = 0;
  virtual void setListFlag(const CellRange& range, bool listFlag) = 0;
  virtual void setAlertStyle(const CellRange& range, AlertStyle style) = 0;
  virtual void setShowFlags(const CellRange& range, bool showNote, bool showError) = 0;
};

class ValidationAPI : public IValidationAPI {
 public:
  explicit ValidationAPI(ICellAPI& cellApi) noexcept : cellApi_(cellApi) {}
  ValidationAPI(const ValidationAPI&) = delete;
  ValidationAPI& operator=(const ValidationAPI&) = delete;

  // Removes every entry overlapping the range (inclusive bounds), then appends the rule.
  void addValidation(const CellRange& range, const ValidationRule& rule) override;
  void removeValidation(const CellRange& range) override;
  void clearValidations() override;

  // The builders make a Between rule; an empty message means the kind's default message.
  void addWholeNumberValidation(const CellRange& range, std::int64_t min, std::int64_t max,
                                const std::string& message) override;
  void addDecimalValidation(const CellRange& range, double min, double max,
                            const std::string& message) override;
  void addListValidation(const CellRange& range, const std::vector<std::string>& values,
                         bool listFlag, const std::string& message) override;
  // The distinct display texts of the source's non-empty cells, in byte order.
  void addListFromRange(const CellRange& range, const CellRange& source, bool listFlag) override;
  void addDateValidation(const CellRange& range, const Date& start, const Date& end,
                         const std::string& message) override;
  void addTimeValidation(const CellRange& range, const Time& start, const Time& end,
                         const std::string& message) override;
  void addTextLengthValidation(const CellRange& range, std::uint64_t min, std::uint64_t max,
                               const std::string& message) override;
  void addCustomValidation(const CellRange& range, const std::string& formula,
                           const std::string& message) override;

  // These change every entry overlapping the range.
  void setNote(const CellRange& range, const std::string& title,
               const std::string& message) override;
  void setErrorAlert(const CellRange& range, const std::string& title, const std::string& message,
                     AlertStyle style) override;

  // A cell without a rule is valid.
  ValidationResult validateValue(const CellAddress& cell, const CellValue& value) override;
  ValidationResult validateCell(const CellAddress& cell) override;
  // Only the cells of the range that have a rule, row by row.
  std::vector<ValidationResult> validateRange(const CellRange& range) override;
  std::vector<ValidationResult> validateAll() override;
  std::optional<ValidationRule> getRule(const CellAddress& cell) override;
  bool hasValidation(const CellAddress& cell) override;
  std::uint64_t validatedCellCount() override;
  std::vector<RangeValidationInfo> getRangeReports() override;
  std::vector<std::string> getListValues(const CellAddress& cell) override;
  void setListFlag(const CellRange& range, bool listFlag) override;
  void setAlertStyle(const CellRange& range, AlertStyle style) override;
  void setShowFlags(const CellRange& range, bool showNote, bool showError) override;

  const std::vector<ValidationEntry>& entries() const noexcept { return entries_; }

 private:
  // Entries never overlap, so the first one holding the cell is its only one. A per-cell map
  // would hold a rule copy for each of a million cells of a whole-column rule.
  const ValidationEntry* entryAt(const CellAddress& cell) const noexcept;
  void addBuilt(const CellRange& range, ValidationRule rule, const std::string& message,
                const std::string& defaultMessage);
  template <class Change>
  void changeOverlapping(const CellRange& range, Change&& change);

  ICellAPI& cellApi_;
  std::vector<ValidationEntry> entries_;
};

}  // namespace tablarium::api::validation_api
