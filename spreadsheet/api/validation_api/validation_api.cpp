/*
 * Holds validation rules as a flat list of range and rule pairs, and tests cell values against
 * them. The typed builders turn their bounds into operand texts and go through addBuilt to
 * addValidation, which first drops whatever the new range touches. Lookups scan that list, and the
 * verdict itself comes from ValidationRule::validate. All counting, reporting and row-wise walking
 * relies on the entries staying disjoint, so a new way to insert or resize an entry must keep that
 * true.
 */
#include "spreadsheet/api/validation_api/validation_api.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

namespace tablarium::api::validation_api {

namespace {

// The shortest text that reads back as the same double.
std::string shortestText(double x) {
  // The shortest form of a double needs at most 24 characters, so the conversion cannot run out of
  // room and its error code needs no check.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

// "%.2f" without the C locale's say in the decimal point.
std::string twoDecimals(double x) {
  char buf[400];  // the largest double takes 309 digits before the point
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
  return std::string(buf, res.ptr);
}

// The counters passed in lie between bounds taken from existing addresses, so narrowing them loses
// nothing.
CellAddress at(std::int64_t row, std::int64_t col) {
  return CellAddress(static_cast<std::int32_t>(row), static_cast<std::int32_t>(col));
}

}  // namespace

// The result points into entries_, so adding or removing an entry may leave it dangling; the
// public methods hand out copies instead.
const ValidationEntry* ValidationAPI::entryAt(const CellAddress& cell) const noexcept {
  for (const ValidationEntry& e : entries_) {
    if (e.range.contains(cell)) return &e;
  }
  return nullptr;
}

// Edits the whole entry even when the range touches only part of it: a change aimed at A5 also
// reaches A1:A10 if that is the entry's range. Entries are not split and their ranges stay as they
// are, so they remain disjoint. Cells without a rule gain none.
template <class Change>
void ValidationAPI::changeOverlapping(const CellRange& range, Change&& change) {
  for (ValidationEntry& e : entries_) {
    if (e.range.intersects(range)) change(e.rule);
  }
}

void ValidationAPI::addValidation(const CellRange& range, const ValidationRule& rule) {
  // Must come before the append, or the new entry would match its own range and be erased too.
  removeValidation(range);
  entries_.push_back(ValidationEntry{range, rule});
}

// An entry goes as a whole, not just the shared part: removing A5 from a rule on A1:A10 leaves all
// ten cells without one.
void ValidationAPI::removeValidation(const CellRange& range) {
  std::erase_if(entries_, [&](const ValidationEntry& e) { return e.range.intersects(range); });
}

void ValidationAPI::clearValidations() {
  entries_.clear();
}

// The last step of every typed builder. The operator is set for list and custom rules too, though
// validate does not consult it for them.
void ValidationAPI::addBuilt(const CellRange& range, ValidationRule rule,
                             const std::string& message, const std::string& defaultMessage) {
  rule.op = ValidationOperator::Between;
  rule.errorMessage = message.empty() ? defaultMessage : message;
  addValidation(range, rule);
}

void ValidationAPI::addWholeNumberValidation(const CellRange& range, std::int64_t min,
                                             std::int64_t max, const std::string& message) {
  ValidationRule rule;
  rule.type = ValidationType::WholeNumber;
  rule.formula1 = std::to_string(min);
  rule.formula2 = std::to_string(max);
  // The default text is made from min and max rather than from the rule, so it does not matter
  // whether the rule is moved before or after the text is built.
  addBuilt(
      range, std::move(rule), message,
      "Please enter a whole number between " + std::to_string(min) + " and " + std::to_string(max));
}

void ValidationAPI::addDecimalValidation(const CellRange& range, double min, double max,
                                         const std::string& message) {
  ValidationRule rule;
  rule.type = ValidationType::Decimal;
  // The operands must read back exactly, while the message rounds: a bound of 1.2345 is tested as
  // 1.2345 but shown as 1.23.
  rule.formula1 = shortestText(min);
  rule.formula2 = shortestText(max);
  addBuilt(range, std::move(rule), message,
           "Please enter a number between " + twoDecimals(min) + " and " + twoDecimals(max));
}

void ValidationAPI::addListValidation(const CellRange& range,
                                      const std::vector<std::string>& values, bool listFlag,
                                      const std::string& message) {
  ValidationRule rule;
  rule.type = ValidationType::List;
  // Kept in the order given, duplicates included. With no values at all, a list rule accepts only
  // blanks, through allowEmpty.
  rule.listValues = values;
  rule.listFlag = listFlag;
  addBuilt(range, std::move(rule), message, "Please select a value from the list");
}

// Takes a snapshot: later edits to the source cells do not alter the stored list.
void ValidationAPI::addListFromRange(const CellRange& range, const CellRange& source,
                                     bool listFlag) {
  std::vector<std::string> values;
  source.forEachCell([&](const CellAddress& cell) {
    const CellValue value = cellApi_.getCellState(cell).value;
    if (!value.isEmpty()) values.push_back(value.toString());
    // Zero tells forEachCell to go on to the next cell.
    return 0;
  });
  // unique drops only neighbouring repeats, so the sort has to come first: b, a, b becomes a, b, b
  // and then a, b.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  addListValidation(range, values, listFlag, {});
}

void ValidationAPI::addDateValidation(const CellRange& range, const Date& start, const Date& end,
                                      const std::string& message) {
  ValidationRule rule;
  rule.type = ValidationType::Date;
  rule.formula1 = start.toString();
  rule.formula2 = end.toString();
  // Built before the call because it reads the rule's texts; written inside the argument list, it
  // might be evaluated after the rule was moved from.
  const std::string defaultMessage =
      "Please enter a date between " + rule.formula1 + " and " + rule.formula2;
  addBuilt(range, std::move(rule), message, defaultMessage);
}

void ValidationAPI::addTimeValidation(const CellRange& range, const Time& start, const Time& end,
                                      const std::string& message) {
  ValidationRule rule;
  rule.type = ValidationType::Time;
  rule.formula1 = start.toString();
  rule.formula2 = end.toString();
  // Needs the rule's texts, so it too is finished before the move.
  const std::string defaultMessage =
      "Please enter a time between " + rule.formula1 + " and " + rule.formula2;
  addBuilt(range, std::move(rule), message, defaultMessage);
}

void ValidationAPI::addTextLengthValidation(const CellRange& range, std::uint64_t min,
                                            std::uint64_t max, const std::string& message) {
  ValidationRule rule;
  rule.type = ValidationType::TextLength;
  rule.formula1 = std::to_string(min);
  rule.formula2 = std::to_string(max);
  addBuilt(range, std::move(rule), message,
           "Text length must be between " + std::to_string(min) + " and " + std::to_string(max) +
               " characters");
}

void ValidationAPI::addCustomValidation(const CellRange& range, const std::string& formula,
                                        const std::string& message) {
  ValidationRule rule;
  rule.type = ValidationType::Custom;
  rule.customFormula = formula;
  addBuilt(range, std::move(rule), message,
           "The value does not meet the custom validation criteria");
}

void ValidationAPI::setNote(const CellRange& range, const std::string& title,
                            const std::string& message) {
  // Giving a note also switches it on, even if setShowFlags had turned it off.
  changeOverlapping(range, [&](ValidationRule& r) {
    r.noteTitle = title;
    r.noteMessage = message;
    r.showNote = true;
  });
}

void ValidationAPI::setErrorAlert(const CellRange& range, const std::string& title,
                                  const std::string& message, AlertStyle style) {
  changeOverlapping(range, [&](ValidationRule& r) {
    r.errorTitle = title;
    // Stored as given: unlike in the builders, an empty message brings no default, and a failing
    // value then reports an empty text.
    r.errorMessage = message;
    r.alertStyle = style;
    r.showError = true;
  });
}

// Tests a value that need not be in the cell yet, so an entry can be checked before it is written.
// The rule is copied into the result, which therefore survives later changes to the entries.
ValidationResult ValidationAPI::validateValue(const CellAddress& cell, const CellValue& value) {
  ValidationResult result{true, cell, value, {}, {}};
  if (const ValidationEntry* e = entryAt(cell)) {
    result.rule = e->rule;
    result.valid = e->rule.validate(value);
    if (!result.valid) result.message = e->rule.errorMessage;
  }
  return result;
}

ValidationResult ValidationAPI::validateCell(const CellAddress& cell) {
  return validateValue(cell, cellApi_.getCellState(cell).value);
}

std::vector<ValidationResult> ValidationAPI::validateRange(const CellRange& range) {
  // Walk only the parts of the range that entries cover, row by row and left to right; entries
  // never overlap, so on one row their column spans are disjoint.
  std::vector<const ValidationEntry*> touching;
  for (const ValidationEntry& e : entries_) {
    if (e.range.intersects(range)) touching.push_back(&e);
  }
  std::vector<ValidationResult> out;
  if (touching.empty()) return out;
  // With disjoint spans on each row, ordering by first column is enough to give left to right
  // everywhere.
  std::sort(touching.begin(), touching.end(),
            [](const ValidationEntry* a, const ValidationEntry* b) {
              return a->range.start.col < b->range.start.col;
            });
  // Starts inverted, so that the loop shrinks the walk to the rows entries cover. For a range of
  // rows 0 to 99 and entries on rows 10 to 20 and 50 to 60, rowLo goes 99, 10, 10 and rowHi goes
  // 0, 20, 60.
  std::int64_t rowLo = range.end.row.asInt();
  std::int64_t rowHi = range.start.row.asInt();
  for (const ValidationEntry* e : touching) {
    rowLo = std::min<std::int64_t>(rowLo, std::max(e->range.start.row, range.start.row).asInt());
    rowHi = std::max<std::int64_t>(rowHi, std::min(e->range.end.row, range.end.row).asInt());
  }
  for (std::int64_t r = rowLo; r <= rowHi; ++r) {
    for (const ValidationEntry* e : touching) {
      // Rows between entries, 21 to 49 in that example, fall through here without output.
      if (r < e->range.start.row.asInt() || r > e->range.end.row.asInt()) continue;
      const std::int64_t c0 = std::max(e->range.start.col, range.start.col).asInt();
      const std::int64_t c1 = std::min(e->range.end.col, range.end.col).asInt();
      // Blank cells get a result as well, so a whole-column rule yields one for every row of the
      // range.
      for (std::int64_t c = c0; c <= c1; ++c) out.push_back(validateCell(at(r, c)));
    }
  }
  return out;
}

// Results follow the order in which rules were added, not sheet order. Each range meets only its
// own entry, so no cell is reported twice.
std::vector<ValidationResult> ValidationAPI::validateAll() {
  std::vector<ValidationResult> out;
  for (const ValidationEntry& e : entries_) {
    std::vector<ValidationResult> part = validateRange(e.range);
    out.insert(out.end(), std::make_move_iterator(part.begin()),
               std::make_move_iterator(part.end()));
  }
  return out;
}

std::optional<ValidationRule> ValidationAPI::getRule(const CellAddress& cell) {
  if (const ValidationEntry* e = entryAt(cell)) return e->rule;
  return std::nullopt;
}

bool ValidationAPI::hasValidation(const CellAddress& cell) {
  return entryAt(cell) != nullptr;
}

std::uint64_t ValidationAPI::validatedCellCount() {
  std::uint64_t n = 0;
  // Disjoint ranges make the plain sum exact; blank cells are counted too.
  for (const ValidationEntry& e : entries_) n += static_cast<std::uint64_t>(e.range.cellCount64());
  return n;
}

std::vector<RangeValidationInfo> ValidationAPI::getRangeReports() {
  std::vector<RangeValidationInfo> out;
  out.reserve(entries_.size());
  for (const ValidationEntry& e : entries_) {
    RangeValidationInfo info{
        e.range, e.rule, static_cast<std::uint64_t>(e.range.cellCount64()), 0, {}};
    // One probe speaks for every blank, since the verdict depends only on rule and value. Asking
    // the rule is wider than reading allowEmpty: a custom rule passes blanks even with that switch
    // off.
    if (e.rule.validate(CellValue())) {
      // Blanks pass: only the cells holding values can fail, so a whole-column rule costs what
      // the column holds.
      std::uint64_t spanned = 0;
      for (const CellState& state : cellApi_.getNonEmptyCellStates(e.range, spanned)) {
        if (!e.rule.validate(state.value)) {
          ++info.invalidCount;
          info.invalidCells.push_back(state.address);
        }
      }
    } else {
      // Here a blank is itself a failure, so every address has to be visited, stored or not.
      e.range.forEachCell([&](const CellAddress& cell) {
        if (!e.rule.validate(cellApi_.getCellState(cell).value)) {
          ++info.invalidCount;
          info.invalidCells.push_back(cell);
        }
        return 0;
      });
    }
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<std::string> ValidationAPI::getListValues(const CellAddress& cell) {
  const ValidationEntry* e = entryAt(cell);
  // An empty answer can mean no rule, a rule of another kind, or a list without values.
  if (e == nullptr || e->rule.type != ValidationType::List) return {};
  return e->rule.listValues;
}

void ValidationAPI::setListFlag(const CellRange& range, bool listFlag) {
  changeOverlapping(range, [&](ValidationRule& r) {
    // Other kinds caught by the range keep their flag.
    if (r.type == ValidationType::List) r.listFlag = listFlag;
  });
}

void ValidationAPI::setAlertStyle(const CellRange& range, AlertStyle style) {
  // Leaves showError alone, whereas setErrorAlert turns it on.
  changeOverlapping(range, [&](ValidationRule& r) { r.alertStyle = style; });
}

void ValidationAPI::setShowFlags(const CellRange& range, bool showNote, bool showError) {
  // Both switches are overwritten; to change one, pass the other's current value, which getRule
  // supplies.
  changeOverlapping(range, [&](ValidationRule& r) {
    r.showNote = showNote;
    r.showError = showError;
  });
}

}  // namespace tablarium::api::validation_api
