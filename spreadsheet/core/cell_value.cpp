/*
 * Stores one typed cell value compactly and converts, displays, compares and hashes it. The
 * payload sits inline in a union; long text goes to a reference-counted buffer, and formulas,
 * labels, long raw text and out-of-range enumerations go to a reference-counted extras block.
 * Flags record which of these forms is in use, and the accessors consult them before touching the
 * union. A change to extras follows one path: copy the block, edit the copy, and let adoptExtras
 * install it or go back to inline storage.
 */
#include "spreadsheet/core/cell_value.h"

#include <new>
#include <stdexcept>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/number_format.h"

namespace tablarium {

// The rare fields, shared between copies and never changed once shared.
struct CellValue::Extras {
  // Starts at one for the value that creates the block; mutable so that owners holding a const
  // pointer can still count.
  mutable std::atomic<std::uint64_t> refs{1};
  std::string formula;
  std::string rawText;         // when the raw text does not live inline
  std::string label;           // GeoPoint label
  DateTime dateTime;           // a DateTime payload, which needs the pointer's bytes inline
  std::int32_t precision = 0;  // the three enumerations when one is outside its inline range
  std::int32_t coordSystem = 0;
  std::int32_t coordType = 0;

  Extras() = default;
  // Written out because std::atomic cannot be copied; refs is left out so the copy starts with its
  // own count of one. A new field has to be listed here too, or every edit made through
  // makeExtrasCopy loses it.
  Extras(const Extras& o)
      : formula(o.formula),
        rawText(o.rawText),
        label(o.label),
        dateTime(o.dateTime),
        precision(o.precision),
        coordSystem(o.coordSystem),
        coordType(o.coordType) {}
};

namespace {

constexpr std::uint8_t typeByte(CellType t) {
  return static_cast<std::uint8_t>(t);
}

// The inline form gives precision a signed byte and packs the two coordinate enumerations into
// four bits each of another byte. If one of the three does not fit, all three are read from the
// extras block.
bool fitsInlineEnums(std::int32_t precision, std::int32_t system, std::int32_t coordType) {
  return precision >= -128 && precision <= 127 && system >= 0 && system <= 15 && coordType >= 0 &&
         coordType <= 15;
}

}  // namespace

// ---- construction -------------------------------------------------------------------------

CellValue::CellValue(double number, NumberPrecision precision, bool isCurrency,
                     std::int32_t decimalPlaces) noexcept {
  // The reset has to come first, because the code after it ORs bits into flags_ and may read the
  // inline fields through makeExtrasCopy.
  resetToEmpty();
  type_ = typeByte(CellType::Number);
  p_.number = number;
  decimalPlaces_ = clampDecimalPlaces(decimalPlaces);
  if (isCurrency) flags_ |= kCurrency;
  const auto p = static_cast<std::int32_t>(precision);
  if (p >= -128 && p <= 127) {
    precision_ = static_cast<std::int8_t>(p);
  } else {
    // Out-of-range precision is rare enough to live out of line; failing to allocate here is fatal
    // anyway, as for any other small allocation.
    setPrecision(precision);
  }
}

CellValue::CellValue(std::string_view text, bool isJson) {
  resetToEmpty();
  type_ = typeByte(CellType::Text);
  if (isJson) flags_ |= kJson;
  setTextStorage(text);
}

CellValue::CellValue(bool b) noexcept {
  resetToEmpty();
  type_ = typeByte(CellType::Boolean);
  p_.boolRaw.value = b;
  // The lower-case word is kept as raw text, so CellValue(true) displays "true"; the upper-case
  // "TRUE" appears only when the raw text is empty.
  const std::string_view raw = b ? "true" : "false";
  p_.boolRaw.rawSize = static_cast<std::uint8_t>(raw.size());
  std::memcpy(p_.boolRaw.raw, raw.data(), raw.size());
}

CellValue::CellValue(bool b, std::string_view rawText) {
  resetToEmpty();
  // The type must be set before setRawText, which uses the inline slot only for Boolean values.
  type_ = typeByte(CellType::Boolean);
  p_.boolRaw.value = b;
  setRawText(rawText);
}

CellValue::CellValue(const Date& d) noexcept {
  resetToEmpty();
  type_ = typeByte(CellType::Date);
  p_.date = d;
}

CellValue::CellValue(const Time& t) noexcept {
  resetToEmpty();
  type_ = typeByte(CellType::Time);
  p_.time = t;
}

CellValue::CellValue(const DateTime& dt) noexcept {
  resetToEmpty();
  type_ = typeByte(CellType::DateTime);
  p_.dateTime.date = dt.date;
  p_.dateTime.time = dt.time;
}

CellValue::CellValue(ErrorType e) noexcept {
  resetToEmpty();
  type_ = typeByte(CellType::Error);
  p_.error = e;
}

CellValue::CellValue(const GeoPoint& p, CoordinateSystem system, GeoCoordinateType coordType) {
  resetToEmpty();
  type_ = typeByte(CellType::GeoPoint);
  p_.geo.lat = p.lat;
  p_.geo.lon = p.lon;
  setCoords(system, coordType);
  // Coordinates stay inline, and a block is created for the label only when there is one. The copy
  // picks up the system and type that setCoords has just stored, so that call has to come earlier.
  if (!p.label.empty()) {
    Extras e = makeExtrasCopy();
    e.label = p.label;
    adoptExtras(std::move(e));
  }
}

CellValue CellValue::makeFormula(std::string_view formula) {
  CellValue v;
  v.type_ = typeByte(CellType::Formula);
  // With empty text setFormula returns early, leaving a Formula value that has no block and
  // displays nothing.
  v.setFormula(formula);
  return v;
}

// Integers, floats and doubles all end as CellValue numbers, and toVariant hands numbers back as
// double, so an int64_t does not return as the alternative it came from.
CellValue CellValue::fromVariant(const CellVariant& v) {
  struct Visitor {
    CellValue operator()(std::monostate) const { return CellValue(); }
    CellValue operator()(std::int64_t i) const { return CellValue(i); }
    CellValue operator()(std::int32_t i) const { return CellValue(i); }
    CellValue operator()(double d) const { return CellValue(d); }
    CellValue operator()(float f) const { return CellValue(static_cast<double>(f)); }
    CellValue operator()(const std::string& s) const { return CellValue(std::string_view(s)); }
    CellValue operator()(bool b) const { return CellValue(b); }
    CellValue operator()(ErrorType e) const { return CellValue(e); }
    CellValue operator()(const Date& d) const { return CellValue(d); }
    CellValue operator()(const Time& t) const { return CellValue(t); }
    CellValue operator()(const DateTime& dt) const { return CellValue(dt); }
    CellValue operator()(const GeoPoint& p) const { return CellValue(p); }
  };
  return std::visit(Visitor{}, v);
}

// Carries the payload alone: currency, precision, raw text and an attached formula are dropped,
// and both Empty and Formula values become monostate.
CellVariant CellValue::toVariant() const {
  switch (getType()) {
    case CellType::Number:
      return p_.number;
    case CellType::Text:
      return std::string(textView());
    case CellType::Boolean:
      return static_cast<bool>(p_.boolRaw.value);
    case CellType::Date:
      return p_.date;
    case CellType::Time:
      return p_.time;
    case CellType::DateTime:
      return asDateTime();
    case CellType::Error:
      return p_.error;
    case CellType::GeoPoint:
      return get<GeoPoint>();
    default:
      return std::monostate{};
  }
}

// ---- shared buffers -----------------------------------------------------------------------

void CellValue::addRefs() const noexcept {
  if (flags_ & kTextShared) p_.shared->refs.fetch_add(1, std::memory_order_relaxed);
  if (flags_ & kHasExtras) p_.x.extras->refs.fetch_add(1, std::memory_order_relaxed);
}

// fetch_sub returns the count before the decrement, so 1 means this was the last owner. The
// acquire-release order makes the other owners' earlier use of the block complete before it is
// freed. Flags and pointers stay as they were, so the value must be reset or destroyed afterwards,
// not released a second time.
void CellValue::releaseRefs() noexcept {
  if (flags_ & kTextShared) {
    const SharedText* t = p_.shared;
    if (t->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // setTextStorage builds the header by placement new in a raw allocation larger than the
      // type, so it is destroyed by hand and the memory returned through operator delete.
      t->~SharedText();
      ::operator delete(const_cast<SharedText*>(t));
    }
  }
  if (flags_ & kHasExtras) {
    const Extras* e = p_.x.extras;
    if (e->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete e;
  }
}

// Writes the slot without releasing a buffer already there, so it may be called only while
// kTextShared is clear.
void CellValue::setTextStorage(std::string_view text) {
  // Short texts stay inline unless the pointer slot is taken by extras.
  if (text.size() <= kInlineTextCapacity && !(flags_ & kHasExtras)) {
    if (!text.empty()) std::memcpy(p_.inlineText, text.data(), text.size());
    // The byte after the characters holds the length, so the text needs no terminator and may
    // contain zero bytes.
    p_.inlineText[kInlineTextCapacity] = static_cast<char>(text.size());
    return;
  }
  // Header and characters share one allocation: a 40-byte text takes sizeof(SharedText) + 40
  // bytes. The {1} is this value's own reference.
  void* mem = ::operator new(sizeof(SharedText) + text.size());
  auto* t = new (mem) SharedText{{1}, text.size()};
  if (!text.empty()) std::memcpy(const_cast<char*>(t->data()), text.data(), text.size());
  p_.shared = t;
  flags_ |= kTextShared;
}

// Frees the inline text bytes for the extras pointer; does nothing for other types or for text
// that is already shared.
void CellValue::moveTextOutOfLine() {
  if (getType() != CellType::Text || (flags_ & kTextShared)) return;
  const std::string copy(textView());
  const std::uint8_t saved = flags_;
  flags_ |= kHasExtras;  // forces the shared form
  setTextStorage(copy);
  // No block is attached yet, so kHasExtras must be off again; otherwise adoptExtras would take
  // the pointer slot for an old block and release it.
  flags_ = static_cast<std::uint8_t>((saved & ~kHasExtras) | kTextShared);
}

// Gives a detached block to edit, since the current one may be shared with other values. Without a
// block it is filled from the inline fields: coords_ 0x21 yields system 1 and type 2. A DateTime
// payload is copied as well, because the pointer will cover its bytes.
CellValue::Extras CellValue::makeExtrasCopy() const {
  if (const Extras* e = extras()) return Extras(*e);
  Extras e;
  if (getType() == CellType::DateTime) e.dateTime = DateTime{p_.dateTime.date, p_.dateTime.time};
  e.precision = precision_;
  e.coordSystem = coords_ & 0x0F;
  e.coordType = coords_ >> 4;
  return e;
}

// Installs a new block in place of the current one (or none when nothing needs it).
void CellValue::adoptExtras(Extras&& e) {
  // A block is kept only for a formula, raw text, a label or an enumeration outside the inline
  // range. Precision 200 therefore creates one; setting it back to 2 writes 2 inline and drops the
  // block if nothing else needs it.
  const bool wide = !fitsInlineEnums(e.precision, e.coordSystem, e.coordType);
  // Raw text is judged by the flag and not by e.rawText, so callers must update kRawInExtras
  // before calling.
  const bool rawOut = (flags_ & kRawInExtras) != 0;
  const bool needed = !e.formula.empty() || rawOut || !e.label.empty() || wide;
  // Inline copies are refreshed even when a block remains, because the getters read them whenever
  // kWideEnums is clear. In the wide case they keep old numbers that are not read.
  if (!wide) {
    precision_ = static_cast<std::int8_t>(e.precision);
    coords_ = static_cast<std::uint8_t>(e.coordSystem | (e.coordType << 4));
  }

  Extras* fresh = nullptr;
  if (needed) {
    // Must run before the pointer is stored, since inline characters occupy the same bytes.
    moveTextOutOfLine();
    fresh = new Extras(std::move(e));
  }
  // Drop the old block.
  if (flags_ & kHasExtras) {
    // Held in a local because putting the DateTime back inline overwrites the pointer. That
    // restore also has to come before the release, which may delete the block it reads from.
    const Extras* old = p_.x.extras;
    if (!needed && getType() == CellType::DateTime) {
      p_.dateTime.date = old->dateTime.date;
      p_.dateTime.time = old->dateTime.time;
    }
    if (old->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete old;
    flags_ &= static_cast<std::uint8_t>(~kHasExtras);
  }
  if (!needed) {
    // kRawInExtras needs no clearing here, as it would have made the block needed. Text moved to a
    // shared buffer stays there even if it is short.
    flags_ &= static_cast<std::uint8_t>(~(kWideEnums | kHasFormula));
    return;
  }
  p_.x.extras = fresh;
  flags_ |= kHasExtras;
  flags_ = static_cast<std::uint8_t>(fresh->formula.empty() ? (flags_ & ~kHasFormula)
                                                            : (flags_ | kHasFormula));
  flags_ = static_cast<std::uint8_t>(wide ? (flags_ | kWideEnums) : (flags_ & ~kWideEnums));
}

void CellValue::setPrecision(NumberPrecision p) {
  Extras e = makeExtrasCopy();
  e.precision = static_cast<std::int32_t>(p);
  // The inline shortcut is allowed only without a block. With one, the block's own precision would
  // go stale, and the next makeExtrasCopy would bring the old number back.
  if (!(flags_ & kHasExtras) && fitsInlineEnums(e.precision, e.coordSystem, e.coordType)) {
    precision_ = static_cast<std::int8_t>(e.precision);
    return;
  }
  adoptExtras(std::move(e));
}

// Works as setPrecision does, but replaces both coordinate enumerations together because they
// share a byte.
void CellValue::setCoords(CoordinateSystem s, GeoCoordinateType t) {
  Extras e = makeExtrasCopy();
  e.coordSystem = static_cast<std::int32_t>(s);
  e.coordType = static_cast<std::int32_t>(t);
  if (!(flags_ & kHasExtras) && fitsInlineEnums(e.precision, e.coordSystem, e.coordType)) {
    coords_ = static_cast<std::uint8_t>(e.coordSystem | (e.coordType << 4));
    return;
  }
  adoptExtras(std::move(e));
}

// ---- fields -------------------------------------------------------------------------------

NumberPrecision CellValue::precision() const noexcept {
  if (flags_ & kWideEnums) return static_cast<NumberPrecision>(p_.x.extras->precision);
  return static_cast<NumberPrecision>(precision_);
}

CoordinateSystem CellValue::coordSystem() const noexcept {
  if (flags_ & kWideEnums) return static_cast<CoordinateSystem>(p_.x.extras->coordSystem);
  return static_cast<CoordinateSystem>(coords_ & 0x0F);
}

GeoCoordinateType CellValue::coordType() const noexcept {
  if (flags_ & kWideEnums) return static_cast<GeoCoordinateType>(p_.x.extras->coordType);
  return static_cast<GeoCoordinateType>(coords_ >> 4);
}

// The view points into the extras block, so it must not be used after a change that replaces the
// block or after the value is gone.
std::string_view CellValue::formula() const noexcept {
  if (flags_ & kHasFormula) return p_.x.extras->formula;
  return {};
}

void CellValue::setFormula(std::string_view formula) {
  // Nothing to clear, so no block is copied. Clearing an existing formula goes on to adoptExtras,
  // which drops kHasFormula and perhaps the block.
  if (formula.empty() && !(flags_ & kHasFormula)) return;
  Extras e = makeExtrasCopy();
  e.formula.assign(formula);
  adoptExtras(std::move(e));
}

// The block is asked first, as it takes precedence over the inline Boolean slot; other types
// without kRawInExtras have no raw text.
std::string_view CellValue::rawText() const noexcept {
  if (flags_ & kRawInExtras) return p_.x.extras->rawText;
  if (getType() == CellType::Boolean) return std::string_view(p_.boolRaw.raw, p_.boolRaw.rawSize);
  return {};
}

void CellValue::setRawText(std::string_view rawText) {
  const bool inlineOk = getType() == CellType::Boolean && rawText.size() <= kInlineRawCapacity;
  if (inlineOk) {
    if (!rawText.empty()) std::memcpy(p_.boolRaw.raw, rawText.data(), rawText.size());
    p_.boolRaw.rawSize = static_cast<std::uint8_t>(rawText.size());
    // A short text replaces one kept in the block. The flag is cleared before adoptExtras so that
    // the block can go if raw text was its only reason.
    if (flags_ & kRawInExtras) {
      Extras e = makeExtrasCopy();
      e.rawText.clear();
      flags_ &= static_cast<std::uint8_t>(~kRawInExtras);
      adoptExtras(std::move(e));
    }
    return;
  }
  if (rawText.empty() && !(flags_ & kRawInExtras)) return;
  Extras e = makeExtrasCopy();
  e.rawText.assign(rawText);
  // Only non-Boolean values get here with empty text, because for a Boolean it always fits the
  // inline slot.
  if (rawText.empty()) {
    flags_ &= static_cast<std::uint8_t>(~kRawInExtras);
  } else {
    flags_ |= kRawInExtras;
    if (getType() == CellType::Boolean) p_.boolRaw.rawSize = 0;
  }
  adoptExtras(std::move(e));
}

// ---- accessors ----------------------------------------------------------------------------

void CellValue::throwNotA(CellType t) {
  switch (t) {
    case CellType::Number:
      throw InvalidValueException("CellValue is not a number");
    case CellType::Boolean:
      throw InvalidValueException("CellValue is not a boolean");
    case CellType::Date:
      throw InvalidValueException("CellValue is not a date");
    case CellType::Time:
      throw InvalidValueException("CellValue is not a time");
    // DateTime has no case of its own, so any type not listed above is reported as "not a
    // datetime".
    default:
      throw InvalidValueException("CellValue is not a datetime");
  }
}

void CellValue::throwTypeMismatch() {
  throw InvalidValueException("Type mismatch in CellValue.get");
}

Date CellValue::asDate() const {
  if (getType() != CellType::Date) throwNotA(CellType::Date);
  return p_.date;
}

Time CellValue::asTime() const {
  if (getType() != CellType::Time) throwNotA(CellType::Time);
  return p_.time;
}

DateTime CellValue::asDateTime() const {
  if (getType() != CellType::DateTime) throwNotA(CellType::DateTime);
  // A block of any kind, even one made just for a formula, holds the payload, because its pointer
  // covers part of the inline date and time.
  if (const Extras* e = extras()) return e->dateTime;
  return DateTime{p_.dateTime.date, p_.dateTime.time};
}

// The get specialisations convert nothing: get<double> on the text "12" throws. They share one
// mismatch message, whereas asDate, asTime and asDateTime name the expected type.
template <>
double CellValue::get<double>() const {
  if (getType() != CellType::Number) throwTypeMismatch();
  return p_.number;
}
template <>
std::string CellValue::get<std::string>() const {
  if (getType() != CellType::Text) throwTypeMismatch();
  return std::string(textView());
}
template <>
bool CellValue::get<bool>() const {
  if (getType() != CellType::Boolean) throwTypeMismatch();
  return p_.boolRaw.value;
}
template <>
Date CellValue::get<Date>() const {
  if (getType() != CellType::Date) throwTypeMismatch();
  return p_.date;
}
template <>
Time CellValue::get<Time>() const {
  if (getType() != CellType::Time) throwTypeMismatch();
  return p_.time;
}
template <>
DateTime CellValue::get<DateTime>() const {
  if (getType() != CellType::DateTime) throwTypeMismatch();
  return asDateTime();
}
template <>
ErrorType CellValue::get<ErrorType>() const {
  if (getType() != CellType::Error) throwTypeMismatch();
  return p_.error;
}
template <>
GeoPoint CellValue::get<GeoPoint>() const {
  if (getType() != CellType::GeoPoint) throwTypeMismatch();
  // No block means no label, so the result then carries an empty string.
  const Extras* e = extras();
  return GeoPoint{p_.geo.lat, p_.geo.lon, e ? e->label : std::string()};
}

// ---- display ------------------------------------------------------------------------------

namespace {

// As Date::toString, Time::toString and DateTime::toString, written in place: a search shows
// millions of them.
void appendDate(std::string& out, const Date& d) {
  appendInteger(out, d.year, 4);
  out += '-';
  appendInteger(out, d.month, 2);
  out += '-';
  appendInteger(out, d.day, 2);
}

void appendTime(std::string& out, const Time& t) {
  appendInteger(out, t.hour, 2);
  out += ':';
  appendInteger(out, t.minute, 2);
  out += ':';
  appendInteger(out, t.second, 2);
}

void appendNumber(std::string& out, double x, NumberPrecision precision, bool currency,
                  std::int32_t places) {
  // Currency overrides the precision setting; a negative number of places means unset and gives
  // two decimals.
  if (currency) {
    out += '$';
    appendFixed(out, x, places < 0 ? 2 : places);
    return;
  }
  switch (precision) {
    case NumberPrecision::Integer: {
      std::int64_t i = 0;
      // NaN, infinities and values beyond 64 bits have no integer: show the real value.
      if (truncateToInt64(x, i)) {
        appendInteger(out, i);
      } else {
        appendAutoNumber(out, x);
      }
      return;
    }
    case NumberPrecision::Decimal2:
      appendFixed(out, x, 2);
      return;
    case NumberPrecision::Decimal4:
      appendFixed(out, x, 4);
      return;
    case NumberPrecision::Scientific:
      appendScientific(out, x, 6);
      return;
    // Takes Auto and any precision number without a case. Here decimal places count: 3 gives three
    // fixed decimals, while -1 leaves the form to appendAutoNumber. The named precisions above
    // ignore them.
    default:
      if (places >= 0) {
        appendFixed(out, x, places);
      } else {
        appendAutoNumber(out, x);
      }
      return;
  }
}

}  // namespace

// Appends without clearing, so a caller can reuse or extend one buffer; an Empty value adds
// nothing.
void CellValue::appendDisplayText(std::string& out) const {
  switch (getType()) {
    case CellType::Empty:
      return;
    case CellType::Text:
      out += textView();
      return;
    case CellType::Number:
      appendNumber(out, p_.number, precision(), isCurrency(), decimalPlaces());
      return;
    case CellType::Boolean: {
      const std::string_view raw = rawText();
      if (!raw.empty()) {
        out += raw;
      } else {
        out += p_.boolRaw.value ? "TRUE" : "FALSE";
      }
      return;
    }
    case CellType::Date:
      appendDate(out, p_.date);
      return;
    case CellType::Time:
      appendTime(out, p_.time);
      return;
    case CellType::DateTime: {
      const DateTime dt = asDateTime();
      appendDate(out, dt.date);
      out += 'T';
      appendTime(out, dt.time);
      return;
    }
    case CellType::Error:
      out += '#';
      out += errorTypeName(p_.error);
      out += '!';
      return;
    // The formula text is displayed only for values of type Formula; a Number with a formula
    // attached still shows its number.
    case CellType::Formula:
      out += formula();
      return;
    case CellType::GeoPoint:
      out += get<GeoPoint>().toString();
      return;
  }
}

std::string CellValue::toString() const {
  std::string s;
  appendDisplayText(s);
  return s;
}

// ---- equality and hash --------------------------------------------------------------------

bool CellValue::operator==(const CellValue& o) const noexcept {
  // The types must match before the payloads are compared, since the type decides which union
  // member is valid in both values.
  if (type_ != o.type_) return false;
  switch (getType()) {
    // These have no payload of their own; formula text is compared with the common fields at the
    // end.
    case CellType::Empty:
    case CellType::Formula:
      break;
    case CellType::Text:
      if (textView() != o.textView()) return false;
      break;
    case CellType::Number:
      // Numeric comparison: 0.0 equals -0.0, and a NaN value is unequal even to itself.
      if (!(p_.number == o.p_.number)) return false;
      break;
    case CellType::Boolean:
      if (p_.boolRaw.value != o.p_.boolRaw.value) return false;
      break;
    case CellType::Date:
      if (!(p_.date == o.p_.date)) return false;
      break;
    case CellType::Time:
      if (!(p_.time == o.p_.time)) return false;
      break;
    case CellType::DateTime:
      if (!(asDateTime() == o.asDateTime())) return false;
      break;
    case CellType::Error:
      if (p_.error != o.p_.error) return false;
      break;
    case CellType::GeoPoint: {
      if (!(p_.geo.lat == o.p_.geo.lat) || !(p_.geo.lon == o.p_.geo.lon)) return false;
      const Extras* a = extras();
      const Extras* b = o.extras();
      if ((a ? std::string_view(a->label) : std::string_view()) !=
          (b ? std::string_view(b->label) : std::string_view()))
        return false;
      break;
    }
  }
  // Just the two flags with meaning are compared; the rest describe storage. "abc" that had a
  // formula set and then cleared stays in a shared buffer, yet must equal a fresh inline "abc".
  constexpr std::uint8_t kCompared = kCurrency | kJson;
  return (flags_ & kCompared) == (o.flags_ & kCompared) && decimalPlaces_ == o.decimalPlaces_ &&
         precision() == o.precision() && coordSystem() == o.coordSystem() &&
         coordType() == o.coordType() && formula() == o.formula() && rawText() == o.rawText();
}

std::size_t CellValue::hash() const noexcept {
  std::size_t h = 0xcbf29ce484222325ull;
  // Each step depends on the hash so far, so the same parts in another order normally give another
  // result.
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  // Both zeros mix as 0 because operator== treats them as equal.
  auto mixDouble = [&mix](double d) { mix(d == 0.0 ? 0 : std::hash<double>{}(d)); };
  mix(type_);
  switch (getType()) {
    case CellType::Text:
      mix(std::hash<std::string_view>{}(textView()));
      break;
    case CellType::Number:
      mixDouble(p_.number);
      break;
    case CellType::Boolean:
      mix(p_.boolRaw.value ? 1 : 0);
      break;
    case CellType::Date:
      mix(static_cast<std::size_t>(p_.date.year));
      mix(static_cast<std::size_t>(p_.date.month));
      mix(static_cast<std::size_t>(p_.date.day));
      break;
    case CellType::Time:
      mix(static_cast<std::size_t>(p_.time.hour));
      mix(static_cast<std::size_t>(p_.time.minute));
      mix(static_cast<std::size_t>(p_.time.second));
      break;
    case CellType::DateTime: {
      const DateTime dt = asDateTime();
      mix(static_cast<std::size_t>(dt.date.year));
      mix(static_cast<std::size_t>(dt.date.month));
      mix(static_cast<std::size_t>(dt.date.day));
      mix(static_cast<std::size_t>(dt.time.hour));
      mix(static_cast<std::size_t>(dt.time.minute));
      mix(static_cast<std::size_t>(dt.time.second));
      break;
    }
    case CellType::Error:
      mix(static_cast<std::size_t>(p_.error));
      break;
    case CellType::GeoPoint:
      mixDouble(p_.geo.lat);
      mixDouble(p_.geo.lon);
      // Equal points agree on whether this step runs: adoptExtras keeps a block only for a
      // formula, raw text, a label or a wide enumeration, and operator== compares all of these.
      if (const Extras* e = extras()) mix(std::hash<std::string>{}(e->label));
      break;
    default:
      break;
  }
  // Read through the accessors, so it makes no difference to the hash whether a field is stored
  // inline or in the block. A field compared by operator== may be left out here, but one that it
  // ignores must not be added.
  mix(std::hash<std::string_view>{}(formula()));
  mix(static_cast<std::size_t>(precision()));
  mix(isCurrency() ? 1 : 0);
  mix(static_cast<std::size_t>(decimalPlaces_));
  mix(isJson() ? 1 : 0);
  mix(std::hash<std::string_view>{}(rawText()));
  mix(static_cast<std::size_t>(coordSystem()));
  mix(static_cast<std::size_t>(coordType()));
  return h;
}

}  // namespace tablarium
