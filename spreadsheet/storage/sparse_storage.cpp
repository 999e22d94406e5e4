#include "spreadsheet/storage/sparse_storage.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "platform/unicode.h"
#include "spreadsheet/storage/sparse_storage_layout.h"

namespace tablarium {

namespace {

using slot::kIdsBit;
using slot::kKindMask;

constexpr std::uint32_t kMaxIdx = static_cast<std::uint32_t>(kMaxIndex);

bool asciiSpaceOrNonAscii(unsigned char c) noexcept {
  return c >= 0x80 || c == ' ' || (c >= 9 && c <= 13);
}

// A text that, trimmed of white space, is at least two characters wrapped in {} or [].
bool looksLikeJson(std::string_view s) {
  if (s.empty()) return false;
  if (asciiSpaceOrNonAscii(static_cast<unsigned char>(s.front())) ||
      asciiSpaceOrNonAscii(static_cast<unsigned char>(s.back()))) {
    s = platform::trimWhiteSpace(s);
  }
  if (s.size() < 2) return false;
  return (s.front() == '{' && s.back() == '}') || (s.front() == '[' && s.back() == ']');
}

// Display options and rare fields at their defaults (the ones a given kind carries excepted).
// The inline flags are tested first: every value is asked this on every write.
bool defaultsExceptPrecisionJsonRaw(const CellValue& v) noexcept {
  return !v.isCurrency() && v.decimalPlaces() == -1 && (!v.hasExtras() || v.formula().empty()) &&
         v.coordSystem() == CoordinateSystem::WGS84 && v.coordType() == GeoCoordinateType::Point;
}
bool plainExceptRaw(const CellValue& v) noexcept {
  return !v.isJson() && defaultsExceptPrecisionJsonRaw(v) && v.precision() == NumberPrecision::Auto;
}
// Only a boolean keeps a raw text without the out-of-line block.
bool rawEmpty(const CellValue& v) noexcept {
  return (!v.hasExtras() && !v.isBoolean()) || v.rawText().empty();
}
bool plain(const CellValue& v) noexcept {
  return plainExceptRaw(v) && rawEmpty(v);
}

// The number a raw text stands for, read the same way on every write and read; false when it
// does not read as a whole.
bool readRawNumber(std::string_view t, double& out) noexcept {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto res = std::from_chars(t.data(), t.data() + t.size(), out);
  return res.ec == std::errc() && res.ptr == t.data() + t.size();
}

// The types whose raw text a write keeps as the cell's source text (for a text: the unquoted
// field with the blanks around it). A boolean's raw text is part of its value (it shows), and so
// is an error's.
bool sourceTyped(const CellValue& v) noexcept {
  const CellType t = v.getType();
  return t == CellType::Number || t == CellType::Date || t == CellType::Time ||
         t == CellType::DateTime || t == CellType::Text;
}

// The form that rebuilds the raw text of a number or date-time, when one does.
RawTextForm ownRawTextForm(const CellValue& v) {
  const CellType t = v.getType();
  if (t != CellType::Number && t != CellType::DateTime) return RawTextForm::None;
  return rawTextFormOf(v);
}

bool fits16(std::int32_t x) noexcept {
  return x >= -32768 && x <= 32767;
}
bool fits8(std::int32_t x) noexcept {
  return x >= -128 && x <= 127;
}
std::uint64_t u16(std::int32_t x) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(x));
}
std::uint64_t u8(std::int32_t x) noexcept {
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(x));
}
std::int32_t s16(std::uint64_t p, unsigned shift) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p >> shift));
}
std::int32_t s8(std::uint64_t p, unsigned shift) noexcept {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(p >> shift));
}

// Payloads of the fixed-size kinds; false when the value does not fit.
bool boolPayload(bool b, std::string_view raw, std::uint64_t& payload) noexcept {
  if (raw.size() > 7) return false;
  payload = static_cast<std::uint64_t>(b ? 1u : 0u) | (static_cast<std::uint64_t>(raw.size()) << 1);
  if (!raw.empty())
    std::memcpy(reinterpret_cast<unsigned char*>(&payload) + 1, raw.data(), raw.size());
  return true;
}
bool datePayload(const Date& d, std::uint64_t& payload) noexcept {
  if (!fits16(d.month) || !fits16(d.day)) return false;
  payload = static_cast<std::uint32_t>(d.year) | (u16(d.month) << 32) | (u16(d.day) << 48);
  return true;
}
bool dateTimePayload(const DateTime& dt, std::uint64_t& payload) noexcept {
  if (!fits16(dt.date.year) || !fits8(dt.date.month) || !fits8(dt.date.day) ||
      !fits8(dt.time.hour) || !fits8(dt.time.minute) || !fits8(dt.time.second))
    return false;
  payload = u16(dt.date.year) | (u8(dt.date.month) << 16) | (u8(dt.date.day) << 24) |
            (u8(dt.time.hour) << 32) | (u8(dt.time.minute) << 40) | (u8(dt.time.second) << 48);
  return true;
}

}  // namespace

SparseStorage::SparseStorage() : pool_(std::make_unique<CellPoolManager>()) {}
SparseStorage::~SparseStorage() = default;

// ---- lookup --------------------------------------------------------------------------------

const SparseStorage::Column* SparseStorage::findColumn(std::uint32_t column) const noexcept {
  if (column < columns_.size() && columns_[column]->number == column) return columns_[column].get();
  const std::size_t i = columnLowerBound(column);
  return i < columns_.size() && columns_[i]->number == column ? columns_[i].get() : nullptr;
}

SparseStorage::Column* SparseStorage::findColumn(std::uint32_t column) noexcept {
  return const_cast<Column*>(static_cast<const SparseStorage*>(this)->findColumn(column));
}

std::size_t SparseStorage::columnLowerBound(std::uint32_t column) const noexcept {
  return static_cast<std::size_t>(std::lower_bound(columns_.begin(), columns_.end(), column,
                                                   [](const std::unique_ptr<Column>& c,
                                                      std::uint32_t n) { return c->number < n; }) -
                                  columns_.begin());
}

SparseStorage::Column& SparseStorage::ensureColumn(std::uint32_t column) {
  if (Column* c = findColumn(column)) return *c;
  const auto it = columns_.begin() + static_cast<std::ptrdiff_t>(columnLowerBound(column));
  auto c = std::make_unique<Column>();
  c->number = column;
  if (reserveBlocks_ != 0) c->blocks.reserve(reserveBlocks_);
  return **columns_.insert(it, std::move(c));
}

std::optional<SparseStorage::Slot> SparseStorage::findSlot(std::uint32_t row,
                                                           std::uint32_t column) const noexcept {
  const Column* c = findColumn(column);
  if (!c) return std::nullopt;
  Block* b = c->findBlock(row >> Block::kShift);
  const unsigned i = row & (Block::kSize - 1);
  if (!b || !b->has(i)) return std::nullopt;
  return Slot{const_cast<Column*>(c), b, i};
}

SparseStorage::Slot SparseStorage::ensureSlot(std::uint32_t row, std::uint32_t column,
                                              bool& created) {
  Column& c = ensureColumn(column);
  const std::uint32_t bi = row >> Block::kShift;
  Block* b = c.findBlock(bi);
  if (!b) {
    auto nb = std::make_unique_for_overwrite<Block>();
    b = nb.get();
    if (c.blocks.empty() || c.blocks.back().first < bi) {
      c.blocks.emplace_back(bi, std::move(nb));
    } else {
      c.blocks.emplace(c.blocks.begin() + static_cast<std::ptrdiff_t>(c.lowerBound(bi)), bi,
                       std::move(nb));
    }
  }
  const unsigned i = row & (Block::kSize - 1);
  created = !b->has(i);
  if (created) {
    b->set(i);
    b->tags[i] = slot::kEmpty;
    b->payload[i] = 0;
    ++c.count;
    ++count_;
    noteRowAdded(c, row);
  }
  return Slot{&c, b, i};
}

// ---- bounds ----------------------------------------------------------------------------------

std::uint32_t SparseStorage::columnMaxRow(const Column& c) const noexcept {
  const auto& last = c.blocks.back();
  return (last.first << Block::kShift) | static_cast<std::uint32_t>(last.second->highest());
}

void SparseStorage::noteMaxChange(bool hadOld, std::uint32_t oldMax, bool hasNew,
                                  std::uint32_t newMax) noexcept {
  if (hadOld && oldMax == maxRow_ && columnsAtMaxRow_ > 0) --columnsAtMaxRow_;
  if (hasNew) {
    if (newMax > maxRow_) {
      maxRow_ = newMax;
      columnsAtMaxRow_ = 1;
    } else if (newMax == maxRow_) {
      ++columnsAtMaxRow_;
    }
  }
  if (columnsAtMaxRow_ == 0) recomputeMaxRow();
}

void SparseStorage::noteRowAdded(Column& c, std::uint32_t row) noexcept {
  if (c.count == 1) {
    c.maxRow = row;
    noteMaxChange(false, 0, true, row);
  } else if (row > c.maxRow) {
    const std::uint32_t old = c.maxRow;
    c.maxRow = row;
    noteMaxChange(true, old, true, row);
  }
}

void SparseStorage::noteRowRemoved(Column& c, std::uint32_t row) noexcept {
  if (row != c.maxRow) return;
  if (c.count == 0) {
    noteMaxChange(true, row, false, 0);
  } else {
    c.maxRow = columnMaxRow(c);
    noteMaxChange(true, row, true, c.maxRow);
  }
}

void SparseStorage::recomputeMaxRow() noexcept {
  maxRow_ = 0;
  columnsAtMaxRow_ = 0;
  for (const auto& c : columns_) {
    if (c->maxRow > maxRow_) {
      maxRow_ = c->maxRow;
      columnsAtMaxRow_ = 1;
    } else if (c->maxRow == maxRow_) {
      ++columnsAtMaxRow_;
    }
  }
}

void SparseStorage::refreshBounds() noexcept {
  for (auto& c : columns_) c->maxRow = columnMaxRow(*c);
  recomputeMaxRow();
}

std::pair<std::uint64_t, std::uint64_t> SparseStorage::getBounds() const noexcept {
  if (count_ == 0) return {0, 0};
  return {maxRow_, columns_.back()->number};
}

CellRange SparseStorage::getUsedRange() const noexcept {
  const auto [r, c] = getBounds();
  return CellRange(CellAddress(RowIndex(static_cast<std::int32_t>(0)),
                               ColumnIndex(static_cast<std::int32_t>(0))),
                   CellAddress(RowIndex(static_cast<std::int32_t>(r)),
                               ColumnIndex(static_cast<std::int32_t>(c))));
}

// ---- value codec -------------------------------------------------------------------------------

bool SparseStorage::encodeCompact(Column& column, std::uint8_t& kind, std::uint64_t& payload,
                                  const CellValue& v, bool markJson, RawTextForm form) {
  std::string_view text;
  if (!encodeValue(v, markJson, form, kind, payload, text)) return false;
  if (slot::isArena(kind)) payload = column.texts.add(text);
  return true;
}

bool SparseStorage::encodeValue(const CellValue& v, bool markJson, RawTextForm form,
                                std::uint8_t& kind, std::uint64_t& payload,
                                std::string_view& arenaText) {
  payload = 0;
  const CellType type = v.getType();
  if (form != RawTextForm::None && type != CellType::Number && type != CellType::DateTime)
    return false;
  switch (type) {
    case CellType::Empty:
      if (!plain(v)) return false;
      kind = slot::kEmpty;
      return true;
    case CellType::Number: {
      if (!defaultsExceptPrecisionJsonRaw(v) || v.isJson()) return false;
      const NumberPrecision p = v.precision();
      if (p != NumberPrecision::Auto && p != NumberPrecision::Integer) return false;
      const double x = v.asNumber();
      payload = std::bit_cast<std::uint64_t>(x);
      if (form != RawTextForm::None) {
        const int k = rawFixedDigits(form);
        if (k < 0 || p != NumberPrecision::Auto) return false;
        kind = static_cast<std::uint8_t>(slot::kNumberFixed + k);
        return true;
      }
      const std::string_view raw = rawEmpty(v) ? std::string_view() : v.rawText();
      if (!raw.empty()) {
        double back = 0;
        if (p != NumberPrecision::Auto || raw.size() > TextArena::kMaxText ||
            !readRawNumber(raw, back) || std::bit_cast<std::uint64_t>(back) != payload)
          return false;
        arenaText = raw;
        kind = slot::kNumberRaw;
        return true;
      }
      kind = p == NumberPrecision::Auto ? slot::kNumber : slot::kNumberInt;
      return true;
    }
    case CellType::Text: {
      if (!defaultsExceptPrecisionJsonRaw(v) || v.precision() != NumberPrecision::Auto ||
          !rawEmpty(v))
        return false;
      const bool json = v.isJson() || markJson;
      const std::string_view t = v.textView();
      if (t.size() <= slot::kInlineMax) {
        if (!t.empty()) std::memcpy(&payload, t.data(), t.size());
        kind = static_cast<std::uint8_t>((json ? slot::kInlineJson : slot::kInlineText) + t.size());
        return true;
      }
      if (t.size() > TextArena::kMaxText) return false;
      arenaText = t;
      kind = json ? slot::kArenaJson : slot::kArenaText;
      return true;
    }
    case CellType::Boolean:
      if (!plainExceptRaw(v) || !boolPayload(v.asBoolean(), v.rawText(), payload)) return false;
      kind = slot::kBool;
      return true;
    case CellType::Date:
      if (!plain(v) || !datePayload(v.asDate(), payload)) return false;
      kind = slot::kDate;
      return true;
    case CellType::Time: {
      if (!plain(v)) return false;
      const Time t = v.asTime();
      if (!fits16(t.hour) || !fits16(t.minute) || !fits16(t.second)) return false;
      payload = u16(t.hour) | (u16(t.minute) << 16) | (u16(t.second) << 32);
      kind = slot::kTime;
      return true;
    }
    case CellType::DateTime: {
      if (!plainExceptRaw(v)) return false;
      if (form == RawTextForm::DateTimeSpace) {
        kind = slot::kDateTimeSpace;
      } else if (form == RawTextForm::None && rawEmpty(v)) {
        kind = slot::kDateTime;
      } else {
        return false;
      }
      return dateTimePayload(v.asDateTime(), payload);
    }
    case CellType::Error:
      if (!plain(v)) return false;
      payload = static_cast<std::uint32_t>(v.get<ErrorType>());
      kind = slot::kError;
      return true;
    default:
      return false;
  }
}

CellValue SparseStorage::decode(const Column& column, std::uint8_t tag,
                                std::uint64_t payload) const {
  const std::uint8_t kind = tag & kKindMask;
  if (kind == slot::kSide) {
    CellValue v = side_[payload];
    if (sourceTyped(v) && !v.rawText().empty()) v.setRawText({});
    return v;
  }
  return decodeValue(kind, payload,
                     slot::isArena(kind) ? column.texts.get(payload) : std::string_view(), false);
}

std::optional<std::string> SparseStorage::getSourceText(std::uint32_t row,
                                                        std::uint32_t column) const {
  const auto s = findSlot(row, column);
  if (!s) return std::nullopt;
  const std::uint8_t kind = s->block->tags[s->index] & kKindMask;
  const std::uint64_t payload = s->block->payload[s->index];
  std::string out;
  if (slot::isNumberFixed(kind)) {
    if (!appendRawTextForm(out, CellValue(std::bit_cast<double>(payload)),
                           fixedRawTextForm(kind - slot::kNumberFixed)))
      return std::nullopt;
    return out;
  }
  if (kind == slot::kDateTimeSpace) {
    if (!appendRawTextForm(out, decodeValue(kind, payload, {}, false), RawTextForm::DateTimeSpace))
      return std::nullopt;
    return out;
  }
  if (kind == slot::kNumberRaw) return std::string(s->column->texts.get(payload));
  if (kind == slot::kSide) {
    const CellValue& v = side_[payload];
    if (sourceTyped(v) && !v.rawText().empty()) return std::string(v.rawText());
  }
  return std::nullopt;
}

CellValue SparseStorage::decodeValue(std::uint8_t kind, std::uint64_t payload,
                                     std::string_view arenaText, bool withSource) {
  switch (kind) {
    case slot::kEmpty:
      return CellValue();
    case slot::kNumber:
      return CellValue(std::bit_cast<double>(payload));
    case slot::kNumberInt:
      return CellValue(std::bit_cast<double>(payload), NumberPrecision::Integer);
    case slot::kBool: {
      const auto* p = reinterpret_cast<const char*>(&payload);
      return CellValue((payload & 1u) != 0, std::string_view(p + 1, (payload >> 1) & 0x7u));
    }
    case slot::kDate:
      return CellValue(Date{static_cast<std::int32_t>(static_cast<std::uint32_t>(payload)),
                            s16(payload, 32), s16(payload, 48)});
    case slot::kTime:
      return CellValue(Time{s16(payload, 0), s16(payload, 16), s16(payload, 32)});
    case slot::kDateTime:
    case slot::kDateTimeSpace: {
      CellValue v(DateTime{Date{s16(payload, 0), s8(payload, 16), s8(payload, 24)},
                           Time{s8(payload, 32), s8(payload, 40), s8(payload, 48)}});
      if (withSource && kind == slot::kDateTimeSpace)
        applyRawTextForm(v, RawTextForm::DateTimeSpace);
      return v;
    }
    case slot::kNumberRaw: {
      double x = 0;
      readRawNumber(arenaText, x);  // checked when written
      CellValue v(x);
      if (withSource) v.setRawText(arenaText);
      return v;
    }
    case slot::kError:
      return CellValue(
          static_cast<ErrorType>(static_cast<std::int32_t>(static_cast<std::uint32_t>(payload))));
    case slot::kArenaText:
      return CellValue(arenaText, false);
    case slot::kArenaJson:
      return CellValue(arenaText, true);
    default:
      break;
  }
  if (slot::isNumberFixed(kind)) {
    CellValue v(std::bit_cast<double>(payload));
    if (withSource) applyRawTextForm(v, fixedRawTextForm(kind - slot::kNumberFixed));
    return v;
  }
  const bool json = kind >= slot::kInlineJson;
  const auto len = static_cast<std::size_t>(kind - (json ? slot::kInlineJson : slot::kInlineText));
  return CellValue(std::string_view(reinterpret_cast<const char*>(&payload), len), json);
}

std::uint32_t SparseStorage::allocSide(CellValue&& v) {
  if (!sideFree_.empty()) {
    const std::uint32_t i = sideFree_.back();
    sideFree_.pop_back();
    side_[i] = std::move(v);
    return i;
  }
  side_.push_back(std::move(v));
  return static_cast<std::uint32_t>(side_.size() - 1);
}

void SparseStorage::releasePayload(Column& column, std::uint8_t tag,
                                   std::uint64_t payload) noexcept {
  const std::uint8_t kind = tag & kKindMask;
  if (slot::isArena(kind)) {
    column.texts.release(payload);
  } else if (kind == slot::kSide) {
    side_[payload] = CellValue();
    sideFree_.push_back(static_cast<std::uint32_t>(payload));
  }
}

template <class V>
void SparseStorage::writeValue(const Slot& s, V&& value, bool markJson, RawTextForm form) {
  std::uint8_t& tag = s.block->tags[s.index];
  std::uint64_t& payload = s.block->payload[s.index];
  const std::uint8_t ids = tag & kIdsBit;
  const std::uint8_t oldKind = tag & kKindMask;
  const std::uint64_t oldPayload = payload;
  std::uint8_t kind = 0;
  std::uint64_t p = 0;
  // A raw text that a common form rebuilds needs no text of its own. The value's own raw text
  // wins over a form given beside it.
  if (!rawEmpty(value)) form = ownRawTextForm(value);
  if (encodeCompact(*s.column, kind, p, value, markJson, form)) {
    releasePayload(*s.column, oldKind, oldPayload);
    tag = ids | kind;
    payload = p;
  } else {
    CellValue copy(std::forward<V>(value));
    if (markJson) copy.setIsJson(true);
    if (copy.rawText().empty()) applyRawTextForm(copy, form);
    if (oldKind == slot::kSide) {
      side_[oldPayload] = std::move(copy);  // reuse the slot
    } else {
      const std::uint32_t i = allocSide(std::move(copy));
      releasePayload(*s.column, oldKind, oldPayload);
      tag = ids | slot::kSide;
      payload = i;
    }
  }
  if (slot::isArena(oldKind) && s.column->texts.wantsCompaction()) compactTexts(*s.column);
}

template void SparseStorage::writeValue<const CellValue&>(const Slot&, const CellValue&, bool,
                                                          RawTextForm);
template void SparseStorage::writeValue<CellValue>(const Slot&, CellValue&&, bool, RawTextForm);

void SparseStorage::compactTexts(Column& column) {
  TextArena fresh;
  for (auto& [bi, block] : column.blocks) {
    for (int i = block->nextFrom(0); i >= 0; i = block->nextFrom(static_cast<unsigned>(i) + 1)) {
      if (slot::isArena(block->tags[i] & kKindMask))
        block->payload[i] = fresh.add(column.texts.get(block->payload[i]));
    }
  }
  column.texts = std::move(fresh);
}

// ---- ids ---------------------------------------------------------------------------------------

SparseStorage::Ids SparseStorage::idsAt(std::uint32_t row, std::uint32_t column,
                                        std::uint8_t tag) const {
  if (!(tag & kIdsBit)) return {};
  auto it = ids_.find(key(row, column));
  return it == ids_.end() ? Ids{} : it->second;
}

void SparseStorage::setIds(const Slot& s, std::uint32_t row, std::uint32_t column, const Ids& ids) {
  std::uint8_t& tag = s.block->tags[s.index];
  if (ids.any()) {
    ids_[key(row, column)] = ids;
    tag |= kIdsBit;
  } else if (tag & kIdsBit) {
    ids_.erase(key(row, column));
    tag &= kKindMask;
  }
}

OptimizedCell SparseStorage::record(const Column& column, const Block& block, unsigned index,
                                    std::uint32_t row) const {
  OptimizedCell rec;
  const std::uint8_t tag = block.tags[index];
  rec.value = decode(column, tag, block.payload[index]);
  if (tag & kIdsBit) {
    const Ids ids = idsAt(row, column.number, tag);
    rec.styleId = ids.style;
    rec.metadataId = ids.metadata;
    rec.formulaId = ids.formula;
  }
  return rec;
}

// ---- writing -----------------------------------------------------------------------------------

template <class V>
void SparseStorage::setValueImpl(std::uint32_t row, std::uint32_t column, V&& value) {
  if (value.isEmpty()) {
    removeAt(row, column);
    return;
  }
  const bool markJson =
      value.getType() == CellType::Text && !value.isJson() && looksLikeJson(value.textView());
  bool created = false;
  const Slot s = ensureSlot(row, column, created);
  writeValue(s, std::forward<V>(value), markJson);
}

void SparseStorage::setCellValue(const CellAddress& address, const CellValue& value) {
  setValueImpl(static_cast<std::uint32_t>(address.row.asInt()),
               static_cast<std::uint32_t>(address.col.asInt()), value);
}

void SparseStorage::setCellValue(const CellAddress& address, CellValue&& value) {
  setValueImpl(static_cast<std::uint32_t>(address.row.asInt()),
               static_cast<std::uint32_t>(address.col.asInt()), std::move(value));
}

void SparseStorage::setCellValue(std::uint32_t row, std::uint32_t column, CellValue&& value) {
  if (row > kMaxIdx) detail::throwIndexTooLarge(false);
  if (column > kMaxIdx) detail::throwIndexTooLarge(true);
  setValueImpl(row, column, std::move(value));
}

namespace {

void pushCell(PreparedRows& rows, std::uint8_t kind, std::uint64_t payload) {
  rows.kinds.push_back(kind);
  rows.payloads.push_back(payload);
}

}  // namespace

void SparseStorage::prepare(const CellValue& value, RawTextForm form, PreparedRows& rows) {
  if (value.isEmpty()) return pushCell(rows, 0, 0);
  const bool markJson =
      value.getType() == CellType::Text && !value.isJson() && looksLikeJson(value.textView());
  if (!rawEmpty(value)) form = ownRawTextForm(value);
  const std::uint8_t marked = markJson ? slot::kMarkedJson : 0;
  std::uint8_t kind = 0;
  std::uint64_t payload = 0;
  std::string_view text;
  if (encodeValue(value, markJson, form, kind, payload, text)) {
    if (slot::isArena(kind)) {
      payload = rows.texts.size();
      TextArena::appendEncoded(rows.texts, text);
    }
    return pushCell(rows, kind | marked, payload);
  }
  CellValue copy(value);
  if (markJson) copy.setIsJson(true);
  if (rawEmpty(copy)) applyRawTextForm(copy, form);
  pushCell(rows, slot::kSide | marked, rows.values.size());
  rows.values.push_back(std::move(copy));
}

void SparseStorage::prepareEmpty(PreparedRows& rows) {
  pushCell(rows, 0, 0);
}

void SparseStorage::prepareNumber(double x, RawTextForm form, PreparedRows& rows) {
  const int k = rawFixedDigits(form);
  if (form != RawTextForm::None && k < 0) return prepare(CellValue(x), form, rows);
  pushCell(rows,
           form == RawTextForm::None ? std::uint8_t{slot::kNumber}
                                     : static_cast<std::uint8_t>(slot::kNumberFixed + k),
           std::bit_cast<std::uint64_t>(x));
}

void SparseStorage::prepareBoolean(bool b, std::string_view raw, PreparedRows& rows) {
  std::uint64_t payload = 0;
  if (!boolPayload(b, raw, payload)) return prepare(CellValue(b, raw), RawTextForm::None, rows);
  pushCell(rows, slot::kBool, payload);
}

void SparseStorage::prepareDate(const Date& d, PreparedRows& rows) {
  std::uint64_t payload = 0;
  if (!datePayload(d, payload)) return prepare(CellValue(d), RawTextForm::None, rows);
  pushCell(rows, slot::kDate, payload);
}

void SparseStorage::prepareDateTime(const DateTime& dt, RawTextForm form, PreparedRows& rows) {
  std::uint64_t payload = 0;
  if ((form != RawTextForm::None && form != RawTextForm::DateTimeSpace) ||
      !dateTimePayload(dt, payload))
    return prepare(CellValue(dt), form, rows);
  pushCell(rows, form == RawTextForm::None ? slot::kDateTime : slot::kDateTimeSpace, payload);
}

void SparseStorage::prepareText(std::string_view text, PreparedRows& rows) {
  const bool json = looksLikeJson(text);
  const std::uint8_t marked = json ? slot::kMarkedJson : 0;
  if (text.size() <= slot::kInlineMax) {
    std::uint64_t payload = 0;
    if (!text.empty()) std::memcpy(&payload, text.data(), text.size());
    const auto kind =
        static_cast<std::uint8_t>((json ? slot::kInlineJson : slot::kInlineText) + text.size());
    return pushCell(rows, kind | marked, payload);
  }
  if (text.size() <= TextArena::kMaxText) {
    pushCell(rows, (json ? slot::kArenaJson : slot::kArenaText) | marked, rows.texts.size());
    return TextArena::appendEncoded(rows.texts, text);
  }
  pushCell(rows, slot::kSide | marked, rows.values.size());
  rows.values.emplace_back(text, json);
}

CellValue SparseStorage::preparedValue(const PreparedRows& rows, std::size_t r, std::size_t f) {
  const std::size_t i = f * rows.rowCount() + r;
  const std::uint8_t kind = rows.kinds[i] & slot::kKindMask;
  const std::uint64_t payload = rows.payloads[i];
  if (kind == 0) return CellValue();
  std::string_view text;
  if (slot::isArena(kind))
    text = TextArena::decodedAt(rows.texts.data() + rows.columnTexts[f] + payload);
  CellValue v = kind == slot::kSide ? rows.values[payload] : decodeValue(kind, payload, text, true);
  if (rows.kinds[i] & slot::kMarkedJson) v.setIsJson(false);
  return v;
}

void SparseStorage::storeRecord(std::uint32_t row, std::uint32_t column, const OptimizedCell& rec) {
  bool created = false;
  const Slot s = ensureSlot(row, column, created);
  writeValue(s, rec.value, false);
  setIds(s, row, column, Ids{rec.styleId, rec.metadataId, rec.formulaId});
}

void SparseStorage::setCell(const CellAddress& address, const CellValue& value,
                            const CellStyle& style, const CellMetadata& metadata,
                            std::string_view formula) {
  const auto row = static_cast<std::uint32_t>(address.row.asInt());
  const auto col = static_cast<std::uint32_t>(address.col.asInt());
  if (value.isEmpty() && formula.empty()) {
    removeAt(row, col);
    return;
  }
  storeRecord(row, col, pool_->makeOptimizedCell(value, style, metadata, formula));
}

std::uint32_t SparseStorage::setCellStyle(const CellAddress& address, const CellStyle& style) {
  const auto row = static_cast<std::uint32_t>(address.row.asInt());
  const auto col = static_cast<std::uint32_t>(address.col.asInt());
  const std::uint32_t id = pool_->getStyleRegistry().intern(style);
  bool created = false;
  const Slot s = ensureSlot(row, col, created);
  Ids ids = idsAt(row, col, s.block->tags[s.index]);
  ids.style = id;
  setIds(s, row, col, ids);
  return id;
}

std::uint32_t SparseStorage::setFormula(const CellAddress& address, std::string_view formula) {
  const auto row = static_cast<std::uint32_t>(address.row.asInt());
  const auto col = static_cast<std::uint32_t>(address.col.asInt());
  const std::uint32_t id = pool_->getFormulaRegistry().intern(formula);
  bool created = false;
  const Slot s = ensureSlot(row, col, created);
  Ids ids = idsAt(row, col, s.block->tags[s.index]);
  ids.formula = id;
  setIds(s, row, col, ids);
  return id;
}

void SparseStorage::eraseSlot(std::uint32_t row, const Slot& s, bool& columnGone) {
  Column& c = *s.column;
  const std::uint8_t tag = s.block->tags[s.index];
  releasePayload(c, tag, s.block->payload[s.index]);
  if (tag & kIdsBit) ids_.erase(key(row, c.number));
  s.block->reset(s.index);
  --c.count;
  --count_;
  columnGone = false;
  if (s.block->count == 0) {
    const std::uint32_t bi = row >> Block::kShift;
    c.blocks.erase(c.blocks.begin() + static_cast<std::ptrdiff_t>(c.lowerBound(bi)));
  }
  if (c.count == 0) columnGone = true;
}

bool SparseStorage::removeAt(std::uint32_t row, std::uint32_t column) {
  const auto s = findSlot(row, column);
  if (!s) return false;
  bool columnGone = false;
  eraseSlot(row, *s, columnGone);
  if (columnGone) {
    const std::size_t i = columnLowerBound(column);
    std::unique_ptr<Column> hold = std::move(columns_[i]);
    columns_.erase(columns_.begin() + static_cast<std::ptrdiff_t>(i));
    noteRowRemoved(*hold, row);
  } else {
    noteRowRemoved(*s->column, row);
  }
  return true;
}

bool SparseStorage::removeCell(const CellAddress& address) {
  return removeAt(static_cast<std::uint32_t>(address.row.asInt()),
                  static_cast<std::uint32_t>(address.col.asInt()));
}

void SparseStorage::clear() {
  columns_.clear();
  side_.clear();
  sideFree_.clear();
  ids_.clear();
  count_ = 0;
  maxRow_ = 0;
  columnsAtMaxRow_ = 0;
}

void SparseStorage::reserve(std::uint64_t rows, std::uint64_t columns) {
  reserveBlocks_ =
      static_cast<std::size_t>(std::min<std::uint64_t>((rows >> Block::kShift) + 1, 1u << 23));
  columns_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(columns, 1u << 16)));
}

// ---- reading -----------------------------------------------------------------------------------

CellValue SparseStorage::getCellValue(const CellAddress& address) const {
  const auto s = findSlot(static_cast<std::uint32_t>(address.row.asInt()),
                          static_cast<std::uint32_t>(address.col.asInt()));
  if (!s) return CellValue();
  return decode(*s->column, s->block->tags[s->index], s->block->payload[s->index]);
}

std::optional<OptimizedCell> SparseStorage::tryGetCell(const CellAddress& address) const {
  const auto row = static_cast<std::uint32_t>(address.row.asInt());
  const auto s = findSlot(row, static_cast<std::uint32_t>(address.col.asInt()));
  if (!s) return std::nullopt;
  return record(*s->column, *s->block, s->index, row);
}

CellStyle SparseStorage::getCellStyle(const CellAddress& address) const {
  const auto row = static_cast<std::uint32_t>(address.row.asInt());
  const auto col = static_cast<std::uint32_t>(address.col.asInt());
  const auto s = findSlot(row, col);
  if (!s) return CellStyle{};
  return pool_->getStyle(idsAt(row, col, s->block->tags[s->index]).style);
}

std::string SparseStorage::getFormula(const CellAddress& address) const {
  const auto row = static_cast<std::uint32_t>(address.row.asInt());
  const auto col = static_cast<std::uint32_t>(address.col.asInt());
  const auto s = findSlot(row, col);
  if (!s) return {};
  return pool_->getFormula(idsAt(row, col, s->block->tags[s->index]).formula);
}

bool SparseStorage::hasCell(const CellAddress& address) const noexcept {
  return findSlot(static_cast<std::uint32_t>(address.row.asInt()),
                  static_cast<std::uint32_t>(address.col.asInt()))
      .has_value();
}

StorageStatistics SparseStorage::getStatistics() const noexcept {
  StorageStatistics st;
  const auto [r, c] = getBounds();
  st.storedCells = count_;
  st.usedRangeCells = (r + 1) * (c + 1);
  st.sparsity = st.usedRangeCells != 0 ? 1.0 - static_cast<double>(st.storedCells) /
                                                   static_cast<double>(st.usedRangeCells)
                                       : std::numeric_limits<double>::quiet_NaN();
  st.bytesUsed = st.storedCells * 104;
  const std::uint64_t full = st.usedRangeCells > std::numeric_limits<std::uint64_t>::max() / 344
                                 ? std::numeric_limits<std::uint64_t>::max()
                                 : st.usedRangeCells * 344;
  st.bytesSaved = full < st.bytesUsed ? 0 : full - st.bytesUsed;
  return st;
}

StorageMemory SparseStorage::memoryUsage() const noexcept {
  StorageMemory m;
  m.blockBytes = columns_.capacity() * sizeof(void*);
  for (const auto& c : columns_) {
    m.blockBytes += sizeof(Column) + c->blocks.capacity() * sizeof(Column::Entry) +
                    c->blocks.size() * sizeof(Block);
    m.textBytes += c->texts.reservedBytes();
    m.deadTextBytes += c->texts.deadBytes();
  }
  m.sideValues = side_.size();
  m.sideValueBytes =
      side_.capacity() * sizeof(CellValue) + sideFree_.capacity() * sizeof(std::uint32_t);
  m.idEntries = ids_.size();
  // A node of the id map: the key, the ids, the link and the cached hash.
  m.idBytes = ids_.size() * (sizeof(std::uint64_t) + sizeof(Ids) + 2 * sizeof(void*)) +
              ids_.bucket_count() * sizeof(void*);
  return m;
}

}  // namespace tablarium
