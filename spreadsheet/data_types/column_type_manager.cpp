/*
 * Keeps a map from column number to a shared type specification and forwards checks, conversions
 * and display to the entry found. A column without an entry passes its checks, keeps its values on
 * conversion and shows their plain text. JSON carries the type names alone, so a specification
 * read back starts with the default format and settings of its type.
 */
#include "spreadsheet/data_types/column_type_manager.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>
#include <utility>

#include "spreadsheet/core/exceptions.h"

namespace tablarium {

namespace {

// Digits only, the whole name, within 64 bits.
std::uint64_t parseColumnNumber(const std::string& name) {
  // The loop would let an empty name through as column 0.
  if (name.empty())
    throw InvalidFormatException("Column number is not a decimal number: '" + name + "'");
  std::uint64_t v = 0;
  for (char c : name) {
    if (c < '0' || c > '9')
      throw InvalidFormatException("Column number is not a decimal number: '" + name + "'");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned overflow wraps silently. With v =
    // 1844674407370955161, digit 5 gives a limit equal to v and is accepted as the largest 64-bit
    // value; digit 6 lowers the limit by one and throws.
    if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      throw InvalidValueException("Column number does not fit in 64 bits: '" + name + "'");
    }
    v = v * 10 + digit;
  }
  return v;
}

}  // namespace

void ColumnTypeManager::setSpec(std::uint64_t column, std::shared_ptr<ColumnTypeSpec> spec) {
  if (!spec) throw std::invalid_argument("Column type specification is null");
  specs_[column] = std::move(spec);
}

std::shared_ptr<ColumnTypeSpec> ColumnTypeManager::getSpec(std::uint64_t column) const {
  auto it = specs_.find(column);
  if (it != specs_.end()) return it->second;
  return std::make_shared<ColumnTypeSpec>(CellType::Text);
}

bool ColumnTypeManager::removeSpec(std::uint64_t column) {
  return specs_.erase(column) > 0;
}

bool ColumnTypeManager::hasSpec(std::uint64_t column) const {
  return specs_.count(column) > 0;
}

TypeCheckResult ColumnTypeManager::validate(std::uint64_t column, const CellValue& value) const {
  auto it = specs_.find(column);
  if (it == specs_.end()) return TypeCheckResult::pass();
  TypeCheckResult result = it->second->validate(value);
  // Passes are reported as well as failures. The callback runs before the return, so an exception
  // from it reaches the caller in place of the result.
  if (changeCallback_) changeCallback_(column, result);
  return result;
}

CellValue ColumnTypeManager::convert(std::uint64_t column, const CellValue& value) const {
  auto it = specs_.find(column);
  return it == specs_.end() ? value : it->second->convert(value);
}

std::string ColumnTypeManager::formatValue(std::uint64_t column, const CellValue& value) const {
  auto it = specs_.find(column);
  return it == specs_.end() ? value.toString() : it->second->formatValue(value);
}

void ColumnTypeManager::setChangeCallback(ChangeCallback callback) {
  changeCallback_ = std::move(callback);
}

nlohmann::json ColumnTypeManager::toJSON() const {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [column, spec] : specs_) {
    out[std::to_string(column)] = nlohmann::json{{"type", formatCellType(spec->getType())}};
  }
  return out;
}

void ColumnTypeManager::fromJSON(const nlohmann::json& json) {
  // Clearing comes before the shape test, so JSON that is not an object also leaves the manager
  // empty.
  clear();
  if (!json.is_object()) throw InvalidFormatException("Column types must be a JSON object");
  for (const auto& [name, entry] : json.items()) {
    const std::uint64_t column = parseColumnNumber(name);
    if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string()) {
      throw InvalidFormatException("Column type entry '" + name + "' has no \"type\" text");
    }
    const CellType type = parseCellType(entry["type"].get_ref<const std::string&>());
    // Names such as "7" and "07" parse to the same column; the member visited later replaces the
    // earlier one.
    specs_[column] = std::make_shared<ColumnTypeSpec>(type);
  }
}

}  // namespace tablarium
