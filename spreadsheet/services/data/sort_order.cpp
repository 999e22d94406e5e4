/*
 * Ranks cell values in two ways that have to agree: by comparing two values directly, and by
 * turning one value into a run of 64-bit keys that a sort compares as plain integers. The top four
 * bits of a level 0 key hold the kind, so kinds separate before their contents are looked at;
 * further levels carry what did not fit. Nothing is kept between calls except the scratch strings
 * the caller lends, and a change to the order on one side needs the same change on the other.
 */
#include "spreadsheet/services/data/sort_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <tuple>

#include "spreadsheet/core/text_fold.h"

namespace tablarium {
namespace {

constexpr std::uint64_t kEmptyClass = 15;  // after every CellType number
constexpr unsigned kClassShift = 60;

bool isEmptyValue(const CellValue& v) noexcept {
  return v.getType() == CellType::Empty;
}

// Unfolded Text is returned as a view into `v`; anything else is written to `scratch`. The view
// lasts only as long as what it points into, so the two sides of a comparison need a scratch
// string each.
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
  // Negative zero equals 0.0 and is overwritten with +0 here; otherwise the two zeros would get
  // different bits and sort apart.
  if (x == 0.0) x = 0.0;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  // A set sign bit marks a negative number, whose raw bits grow as the value falls, so all its
  // bits are flipped; a positive one only gains the top bit. Thus -1.0 (0xBFF0...) becomes
  // 0x400F... and 1.0 (0x3FF0...) becomes 0xBFF0..., which is larger.
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// The text a value sorts by: folded when case is ignored (copied only where folding changes
// it); for a formula or a geo point its display text as it stands.
std::string_view sortText(const StoredValueView& v, bool fold, std::string& scratch) {
  if (v.type != CellType::Text) {
    scratch = v.other.toString();
    return scratch;
  }
  const std::string_view t = v.text;
  if (!fold) return t;
  bool upper = false;
  for (const char c : t) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      foldCaseInto(t, scratch);
      return scratch;
    }
    upper = upper || (u >= 'A' && u <= 'Z');
  }
  if (!upper) return t;
  scratch.assign(t);
  for (char& c : scratch) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return scratch;
}

// Seven bytes of the text from `offset` on, zero past its end, as a big-endian number.
std::uint64_t sevenBytes(std::string_view t, std::size_t offset) noexcept {
  std::uint64_t key = 0;
  for (std::size_t i = offset; i < offset + 7; ++i) {
    // The cast keeps bytes from 0x80 up positive, matching the unsigned byte order of
    // string_view::compare.
    key = (key << 8) | (i < t.size() ? static_cast<unsigned char>(t[i]) : 0u);
  }
  return key;
}

// Flipping the sign bit maps signed order onto unsigned order: -1 becomes 0x7FFFFFFF, 0 becomes
// 0x80000000 and 1 becomes 0x80000001.
std::uint64_t biased(std::int32_t x) noexcept {
  return static_cast<std::uint32_t>(x) ^ 0x80000000u;
}

}  // namespace

int compareSortValues(const CellValue& x, const CellValue& y, bool ignoreCase,
                      std::string& scratchX, std::string& scratchY) {
  const bool ex = isEmptyValue(x);
  const bool ey = isEmptyValue(y);
  // Empty cells are settled before the kinds are compared, so their place at the end does not
  // depend on the number of CellType::Empty.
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

std::uint64_t sortKey(const StoredValueView& v, bool ignoreCase, unsigned level,
                      std::string& scratch, bool& last) {
  last = true;
  const auto cls = static_cast<std::uint64_t>(v.type) << kClassShift;
  switch (v.type) {
    case CellType::Empty:
      return kEmptyClass << kClassShift;
    case CellType::Number:
      last = level > 0;
      // The kind takes four bits, so level 0 drops the lowest four of the number. Values that
      // differ only there tie, and level 1 separates them with the full 64 bits.
      return level == 0 ? cls | numberBits(v.number) >> 4 : numberBits(v.number);
    case CellType::Boolean:
      return cls | (v.other.asBoolean() ? 1u : 0u);
    case CellType::Error:
      return cls;
    case CellType::Date:
    case CellType::Time:
    case CellType::DateTime: {
      // Level 0 tells the kind, each further level two of the fields, most significant first.
      std::int32_t f[6] = {};
      unsigned count = 3;
      if (v.type == CellType::Date) {
        const Date d = v.other.asDate();
        f[0] = d.year, f[1] = d.month, f[2] = d.day;
      } else if (v.type == CellType::Time) {
        const Time t = v.other.asTime();
        f[0] = t.hour, f[1] = t.minute, f[2] = t.second;
      } else {
        const DateTime dt = v.other.asDateTime();
        f[0] = dt.date.year, f[1] = dt.date.month, f[2] = dt.date.day;
        f[3] = dt.time.hour, f[4] = dt.time.minute, f[5] = dt.time.second;
        count = 6;
      }
      if (level == 0) {
        last = false;
        return cls;
      }
      // Level 1 starts at field 0 and level 2 at field 2. A date ends at level 2 with its day and
      // a zero as padding; a DateTime goes on to level 3 for minute and second.
      const unsigned i = 2 * (level - 1);
      last = i + 2 >= count;
      return (biased(i < count ? f[i] : 0) << 32) | biased(i + 1 < count ? f[i + 1] : 0);
    }
    default: {
      // Seven bytes a level and how many remain (up to eight): a text sorts before a longer
      // one it begins, and equal keys with fewer than eight remaining mean equal texts.
      const std::string_view t = sortText(v, ignoreCase && v.type == CellType::Text, scratch);
      const std::size_t offset = std::size_t{7} * level;
      const std::size_t rest = t.size() > offset ? t.size() - offset : 0;
      last = rest <= 7;
      const std::uint64_t tail = std::min<std::size_t>(rest, 8);
      // Bits 60 to 63 hold the kind, 4 to 59 seven bytes of text and 0 to 3 the remaining length.
      // For "ab" and for "ab" followed by a zero byte the seven bytes match, and the lengths 2 and
      // 3 decide.
      if (level == 0) return cls | sevenBytes(t, 0) << 4 | tail;
      return sevenBytes(t, offset) << 8 | tail;
    }
  }
}

bool sortKeyIsLast(std::uint64_t key, unsigned level, unsigned kind) noexcept {
  switch (static_cast<CellType>(kind)) {
    case CellType::Number:
      return level > 0;
    case CellType::Boolean:
    case CellType::Error:
      return true;
    case CellType::Date:
    case CellType::Time:
      return level >= 2;
    case CellType::DateTime:
      return level >= 3;
    case CellType::Text:
    case CellType::Formula:
    case CellType::GeoPoint:
      // The remaining length sits in the low four bits at level 0 and in the low eight after that.
      // Up to 7 means the text ended within this key; 8 means more follows.
      return (key & (level == 0 ? 0xFu : 0xFFu)) <= 7;
    default:
      // An empty cell's key carries 15 instead of its CellType number, so it arrives here and is
      // finished at level 0.
      return kind == kEmptyClass;
  }
}

}  // namespace tablarium
