// SparseStorage: the value codec (a CellValue to a slot's tag and payload and back, the side
// table, the source texts) and the preparation of import rows on other threads.
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/unicode.h"
#include "spreadsheet/storage/sparse_storage.h"
#include "spreadsheet/storage/sparse_storage_layout.h"

namespace tablarium {

namespace {

using slot::kIdsBit;
using slot::kKindMask;

// Display options and rare fields at their defaults (the ones a given kind carries excepted).
// The inline flags are tested first: every value is asked this on every write.
bool defaultsExceptPrecisionJsonRaw(const CellValue& v) noexcept {
  // The formula is read only when hasExtras() says there is one to read. A value that fails here
  // fits no compact kind, because no slot layout has room for these fields, and it ends up whole
  // in a side table.
  return !v.isCurrency() && v.decimalPlaces() == -1 && (!v.hasExtras() || v.formula().empty()) &&
         v.coordSystem() == CoordinateSystem::WGS84 && v.coordType() == GeoCoordinateType::Point;
}
// For kinds whose payload has no place for a JSON flag or a precision. Raw text is left out
// because booleans and date-times judge it themselves.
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
  // std::from_chars accepts a minus sign but no leading plus, so one plus is dropped first and
  // "+5" reads as 5.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto res = std::from_chars(t.data(), t.data() + t.size(), out);
  // The end pointer must reach the end of the text, otherwise "12abc" would pass as 12. Empty and
  // out-of-range texts fail through the error code.
  return res.ec == std::errc() && res.ptr == t.data() + t.size();
}

// The types whose raw text a write keeps as the cell's source text (for a text: the unquoted
// field with the blanks around it; for an empty value: a field of blanks only). A boolean's raw
// text is part of its value (it shows), and so is an error's.
bool sourceTyped(const CellValue& v) noexcept {
  // decode() and getSourceText() both rely on this test: what the first strips from a side value
  // is what the second returns, so the two must keep using the same set of types.
  const CellType t = v.getType();
  return t == CellType::Number || t == CellType::Date || t == CellType::Time ||
         t == CellType::DateTime || t == CellType::Text || t == CellType::Empty;
}

// The form that rebuilds the raw text of a number or date-time, when one does.
RawTextForm ownRawTextForm(const CellValue& v) {
  // Other types get None because encodeValue() refuses any other form for them.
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
// The unsigned step stops sign extension. A field of -1 becomes 0xFFFF, whereas a direct widening
// would set all 64 bits and overwrite the neighbouring fields when the parts are combined with OR.
std::uint64_t u16(std::int32_t x) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(x));
}
std::uint64_t u8(std::int32_t x) noexcept {
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(x));
}
// Reverses u16(): the narrowing drops the fields above, and the signed cast brings 0xFFFF back to
// -1.
std::int32_t s16(std::uint64_t p, unsigned shift) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p >> shift));
}
std::int32_t s8(std::uint64_t p, unsigned shift) noexcept {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(p >> shift));
}

// Payloads of the fixed-size kinds; false when the value does not fit.
bool boolPayload(bool b, std::string_view raw, std::uint64_t& payload) noexcept {
  // One byte of the payload holds the flag and the length, which leaves seven for the text.
  if (raw.size() > 7) return false;
  // Bit 0 is the boolean and bits 1 to 3 the length. For true with raw text "yes" the low byte is
  // 1 | (3 << 1) = 7, and the three letters follow in bytes 1 to 3.
  payload = static_cast<std::uint64_t>(b ? 1u : 0u) | (static_cast<std::uint64_t>(raw.size()) << 1);
  // Writing from the second byte in memory keeps clear of the flag byte because the low byte comes
  // first in little-endian order. decodeValue() reads the text back from the same place.
  if (!raw.empty())
    std::memcpy(reinterpret_cast<unsigned char*>(&payload) + 1, raw.data(), raw.size());
  return true;
}
bool datePayload(const Date& d, std::uint64_t& payload) noexcept {
  // The year is not tested because it gets a full 32 bits, while month and day get 16 each.
  if (!fits16(d.month) || !fits16(d.day)) return false;
  // The cast to 32 unsigned bits keeps a negative year from spilling into the month. 2024-03-15
  // becomes 2024 | (3 << 32) | (15 << 48).
  payload = static_cast<std::uint32_t>(d.year) | (u16(d.month) << 32) | (u16(d.day) << 48);
  return true;
}
bool dateTimePayload(const DateTime& dt, std::uint64_t& payload) noexcept {
  // Here the year has only 16 bits and the other five fields 8 each, so that all six fit in 56
  // bits. Year 40000 fits datePayload() but is refused here.
  if (!fits16(dt.date.year) || !fits8(dt.date.month) || !fits8(dt.date.day) ||
      !fits8(dt.time.hour) || !fits8(dt.time.minute) || !fits8(dt.time.second))
    return false;
  payload = u16(dt.date.year) | (u8(dt.date.month) << 16) | (u8(dt.date.day) << 24) |
            (u8(dt.time.hour) << 32) | (u8(dt.time.minute) << 40) | (u8(dt.time.second) << 48);
  return true;
}

}  // namespace

// ---- value codec -------------------------------------------------------------------------------

bool SparseStorage::encodeCompact(Column& column, std::uint8_t& kind, std::uint64_t& payload,
                                  const CellValue& v, bool markJson, RawTextForm form) {
  std::string_view text;
  // The text goes into the arena only after the value has been accepted, so a refused value leaves
  // the column's arena unchanged.
  if (!encodeValue(v, markJson, form, kind, payload, text)) return false;
  if (slot::isArena(kind)) payload = column.texts.add(text);
  return true;
}

bool SparseStorage::encodeValue(const CellValue& v, bool markJson, RawTextForm form,
                                std::uint8_t& kind, std::uint64_t& payload,
                                std::string_view& arenaText) {
  // Zeroed first so that short inline texts and boolean raw texts leave their unused bytes at
  // zero. On a false return kind and payload may already have been changed, so callers must ignore
  // them and store the whole value elsewhere.
  payload = 0;
  const CellType type = v.getType();
  if (form != RawTextForm::None && type != CellType::Number && type != CellType::DateTime)
    return false;
  switch (type) {
    case CellType::Empty:
      // An empty value that carries blanks as raw text is not plain, so it is refused and keeps
      // its blanks in a side table.
      if (!plain(v)) return false;
      kind = slot::kEmpty;
      return true;
    case CellType::Number: {
      if (!defaultsExceptPrecisionJsonRaw(v) || v.isJson()) return false;
      const NumberPrecision p = v.precision();
      if (p != NumberPrecision::Auto && p != NumberPrecision::Integer) return false;
      const double x = v.asNumber();
      // The bit pattern is stored rather than a converted number, so negative zero and NaN come
      // back exactly.
      payload = std::bit_cast<std::uint64_t>(x);
      // The raw text is not compared with the form here. writeValue() and prepare() replace the
      // form with the value's own whenever there is a raw text, so a form given here already
      // stands for that text.
      if (form != RawTextForm::None) {
        // The digit count is folded into the kind, so k = 2 gives kNumberFixed + 2, and reading
        // subtracts the base again. These kinds have no variant for Integer precision.
        const int k = rawFixedDigits(form);
        if (k < 0 || p != NumberPrecision::Auto) return false;
        kind = static_cast<std::uint8_t>(slot::kNumberFixed + k);
        return true;
      }
      const std::string_view raw = rawEmpty(v) ? std::string_view() : v.rawText();
      if (!raw.empty()) {
        // kNumberRaw stores only the text, and the number is parsed from it on each read, so the
        // text must give back the same bits. "1e3" qualifies for 1000, but "1,000" does not read
        // as a whole and is refused.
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
      // The stored kind does not tell whether the flag came with the value or from markJson.
      // Prepared rows keep that difference in a separate bit.
      const bool json = v.isJson() || markJson;
      const std::string_view t = v.textView();
      // The length lives in the kind: "abc" is stored as kInlineText + 3 with its bytes in the
      // payload. An empty text is therefore kInlineText itself, distinct from an empty cell.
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
      // Three 16-bit fields: 13:45:30 becomes 13 | (45 << 16) | (30 << 32).
      payload = u16(t.hour) | (u16(t.minute) << 16) | (u16(t.second) << 32);
      kind = slot::kTime;
      return true;
    }
    case CellType::DateTime: {
      if (!plainExceptRaw(v)) return false;
      // A raw text that no form rebuilds arrives with form None and a non-empty raw text, which
      // falls through to the refusal, as no date-time kind can point to a text.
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
      // Widened through 32 unsigned bits, which decodeValue() reverses, so that the code's sign
      // survives.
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
    // Source text is dropped from the copy, so a cell reads the same whether its value sits in the
    // side table or in a compact kind. The raw text of booleans and errors stays, since it is part
    // of the value.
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
  // A missing cell and a cell with no separate source text both give nullopt, so the result does
  // not tell whether the cell exists.
  if (!s) return std::nullopt;
  const std::uint8_t kind = s->block->tags[s->index] & kKindMask;
  const std::uint64_t payload = s->block->payload[s->index];
  std::string out;
  // Nothing was stored for these cells beyond the number and the form in the kind, so the text is
  // built anew on each call.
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
  // Mirrors encodeValue(), and a change to one layout must be made in both. Side table kinds must
  // be handled by the caller, because they would be taken for inline texts at the end.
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
      // Only preparedValue() asks for the source text on the value itself. decode() leaves it off,
      // and getSourceText() supplies it separately.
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
  // Fixed-digit and inline kinds are ranges rather than single values, so they are recognised
  // after the switch.
  if (slot::isNumberFixed(kind)) {
    CellValue v(std::bit_cast<double>(payload));
    if (withSource) applyRawTextForm(v, fixedRawTextForm(kind - slot::kNumberFixed));
    return v;
  }
  // Works only while the inline JSON range lies above the inline text range and every other kind
  // has been dealt with earlier. kInlineJson + 4 gives a JSON text of four bytes.
  const bool json = kind >= slot::kInlineJson;
  const auto len = static_cast<std::size_t>(kind - (json ? slot::kInlineJson : slot::kInlineText));
  return CellValue(std::string_view(reinterpret_cast<const char*>(&payload), len), json);
}

std::uint32_t SparseStorage::allocSide(CellValue&& v) {
  // Freed entries are reused, last freed first, so indices held by other cells never shift and the
  // table grows only when no entry is free.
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
    // Resetting the entry lets go of what the value held while its index waits for reuse. Each
    // payload must be released once only, otherwise one index would be handed to two cells.
    side_[payload] = CellValue();
    sideFree_.push_back(static_cast<std::uint32_t>(payload));
  }
}

template <class V>
void SparseStorage::writeValue(const Slot& s, V&& value, bool markJson, RawTextForm form) {
  std::uint8_t& tag = s.block->tags[s.index];
  std::uint64_t& payload = s.block->payload[s.index];
  // The ids bit shares the tag with the kind but does not belong to the value, so it is carried
  // over into the new tag.
  const std::uint8_t ids = tag & kIdsBit;
  const std::uint8_t oldKind = tag & kKindMask;
  const std::uint64_t oldPayload = payload;
  std::uint8_t kind = 0;
  std::uint64_t p = 0;
  // A raw text that a common form rebuilds needs no text of its own. The value's own raw text
  // wins over a form given beside it.
  if (!rawEmpty(value)) form = ownRawTextForm(value);
  // The new value is encoded before the old payload is released, so a failed allocation leaves the
  // slot with its old tag and payload intact.
  if (encodeCompact(*s.column, kind, p, value, markJson, form)) {
    releasePayload(*s.column, oldKind, oldPayload);
    tag = ids | kind;
    payload = p;
  } else {
    CellValue copy(std::forward<V>(value));
    // The side table has no JSON kind to carry the mark, so the flag is set on the stored copy.
    if (markJson) copy.setIsJson(true);
    if (copy.rawText().empty()) applyRawTextForm(copy, form);
    if (oldKind == slot::kSide) {
      // The tag already says kSide and the index stays the same, so neither needs writing.
      side_[oldPayload] = std::move(copy);  // reuse the slot
    } else {
      const std::uint32_t i = allocSide(std::move(copy));
      releasePayload(*s.column, oldKind, oldPayload);
      tag = ids | slot::kSide;
      payload = i;
    }
  }
  // Checked only after tag and payload are final, because compaction reads both. It gives new
  // references to every arena text of the column and therefore waits until lifts is zero.
  if (slot::isArena(oldKind) && s.column->lifts == 0 && s.column->texts.wantsCompaction())
    compactTexts(*s.column);
}

// The template body is visible only in this source file, so other files can link only to the forms
// instantiated here. A non-const lvalue would deduce a third form and needs a const reference
// instead.
template void SparseStorage::writeValue<const CellValue&>(const Slot&, const CellValue&, bool,
                                                          RawTextForm);
template void SparseStorage::writeValue<CellValue>(const Slot&, CellValue&&, bool, RawTextForm);

void SparseStorage::compactTexts(Column& column) {
  TextArena fresh;
  for (auto& [bi, block] : column.blocks) {
    for (int i = block->nextFrom(0); i >= 0; i = block->nextFrom(static_cast<unsigned>(i) + 1)) {
      // The old arena must stay in place until the walk ends, since each text is read from it
      // while its reference is replaced. References taken before the call are not valid
      // afterwards.
      if (slot::isArena(block->tags[i] & kKindMask))
        block->payload[i] = fresh.add(column.texts.get(block->payload[i]));
    }
  }
  column.texts = std::move(fresh);
}

namespace {

void pushCell(PreparedRows::Column& c, std::uint8_t kind, std::uint64_t payload) {
  // Both lists grow together, so one row index finds a cell's kind and its payload.
  c.kinds.push_back(kind);
  c.payloads.push_back(payload);
}

void pushCell(PreparedRows& rows, std::uint8_t kind, std::uint64_t payload) {
  pushCell(rows.nextCell(), kind, payload);
}

void pushSide(PreparedRows& rows, std::uint8_t marked) {
  // The payload is the index the next value will get, so the caller must append exactly one value
  // right after this call. With three values present the cell points to index 3.
  pushCell(rows, slot::kSide | marked, rows.values.size());
}

}  // namespace

void SparseStorage::prepare(const CellValue& value, RawTextForm form, PreparedRows& rows) {
  if (value.isEmpty()) return pushCell(rows, 0, 0);
  // Only texts that look like JSON and were not flagged already are marked, so that
  // preparedValue() can take back exactly the flags added here.
  const bool markJson =
      value.getType() == CellType::Text && !value.isJson() && slot::looksLikeJson(value.textView());
  if (!rawEmpty(value)) form = ownRawTextForm(value);
  const std::uint8_t marked = markJson ? slot::kMarkedJson : 0;
  std::uint8_t kind = 0;
  std::uint64_t payload = 0;
  std::string_view text;
  if (encodeValue(value, markJson, form, kind, payload, text)) {
    PreparedRows::Column& c = rows.nextCell();
    if (slot::isArena(kind)) {
      // Until the rows are stored, an arena payload is a byte offset into the column's own text
      // buffer. It is taken before the append, so it points at the start of this text.
      payload = c.texts.size();
      TextArena::appendEncoded(c.texts, text);
    }
    return pushCell(c, kind | marked, payload);
  }
  CellValue copy(value);
  if (markJson) copy.setIsJson(true);
  if (rawEmpty(copy)) applyRawTextForm(copy, form);
  pushSide(rows, marked);
  rows.values.push_back(std::move(copy));
}

void SparseStorage::prepareEmpty(PreparedRows& rows) {
  pushCell(rows, 0, 0);
}

void SparseStorage::prepareBlank(std::string_view blanks, PreparedRows& rows) {
  // A field with no characters becomes an ordinary empty cell, while one of blanks needs a side
  // value, as the empty kind has no room for text.
  if (blanks.empty()) return pushCell(rows, 0, 0);
  CellValue v;
  v.setRawText(blanks);
  pushSide(rows, 0);
  rows.values.push_back(std::move(v));
}

void SparseStorage::prepareNumber(double x, RawTextForm form, PreparedRows& rows) {
  const int k = rawFixedDigits(form);
  // A form without a digit count would give a kind below the fixed range, so it takes the general
  // path.
  if (form != RawTextForm::None && k < 0) return prepare(CellValue(x), form, rows);
  pushCell(rows,
           form == RawTextForm::None ? std::uint8_t{slot::kNumber}
                                     : static_cast<std::uint8_t>(slot::kNumberFixed + k),
           std::bit_cast<std::uint64_t>(x));
}

void SparseStorage::prepareBoolean(bool b, std::string_view raw, PreparedRows& rows) {
  std::uint64_t payload = 0;
  // A raw text of eight or more bytes fails here and again in encodeValue(), so prepare() puts the
  // value in rows.values. "TRUE" needs four bytes and stays compact.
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
  // The form is tested first because only None and DateTimeSpace have a kind of their own. A year
  // beyond 16 bits also goes the long way through prepare().
  if ((form != RawTextForm::None && form != RawTextForm::DateTimeSpace) ||
      !dateTimePayload(dt, payload))
    return prepare(CellValue(dt), form, rows);
  pushCell(rows, form == RawTextForm::None ? slot::kDateTime : slot::kDateTimeSpace, payload);
}

void SparseStorage::prepareText(std::string_view text, PreparedRows& rows) {
  // The text arrives without a flag, so whenever it looks like JSON the mark is set as well, just
  // as prepare() does for an unflagged text.
  const bool json = slot::looksLikeJson(text);
  const std::uint8_t marked = json ? slot::kMarkedJson : 0;
  if (text.size() <= slot::kInlineMax) {
    std::uint64_t payload = 0;
    if (!text.empty()) std::memcpy(&payload, text.data(), text.size());
    const auto kind =
        static_cast<std::uint8_t>((json ? slot::kInlineJson : slot::kInlineText) + text.size());
    return pushCell(rows, kind | marked, payload);
  }
  if (text.size() <= TextArena::kMaxText) {
    PreparedRows::Column& c = rows.nextCell();
    // The offset has to be recorded before the append, which moves the end of the buffer.
    pushCell(c, (json ? slot::kArenaJson : slot::kArenaText) | marked, c.texts.size());
    return TextArena::appendEncoded(c.texts, text);
  }
  // Texts above the arena's limit are kept whole in rows.values, and the value must follow its
  // cell at once.
  pushSide(rows, marked);
  rows.values.emplace_back(text, json);
}

CellValue SparseStorage::preparedValue(const PreparedRows& rows, std::size_t r, std::size_t f) {
  const PreparedRows::Column& c = rows.column(f);
  const std::uint8_t kind = c.kinds[r] & slot::kKindMask;
  const std::uint64_t payload = c.payloads[r];
  if (kind == 0) return CellValue();
  std::string_view text;
  if (slot::isArena(kind)) text = TextArena::decodedAt(c.texts.data() + payload);
  // Decoded with its source text, unlike a stored cell, so the caller gets the value together with
  // the raw text it was prepared with.
  CellValue v = kind == slot::kSide ? rows.values[payload] : decodeValue(kind, payload, text, true);
  // Takes back the flag that preparation added. A value that was already JSON has no mark and
  // keeps its flag.
  if (c.kinds[r] & slot::kMarkedJson) v.setIsJson(false);
  return v;
}

namespace slot {

namespace {
bool asciiSpaceOrNonAscii(unsigned char c) noexcept {
  // Codes 9 to 13 are tab to carriage return. Bytes from 0x80 up may belong to a Unicode space,
  // such as 0xC2 0xA0 for a no-break space, and only the full trim can tell.
  return c >= 0x80 || c == ' ' || (c >= 9 && c <= 13);
}
}  // namespace

bool looksLikeJson(std::string_view s) {
  if (s.empty()) return false;
  // Most texts can be judged by their two end bytes, so the trim runs only when one of them could
  // be blank.
  if (asciiSpaceOrNonAscii(static_cast<unsigned char>(s.front())) ||
      asciiSpaceOrNonAscii(static_cast<unsigned char>(s.back()))) {
    s = platform::trimWhiteSpace(s);
  }
  // Trimming may leave nothing, and front() and back() need at least one character.
  if (s.size() < 2) return false;
  // Only the outer brackets are compared and nothing is parsed, so "{abc}" counts as JSON while
  // "[1}" does not.
  return (s.front() == '{' && s.back() == '}') || (s.front() == '[' && s.back() == ']');
}

}  // namespace slot

}  // namespace tablarium
