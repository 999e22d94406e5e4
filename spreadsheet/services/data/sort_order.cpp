#include "spreadsheet/services/data/sort_order.h"

#include <bit>
#include <cmath>
#include <string_view>
#include <tuple>

#include "spreadsheet/core/text_fold.h"

namespace tablarium {
namespace {

constexpr std::uint64_t kEmptyClass = 15;  // after every CellType number
constexpr unsigned kClassShift = 60;
constexpr std::uint64_t kPayloadMask = (std::uint64_t{1} << kClassShift) - 1;

bool isEmptyValue(const CellValue& v) noexcept {
  return v.getType() == CellType::Empty;
}

std::string_view textOf(const CellValue& v, bool fold, std::string& scratch) {
  if (v.getType() == CellType::Text && !fold) return v.textView();
  const std::string shown = v.getType() == CellType::Text ? std::string() : v.toString();
  const std::string_view raw = v.getType() == CellType::Text ? v.textView() : shown;
  if (fold) {
    foldCaseInto(raw, scratch);
  } else {
    scratch.assign(raw);
  }
  return scratch;
}

int compareNumbers(double a, double b) noexcept {
  const bool na = std::isnan(a);
  const bool nb = std::isnan(b);
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  return a < b ? -1 : (b < a ? 1 : 0);
}

template <class T>
int three(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Order-preserving bits of a double: -0 as +0, NaN after +infinity.
std::uint64_t numberBits(double x) noexcept {
  if (std::isnan(x)) return ~std::uint64_t{0};
  if (x == 0.0) x = 0.0;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

std::uint64_t textKey(std::string_view t) noexcept {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    key = (key << 8) | (i < t.size() ? static_cast<unsigned char>(t[i]) : 0u);
  }
  return (key << 4) | std::min<std::uint64_t>(t.size(), 8);
}

}  // namespace

int compareSortValues(const CellValue& x, const CellValue& y, bool ignoreCase,
                      std::string& scratchX, std::string& scratchY) {
  const bool ex = isEmptyValue(x);
  const bool ey = isEmptyValue(y);
  if (ex || ey) return ex == ey ? 0 : (ex ? 1 : -1);
  const CellType tx = x.getType();
  const CellType ty = y.getType();
  if (tx != ty) return static_cast<int>(tx) < static_cast<int>(ty) ? -1 : 1;
  switch (tx) {
    case CellType::Number:
      return compareNumbers(x.toDouble(), y.toDouble());
    case CellType::Boolean:
      return three(x.asBoolean(), y.asBoolean());
    case CellType::Date: {
      const Date a = x.asDate();
      const Date b = y.asDate();
      return three(std::tie(a.year, a.month, a.day), std::tie(b.year, b.month, b.day));
    }
    case CellType::Time: {
      const Time a = x.asTime();
      const Time b = y.asTime();
      return three(std::tie(a.hour, a.minute, a.second), std::tie(b.hour, b.minute, b.second));
    }
    case CellType::DateTime: {
      const DateTime a = x.asDateTime();
      const DateTime b = y.asDateTime();
      return three(std::tie(a.date.year, a.date.month, a.date.day, a.time.hour, a.time.minute,
                            a.time.second),
                   std::tie(b.date.year, b.date.month, b.date.day, b.time.hour, b.time.minute,
                            b.time.second));
    }
    case CellType::Error:
      return 0;
    case CellType::Text: {
      const std::string_view a = textOf(x, ignoreCase, scratchX);
      const std::string_view b = textOf(y, ignoreCase, scratchY);
      const int c = a.compare(b);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default: {
      const std::string_view a = textOf(x, false, scratchX);
      const std::string_view b = textOf(y, false, scratchY);
      const int c = a.compare(b);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
  }
}

int compareSortValues(const CellValue& x, const CellValue& y, bool ignoreCase) {
  std::string a;
  std::string b;
  return compareSortValues(x, y, ignoreCase, a, b);
}

std::uint64_t sortKey(const CellValue& v, bool ignoreCase, std::string& scratch) {
  if (isEmptyValue(v)) return kEmptyClass << kClassShift;
  const auto type = static_cast<std::uint64_t>(v.getType());
  std::uint64_t payload = 0;
  switch (v.getType()) {
    case CellType::Number:
      payload = numberBits(v.toDouble()) >> 4;
      break;
    case CellType::Boolean:
      payload = v.asBoolean() ? 1 : 0;
      break;
    case CellType::Error:
      break;
    case CellType::Text:
      payload = textKey(textOf(v, ignoreCase, scratch));
      break;
    case CellType::Date:
    case CellType::Time:
    case CellType::DateTime:
      payload = 0;  // left to the full comparison
      break;
    default:
      payload = textKey(textOf(v, false, scratch));
      break;
  }
  return (type << kClassShift) | (payload & kPayloadMask);
}

bool sortKeyIsExact(std::uint64_t key) noexcept {
  const std::uint64_t cls = key >> kClassShift;
  if (cls == kEmptyClass || cls == static_cast<std::uint64_t>(CellType::Error) ||
      cls == static_cast<std::uint64_t>(CellType::Boolean)) {
    return true;
  }
  return cls == static_cast<std::uint64_t>(CellType::Text) && (key & 0xF) <= 7;
}

}  // namespace tablarium
