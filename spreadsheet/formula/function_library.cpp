/*
 * Finds a formula function by name in a constant table and runs it on arguments that are already
 * evaluated. SUM, AVERAGE, MIN and MAX pass their arguments through numericArgument and return the
 * first error value they meet, while COUNT and IF look at the raw values. Failures come back from
 * call as error values, and no state is kept between calls.
 */
#include "spreadsheet/formula/function_library.h"

#include <exception>
#include <limits>
#include <utility>

#include "platform/unicode.h"
#include "spreadsheet/formula/formula_numbers.h"

namespace tablarium {
namespace {

// allWhole follows the arguments, not the total: 1.5 and 1.5 add up to 3 but still go through
// realValue. An Empty argument adds 0.
CellValue sum(const std::vector<CellValue>& args) {
  if (args.empty()) return integerValue(0);
  double total = 0.0;
  bool allWhole = true;
  for (const CellValue& arg : args) {
    const CellValue n = FunctionLibrary::numericArgument(arg);
    if (n.isError()) return n;
    const double x = n.asNumber();
    total += x;
    allWhole = allWhole && isWhole(x);
  }
  return allWhole ? integerOrReal(total) : realValue(total);
}

// Empty arguments are left out of the divisor, so 2, Empty and 4 give 3. Text that does not
// convert is counted as 0, so "x" and 4 give 2.
CellValue average(const std::vector<CellValue>& args) {
  if (args.empty()) return CellValue(ErrorType::DIV0);
  double total = 0.0;
  std::size_t count = 0;
  for (const CellValue& arg : args) {
    if (arg.getType() == CellType::Empty) continue;
    const CellValue n = FunctionLibrary::numericArgument(arg);
    if (n.isError()) return n;
    total += n.asNumber();
    ++count;
  }
  if (count == 0) return CellValue(ErrorType::DIV0);
  return realValue(total / static_cast<double>(count));
}

// Shared body of MIN and MAX. Empty is skipped rather than read as 0, so MIN of 5 and Empty is 5;
// seen tells that case from one with no value at all, which gives 0.
template <bool IsMin>
CellValue extreme(const std::vector<CellValue>& args) {
  if (args.empty()) return integerValue(0);
  double best = IsMin ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
  bool seen = false;
  bool allWhole = true;
  for (const CellValue& arg : args) {
    if (arg.getType() == CellType::Empty) continue;
    const CellValue n = FunctionLibrary::numericArgument(arg);
    if (n.isError()) return n;
    const double x = n.asNumber();
    if (IsMin ? x < best : x > best) best = x;
    seen = true;
    allWhole = allWhole && isWhole(x);
  }
  if (!seen) return integerValue(0);
  return allWhole ? integerOrReal(best) : realValue(best);
}

// Counts whatever is not Empty, text and error values included: 1, "x" and an error give 3.
CellValue count(const std::vector<CellValue>& args) {
  std::int64_t n = 0;
  for (const CellValue& arg : args) n += arg.getType() != CellType::Empty ? 1 : 0;
  return integerValue(n);
}

// Both branches arrive as values, so an error in the branch not chosen has no effect, while an
// error as the condition is the result. Without a third argument a false condition gives the
// Boolean false.
CellValue ifFunction(const std::vector<CellValue>& args) {
  if (args.size() < 2 || args.size() > 3) return CellValue(ErrorType::VALUE);
  const CellValue& condition = args[0];
  bool truth = true;
  switch (condition.getType()) {
    case CellType::Empty:
      truth = false;
      break;
    case CellType::Text:
    case CellType::Formula:
      // Only emptiness matters here, so the texts "0" and "FALSE" both count as true.
      truth = !condition.toString().empty();
      break;
    case CellType::Number:
      truth = condition.asNumber() != 0.0;
      break;  // NaN is true
    case CellType::Boolean:
      truth = condition.asBoolean();
      break;
    case CellType::Error:
      return condition;
    default:
      truth = true;
      break;
  }
  if (truth) return args[1];
  return args.size() == 3 ? args[2] : CellValue(false);
}

}  // namespace

namespace {

struct Builtin {
  std::string_view name;
  // Reported through acceptsRanges for the caller to act on; call itself does not check it.
  bool acceptsRanges;
  CellValue (*fn)(const std::vector<CellValue>&);
};

// A fixed table, not a map filled per library: every sheet's evaluator holds a library, and a
// tiny import would otherwise pay for a dozen allocations before it reads a byte.
constexpr Builtin kBuiltins[] = {
    {"SUM", true, sum},           {"AVERAGE", true, average},
    {"MIN", true, extreme<true>}, {"MAX", true, extreme<false>},
    {"COUNT", true, count},       {"IF", false, ifFunction},
};

const Builtin* findBuiltin(std::string_view name) noexcept {
  for (const Builtin& b : kBuiltins)
    if (b.name == name) return &b;
  return nullptr;
}

}  // namespace

FunctionLibrary::FunctionLibrary() = default;

bool FunctionLibrary::acceptsRanges(std::string_view name) const {
  const Builtin* b = findBuiltin(name);
  return b != nullptr && b->acceptsRanges;
}

CellValue FunctionLibrary::call(std::string_view name, const std::vector<CellValue>& args) const {
  const Builtin* b = findBuiltin(name);
  if (b == nullptr) return CellValue(ErrorType::NAME);
  try {
    return b->fn(args);
  } catch (const std::exception&) {
    return CellValue(ErrorType::VALUE);
  }
}

CellValue FunctionLibrary::numericArgument(const CellValue& value) {
  switch (value.getType()) {
    case CellType::Empty:
      return integerValue(0);
    case CellType::Text: {
      // A view into value's own text, so it must not be kept after this call.
      const std::string_view text = platform::trimWhiteSpace(value.textView());
      if (text.empty()) return integerValue(0);
      if (auto n = numberFromText(text)) return std::move(*n);
      return integerValue(0);
    }
    case CellType::Number:
    case CellType::Error:
      return value;
    case CellType::Boolean:
      return integerValue(value.asBoolean() ? 1 : 0);
    case CellType::Date:
    case CellType::Time:
    case CellType::DateTime:
      return *dateNumber(value);
    default:
      return CellValue(ErrorType::VALUE);  // GeoPoint, Formula
  }
}

}  // namespace tablarium
