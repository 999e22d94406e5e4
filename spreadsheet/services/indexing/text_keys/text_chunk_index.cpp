/*
 * Lays a text column out as one run of bytes with end offsets, or as distinct texts plus a packed
 * number per row, and answers exact and prefix lookups over chunks of it. Column values or
 * ready-made bytes become a ColumnTexts; distinctOf and DistinctBuilder both reach the distinct
 * form through packDistinct, which folds and hashes each distinct text once. MTreeIndex::build
 * then takes a range of rows and either relies on those hashes or computes its own into words_.
 * Searches, leaves and hash ranges read entries through holds() and hashAt(), so build must run
 * first and its choice of hash source must match what they read.
 */
#include "spreadsheet/services/indexing/text_keys/text_chunk_index.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/log.h"
#include "platform/memory.h"
#include "spreadsheet/core/text_fold.h"

namespace tablarium {

namespace {

// Only while value diagnostics are on: the lines show cell texts, and counting occurrences
// costs a map insertion per cell.
void logDuplicates(const std::map<std::string, int>& occurrences, std::size_t entries) {
  // The two totals count differently. For a, a, a, b duplicateEntries is 3, every occurrence of a
  // repeated text, while the closing line reports 4 entries, 2 unique and 2 duplicates, the
  // occurrences beyond the first of each.
  int duplicateValues = 0;
  long long duplicateEntries = 0;
  for (const auto& [text, n] : occurrences) {
    if (n < 2) continue;
    ++duplicateValues;
    duplicateEntries += n;
    if (duplicateValues <= 5) {
      TBL_LOGF("[MTreeIndex.build] ", "Duplicate value: '%s' appears %d times", text.c_str(), n);
    }
  }
  if (duplicateValues > 5) {
    TBL_LOGF("[MTreeIndex.build] ",
             "... and %d more duplicate values (total %lld duplicate entries)", duplicateValues - 5,
             duplicateEntries);
  }
  TBL_LOGF("[MTreeIndex.build] ", "Total entries to index: %zu (%zu unique values, %zu duplicates)",
           entries, occurrences.size(), entries - occurrences.size());
}

// The bytes a row's text number takes in the distinct form.
std::uint8_t idWidthFor(std::uint64_t distinct) noexcept {
  // Numbers run from 0 to distinct - 1, so 256 texts still fit one byte (largest number 255) and
  // the 257th needs two.
  return distinct <= 0x100 ? 1 : distinct <= 0x10000 ? 2 : distinct <= 0x1000000 ? 3 : 4;
}

}  // namespace

// Stored hashes and the query's hash must both come from here, or searchExact finds nothing. The
// cast to unsigned char matters where char is signed: a byte above 0x7F would otherwise be
// sign-extended and change the upper bits too.
std::uint32_t MTreeIndex::hashText(std::string_view bytes) noexcept {
  std::uint32_t h = 2166136261u;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

ColumnTexts::ColumnTexts(const ColumnValues& values, std::size_t first, std::size_t count) {
  // first is clamped before count, so the subtraction cannot wrap. With 100 values, first 90 and
  // count 64 leave 10; a first past the end leaves none.
  first = std::min(first, values.size());
  count = std::min(count, values.size() - first);
  const auto begin = values.begin() + static_cast<std::ptrdiff_t>(first);
  const auto end = begin + static_cast<std::ptrdiff_t>(count);
  std::uint64_t total = 0;
  for (auto it = begin; it != end; ++it) {
    if (it->getType() == CellType::Text) total += it->textView().size();
  }
  bytes_.reserve(static_cast<std::size_t>(total));
  // The last end offset equals total, so 32 bits are enough up to and including UINT32_MAX.
  // Summing first settles the width before any offset is written.
  const bool wide = total > UINT32_MAX;
  (wide ? wideEnds_.reserve(count) : ends_.reserve(count));
  for (auto it = begin; it != end; ++it) {
    const CellValue& v = *it;
    // A cell without text adds no bytes but still gets an end, which keeps offset k belonging to
    // row k: "ab", 5, "c" give the ends 2, 2, 3.
    if (v.getType() == CellType::Text) bytes_.append(v.textView());
    if (wide) {
      wideEnds_.push_back(bytes_.size());
    } else {
      ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    }
  }
}

ColumnTexts::ColumnTexts(std::string bytes, std::vector<std::uint32_t> ends,
                         std::vector<std::uint64_t> wideEnds)
    : bytes_(std::move(bytes)), ends_(std::move(ends)), wideEnds_(std::move(wideEnds)) {
  // size() and text() pick the form by whether wideEnds_ is empty, so when both are given the wide
  // ends win and the narrow ones are dropped.
  if (!wideEnds_.empty()) ends_.clear();
}

// k numbers a text, which is a row only in the plain form, and is not checked. With ends 2, 2, 3,
// text(1) is the empty range at 2 and text(2) is the one byte from 2 to 3.
std::string_view ColumnTexts::text(std::size_t k) const noexcept {
  const std::uint64_t end = wideEnds_.empty() ? ends_[k] : wideEnds_[k];
  const std::uint64_t begin = k == 0 ? 0 : (wideEnds_.empty() ? ends_[k - 1] : wideEnds_[k - 1]);
  return std::string_view(bytes_).substr(static_cast<std::size_t>(begin),
                                         static_cast<std::size_t>(end - begin));
}

// Mirrors writeId width by width: 2 and 4 use the machine's byte order, 3 puts the low byte first.
// Changing one side alone would scramble the numbers. memcpy is used because the storage is an
// array of bytes, not of wider integers.
std::size_t ColumnTexts::readId(const std::uint8_t* p, std::uint8_t width) noexcept {
  switch (width) {
    case 1:
      return *p;
    case 2: {
      std::uint16_t id = 0;
      std::memcpy(&id, p, sizeof id);
      return id;
    }
    case 3:
      return std::size_t{p[0]} | std::size_t{p[1]} << 8 | std::size_t{p[2]} << 16;
    default: {
      std::uint32_t id = 0;
      std::memcpy(&id, p, sizeof id);
      return id;
    }
  }
}

// The number must fit the width, as higher bits are dropped: 300 written in one byte reads back as
// 44.
void ColumnTexts::writeId(std::uint8_t* p, std::uint32_t id, std::uint8_t width) noexcept {
  if (width == 1) {
    *p = static_cast<std::uint8_t>(id);
  } else if (width == 2) {
    const auto narrow = static_cast<std::uint16_t>(id);
    std::memcpy(p, &narrow, sizeof narrow);
  } else if (width == 3) {
    p[0] = static_cast<std::uint8_t>(id);
    p[1] = static_cast<std::uint8_t>(id >> 8);
    p[2] = static_cast<std::uint8_t>(id >> 16);
  } else {
    std::memcpy(p, &id, sizeof id);
  }
}

// Only for the distinct form. With idWidth_ 0 there are no numbers to read, which is why at()
// tests the width first.
std::size_t ColumnTexts::idAt(std::size_t i) const noexcept {
  return readId(ids_.data() + i * idWidth_, idWidth_);
}

std::string_view ColumnTexts::at(std::size_t i) const noexcept {
  if (i >= size()) return {};
  return text(idWidth_ == 0 ? i : idAt(i));
}

namespace {

// Doubles an open-addressing table of distinct texts' slots (an `id` of UINT32_MAX is free),
// placing each by its text's hash again.
template <class Slot>
void doubleSlots(std::vector<Slot>& slots) {
  // The slot count must stay a power of two, since the mask replaces a modulo. The texts are
  // already known to be distinct, so moving a slot needs only its stored hash and a free place,
  // with no text compared.
  std::vector<Slot> grown(slots.size() * 2);
  const std::size_t mask = grown.size() - 1;
  for (const Slot& o : slots) {
    if (o.id == UINT32_MAX) continue;
    std::size_t s = o.hash & mask;
    while (grown[s].id != UINT32_MAX) s = (s + 1) & mask;
    grown[s] = o;
  }
  slots.swap(grown);
}

}  // namespace

// Numbers each distinct text in order of first appearance, then copies the texts only if
// distinctPays approves. Null, already distinct and wide inputs come back as they are; the
// distinct form has 32-bit ends only.
std::shared_ptr<const ColumnTexts> ColumnTexts::distinctOf(
    std::shared_ptr<const ColumnTexts> texts) {
  if (!texts || texts->idWidth_ != 0 || !texts->wideEnds_.empty()) return texts;
  const std::size_t n = texts->size();
  // Keeps every text number below UINT32_MAX, the mark of a free slot.
  if (n >= UINT32_MAX) return texts;
  // Open addressing over the distinct texts, each slot with its text's number and hash: a probe
  // compares texts only when the hashes agree, and reads no other row's number.
  struct Slot {
    std::uint32_t id = UINT32_MAX;
    std::uint32_t hash = 0;
  };
  std::vector<Slot> slots(std::size_t{1} << 10);
  std::vector<std::uint32_t> ids(n);
  std::vector<std::uint32_t> firsts;
  std::uint64_t distinctBytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // At most half the slots are filled, so a probe always ends at a free one. With 1024 slots the
    // table doubles once it holds 512 texts, and the mask below must be taken after that.
    if ((firsts.size() + 1) * 2 > slots.size()) doubleSlots(slots);
    const std::string_view t = texts->text(i);
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(t));
    const std::size_t mask = slots.size() - 1;
    std::size_t s = hash & mask;
    while (slots[s].id != UINT32_MAX &&
           (slots[s].hash != hash || texts->text(firsts[slots[s].id]) != t)) {
      s = (s + 1) & mask;
    }
    if (slots[s].id == UINT32_MAX) {
      // For rows a, b, a the ids become 0, 1, 0 and firsts holds rows 0 and 1, from which the
      // texts are read back for comparing and for the final copy.
      slots[s] = {static_cast<std::uint32_t>(firsts.size()), hash};
      firsts.push_back(static_cast<std::uint32_t>(i));
      distinctBytes += t.size();
    }
    ids[i] = slots[s].id;
  }
  if (!distinctPays(texts->bytes_.size(), distinctBytes, n, firsts.size())) return texts;
  std::string bytes;
  std::vector<std::uint32_t> ends;
  bytes.reserve(static_cast<std::size_t>(distinctBytes));
  ends.reserve(firsts.size());
  for (const std::uint32_t row : firsts) {
    bytes.append(texts->text(row));
    ends.push_back(static_cast<std::uint32_t>(bytes.size()));
  }
  firsts = {};
  slots = {};
  const std::uint8_t width = idWidthFor(ends.size());
  std::vector<std::uint8_t> packed(n * width);
  for (std::size_t i = 0; i < n; ++i) writeId(packed.data() + i * width, ids[i], width);
  ids = {};
  return packDistinct(std::move(bytes), std::move(ends), std::move(packed), width);
}

// For 1000 rows of 8-byte texts with 10 distinct, saved is 8000 - 80 + 3 * 1000 = 10920 against 40
// + 1000, so it pays. If all 1000 differ, saved is 2 * 1000 against 4000 + 1000, and it does not.
// distinctBytes must not exceed plainBytes, or the unsigned difference wraps.
bool ColumnTexts::distinctPays(std::uint64_t plainBytes, std::uint64_t distinctBytes,
                               std::uint64_t rows, std::uint64_t distinct) noexcept {
  // A row's number costs the id's width where its end cost 4; the distinct texts' ends are the
  // price of sharing.
  const std::uint64_t saved =
      plainBytes - distinctBytes + static_cast<std::uint64_t>(4 - idWidthFor(distinct)) * rows;
  return saved > 4 * distinct + plainBytes / 8;
}

std::shared_ptr<ColumnTexts> ColumnTexts::packDistinct(std::string bytes,
                                                       std::vector<std::uint32_t> ends,
                                                       std::vector<std::uint8_t> ids,
                                                       std::uint8_t width) {
  // The constructor is private, so make_shared could not call it.
  auto out = std::shared_ptr<ColumnTexts>(new ColumnTexts());
  out->bytes_ = std::move(bytes);
  out->ends_ = std::move(ends);
  out->foldedHashes_.resize(out->ends_.size(), 0);
  out->foldsToText_.resize((out->ends_.size() + 63) / 64, 0);
  std::string folded;
  for (std::size_t k = 0; k < out->ends_.size(); ++k) {
    const std::string_view t = out->text(k);
    if (t.empty()) continue;
    foldCaseInto(t, folded);
    if (folded.empty()) continue;
    out->foldedHashes_[k] = MTreeIndex::hashText(folded);
    // The bit, not the hash, says whether a text folds to something, because a real hash may also
    // be 0. Text 70 has bit 6 of word 1.
    out->foldsToText_[k / 64] |= std::uint64_t{1} << (k % 64);
  }
  out->idWidth_ = width;
  out->ids_ = std::move(ids);
  return out;
}

// Numbers start at one byte each, so expectedRows_ bytes hold them until widen() reserves anew.
ColumnTexts::DistinctBuilder::DistinctBuilder(std::size_t expectedRows)
    : slots_(std::size_t{1} << 10), expectedRows_(expectedRows) {
  platform::reserveLargePages(ids_, expectedRows_);
}

// One extra byte is enough per call because new numbers rise by one: push() first widens for
// number 256, then for 65536. width_ changes only after the loop, which still reads the old
// numbers with it, and rows_ + 1 leaves room for the row being pushed.
void ColumnTexts::DistinctBuilder::widen() {
  const auto wider = static_cast<std::uint8_t>(width_ + 1);
  std::vector<std::uint8_t> out;
  platform::reserveLargePages(out, std::max(expectedRows_, rows_ + 1) * wider);
  out.resize(rows_ * wider);
  for (std::size_t i = 0; i < rows_; ++i) {
    writeId(out.data() + i * wider,
            static_cast<std::uint32_t>(readId(ids_.data() + i * width_, width_)), wider);
  }
  ids_.swap(out);
  width_ = wider;
}

void ColumnTexts::DistinctBuilder::growSlots() {
  doubleSlots(slots_);
}

// hashes must have room for count values, which can then be passed to add(). Only a text's first
// slot is looked at: one displaced by a collision, or not yet added, simply gets no further
// prefetch, and what add() does is unaffected.
void ColumnTexts::DistinctBuilder::prefetch(const std::string_view* texts, std::size_t count,
                                            std::uint32_t* hashes) const noexcept {
  // In passes, each asking for what the next reads: the slot, then the text's end, then its bytes.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t k = 0; k < count; ++k) {
    hashes[k] = hashOf(texts[k]);
    __builtin_prefetch(&slots_[hashes[k] & mask]);
  }
  const auto found = [&](std::size_t k) -> const Slot* {
    const Slot& s = slots_[hashes[k] & mask];
    return s.id != UINT32_MAX && s.hash == hashes[k] ? &s : nullptr;
  };
  for (std::size_t k = 0; k < count; ++k) {
    if (const Slot* s = found(k)) __builtin_prefetch(&ends_[s->id == 0 ? 0 : s->id - 1]);
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (const Slot* s = found(k))
      __builtin_prefetch(bytes_.data() + (s->id == 0 ? 0 : ends_[s->id - 1]));
  }
}

bool ColumnTexts::DistinctBuilder::add(std::string_view t, std::uint32_t hash) {
  // Bounds the rows, and with them the text numbers, below the UINT32_MAX that marks a free slot.
  if (rows_ >= UINT32_MAX - 1) return false;
  // Rows without a text come in long runs in sparse columns.
  if (t.empty() && emptyId_ != UINT32_MAX) {
    // plainBytes_ needs no update here, as an empty text adds no bytes.
    push(emptyId_);
    return true;
  }
  if ((ends_.size() + 1) * 2 > slots_.size()) growSlots();
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = hash & mask;
  while (slots_[s].id != UINT32_MAX && (slots_[s].hash != hash || text(slots_[s].id) != t)) {
    s = (s + 1) & mask;
  }
  if (slots_[s].id == UINT32_MAX) {
    // Tested before the slot is filled, so a refused text leaves no slot whose number has no text
    // behind it.
    if (bytes_.size() + t.size() > UINT32_MAX) return false;
    slots_[s] = {static_cast<std::uint32_t>(ends_.size()), hash};
    if (t.empty()) emptyId_ = slots_[s].id;
    bytes_.append(t);
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  }
  push(slots_[s].id);
  // Counts the text for every row, repeats included, while bytes_ grows only with new texts;
  // pays() compares the two.
  plainBytes_ += t.size();
  return true;
}

bool ColumnTexts::DistinctBuilder::pays() const noexcept {
  return distinctPays(plainBytes_, bytes_.size(), rows_, ends_.size());
}

std::shared_ptr<const ColumnTexts> ColumnTexts::DistinctBuilder::finish() {
  slots_ = {};
  bytes_.shrink_to_fit();
  ends_.shrink_to_fit();
  return packDistinct(std::move(bytes_), std::move(ends_), std::move(ids_), width_);
}

// The copy holds just the chunk, so its rows start at 0 and first is not passed on; startRow still
// gives the rows that lookups answer. A null column leaves an empty index.
void MTreeIndex::build(const std::shared_ptr<const ColumnValues>& column, std::size_t first,
                       std::size_t count, std::uint64_t startRow) {
  // A copy of the whole column per chunk would make a list of chunks quadratic in memory.
  build(column ? std::make_shared<const ColumnTexts>(*column, first, count) : nullptr, 0, count,
        startRow);
}

void MTreeIndex::build(std::shared_ptr<const ColumnTexts> texts, std::size_t first,
                       std::size_t count, std::uint64_t startRow) {
  texts_ = std::move(texts);
  // Positions are 32-bit, as the rows of a column are; a chunk is normally 64 rows.
  const std::size_t size = std::min<std::size_t>(texts_ ? texts_->size() : 0, UINT32_MAX);
  first_ = static_cast<std::uint32_t>(std::min(first, size));
  // With 100 texts, first 64 and count 64 leave 36. hashBase() depends on count_, so it must be
  // set before words is sized.
  count_ = static_cast<std::uint32_t>(std::min(count, size - first_));
  startRow_ = startRow;
  words_.clear();
  entryCount_ = 0;

  const bool logging = platform::valueLogEnabled();
  std::map<std::string, int> occurrences;
  // Over the distinct form words_ stays empty and only the entries are counted; texts are folded
  // here just for the log.
  hashesInTexts_ = texts_ && texts_->hasFoldedHashes();
  if (hashesInTexts_) {
    for (std::size_t p = 0; p < count_; ++p) {
      if (!texts_->foldsToText(first_ + p)) continue;
      ++entryCount_;
      if (logging) ++occurrences[foldCase(textAt(static_cast<std::uint32_t>(p)))];
    }
    if (logging) logDuplicates(occurrences, entryCount_);
    return;
  }
  // Bits come first, then one hash per position. A chunk of 64 has 2 words of bits and 64 of
  // hashes: position 40 has bit 8 of word 1 and its hash in word 42.
  std::vector<std::uint32_t> words(hashBase() + count_, 0);
  std::string folded;
  for (std::size_t p = 0; p < count_; ++p) {
    const std::string_view text = textAt(static_cast<std::uint32_t>(p));
    if (text.empty()) continue;
    foldCaseInto(text, folded);
    if (folded.empty()) continue;
    words[p / 32] |= std::uint32_t{1} << (p % 32);
    words[hashBase() + p] = hashText(folded);
    ++entryCount_;
    if (logging) ++occurrences[folded];
  }
  if (logging) logDuplicates(occurrences, entryCount_);
  // A chunk without entries keeps no words, so callers must check entryCount_ before holds(),
  // which would read past the empty vector.
  if (entryCount_ != 0) words_ = std::move(words);
}

std::vector<MTreeLeafNode> MTreeIndex::leaves() const {
  std::vector<MTreeSlot> slots;
  slots.reserve(entryCount_);
  for (std::size_t p = 0; p < count_ && entryCount_ != 0; ++p) {
    if (holds(p)) slots.push_back({static_cast<std::uint32_t>(p), hashAt(p)});
  }
  std::sort(slots.begin(), slots.end(), [](const MTreeSlot& a, const MTreeSlot& b) {
    // Equal hashes are ordered by position, which makes the result the same on every call.
    return a.hash != b.hash ? a.hash < b.hash : a.position < b.position;
  });
  std::vector<MTreeLeafNode> out;
  // 150 entries give leaves of 64, 64 and 22. No leaf is ever empty, which hashRanges() needs for
  // front() and back().
  for (std::size_t i = 0; i < slots.size(); i += MTreeLeafNode::kCapacity) {
    const std::size_t end = std::min(slots.size(), i + MTreeLeafNode::kCapacity);
    out.emplace_back().slots.assign(slots.begin() + static_cast<std::ptrdiff_t>(i),
                                    slots.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

std::vector<LeafHashRange> MTreeIndex::hashRanges() const {
  const std::vector<MTreeLeafNode> all = leaves();
  std::vector<LeafHashRange> ranges;
  ranges.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Slots are sorted by hash, so the first and last are the leaf's bounds. leafId is the leaf's
    // place in what leaves() returns and survives the sort below.
    ranges.push_back(
        {all[i].slots.front().hash, all[i].slots.back().hash, static_cast<std::uint32_t>(i)});
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const LeafHashRange& a, const LeafHashRange& b) { return a.minHash < b.minHash; });
  return ranges;
}

// position counts from the chunk's start, not the column's. The view points into the shared texts,
// so it must not outlive them.
std::string_view MTreeIndex::textAt(std::uint32_t position) const noexcept {
  if (!texts_ || position >= count_) return {};
  return texts_->at(first_ + position);
}

IndexRows MTreeIndex::searchExact(std::string_view query) const {
  if (query.empty() || entryCount_ == 0) return {};
  const std::string q = foldCase(query);
  const std::uint32_t h = hashText(q);
  IndexRows rows;
  std::string folded;
  for (std::size_t p = 0; p < count_; ++p) {
    // The hash comparison spares folding most cells that differ; the text comparison below then
    // settles equal hashes. With startRow_ 128, a match at position 5 is row 133.
    if (!holds(p) || hashAt(p) != h) continue;
    const std::string_view text = textAt(static_cast<std::uint32_t>(p));
    if (text.empty()) continue;
    if (foldedEquals(text, q, folded)) rows.push_back(startRow_ + p);
  }
  return rows;
}

IndexRows MTreeIndex::searchPrefix(std::string_view prefix) const {
  if (prefix.empty() || entryCount_ == 0) return {};
  const std::string p = foldCase(prefix);
  IndexRows rows;
  std::string folded;
  for (std::size_t at = 0; at < count_; ++at) {
    // A hash covers the whole text and says nothing about its beginning, so each held position has
    // its text compared here.
    if (!holds(at)) continue;
    const std::string_view text = textAt(static_cast<std::uint32_t>(at));
    if (text.empty()) continue;
    if (foldedStartsWith(text, p, folded)) rows.push_back(startRow_ + at);
  }
  return rows;
}

}  // namespace tablarium
