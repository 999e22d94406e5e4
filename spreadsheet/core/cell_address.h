#pragma once
// Row and column indexes, cell addresses and ranges, and their A1 text form.
// Every failure is an InvalidAddressException or InvalidRangeException with a fixed English
// message.
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace tablarium {

inline constexpr std::int32_t kMaxIndex = std::numeric_limits<std::int32_t>::max();

namespace detail {
[[noreturn]] void throwIndexNegative(bool column);
[[noreturn]] void throwIndexTooLarge(bool column);
[[noreturn]] void throwIndexNegativeAfterSubtraction(bool column);

template <bool Column, std::integral I>
constexpr std::int32_t checkedIndex(I v) {
  if constexpr (std::is_signed_v<I>) {
    if (v < 0) throwIndexNegative(Column);
  }
  if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(kMaxIndex))
    throwIndexTooLarge(Column);
  return static_cast<std::int32_t>(v);
}

// RowIndex and ColumnIndex share everything but their messages.
template <bool Column>
class IndexBase {
 public:
  constexpr IndexBase() noexcept = default;
  // Any integer type: negative fails with "... index cannot be negative", above 2^31-1 with
  // "... index too large".
  template <std::integral I>
  requires(!std::same_as<I, bool>) constexpr explicit IndexBase(I v)
      : v_(checkedIndex<Column>(v)) {}

  // The index as an unsigned size.
  constexpr std::uint64_t value() const noexcept { return static_cast<std::uint64_t>(v_); }
  constexpr std::int32_t asInt() const noexcept { return v_; }

  // Sum through the guarded construction; a negative sum fails with "cannot be negative".
  constexpr IndexBase plus(std::int64_t n) const {
    return IndexBase(static_cast<std::int64_t>(v_) + n);
  }
  constexpr IndexBase minus(std::int64_t n) const {
    const std::int64_t d = static_cast<std::int64_t>(v_) - n;
    if (d < 0) throwIndexNegativeAfterSubtraction(Column);
    return IndexBase(d);
  }
  constexpr IndexBase minus(IndexBase other) const {
    return minus(static_cast<std::int64_t>(other.v_));
  }

  std::string toString() const { return std::to_string(v_); }

  friend constexpr bool operator==(IndexBase, IndexBase) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(IndexBase, IndexBase) noexcept = default;
  friend constexpr bool operator==(IndexBase a, std::int32_t n) noexcept { return a.v_ == n; }
  friend constexpr std::strong_ordering operator<=>(IndexBase a, std::int32_t n) noexcept {
    return a.v_ <=> n;
  }
  // Three-way comparison as a number: negative, zero or positive.
  constexpr int compare(std::int32_t n) const noexcept { return v_ < n ? -1 : (v_ > n ? 1 : 0); }

 protected:
  std::int32_t v_ = 0;
};

}  // namespace detail

class RowIndex : public detail::IndexBase<false> {
 public:
  using IndexBase::IndexBase;
  constexpr RowIndex() noexcept = default;
  constexpr RowIndex(IndexBase b) noexcept : IndexBase(b) {}
};

class ColumnIndex : public detail::IndexBase<true> {
 public:
  using IndexBase::IndexBase;
  constexpr ColumnIndex() noexcept = default;
  constexpr ColumnIndex(IndexBase b) noexcept : IndexBase(b) {}
  // Bijective base-26 letters (0 -> "A", 26 -> "AA"); a negative value gives "".
  std::string toLetters() const;
};

// Column number -> letters; 2^31 or more fails with "Column index too large".
std::string columnToLetters(std::uint64_t column);
// Letters -> zero-based column, upper-casing with Unicode case mapping first. Fails with
// "Empty column letter", "Invalid column letter: <text>" or, for letters beyond 2^31-1,
// "Column index too large".
std::int32_t parseColumnLetters(std::string_view text);
std::int32_t lettersToColumn(std::string_view text);

struct CellAddress {
  RowIndex row;
  ColumnIndex col;

  constexpr CellAddress() noexcept = default;
  constexpr CellAddress(RowIndex r, ColumnIndex c) noexcept : row(r), col(c) {}
  // The row is checked first, then the column.
  template <std::integral R, std::integral C>
  requires(!std::same_as<R, bool> && !std::same_as<C, bool>) constexpr CellAddress(R r, C c)
      : row(r), col(c) {}

  // A1 text: "b3" -> row 2, column 1.
  static CellAddress parse(std::string_view text);
  std::string toString() const;

  // Row times 1,000,000 plus column, wrapping in 32 bits, widened with its sign.
  constexpr std::int64_t hash() const noexcept {
    const std::uint32_t h = static_cast<std::uint32_t>(row.asInt()) * 1000000u +
                            static_cast<std::uint32_t>(col.asInt());
    return static_cast<std::int32_t>(h);
  }
  // By row, then by column.
  constexpr int compare(const CellAddress& o) const noexcept {
    if (row != o.row) return row < o.row ? -1 : 1;
    if (col != o.col) return col < o.col ? -1 : 1;
    return 0;
  }
  friend constexpr bool operator==(const CellAddress&, const CellAddress&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const CellAddress&,
                                                    const CellAddress&) noexcept = default;
};

struct CellRange {
  CellAddress start;
  CellAddress end;

  constexpr CellRange() noexcept = default;
  // Normalises: the corners may be given in any order.
  constexpr CellRange(const CellAddress& a, const CellAddress& b) noexcept
      : start(a.row < b.row ? a.row : b.row, a.col < b.col ? a.col : b.col),
        end(a.row < b.row ? b.row : a.row, a.col < b.col ? b.col : a.col) {}

  // "A1:C3", "C3:A1" or "B2".
  static CellRange parse(std::string_view text);
  std::string toString() const;

  constexpr bool contains(const CellAddress& a) const noexcept {
    return a.row >= start.row && a.row <= end.row && a.col >= start.col && a.col <= end.col;
  }
  constexpr bool intersects(const CellRange& o) const noexcept {
    return !(end.row < o.start.row || start.row > o.end.row || end.col < o.start.col ||
             start.col > o.end.col);
  }
  constexpr std::int64_t rowCount() const noexcept {
    return static_cast<std::int64_t>(end.row.asInt()) - start.row.asInt() + 1;
  }
  constexpr std::int64_t columnCount() const noexcept {
    return static_cast<std::int64_t>(end.col.asInt()) - start.col.asInt() + 1;
  }
  // 32-bit product (wraps for ranges beyond 2^31-1 cells); use cellCount64 where that can happen.
  constexpr std::int32_t cellCount() const noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(rowCount()) *
                                     static_cast<std::uint32_t>(columnCount()));
  }
  constexpr std::int64_t cellCount64() const noexcept { return rowCount() * columnCount(); }

  // Rows outer, columns inner; the first non-zero visitor result stops the walk and is returned.
  template <class Visitor>
  std::int32_t forEachCell(Visitor&& visit) const {
    for (std::int64_t r = start.row.asInt(); r <= end.row.asInt(); ++r) {
      for (std::int64_t c = start.col.asInt(); c <= end.col.asInt(); ++c) {
        const std::int32_t rc = static_cast<std::int32_t>(visit(CellAddress(
            RowIndex(static_cast<std::int32_t>(r)), ColumnIndex(static_cast<std::int32_t>(c)))));
        if (rc != 0) return rc;
      }
    }
    return 0;
  }

  // hash(start) * 33 + hash(end), wrapping in 64 bits.
  constexpr std::uint64_t hash() const noexcept {
    return static_cast<std::uint64_t>(start.hash()) * 33u + static_cast<std::uint64_t>(end.hash());
  }
  friend constexpr bool operator==(const CellRange&, const CellRange&) noexcept = default;
};

}  // namespace tablarium

template <>
struct std::hash<tablarium::RowIndex> {
  std::size_t operator()(tablarium::RowIndex r) const noexcept {
    return std::hash<std::int32_t>{}(r.asInt());
  }
};
template <>
struct std::hash<tablarium::ColumnIndex> {
  std::size_t operator()(tablarium::ColumnIndex c) const noexcept {
    return std::hash<std::int32_t>{}(c.asInt());
  }
};
template <>
struct std::hash<tablarium::CellAddress> {
  std::size_t operator()(const tablarium::CellAddress& a) const noexcept {
    return static_cast<std::size_t>(a.hash());
  }
};
template <>
struct std::hash<tablarium::CellRange> {
  std::size_t operator()(const tablarium::CellRange& r) const noexcept {
    return static_cast<std::size_t>(r.hash());
  }
};
