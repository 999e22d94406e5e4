/*
 * Builds, searches and serializes a run-length form of (key, row) pairs: keys_ holds each distinct
 * key once, and starts_ says which slice of rows_ belongs to it. Both build paths fold a text,
 * pack three of its UTF-16 units into a key, order the rows by key and then replace the three
 * arrays together. Lookups fold the query the same way, turn it into one key or an inclusive key
 * range, and copy out the slice of rows between two starts. Serialization repeats the key for
 * every row, and deserialize folds the repeats back into runs after validating them.
 */
#include "spreadsheet/services/indexing/text_keys/sorted_array_text_index.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/memory.h"
#include "platform/unicode.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/columns/build_stop.h"
#include "spreadsheet/services/indexing/columns/index_byte_io.h"
#include "spreadsheet/services/indexing/columns/radix_sort.h"
#include "spreadsheet/services/indexing/text_keys/text_chunk_index.h"

namespace tablarium {

namespace {

using index_bytes::Order;

// The UTF-16 units of one code point.
int unitsOf(char32_t cp, char16_t (&units)[2]) {
  // Code points from 0x10000 up become a surrogate pair. For U+1F600, v is 0xF600, which gives
  // 0xD83D (0xD800 + 0x3D) and 0xDE00 (0xDC00 + 0x200).
  if (cp < 0x10000) {
    units[0] = static_cast<char16_t>(cp);
    return 1;
  }
  const char32_t v = cp - 0x10000;
  units[0] = static_cast<char16_t>(0xD800 + (v >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
  return 2;
}

// The first two UTF-16 units of a folded text and how many units it has.
struct LeadingUnits {
  // 0xFFFF stands for a unit the text doesn't have, so short texts still get a full key.
  std::uint64_t count = 0;
  std::uint16_t first = 0xFFFF;
  std::uint16_t second = 0xFFFF;
};

LeadingUnits leadingUnits(std::string_view folded) {
  LeadingUnits r;
  std::size_t pos = 0;
  while (pos < folded.size()) {
    char16_t units[2];
    const int n = unitsOf(platform::utf8Next(folded, pos), units);
    for (int i = 0; i < n; ++i, ++r.count) {
      if (r.count == 0) r.first = units[i];
      if (r.count == 1) r.second = units[i];
    }
  }
  return r;
}

// Decodes from the start each time, since UTF-8 gives no direct way to the n-th UTF-16 unit. An
// index past the end yields 0xFFFF.
std::uint16_t unitAt(std::string_view folded, std::uint64_t index) {
  std::size_t pos = 0;
  std::uint64_t at = 0;
  while (pos < folded.size()) {
    char16_t units[2];
    const int n = unitsOf(platform::utf8Next(folded, pos), units);
    for (int i = 0; i < n; ++i, ++at) {
      if (at == index) return units[i];
    }
  }
  return 0xFFFF;
}

// The low 16 bits stay zero. "abc" has units 0x61, 0x62 and middle unit 3 / 2 = 1, again 0x62, so
// its key is 0x0061006200620000. Because the first unit is highest, keys sharing leading units are
// adjacent in sorted order.
std::uint64_t composeKey(std::uint64_t first, std::uint64_t second, std::uint64_t middle) {
  return (first << 48) | (second << 32) | (middle << 16);
}

}  // namespace

std::uint64_t ARTIndex::keyOfFolded(std::string_view folded) {
  if (folded.empty()) return kEmptyTextKey;
  // In ASCII a byte is a UTF-16 unit, so units are read by position without decoding. This branch
  // must give the same key as the general one below, including the 0xFFFF fillers: "ab" is
  // 0x00610062FFFF0000 either way.
  if (platform::isAscii(folded)) {
    const std::size_t n = folded.size();
    const auto unit = [&](std::size_t i) -> std::uint64_t {
      return static_cast<unsigned char>(folded[i]);
    };
    return composeKey(unit(0), n >= 2 ? unit(1) : 0xFFFF, n >= 3 ? unit(n / 2) : 0xFFFF);
  }
  const LeadingUnits lead = leadingUnits(folded);
  const std::uint64_t middle = lead.count >= 3 ? unitAt(folded, lead.count / 2) : 0xFFFF;
  return composeKey(lead.first, lead.count >= 2 ? lead.second : 0xFFFF, middle);
}

std::uint64_t ARTIndex::makeKey(std::string_view text) {
  return keyOfFolded(foldCase(text));
}

void ARTIndex::build(const ColumnValues& values) {
  if (values.empty()) return;
  build(ColumnTexts(values));
}

template <class Records>
void ARTIndex::assignSorted(const Records& records) {
  // Run starts are 32-bit, as rows are.
  if (records.size() > UINT32_MAX) throw SpreadsheetException("Text index too large");
  // Counting the runs first lets both arrays be reserved at their exact size; memoryBytes()
  // reports capacity, not size.
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    distinct += i == 0 || records[i].key != records[i - 1].key ? 1U : 0U;
  }
  keys_.clear();
  starts_.clear();
  rows_.clear();
  keys_.reserve(distinct);
  starts_.reserve(distinct + 1);
  std::uint32_t largest = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i == 0 || records[i].key != records[i - 1].key) {
      keys_.push_back(records[i].key);
      starts_.push_back(static_cast<std::uint32_t>(i));
    }
    // The OR isn't the largest row, but it is at least as large and needs the same number of bits.
    largest |= records[i].row;
  }
  // The closing entry lets the run of key k be read as starts_[k] to starts_[k + 1] for the last
  // key too. An empty index has no entries at all.
  if (!records.empty()) starts_.push_back(static_cast<std::uint32_t>(records.size()));
  rows_.assignWith(records.size(), largest, [&records](std::size_t i) { return records[i].row; });
}

void ARTIndex::assignByDistinctKeys(const ColumnTexts& texts,
                                    const std::vector<std::uint64_t>& keys, std::uint64_t noKey) {
  // Only the distinct keys are sorted; the rows then go to their key's place in one counting
  // pass, in row order: what sorting every (key, row) pair gives.
  std::vector<std::uint64_t> sorted;
  sorted.reserve(keys.size());
  for (const std::uint64_t key : keys) {
    if (key != noKey) sorted.push_back(key);
  }
  std::sort(sorted.begin(), sorted.end());
  // Different distinct texts can share a key: "abcd" and "abce" both use a, b and the middle unit
  // c.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // Maps a distinct text's id to its key's position in sorted; UINT32_MAX marks a text without a
  // key.
  std::vector<std::uint32_t> rank(keys.size(), UINT32_MAX);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == noKey) continue;
    rank[k] = static_cast<std::uint32_t>(std::lower_bound(sorted.begin(), sorted.end(), keys[k]) -
                                         sorted.begin());
  }
  // Counts go one slot up, so that the running sum turns next[r] into the start of key r and
  // next.back() into the total. If rows 0, 1 and 2 have ranks 1, 0 and 1, the counts {0, 1, 2}
  // become the starts {0, 1, 3}.
  std::vector<std::uint64_t> next(sorted.size() + 1, 0);
  std::uint32_t largest = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    BuildStop::every(i);
    const std::uint32_t r = rank[texts.distinctId(i)];
    if (r == UINT32_MAX) continue;
    ++next[r + 1];
    largest |= static_cast<std::uint32_t>(i);
  }
  for (std::size_t r = 1; r < next.size(); ++r) next[r] += next[r - 1];
  const std::uint64_t total = next.back();
  // Returns before anything is cleared, so a column without texts leaves the index as it was.
  if (total == 0) return;
  if (total > UINT32_MAX) throw SpreadsheetException("Text index too large");
  keys_.clear();
  starts_.clear();
  rows_.clear();
  keys_.reserve(sorted.size());
  keys_.assign(sorted.begin(), sorted.end());
  starts_.reserve(sorted.size() + 1);
  // Must come before the placing pass, which advances the entries of next.
  for (const std::uint64_t start : next) starts_.push_back(static_cast<std::uint32_t>(start));
  // Each row straight to its place in the packed form, which every place gets exactly once.
  rows_.assignPlaced(static_cast<std::size_t>(total), largest, [&](const auto& put) {
    // Rows are visited in ascending order and each takes its key's next free place, which keeps
    // them ascending within a key. With the starts {0, 1, 3} above, row 0 goes to place 1, row 1
    // to place 0 and row 2 to place 2.
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::uint32_t r = rank[texts.distinctId(i)];
      if (r != UINT32_MAX) put(static_cast<std::size_t>(next[r]++), static_cast<std::uint32_t>(i));
    }
  });
}

void ARTIndex::build(const ColumnTexts& texts) {
  std::string folded;
  if (const std::size_t distinct = texts.distinctCount(); distinct != 0) {
    // Each distinct text folded once; the empty text has no key.
    constexpr std::uint64_t kNoKey = ~std::uint64_t{0};
    // All ones can't collide with a real key, whose low 16 bits are zero.
    std::vector<std::uint64_t> keys(distinct, kNoKey);
    for (std::size_t k = 0; k < distinct; ++k) {
      BuildStop::every(k);
      const std::string_view text = texts.distinctText(k);
      if (text.empty()) continue;
      foldCaseInto(text, folded);
      keys[k] = keyOfFolded(folded);
    }
    return assignByDistinctKeys(texts, keys, kNoKey);
  }
  struct Pair {
    std::uint64_t key;
    std::uint32_t row;
  };
  // Without a distinct form, every non-empty text is folded and keyed row by row, then the pairs
  // are sorted.
  std::vector<Pair> pairs;
  platform::reserveLargePages(pairs, texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    BuildStop::every(i);
    const std::string_view text = texts.at(i);
    if (text.empty()) continue;
    foldCaseInto(text, folded);
    pairs.push_back({keyOfFolded(folded), static_cast<std::uint32_t>(i)});
  }
  if (pairs.empty()) return;
  // Pairs come by row, and the sort keeps equal keys in that order.
  radixSortByKey(pairs);
  // The last stop point before assignSorted begins to replace the arrays.
  BuildStop::check();
  assignSorted(pairs);
}

IndexRows ARTIndex::findKey(std::uint64_t key) const {
  return findKeyRange(key, key);
}

// Both bounds are inclusive. Rows come out grouped by key, so they ascend within one key but not
// necessarily across a range.
IndexRows ARTIndex::findKeyRange(std::uint64_t low, std::uint64_t high) const {
  if (low > high) return {};
  const auto begin = std::lower_bound(keys_.begin(), keys_.end(), low);
  const auto end = std::upper_bound(begin, keys_.end(), high);
  if (begin == end) return {};
  const std::size_t from = starts_[static_cast<std::size_t>(begin - keys_.begin())];
  // end may be one past the last key; the closing entry of starts_ makes this read valid. With
  // starts {0, 2, 3, 6}, a range over the first two keys copies places 0 to 2.
  const std::size_t to = starts_[static_cast<std::size_t>(end - keys_.begin())];
  IndexRows out(to - from);
  auto* next = out.data();
  rows_.forEach(from, to, [&next](std::uint32_t row) { *next++ = row; });
  return out;
}

IndexRows ARTIndex::findCandidates(std::string_view text) const {
  if (empty() || text.empty()) return {};
  const std::string folded = foldCase(text);
  if (folded.size() == 1) {
    const std::uint64_t c = static_cast<unsigned char>(folded[0]);
    // Leaves the second and middle units free. For "a" the range runs from 0x0061000000000000 to
    // 0x0061FFFFFFFF0000, the upper end being the key of "a" alone.
    return findKeyRange(c << 48, (c << 48) + 0xFFFFFFFF0000ULL);
  }
  return findKey(keyOfFolded(folded));
}

IndexRows ARTIndex::findExact(std::string_view text) const {
  if (empty() || text.empty()) return {};
  return findKey(makeKey(text));
}

IndexRows ARTIndex::findContaining(std::string_view text) const {
  if (empty() || text.empty()) return {};
  return rows();
}

IndexRows ARTIndex::findPrefixCandidates(std::string_view prefix) const {
  if (empty() || prefix.empty()) return {};
  const LeadingUnits lead = leadingUnits(foldCase(prefix));
  if (lead.count == 0) return {};
  const std::uint64_t first = std::uint64_t{lead.first} << 48;
  // A one-unit prefix can't fix the second unit: a longer text may have anything there, and the
  // text equal to the prefix has 0xFFFF.
  if (lead.count == 1) return findKeyRange(first, first | 0xFFFFFFFF0000ULL);
  const std::uint64_t two = first | (std::uint64_t{lead.second} << 32);
  // The middle unit depends on the length of the whole text, so a prefix's third unit can't narrow
  // the range. "ab" and "abc" both search 0x0061006200000000 to 0x00610062FFFF0000.
  return findKeyRange(two, two | 0xFFFF0000ULL);
}

IndexBytes ARTIndex::serialize() const {
  IndexBytes out(serializedSize());
  serializeInto(out.data());
  return out;
}

void ARTIndex::serializeInto(std::uint8_t* out) const {
  using index_bytes::store;
  store<Order::Little>(out, kMagic);
  store<Order::Little>(out + 4, std::uint32_t{1});
  store<Order::Little>(out + 8, static_cast<std::uint64_t>(rows_.size()));
  std::uint8_t* keys = out + 16;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    // Writes the key once per row of its run, so that the i-th key and the i-th row in the payload
    // belong together.
    for (std::uint32_t i = starts_[k]; i < starts_[k + 1]; ++i) {
      store<Order::Little>(keys, keys_[k]);
      keys += 8;
    }
  }
  // Rows follow the 16-byte header and the 8-byte keys: with two rows they start at byte 32 and
  // the payload ends at 48.
  std::uint8_t* rows = out + 16 + rows_.size() * 8;
  rows_.forEach(0, rows_.size(), [&rows](std::uint32_t r) {
    store<Order::Little>(rows, std::uint64_t{r});
    rows += 8;
  });
}

void ARTIndex::deserialize(const std::uint8_t* data, std::size_t size) {
  index_bytes::Reader r(data, size);
  std::uint32_t magic = 0, version = 0;
  std::uint64_t n = 0;
  if (size < 16) throw SpreadsheetException("Invalid ART index data: too short");
  r.get<Order::Little>(magic);
  r.get<Order::Little>(version);
  r.get<Order::Little>(n);
  if (magic != kMagic) throw SpreadsheetException("Invalid ART index data: bad magic number");
  if (version != 1) throw SpreadsheetException("Unsupported ART index version");
  // The count comes from the payload, so it is tested before being multiplied: n * 8 could wrap
  // for a huge n.
  if (!r.fits(n, 8)) throw SpreadsheetException("Invalid ART index data: truncated keys");
  const std::uint8_t* keyBytes = nullptr;
  r.take(static_cast<std::size_t>(n) * 8, keyBytes);
  if (!r.fits(n, 8)) throw SpreadsheetException("Invalid ART index data: truncated rows");
  const std::uint8_t* rowBytes = nullptr;
  r.take(static_cast<std::size_t>(n) * 8, rowBytes);
  // Read straight from the payload: one pass over the rows, one over the keys, then the index's
  // own arrays.
  const auto keyAt = [keyBytes](std::size_t i) {
    return index_bytes::load<Order::Little, std::uint64_t>(keyBytes + 8 * i);
  };
  const auto rowAt = [rowBytes](std::size_t i) {
    return index_bytes::load<Order::Little, std::uint64_t>(rowBytes + 8 * i);
  };
  const auto count = static_cast<std::size_t>(n);
  std::uint64_t largest = 0;
  // The OR exceeds 32 bits exactly when at least one row does, so a single comparison after the
  // loop checks them all.
  for (std::size_t i = 0; i < count; ++i) largest |= rowAt(i);
  if (largest > UINT32_MAX) throw SpreadsheetException("Invalid ART index data: row out of range");
  if (!r.atEnd()) throw SpreadsheetException("Invalid ART index data: trailing bytes");
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t key = keyAt(i);
    // Equal neighbours are allowed, as they form a run; a smaller key would break the binary
    // searches in findKeyRange.
    if (i != 0 && key < keyAt(i - 1)) {
      throw SpreadsheetException("Invalid ART index data: keys out of order");
    }
    distinct += i == 0 || key != keyAt(i - 1) ? 1U : 0U;
  }
  // Run starts are 32-bit, as rows are.
  if (count > UINT32_MAX) throw SpreadsheetException("Text index too large");
  // Filled apart from this index and moved over it at the end, so an exception on the way leaves
  // the current contents untouched.
  ARTIndex read;
  read.keys_.reserve(distinct);
  read.starts_.reserve(distinct + 1);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t key = keyAt(i);
    if (i == 0 || key != keyAt(i - 1)) {
      read.keys_.push_back(key);
      read.starts_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  if (count != 0) read.starts_.push_back(static_cast<std::uint32_t>(count));
  read.rows_.assignWith(count, static_cast<std::uint32_t>(largest),
                        [&rowAt](std::size_t i) { return static_cast<std::uint32_t>(rowAt(i)); });
  *this = std::move(read);
}

}  // namespace tablarium
