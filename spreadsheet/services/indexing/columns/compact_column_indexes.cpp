/*
 * Wraps the range, boolean and text key indexes as column indexes that can be built, cleared,
 * measured and turned into bytes. Builds and restores fill a fresh inner index and move it in
 * afterwards, so a throw while filling leaves the old one in place. The text class also holds the
 * column's values and tests rows against them; its bytes leave the values out, so after a restore
 * it answers with wider candidates and is dirty if there were texts.
 */
#include "spreadsheet/services/indexing/columns/compact_column_indexes.h"

#include <algorithm>
#include <string>

#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/columns/index_byte_io.h"
#include "spreadsheet/services/indexing/text_keys/wildcard_match.h"

namespace tablarium {

namespace {

using index_bytes::Order;

constexpr std::uint8_t kFormVersion = 1;

double perRow(std::uint64_t entries, std::uint64_t rows) {
  return rows == 0 ? 0.0 : static_cast<double>(entries) / static_cast<double>(rows);
}

// Sorting comes first because std::unique drops only neighbouring repeats: {5, 2, 5} becomes {2,
// 5, 5}, then {2, 5}.
IndexRows sortedUnique(IndexRows rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

}  // namespace

// ---- CompactRangeIndex ----

void CompactRangeIndex::build(const ColumnValues& values) {
  rowCount_ = values.size();
  // A fresh record: rebuilding over a column where nothing contributes must not keep the
  // previous column's rows.
  RangeIndex fresh;
  fresh.build(values, columnType_);
  index_ = std::move(fresh);
  dirty_ = false;
}

// The column type and option flag survive, so the next build() indexes by the same type.
void CompactRangeIndex::clear() {
  index_ = RangeIndex{};
  rowCount_ = 0;
  dirty_ = false;
}

ColumnIndexStats CompactRangeIndex::getStats() const {
  // The entry figure is a fixed 16 whatever the column holds, so entries per row falls as rows
  // grow: 32 rows give 0.5.
  return {16, rowCount_, perRow(16, rowCount_), 8, dirty_, "RANGE64"};
}

IndexBytes CompactRangeIndex::serialize() const {
  IndexBytes out{kFormVersion, static_cast<std::uint8_t>(columnType_),
                 static_cast<std::uint8_t>(optionFlag_ ? 1 : 0)};
  const IndexBytes payload = index_.serialize();
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

void CompactRangeIndex::deserialize(const IndexBytes& bytes) {
  if (bytes.size() <= 10) throw SpreadsheetException("Invalid compact range index data");
  if (bytes[0] != kFormVersion) throw SpreadsheetException("Unsupported index version");
  RangeIndex index;
  const std::int32_t type = bytes[1];
  // The payload starts after the three header bytes. A non-empty index must carry the header's
  // type; an empty one is not compared, and the header's type is taken.
  if (!index.deserialize(bytes.data() + 3, bytes.size() - 3) ||
      (!index.empty() && index.columnType() != type)) {
    throw SpreadsheetException("Invalid compact range index data");
  }
  index_ = std::move(index);
  columnType_ = type;
  optionFlag_ = bytes[2] != 0;
  dirty_ = false;
}

// ---- CompactBoolIndex ----

void CompactBoolIndex::build(const ColumnValues& values) {
  rowCount_ = values.size();
  BoolIndex fresh;
  fresh.build(values);
  index_ = std::move(fresh);
  dirty_ = false;
}

void CompactBoolIndex::clear() {
  index_.clear();
  rowCount_ = 0;
  dirty_ = false;
}

ColumnIndexStats CompactBoolIndex::getStats() const {
  const std::uint64_t memory = (index_.trueCount() + index_.falseCount()) * 8 + 12;
  return {2, rowCount_, perRow(2, rowCount_), memory, dirty_, "BOOL"};
}

IndexBytes CompactBoolIndex::serialize() const {
  IndexBytes out{kFormVersion, static_cast<std::uint8_t>(kIndexTypeBoolean)};
  const IndexBytes payload = index_.serialize();
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

void CompactBoolIndex::deserialize(const IndexBytes& bytes) {
  if (bytes.size() < 2) throw SpreadsheetException("Invalid compact bool index data");
  if (bytes[0] != kFormVersion) throw SpreadsheetException("Unsupported index version");
  if (bytes[1] != kIndexTypeBoolean) throw SpreadsheetException("Invalid index type for BoolIndex");
  BoolIndex index;
  index.deserialize(bytes.data() + 2, bytes.size() - 2);
  index_ = std::move(index);
  rowCount_ = index_.rowCount();
  dirty_ = false;
}

// ---- CompactTextIndex ----

void CompactTextIndex::build(const ColumnValues& values) {
  build(std::make_shared<const ColumnValues>(values));
}

void CompactTextIndex::build(std::shared_ptr<const ColumnValues> values) {
  // Null values build as a column of no rows.
  static const ColumnValues kNone;
  const ColumnValues& v = values ? *values : kNone;
  rowCount_ = v.size();
  ARTIndex fresh;
  fresh.build(v);
  index_ = std::move(fresh);
  texts_ = std::move(values);
  textsLost_ = false;
  dirty_ = false;
}

void CompactTextIndex::setIndex(const ARTIndex& index, std::shared_ptr<const ColumnValues> texts) {
  index_ = index;
  texts_ = std::move(texts);
  rowCount_ = rowTextCount();
  textsLost_ = false;
  dirty_ = false;
}

// Rows past the held texts and cells that are not text both read as the empty text. The view
// points into the held values, so it must not outlive them.
std::string_view CompactTextIndex::rowText(std::size_t row) const noexcept {
  if (row >= rowTextCount()) return {};
  const CellValue& v = (*texts_)[row];
  return v.isText() ? v.textView() : std::string_view{};
}

// The widest answer when the texts are gone: the rows that have a key, or every row from 0 up when
// the empty text may match too, since empty texts are not indexed.
IndexRows CompactTextIndex::candidatesWithoutTexts(bool nonEmptyOnly) const {
  if (nonEmptyOnly) return sortedUnique(index_.rows());
  IndexRows all(rowCount_);
  for (std::uint64_t i = 0; i < rowCount_; ++i) all[i] = i;
  return all;
}

IndexRows CompactTextIndex::find(const CellValue& value) const {
  if (!value.isText()) return {};
  const std::string_view query = value.textView();
  const IndexRows candidates = sortedUnique(index_.findExact(query));
  if (textsLost_) return candidates;
  // Exact spelling wins over matches that differ in case. If the keys give rows 0 "apple" and 1
  // "Apple", the query "Apple" puts row 0 in `folded` and row 1 in `exact`, and returns {1};
  // "APPLE" has no exact match and returns {0, 1}. After the first exact row the folded list no
  // longer matters, so folding stops.
  IndexRows exact, folded;
  const std::string q = foldCase(query);
  std::string text;
  for (std::uint64_t row : candidates) {
    if (row >= rowTextCount()) continue;
    const std::string_view t = rowText(row);
    if (t == query) exact.push_back(row);
    if (!exact.empty()) continue;
    if (foldedEquals(t, q, text)) folded.push_back(row);
  }
  return exact.empty() ? folded : exact;
}

IndexRows CompactTextIndex::findRange(const CellValue& low, const CellValue& high) const {
  if (!low.isText() || !high.isText()) return {};
  const std::string_view lo = low.textView(), hi = high.textView();
  // Any text at or above a non-empty bound is non-empty, hence indexed.
  if (textsLost_) return lo > hi ? IndexRows{} : candidatesWithoutTexts(!lo.empty());
  IndexRows rows;
  for (std::size_t i = 0; i < rowTextCount(); ++i) {
    const std::string_view t = rowText(i);
    // Compares without folding, so case counts: "Zebra" lies below "apple". Rows without a text
    // read as empty and match when `low` is empty.
    if (t >= lo && t <= hi) rows.push_back(i);
  }
  return rows;
}

IndexRows CompactTextIndex::findContaining(std::string_view query) const {
  if (query.empty()) return {};
  const bool wildcard = query.find_first_of("*?[]") != std::string_view::npos;
  if (textsLost_) {
    // Only a pattern of stars matches the empty text.
    const bool matchesEmpty = wildcard && query.find_first_not_of('*') == std::string_view::npos;
    return candidatesWithoutTexts(!matchesEmpty);
  }
  // Keys cannot narrow a substring ("pp" in "apple"), so every row is tested.
  IndexRows rows;
  // A plain query is folded once here and each row's text into one reused buffer, so the substring
  // test ignores case; a wildcard pattern is passed on as given.
  const std::string q = wildcard ? std::string() : foldCase(query);
  std::string text;
  for (std::size_t i = 0; i < rowTextCount(); ++i) {
    const std::string_view t = rowText(i);
    bool hit;
    if (wildcard) {
      hit = matchesWildcard(t, query);
    } else {
      foldCaseInto(t, text);
      hit = text.find(q) != std::string::npos;
    }
    if (hit) rows.push_back(i);
  }
  return rows;
}

void CompactTextIndex::clear() {
  index_.clear();
  texts_.reset();
  textsLost_ = false;
  rowCount_ = 0;
  dirty_ = false;
}

ColumnIndexStats CompactTextIndex::getStats() const {
  std::uint64_t entries = 0;
  for (std::size_t i = 0; i < rowTextCount(); ++i) entries += rowText(i).empty() ? 0u : 1u;
  const std::uint64_t texts = textsLost_ ? rowCount_ : rowTextCount();
  return {entries, rowCount_, perRow(entries, rowCount_), texts * 20 + 10, dirty_, "TEXT80"};
}

IndexBytes CompactTextIndex::serialize() const {
  IndexBytes out;
  index_bytes::Writer w(out);
  w.putByte(kFormVersion);
  w.put<Order::Big>(static_cast<std::uint32_t>(rowCount_));
  w.putBytes(index_.serialize());
  // An index restored without its texts still saves the flag as 1; otherwise a second save and
  // restore would turn it from dirty to clean although its texts are still gone.
  const bool hadTexts = rowTextCount() > 0 || (textsLost_ && rowCount_ > 0);
  w.putByte(hadTexts ? std::uint8_t{1} : std::uint8_t{0});
  return out;
}

void CompactTextIndex::deserialize(const IndexBytes& bytes) {
  if (bytes.size() < 15) throw SpreadsheetException("Invalid compact text index data");
  if (bytes[0] != kFormVersion) throw SpreadsheetException("Unsupported index version");
  index_bytes::Reader r(bytes);
  std::uint8_t version = 0;
  std::uint32_t rowCount = 0;
  r.get<Order::Big>(version);
  r.get<Order::Big>(rowCount);
  ARTIndex index;
  // One version byte and four of row count come before the payload, and the texts flag is the last
  // byte: of 15 bytes, the payload is the 9 from offset 5 to 13.
  index.deserialize(bytes.data() + 5, bytes.size() - 6);
  bool outside = false;
  index.rowNumbers().forEach(0, index.size(),
                             [&](std::uint32_t row) { outside = outside || row >= rowCount; });
  // A row number at or past the row count names a row the column does not have, so the bytes are
  // refused before any member changes.
  if (outside) {
    throw SpreadsheetException("Invalid compact text index data");
  }
  index_ = std::move(index);
  rowCount_ = rowCount;
  texts_.reset();
  textsLost_ = bytes.back() != 0 && rowCount > 0;
  dirty_ = textsLost_;
}

// ---- CompactIndexFactory ----

std::unique_ptr<IColumnIndex> CompactIndexFactory::create(std::int32_t columnType) const {
  switch (columnType) {
    case kIndexTypeNumber:
    case kIndexTypeDate:
    case kIndexTypeTime:
    case kIndexTypeDateTime:
      return std::make_unique<CompactRangeIndex>(columnType);
    case kIndexTypeBoolean:
      return std::make_unique<CompactBoolIndex>();
    // Codes without a case of their own, kIndexTypeNone and unknown ones included, get a text
    // index, never null.
    default:
      return std::make_unique<CompactTextIndex>();
  }
}

}  // namespace tablarium
